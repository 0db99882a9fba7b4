// The crawl desk: the list's cells and rows by step, and a whole run in the engine — rules,
// collecting with the hidden crawl browser, and the selected-pages save of what was collected.
#include <gtest/gtest.h>

#include <QScreen>
#include <QLineEdit>
#include <QPushButton>

#include <memory>
#include <string>
#include <vector>

#include "browser/htmlsync.h"
#include "controls/labeledprogress.h"
#include "evaluation/pagemodel.h"
#include "projects/crawldesk.h"
#include "projects/crawlrunner.h"
#include "support/event_wait.h"
#include "support/local_http_server.h"
#include "support/scripted_ui.h"

namespace {

std::u16string Cell(const CCrawlSession& s, const CCrawlEntry* e, int column, int step, bool checked = false)
{
    return CrawlCellText(s, e, column, step, checked).Get();
}

TEST(CrawlDeskCells, TextsByColumnAndStep)
{
    CCrawlSession session;
    CCrawlEntry* rule = session.AddStartUrl(false, u"http://site.test/a/").entry;
    CCrawlEntry* exclude = session.AddStartUrl(true, u"http://site.test/a/x.html").entry;
    ASSERT_TRUE(rule && exclude);
    auto* found = new CCrawlEntry(nullptr, u"http://site.test/a/b.html");
    found->m_title.Set(u"B");
    found->m_imageCount = 7;
    session.AddEntry(found);
    auto* done = new CCrawlEntry(nullptr, u"http://site.test/a/c.html");
    session.AddEntry(done);
    rule->m_doneTick = 5;
    done->m_doneTick = 9;
    CCrawlEntry stranger(nullptr, u"http://other.test/");

    struct Case {
        const CCrawlEntry* entry;
        int column, step;
        bool checked;
        std::u16string text;
    } cases[] = {
        {rule, 1, kCrawlStepRules, true, u"\u221A"},
        {rule, 1, kCrawlStepRules, false, u"\u25A1"},
        {rule, 4, kCrawlStepRules, false, u"우선 수집"},
        {exclude, 4, kCrawlStepRules, false, u"수집 제외"},
        {found, 4, kCrawlStepRules, false, u""},
        {rule, 7, kCrawlStepRules, false, rule->m_kind == kCrawlCollectTree ? u"수집" : u"제외"},
        {exclude, 7, kCrawlStepRules, false, u"제외"},
        {found, 5, kCrawlStepSave, false, u"B"},
        {found, 6, kCrawlStepSave, false, u"http://site.test/a/b.html"},
        {found, 20, kCrawlStepSave, false, u"7"},
        // Numbers: every status-0 entry before in step 2140; only done, not excluded ones later.
        {found, 3, kCrawlStepRules, false, u"3"},
        {done, 3, kCrawlStepRules, false, u"4"},
        {done, 3, kCrawlStepSave, false, u"2"},
        {&stranger, 3, kCrawlStepSave, false, u"?"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Cell(session, c.entry, c.column, c.step, c.checked), c.text)
            << "column " << c.column << " step " << c.step;
}

TEST(CrawlDeskCells, RowsShownByStep)
{
    CCrawlEntry collect(nullptr, u"http://site.test/");
    collect.m_kind = kCrawlCollectTree;
    CCrawlEntry exclude(nullptr, u"http://site.test/x/");
    exclude.m_kind = kCrawlExcludeTree;
    exclude.m_doneTick = 1;
    CCrawlEntry foundDone(nullptr, u"http://site.test/a.html");
    foundDone.m_doneTick = 1;
    CCrawlEntry foundMoved(nullptr, u"http://site.test/b.html");
    foundMoved.m_doneTick = 1;
    foundMoved.m_status = kCrawlStatusMoved;
    CCrawlEntry foundWaiting(nullptr, u"http://site.test/c.html");
    struct Case {
        const CCrawlEntry* entry;
        bool rules, collect, save;
    } cases[] = {
        {&collect, true, true, false},     {&exclude, true, true, false},  {&foundDone, false, true, true},
        {&foundMoved, false, false, false}, {&foundWaiting, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsCrawlRowShownInStep(*c.entry, kCrawlStepRules), c.rules) << c.entry->m_address.Get()[18];
        EXPECT_EQ(IsCrawlRowShownInStep(*c.entry, kCrawlStepCollect), c.collect);
        EXPECT_EQ(IsCrawlRowShownInStep(*c.entry, kCrawlStepSave), c.save);
    }
}

// ---- a whole run ----

class CDeskOwner final : public IHtmlSyncOwner {
public:
    QWidget* GetFrameWindow() override { return &m_window; }
    bool IsResultBrowser(const CHTMLSync*) override { return false; }
    IKsaInfosTarget* GetKsaInfosTarget() override { return nullptr; }
    bool ShowGuide(unsigned) override { return false; }
    bool CrawlOnAddressChange(CHTMLSync* host, const QString& url) override { return CrawlHookAddressChange(host, url); }
    bool CrawlOnTitleChange(CHTMLSync* host, const QString& title) override { return CrawlHookTitleChange(host, title); }
    bool CrawlOnBeforePopup(CHTMLSync* host, CWebBrowser*, const QString& url, bool) override
    {
        return CrawlHookBeforePopup(host, url);
    }
    bool CrawlOnBeforeBrowse(CHTMLSync* host, CWebBrowser*, const QString& url, bool main, bool redirect) override
    {
        return CrawlHookBeforeBrowse(host, url, main, redirect);
    }
    bool CrawlOnPageInfo(CHTMLSync* host, const char16_t* text) override { return CrawlHookPageInfo(host, text); }
    QWidget m_window;
};

class CDeskHost final : public ICrawlDeskHost, public IBatchSaveHost, public CPageProject {
public:
    IHtmlSyncOwner* GetHtmlSyncOwner() override { return &m_owner; }
    QWidget* GetFrameWindow() override { return &m_owner.m_window; }
    CCrawlSettings GetCrawlSettings() override { return m_settings; }
    void SetCrawlSettings(const CCrawlSettings& s) override { m_settings = s; }
    IBatchSaveHost* GetBatchSaveHost() override { return this; }

    int CountOpenWorkViews() override { return 0; }
    void CloseLeastUsedWorkView() override {}
    int CountSavedPages() override { return int(m_saved.size()); }
    int GetSavedPageLimit() override { return 0; }
    bool HasSavedPage(const char16_t* address) override
    {
        for (auto& p : m_saved)
            if (p->m_address.CompareNoCase(address) == 0)
                return true;
        return false;
    }
    bool OpenSavedPage(CPageRecord* page) override
    {
        m_saved.emplace_back(page);
        return true;
    }
    std::vector<CBatchPageState> GetOpenPageStates() override { return {}; }
    void ShowLimitReached(int) override {}
    CPageRecord* NewSavedPage(const char16_t* address, const char16_t* title) override
    {
        auto* page = new CPageRecord(this, address, true);
        page->m_title = title;
        return page;
    }

    CDeskOwner m_owner;
    CCrawlSettings m_settings;
    std::vector<std::unique_ptr<CPageRecord>> m_saved;
};

bool HasMessage(const CScriptedUiSeam& ui, const std::u16string& prefix)
{
    for (const auto& m : ui.MessageBoxes())
        if (m.text.compare(0, prefix.size(), prefix) == 0)
            return true;
    return false;
}

TEST(CrawlDesk, CollectsTheSiteAndSavesTheCollectedPages)
{
    CScriptedUiSeam ui;
    // The end of the crawl, the save's notice and its result.
    for (int i = 0; i < 3; ++i)
        ui.AnswerMessageBox(IDOK);
    CLocalHttpServer server;
    ASSERT_TRUE(server.Start());
    auto page = [](const char* body) {
        return QByteArray("<!DOCTYPE html><html><head><title>t</title></head><body>") + body + "</body></html>";
    };
    server.Put(QStringLiteral("/"), page("<a href=\"./a.html\">a</a><a href=\"/b/\">b</a><a href=\"/gone.html\">g</a>"));
    server.Put(QStringLiteral("/a.html"), page("<a href=\"../\">up</a>"));
    server.Put(QStringLiteral("/b/"), page("<a href=\"../a.html\">a</a>"));

    CDeskHost host;
    auto* desk = new CCrawlDesk(&host);
    QPointer<CCrawlDesk> guard(desk);
    ASSERT_TRUE(desk->Open());
    ASSERT_EQ(desk->GetStep(), kCrawlStepRules);
    const QString root = server.Url(QStringLiteral("/"));
    ASSERT_TRUE(desk->Session().AddStartUrl(false, reinterpret_cast<const char16_t*>(root.utf16())).entry);
    // Next step: the settings are checked and kept, then the crawl starts by itself.
    bool enabled = false;
    desk->GetView()->DispatchCommand(kCrawlCmdNext, &enabled);
    ASSERT_TRUE(enabled);
    desk->GetView()->DispatchCommand(kCrawlCmdNext);
    ASSERT_TRUE(KstWaitUntil([&]() { return guard && desk->GetStep() == kCrawlStepCollect; }, 5000));
    ASSERT_TRUE(KstWaitUntil(
        [&]() { return guard && desk->GetView()->GetMachine() && desk->GetView()->GetMachine()->GetState() == kCrawlFinished; },
        120000));
    ASSERT_TRUE(KstWaitUntil([&]() { return HasMessage(ui, u"총 3 개의 페이지 자동수집이"); }, 5000));
    EXPECT_EQ(std::u16string(desk->GetView()->GetProgressBar()->GetWindowText().Get()), u"수집 완료(3/3)");
    // The play symbol is drawn as an icon, not as the symbol font's letter.
    auto* play = desk->GetView()->findChild<QPushButton*>(QStringLiteral("crawl1592"));
    ASSERT_TRUE(play);
    EXPECT_EQ(play->property(kCrawlSymbolProperty).toInt(), int(kCrawlPlaySymbol));
    EXPECT_FALSE(play->icon().isNull());
    EXPECT_TRUE(play->text().isEmpty());
    // The crawl browser covers the view but is never what the user sees between the controls.
    CURLCrawlView* view = desk->GetView();
    const QImage shot = view->grab().toImage();
    const QColor face = view->palette().color(QPalette::Window);
    for (QPoint p : {QPoint(3, view->height() - 3), QPoint(view->width() / 2, view->height() - 3)})
        EXPECT_EQ(shot.pixelColor(p).name().toStdString(), face.name().toStdString()) << p.x() << "," << p.y();

    // The save step checks every collected page and saves them at once.
    desk->GetView()->DispatchCommand(kCrawlCmdNext);
    ASSERT_TRUE(KstWaitUntil([&]() { return HasMessage(ui, u"선택된 페이지 총"); }, 30000));
    EXPECT_TRUE(HasMessage(ui, u"총 3 개의 페이지를 저장합니다."));
    EXPECT_TRUE(HasMessage(ui, u"선택된 페이지 총 3 개가 저장 완료 되었습니다."));
    ASSERT_EQ(host.m_saved.size(), 3u);
    EXPECT_TRUE(host.HasSavedPage(reinterpret_cast<const char16_t*>(server.Url(QStringLiteral("/b/")).utf16())));
    delete desk;
}

}  // namespace

namespace {

TEST(CrawlDeskPlacement, CentredOnASmallFrameAtTheScreenEdgeStaysOnTheScreen)
{
    CDeskHost host;
    QWidget* frame = host.GetFrameWindow();
    ASSERT_NE(frame->screen(), nullptr);
    const QRect work = frame->screen()->availableGeometry();
    frame->setGeometry(work.left(), work.top(), 400, 300);
    CCrawlDesk desk(&host);
    EXPECT_TRUE(work.contains(desk.geometry())) << desk.geometry().x() << "," << desk.geometry().width();
}

}  // namespace
namespace {

// A rule typed into the address edit is laid out as a row (it was shown before it was measured,
// so it took no height), and a desk whose list has checked rows closes.
TEST(CrawlDesk, TypedRuleIsLaidOutAndTheDeskClosesWithCheckedRows)
{
    CScriptedUiSeam ui;
    CDeskHost host;
    auto* desk = new CCrawlDesk(&host);
    ASSERT_TRUE(desk->Open());
    auto* edit = desk->GetView()->findChild<QLineEdit*>();
    ASSERT_TRUE(edit);
    edit->setText(QStringLiteral("http://127.0.0.1:8765/index.html"));
    desk->GetView()->AddStartUrl(false);
    ASSERT_EQ(desk->Session().GetEntryCount(), 1);
    CCrawlEntry* rule = desk->Session().GetEntry(0);
    EXPECT_TRUE(rule->m_flags & CTreeListRow::kRowSelected);
    EXPECT_GT(rule->m_height, 0);
    EXPECT_EQ(desk->Session().m_subtreeHeight, rule->m_height);
    delete desk;  // hung in the selection ring before
}

}  // namespace
