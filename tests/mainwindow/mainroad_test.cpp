// The main road of one check with real browsers: a live page opens in a work view and gets its
// pre-check, the check command runs the check script, its reply fills the page record and the
// result page in the pane, a row of the result page highlights its element in the checked page,
// check-and-save opens a saved copy that checks itself after the scan delay, and replies that
// do not carry the run's token change nothing.
#include "support/event_wait.h"
#include <gtest/gtest.h>

#include <algorithm>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QEventLoop>
#include <QLineEdit>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>
#include <functional>
#include <memory>
#include <string>

#include "browser/checkerapp.h"
#include "browser/htmlsync.h"
#include "browser/workviewclient.h"
#include "evaluation/pagemodel.h"
#include "foundation/files.h"
#include "foundation/options.h"
#include "controls/commands.h"
#include "mainwindow/checkrunner.h"
#include "mainwindow/evalpane.h"
#include "controls/addressbox.h"
#include "mainwindow/framerules.h"
#include "mainwindow/mainframe.h"
#include "mainwindow/workview.h"
#include "platform/web/webbrowser.h"
#include "projects/pagelist.h"
#include "support/local_http_server.h"
#include "support/scripted_ui.h"
#include "support/test_env.h"

namespace {

constexpr int kWaitMs = 60000;
// Table rows (each with a link) of a page whose check runs for seconds.
constexpr int kBigTableRows = 50000;

bool WaitUntil(const std::function<bool()>& done, int timeoutMs = kWaitMs)
{
    return KstWaitUntil(done, timeoutMs);
}

CWideText W(const QString& text)
{
    CWideText out;
    out.Assign(reinterpret_cast<const char16_t*>(text.utf16()), int(text.size()));
    return out;
}

QString Q(const CWideText& text) { return QString::fromUtf16(text.Get()); }

// Runs code in a browser and waits for its value.
QVariant Js(CWebBrowser* browser, const QString& code, int world)
{
    bool done = false;
    QVariant value;
    browser->EvaluateJavaScript(code, [&](const QVariant& v) {
        value = v;
        done = true;
    }, world);
    EXPECT_TRUE(WaitUntil([&] { return done; })) << code.toStdString();
    return value;
}

// The fixture: a title, an image without alt and one with it, a table without headers and a
// text field without a label.
const QByteArray kRoadPage = QByteArrayLiteral(
    "<html lang=\"ko\"><head><title>Road page</title></head><body>"
    "<img id=\"noalt\" src=\"a.png\" width=\"20\" height=\"20\">"
    "<img id=\"withalt\" src=\"b.png\" alt=\"logo\" width=\"20\" height=\"20\">"
    "<table><tr><td>1</td><td>2</td></tr><tr><td>3</td><td>4</td></tr></table>"
    "<form><input type=\"text\" name=\"q\"></form>"
    "</body></html>");

struct CCounts {
    int alls;
    int passes;
    int warnings;
    int fails;
};

class MainRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallWorkViewFactory();
        m_savedScanDelay = g_ScanDelayMs;
        m_savedIFrame = g_CheckIFrame;
        m_savedMaxViews = g_MaxWorkViews;
        m_savedGoWorkView = g_CheckGoWorkView;
        g_ScanDelayMs = 1000;
        g_CheckIFrame = 0;
        g_MaxWorkViews = 20;
        g_CheckGoWorkView = 1;
        frame = std::make_unique<CMainFrame>(nullptr);
        ASSERT_TRUE(frame->Create());
        frame->SetQuitOnClose(false);
        frame->resize(1200, 800);
        frame->GetCheckItemRoot().BuildChildren();
        ASSERT_TRUE(server.Start());
        server.Put(QStringLiteral("/road.html"), kRoadPage);
    }
    void TearDown() override
    {
        frame.reset();
        QCoreApplication::processEvents();
        CMainFrame::SetWorkViewFactory(nullptr);
        g_ScanDelayMs = m_savedScanDelay;
        g_CheckIFrame = m_savedIFrame;
        g_MaxWorkViews = m_savedMaxViews;
        g_CheckGoWorkView = m_savedGoWorkView;
    }

    // A live page in a work view of its own, made ready by its pre-check.
    CWorkView* OpenReady(const QString& path = QStringLiteral("/road.html"), int readyMs = kWaitMs)
    {
        auto* page = new CPageRecord(&frame->GetProject(), W(server.Url(path)), false);
        auto* view = dynamic_cast<CWorkView*>(frame->OpenPageInWorkView(page, 0, false, true));
        EXPECT_NE(view, nullptr);
        if (!view)
            return nullptr;
        EXPECT_TRUE(WaitUntil([&] { return page->m_checkState == kPageStateReady; }, readyMs))
            << "state " << page->m_checkState;
        return view;
    }

    static void ExpectCounts(const CPageRecord* page, const char16_t* key, const CCounts& expected)
    {
        const std::string name = QString::fromUtf16(key).toStdString();
        const CItemScore* score = page->FindScore(key);
        ASSERT_NE(score, nullptr) << name;
        EXPECT_EQ(score->Alls, expected.alls) << name;
        EXPECT_EQ(score->Passes, expected.passes) << name;
        EXPECT_EQ(score->Warnings, expected.warnings) << name;
        EXPECT_EQ(score->Fails, expected.fails) << name;
    }

    CWebBrowser* ResultBrowser() { return frame->GetEvalPaneWindow()->GetResultBrowser()->GetBrowser(); }
    QVariant ResultJs(const QString& code) { return Js(ResultBrowser(), code, 0); }
    // The pane's result browser shows exactly the text.
    bool PaneShows(const QString& text)
    {
        return ResultBrowser() && !ResultBrowser()->IsLoading() &&
               ResultJs(QStringLiteral("document.body ? document.body.innerText.trim() : ''")).toString() == text;
    }

    // The user's click on an element of the checked page (a gesture of the user's, as the engine
    // sees it).
    static void Click(CWorkView* view, const QString& id)
    {
        CWebBrowser* browser = view->GetBrowser();
        const QVariantList at = Js(browser,
                                   QStringLiteral("(function () { var e = document.getElementById('%1');"
                                                  "e.scrollIntoView(); var r = e.getBoundingClientRect();"
                                                  "return [r.left + r.width / 2, r.top + r.height / 2]; })()")
                                       .arg(id),
                                   0)
                                    .toList();
        ASSERT_EQ(at.size(), 2) << id.toStdString();
        QTest::mouseClick(browser->GetView()->focusProxy(), Qt::LeftButton, {},
                          QPoint(int(at[0].toDouble()), int(at[1].toDouble())));
    }
    // The frame on the screen, as the start-up shows it (its start page blank).
    void ShowFrame()
    {
        const CWideText home = g_HomeUrl;
        g_HomeUrl = u"about:blank";
        frame->OnFrameStartup();
        g_HomeUrl = home;
        ASSERT_TRUE(frame->isVisible());
    }
    // The view shows the address and is done loading.
    bool SettledAt(CWorkView* view, const QString& address)
    {
        return view->GetBrowser() && view->GetBrowser()->GetURL() == address && !view->GetClient()->IsLoading();
    }
    // The check command is there and a check run gives the page its scores.
    void ExpectCheckScores(CWorkView* view)
    {
        CPageRecord* page = view->GetPage();
        ASSERT_TRUE(WaitUntil([&] { return page->m_checkState == kPageStateReady; })) << "state " << page->m_checkState;
        CCmdUIProbe probe{kCheckCmdCheck};
        view->DispatchCommand(kCheckCmdCheck, &probe);
        ASSERT_TRUE(probe.IsEnabled());
        page->SetScores(view->GetViewId(), frame.get(), nullptr);
        page->m_resultJson.Empty();
        EXPECT_TRUE(view->DispatchCommand(kCheckCmdCheck, nullptr));
        ASSERT_TRUE(WaitUntil([&] { return page->HasScores() && view->GetPendingRuns().GetCount() == 0; }));
    }

    CScriptedUiSeam ui;
    CLocalHttpServer server;
    std::unique_ptr<CMainFrame> frame;
    int m_savedScanDelay = 0;
    int m_savedIFrame = 0;
    int m_savedMaxViews = 0;
    int m_savedGoWorkView = 0;
};

