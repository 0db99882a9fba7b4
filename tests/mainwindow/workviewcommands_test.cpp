// The work view's commands on real views: enabled state by page kind and address, stepping
// through saved pages with its end messages, zoom bounds, the page-information toggle saved in
// the store, capture retake and the page opened in the desktop's browser.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QCoreApplication>

#include "foundation/options.h"
#include "foundation/profile.h"
#include "browser/workviewclient.h"
#include "mainwindow/mainframe.h"
#include "mainwindow/workview.h"
#include "platform/web/webbrowser.h"
#include "support/event_wait.h"
#include "support/local_http_server.h"
#include "support/scripted_ui.h"

namespace {

// Reinterprets the QString's UTF-16 code units as char16_t so a Qt address can be handed to
// CWideText.
CWideText W(const QString& text) { return CWideText(reinterpret_cast<const char16_t*>(text.utf16())); }
// Turns wide text into UTF-8 so failure messages and comparisons with narrow literals read
// plainly.
std::string N(const std::u16string& text) { return Utf8ForTest(text); }

class WorkViewCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Keeps a copy of the global options. TearDown restores and saves it, so settings a test
        // changes, such as the page-information toggle, do not carry into later tests.
        m_savedOptions = g_Options;
        InstallWorkViewFactory();
        m_frame = std::make_unique<CMainFrame>(nullptr);
        m_frame->SetQuitOnClose(false);
        // Asserting here stops the test when the frame cannot be created or the server cannot
        // start, before any view is opened.
        ASSERT_TRUE(m_frame->Create());
        ASSERT_TRUE(m_server.Start());
        // Every address the tests load from the local server is served this one body, whose title
        // is A.
        m_server.Put(QStringLiteral("/a.html"), QByteArrayLiteral("<html><title>A</title><body>a</body></html>"));
    }
    void TearDown() override
    {
        // Destroys the frame and its views first, then runs pending events so deferred deletions
        // happen while the factory installed in SetUp is still in place.
        m_frame.reset();
        QCoreApplication::processEvents();
        CMainFrame::SetWorkViewFactory(nullptr);
        g_Options = m_savedOptions;
        SaveOptions(g_Options);
    }

    // Opens a new page record in a work view. saved chooses a saved page over a live one, and
    // activate false leaves the current view in front. The view's page watch timer is stopped, so
    // only the test's commands drive it.
    CWorkView* Open(const QString& address, bool saved, bool activate = true)
    {
        auto* page = new CPageRecord(&m_frame->GetProject(), W(address), saved);
        auto* view = dynamic_cast<CWorkView*>(m_frame->OpenPageInWorkView(page, 0, false, activate));
        EXPECT_NE(view, nullptr);
        if (view)
            view->StopPageWatchTimer();
        return view;
    }
    // A view counts as loaded once its browser exists and its client no longer reports loading.
    // Tests poll this with waits of up to 20 s.
    static bool Loaded(CWorkView* view) { return view->GetBrowser() && !view->GetClient()->IsLoading(); }
    // Gets a command's enabled state through a probe, the way a menu update does, without running
    // the command.
    static bool Enabled(CWorkView* view, unsigned id)
    {
        CCmdUIProbe probe(id);
        view->DispatchCommand(id, &probe);
        return probe.IsEnabled();
    }

    COptions m_savedOptions;
    CScriptedUiSeam m_ui;
    CLocalHttpServer m_server;
    std::unique_ptr<CMainFrame> m_frame;
};

