// The crawl desk: the list's cells and rows by step, and a whole run in the engine — rules,
// collecting with the hidden crawl browser, and the selected-pages save of what was collected.
#include <gtest/gtest.h>

#include <QScreen>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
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
    // Kept in the canonical form, shown as a reader types it.
    CCrawlEntry* korean = session.AddFoundUrl(nullptr, u"http://site.test/a/\uC790\uB8CC.html", CCrawlSettings());
    ASSERT_TRUE(korean);
    ASSERT_EQ(std::u16string(korean->m_address.Get()), u"http://site.test/a/%EC%9E%90%EB%A3%8C.html");
    // Loaded entries as the collecting step shows them, and rows of the save step while it runs:
    // handed over (saved, or refused) and still shown.
    auto loaded = [&](const char16_t* name, int status, int loadError = 0) {
        auto* e = new CCrawlEntry(nullptr, (std::u16string(u"http://site.test/b/") + name).c_str());
        e->m_title.Set(u"Error response");
        e->m_status = status;
        e->m_loadError = loadError;
        e->m_doneTick = 3;
        e->m_flags |= CTreeListRow::kRowShown;
        session.AddEntry(e);
        return e;
    };
    CCrawlEntry* gone = loaded(u"gone.html", kCrawlStatusLoadFailed, 404);
    CCrawlEntry* silent = loaded(u"silent.html", kCrawlStatusLoadFailed);
    CCrawlEntry* moved = loaded(u"moved.html", kCrawlStatusMoved);
    CCrawlEntry* file = loaded(u"file.bin", kCrawlStatusNotHtml);
    CCrawlEntry* page = loaded(u"page.html", kCrawlStatusNone);
    CCrawlEntry* saved = loaded(u"saved.html", kCrawlStatusSaved);
    CCrawlEntry* refused = loaded(u"refused.html", kCrawlStatusRemoved);
    CCrawlEntry* waiting = loaded(u"waiting.html", kCrawlStatusNone);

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
        {korean, 6, kCrawlStepRules, false, u"http://site.test/a/\uC790\uB8CC.html"},
        {korean, 6, kCrawlStepCollect, false, u"http://site.test/a/\uC790\uB8CC.html"},
        {korean, 6, kCrawlStepSave, false, u"http://site.test/a/\uC790\uB8CC.html"},
        // Numbers: every status-0 entry before in step 2140; only done, not excluded ones later.
        {found, 3, kCrawlStepRules, false, u"3"},
        {done, 3, kCrawlStepRules, false, u"4"},
        {done, 3, kCrawlStepSave, false, u"2"},
        {&stranger, 3, kCrawlStepSave, false, u"?"},
        // An entry that was loaded and is no page: marked with why, in every step, and without
        // a collected page's number; the rows after it are numbered as if it were not there.
        {gone, 5, kCrawlStepCollect, false, u"수집 실패(HTTP 404)"},
        {gone, 5, kCrawlStepSave, false, u"수집 실패(HTTP 404)"},
        {silent, 5, kCrawlStepCollect, false, u"수집 실패(응답 없음)"},
        {moved, 5, kCrawlStepCollect, false, u"수집 안 함(다른 주소로 이동함)"},
        {file, 5, kCrawlStepCollect, false, u"수집 안 함(HTML 문서가 아님)"},
        {gone, 3, kCrawlStepRules, false, u"-"},
        {gone, 3, kCrawlStepCollect, false, u"-"},
        {silent, 3, kCrawlStepCollect, false, u"-"},
        {moved, 3, kCrawlStepCollect, false, u"-"},
        {gone, 3, kCrawlStepSave, false, u"-"},
        {page, 5, kCrawlStepCollect, false, u"Error response"},
        {page, 3, kCrawlStepCollect, false, u"1"},
        {waiting, 3, kCrawlStepCollect, false, u"4"},
        // During the save the rows handed over keep their numbers, and so do those after them.
        {page, 3, kCrawlStepSave, false, u"3"},
        {saved, 3, kCrawlStepSave, false, u"4"},
        {refused, 3, kCrawlStepSave, false, u"5"},
        {waiting, 3, kCrawlStepSave, false, u"6"},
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
    bool CrawlOnLoadFailed(CHTMLSync* host, int httpStatus) override { return CrawlHookLoadFailed(host, httpStatus); }
    bool CrawlOnJSDialog(CHTMLSync* host, CWebBrowser*, EJSDialogType type, const QString& message,
                         const QString& defaultPrompt, CJSDialogResult& result) override
    {
        return CrawlHookJSDialog(host, type, message, defaultPrompt, result);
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
    void BeginBatch() override { ++m_batch; }
    void EndBatch() override { --m_batch; }
    void PushStatusText(const char16_t* text) override { m_status.push_back(text ? text : u"(pop)"); }

    int CountOpenWorkViews() override { return 0; }
    void CloseLeastUsedWorkView() override {}
    int CountSavedPages() override { return int(m_saved.size()); }
    int GetSavedPageLimit() override { return 0; }
    bool HasSavedPage(const char16_t* address, CWideText (*)(const char16_t*)) override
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
    // Saved pages are checked at once (no views here).
    bool GetPageState(const CPageRecord*, CBatchPageState& state) override
    {
        state = CBatchPageState{false, true, false, true, 0};
        state.hasView = false;
        return true;
    }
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
    int m_batch = 0;
    std::vector<std::u16string> m_status;
};