const char16_t* const kKeys[] = {u"altText", u"pageTitle", u"table", u"label"};

// Two pages to move between: the first has a picture without alt, a skip link, a button that
// pushes a route of its own and a link to the second, which has no picture.
const QByteArray kStepPage = QByteArrayLiteral(
    "<html lang=\"ko\"><head><title>Step page</title></head><body style=\"margin:0\">"
    "<a id=\"skip\" href=\"#main\" style=\"display:block;height:60px\">본문 바로가기</a>"
    "<button id=\"route\" style=\"display:block;width:300px;height:60px\""
    " onclick=\"history.pushState({}, '', '?view=detail')\">detail</button>"
    "<a id=\"next\" href=\"other.html\" style=\"display:block;height:60px\">next</a>"
    "<img id=\"noalt\" src=\"a.png\" width=\"20\" height=\"20\">"
    "<div style=\"height:3000px\"></div><div id=\"main\">main</div></body></html>");
const QByteArray kOtherPage = QByteArrayLiteral(
    "<html lang=\"ko\"><head><title>Other page</title></head><body><p>no picture</p></body></html>");
// A page whose one picture (with its alt) sits on a path that never answers.
const QByteArray kHeldPicturePage = QByteArrayLiteral(
    "<html lang=\"ko\"><head><title>Picture page</title></head><body>"
    "<img id=\"held\" src=\"never.png\" alt=\"held picture\" width=\"20\" height=\"20\"><p>text</p></body></html>");
// The same without the picture's alt.
const QByteArray kHeldPictureWithoutAltPage = QByteArrayLiteral(
    "<html lang=\"ko\"><head><title>Second picture page</title></head><body>"
    "<img id=\"held\" src=\"never.png\" width=\"20\" height=\"20\"><p>text</p></body></html>");

}  // namespace

TEST_F(MainRoadTest, CheckCommand_scoresThePage_showsTheResult_andARowHighlightsItsElement)
{
    CWorkView* view = OpenReady();
    ASSERT_NE(view, nullptr);
    CPageRecord* page = view->GetPage();
    ASSERT_FALSE(page->HasScores());

    EXPECT_TRUE(view->DispatchCommand(kCheckCmdCheck, nullptr));
    ASSERT_TRUE(WaitUntil([&] { return page->HasScores(); }));
    EXPECT_EQ(view->GetPendingRuns().GetCount(), 0);
    EXPECT_EQ(page->m_checkState, kPageStateReady);
    EXPECT_FALSE(page->m_resultJson.IsEmpty());

    ExpectCounts(page, u"altText", {2, 1, 0, 1});
    ExpectCounts(page, u"pageTitle", {1, 1, 0, 0});
    // A table with neither caption, summary nor header cells is taken for layout: a warning.
    ExpectCounts(page, u"table", {1, 0, 1, 0});
    ExpectCounts(page, u"label", {1, 0, 0, 1});

    // The result page in the pane lists the findings.
    EXPECT_EQ(frame->GetPaneView(), view);
    ASSERT_NE(ResultBrowser(), nullptr);
    const QString altRows = QStringLiteral("document.querySelectorAll('table[data-sectid=\"altText\"] > tbody > tr')");
    ASSERT_TRUE(WaitUntil([&] {
        return ResultJs(QStringLiteral("document.readyState === 'complete' && %1.length >= 2").arg(altRows)).toBool();
    }));

    // A row's click highlights its element in the checked page.
    CWebBrowser* checked = view->GetBrowser();
    ASSERT_NE(checked, nullptr);
    const int world = int(checked->GetScriptWorld());
    EXPECT_FALSE(Js(checked, QStringLiteral("!!document.getElementById('NewKSAFocusRect')"), world).toBool());
    ResultJs(altRows + QStringLiteral("[0].click()"));
    ASSERT_TRUE(WaitUntil([&] {
        return Js(checked, QStringLiteral("!!document.getElementById('NewKSAFocusRect')"), world).toBool();
    }));
    const QString path =
        Js(checked, QStringLiteral("document.getElementById('NewKSAFocusRect').getAttribute('data-TrXSPath')"), world)
            .toString();
    EXPECT_FALSE(path.isEmpty());
    // The mark covers the first image (the first row of the item, in document order).
    EXPECT_TRUE(Js(checked,
                   QStringLiteral("(function () {"
                                  "var b = document.getElementById('NewKSAFocusRect').getBoundingClientRect();"
                                  "var r = document.getElementById('noalt').getBoundingClientRect();"
                                  "var x = r.left + r.width / 2, y = r.top + r.height / 2;"
                                  "return b.left <= x && x <= b.right && b.top <= y && y <= b.bottom; })()"),
                   world)
                    .toBool())
        << path.toStdString();
}