TEST_F(WorkViewCommandsTest, enabledStateByPage)
{
    CWorkView* web = Open(m_server.Url(QStringLiteral("/a.html")), false);
    CWorkView* blank = Open(QStringLiteral("about:blank"), false);
    CWorkView* saved = Open(m_server.Url(QStringLiteral("/a.html")), true);
    ASSERT_TRUE(KstWaitUntil([&] { return Loaded(web) && Loaded(blank) && Loaded(saved); }, 20000));
    // Each row gives a view, a command id and the expected enabled state. For example, 5400 is on
    // for the live and saved pages but off for about:blank, while 5120 and 5000 are on only for
    // the saved page.
    struct Case {
        CWorkView* view;
        unsigned id;
        bool enabled;
    } cases[] = {
        {web, 5400, true},    {blank, 5400, false}, {saved, 5400, true},  {web, 5120, false},
        {saved, 5120, true},  {web, 5401, false},   {saved, 5425, false}, {web, 12321, true},
        {saved, 12321, true}, {web, 32709, true},   {blank, 32711, true}, {web, 5002, true},
        {web, 5003, false},   {saved, 5000, true},  {saved, 5001, true},  {web, 5000, false},
        {web, 33785, true},   {blank, 5110, true},  {web, 5111, true},  {web, 32702, true},
        {saved, 32703, true},
    };
    // The failure message names the id and the page address, so a failing row can be found.
    for (const Case& c : cases)
        EXPECT_EQ(Enabled(c.view, c.id), c.enabled) << "id " << c.id << " on " << N(c.view->GetPage()->m_address.Get());
}

TEST_F(WorkViewCommandsTest, savedPagesStepOverLivePagesAndStopAtTheEnds)
{
    // Only the first saved page is activated. The live page and the second saved page open behind
    // it, in that order.
    CWorkView* first = Open(m_server.Url(QStringLiteral("/a.html?1")), true);
    Open(m_server.Url(QStringLiteral("/a.html?live")), false, false);
    CWorkView* last = Open(m_server.Url(QStringLiteral("/a.html?2")), true, false);
    CPageRecord* lastPage = last->GetPage();

    // Queues an OK answer for the message box the next command is expected to raise.
    m_ui.AnswerMessageBox(IDOK);
    // Stepping back from the first saved page has nowhere to go, so exactly one box appears,
    // carrying the first-page message.
    EXPECT_TRUE(RunCommand(first, 5000));
    ASSERT_EQ(m_ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(N(m_ui.MessageBoxes()[0].text), "첫번째 작업화면입니다.");

    // Stepping forward skips the live page and activates the last saved page. No new box is
    // raised, so the count stays at one.
    EXPECT_TRUE(RunCommand(first, 5001));
    EXPECT_EQ(m_ui.MessageBoxes().size(), 1u);
    auto* active = dynamic_cast<CWorkViewBase*>(m_frame->GetWorkSpace().GetActiveView());
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->GetPage(), lastPage);

    m_ui.AnswerMessageBox(IDOK);
    // Stepping forward from the last saved page raises a second box with the last-page message.
    EXPECT_TRUE(RunCommand(last, 5001));
    ASSERT_EQ(m_ui.MessageBoxes().size(), 2u);
    EXPECT_EQ(N(m_ui.MessageBoxes()[1].text), "마지막 작업화면입니다.");
}

TEST_F(WorkViewCommandsTest, zoomStopsJustPastItsBounds)
{
    CWorkView* view = Open(QStringLiteral("about:blank"), false);
    ASSERT_TRUE(KstWaitUntil([&] { return Loaded(view); }, 20000));
    // Each row sets a start level and runs the command twice. From 9.95 one step up reaches 10.05
    // and the next leaves it there. The mirror holds below -10 with 32710. 32711 takes 3.0 to 0.
    // From 0, two steps give 0.1 and then 0.2.
    struct Case {
        double start;
        unsigned id;
        double first;
        double second;
    } cases[] = {
        {9.95, 32709, 10.05, 10.05},
        {-9.95, 32710, -10.05, -10.05},
        {3.0, 32711, 0.0, 0.0},
        {0.0, 32709, 0.1, 0.2},
    };
    for (const Case& c : cases) {
        view->GetBrowser()->SetZoomLevel(c.start);
        EXPECT_TRUE(RunCommand(view, c.id));
        EXPECT_NEAR(view->GetBrowser()->GetZoomLevel(), c.first, 1e-9) << c.start;
        EXPECT_TRUE(RunCommand(view, c.id));
        EXPECT_NEAR(view->GetBrowser()->GetZoomLevel(), c.second, 1e-9) << c.start;
    }
}