int CountMessages(const CScriptedUiSeam& ui, const std::u16string& prefix)
{
    int n = 0;
    for (const auto& m : ui.MessageBoxes())
        if (m.text.compare(0, prefix.size(), prefix) == 0)
            ++n;
    return n;
}

const char16_t* Utf16(const QString& text) { return reinterpret_cast<const char16_t*>(text.utf16()); }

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
    // Each step opens with the keyboard focus where the user starts: the address edit here.
    EXPECT_EQ(desk->focusWidget(), desk->GetView()->findChild<QLineEdit*>());
    const QString root = server.Url(QStringLiteral("/"));
    ASSERT_TRUE(desk->Session().AddStartUrl(false, reinterpret_cast<const char16_t*>(root.utf16())).entry);
    // Next step: the settings are checked and kept, then the crawl starts by itself.
    bool enabled = false;
    desk->GetView()->DispatchCommand(kCrawlCmdNext, &enabled);
    ASSERT_TRUE(enabled);
    desk->GetView()->DispatchCommand(kCrawlCmdNext);
    ASSERT_TRUE(KstWaitUntil([&]() { return guard && desk->GetStep() == kCrawlStepCollect; }, 5000));
    EXPECT_EQ(desk->focusWidget(), desk->GetView()->GetList());
    ASSERT_TRUE(KstWaitUntil(
        [&]() { return guard && desk->GetView()->GetMachine() && desk->GetView()->GetMachine()->GetState() == kCrawlFinished; },
        120000));
    // The link the server answers with 404 is counted apart, and its row says so.
    ASSERT_TRUE(KstWaitUntil([&]() { return HasMessage(ui, u"총 3 개의 페이지 자동수집이"); }, 5000));
    EXPECT_TRUE(HasMessage(ui, u"총 3 개의 페이지 자동수집이 완료 되었습니다.\n불러오지 못한 페이지 1 개는"));
    EXPECT_EQ(std::u16string(desk->GetView()->GetProgressBar()->GetWindowText().Get()), u"수집 완료(3/3, 실패 1)");
    {
        CCrawlList* list = desk->GetView()->GetList();
        CCrawlEntry* gone =
            desk->Session().GetEntry(desk->Session().FindByUrl(Utf16(server.Url(QStringLiteral("/gone.html")))));
        ASSERT_TRUE(gone && (gone->m_flags & CTreeListRow::kRowShown));
        EXPECT_EQ(std::u16string(list->GetCellText(gone, kCrawlColumnTitle).Get()), u"수집 실패(HTTP 404)");
        EXPECT_EQ(std::u16string(list->GetCellText(gone, 3).Get()), u"-");
    }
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

    // One click on "저장 단계로": the save step, every collected page checked, the focus on the
    // list, and nothing more; "선택 저장" under the pointer is not pressed by the same click.
    auto* next = view->findChild<QPushButton*>(QStringLiteral("crawl1609"));
    ASSERT_TRUE(next && next->isEnabled());
    QTest::mouseClick(next, Qt::LeftButton);
    ASSERT_TRUE(KstWaitUntil([&]() { return guard && desk->GetStep() == kCrawlStepSave; }, 5000));
    CURLCrawlView* save = desk->GetView();
    QCoreApplication::processEvents();
    EXPECT_EQ(desk->focusWidget(), save->GetList());
    ASSERT_EQ(save->GetList()->GetCheckedEntries().size(), 3u);
    EXPECT_EQ(CountMessages(ui, u"총 3 개의 페이지를 저장합니다."), 0);
    EXPECT_TRUE(host.m_saved.empty());

    // Two pages chosen, "선택 저장": the dialog waits for "저장", with the frame's batch counter
    // raised and its status text shown; only then are the chosen pages saved.
    CCrawlEntry* left = desk->Session().GetEntry(desk->Session().FindByUrl(Utf16(server.Url(QStringLiteral("/a.html")))));
    save->GetList()->SelectRow(&desk->Session(), left, false);
    ASSERT_EQ(save->GetList()->GetCheckedEntries().size(), 2u);
    bool waited = false;
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&]() {
        CBatchSaveDlg* dialog = save->GetSaveDialog();
        if (!dialog || !dialog->isVisible())
            return;
        press.stop();
        waited = !dialog->IsStarted() && host.m_saved.empty() && host.m_batch == 1 &&
                 host.m_status == std::vector<std::u16string>{u"URL 등록중..."};
        QTest::mouseClick(dialog->GetSaveButton(), Qt::LeftButton);
    });
    press.start(20);
    save->DispatchCommand(kCrawlCmdSave);
    EXPECT_TRUE(waited);
    EXPECT_EQ(CountMessages(ui, u"총 2 개의 페이지를 저장합니다."), 1);
    EXPECT_TRUE(HasMessage(ui, u"선택된 페이지 총 2 개가 저장 완료 되었습니다."));
    ASSERT_EQ(host.m_saved.size(), 2u);
    EXPECT_TRUE(host.HasSavedPage(Utf16(server.Url(QStringLiteral("/b/"))), nullptr));
    EXPECT_FALSE(host.HasSavedPage(Utf16(server.Url(QStringLiteral("/a.html"))), nullptr));
    EXPECT_EQ(left->m_status, kCrawlStatusNone);
    EXPECT_EQ(host.m_batch, 0);
    EXPECT_EQ(host.m_status, (std::vector<std::u16string>{u"URL 등록중...", u"(pop)"}));
    delete desk;
}