TEST_F(MainRoadTest, ForgedReplies_fromThePageOrWithoutTheRunToken_changeNothing)
{
    CWorkView* view = OpenReady();
    ASSERT_NE(view, nullptr);
    CPageRecord* page = view->GetPage();
    CWebBrowser* checked = view->GetBrowser();
    ASSERT_NE(checked, nullptr);
    const int world = int(checked->GetScriptWorld());

    EXPECT_TRUE(view->DispatchCommand(kCheckCmdCheck, nullptr));
    ASSERT_TRUE(WaitUntil([&] { return page->HasScores(); }));
    const std::u16string json(page->m_resultJson.Get());
    const uint32_t serial = view->m_lastEvalSerial;

    const QString forgedJson = QStringLiteral(
        "{\"Version\":\"1.0\",\"Scores\":\"/altText:9:0:0:9/pageTitle:1:0:0:1\",\"Sections\":[]}");
    const auto literal = [](QString text) {
        return text.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
            .replace(QLatin1Char('\''), QLatin1String("\\'"))
            .replace(QLatin1Char('\t'), QLatin1String("\\t"));
    };

    // The page's own scripts have no query function: the forgery throws and reaches nothing.
    EXPECT_EQ(Js(checked, QStringLiteral("typeof window.cefQuery"), 0).toString(), QStringLiteral("undefined"));
    EXPECT_EQ(Js(checked,
                 QStringLiteral("try { window.cefQuery({request: 'KSAInfos:Eval\\t1\\t\\t1\\t{}\\t'}); 'sent' }"
                                " catch (e) { 'thrown' }"),
                 0)
                  .toString(),
              QStringLiteral("thrown"));

    // Through the isolated world while the next run waits: its serial, but not its token. The
    // forgery is queued in the page before the run, so it reaches the view while the run waits.
    const uint32_t next = g_EvalSerial;
    const QString forgeries[] = {
        QStringLiteral("KSAInfos:Eval\t%1\t\t%1\t%2\t").arg(next).arg(forgedJson),
        QStringLiteral("KSAInfos:Eval\t%1\t\t%1.0000000000000000\t%2\t").arg(next).arg(forgedJson),
    };
    QString code;
    for (const QString& forgery : forgeries)
        code += QStringLiteral("cefQuery({request: '%1'});").arg(literal(forgery));
    checked->ExecuteJavaScriptInWorld(code, unsigned(world));
    EXPECT_TRUE(view->DispatchCommand(kCheckCmdCheck, nullptr));
    ASSERT_EQ(view->m_lastEvalSerial, next);
    ASSERT_NE(next, serial);
    ASSERT_TRUE(WaitUntil([&] { return view->GetPendingRuns().GetCount() == 0; })) << "the genuine reply";

    // The same forgeries once more after the run: a round trip behind them shows they were handled.
    Js(checked,
       code + QStringLiteral("window.__kstDone = false;"
                             "cefQuery({request: 'BindingTest:abc', onSuccess: function () { window.__kstDone = true; }});"
                             "true"),
       world);
    ASSERT_TRUE(WaitUntil([&] { return Js(checked, QStringLiteral("window.__kstDone === true"), world).toBool(); }));
    EXPECT_EQ(std::u16string(page->m_resultJson.Get()), json);
    ExpectCounts(page, u"altText", {2, 1, 0, 1});
    ExpectCounts(page, u"pageTitle", {1, 1, 0, 0});
}

TEST_F(MainRoadTest, CheckAndSave_savedCopyChecksItselfAfterTheScanDelayWithTheSameScores)
{
    CWorkView* view = OpenReady();
    ASSERT_NE(view, nullptr);
    CPageRecord* page = view->GetPage();

    EXPECT_TRUE(view->DispatchCommand(kCheckCmdCheckAndSave, nullptr));
    ASSERT_TRUE(WaitUntil([&] { return page->HasScores(); }));
    ASSERT_EQ(frame->GetPages().CountSaved(), 1);
    CPageRecord* copy = nullptr;
    for (int i = 0; i < frame->GetPages().GetPageCount(); ++i)
        if (frame->GetPages().GetPage(i)->m_saved)
            copy = frame->GetPages().GetPage(i);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(WorkViewOf(copy), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return copy->HasScores(); }, 60000)) << "state " << copy->m_checkState;
    EXPECT_EQ(copy->m_checkState, kPageStateReady);
    for (const char16_t* key : kKeys) {
        const CItemScore* live = page->FindScore(key);
        const CItemScore* saved = copy->FindScore(key);
        ASSERT_TRUE(live && saved) << QString::fromUtf16(key).toStdString();
        EXPECT_EQ(saved->Alls, live->Alls);
        EXPECT_EQ(saved->Passes, live->Passes);
        EXPECT_EQ(saved->Warnings, live->Warnings);
        EXPECT_EQ(saved->Fails, live->Fails);
    }
    ExpectCounts(copy, u"label", {1, 0, 0, 1});
}