TEST_F(WorkViewCommandsTest, pageInformationToggleIsSavedInTheStore)
{
    CWorkView* saved = Open(m_server.Url(QStringLiteral("/a.html")), true);
    // Starts with the toggle off, so the two runs turn it on and then off.
    g_ShowWorkViewTool = 0;
    // Reads the stored value back through a separate profile. A default of -1 makes a missing
    // entry fail either check.
    CProfile profile(kSettingsKeyPath, HKEY_CURRENT_USER, false);
    for (int expected : {1, 0}) {
        EXPECT_TRUE(RunCommand(saved, 5120));
        EXPECT_EQ(g_ShowWorkViewTool, expected);
        EXPECT_EQ(profile.GetInt(u"Opts", u"ShowWVTool", -1), expected);
    }
}

TEST_F(WorkViewCommandsTest, retakeMarksTheProjectOnlyWhenACaptureIsDropped)
{
    CWorkView* view = Open(m_server.Url(QStringLiteral("/a.html")), true);
    ASSERT_TRUE(KstWaitUntil([&] { return view->GetBrowser() != nullptr; }, 20000));
    CPageRecord* page = view->GetPage();
    // Clears the modified flag so the check after the command shows only the command's effect.
    m_frame->GetProject().SetModified(false);
    // With no capture on the page, the retake leaves the project unmodified.
    EXPECT_TRUE(RunCommand(view, 12321));
    EXPECT_FALSE(m_frame->GetProject().IsModified());

    // Gives the capture a size so there is a capture to drop. The next retake must empty it and
    // mark the project modified.
    page->m_pageCapture.m_width = 800;
    page->m_pageCapture.m_height = 600;
    EXPECT_TRUE(RunCommand(view, 12321));
    EXPECT_TRUE(m_frame->GetProject().IsModified());
    EXPECT_TRUE(page->m_pageCapture.IsEmpty());
}

TEST_F(WorkViewCommandsTest, testPageCommandsNeedABrowserAndLoadTheTestPages)
{
    // Before its browser exists a view serves neither.
    auto* early = new CPageRecord(&m_frame->GetProject(), u"about:blank", false);
    auto* waiting = dynamic_cast<CWorkView*>(m_frame->OpenPageInWorkView(early, 0, false, true));
    ASSERT_NE(waiting, nullptr);
    // The browser may already exist when the view is opened, so the disabled check is made only
    // while it does not.
    if (!waiting->GetBrowser()) {
        EXPECT_FALSE(Enabled(waiting, 32702));
        EXPECT_FALSE(Enabled(waiting, 32703));
    }
    struct Case {
        unsigned id;
        QString title;
        QString address;
    } cases[] = {
        {32702, QStringLiteral("Other Tests"), QStringLiteral("http://tests/other_tests.html")},
        {32703, QStringLiteral("Client Scheme Handler"), QStringLiteral("client://tests/handler.html")},
    };
    // Each row opens a fresh blank view and runs the command. The page must be marked loading and
    // the address text must show the test address at once, while the title only arrives after
    // loading, hence the wait.
    for (const Case& c : cases) {
        CWorkView* view = Open(QStringLiteral("about:blank"), false);
        ASSERT_TRUE(KstWaitUntil([&] { return Loaded(view); }, 20000));
        EXPECT_TRUE(RunCommand(view, c.id));
        EXPECT_EQ(view->GetPage()->m_checkState, kPageStateLoading) << c.id;
        EXPECT_EQ(QString::fromUtf16(view->GetAddressText().Get()), c.address);
        EXPECT_TRUE(KstWaitUntil([&] { return view->GetBrowser()->GetTitle() == c.title; }, 20000))
            << c.id << " shows " << view->GetBrowser()->GetTitle().toStdString();
    }
}

TEST_F(WorkViewCommandsTest, openInBrowserHandsTheAddressToTheOpener)
{
    const QString address = m_server.Url(QStringLiteral("/a.html"));
    CWorkView* view = Open(address, false);
    // Runs the command without waiting for the page to load. The scripted UI must record a single
    // shell open carrying the exact address.
    EXPECT_TRUE(RunCommand(view, 5400));
    ASSERT_EQ(m_ui.ShellOpens().size(), 1u);
    EXPECT_EQ(N(m_ui.ShellOpens()[0]), address.toStdString());
}

}  // namespace