// "아니오" to the close question of the save step keeps the pages the user had chosen, and the
// save starts again with those.
TEST(CrawlDesk, NoToTheCloseQuestionKeepsTheChosenPages)
{
    CScriptedUiSeam ui;
    ui.AnswerMessageBox(IDNO);  // 4104
    ui.AnswerMessageBox(IDOK);  // the save's notice
    ui.AnswerMessageBox(IDOK);  // its result
    CLocalHttpServer server;
    ASSERT_TRUE(server.Start());
    CDeskHost host;
    auto* desk = new CCrawlDesk(&host);
    QPointer<CCrawlDesk> guard(desk);
    ASSERT_TRUE(desk->Open());
    CCrawlSession& session = desk->Session();
    ASSERT_TRUE(session.AddStartUrl(false, Utf16(server.Url(QStringLiteral("/")))).entry);
    desk->OnCommand(kCrawlCmdNext);
    ASSERT_EQ(desk->GetStep(), kCrawlStepCollect);
    // Collected as a crawl would leave them.
    ASSERT_TRUE(session.AddFoundUrl(session.GetEntry(0), Utf16(server.Url(QStringLiteral("/a.html"))), host.m_settings));
    ASSERT_TRUE(session.AddFoundUrl(session.GetEntry(0), Utf16(server.Url(QStringLiteral("/b.html"))), host.m_settings));
    for (int i = 0; i < session.GetEntryCount(); ++i)
        CCrawlEntry::StampTick(&session.GetEntry(i)->m_doneTick);
    desk->OnCommand(kCrawlCmdNext);
    ASSERT_EQ(desk->GetStep(), kCrawlStepSave);
    CURLCrawlView* save = desk->GetView();
    ASSERT_EQ(save->GetList()->GetCheckedEntries().size(), 3u);
    CCrawlEntry* left = session.GetEntry(1);
    save->GetList()->SelectRow(&session, left, false);
    const std::vector<CCrawlEntry*> chosen = save->GetList()->GetCheckedEntries();
    ASSERT_EQ(chosen.size(), 2u);

    desk->OnCommand(kCrawlCmdClose);
    ASSERT_TRUE(HasMessage(ui, u"3 개의 페이지가 저장되지 않았습니다."));
    ASSERT_TRUE(guard);
    EXPECT_EQ(save->GetList()->GetCheckedEntries(), chosen);
    // The save that follows takes the chosen pages.
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&]() {
        CBatchSaveDlg* dialog = save->GetSaveDialog();
        if (!dialog || !dialog->isVisible())
            return;
        press.stop();
        QTest::mouseClick(dialog->GetSaveButton(), Qt::LeftButton);
    });
    press.start(20);
    ASSERT_TRUE(KstWaitUntil([&]() { return HasMessage(ui, u"선택된 페이지 총"); }, 10000));
    EXPECT_EQ(CountMessages(ui, u"총 2 개의 페이지를 저장합니다."), 1);
    EXPECT_EQ(host.m_saved.size(), 2u);
    EXPECT_EQ(left->m_status, kCrawlStatusNone);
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