TEST_F(MainRoadTest, SavedProject_reopensWithItsPagesScoresResultsAndTabs)
{
    CWorkView* view = OpenReady();
    ASSERT_NE(view, nullptr);
    CPageRecord* page = view->GetPage();
    EXPECT_TRUE(view->DispatchCommand(kCheckCmdCheckAndSave, nullptr));
    ASSERT_TRUE(WaitUntil([&] { return page->HasScores(); }));
    auto savedPage = [this]() -> CPageRecord* {
        for (int i = 0; i < frame->GetPages().GetPageCount(); ++i)
            if (frame->GetPages().GetPage(i)->m_saved)
                return frame->GetPages().GetPage(i);
        return nullptr;
    };
    CPageRecord* copy = savedPage();
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return copy->HasScores(); }, 60000)) << "state " << copy->m_checkState;
    // The source itself, not the note that stands in for it while it is fetched.
    ASSERT_TRUE(WaitUntil([&] { return copy->m_pageSource.Get()[0] == u'.'; }));
    const std::u16string json(copy->m_resultJson.Get());
    const std::u16string title(copy->m_title.Get());
    const std::u16string source(copy->m_pageSource.Get());
    CWideText scores;
    copy->AppendScoreText(scores);
    EXPECT_TRUE(frame->GetProject().IsModified());

    // Save as a file, then a new project, then the file again.
    const std::string path = TestRoot() + "/road.kst";
    DeleteFilePath(WidePath(path));
    ui.AnswerFileDialog(std::u16string(WidePath(path).Get()).c_str());
    ASSERT_EQ(frame->GetProject().QuerySave(true, false), 1);
    EXPECT_FALSE(frame->GetProject().IsModified());
    frame->GetProject().OnFileCommand(kCmdFileNew, nullptr);
    EXPECT_EQ(frame->GetPages().CountSaved(), 0);
    EXPECT_TRUE(frame->GetProject().GetPath().IsEmpty());
    ASSERT_EQ(frame->GetProject().Open(WidePath(path), true), kPackOk);

    CPageRecord* reopened = savedPage();
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(std::u16string(reopened->m_resultJson.Get()), json);
    EXPECT_EQ(std::u16string(reopened->m_title.Get()), title);
    EXPECT_EQ(std::u16string(reopened->m_pageSource.Get()), source);
    CWideText reopenedScores;
    reopened->AppendScoreText(reopenedScores);
    EXPECT_EQ(std::u16string(reopenedScores.Get()), std::u16string(scores.Get()));
    ExpectCounts(reopened, u"altText", {2, 1, 0, 1});
    // The saved copy opens in its tab again and shows the page.
    auto* reopenedView = dynamic_cast<CWorkView*>(WorkViewOf(reopened));
    ASSERT_NE(reopenedView, nullptr);
    EXPECT_EQ(reopenedView->GetMode(), kPageModeSaved);
    ASSERT_TRUE(WaitUntil([&] {
        CWebBrowser* browser = reopenedView->GetBrowser();
        return browser && Js(browser, QStringLiteral("document.title"), 0).toString() == QStringLiteral("Road page");
    }));
    // Its result page shows in the pane once it is the current page.
    frame->SelectPage(0, reopened, false, 0);
    ASSERT_TRUE(WaitUntil([&] {
        return ResultBrowser() &&
               ResultJs(QStringLiteral("document.querySelectorAll('table[data-sectid=\"altText\"] > tbody > tr').length"))
                       .toInt() >= 2;
    }));
}

// The engine names a page by its address until its title arrives; the saved copy of a checked
// page is named by the document's own title in its record, its list row, its tab and the file.
TEST_F(MainRoadTest, CheckAndSave_savedPageIsNamedByTheDocumentsTitle)
{
    const QString title = QString::fromUtf8("시험 페이지");
    server.Put(QStringLiteral("/index.html"),
               QString::fromUtf8("<html><head><title>시험 페이지</title></head><body><p>본문</p></body></html>").toUtf8());
    frame->CreateSavedListTab();
    auto* page = new CPageRecord(&frame->GetProject(), W(server.Url(QStringLiteral("/index.html"))), false);
    auto* view = dynamic_cast<CWorkView*>(frame->OpenPageInWorkView(page, 0, false, true));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return page->m_checkState == kPageStateReady; })) << "state " << page->m_checkState;
    EXPECT_TRUE(view->DispatchCommand(kCheckCmdCheckAndSave, nullptr));
    ASSERT_TRUE(WaitUntil([&] { return page->HasScores(); }));
    CPageRecord* copy = nullptr;
    for (int i = 0; i < frame->GetPages().GetPageCount(); ++i)
        if (frame->GetPages().GetPage(i)->m_saved)
            copy = frame->GetPages().GetPage(i);
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return copy->HasScores(); }, 60000)) << "state " << copy->m_checkState;

    EXPECT_EQ(QString::fromUtf16(copy->m_title.Get()), title);
    CPageList* list = frame->GetPageList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(QString::fromUtf16(list->GetCellText(copy, kPageColTitle).Get()), title);
    CWorkSpace& workspace = frame->GetWorkSpace();
    const int tab = workspace.IndexOfWindow(WorkViewOf(copy));
    ASSERT_GE(tab, 0);
    EXPECT_EQ(QString::fromUtf16(workspace.GetTabStrip().GetItem(tab)->caption.Get()), QStringLiteral("1 ") + title);

    const std::string path = TestRoot() + "/titled.kst";
    DeleteFilePath(WidePath(path));
    ASSERT_EQ(frame->GetProject().SafeSave(WidePath(path), true), 1);
    CProjectArchive file;
    ASSERT_EQ(file.Open(WidePath(path)), kPackOk);
    CPackAttribute* stored = file.FindAttribute(1, kPageAttrTitle);
    ASSERT_NE(stored, nullptr);
    int length = 0;
    const uint8_t* bytes = file.GetAttributeValue(stored, &length);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(QString::fromUtf8(reinterpret_cast<const char*>(bytes)), title);
}

