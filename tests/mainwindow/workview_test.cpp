// Work views with a real browser inside a main frame: a local page loads and its title reaches
// the tab, typed addresses go through the address check, the page watch drives the page's state
// (with a fake clock), late page sources are dropped, and the address drop-down.
#include "support/event_wait.h"
#include "support/process_state.h"
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>
#include <QToolBar>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/checkerapp.h"
#include "browser/htmlsync.h"
#include "browser/workviewclient.h"
#include "controls/addressbox.h"
#include "controls/commands.h"
#include "controls/splitter.h"
#include "controls/toolbar.h"
#include "evaluation/pagemodel.h"
#include "mainwindow/checkrunner.h"
#include "mainwindow/evalpane.h"
#include "mainwindow/framerules.h"
#include "mainwindow/mainframe.h"
#include "mainwindow/workview.h"
#include "platform/qtuiseam.h"
#include "platform/web/webbrowser.h"
#include "projects/pagelist.h"
#include "projects/urlmgrview.h"
#include "support/fake_clock.h"
#include "support/local_http_server.h"
#include "support/scripted_ui.h"

namespace {

constexpr int kWaitMs = 60000;

bool WaitFor(const std::function<bool()>& done, int timeoutMs = kWaitMs)
{
    return KstWaitUntil(done, timeoutMs);
}

QString Q(const char16_t* text) { return QString::fromUtf16(text ? text : u""); }

CWideText W(const QString& text)
{
    CWideText out;
    out.Assign(reinterpret_cast<const char16_t*>(text.utf16()), int(text.size()));
    return out;
}

// Accepts connections and never answers: the page stays loading.
class CSilentServer final {
public:
    bool Start() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QString Url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }

private:
    QTcpServer m_server;
};

// A view that counts the check starts the page watch asks for.
class CCountingWorkView final : public CWorkView {
public:
    using CWorkView::CWorkView;
    int checkStarts = 0;
    bool loseScripts = false;  // the check's scripts never reach the page: no reply comes
    int slowCheckMs = 0;       // the check runs this long in the page before its work

protected:
    bool StartCheckAfterLoad() override
    {
        ++checkStarts;
        return false;
    }
    void RunScript(const std::string& text) override
    {
        if (loseScripts)
            return;
        const size_t begun = text.find(';');
        if (slowCheckMs > 0 && text.rfind("console.", 0) == 0 && begun != std::string::npos) {
            // A long check: it has begun (its start mark is out) and keeps the page busy.
            CWorkView::RunScript(text.substr(0, begun + 1) + " var kstUntil = Date.now() + " +
                                 std::to_string(slowCheckMs) + "; while (Date.now() < kstUntil) {}" +
                                 text.substr(begun + 1));
            return;
        }
        CWorkView::RunScript(text);
    }
};

// Records the popup menus it is asked to show and chooses nothing.
class CRecordingTracker final : public IPopupMenuTracker {
public:
    QStringList texts;
    QStringList shownTexts;  // as the menu draws them, access-key marks resolved
    int shown = 0;
    QAction* Track(QMenu* menu, const QPoint&, unsigned, QWidget*) override
    {
        ++shown;
        texts.clear();
        shownTexts.clear();
        for (QAction* action : menu->actions()) {
            texts << action->text();
            shownTexts << action->iconText();
        }
        return nullptr;
    }
};

class WorkViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CMainFrame::SetWorkViewFactory([](CMainFrame* frame, CPageRecord* page, int mode) -> CWorkViewBase* {
            return new CCountingWorkView(frame, page, mode);
        });
        clock.SetMonotonicMs(5000000);
        m_savedScanDelay = g_ScanDelayMs;
        frame = std::make_unique<CMainFrame>(nullptr);
        ASSERT_TRUE(frame->Create());
        frame->SetQuitOnClose(false);
        ASSERT_TRUE(server.Start());
    }
    void TearDown() override
    {
        frame.reset();
        QCoreApplication::processEvents();
        CMainFrame::SetWorkViewFactory(nullptr);
        g_ScanDelayMs = m_savedScanDelay;
    }

    CCountingWorkView* Open(const QString& url, bool saved, bool checkAfterLoad = false)
    {
        auto* page = new CPageRecord(&frame->GetProject(), W(url), saved);
        auto* view = dynamic_cast<CCountingWorkView*>(frame->OpenPageInWorkView(page, 0, checkAfterLoad, true));
        EXPECT_NE(view, nullptr);
        if (view)
            view->StopPageWatchTimer();  // the test ticks at fake times
        return view;
    }
    static bool Loaded(CWorkView* view)
    {
        return view->GetClient()->GetBrowser() && !view->GetClient()->IsLoading();
    }
    QString TabCaption(QWidget* view) const
    {
        const CWorkSpace& workspace = frame->GetWorkSpace();
        const int index = workspace.IndexOfWindow(view);
        CTabCtrlItem* item = index >= 0 ? workspace.GetTabStrip().GetItem(index) : nullptr;
        return item ? Q(item->caption) : QString();
    }
    // Ticks of the page watch at fake times.
    void TickAt(CWorkView* view, uint64_t ms)
    {
        clock.SetMonotonicMs(ms);
        view->OnPageWatchTimer();
    }

    CFakeClock clock;
    CLocalHttpServer server;
    std::unique_ptr<CMainFrame> frame;
    int m_savedScanDelay = 0;
};

const QByteArray kAlphaPage = QByteArrayLiteral(
    "<html><head><title>Alpha page</title></head><body><p>alpha\r\nline\nend</p></body></html>");

}  // namespace

TEST_F(WorkViewTest, LivePage_loadsItsTitleReachesTheTabAndItIsReadyAfterThePreCheck)
{
    server.Put(QStringLiteral("/alpha.html"), kAlphaPage);
    const QString url = server.Url(QStringLiteral("/alpha.html"));
    CCountingWorkView* view = Open(url, false);
    ASSERT_NE(view, nullptr);
    CPageRecord* page = view->GetPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->m_checkState, kPageStateLoading);
    ASSERT_TRUE(WaitFor([&] { return TabCaption(view) == QLatin1String("Alpha page"); }));
    EXPECT_EQ(Q(page->m_title), QStringLiteral("Alpha page"));
    EXPECT_TRUE(view->m_titleReceived);
    ASSERT_TRUE(WaitFor([&] { return view->m_addressReceived && Loaded(view); }));
    EXPECT_EQ(view->GetAddressText().Get(), std::u16string(W(url).Get()));
    EXPECT_EQ(Q(view->GetUrlHistory().GetAt(0)), url);

    // The watch: one pre-check when loading has ended, ready more than 2,500 ms later.
    const uint32_t serial = g_EvalSerial;
    TickAt(view, 6000000);
    EXPECT_EQ(page->m_checkState, kPageStateLoading);
    EXPECT_EQ(view->m_lastEvalSerial, serial) << "the pre-check took the next serial";
    EXPECT_EQ(g_EvalSerial, serial + 1);
    TickAt(view, 6002500);
    EXPECT_EQ(page->m_checkState, kPageStateLoading);
    TickAt(view, 6002501);
    EXPECT_EQ(page->m_checkState, kPageStateReady);
    EXPECT_EQ(g_EvalSerial, serial + 1) << "no second pre-check";
    EXPECT_EQ(view->checkStarts, 0);

    // The page source is fetched and stored with CR LF line ends behind a '.'.
    ASSERT_TRUE(WaitFor([&] { return page->m_pageSource.Get()[0] == u'.' && !view->IsSourceRequestPending(); }));
    const QString source = Q(page->m_pageSource);
    EXPECT_TRUE(source.contains(QLatin1String("Alpha page")));
    EXPECT_TRUE(source.contains(QLatin1String("alpha\r\nline\r\nend")));
    EXPECT_FALSE(view->IsBusy());
}

TEST_F(WorkViewTest, TypedAddress_isCheckedAndNormalisedBeforeItLoads)
{
    server.Put(QStringLiteral("/start.html"), kAlphaPage);
    server.Put(QStringLiteral("/a/b.html"), QByteArrayLiteral("<title>B</title>b"));
    CCountingWorkView* view = Open(server.Url(QStringLiteral("/start.html")), false);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitFor([&] { return view->m_addressReceived && Loaded(view); }));
    CPageRecord* page = view->GetPage();
    page->m_checkState = kPageStateReady;

    // No scheme, a "/./" and a fragment: loaded as http, the path cleaned, the fragment dropped.
    const QString typed = QStringLiteral("127.0.0.1:%1/a/./b.html#part").arg(server.Port());
    view->GetAddressBox()->GetEdit()->setText(typed);
    EXPECT_TRUE(RunCommand(view, kWvCmdLiveAddress));
    EXPECT_EQ(page->m_checkState, kPageStateLoading) << "a typed address resets the page";
    const QString expected = server.Url(QStringLiteral("/a/b.html"));
    ASSERT_TRUE(WaitFor([&] { return Q(page->m_address) == expected && TabCaption(view) == QLatin1String("B"); }));
    EXPECT_EQ(Q(view->GetUrlHistory().GetAt(0)), expected);
}