namespace {

// Forwards to the scripted seam, and lets the test look at the program while a message is open.
class CWatchingSeam final : public IUiSeam {
public:
    CWatchingSeam(CScriptedUiSeam& inner, std::function<void(const std::u16string&)> watch)
        : m_inner(inner), m_watch(std::move(watch))
    {
        m_previous = SetUiSeam(this);
    }
    ~CWatchingSeam() override { SetUiSeam(m_previous); }
    int MessageBox(QWidget* owner, const char16_t* text, const char16_t* caption, unsigned type) override
    {
        m_watch(text ? text : u"");
        return m_inner.MessageBox(owner, text, caption, type);
    }
    int AskDialog(const CAskRequest& r, bool* d) override { return m_inner.AskDialog(r, d); }
    bool FileDialog(const CFileDialogRequest& r, CFileDialogResult* o) override { return m_inner.FileDialog(r, o); }
    bool BrowseFolder(QWidget* w, const char16_t* t, CWideText* f) override { return m_inner.BrowseFolder(w, t, f); }
    bool TextPrompt(QWidget* w, const char16_t* t, const char16_t* c, CWideText* v) override
    {
        return m_inner.TextPrompt(w, t, c, v);
    }
    bool ShellOpen(const char16_t* t) override { return m_inner.ShellOpen(t); }
    void Beep() override { m_inner.Beep(); }
    QWidget* GetFocusWindow() override { return m_inner.GetFocusWindow(); }
    bool IsWindowAlive(QWidget* w) override { return m_inner.IsWindowAlive(w); }
    void SetFocusWindow(QWidget* w) override { m_inner.SetFocusWindow(w); }

private:
    CScriptedUiSeam& m_inner;
    std::function<void(const std::u16string&)> m_watch;
    IUiSeam* m_previous;
};

// The collecting step shows the rules and each entry as its turn comes, every row with a number
// of its own; stopping holds the crawl while the question is open and ends it at once on Yes,
// with the page's load cancelled and one end message.
TEST(CrawlDesk, CollectingShowsEntriesInTurnAndStopsAtOnce)
{
    CScriptedUiSeam ui;
    ui.AnswerMessageBox(IDYES);  // the stop question
    ui.AnswerMessageBox(IDOK);   // the end message
    CCrawlMachine* machine = nullptr;
    std::vector<bool> heldWhileAsked;
    CWatchingSeam watch(ui, [&](const std::u16string& text) {
        if (text.compare(0, 6, u"수집을 중지") == 0)
            heldWhileAsked.push_back(machine && machine->IsHeld());
    });
    CLocalHttpServer server;
    ASSERT_TRUE(server.Start());
    // The first page never finishes loading (its body never ends).
    server.PutStalled(QStringLiteral("/slow/"));
    server.Put(QStringLiteral("/b/"), "<html><body>b</body></html>");

    CDeskHost host;
    auto* desk = new CCrawlDesk(&host);
    QPointer<CCrawlDesk> guard(desk);
    ASSERT_TRUE(desk->Open());
    CCrawlSession& session = desk->Session();
    ASSERT_TRUE(session.AddStartUrl(false, Utf16(server.Url(QStringLiteral("/slow/")))).entry);
    ASSERT_TRUE(session.AddStartUrl(false, Utf16(server.Url(QStringLiteral("/b/")))).entry);
    desk->GetView()->DispatchCommand(kCrawlCmdNext);
    ASSERT_TRUE(KstWaitUntil([&]() { return guard && desk->GetStep() == kCrawlStepCollect; }, 5000));
    CURLCrawlView* view = desk->GetView();
    machine = view->GetMachine();
    ASSERT_TRUE(machine);
    // Found before their turn: in the session, not yet in the list.
    CCrawlEntry* found = session.AddFoundUrl(nullptr, Utf16(server.Url(QStringLiteral("/slow/x.html"))), host.m_settings);
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->m_flags & CTreeListRow::kRowShown);
    // The two rules still waiting, numbered one after the other.
    EXPECT_EQ(std::u16string(CrawlCellText(session, session.GetEntry(0), 3, kCrawlStepCollect, false).Get()), u"1");
    EXPECT_EQ(std::u16string(CrawlCellText(session, session.GetEntry(1), 3, kCrawlStepCollect, false).Get()), u"2");