// A step inside the page (a skip link, a route the page pushes, the page's own history.back())
// and Back and Forward over it end like any load: the view is not loading, the page keeps the
// result of its document, and a check runs and scores.
TEST_F(MainRoadTest, StepsInsideThePage_endAndKeepTheResult_andTheNextCheckRuns)
{
    server.Put(QStringLiteral("/step.html"), kStepPage);
    const QString base = server.Url(QStringLiteral("/step.html"));
    const QString detail = base + QStringLiteral("?view=detail");
    struct Step {
        std::function<void(CWorkView*)> run;
        QString address;
    };
    const auto click = [](const char* id) { return [id](CWorkView* view) { Click(view, QLatin1String(id)); }; };
    const auto command = [](unsigned id) { return [id](CWorkView* view) { view->DispatchCommand(id, nullptr); }; };
    const auto script = [](const char* code) {
        return [code](CWorkView* view) { view->GetBrowser()->ExecuteJavaScriptInWorld(QLatin1String(code), 0); };
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"a skip link, then 뒤로 and 앞으로",
         {{click("skip"), base + QStringLiteral("#main")}, {command(kWvCmdBack), base}, {command(kWvCmdForward), base + QStringLiteral("#main")}}},
        {"a pushed route, then 뒤로 and 앞으로",
         {{click("route"), detail}, {command(kWvCmdBack), base}, {command(kWvCmdForward), detail}}},
        {"a pushed route, then the page's own history.back() and history.forward()",
         {{click("route"), detail}, {script("history.back()"), base}, {script("history.forward()"), detail}}},
    };
    ShowFrame();  // the user's clicks reach a page on the screen
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CWorkView* view = OpenReady(QStringLiteral("/step.html"));
        ASSERT_NE(view, nullptr);
        CPageRecord* page = view->GetPage();
        ExpectCheckScores(view);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.address.toStdString());
            step.run(view);
            ASSERT_TRUE(WaitUntil([&] { return SettledAt(view, step.address); }))
                << view->GetBrowser()->GetURL().toStdString() << " loading " << view->GetClient()->IsLoading();
            EXPECT_TRUE(page->HasScores()) << "the result of the same document";
            EXPECT_FALSE(page->m_resultJson.IsEmpty());
            EXPECT_EQ(page->m_checkState, kPageStateReady);
            ExpectCheckScores(view);
            ExpectCounts(page, u"altText", {1, 0, 0, 1});
        }
        frame->GetWorkSpace().CloseTab(view);
    }
}