TEST_F(WorkViewTest, TypedAddressThatIsNotHttp_showsTheMessageAndLoadsNothing)
{
    server.Put(QStringLiteral("/start.html"), kAlphaPage);
    const QString start = server.Url(QStringLiteral("/start.html"));
    CCountingWorkView* view = Open(start, false);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitFor([&] { return view->m_addressReceived && Loaded(view); }));

    CScriptedUiSeam ui;
    ui.AnswerMessageBox(IDOK);
    ui.AnswerMessageBox(IDOK);
    view->GetAddressBox()->GetEdit()->setText(QStringLiteral("ftp://example.com/file"));
    view->EnterAddress();
    view->GetAddressBox()->GetEdit()->setText(QStringLiteral("http://user:pw@example.com/"));
    view->EnterAddress();
    ASSERT_EQ(ui.MessageBoxes().size(), 2u);
    EXPECT_EQ(ui.MessageBoxes()[0].text, u"http://와 https://외의 주소는 저장하실 수 없습니다.");
    EXPECT_EQ(ui.MessageBoxes()[1].text, u"대상 URL의 형식에 오류가 있습니다.");
    EXPECT_EQ(ui.MessageBoxes()[1].type & MB_ICONMASK, MB_ICONINFORMATION);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->GetClient()->IsLoading());
    EXPECT_EQ(Q(view->GetPage()->m_address), start);
}

TEST_F(WorkViewTest, SavedPage_isReadyAfterTheScanDelayAndThenCheckedOnce)
{
    g_ScanDelayMs = 10000;
    server.Put(QStringLiteral("/saved.html"), kAlphaPage);
    CCountingWorkView* view = Open(server.Url(QStringLiteral("/saved.html")), true, true);
    ASSERT_NE(view, nullptr);
    CPageRecord* page = view->GetPage();
    ASSERT_TRUE(WaitFor([&] { return Loaded(view); }));
    EXPECT_TRUE(view->IsBusy()) << "busy while waiting to check after loading";

    TickAt(view, 7000000);  // the end of loading is noticed
    EXPECT_EQ(page->m_loadEndTick, 7000000u);
    TickAt(view, 7010000);
    EXPECT_EQ(page->m_checkState, kPageStateLoading);
    EXPECT_EQ(view->checkStarts, 0);
    TickAt(view, 7010001);
    EXPECT_EQ(page->m_checkState, kPageStateReady);
    EXPECT_EQ(view->checkStarts, 1);
    TickAt(view, 7010501);
    TickAt(view, 7011001);
    EXPECT_EQ(view->checkStarts, 1) << "a check that could not start is not retried on every tick";
    EXPECT_EQ(view->m_checkAfterLoad, 0);
}

TEST_F(WorkViewTest, SavedPageStillLoadingAfter20Seconds_timesOutAndTheViewIsNoLongerBusy)
{
    CSilentServer silent;
    ASSERT_TRUE(silent.Start());
    CCountingWorkView* view = Open(silent.Url(QStringLiteral("/never.html")), true, true);
    ASSERT_NE(view, nullptr);
    CPageRecord* page = view->GetPage();
    ASSERT_TRUE(view->GetClient()->IsLoading()) << "a requested load counts as loading at once";
    TickAt(view, 8000000);
    EXPECT_EQ(page->m_loadStartTick, 8000000u);
    TickAt(view, 8020000);
    EXPECT_EQ(page->m_checkState, kPageStateLoading);
    EXPECT_TRUE(view->IsBusy());
    TickAt(view, 8020001);
    EXPECT_EQ(page->m_checkState, kPageStateTimedOut);
    EXPECT_FALSE(view->IsBusy());
    EXPECT_EQ(view->checkStarts, 0);
    EXPECT_EQ(Q(page->GetStatusText()),
              QStringLiteral("페이지의 로딩이 지연(20초)되어 검사를 중단 하였습니다."));
}