    ASSERT_TRUE(KstWaitUntil([&]() { return machine->IsEntryInProgress(); }, 10000));
    ASSERT_EQ(machine->GetCurrent(), session.GetEntry(0));
    ASSERT_TRUE(KstWaitUntil([&]() { return machine->IsStopEnabled(); }, 5000));
    view->DispatchCommand(kCrawlCmdStop);
    EXPECT_EQ(heldWhileAsked, std::vector<bool>{true});
    // Stopped at once: nothing in progress, the crawl over, the slow page's load cancelled.
    EXPECT_FALSE(machine->IsHeld());
    EXPECT_FALSE(machine->IsEntryInProgress());
    EXPECT_EQ(machine->GetState(), kCrawlFinished);
    EXPECT_EQ(std::u16string(view->GetProgressBar()->GetWindowText().Get()), u"수집 중지(0/3)");
    ASSERT_TRUE(KstWaitUntil([&]() { return HasMessage(ui, u"총 0 개의 페이지 자동수집이"); }, 5000));
    EXPECT_EQ(CountMessages(ui, u"총 "), 1);
    EXPECT_EQ(session.GetEntry(0)->m_doneTick, 0u);
    EXPECT_EQ(session.GetEntry(1)->m_doneTick, 0u);
    EXPECT_FALSE(found->m_flags & CTreeListRow::kRowShown);
    delete desk;
}

}  // namespace