// A new document of a live page (a link followed, the page's own move, 뒤로 and 앞으로 between
// two checked pages) drops the result of the one before: the record has no scores and no result,
// the pane says there is none, and the new document is checked afresh.
TEST_F(MainRoadTest, NewDocument_clearsTheLastResult_andTheNewPageIsCheckedAfresh)
{
    server.Put(QStringLiteral("/step.html"), kStepPage);
    server.Put(QStringLiteral("/other.html"), kOtherPage);
    const QString step = server.Url(QStringLiteral("/step.html"));
    const QString other = server.Url(QStringLiteral("/other.html"));
    const QString noResult = QString::fromUtf8("웹 접근성 검사 결과가 없습니다.");
    ShowFrame();  // the user's clicks reach a page on the screen
    CWorkView* view = OpenReady(QStringLiteral("/step.html"));
    ASSERT_NE(view, nullptr);
    CPageRecord* page = view->GetPage();
    ExpectCheckScores(view);
    ASSERT_TRUE(WaitUntil([&] { return !PaneShows(noResult) && frame->GetPaneView() == view; }));
    const struct {
        const char* name;
        std::function<void()> run;
        QString address;
        bool picture;  // the page moved to has the picture without alt
    } cases[] = {
        {"a link followed", [&] { Click(view, QStringLiteral("next")); }, other, false},
        {"뒤로", [&] { view->DispatchCommand(kWvCmdBack, nullptr); }, step, true},
        {"앞으로", [&] { view->DispatchCommand(kWvCmdForward, nullptr); }, other, false},
        {"the page's own location change",
         [&] { view->GetBrowser()->ExecuteJavaScriptInWorld(QStringLiteral("location.href = 'step.html'"), 0); },
         step, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
        ASSERT_TRUE(WaitUntil([&] { return SettledAt(view, c.address); }))
            << view->GetBrowser()->GetURL().toStdString();
        EXPECT_FALSE(page->HasScores());
        EXPECT_TRUE(page->m_resultJson.IsEmpty());
        EXPECT_TRUE(WaitUntil([&] { return PaneShows(noResult); }));
        // The next check is of the document shown.
        ExpectCheckScores(view);
        EXPECT_EQ(page->FindScore(u"altText") != nullptr && page->FindScore(u"altText")->Fails > 0, c.picture);
    }

    // A page in the background that moves on by itself drops its own result only: the pane keeps
    // showing the page in front.
    auto* otherPage = new CPageRecord(&frame->GetProject(), W(other), false);
    auto* background = dynamic_cast<CWorkView*>(frame->OpenPageInWorkView(otherPage, 0, false, false));
    ASSERT_NE(background, nullptr);
    ASSERT_NE(frame->GetWorkSpace().GetActiveView(), background);
    ExpectCheckScores(background);
    ASSERT_TRUE(WaitUntil([&] { return !PaneShows(noResult) && frame->GetPaneView() == view; }));
    const CHTMLSync* pane = frame->GetEvalPaneWindow()->GetResultBrowser();
    const int shown = pane->GetLastPageNumber();
    background->GetBrowser()->ExecuteJavaScriptInWorld(QStringLiteral("location.href = 'step.html'"), 0);
    ASSERT_TRUE(WaitUntil([&] { return SettledAt(background, step) && !otherPage->HasScores(); }));
    EXPECT_TRUE(otherPage->m_resultJson.IsEmpty());
    EXPECT_TRUE(page->HasScores());
    EXPECT_EQ(frame->GetPaneView(), view);
    EXPECT_EQ(pane->GetLastPageNumber(), shown) << "the pane was given another page";
}

// A check asked for while the next page loads or settles (F7, F8 or the pane's button, after a
// link and after 뒤로) is kept and runs once that page is ready: it ends in the new page's result.
TEST_F(MainRoadTest, CheckAskedWhileTheNextPageLoadsOrSettles_endsInThatPagesResult)
{
    constexpr unsigned kButton = 0;  // the pane's 페이지 검사 및 저장
    const struct {
        const char* name;
        unsigned command;
        bool back;  // 뒤로 to the page with the picture; else a link to the page without
    } cases[] = {
        {"F7 after a link", kCheckCmdCheckOnly, false},
        {"F8 after a link", kCheckCmdCheckAndSave, false},
        {"the button after a link", kButton, false},
        {"F7 after 뒤로", kCheckCmdCheckOnly, true},
        {"F8 after 뒤로", kCheckCmdCheckAndSave, true},
        {"the button after 뒤로", kButton, true},
    };
    ShowFrame();  // the user's clicks reach a page on the screen
    QPushButton* button = frame->GetEvalPaneWindow()->GetCheckPanel()->GetButton(kEvalCheckAndSave);
    ASSERT_NE(button, nullptr);
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Pages of their own, so that each saved copy is a new address.
        const QString folder = QStringLiteral("/r%1/").arg(++row);
        server.Put(folder + QStringLiteral("step.html"), kStepPage);
        server.Put(folder + QStringLiteral("other.html"), kOtherPage);
        const QString step = server.Url(folder + QStringLiteral("step.html"));
        const QString other = server.Url(folder + QStringLiteral("other.html"));
        CWorkView* view = OpenReady(folder + QStringLiteral("step.html"));
        ASSERT_NE(view, nullptr);
        CPageRecord* page = view->GetPage();
        Click(view, QStringLiteral("next"));
        if (c.back) {
            ASSERT_TRUE(WaitUntil([&] { return SettledAt(view, other) && page->m_checkState == kPageStateReady; }));
            view->DispatchCommand(kWvCmdBack, nullptr);
            ASSERT_TRUE(view->GetClient()->IsLoading());  // asked at once, while it loads
        } else {
            // Asked while the new page settles, its check buttons greyed until now.
            ASSERT_TRUE(WaitUntil([&] {
                return SettledAt(view, other) && page->m_checkState == kPageStateLoading;
            }));
        }
        if (c.command != kButton) {
            EXPECT_TRUE(RunCommand(frame.get(), c.command));  // as the key's shortcut does
        } else {
            ASSERT_TRUE(WaitUntil([&] { return button->isVisible() && button->isEnabled(); }, 2000))
                << "the button is greyed";
            ASSERT_TRUE(view->GetClient()->IsLoading() || page->m_checkState == kPageStateLoading)
                << "pressed before the page was ready";
            QTest::mouseClick(button, Qt::LeftButton);
        }
        const QString shown = c.back ? step : other;
        ASSERT_TRUE(WaitUntil([&] {
            return SettledAt(view, shown) && page->HasScores() && view->GetPendingRuns().GetCount() == 0;
        })) << "no result; state " << page->m_checkState;
        EXPECT_EQ(page->m_checkState, kPageStateReady);
        EXPECT_FALSE(page->m_resultJson.IsEmpty());
        const CItemScore* altText = page->FindScore(u"altText");
        EXPECT_EQ(altText != nullptr && altText->Fails > 0, c.back) << "the result of the page shown";
        EXPECT_EQ(view->m_checkAfterLoad, 0);
        if (c.command == kCheckCmdCheckAndSave || c.command == kButton) {
            bool saved = false;
            for (int i = 0; i < frame->GetPages().GetPageCount(); ++i) {
                const CPageRecord* other = frame->GetPages().GetPage(i);
                saved = saved || (other->m_saved && other->m_address.Compare(W(shown)) == 0);
            }
            EXPECT_TRUE(saved) << "the page shown is saved";
        }
        frame->GetWorkSpace().CloseTab(view);
    }
}