// A check asked for while the page loads is kept: the command is there, the view is busy with
// it and the status bar says it waits. When the page cannot have it (its load timed out) or its
// view closes first, the status bar says the check was not made.
TEST_F(WorkViewTest, CheckAskedWhileLoading_isKept_andEndsInAWordWhenItCannotRun)
{
    const QString dropped = QString::fromUtf8("요청한 검사를 하지 못했습니다. 페이지를 불러오지 못했거나 검사할 수 없는 페이지입니다.");
    const QString closed = QString::fromUtf8("작업화면이 닫혀 요청한 검사를 하지 않았습니다.");
    CSilentServer silent;
    ASSERT_TRUE(silent.Start());
    const struct {
        const char* name;
        unsigned command;
        bool close;
    } cases[] = {
        {"F7, the load times out", kCheckCmdCheckOnly, false},
        {"F8, the view closes", kCheckCmdCheckAndSave, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CCountingWorkView* view = Open(silent.Url(QStringLiteral("/never.html")), true);
        ASSERT_NE(view, nullptr);
        CPageRecord* page = view->GetPage();
        ASSERT_TRUE(view->GetClient()->IsLoading());
        EXPECT_FALSE(view->IsBusy());
        EXPECT_TRUE(RunCommand(frame.get(), c.command));
        EXPECT_TRUE(view->IsBusy()) << "the check waits for the page";
        EXPECT_EQ(Q(g_StatusTextStack.Shown()), QString::fromUtf8("페이지가 준비되는 중입니다. 준비되면 요청한 검사를 합니다."));
        if (c.close) {
            frame->GetWorkSpace().CloseTab(view);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_EQ(Q(g_StatusTextStack.Shown()), closed);
            continue;
        }
        TickAt(view, 8000000);
        TickAt(view, 8020001);
        EXPECT_EQ(page->m_checkState, kPageStateTimedOut);
        EXPECT_FALSE(view->IsBusy());
        EXPECT_EQ(view->checkStarts, 0);
        EXPECT_EQ(Q(g_StatusTextStack.Shown()), dropped);
        frame->GetWorkSpace().CloseTab(view);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(Q(g_StatusTextStack.Shown()), dropped) << "nothing was waiting any more";
    }
}

// A word of the status bar about a page goes when another page is shown: another tab, another
// page chosen in the saved-page list, or a new page in the same tab. It stays while nothing else
// is shown: the list looks at its page again, a page opens in the background.
TEST_F(WorkViewTest, StatusTextAboutAPage_goesWhenAnotherPageIsShown)
{
    const QString dropped = QString::fromUtf8("요청한 검사를 하지 못했습니다. 페이지를 불러오지 못했거나 검사할 수 없는 페이지입니다.");
    g_ScanDelayMs = 0;
    server.Put(QStringLiteral("/other.html"), kAlphaPage);
    QTcpServer nobody;
    ASSERT_TRUE(nobody.listen(QHostAddress::LocalHost, 0));
    const QString refused = QStringLiteral("http://127.0.0.1:%1/gone.html").arg(nobody.serverPort());
    nobody.close();
    frame->CreateSavedListTab();
    CURLMgrView* listView = frame->GetUrlMgrView();
    ASSERT_NE(listView, nullptr);
    CWorkSpace& workspace = frame->GetWorkSpace();
    enum class Move { OtherTab, ListChoosesAnother, ListLooksAgain, TypedAddress, BackgroundPage };
    const struct Row {
        const char* name;
        bool saved;
        bool fromList;  // the check is asked for on the list, with the page chosen in it
        Move move;
        bool stays;
    } rows[] = {
        {"a saved page's tab, then another tab", true, false, Move::OtherTab, false},
        {"a live page's tab, then another tab", false, false, Move::OtherTab, false},
        {"on the list, then another page chosen in it", true, true, Move::ListChoosesAnother, false},
        {"on the list, then the list looks at the page again", true, true, Move::ListLooksAgain, true},
        {"a live page's tab, then another address typed in it", false, false, Move::TypedAddress, false},
        {"a live page's tab, then another page opened behind it", false, false, Move::BackgroundPage, true},
    };
    uint64_t now = 7000000;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_StatusTextStack.Clear();
        // The page asked to be checked gets no answer: the check it waits for is not made.
        auto* page = new CPageRecord(&frame->GetProject(), W(refused), row.saved);
        auto* view = dynamic_cast<CCountingWorkView*>(frame->OpenPageInWorkView(page, 0, false, !row.fromList));
        ASSERT_NE(view, nullptr);
        view->StopPageWatchTimer();
        if (row.fromList) {
            workspace.ActivateTabOfKind(kTabKindSavedList);
            frame->GetPageList()->MoveFocus(kMsgLButtonDown, 0, page, true);
            listView->OnTimer();
            ASSERT_EQ(frame->GetPaneView(), view);
        }
        EXPECT_TRUE(RunCommand(frame.get(), kCheckCmdCheckOnly));
        ASSERT_TRUE(WaitFor([&] { return Loaded(view); }));
        for (int tick = 0; tick < 4 && page->m_checkState == kPageStateLoading; ++tick)
            TickAt(view, now += kPreCheckSettleMs + 1);
        ASSERT_EQ(page->m_checkState, kPageStateLoadError);
        ASSERT_EQ(Q(g_StatusTextStack.Shown()), dropped);

        CCountingWorkView* other = nullptr;
        switch (row.move) {
        case Move::OtherTab:
            other = Open(server.Url(QStringLiteral("/other.html")), false);
            break;
        case Move::ListChoosesAnother: {
            auto* saved = new CPageRecord(&frame->GetProject(), W(server.Url(QStringLiteral("/other.html"))), true);
            other = dynamic_cast<CCountingWorkView*>(frame->OpenPageInWorkView(saved, 0, false, false));
            frame->GetPageList()->MoveFocus(kMsgLButtonDown, 0, saved, true);
            listView->OnTimer();
            EXPECT_EQ(frame->GetPaneView(), other);
            break;
        }
        case Move::ListLooksAgain:
            listView->OnTimer();
            listView->OnTimer();
            EXPECT_EQ(frame->GetPaneView(), view);
            break;
        case Move::TypedAddress: {
            const uint64_t documents = view->GetClient()->GetDocumentCount();
            view->GetAddressBox()->GetEdit()->setText(server.Url(QStringLiteral("/other.html")));
            EXPECT_TRUE(RunCommand(view, kWvCmdLiveAddress));
            ASSERT_TRUE(WaitFor([&] { return view->GetClient()->GetDocumentCount() > documents && Loaded(view); }));
            break;
        }
        case Move::BackgroundPage: {
            auto* behind = new CPageRecord(&frame->GetProject(), W(server.Url(QStringLiteral("/other.html"))), false);
            other = dynamic_cast<CCountingWorkView*>(frame->OpenPageInWorkView(behind, 0, false, false));
            ASSERT_NE(other, nullptr);
            ASSERT_TRUE(WaitFor([&] { return Loaded(other); }));
            EXPECT_EQ(workspace.GetActiveView(), view);
            break;
        }
        }
        EXPECT_EQ(Q(g_StatusTextStack.Shown()), row.stays ? dropped : QString());
        EXPECT_EQ(Q(frame->GetStatusPaneText(0)), row.stays ? dropped : QString());
        workspace.CloseTab(view);
        if (other)
            workspace.CloseTab(other);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A saved page whose address answers with an error now, or not at all, opens with its stored
// result in the pane: the status bar says that the address failed and that the result shown is
// the stored one, and says it again whenever the page is shown again. An address that answers,
// and an error answer the user saved as the page, say nothing.
TEST_F(WorkViewTest, SavedPageWhoseAddressFailsNow_saysThatTheResultShownIsTheStoredOne)
{
    g_ScanDelayMs = 0;
    const QString stored = QString::fromUtf8(" 보이는 검사 결과는 이전에 저장된 결과입니다.");
    server.Put(QStringLiteral("/fine.html"), kAlphaPage);
    server.Put(QStringLiteral("/other.html"), kAlphaPage);
    server.PutError(QStringLiteral("/gone.html"), 404, QByteArrayLiteral("<html><body>Not here</body></html>"));
    QTcpServer nobody;
    ASSERT_TRUE(nobody.listen(QHostAddress::LocalHost, 0));
    const QString refused = QStringLiteral("http://127.0.0.1:%1/").arg(nobody.serverPort());
    nobody.close();
    const struct Row {
        const char* name;
        QString address;
        bool hasResult;
        int32_t state;
        bool errorAnswerIsPage;
        QString said;
    } rows[] = {
        {"404 with a stored result", server.Url(QStringLiteral("/gone.html")), true, kPageStateReady, false,
         QString::fromUtf8("페이지 주소를 지금은 불러오지 못했습니다(HTTP 404).") + stored},
        {"no answer with a stored result", refused, true, kPageStateReady, false,
         QString::fromUtf8("페이지 주소를 지금은 불러오지 못했습니다(응답 없음).") + stored},
        {"404 without a stored result", server.Url(QStringLiteral("/gone.html")), false, kPageStateReady, false,
         QString::fromUtf8("페이지 주소를 지금은 불러오지 못했습니다(HTTP 404).")},
        // The pane says why the page was not checked, not its stored result.
        {"404 of a page that failed to load before", server.Url(QStringLiteral("/gone.html")), true,
         kPageStateLoadError, false, QString::fromUtf8("페이지 주소를 지금은 불러오지 못했습니다(HTTP 404).")},
        {"404 saved as the page", server.Url(QStringLiteral("/gone.html")), true, kPageStateReady, true, QString()},
        {"an address that answers", server.Url(QStringLiteral("/fine.html")), true, kPageStateReady, false,
         QString()},
    };
    const char16_t kStoredJson[] = u"{\"Version\":\"1.0\",\"Scores\":\"/altText:1:0:0:1:-1\",\"Sections\":[]}";
    uint64_t now = 7000000;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_StatusTextStack.Clear();
        auto* page = new CPageRecord(&frame->GetProject(), W(row.address), true);
        page->m_checkState = row.state;
        page->m_errorAnswerIsPage = row.errorAnswerIsPage;
        if (row.hasResult)
            page->m_resultJson = kStoredJson;
        auto* view = dynamic_cast<CCountingWorkView*>(frame->OpenPageInWorkView(page, 0, false, true));
        ASSERT_NE(view, nullptr);
        view->StopPageWatchTimer();
        ASSERT_TRUE(WaitFor([&] { return Loaded(view); }));
        TickAt(view, now += 1000);
        TickAt(view, now += 1000);
        EXPECT_EQ(page->m_checkState, row.state) << "the page keeps its state until it is checked";
        EXPECT_EQ(Q(g_StatusTextStack.Shown()), row.said);
        EXPECT_EQ(Q(frame->GetStatusPaneText(0)), row.said);

        // Another page shown: the word goes; the page shown again: it comes back.
        CCountingWorkView* other = Open(server.Url(QStringLiteral("/other.html")), false);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(Q(g_StatusTextStack.Shown()), QString());
        frame->SelectPage(0, page, false, 0);
        EXPECT_EQ(frame->GetPaneView(), view);
        EXPECT_EQ(Q(g_StatusTextStack.Shown()), row.said);
        frame->GetWorkSpace().CloseTab(other);
        frame->GetWorkSpace().CloseTab(view);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(WorkViewTest, ReopenedReadyPage_keepsItsState)
{
    server.Put(QStringLiteral("/kept.html"), kAlphaPage);
    auto* page = new CPageRecord(&frame->GetProject(), W(server.Url(QStringLiteral("/kept.html"))), true);
    page->m_checkState = kPageStateReady;
    page->m_loadEndTick = 1234;
    auto* view = dynamic_cast<CCountingWorkView*>(frame->OpenPageInWorkView(page, 0, false, true));
    ASSERT_NE(view, nullptr);
    view->StopPageWatchTimer();
    EXPECT_EQ(page->m_checkState, kPageStateReady);
    EXPECT_EQ(page->m_loadEndTick, 1234u);
    ASSERT_TRUE(WaitFor([&] { return Loaded(view); }));
    TickAt(view, 9000000);
    TickAt(view, 9100000);
    EXPECT_EQ(view->checkStarts, 0);
}

TEST_F(WorkViewTest, SourceArrivingAfterTheUserWentElsewhere_isNotStored)
{
    server.Put(QStringLiteral("/src.html"), kAlphaPage);
    CCountingWorkView* view = Open(server.Url(QStringLiteral("/src.html")), false);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitFor([&] { return view->m_addressReceived && Loaded(view); }));
    CPageRecord* page = view->GetPage();
    view->RequestSource(true);
    ASSERT_TRUE(view->IsSourceRequestPending());
    EXPECT_EQ(Q(page->m_pageSource), QStringLiteral("*소스를 얻어오는 중입니다"));
    view->RequestSource(true);  // one request at a time
    page->m_address = u"http://elsewhere.example/";
    ASSERT_TRUE(WaitFor([&] { return !view->IsSourceRequestPending(); }));
    EXPECT_EQ(Q(page->m_pageSource), QStringLiteral("*소스를 얻어오는 중입니다"));
}

// A page slow to write its source out (a big one on a busy machine): the view stops waiting and
// is idle again, and the source that comes after it is still the page's.
TEST_F(WorkViewTest, SourceComingAfterTheViewStoppedWaiting_isStillThePages)
{
    server.Put(QStringLiteral("/late.html"), kAlphaPage);
    CCountingWorkView* view = Open(server.Url(QStringLiteral("/late.html")), false);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitFor([&] { return view->m_addressReceived && Loaded(view); }));
    CPageRecord* page = view->GetPage();
    view->RequestSource(true);
    ASSERT_TRUE(view->IsSourceRequestPending());
    // Past the wait before the page's answer can come.
    clock.Advance(kWvSourceRequestTimeoutMs + 1);
    ASSERT_TRUE(view->ExpireSourceRequest());
    EXPECT_FALSE(view->IsSourceRequestPending());
    EXPECT_TRUE(page->m_pageSource.IsEmpty());
    ASSERT_TRUE(WaitFor([&] { return page->m_pageSource.Get()[0] == u'.'; })) << Q(page->m_pageSource).toStdString();
    EXPECT_TRUE(Q(page->m_pageSource).contains(QStringLiteral("Alpha page"))) << Q(page->m_pageSource).toStdString();
    EXPECT_FALSE(view->IsBusy());
}

TEST_F(WorkViewTest, SourceRequestOfAHungPage_isGivenUpSoTheViewAndTheProgramCanClose)
{
    server.Put(QStringLiteral("/hang.html"), kAlphaPage);
    CCountingWorkView* view = Open(server.Url(QStringLiteral("/hang.html")), false);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitFor([&] { return view->m_addressReceived && Loaded(view); }));
    CPageRecord* page = view->GetPage();
    // The page's renderer stops answering before the source is asked for.
    view->GetClient()->GetBrowser()->ExecuteJavaScriptInWorld(QStringLiteral("for (;;) {}"), 0);
    // A check runs meanwhile: the renderer answers the source only after it, so the time limit
    // starts when the check has replied. (A check of a page still settling would wait for it.)
    page->m_checkState = kPageStateReady;
    view->DoCheckCommand(kCheckCmdCheck, nullptr, nullptr);
    ASSERT_EQ(view->GetPendingRuns().GetCount(), 1);
    const CCheckRunLedger::CRun run = view->GetPendingRuns().GetAt(0);
    view->RequestSource(true);
    ASSERT_TRUE(view->IsSourceRequestPending());
    EXPECT_TRUE(view->IsBusy());
    EXPECT_FALSE(frame->AllWorkViewsIdle(false));
    clock.Advance(3 * kWvSourceRequestTimeoutMs);
    EXPECT_FALSE(view->ExpireSourceRequest());
    EXPECT_TRUE(view->IsSourceRequestPending());
    const QString reply = QStringLiteral("%1\t%2\t\t%3\t{\"Version\":\"1.0\",\"Scores\":\"/-6\",\"Sections\":[]}\t")
                              .arg(QString::fromStdString(run.word))
                              .arg(run.serial)
                              .arg(QString::fromStdString(run.callback));
    ASSERT_TRUE(view->OnPageMessage(reinterpret_cast<const char16_t*>(reply.utf16())));
    ASSERT_EQ(view->GetPendingRuns().GetCount(), 0);

    clock.Advance(kWvSourceRequestTimeoutMs);
    EXPECT_FALSE(view->ExpireSourceRequest());
    EXPECT_TRUE(view->IsSourceRequestPending());
    clock.Advance(1);
    ASSERT_TRUE(view->OnPageWatchTimer());
    EXPECT_FALSE(view->IsSourceRequestPending());
    EXPECT_FALSE(view->IsBusy());
    EXPECT_TRUE(frame->AllWorkViewsIdle(false));
    // The failure is told, never kept as the page's source.
    EXPECT_TRUE(page->m_pageSource.IsEmpty()) << Q(page->m_pageSource).toStdString();

    // The watch does not ask that page again by itself (it would be busy again at once); the
    // user's own request does, and so does the next reply of a check.
    view->RequestSource(false);
    EXPECT_FALSE(view->IsSourceRequestPending());
    view->RequestSource(true);
    EXPECT_TRUE(view->IsSourceRequestPending());
    clock.Advance(kWvSourceRequestTimeoutMs + 1);
    EXPECT_TRUE(view->ExpireSourceRequest());
    view->RequestSource(false);
    EXPECT_FALSE(view->IsSourceRequestPending());
    view->DoCheckCommand(kCheckCmdCheck, nullptr, nullptr);
    ASSERT_EQ(view->GetPendingRuns().GetCount(), 1);
    const CCheckRunLedger::CRun second = view->GetPendingRuns().GetAt(0);
    const QString secondReply = QStringLiteral("%1\t%2\t\t%3\t{\"Version\":\"1.0\",\"Scores\":\"/-6\",\"Sections\":[]}\t")
                                    .arg(QString::fromStdString(second.word))
                                    .arg(second.serial)
                                    .arg(QString::fromStdString(second.callback));
    ASSERT_TRUE(view->OnPageMessage(reinterpret_cast<const char16_t*>(secondReply.utf16())));
    view->RequestSource(false);
    EXPECT_TRUE(view->IsSourceRequestPending());
}