// A page whose check runs longer than a leave waits for the page's answer: the user follows its
// skip link, presses F7 and 뒤로 at once. The step stays inside the document, the check ends in
// its result for that document, and the page keeps its renderer.
TEST_F(MainRoadTest, StepInsideThePageWhileItsCheckRuns_endsInTheResult_andKeepsTheRenderer)
{
    // Rows of links make a check long and its reply big; plain rows only make it long.
    auto bigPage = [](int plainRows) {
        QByteArray big = QByteArrayLiteral(
            "<html lang=\"ko\"><head><title>Big page</title></head><body style=\"margin:0\">"
            "<a id=\"skip\" href=\"#main\" style=\"display:block;height:60px\">본문 바로가기</a>"
            "<img id=\"noalt\" src=\"a.png\" width=\"20\" height=\"20\"><table>");
        for (int i = 0; i < kBigTableRows; ++i)
            big += "<tr><td>" + QByteArray::number(i) + "</td><td><a href=\"#main\">cell</a></td></tr>";
        for (int i = 0; i < plainRows; ++i)
            big += "<tr><td>" + QByteArray::number(i) + "</td><td>cell</td></tr>";
        return big + "</table><div id=\"main\">main</div></body></html>";
    };
    const QString base = server.Url(QStringLiteral("/big.html"));
    ShowFrame();  // the user's clicks reach a page on the screen
    // The page is made big enough that its check runs well over the leave's wait on this machine
    // (as far as the engine takes such a page): a check is timed, and plain rows are added as far
    // as it fell short.
    const qint64 wanted = 2 * qint64(CWorkViewClient::kLeaveAnswerMs);
    constexpr int kMostPlainRows = 400000;
    int plainRows = 0;
    CWorkView* view = nullptr;
    CPageRecord* page = nullptr;
    for (;;) {
        SCOPED_TRACE(::testing::Message() << plainRows << " plain rows");
        server.Put(QStringLiteral("/big.html"), bigPage(plainRows));
        view = OpenReady(QStringLiteral("/big.html"), 120000);
        ASSERT_NE(view, nullptr);
        page = view->GetPage();
        // The page's source is fetched first: its renderer answers nothing while it writes it out.
        ASSERT_TRUE(WaitUntil([&] { return page->m_pageSource.Get()[0] == u'.'; }, 120000));
        QElapsedTimer timed;
        timed.start();
        EXPECT_TRUE(RunCommand(frame.get(), kCheckCmdCheckOnly));
        ASSERT_TRUE(WaitUntil([&] { return page->HasScores() && view->GetPendingRuns().GetCount() == 0; }, 90000))
            << "no result of the timed check; state " << page->m_checkState;
        const qint64 ran = std::max<qint64>(timed.elapsed(), 1);
        if (ran >= wanted || plainRows >= kMostPlainRows)
            break;
        // A plain row costs about half a row of links.
        const qint64 cost = (kBigTableRows * 2 + qint64(plainRows)) * (wanted * 5 / 4) / ran;
        plainRows = int(std::min<qint64>(std::max<qint64>(cost - kBigTableRows * 2, plainRows + 50000), kMostPlainRows));
        frame->GetWorkSpace().CloseTab(view);
    }
    Click(view, QStringLiteral("skip"));
    ASSERT_TRUE(WaitUntil([&] { return SettledAt(view, base + QStringLiteral("#main")); }));
    ASSERT_EQ(page->m_checkState, kPageStateReady);
    const qint64 renderer = view->GetBrowser()->GetRendererPid();
    ASSERT_GT(renderer, 0);
    page->SetScores(view->GetViewId(), frame.get(), nullptr);  // the timed check's result goes
    page->m_resultJson.Empty();
    QElapsedTimer took;
    took.start();
    EXPECT_TRUE(RunCommand(frame.get(), kCheckCmdCheckOnly));
    view->DispatchCommand(kWvCmdBack, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return page->HasScores() && view->GetPendingRuns().GetCount() == 0; }, 90000))
        << "no result; state " << page->m_checkState;
    EXPECT_GT(took.elapsed(), qint64(CWorkViewClient::kLeaveAnswerMs)) << "the check ran shorter than the leave's wait";
    ASSERT_TRUE(WaitUntil([&] { return SettledAt(view, base); }));
    EXPECT_EQ(view->GetBrowser()->GetRendererPid(), renderer) << "the page's renderer was ended";
    EXPECT_EQ(page->m_checkState, kPageStateReady);
    ExpectCounts(page, u"altText", {1, 0, 0, 1});
}

// The engine tells a page's address while the user types another in the box (late, on a busy
// machine): the typed text stays and is what Enter loads; once entered, the box follows the page
// again.
TEST_F(MainRoadTest, AddressBeingTyped_isNotReplacedByThePagesAddress)
{
    server.Put(QStringLiteral("/other.html"), kOtherPage);
    ShowFrame();  // the box can have the keyboard
    CWorkView* view = OpenReady();
    ASSERT_NE(view, nullptr);
    QLineEdit* edit = view->GetAddressBox()->GetEdit();
    frame->activateWindow();
    edit->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return edit->hasFocus(); })) << "the box never had the keyboard";
    edit->selectAll();
    const QString typed = server.Url(QStringLiteral("/other.html"));
    QTest::keyClicks(edit, typed.left(typed.size() - 5));
    view->GetClient()->OnAddressChange(view->GetBrowser(), true, server.Url(QStringLiteral("/road.html#late")));
    EXPECT_EQ(edit->text(), typed.left(typed.size() - 5)) << "what was typed was replaced";
    QTest::keyClicks(edit, typed.right(5));
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return SettledAt(view, typed); })) << "shows " << view->GetBrowser()->GetURL().toStdString();
    EXPECT_EQ(edit->text(), typed);
    view->GetClient()->OnAddressChange(view->GetBrowser(), true, typed + QStringLiteral("#part"));
    EXPECT_EQ(edit->text(), typed + QStringLiteral("#part")) << "the box no longer follows the page";
}

// The user types an address over a load the engine still holds (a host that never answers or
// answers late, a page whose picture never comes) and presses F7: the view follows the second
// address, is ready once that page has loaded and the kept check ends in its result. A page
// whose only missing part is its picture is checked after a bounded wait, the status bar saying
// so meanwhile, while the picture's request is still held open. A tab that showed the error
// document of an address that got no answer checks the next page as that page.
TEST_F(MainRoadTest, AddressTypedOverAPendingLoad_orAPictureThatNeverComes_endsInTheResultOfThePageShown)
{
    QTcpServer nobody;
    ASSERT_TRUE(nobody.listen(QHostAddress::LocalHost, 0));
    const QString refused = QStringLiteral("http://127.0.0.1:%1/refused.html").arg(nobody.serverPort());
    nobody.close();
    const struct {
        const char* name;
        const char* first;   // typed first: a path on the server, or "refused"
        const char* second;  // typed over it, with F7 (null: F7 on the first)
    } cases[] = {
        {"a host that never answers, then another address", "silent.html", "second.html"},
        {"a host that answers after 5 s, then another address", "late.html", "second.html"},
        {"a page whose picture never comes, then another address", "picture.html", "second.html"},
        {"a page whose picture never comes, checked", "picture.html", nullptr},
        {"a page whose picture never comes, then another such page", "picture.html", "picture2.html"},
        {"an address that gets no answer, then a page whose picture never comes", "refused", "picture2.html"},
    };
    const QString waiting = QString::fromUtf16(FindStringResource(nullptr, kCrStrWaitingForParts));
    ASSERT_FALSE(waiting.isEmpty());
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = QStringLiteral("/held%1/").arg(++row);
        server.PutSilent(folder + QStringLiteral("silent.html"));
        server.PutLate(folder + QStringLiteral("late.html"), kOtherPage, 5000);
        server.Put(folder + QStringLiteral("picture.html"), kHeldPicturePage);
        server.Put(folder + QStringLiteral("picture2.html"), kHeldPictureWithoutAltPage);
        server.PutSilent(folder + QStringLiteral("never.png"));
        server.Put(folder + QStringLiteral("second.html"), kRoadPage);
        const bool noAnswer = QLatin1String(c.first) == QLatin1String("refused");
        const QString first = noAnswer ? refused : server.Url(folder + QString::fromLatin1(c.first));
        const QString picture = folder + QStringLiteral("never.png");
        const bool heldPicture = QLatin1String(c.first) == QLatin1String("picture.html");
        CWorkView* view = OpenReady();
        ASSERT_NE(view, nullptr);
        [&] {
            CPageRecord* page = view->GetPage();
            QLineEdit* edit = view->GetAddressBox()->GetEdit();
            const auto type = [&](const QString& address) {
                edit->setFocus();
                edit->selectAll();
                QTest::keyClicks(edit, address);
                QTest::keyClick(edit, Qt::Key_Return);
            };
            type(first);
            if (noAnswer) {
                // The tab shows the program's error document of the address.
                ASSERT_TRUE(WaitUntil([&] { return page->m_checkState == kPageStateLoadError; }))
                    << "state " << page->m_checkState;
            } else {
                // The engine holds the load: the request (or the picture's) is taken, not answered.
                ASSERT_TRUE(WaitUntil([&] {
                    return server.RequestLog().contains(QStringLiteral("GET ") + folder + QString::fromLatin1(c.first)) &&
                           (!heldPicture || server.OpenRequests(picture) == 1);
                }));
                ASSERT_TRUE(view->GetClient()->IsLoading());
            }
            QString shown = first;
            if (c.second) {
                shown = server.Url(folder + QString::fromLatin1(c.second));
                type(shown);
                // Over a load that is over, F7 comes once the typed address began to load.
                if (noAnswer) {
                    ASSERT_TRUE(WaitUntil([&] {
                        return server.RequestLog().contains(QStringLiteral("GET ") + folder + QString::fromLatin1(c.second));
                    }));
                }
            }
            EXPECT_TRUE(RunCommand(frame.get(), kCheckCmdCheckOnly));  // F7, kept while the page loads
            EXPECT_EQ(view->m_checkAfterLoad, 1);
            if (!c.second) {
                EXPECT_TRUE(WaitUntil([&] { return Q(g_StatusTextStack.Shown()) == waiting || page->HasScores(); }));
                EXPECT_EQ(Q(g_StatusTextStack.Shown()), waiting) << "the wait for the picture is not shown";
            }
            ASSERT_TRUE(WaitUntil([&] {
                return view->GetBrowser()->GetURL() == shown && page->HasScores() &&
                       view->GetPendingRuns().GetCount() == 0;
            }, 60000)) << "no result; state " << page->m_checkState << ", loading " << view->GetClient()->IsLoading()
                       << ", shows " << view->GetBrowser()->GetURL().toStdString() << ", scores " << page->HasScores()
                       << ", runs " << view->GetPendingRuns().GetCount() << ", kept check " << view->m_checkAfterLoad
                       << ", status bar \"" << Q(g_StatusTextStack.Shown()).toStdString() << "\", requests "
                       << server.RequestLog().join(QStringLiteral(" | ")).toStdString();
            EXPECT_EQ(page->m_checkState, kPageStateReady);
            EXPECT_EQ(view->m_checkAfterLoad, 0);
            // Each page tells its own result: only the second pages have a picture without alt.
            const CItemScore* altText = page->FindScore(u"altText");
            EXPECT_EQ(altText != nullptr && altText->Fails > 0, c.second != nullptr) << "the result of the page shown";
            if (c.second) {
                EXPECT_TRUE(WaitUntil([&] { return !view->GetClient()->IsLoading(); })) << "the tab stays loading";
                CCmdUIProbe reload{kWvCmdReload};
                view->DispatchCommand(kWvCmdReload, &reload);
                EXPECT_TRUE(reload.IsEnabled()) << "새로 고침 stays greyed";
            } else {
                EXPECT_EQ(server.OpenRequests(picture), 1) << "the picture's request ended before the result";
                EXPECT_NE(Q(g_StatusTextStack.Shown()), waiting);
            }
        }();
        frame->GetWorkSpace().CloseTab(view);
    }
}