TEST_F(WorkViewTest, ValidatorView_keepsItsLongAddressesOutOfTheRecentList)
{
    // A frame of an application, whose recent-address list is kept between runs.
    CCheckerApp app;
    frame.reset();
    frame = std::make_unique<CMainFrame>(&app);
    ASSERT_TRUE(frame->Create());
    frame->SetQuitOnClose(false);
    server.Put(QStringLiteral("/nu/"), kAlphaPage);
    server.Put(QStringLiteral("/alpha.html"), kAlphaPage);
    const QString validator =
        server.Url(QStringLiteral("/nu/?showsource=yes&showoutline=yes&doc=http%3A%2F%2Fa.kr%2Fpage.html"));
    const QString page = server.Url(QStringLiteral("/alpha.html"));
    struct Case {
        int mode;
        QString address;
        bool recent;
    } cases[] = {
        {2005, validator, false},
        {2006, validator + QStringLiteral("&css"), false},
        {0, page, true},
    };
    for (const Case& c : cases) {
        auto* record = new CPageRecord(&frame->GetProject(), W(c.address), false);
        auto* view = dynamic_cast<CCountingWorkView*>(frame->OpenPageInWorkView(record, c.mode, false, true));
        ASSERT_NE(view, nullptr);
        view->StopPageWatchTimer();
        ASSERT_TRUE(WaitFor([&] { return view->m_addressReceived && Loaded(view); })) << c.mode;
        // The view's own history keeps the address either way.
        EXPECT_EQ(Q(view->GetUrlHistory().GetAt(0)), c.address) << c.mode;
        EXPECT_EQ(Q(app.GetRecentUrlList().GetEntry(0)) == c.address, c.recent) << c.mode;
    }
    EXPECT_TRUE(app.GetRecentUrlList().GetEntry(1).IsEmpty());
    frame.reset();
}

// A check that gets no reply within its window failed (the page keeps its last good result and
// says so); a page that has answered nothing meanwhile is stuck in a script: its renderer is ended
// and the page is not reloaded into the same loop. A page that answers keeps its renderer.
TEST_F(WorkViewTest, CheckWithoutReply_failsAndAStuckPageIsEnded)
{
    server.Put(QStringLiteral("/page.html"), kAlphaPage);
    for (const bool stuck : {true, false}) {
        SCOPED_TRACE(stuck ? "stuck in a script" : "answering");
        const uint64_t start = stuck ? 9000000 : 9500000;
        clock.SetMonotonicMs(start);
        // Saved: a page whose renderer crashes is reloaded, a stuck one must not be.
        CCountingWorkView* view = Open(server.Url(QStringLiteral("/page.html")), stuck);
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(WaitFor([&] { return view->m_addressReceived && Loaded(view); }));
        CWebBrowser* browser = view->GetClient()->GetBrowser();
        const qint64 renderer = browser->GetPage()->renderProcessPid();
        ASSERT_GT(renderer, 0);
        if (stuck) {
            browser->ExecuteJavaScriptInWorld(QStringLiteral("setTimeout(function () { for (;;) {} }, 0)"), 0);
            WaitFor([] { return false; }, 300);  // the loop has begun
        }
        view->loseScripts = !stuck;  // an answering page whose check never replies
        view->GetPage()->m_checkState = kPageStateReady;  // else the check waits for the page to settle
        view->DoCheckCommand(kCheckCmdCheck, nullptr, nullptr);
        ASSERT_EQ(view->GetPendingRuns().GetCount(), 1);
        for (uint64_t t = start; t < start + kCheckReplyTimeoutMs; t += 5000) {
            TickAt(view, t);
            WaitFor([] { return false; }, 20);  // an answering page answers the probe
        }
        CPageRecord* page = view->GetPage();
        EXPECT_NE(page->m_checkState, kPageStateCheckFailed) << "the window comes first";
        TickAt(view, start + kCheckReplyTimeoutMs);
        EXPECT_EQ(view->GetPendingRuns().GetCount(), 0);
        EXPECT_EQ(page->m_checkState, kPageStateCheckFailed);
        if (stuck) {
            EXPECT_TRUE(WaitFor([&] { return ProcessEnded(renderer); }, 30000)) << "its renderer ended";
            // The engine tells of the end when it notices it, later on a busy machine; a reload
            // into the same loop would then bring a renderer back.
            EXPECT_TRUE(WaitFor([&] { return !browser->HasLiveRenderer(); }, 30000)) << "the end is told";
            WaitFor([] { return false; }, 1000);
            EXPECT_FALSE(browser->HasLiveRenderer()) << "not reloaded into the same loop";
        } else {
            EXPECT_FALSE(ProcessEnded(renderer));
        }
        frame->GetWorkSpace().CloseTab(view);
    }
}

// A page stuck in a script, at different moments, keeps its view busy: the program's close
// waits the usual time, then gives the page up (its renderer ended) and ends; so does a page
// whose program's check runs past its reply window. A page busy with the program's own check
// inside its reply window keeps the program open with 4191. A check that only waits for its page
// (to be checked after loading, or kept while a load never ends) holds nothing: the program
// closes at once.
TEST_F(WorkViewTest, HungPage_isGivenUpWhenTheProgramClosesAndItsRendererEnds)
{
    enum class Moment { DuringLoad, AfterLoad, DuringCheck, Answering, OwnCheckRuns, OwnCheckPastWindow, KeptWhileLoading };
    enum class Ends { AtOnce, GivenUpAfterTheWait, Refused };
    struct Case {
        const char* name;
        Moment moment;
        Ends ends;
    };
    const Case cases[] = {
        {"hangs while loading, to be checked after loading", Moment::DuringLoad, Ends::AtOnce},
        {"hangs right after loading, its source asked for", Moment::AfterLoad, Ends::GivenUpAfterTheWait},
        {"hangs while its check runs", Moment::DuringCheck, Ends::GivenUpAfterTheWait},
        {"answering, to be checked after loading", Moment::Answering, Ends::AtOnce},
        {"busy with the program's own check, inside its window", Moment::OwnCheckRuns, Ends::Refused},
        {"busy with the program's own check, past its window", Moment::OwnCheckPastWindow, Ends::GivenUpAfterTheWait},
        {"a live page whose load never ends, its check kept", Moment::KeptWhileLoading, Ends::AtOnce},
    };
    CSilentServer silent;
    ASSERT_TRUE(silent.Start());
    server.Put(QStringLiteral("/loading.html"), "<p>before</p><script>for (;;) {}</script><p>after</p>");
    server.Put(QStringLiteral("/page.html"), kAlphaPage);
    g_ScanDelayMs = 10000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame.reset();
        QCoreApplication::processEvents();
        frame = std::make_unique<CMainFrame>(nullptr);
        ASSERT_TRUE(frame->Create());
        frame->SetQuitOnClose(false);
        clock.SetMonotonicMs(9000000);
        CScriptedUiSeam ui;
        if (c.moment == Moment::KeptWhileLoading) {
            CCountingWorkView* view = Open(silent.Url(QStringLiteral("/never.html")), false);
            ASSERT_NE(view, nullptr);
            ASSERT_TRUE(view->GetClient()->IsLoading());
            EXPECT_TRUE(RunCommand(frame.get(), kCheckCmdCheckOnly));
            ASSERT_TRUE(view->IsBusy()) << "the check waits for its page";
            EXPECT_TRUE(frame->TryClose()) << "at once, with no wait";
            EXPECT_TRUE(frame->IsClosed());
            EXPECT_TRUE(ui.MessageBoxes().empty());
            continue;
        }
        const bool duringLoad = c.moment == Moment::DuringLoad;
        CCountingWorkView* view = Open(server.Url(duringLoad ? QStringLiteral("/loading.html") : QStringLiteral("/page.html")),
                                       duringLoad || c.moment == Moment::Answering, duringLoad || c.moment == Moment::Answering);
        ASSERT_NE(view, nullptr);
        CWebBrowser* browser = view->GetClient()->GetBrowser();
        if (duringLoad) {
            ASSERT_TRUE(WaitFor([&] { return browser->GetPage()->renderProcessPid() > 0; }));
            QTest::qWait(500);  // the page's script has begun its endless loop
            // On a loaded machine it may not have yet: one queued behind it holds the renderer all the same.
            browser->ExecuteJavaScriptInWorld(QStringLiteral("for (;;) {}"), 0);
            ASSERT_TRUE(view->GetClient()->IsLoading());
        } else {
            ASSERT_TRUE(WaitFor([&] { return view->m_addressReceived && Loaded(view); }));
        }
        if (c.moment == Moment::AfterLoad) {
            // The watch's next tick injects the pre-check and asks for the source.
            browser->ExecuteJavaScriptInWorld(QStringLiteral("for (;;) {}"), 0);
            TickAt(view, 9000000);
            ASSERT_TRUE(view->IsSourceRequestPending());
        } else if (c.moment == Moment::DuringCheck) {
            view->GetPage()->m_checkState = kPageStateReady;  // else the check waits for the page to settle
            view->DoCheckCommand(kCheckCmdCheck, nullptr, nullptr);
            ASSERT_EQ(view->GetPendingRuns().GetCount(), 1);
            browser->ExecuteJavaScriptInWorld(QStringLiteral("for (;;) {}"), 0);
            view->RequestSource(true);
            // The check runs before the loop queued behind it; until its reply is in, the page
            // counts as busy with the program's check, not stuck.
            ASSERT_TRUE(WaitFor([&] { return view->GetPendingRuns().GetCount() == 0; })) << "the check has replied";
            ASSERT_TRUE(view->IsSourceRequestPending());
        } else if (c.moment == Moment::OwnCheckRuns || c.moment == Moment::OwnCheckPastWindow) {
            const bool past = c.moment == Moment::OwnCheckPastWindow;
            // Past its window the check still runs (the renderer ends it when given up).
            // The check outlasts the test either way: the page is held inside it.
            view->slowCheckMs = 120000;
            view->GetPage()->m_checkState = kPageStateReady;
            view->DoCheckCommand(kCheckCmdCheck, nullptr, nullptr);
            ASSERT_EQ(view->GetPendingRuns().GetCount(), 1);
            view->RequestSource(true);
            ASSERT_TRUE(WaitFor([&] { return view->IsCheckRunning(); })) << "the check has begun";
            if (past)
                clock.Advance(kCheckReplyTimeoutMs);
        }
        ASSERT_TRUE(view->IsBusy());
        const qint64 renderer = browser->GetPage()->renderProcessPid();
        ASSERT_GT(renderer, 0);
        if (c.ends == Ends::AtOnce) {
            EXPECT_TRUE(frame->TryClose()) << "at once, with no wait";
            EXPECT_TRUE(frame->IsClosed());
            EXPECT_TRUE(ui.MessageBoxes().empty());
            if (c.moment == Moment::DuringLoad) {
                EXPECT_TRUE(WaitFor([&] { return ProcessEnded(renderer); })) << "its renderer ended";
            }
            continue;
        }

        EXPECT_FALSE(frame->TryClose());
        // The close probes the page; a hung page never answers, the check's page answers nothing
        // while the check runs.
        ASSERT_TRUE(view->GetClient()->IsProbeWaiting());
        clock.Advance(kCloseWaitMs - 1);
        frame->RetryClose();
        EXPECT_FALSE(frame->IsClosed()) << "the usual wait comes first";
        EXPECT_TRUE(view->GetClient()->IsProbeWaiting());
        clock.Advance(1);
        if (c.ends == Ends::Refused)
            ui.AnswerMessageBox(IDOK);
        frame->RetryClose();
        if (c.ends == Ends::Refused) {
            EXPECT_FALSE(frame->IsClosed());
            ASSERT_EQ(ui.MessageBoxes().size(), 1u);
            EXPECT_EQ(ui.MessageBoxes()[0].text,
                      u"웹브라우저가 동작중이므로 종료가 되지 않습니다.\n\n잠시후 다시 시도하십시오");
            EXPECT_FALSE(ProcessEnded(renderer)) << "its renderer lives on";
            continue;
        }
        EXPECT_TRUE(frame->IsClosed());
        EXPECT_TRUE(ui.MessageBoxes().empty());
        EXPECT_TRUE(WaitFor([&] { return ProcessEnded(renderer); })) << "its renderer ended";
    }
}

TEST_F(WorkViewTest, HungPage_itsTabClosesAtOnceAndItsRendererEnds)
{
    server.Put(QStringLiteral("/page.html"), kAlphaPage);
    Open(server.Url(QStringLiteral("/page.html")), false);
    CCountingWorkView* view = Open(server.Url(QStringLiteral("/page.html?2")), false);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitFor([&] { return Loaded(view); }));
    CWebBrowser* browser = view->GetClient()->GetBrowser();
    const qint64 renderer = browser->GetPage()->renderProcessPid();
    ASSERT_GT(renderer, 0);
    browser->ExecuteJavaScriptInWorld(QStringLiteral("for (;;) {}"), 0);
    view->RequestSource(true);
    ASSERT_TRUE(view->IsBusy());
    QTest::qWait(200);
    ASSERT_FALSE(ProcessEnded(renderer));
    const QPointer<CWorkView> guard(view);
    ASSERT_TRUE(frame->GetWorkSpace().CloseTab(view));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
    EXPECT_TRUE(WaitFor([&] { return ProcessEnded(renderer); }, 5000)) << "the engine ends it with its page";
}

// Back and Forward leave a page stuck in its script as a typed address does: the stuck renderer
// is ended and the step in the history comes.
TEST_F(WorkViewTest, HistoryCommands_leaveAPageStuckInItsScript)
{
    server.Put(QStringLiteral("/first.html"), "<title>first</title><p>1</p>");
    server.Put(QStringLiteral("/second.html"), "<title>second</title><p>2</p>");
    for (const bool back : {true, false}) {
        SCOPED_TRACE(back ? "back" : "forward");
        CCountingWorkView* view = Open(server.Url(QStringLiteral("/first.html")), false);
        ASSERT_NE(view, nullptr);
        CWorkViewClient* client = view->GetClient();
        ASSERT_TRUE(WaitFor([&] { return Loaded(view); }));
        client->LoadUrl(server.Url(QStringLiteral("/second.html")));
        ASSERT_TRUE(WaitFor([&] { return Loaded(view) && client->CanGoBack(); }));
        if (!back) {
            view->DispatchCommand(kWvCmdBack, nullptr);
            ASSERT_TRUE(WaitFor([&] { return Loaded(view) && client->CanGoForward(); }));
        }
        const QString target = server.Url(back ? QStringLiteral("/first.html") : QStringLiteral("/second.html"));
        CWebBrowser* browser = client->GetBrowser();
        browser->ExecuteJavaScriptInWorld(QStringLiteral("setTimeout(function () { for (;;) {} }, 0)"), 0);
        QTest::qWait(300);  // the loop has begun
        const qint64 stuck = browser->GetRendererPid();
        ASSERT_GT(stuck, 0);
        view->DispatchCommand(back ? kWvCmdBack : kWvCmdForward, nullptr);
        // The program's clock goes on as the watch waits.
        ASSERT_TRUE(WaitFor([&] {
            clock.Advance(100);
            return browser->GetURL() == target && Loaded(view);
        }));
        EXPECT_TRUE(ProcessEnded(stuck));
        EXPECT_TRUE(back ? client->CanGoForward() : client->CanGoBack()) << "a step in the history";
        bool answered = false;
        browser->EvaluateJavaScript(QStringLiteral("document.title"), [&](const QVariant& title) {
            answered = title.toString() == QLatin1String(back ? "first" : "second");
        });
        EXPECT_TRUE(WaitFor([&] { return answered; }, 5000)) << "the page answers";
        frame->GetWorkSpace().CloseTab(view);
    }
}

TEST_F(WorkViewTest, LiveDropDown_listsTheHistoryAndShowsNoMenuWithoutOne)
{
    CRecordingTracker tracker;
    SetPopupMenuTracker(&tracker);
    CCountingWorkView* view = Open(QStringLiteral("about:blank"), false);
    ASSERT_NE(view, nullptr);
    view->ShowAddressDropDown();
    EXPECT_EQ(tracker.shown, 0) << "no http or https history: no menu";

    view->AddUrlHistory(u"http://one.example/", false);
    view->AddUrlHistory(u"https://two.example/", false);
    view->ShowAddressDropDown();
    EXPECT_EQ(tracker.shown, 1);
    EXPECT_EQ(tracker.texts,
              QStringList({QStringLiteral("https://two.example/"), QStringLiteral("http://one.example/")}));

    // A query string keeps its '&': the menu shows the address as it is.
    view->AddUrlHistory(u"http://three.example/find?q=a&page=2&&x", false);
    view->ShowAddressDropDown();
    ASSERT_EQ(tracker.shownTexts.size(), 3);
    EXPECT_EQ(tracker.shownTexts[0], QStringLiteral("http://three.example/find?q=a&page=2&&x"));
    SetPopupMenuTracker(nullptr);
}

TEST_F(WorkViewTest, SavedDropDownWith30SavedPages_lists25AndTheListCommand)
{
    CRecordingTracker tracker;
    SetPopupMenuTracker(&tracker);
    for (int i = 1; i <= 29; ++i) {
        auto* page = new CPageRecord(&frame->GetProject(), W(QStringLiteral("http://p%1.example/").arg(i)), true);
        if (i == 2)
            page->m_title = u"Second";
        if (i == 3) {
            page->m_address = u"http://p3.example/?a=1&b=2";
            page->m_title = u"R&D";
        }
        ASSERT_TRUE(frame->GetPages().AddPage(page));
    }
    CCountingWorkView* view = Open(QStringLiteral("about:blank"), true);
    ASSERT_NE(view, nullptr);
    view->ShowAddressDropDown();
    ASSERT_EQ(tracker.shown, 1);
    ASSERT_EQ(tracker.texts.size(), 26);
    EXPECT_EQ(tracker.texts[0], QStringLiteral("[01] http://p1.example/"));
    EXPECT_EQ(tracker.texts[1], QStringLiteral("[02] http://p2.example/ [Second]"));
    EXPECT_EQ(tracker.texts[24], QStringLiteral("[25] http://p25.example/"));
    EXPECT_EQ(tracker.texts[25], QStringLiteral("저장된 페이지 목록..."));
    EXPECT_EQ(tracker.shownTexts[2], QStringLiteral("[03] http://p3.example/?a=1&b=2 [R&D]"));
    EXPECT_EQ(view->GetDropDownPages().size(), 25u);
    SetPopupMenuTracker(nullptr);
}

namespace {

// Chooses the item of the given position in the popup menu.
class CChoosingTracker final : public IPopupMenuTracker {
public:
    int choose = 0;
    QStringList texts;
    QAction* Track(QMenu* menu, const QPoint&, unsigned, QWidget*) override
    {
        texts.clear();
        for (QAction* action : menu->actions())
            texts << action->text();
        return choose < menu->actions().size() ? menu->actions()[choose] : nullptr;
    }
};

}  // namespace

TEST_F(WorkViewTest, ValidatorView_takesTypedAddressesAndItsDropDownLikeALivePage)
{
    server.Put(QStringLiteral("/validator.html"), QByteArrayLiteral("<title>V</title>v"));
    server.Put(QStringLiteral("/a/b.html"), QByteArrayLiteral("<title>B</title>b"));
    server.Put(QStringLiteral("/c.html"), QByteArrayLiteral("<title>C</title>c"));
    // A saved page exists, so a drop-down of saved pages would have something to list.
    ASSERT_TRUE(frame->GetPages().AddPage(new CPageRecord(&frame->GetProject(), u"http://saved.example/", true)));
    const QString start = server.Url(QStringLiteral("/validator.html"));
    for (int mode : {2005, 2006}) {
        auto* page = new CPageRecord(&frame->GetProject(), W(start), false);
        auto* view = dynamic_cast<CCountingWorkView*>(frame->OpenPageInWorkView(page, mode, false, true));
        ASSERT_NE(view, nullptr);
        view->StopPageWatchTimer();
        ASSERT_TRUE(WaitFor([&] { return view->m_addressReceived && Loaded(view); })) << mode;

        // Enter in the address box loads the typed address, checked and normalised.
        QLineEdit* edit = view->GetAddressBox()->GetEdit();
        edit->setText(QStringLiteral("127.0.0.1:%1/a/./b.html#x").arg(server.Port()));
        QTest::keyClick(edit, Qt::Key_Return);
        const QString typed = server.Url(QStringLiteral("/a/b.html"));
        ASSERT_TRUE(WaitFor([&] { return Q(page->m_address) == typed && Loaded(view); })) << mode;

        // The drop-down lists the view's own history, and its item loads that address.
        view->AddUrlHistory(W(server.Url(QStringLiteral("/c.html"))), false);
        CChoosingTracker tracker;
        tracker.choose = 1;
        SetPopupMenuTracker(&tracker);
        view->ShowAddressDropDown();
        SetPopupMenuTracker(nullptr);
        ASSERT_GE(tracker.texts.size(), 2) << mode;
        EXPECT_EQ(tracker.texts[0], server.Url(QStringLiteral("/c.html")));
        EXPECT_EQ(tracker.texts[1], typed);
        tracker.choose = 0;
        SetPopupMenuTracker(&tracker);
        view->ShowAddressDropDown();
        SetPopupMenuTracker(nullptr);
        EXPECT_EQ(page->m_checkState, kPageStateLoading);
        EXPECT_TRUE(WaitFor([&] { return Q(page->m_address) == server.Url(QStringLiteral("/c.html")); })) << mode;
    }
}

TEST_F(WorkViewTest, AlreadySavedMark_ofALivePageShowsTheCheckIcon)
{
    server.Put(QStringLiteral("/kept.html"), kAlphaPage);
    const QString url = server.Url(QStringLiteral("/kept.html"));
    ASSERT_TRUE(frame->GetPages().AddPage(new CPageRecord(&frame->GetProject(), W(url), true)));
    CCountingWorkView* view = Open(url, false);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitFor([&] { return Loaded(view); }));
    view->OnPageWatchTimer();
    CToolbarLabel* label = nullptr;
    QToolBar* bar = nullptr;
    for (QToolBar* toolBar : view->findChildren<QToolBar*>())
        for (QAction* action : toolBar->actions())
            if (auto* found = dynamic_cast<CToolbarLabel*>(action)) {
                label = found;
                bar = toolBar;
            }
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(Q(label->GetLabelText()), QStringLiteral("√"));
    QWidget* shown = bar->widgetForAction(label);
    ASSERT_NE(shown, nullptr);
    shown->resize(shown->sizeHint());
    const QImage image = shown->grab().toImage();
    const QRgb background = image.pixel(0, 0);
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            drawn += image.pixel(x, y) != background ? 1 : 0;
    EXPECT_GT(drawn, 10) << "the mark is drawn, not left blank";
}

TEST_F(WorkViewTest, GoToResults_putsTheFocusInTheResultBrowsersPage)
{
    frame->OnFrameStartup();
    CCountingWorkView* view = Open(QStringLiteral("about:blank"), false);
    ASSERT_NE(view, nullptr);
    CHTMLSync* results = frame->GetEvalPaneWindow() ? frame->GetEvalPaneWindow()->GetResultBrowser() : nullptr;
    ASSERT_TRUE(results && results->GetBrowser() && results->GetBrowser()->GetView());
    QWidget* page = results->GetBrowser()->GetView();
    view->setFocus();
    view->FocusResultBrowser();
    QWidget* focused = frame->focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(focused == page || page->isAncestorOf(focused)) << focused->metaObject()->className();
}

TEST_F(WorkViewTest, PopupAddress_opensANewLivePageInTheBackground)
{
    CCountingWorkView* view = Open(QStringLiteral("about:blank"), false);
    ASSERT_NE(view, nullptr);
    const int pages = frame->GetPages().GetPageCount();
    view->OpenPopupPage(u"http://popup.example/");
    ASSERT_EQ(frame->GetPages().GetPageCount(), pages + 1);
    CPageRecord* popup = frame->GetPages().GetPage(pages);
    EXPECT_FALSE(popup->m_saved);
    EXPECT_EQ(Q(popup->m_address), QStringLiteral("http://popup.example/"));
    CWorkViewBase* popupView = WorkViewOf(popup);
    ASSERT_NE(popupView, nullptr);
    EXPECT_EQ(frame->GetWorkSpace().GetActiveView(), view) << "not activated";
    EXPECT_EQ(popupView->m_checkAfterLoad, 0);
}

TEST_F(WorkViewTest, MessageBoxOfABackgroundView_showsItsTabAndGoesBackAfterwards)
{
    CCountingWorkView* first = Open(QStringLiteral("about:blank"), false);
    CCountingWorkView* second = Open(QStringLiteral("about:blank"), false);
    ASSERT_TRUE(first && second);
    frame->GetWorkSpace().ActivateView(first);
    ASSERT_EQ(frame->GetWorkSpace().GetActiveView(), first);

    CScriptedUiSeam ui;
    ui.AnswerMessageBox(IDOK);
    EXPECT_EQ(second->MessageBox(u"note", nullptr, MB_OK), IDOK);
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(ui.MessageBoxes()[0].owner, second);
    EXPECT_EQ(frame->GetWorkSpace().GetActiveView(), first) << "the tab that was active comes back";
}

TEST_F(WorkViewTest, AlertBox_hidesWhenAnotherTabIsChosenAndComesBackWithItsTab)
{
    struct CQtSeamInstalled {
        CQtUiSeam seam;
        IUiSeam* previous = SetUiSeam(&seam);
        ~CQtSeamInstalled() { SetUiSeam(previous); }
    } qtSeam;
    server.Put(QStringLiteral("/alert.html"), QByteArrayLiteral("<title>alert</title><script>alert('hello');</script>"));
    frame->QMainWindow::setVisible(true);  // shown as the start-up shows it, without its pages
    CCountingWorkView* view = Open(server.Url(QStringLiteral("/alert.html")), false);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitFor([&] { return view->findChild<QMessageBox*>() && view->findChild<QMessageBox*>()->isVisible(); }));
    const QPointer<QMessageBox> box = view->findChild<QMessageBox*>();
    EXPECT_EQ(box->text(), QStringLiteral("hello"));

    CCountingWorkView* other = Open(QStringLiteral("about:blank"), false);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(frame->GetWorkSpace().GetActiveView(), other);
    EXPECT_FALSE(box->isVisible());
    frame->GetWorkSpace().ActivateView(view);
    ASSERT_FALSE(box.isNull());
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), QStringLiteral("hello"));
    box->buttons().value(0)->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(box.isNull());
}

TEST_F(WorkViewTest, LiveLabel_showsTheCheckMarkWhenTheAddressIsAlsoSaved)
{
    struct CTextCatcher final : CCmdUI {
        QString text;
        void SetText(const char16_t* value) override { text = Q(value); }
    };
    CCountingWorkView* view = Open(QStringLiteral("about:blank"), false);
    ASSERT_NE(view, nullptr);
    view->GetPage()->m_address = u"http://same.example/";
    CTextCatcher label;
    EXPECT_TRUE(view->DispatchCommand(kWvCmdLiveLabel, &label));
    EXPECT_EQ(label.text, QStringLiteral("\u3164"));
    ASSERT_TRUE(frame->GetPages().AddPage(new CPageRecord(&frame->GetProject(), u"HTTP://SAME.example/", true)));
    EXPECT_TRUE(view->DispatchCommand(kWvCmdLiveLabel, &label));
    EXPECT_EQ(label.text, QStringLiteral("\u221A"));
}

TEST_F(WorkViewTest, ReloadOfAFailedPage_resetsItForLoading)
{
    server.Put(QStringLiteral("/r.html"), kAlphaPage);
    CCountingWorkView* view = Open(server.Url(QStringLiteral("/r.html")), false);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitFor([&] { return Loaded(view); }));
    CPageRecord* page = view->GetPage();
    page->m_checkState = kPageStateLoadError;
    page->m_loadResult = kLoadResultError;
    view->m_toggleStyle = 0;
    EXPECT_TRUE(view->IsCommandEnabled(kWvCmdReload));
    view->ExecuteCommand(kWvCmdReload);
    EXPECT_EQ(page->m_checkState, kPageStateLoading);
    EXPECT_EQ(page->m_loadResult, kLoadResultNone);
    EXPECT_EQ(view->m_toggleStyle, 1);
    EXPECT_TRUE(view->GetClient()->IsLoading());
    EXPECT_FALSE(view->IsCommandEnabled(kWvCmdReload)) << "not while loading";
    ASSERT_TRUE(WaitFor([&] { return Loaded(view); }));
}

TEST_F(WorkViewTest, SavedPageNameButton_storesTheTrimmedNameOnlyWhenItChanged)
{
    CCountingWorkView* view = Open(QStringLiteral("about:blank"), true);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->GetInfoPane(), nullptr);
    CPageRecord* page = view->GetPage();
    page->m_title = u"Old";
    CColoredEdit* edit = view->GetInfoPane()->GetNameEdit();
    edit->setText(QStringLiteral("Old"));
    TickAt(view, 100000);  // the update pass: editable, button off while unchanged
    EXPECT_FALSE(edit->isReadOnly());
    EXPECT_FALSE(view->IsCommandEnabled(CUrlInfoPane::kNameButton));
    edit->setText(QStringLiteral("  New name "));
    EXPECT_TRUE(view->IsCommandEnabled(CUrlInfoPane::kNameButton));
    frame->GetProject().SetModified(false);
    view->ExecuteCommand(CUrlInfoPane::kNameButton);
    EXPECT_EQ(Q(page->m_title), QStringLiteral("New name"));
    EXPECT_TRUE(edit->isReadOnly()) << "read-only until the next update pass";
    EXPECT_TRUE(frame->GetProject().IsModified());
}

// Screen readers name the address box of either kind of view and the page-information pane's
// edits (by the labels beside them).
TEST_F(WorkViewTest, AddressBoxAndInfoPaneEdits_haveAccessibleNames)
{
    auto name = [](QWidget* widget) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        return face ? face->text(QAccessible::Name) : QString();
    };
    for (const bool saved : {false, true}) {
        CCountingWorkView* view = Open(QStringLiteral("about:blank"), saved);
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(view->GetAddressBox() && view->GetAddressBox()->GetEdit());
        EXPECT_EQ(name(view->GetAddressBox()->GetEdit()), QStringLiteral("페이지 주소")) << saved;
        if (saved) {
            ASSERT_NE(view->GetInfoPane(), nullptr);
            EXPECT_EQ(name(view->GetInfoPane()->GetNameEdit()), QStringLiteral("페이지 명"));
            EXPECT_EQ(name(view->GetInfoPane()->GetDescriptionEdit()), QStringLiteral("페이지 설명"));
        }
    }
}

// The page-information pane's keys go as in its form: row by row, each field then its button, and
// the description hands Tab and Shift+Tab on.
TEST_F(WorkViewTest, InfoPaneTabGoesRowByRowAndLeavesTheDescription)
{
    struct ShownPane {
        int saved = g_ShowWorkViewTool;
        ShownPane() { g_ShowWorkViewTool = 1; }
        ~ShownPane()
        {
            g_ShowWorkViewTool = saved;
            g_WorkspacePageMode = kPageModeLive;
        }
    } shownPane;
    frame->OnFrameStartup();
    CCountingWorkView* view = Open(QStringLiteral("about:blank"), true);
    ASSERT_TRUE(view && view->GetInfoPane());
    CUrlInfoPane* pane = view->GetInfoPane();
    CWorkSpace& workspace = frame->GetWorkSpace();
    workspace.SwitchToTab(workspace.IndexOfWindow(view));
    ASSERT_TRUE(KstWaitUntil([&] { return pane->isVisible(); }, 30000));
    SetEditEditable(pane->GetNameEdit(), true);
    pane->SetDescriptionEditable(true);
    pane->GetNameButton()->setEnabled(true);
    pane->GetDescriptionButton()->setEnabled(true);
    const struct {
        QWidget* from;
        Qt::Key key;
        QWidget* to;
    } cases[] = {
        {pane->GetNameEdit(), Qt::Key_Tab, pane->GetNameButton()},
        {pane->GetNameButton(), Qt::Key_Tab, pane->GetDescriptionEdit()},
        {pane->GetDescriptionEdit(), Qt::Key_Tab, pane->GetDescriptionButton()},
        {pane->GetDescriptionEdit(), Qt::Key_Backtab, pane->GetNameButton()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(&c - cases));
        c.from->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(frame->focusWidget(), c.from);
        QTest::keyClick(c.from, c.key, c.key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        EXPECT_EQ(frame->focusWidget(), c.to);
    }
}

// Name and description stored in the page's tab reach the saved-page list's fields, so that the
// save question, which commits the list's description, keeps what was written in the tab.
TEST_F(WorkViewTest, SavedPageTextsStoredInTheTab_reachTheListAndSurviveTheSaveQuestion)
{
    frame->CreateSavedListTab();
    CURLMgrView* list = frame->GetUrlMgrView();
    ASSERT_NE(list, nullptr);
    CCountingWorkView* view = Open(QStringLiteral("about:blank"), true);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->GetInfoPane(), nullptr);
    CPageRecord* page = view->GetPage();
    page->m_title = u"Old name";
    page->m_description = u"Old words\r\nsecond line";
    view->GetInfoPane()->GetDescriptionEdit()->setPlainText(Q(page->m_description));
    frame->GetPageList()->MoveFocus(kMsgLButtonDown, 0, page, true);
    list->OnTimer();
    ASSERT_EQ(list->GetCurrentPage(), page);
    TickAt(view, 100000);  // the update pass makes the edits editable
    // A description the edit gives back in its own form is no change.
    EXPECT_FALSE(view->IsCommandEnabled(CUrlInfoPane::kDescriptionButton));

    view->GetInfoPane()->GetNameEdit()->setText(QStringLiteral("시험 페이지"));
    view->ExecuteCommand(CUrlInfoPane::kNameButton);
    view->GetInfoPane()->GetDescriptionEdit()->setPlainText(QStringLiteral("탭에서 쓴 설명"));
    ASSERT_TRUE(view->IsCommandEnabled(CUrlInfoPane::kDescriptionButton));
    view->ExecuteCommand(CUrlInfoPane::kDescriptionButton);
    EXPECT_EQ(list->GetTitleEdit()->text(), QStringLiteral("시험 페이지"));
    EXPECT_EQ(list->GetDescriptionEdit()->toPlainText(), QStringLiteral("탭에서 쓴 설명"));

    CScriptedUiSeam ui;
    ui.AnswerMessageBox(IDNO);
    EXPECT_EQ(frame->GetProject().QuerySave(false, true), 1);
    EXPECT_EQ(Q(page->m_description), QStringLiteral("탭에서 쓴 설명"));
    EXPECT_EQ(Q(page->m_title), QStringLiteral("시험 페이지"));
}

TEST_F(WorkViewTest, Layout_addressBoxTakesTheWidthTheOtherButtonsLeave)
{
    CCountingWorkView* view = Open(QStringLiteral("about:blank"), false);
    ASSERT_NE(view, nullptr);
    CMFCToolBarCWndBoxButton* box = nullptr;
    for (QAction* action : view->GetToolBar()->actions()) {
        if (auto* b = qobject_cast<CMFCToolBarCWndBoxButton*>(action))
            box = b;
    }
    ASSERT_NE(box, nullptr);
    std::vector<int> widths;
    for (int width : {1000, 700, 1300}) {
        view->resize(width, 600);
        view->RecalcLayout();
        widths.push_back(box->GetWidth());
        EXPECT_LT(box->GetWidth(), width - 60) << "room for the buttons and the label";
        EXPECT_EQ(view->GetToolBar()->width(), width);
        EXPECT_EQ(view->GetSplitter()->geometry().top(), view->GetToolBar()->height());
        EXPECT_EQ(view->GetSplitter()->height(), 600 - view->GetToolBar()->height());
    }
    EXPECT_EQ(widths[0] - widths[1], 300);
    EXPECT_EQ(widths[2] - widths[0], 300);
}

// The evaluation pane's display-aid buttons show the state of the view they act on: a press
// turns its own aid on in the page and checks only its own button, a second press turns it off
// and clears the check.
TEST_F(WorkViewTest, DisplayAidButtons_areCheckedWhileTheirAidIsOnInThePage)
{
    server.Put(QStringLiteral("/aids.html"),
               QByteArrayLiteral("<!DOCTYPE html><html><head><title>Aids</title></head><body>"
                                 "<p style=\"color:blue\">x</p></body></html>"));
    CCountingWorkView* view = Open(server.Url(QStringLiteral("/aids.html")), false);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitFor([&] { return Loaded(view); }));
    frame->SetPaneView(view);
    CEvalPane* pane = frame->GetEvalPaneWindow();
    ASSERT_NE(pane, nullptr);
    CWebBrowser* browser = view->GetClient()->GetBrowser();
    // What each aid leaves in the page while it is on.
    const auto pageShows = [&](const QString& code) {
        bool done = false, value = false;
        browser->EvaluateJavaScript(code, [&](const QVariant& v) {
            value = v.toBool();
            done = true;
        }, 0);
        EXPECT_TRUE(WaitFor([&] { return done; }));
        return value;
    };
    struct {
        unsigned id;
        const char* onInPage;
    } aids[] = {
        {kCheckCmdToggleStyle, "document.querySelectorAll('[data-NewKSA-inline-style]').length > 0"},
        {kCheckCmdToggleColor, "document.documentElement.style.getPropertyValue('filter') !== ''"},
        {kCheckCmdDivideBlocks, "!!document.getElementById('Kestrane-DivideDivs')"},
        {kCheckCmdToggleBackground, "document.querySelectorAll('[data-org-bkgnd2]').length === 1"},
    };
    // A background image for the background aid to take.
    ASSERT_FALSE(pageShows(QStringLiteral("document.body.style.backgroundImage = 'url(\"bg.png\")'; false")));
    const auto checkedIds = [&] {
        pane->UpdateCommandUi();
        std::vector<unsigned> ids;
        for (const auto& aid : aids) {
            QAction* action = pane->GetToolBar()->FindCommand(aid.id);
            EXPECT_TRUE(action && action->isEnabled()) << aid.id;
            if (action && action->isChecked())
                ids.push_back(aid.id);
        }
        return ids;
    };
    EXPECT_TRUE(checkedIds().empty());
    for (const auto& aid : aids) {
        SCOPED_TRACE(aid.id);
        QAction* action = pane->GetToolBar()->FindCommand(aid.id);
        ASSERT_NE(action, nullptr);
        action->trigger();
        EXPECT_EQ(checkedIds(), std::vector<unsigned>{aid.id});
        EXPECT_TRUE(WaitFor([&] { return pageShows(QString::fromUtf8(aid.onInPage)); }));
        action->trigger();
        EXPECT_TRUE(checkedIds().empty());
        EXPECT_TRUE(WaitFor([&] { return !pageShows(QString::fromUtf8(aid.onInPage)); }));
    }
}
