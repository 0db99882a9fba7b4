// The work view's browser client in a real browser, with a fake view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QTcpServer>
#include <QTest>
#include <QFileInfo>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWebEngineSettings>
#include <csignal>

#include "browser/pageasks.h"
#include "platform/qtuiseam.h"
#include "platform/web/webengine.h"
#include "support/drop_events.h"
#include "support/fake_clock.h"
#include "support/local_http_server.h"
#include "support/process_state.h"
#include "support/scripted_ui.h"
#include "workview_fixture.h"

namespace {

const QString kOtherTests = QStringLiteral("http://tests/other_tests.html");
const QString kBinding = QStringLiteral("http://tests/binding.html");

}  // namespace

// ---- loading ----

TEST_F(WorkViewTest, Loading_isReportedFromTheRequestOn)
{
    ASSERT_TRUE(Open(kOtherTests, false, false));
    // Before the engine has started anything the load already counts, and the animation runs.
    EXPECT_TRUE(m_client->IsLoading());
    EXPECT_GE(m_osr->GetAnimationFrame(), 0);
    EXPECT_TRUE(m_osr->GetOverlay()->isVisible());
    ASSERT_TRUE(WaitLoaded());
    EXPECT_EQ(m_osr->GetAnimationFrame(), -1);
    EXPECT_FALSE(m_osr->GetOverlay()->isVisible());

    m_client->LoadUrl(kBinding);
    EXPECT_TRUE(m_client->IsLoading());
    ASSERT_TRUE(WaitLoaded());
    EXPECT_EQ(Browser()->GetURL(), kBinding);
    EXPECT_EQ(m_host.toolbarLayouts, 1);

    // A jump inside the page and a reload end as well.
    m_client->LoadUrl(kBinding + QStringLiteral("#part"));
    ASSERT_TRUE(WaitLoaded());
    m_client->Reload();
    EXPECT_TRUE(m_client->IsLoading());
    ASSERT_TRUE(WaitLoaded());
}

// Steps in the history inside one document start no load of the engine: each ends once the page
// is there, whether the user or the page takes it, and the toolbar's Back and Forward follow them.
TEST_F(WorkViewTest, StepsInsideADocument_endWithoutALoad)
{
    CLocalHttpServer server;
    ASSERT_TRUE(server.Start());
    server.Put(QStringLiteral("/page.html"), QByteArrayLiteral("<p>page</p>"));
    const QString page = server.Url(QStringLiteral("/page.html"));
    ASSERT_TRUE(Open(page, false));
    for (const char* part : {"#part", "#more"}) {
        m_client->LoadUrl(page + QLatin1String(part));
        ASSERT_TRUE(WaitFor([&] { return Browser()->GetURL() == page + QLatin1String(part); }));
    }
    const struct {
        const char* name;
        std::function<void()> step;
        QString address;
    } steps[] = {
        {"뒤로", [&] { m_client->GoBack(); }, page + QStringLiteral("#part")},
        {"뒤로 again", [&] { m_client->GoBack(); }, page},
        {"앞으로", [&] { m_client->GoForward(); }, page + QStringLiteral("#part")},
        {"the page's own history.forward()", [&] { Eval(QStringLiteral("history.forward(); 1")); },
         page + QStringLiteral("#more")},
        {"the page's own history.back()", [&] { Eval(QStringLiteral("history.back(); 1")); },
         page + QStringLiteral("#part")},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.step();
        EXPECT_TRUE(WaitFor([&] { return Browser()->GetURL() == step.address && !m_client->IsLoading(); }))
            << Browser()->GetURL().toStdString() << " loading " << m_client->IsLoading();
    }
    // What the toolbar offers follows the page's own steps too.
    EXPECT_TRUE(m_client->CanGoForward());
    Eval(QStringLiteral("location.hash = 'own'; 1"));
    EXPECT_TRUE(WaitFor([&] { return Browser()->GetURL() == page + QStringLiteral("#own"); }));
    EXPECT_TRUE(m_client->CanGoBack());
    EXPECT_FALSE(m_client->CanGoForward());
}

// ---- the navigation lock of saved pages ----

TEST_F(WorkViewTest, SavedPage_refusesNavigationToAnotherAddress)
{
    ASSERT_TRUE(Open(kOtherTests, true));
    CPageRecord* page = m_host.page;
    EXPECT_EQ(page->m_loadResult, kLoadResultNone);

    // The engine shows an address asked for before the lock has seen it: the record keeps its
    // own address, so the lock still refuses it.
    const int addressTexts = m_host.addressTexts.size();
    m_client->OnAddressChange(Browser(), true, kBinding);
    EXPECT_EQ(Q(page->m_address.Get()), kOtherTests);
    EXPECT_EQ(m_host.addressTexts.size(), addressTexts);

    // A script of the page tries to go elsewhere.
    Eval(QStringLiteral("location.href = 'binding.html'"));
    ASSERT_TRUE(WaitFor([&] { return page->m_loadResult == kLoadResultRedirected; }));
    EXPECT_EQ(page->m_loadErrorCode, 0);

    // The host asks for another address: refused, and not counted as loading for long.
    m_client->LoadUrl(kBinding);
    ASSERT_TRUE(WaitLoaded());
    EXPECT_EQ(Browser()->GetURL(), kOtherTests);
    EXPECT_EQ(Eval(QStringLiteral("document.title")).toString(), QStringLiteral("Other Tests"));
    EXPECT_EQ(Eval(QStringLiteral("document.getElementsByTagName('h2').length")).toInt(), 0);
    EXPECT_EQ(page->m_loadResult, kLoadResultRedirected);

    // Its own address loads again (a reload).
    Eval(QStringLiteral("window.__marker = 1"));
    m_client->LoadUrl(kOtherTests);
    ASSERT_TRUE(WaitLoaded());
    EXPECT_TRUE(WaitFor([&] { return Eval(QStringLiteral("window.__marker === undefined")).toBool(); }));
    EXPECT_EQ(Browser()->GetURL(), kOtherTests);
}

TEST_F(WorkViewTest, SavedPageLock_allowsRedirectsSubFramesDevToolsAndTheEngineSpelling)
{
    MakePage(QStringLiteral("http://Example.COM"), true);
    CWorkViewClient client(&m_host);
    CPageRecord* page = m_host.page;
    EXPECT_FALSE(client.OnBeforeBrowse(nullptr, QStringLiteral("http://example.com/"), true, false, false));
    EXPECT_FALSE(client.OnBeforeBrowse(nullptr, QStringLiteral("http://Example.COM"), true, false, false));
    EXPECT_FALSE(client.OnBeforeBrowse(nullptr, QStringLiteral("http://other.example/"), true, true, false));
    EXPECT_FALSE(client.OnBeforeBrowse(nullptr, QStringLiteral("http://other.example/"), false, false, false));
    EXPECT_FALSE(client.OnBeforeBrowse(nullptr, QStringLiteral("chrome-devtools://devtools/x"), true, false, false));
    EXPECT_EQ(page->m_loadResult, kLoadResultNone);

    // The first refusal is recorded; a later one does not overwrite a load error.
    page->m_loadResult = kLoadResultError;
    page->m_loadErrorCode = -105;
    EXPECT_TRUE(client.OnBeforeBrowse(nullptr, QStringLiteral("http://example.com/b"), true, false, false));
    EXPECT_EQ(page->m_loadResult, kLoadResultError);
    EXPECT_EQ(page->m_loadErrorCode, -105);

    // Without a page record nothing is loaded at all.
    m_host.page = nullptr;
    EXPECT_TRUE(client.OnBeforeBrowse(nullptr, QStringLiteral("http://example.com/"), true, false, false));
}

// ---- external programs ----

TEST_F(WorkViewTest, TestPages_reachTheirQueryHandlers_otherPagesGetNoQueryFunction)
{
    ASSERT_TRUE(Open(kOtherTests, false));
    m_client->LoadTestPage(QStringLiteral("http://tests/window.html"));
    ASSERT_TRUE(WaitLoaded());
    // The page's own scripts have the query function and the window test answers them.
    EXPECT_EQ(Eval(QStringLiteral("typeof cefQuery")).toString(), QStringLiteral("function"));
    Eval(QStringLiteral("window.__answer = ''; cefQuery({request: 'WindowTest.Restore',"
                        " onSuccess: function (r) { window.__answer = 'ok:' + r; },"
                        " onFailure: function (c, m) { window.__answer = 'failed:' + c; }}); 1"));
    EXPECT_TRUE(WaitFor([&] { return Eval(QStringLiteral("window.__answer")).toString() == QStringLiteral("ok:"); }));
    // Answers come back with their text; a request no handler takes fails with its code.
    m_client->LoadUrl(kBinding);
    ASSERT_TRUE(WaitLoaded());
    Eval(QStringLiteral("window.__answer = ''; cefQuery({request: 'BindingTest:abc',"
                        " onSuccess: function (r) { window.__answer = 'ok:' + r; }}); 1"));
    EXPECT_TRUE(WaitFor([&] { return Eval(QStringLiteral("window.__answer")).toString() == QStringLiteral("ok:cba"); }));
    Eval(QStringLiteral("cefQuery({request: 'Nobody', onFailure: function (c) { window.__answer = 'failed:' + c; }}); 1"));
    EXPECT_TRUE(WaitFor([&] {
        return Eval(QStringLiteral("window.__answer")).toString() == QStringLiteral("failed:%1").arg(kQueryUnhandledCode);
    }));

    // A page from anywhere else, and a sub-frame, still see nothing.
    Browser()->LoadString(QStringLiteral("<body><iframe src=\"http://tests/window.html\"></iframe></body>"),
                          QStringLiteral("http://example.invalid/"));
    ASSERT_TRUE(WaitFor([&] {
        return Eval(QStringLiteral("document.readyState === 'complete' && frames.length === 1 && "
                                   "location.href.indexOf('tests') < 0")).toBool();
    }));
    EXPECT_EQ(Eval(QStringLiteral("typeof cefQuery")).toString(), QStringLiteral("undefined"));
}

TEST_F(WorkViewTest, TestPages_handlersAnswerOnlyTheTopTestPageOfAViewOpenedForIt)
{
    // The page side asks for the window test: the test page's own script (main world), or a
    // query that names the test page's frame address (the top frame's bridge entry of the
    // sub-frames, as a page that got hold of the relay would).
    const QString own = QStringLiteral(
        "window.__answer = ''; cefQuery({request: 'WindowTest.Minimize',"
        " onSuccess: function (r) { window.__answer = 'ok'; },"
        " onFailure: function (c) { window.__answer = 'failed:' + c; }}); 1");
    const QString claimed = QStringLiteral(
        "window.__answer = ''; (window.top.__kstRelay)('query', {request: 'WindowTest.Minimize', persistent: false,"
        " url: 'http://tests/window.html',"
        " onSuccess: function (r) { window.__answer = 'ok'; },"
        " onFailure: function (c) { window.__answer = 'failed:' + c; }}); 1");
    struct Case {
        const char* name;
        bool openedForTests;  // the program loaded its test pages in the view
        const char* page;     // where the view is when asked (a page's own navigation to it)
        bool claim;           // the frame address is named, not the page's own
        bool answered;
    };
    const Case cases[] = {
        {"the test page the program opened", true, "http://tests/window.html", false, true},
        {"the test page, reached by the page's own navigation", false, "http://tests/window.html", false, false},
        {"a frame address claimed on the test page", true, "http://tests/window.html", true, false},
        {"a frame address claimed on another page", true, "http://tests/binding.html", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Open(kOtherTests, false));
        QWidget* window = m_pane->window();
        window->showNormal();
        if (c.openedForTests) {
            m_client->LoadTestPage(kOtherTests);
            ASSERT_TRUE(WaitLoaded());
        }
        Eval(QStringLiteral("location.href = '%1'; 1").arg(QLatin1String(c.page)));
        ASSERT_TRUE(WaitFor([&] {
            return Browser()->GetURL() == QLatin1String(c.page) &&
                   Eval(QStringLiteral("document.readyState")).toString() == QLatin1String("complete");
        }));
        const int world = c.claim ? int(Browser()->GetScriptWorld()) : 0;
        Eval(c.claim ? claimed : own, world);
        ASSERT_TRUE(WaitFor([&] { return !Eval(QStringLiteral("window.__answer"), world).toString().isEmpty(); }));
        EXPECT_EQ(Eval(QStringLiteral("window.__answer"), world).toString(),
                  c.answered ? QStringLiteral("ok") : QStringLiteral("failed:%1").arg(kQueryUnhandledCode));
        EXPECT_EQ(window->isMinimized(), c.answered);
        window->showNormal();
    }
}

TEST_F(WorkViewTest, ExternalProtocols_areRefused)
{
    struct Case {
        const char* url;
        bool external;
    };
    const Case cases[] = {
        {"spotify:track:1", true},      {"mailto:a@example.com", true}, {"ms-settings:", true},
        {"SPOTIFY:x", true},            {"http://example.com/", false}, {"https://example.com/", false},
        {"about:blank", false},         {"data:text/html,x", false},    {"kst-local://tests/a", false},
        {"client://tests/handler.html", false}, {"javascript:void(0)", false}, {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsExternalProtocolUrl(QString::fromLatin1(c.url)), c.external) << c.url;

    MakePage(kOtherTests, false);
    CWorkViewClient client(&m_host);
    EXPECT_TRUE(client.OnBeforeBrowse(nullptr, QStringLiteral("spotify:track:1"), true, false, true));
    EXPECT_TRUE(client.OnBeforeBrowse(nullptr, QStringLiteral("mailto:a@example.com"), false, false, true));
}

TEST_F(WorkViewTest, ExternalProtocolLink_leavesThePageAndIsNotHandedOn)
{
    ASSERT_TRUE(Open(kOtherTests, false));
    EXPECT_EQ(Browser()->GetPage()->settings()->unknownUrlSchemePolicy(),
              QWebEngineSettings::DisallowUnknownUrlSchemes);
    Eval(QStringLiteral("location.href = 'spotify:track:1'"));
    // The page is still there, with no error page over it.
    Eval(QStringLiteral("location.href = '#after'"));
    ASSERT_TRUE(WaitFor([&] { return Browser()->GetURL().endsWith(QLatin1String("#after")); }));
    EXPECT_EQ(Eval(QStringLiteral("document.title")).toString(), QStringLiteral("Other Tests"));
    EXPECT_EQ(m_host.page->m_loadResult, kLoadResultNone);
}

// ---- popups ----

TEST_F(WorkViewTest, Popups_withoutAClickAreBlockedAndNamed_aClickOpensItsPage)
{
    ASSERT_TRUE(Open(kOtherTests, false));
    // A burst from a script: no view, no renderer; the status bar names each blocked address.
    Eval(QStringLiteral("window.open('http://tests/binding.html'); window.open('about:blank');"
                        "window.open('https://example.invalid/b'); 1"));
    ASSERT_TRUE(WaitFor([&] { return m_host.statusTexts.size() >= 2; }));
    EXPECT_EQ(m_host.statusTexts, QStringList({QStringLiteral("팝업 창을 차단했습니다: http://tests/binding.html"),
                                               QStringLiteral("팝업 창을 차단했습니다: https://example.invalid/b")}));
    EXPECT_TRUE(m_host.popups.isEmpty());

    // A click of the user opens the page it asks for.
    Eval(QStringLiteral("document.body.innerHTML = '<button id=\"b\" style=\"position:fixed;left:0;top:0;"
                        "width:300px;height:200px\">open</button>';"
                        "document.getElementById('b').onclick = function () {"
                        " window.open('http://tests/dialogs.html'); window.open('http://tests/window.html'); window.open('http://tests/xmlhttprequest.html'); }; 1"));
    QTest::mouseClick(Browser()->GetView()->focusProxy(), Qt::LeftButton, {}, QPoint(50, 50));
    // One click opens one window: the ones the same click handler opens after it are blocked.
    ASSERT_TRUE(WaitFor([&] { return m_host.popups.size() == 1 && m_host.statusTexts.size() == 4; }));
    EXPECT_EQ(m_host.popups[0], QStringLiteral("http://tests/dialogs.html"));
    EXPECT_EQ(m_host.statusTexts[2], QStringLiteral("팝업 창을 차단했습니다: http://tests/window.html"));
    // No browser window was made for it: the view opens it as a page of its own.
    EXPECT_EQ(Browser()->GetURL(), kOtherTests);
}

TEST_F(WorkViewTest, Popups_areSwallowedOnSavedPagesDuringBatchWorkAndForOtherSchemes)
{
    struct Case {
        bool saved;
        bool batch;
        const char* url;
        bool opens;
        bool gesture = true;
    };
    const Case cases[] = {
        {false, false, "http://a.example/", true},   {false, false, "HTTPS://a.example/", true},
        {false, false, "javascript:alert(1)", false}, {false, false, "about:blank", false},
        {false, false, "", false},                    {true, false, "http://a.example/", false},
        {false, true, "http://a.example/", false},   {false, false, "http://a.example/", false, false},
    };
    for (const Case& c : cases) {
        MakePage(kOtherTests, c.saved);
        m_host.batchActive = c.batch;
        m_host.popups.clear();
        auto client = std::make_unique<CWorkViewClient>(&m_host);
        EXPECT_TRUE(client->OnBeforePopup(nullptr, QString::fromLatin1(c.url), c.gesture)) << c.url;
        QCoreApplication::processEvents();
        EXPECT_EQ(m_host.popups.size(), c.opens ? 1 : 0) << c.url << " saved " << c.saved << " batch " << c.batch;
        // A popup still queued when the client goes is dropped.
        client->OnBeforePopup(nullptr, QStringLiteral("http://late.example/"), true);
        const int before = m_host.popups.size();
        client.reset();
        QCoreApplication::processEvents();
        EXPECT_EQ(m_host.popups.size(), before);
    }
}

// ---- load errors ----

TEST_F(WorkViewTest, LoadError_showsTheErrorPageAndKeepsTheFirstCode)
{
    const QString missing = QStringLiteral("http://tests/missing_page.html");
    ASSERT_TRUE(Open(missing, false));
    ASSERT_TRUE(WaitFor([&] {
        return Eval(QStringLiteral("document.getElementsByTagName('h2').length")).toInt() == 1;
    }));
    CPageRecord* page = m_host.page;
    EXPECT_EQ(page->m_loadResult, kLoadResultError);
    const int firstCode = page->m_loadErrorCode;
    EXPECT_LT(firstCode, 0);
    const QString heading = Eval(QStringLiteral("document.getElementsByTagName('h2')[0].textContent")).toString();
    EXPECT_TRUE(heading.startsWith(QStringLiteral("Failed to load URL ") + missing + QStringLiteral(" with error ")))
        << heading.toStdString();
    EXPECT_TRUE(heading.endsWith(QStringLiteral(" (%1).").arg(firstCode))) << heading.toStdString();
    EXPECT_EQ(Browser()->GetURL(), missing);

    // A second error keeps the first code.
    m_client->OnLoadError(Browser(), true, kNetErrTimedOut, QStringLiteral("timed out"), missing);
    EXPECT_EQ(page->m_loadErrorCode, firstCode);
}

TEST_F(WorkViewTest, LoadErrorPage_escapesAddressAndErrorText)
{
    ASSERT_TRUE(Open(kOtherTests, false));
    const QString url = QStringLiteral("http://tests/a\"><img id=u src=x>");
    m_client->OnLoadError(Browser(), true, kNetErrNameNotResolved, QStringLiteral("<b id='inj'>x</b>&amp;"), url);
    ASSERT_TRUE(WaitLoaded());
    ASSERT_TRUE(WaitFor([&] {
        return Eval(QStringLiteral("document.getElementsByTagName('h2').length")).toInt() == 1;
    }));
    EXPECT_EQ(Eval(QStringLiteral("document.querySelectorAll('#inj, #u, img, b').length")).toInt(), 0);
    const QString heading = Eval(QStringLiteral("document.getElementsByTagName('h2')[0].textContent")).toString();
    EXPECT_TRUE(heading.contains(QStringLiteral("<b id='inj'>x</b>&amp; (-105)."))) << heading.toStdString();
}

TEST(LoadErrorPage, textIsEscaped)
{
    EXPECT_EQ(BuildLoadErrorPage(QStringLiteral("http://a/?q=<x>&y=\"1\"'"), QStringLiteral("net::ERR <&>"), -105),
              QStringLiteral("<html><body bgcolor=\"white\"><h2>Failed to load URL "
                             "http://a/?q=&lt;x&gt;&amp;y=&quot;1&quot;&#39; with error net::ERR &lt;&amp;&gt; "
                             "(-105).</h2></body></html>"));
}

TEST_F(WorkViewTest, LoadErrors_onlyMainFrameErrorsOtherThanAbortedSetTheLoadResult)
{
    ASSERT_TRUE(Open(kOtherTests, true));
    CPageRecord* page = m_host.page;
    // A sub-frame failure leaves the page and its record alone.
    m_client->OnLoadError(Browser(), false, kNetErrNameNotResolved, QStringLiteral("x"), QStringLiteral("http://f/"));
    m_client->OnLoadError(Browser(), true, kNetErrAborted, QStringLiteral("aborted"), kOtherTests);
    EXPECT_EQ(page->m_loadResult, kLoadResultNone);
    EXPECT_FALSE(m_client->IsLoading());
    EXPECT_EQ(Eval(QStringLiteral("document.title")).toString(), QStringLiteral("Other Tests"));

    m_client->OnLoadError(Browser(), true, kNetErrConnectionRefused, QStringLiteral("refused"), kOtherTests);
    EXPECT_EQ(page->m_loadResult, kLoadResultError);
    EXPECT_EQ(page->m_loadErrorCode, kNetErrConnectionRefused);
}

// ---- renderer crashes ----

TEST_F(WorkViewTest, RendererCrash_savedPageReloadsItsOwnAddress)
{
    ASSERT_TRUE(Open(kOtherTests, true));
    m_client->SetStartupUrl(kBinding);
    Eval(QStringLiteral("window.__marker = 1"));
    const qint64 pid = Browser()->GetPage()->renderProcessPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    // Scripts get no answer from a dead renderer: wait for the reload by the client's state.
    ASSERT_TRUE(WaitFor([&] { return m_client->IsLoading(); })) << "no crash report";
    ASSERT_TRUE(WaitLoaded());
    // The page comes back at its own address, without tripping the navigation lock.
    EXPECT_GT(Browser()->GetPage()->renderProcessPid(), 0);
    EXPECT_TRUE(Eval(QStringLiteral("window.__marker === undefined")).toBool());
    EXPECT_EQ(Browser()->GetURL(), kOtherTests);
    EXPECT_EQ(Eval(QStringLiteral("document.title")).toString(), QStringLiteral("Other Tests"));
    EXPECT_EQ(m_host.page->m_loadResult, kLoadResultNone);
}

TEST_F(WorkViewTest, RendererCrash_targetsAndNoEndlessReloads)
{
    ASSERT_TRUE(Open(kOtherTests, false));
    // A live page elsewhere than the startup address goes to the startup address.
    m_client->SetStartupUrl(kBinding);
    m_client->OnRenderProcessTerminated(Browser(), kTerminationCrashed, 1);
    EXPECT_TRUE(m_client->IsLoading());
    ASSERT_TRUE(WaitFor([&] { return !m_client->IsLoading() && Browser()->GetURL() == kBinding; }));
    // On the startup address (any case) nothing is reloaded.
    m_client->SetStartupUrl(QStringLiteral("HTTP://TESTS/"));
    m_client->OnRenderProcessTerminated(Browser(), kTerminationCrashed, 1);
    EXPECT_FALSE(m_client->IsLoading());

    // A saved page that crashes again right after its reload is left alone.
    m_client->LoadUrl(kBinding);
    ASSERT_TRUE(WaitLoaded());
    m_host.page->m_saved = 1;
    m_host.page->m_address = u"http://tests/binding.html";
    m_client->OnRenderProcessTerminated(Browser(), kTerminationCrashed, 1);
    EXPECT_TRUE(m_client->IsLoading());
    ASSERT_TRUE(WaitLoaded());
    m_client->OnRenderProcessTerminated(Browser(), kTerminationCrashed, 1);
    EXPECT_FALSE(m_client->IsLoading());
    // Once the view loads again, a later crash reloads again.
    m_client->LoadUrl(kBinding);
    ASSERT_TRUE(WaitLoaded());
    m_client->OnRenderProcessTerminated(Browser(), kTerminationCrashed, 1);
    EXPECT_TRUE(m_client->IsLoading());
    ASSERT_TRUE(WaitLoaded());
}

// A page stuck in its script (or in a loop of alerts the user stopped) cannot keep the user's
// load from coming: it is ended and the load goes on; a page that answers is left as it is. A
// page whose leave question is up waits for the user, however long: 취소 keeps the page, its
// renderer and what was typed, 확인 leaves it. Only the renderer of the document being left is
// ever ended: a busy page left for another site keeps the new page's renderer.
TEST_F(WorkViewTest, UsersLoad_leavesAPageStuckInItsScript)
{
    CLocalHttpServer server;
    ASSERT_TRUE(server.Start());
    server.Put(QStringLiteral("/hang.html"),
               QByteArrayLiteral("<p>h</p><script>setTimeout(function () { for (;;) {} }, 200);</script>"));
    server.Put(QStringLiteral("/alerts.html"),
               QByteArrayLiteral("<p>a</p><script>setTimeout(function () { for (;;) alert('a'); }, 200);</script>"));
    server.Put(QStringLiteral("/calm.html"), QByteArrayLiteral("<p>calm</p>"));
    const QByteArray askPage = QByteArrayLiteral(
        "<textarea id='t'></textarea><script>onbeforeunload = function (e) { e.preventDefault();"
        " e.returnValue = ''; };</script>");
    // Busy for a while, not for good; the page of the other site is busy as it loads.
    server.Put(QStringLiteral("/busy.html"),
               QByteArrayLiteral("<p>b</p><script>setTimeout(function () { var t = Date.now();"
                                 " while (Date.now() - t < 6000) {} }, 200);</script>"));
    // It answers late: the busy page is still shown when the watch ends its renderer, and the
    // engine goes on with the load in the other site's renderer.
    server.PutLate(QStringLiteral("/slow.html"),
                   QByteArrayLiteral("<title>next</title><p>s</p><script>var t = Date.now();"
                                     " while (Date.now() - t < 4000) {}</script>"),
                   int(CWorkViewClient::kLeaveAnswerMs) + 1500);
    server.Put(QStringLiteral("/next.html"), QByteArrayLiteral("<title>next</title><p>n</p>"));
    const QString next = server.Url(QStringLiteral("/next.html"));
    QString otherSite = server.Url(QStringLiteral("/slow.html"));
    otherSite.replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    const QString typed = QStringLiteral("typed here");
    struct Case {
        const char* name;
        const char* page;
        char how;    // 'l' the user loads another page, 'r' reloads, 's' loads a page of another site
        int answer;  // the leave question answered after a wait longer than the watch's (0: none)
        bool stays;  // the page, what was typed and its renderer stay
        int ended;   // the renderer of the page left was ended (-1: the engine ends it when it
                     // holds no page any more)
    } const cases[] = {
        {"script loop", "/hang.html", 'l', 0, false, 1},
        {"stopped alert loop", "/alerts.html", 'l', 0, false, 1},
        {"calm page", "/calm.html", 'l', 0, false, 0},
        {"leave question, 취소", "/ask.html", 'l', IDCANCEL, true, 0},
        {"leave question, 확인", "/ask.html", 'l', IDOK, false, -1},
        {"reload, 취소", "/ask.html", 'r', IDCANCEL, true, 0},
        {"reload, 확인", "/ask.html", 'r', IDOK, false, -1},
        {"a busy page left for another site", "/busy.html", 's', 0, false, -1},
        {"a stuck page left for another site", "/hang.html", 's', 0, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CScriptedUiSeam ui;
        const bool alerts = QByteArray(c.page) == "/alerts.html";
        if (alerts) {
            ui.AnswerNotice(false);
            ui.AnswerNotice(true);  // the alerts are stopped: from then on the loop never pauses
        }
        // The page that asks comes from the program's test host, whose renderer takes the keys
        // typed here.
        const QString address = c.answer ? QStringLiteral("http://tests/ask.html") : server.Url(QString::fromLatin1(c.page));
        if (c.answer) {
            ASSERT_TRUE(Open(kOtherTests, false));
            Browser()->LoadString(QString::fromLatin1(askPage), address);
            ASSERT_TRUE(WaitFor([&] { return Browser()->GetURL() == address && !Browser()->IsLoading(); }));
        } else {
            ASSERT_TRUE(Open(address, false));
        }
        m_host.messageBoxThroughSeam = true;
        if (c.answer) {
            // The user types in the page (so that it may ask), and answers only after a while.
            // The user types in the page (so that it may ask), and answers only after a while.
            Browser()->SetFocus(true);
            Eval(QStringLiteral("document.getElementById('t').focus(); 1"));
            QTest::keyClicks(Browser()->GetView()->focusProxy(), typed);
            ASSERT_TRUE(WaitFor([&] { return Eval(QStringLiteral("document.getElementById('t').value")) == typed; }));
            ui.AnswerMessageBox(c.answer);
            ui.WhileMessageBoxOpen([] { KstWaitUntil([] { return false; }, int(CWorkViewClient::kLeaveAnswerMs) + 1500); });
        }
        if (!c.answer)
            WaitFor([] { return false; }, 500);  // the script is stuck (or busy) by now
        else
            Eval(QStringLiteral("window.sameDocument = 1"));
        const qint64 before = Browser()->GetRendererPid();
        ASSERT_GT(before, 0);
        const QString target = c.how == 's' ? otherSite : c.how == 'r' ? address : next;
        if (c.how == 'r')
            m_client->Reload();
        else
            m_client->LoadUrl(target);
        if (c.answer) {
            ASSERT_TRUE(WaitFor([&] { return ui.MessageBoxes().size() == 1; }));
            EXPECT_EQ(ui.MessageBoxes()[0].text.substr(0, 16), u"이 페이지에서 나가시겠습니까?");
        }
        if (c.stays) {
            ASSERT_TRUE(WaitFor([&] { return !m_client->IsLoading(); }));
            WaitFor([] { return false; }, 1000);  // nothing more comes
            EXPECT_EQ(Browser()->GetURL(), address);
            EXPECT_FALSE(m_client->IsLoading());
            EXPECT_EQ(Browser()->GetRendererPid(), before);
            EXPECT_FALSE(ProcessEnded(before));
            EXPECT_EQ(Eval(QStringLiteral("document.getElementById('t').value")).toString(), typed);
            EXPECT_EQ(Eval(QStringLiteral("window.sameDocument")).toInt(), 1);
            m_client.reset();
            continue;
        }
        // The pages' own busy seconds and a new renderer for another site add up on a busy machine.
        ASSERT_TRUE(WaitFor([&] { return Browser()->GetURL() == target && !m_client->IsLoading(); },
                            int(CWorkViewClient::kLeaveAnswerMs) + 60000));
        if (c.how == 'r') {
            EXPECT_FALSE(Eval(QStringLiteral("window.sameDocument")).isValid()) << "a new document";
        } else {
            EXPECT_EQ(Eval(QStringLiteral("document.title")).toString(), QStringLiteral("next"));
        }
        if (c.ended >= 0) {
            EXPECT_EQ(ProcessEnded(before), c.ended != 0);
        }
        if (c.how == 's') {
            const qint64 after = Browser()->GetRendererPid();
            EXPECT_NE(after, before) << "another site, another renderer";
            WaitFor([] { return false; }, 1000);
            EXPECT_FALSE(ProcessEnded(after)) << "the new page's renderer lives";
            EXPECT_EQ(Browser()->GetRendererPid(), after);
        }
        m_client.reset();
    }
}

// ---- display ----

TEST_F(WorkViewTest, Display_livePageTakesAddressTitleAndHistory)
{
    ASSERT_TRUE(Open(kOtherTests, false));
    CPageRecord* page = m_host.page;
    page->m_pageSource = u".old source";
    m_client->LoadUrl(kBinding);
    ASSERT_TRUE(WaitLoaded());
    ASSERT_TRUE(WaitFor([&] { return !m_host.tabTitles.isEmpty() && m_host.tabTitles.last() == "Binding Test"; }));
    EXPECT_EQ(Q(page->m_address.Get()), kBinding);
    EXPECT_EQ(Q(page->m_title.Get()), QStringLiteral("Binding Test"));
    EXPECT_TRUE(page->m_pageSource.IsEmpty());
    EXPECT_NE(page->m_created.Kind(), CDateTimeValue::KindEmpty);
    EXPECT_EQ(m_host.history, QStringList({kOtherTests, kBinding}));
    EXPECT_TRUE(m_host.recent.isEmpty());
    EXPECT_EQ(m_host.addressTexts.last(), kBinding);
    EXPECT_GT(m_host.addressReceived, 0);
    EXPECT_GT(m_host.titleReceived, 0);
    EXPECT_TRUE(m_host.pageNames.isEmpty());
    EXPECT_EQ(m_host.rowsHidden, m_host.rowsRestored);
}

// A document without a title of its own reports an empty one: a live page's tab is then named
// as the workspace names such a page, and a saved page still takes the first real title.
TEST_F(WorkViewTest, Display_emptyTitleNamesALiveTabAndLeavesASavedPageWaiting)
{
    ASSERT_TRUE(Open(kOtherTests, false));
    m_client->OnTitleChange(Browser(), QString());
    EXPECT_TRUE(m_host.page->m_title.IsEmpty());
    EXPECT_EQ(m_host.tabTitles.last(), QString::fromUtf8("실제 페이지"));

    MakePage(kOtherTests, true);
    m_host.page->m_title.Empty();
    m_client->OnTitleChange(Browser(), QString());
    EXPECT_TRUE(m_host.page->m_title.IsEmpty());
    m_client->OnTitleChange(Browser(), QStringLiteral("Real title"));
    EXPECT_EQ(Q(m_host.page->m_title.Get()), QStringLiteral("Real title"));
}

TEST_F(WorkViewTest, Display_savedPageKeepsItsFirstTitleAndNumbersItsTab)
{
    ASSERT_TRUE(Open(kOtherTests, true));
    ASSERT_TRUE(WaitFor([&] { return m_host.titleReceived > 0 && !m_host.page->m_title.IsEmpty(); }));
    EXPECT_EQ(Q(m_host.page->m_title.Get()), QStringLiteral("Other Tests"));
    EXPECT_EQ(m_host.tabTitles.last(), QStringLiteral("2 Other Tests"));
    EXPECT_EQ(m_host.pageNames.last(), QStringLiteral("Other Tests"));
    EXPECT_EQ(m_host.recent.last(), kOtherTests);
    EXPECT_TRUE(m_host.history.isEmpty());
    EXPECT_TRUE(m_host.rowShowAgain.back());

    const int tabs = m_host.tabTitles.size();
    m_client->OnTitleChange(Browser(), QStringLiteral("Changed"));
    EXPECT_EQ(Q(m_host.page->m_title.Get()), QStringLiteral("Other Tests"));
    EXPECT_EQ(m_host.tabTitles.size(), tabs);
}

TEST_F(WorkViewTest, Display_livePageWithoutAddressBoxStopsAfterTheFlag)
{
    MakePage(kOtherTests, false);
    m_host.hasAddressBox = false;
    CWorkViewClient client(&m_host);
    client.OnAddressChange(nullptr, true, kBinding);  // not the view's browser
    EXPECT_EQ(m_host.addressReceived, 0);
}

// ---- JavaScript dialogs ----

TEST_F(WorkViewTest, JavaScriptDialogs_neverWaitAndAlertsShowOnLivePagesOnly)
{
    ASSERT_TRUE(Open(kOtherTests, false));
    CScriptedUiSeam ui;
    EXPECT_EQ(Eval(QStringLiteral("confirm('sure?')")).toBool(), false);
    EXPECT_TRUE(Eval(QStringLiteral("prompt('name?', 'x') === null")).toBool());
    ui.AnswerNotice();
    Eval(QStringLiteral("alert('hello'); 1"));
    ASSERT_TRUE(WaitFor([&] { return ui.Notices().size() == 1; }));
    EXPECT_EQ(ui.Notices()[0].text, u"hello");
    EXPECT_EQ(ui.Notices()[0].caption, u"Kestrane: JavaScript Alert");
    EXPECT_EQ(ui.Notices()[0].icon & MB_ICONMASK, MB_ICONINFORMATION);
    EXPECT_EQ(ui.Notices()[0].checkBoxLabel, u"");
    EXPECT_EQ(ui.Notices()[0].owner, m_osr.data());
    EXPECT_TRUE(m_host.messageBoxes.empty());

    // Batch work, a saved page and a tab in the background show none (the seam fails on any).
    m_host.batchActive = true;
    Eval(QStringLiteral("alert('during batch'); 1"));
    m_host.batchActive = false;
    m_host.activeTab = false;
    Eval(QStringLiteral("alert('in the background'); 1"));
    m_host.activeTab = true;
    m_host.page->m_saved = 1;
    Eval(QStringLiteral("alert('saved'); 1"));
    Eval(QStringLiteral("1"));
    EXPECT_EQ(ui.Notices().size(), 1u);
}

TEST_F(WorkViewTest, AlertLoop_theSecondBoxOffersToStopThePage_untilTheUserLoadsAPage)
{
    CFakeClock clock;
    ASSERT_TRUE(Open(kOtherTests, false));
    CScriptedUiSeam ui;
    ui.AnswerNotice(false);
    ui.AnswerNotice(true);  // the check box ticked
    // The loop runs to its end: no alert makes the page wait.
    EXPECT_EQ(Eval(QStringLiteral("for (var i = 0; i < 200; i++) alert('loop ' + i); i")).toInt(), 200);
    ASSERT_TRUE(WaitFor([&] { return ui.Notices().size() == 2; }));
    EXPECT_EQ(ui.Notices()[0].text, u"loop 0");
    EXPECT_EQ(ui.Notices()[0].checkBoxLabel, u"");
    EXPECT_EQ(ui.Notices()[1].text, u"loop 1");
    EXPECT_EQ(ui.Notices()[1].checkBoxLabel, u"이 페이지에서 추가 대화상자를 만들지 않음");
    // Stopped: the waiting ones and every further alert are answered silently, also much later
    // and after the page moved on by itself.
    clock.Advance(60000);
    Eval(QStringLiteral("alert('after'); 1"));
    Browser()->LoadURL(kBinding);  // not the user's load
    ASSERT_TRUE(WaitFor([&] { return Browser()->GetURL() == kBinding && !m_client->IsLoading(); }));
    Eval(QStringLiteral("alert('moved on'); 1"));
    Eval(QStringLiteral("1"));
    EXPECT_EQ(ui.Notices().size(), 2u);

    // The user loads a page: its alerts show again, the first without the check box.
    m_client->LoadUrl(kOtherTests);
    ASSERT_TRUE(WaitLoaded());
    ui.AnswerNotice();
    Eval(QStringLiteral("alert('fresh'); 1"));
    ASSERT_TRUE(WaitFor([&] { return ui.Notices().size() == 3; }));
    EXPECT_EQ(ui.Notices()[2].text, u"fresh");
    EXPECT_EQ(ui.Notices()[2].checkBoxLabel, u"");
    // One alert a while after the box closed is no burst; one soon after is.
    clock.Advance(CPageDialogGate::kBurstMs);
    ui.AnswerNotice();
    Eval(QStringLiteral("alert('later'); 1"));
    ASSERT_TRUE(WaitFor([&] { return ui.Notices().size() == 4; }));
    EXPECT_EQ(ui.Notices()[3].checkBoxLabel, u"");
    clock.Advance(CPageDialogGate::kBurstMs - 1);
    ui.AnswerNotice();
    Eval(QStringLiteral("alert('soon'); 1"));
    ASSERT_TRUE(WaitFor([&] { return ui.Notices().size() == 5; }));
    EXPECT_FALSE(ui.Notices()[4].checkBoxLabel.empty());
}

// The user's load renews a stopped page's dialogs only once the next document is there: a load
// that brings none (a file to save, a load the user stops, also while the page rewrites its own
// history entry) or a step of the user's inside the document leaves the page that is still shown
// stopped, and so does the page's own move to another document afterwards.
TEST_F(WorkViewTest, StoppedPage_staysStoppedUntilTheNextDocumentIsThere)
{
    CFakeClock clock;
    CLocalHttpServer server;
    ASSERT_TRUE(server.Start());
    server.Put(QStringLiteral("/page.html"), QByteArrayLiteral("<p>page</p>"));
    server.Put(QStringLiteral("/own.html"), QByteArrayLiteral("<p>its own next page</p>"));
    server.PutDownload(QStringLiteral("/file.bin"), QByteArrayLiteral("x"));
    // Takes the connection and never answers: the load brings nothing until it is stopped.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    enum class Way { Download, Stop, StopWhileThePageRewritesItsEntry, StepInsideTheDocument };
    const struct {
        const char* name;
        Way way;
    } cases[] = {
        {"a download", Way::Download},
        {"a load the user stops", Way::Stop},
        {"a load the user stops while the page replaces its history entry", Way::StopWhileThePageRewritesItsEntry},
        {"뒤로 inside the document", Way::StepInsideTheDocument},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Open(server.Url(QStringLiteral("/page.html")), false));
        if (c.way == Way::StepInsideTheDocument) {
            // The user follows a link to a part of the page, once the page is shown: the engine
            // drops input that comes before the page's first paint.
            ASSERT_TRUE(WaitFor(
                [&] { return Eval(QStringLiteral("performance.getEntriesByType('paint').length > 0")).toBool(); }));
            Eval(QStringLiteral("document.body.insertAdjacentHTML('afterbegin', '<a href=\"#part\" "
                                "style=\"display:block;height:200px\">part</a>'); 1"));
            QTest::mouseClick(Browser()->GetView()->focusProxy(), Qt::LeftButton, {}, QPoint(50, 50));
            ASSERT_TRUE(WaitFor([&] { return Browser()->GetURL() == server.Url(QStringLiteral("/page.html#part")); }));
        }
        CScriptedUiSeam ui;
        ui.AnswerNotice(false);
        ui.AnswerNotice(true);
        Eval(QStringLiteral("alert(1); alert(2); 1"));
        ASSERT_TRUE(WaitFor([&] { return ui.Notices().size() == 2; }));

        if (c.way == Way::Download) {
            ui.CancelFileDialog();
            m_client->LoadUrl(server.Url(QStringLiteral("/file.bin")));
            ASSERT_TRUE(WaitFor([&] { return ui.FileDialogs().size() == 1; }));
        } else if (c.way == Way::StepInsideTheDocument) {
            m_client->GoBack();
        } else {
            m_client->LoadUrl(QStringLiteral("http://127.0.0.1:%1/silent.html").arg(silent.serverPort()));
            ASSERT_TRUE(WaitFor([&] { return Browser()->IsLoading(); }));
            if (c.way == Way::StopWhileThePageRewritesItsEntry)
                Eval(QStringLiteral("history.replaceState({}, '', '/page.html?rewritten'); 1"));
            Browser()->StopLoad();
        }
        ASSERT_TRUE(WaitLoaded());
        EXPECT_TRUE(Browser()->GetURL().startsWith(server.Url(QStringLiteral("/page.html"))));
        EXPECT_FALSE(Browser()->GetURL().contains(QLatin1Char('#')));
        Eval(QStringLiteral("alert('still stopped'); 1"));
        Eval(QStringLiteral("1"));
        EXPECT_EQ(ui.Notices().size(), 2u);
        // The page moves on by itself: it stays stopped.
        Eval(QStringLiteral("location.href = '/own.html'; 1"));
        ASSERT_TRUE(WaitFor([&] { return Browser()->GetURL() == server.Url(QStringLiteral("/own.html")) &&
                                         !m_client->IsLoading(); }));
        Eval(QStringLiteral("alert('stopped still'); 1"));
        Eval(QStringLiteral("1"));
        EXPECT_EQ(ui.Notices().size(), 2u);

        // The user reloads it: a new document at the same address.
        m_client->Reload();
        ASSERT_TRUE(WaitLoaded());
        ui.AnswerNotice();
        Eval(QStringLiteral("alert('renewed'); 1"));
        ASSERT_TRUE(WaitFor([&] { return ui.Notices().size() == 3; }));
        EXPECT_EQ(ui.Notices()[2].checkBoxLabel, u"");
        m_client.reset();
    }
}

TEST_F(WorkViewTest, AlertBox_keepsThePageRunningAndTheViewClosable)
{
    ASSERT_TRUE(Open(kOtherTests, false));
    CScriptedUiSeam ui;
    ui.HoldNotice();  // the box stays up
    EXPECT_EQ(Eval(QStringLiteral("alert('first'); 42")).toInt(), 42);
    ASSERT_TRUE(WaitFor([&] { return ui.Notices().size() == 1; }));
    // While it is up the page goes on; its next alerts wait, a huge one cut short.
    EXPECT_EQ(Eval(QStringLiteral("alert('x'.repeat(5000000)); alert('third'); 7")).toInt(), 7);
    Eval(QStringLiteral("1"));
    EXPECT_EQ(ui.Notices().size(), 1u);
    ui.HoldNotice();
    ASSERT_TRUE(ui.CloseHeldNotice());
    ASSERT_TRUE(WaitFor([&] { return ui.Notices().size() == 2; }));
    EXPECT_EQ(ui.Notices()[1].text.size(), size_t(CPageDialogGate::kMaxAlertTextLength) + 1);
    EXPECT_EQ(ui.Notices()[1].text.back(), u'\u2026');

    // The view closes with the box up; closing the box afterwards reaches nothing.
    m_client.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(ui.CloseHeldNotice(true));
    QCoreApplication::processEvents();
    EXPECT_EQ(ui.Notices().size(), 2u);
}

// A page's boxes go with its document, whichever way it goes: the box that is up closes
// unanswered and the alerts waiting behind it go. The next document's own boxes show and stay
// (its first alert comes before its load has ended).
TEST_F(WorkViewTest, AlertBoxes_goWithTheirDocument)
{
    CLocalHttpServer server;
    ASSERT_TRUE(server.Start());
    server.Put(QStringLiteral("/loop.html"),
               QByteArrayLiteral("<title>loop</title><script>alert('start'); var n = 0;"
                                 " setInterval(function () { alert('left ' + n++); }, 20);</script>"));
    server.Put(QStringLiteral("/next.html"), QByteArrayLiteral("<title>next</title><script>alert('next');</script>"));
    const QString loop = server.Url(QStringLiteral("/loop.html"));
    const QString next = server.Url(QStringLiteral("/next.html"));
    enum ERoad { kTyped, kReload, kPageLeaves, kPageReloads, kBack, kRendererEnded };
    struct Case {
        const char* name;
        ERoad road;
        const char16_t* nextBox;  // the first box of the next document; null: none comes
    } const cases[] = {
        {"another address typed", kTyped, u"next"},
        {"reloaded", kReload, u"start"},
        {"the page goes elsewhere by itself", kPageLeaves, u"next"},
        {"the page reloads itself", kPageReloads, u"start"},
        {"back", kBack, u"next"},
        {"its renderer ends", kRendererEnded, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CScriptedUiSeam ui;
        if (c.road == kBack) {
            ui.AnswerNotice();
            ASSERT_TRUE(Open(next, false));
            ASSERT_TRUE(WaitFor([&] { return ui.Notices().size() == 1; }));
            ui.HoldNotice();
            m_client->LoadUrl(loop);
        } else {
            ui.HoldNotice();
            ASSERT_TRUE(Open(loop, false, false));
        }
        const size_t first = c.road == kBack ? 2 : 1;
        // The first box is up, the loop's alerts wait behind it.
        ASSERT_TRUE(WaitFor([&] { return ui.Notices().size() == first && !m_client->IsLoading(); }));
        ASSERT_TRUE(WaitFor([&] { return Eval(QStringLiteral("n")).toInt() >= 3; }));
        EXPECT_EQ(ui.Notices().back().text, u"start");
        ASSERT_EQ(ui.HeldNotices(), 1u);

        if (c.nextBox)
            ui.HoldNotice();
        switch (c.road) {
        case kTyped: m_client->LoadUrl(next); break;
        case kReload: m_client->Reload(); break;
        case kPageLeaves: Eval(QStringLiteral("setTimeout(function () { location.href = '/next.html'; }, 0); 1")); break;
        case kPageReloads: Eval(QStringLiteral("setTimeout(function () { location.reload(); }, 0); 1")); break;
        case kBack: Browser()->GoBack(); break;
        case kRendererEnded:
            m_client->SetStartupUrl(loop);  // nothing is loaded after it
            ASSERT_TRUE(Browser()->EndRenderer());
            break;
        }
        ASSERT_TRUE(WaitFor([&] { return ui.ClosedNotices() == 1; }));
        if (!c.nextBox) {
            WaitFor([] { return false; }, 300);
            EXPECT_EQ(ui.Notices().size(), first);
            EXPECT_EQ(ui.HeldNotices(), 0u);
            // The box closed by the program stopped nothing: the next document's alerts show.
            ui.AnswerNotice();
            Browser()->LoadURL(next);
            ASSERT_TRUE(WaitFor([&] { return ui.Notices().size() == first + 1; }));
            EXPECT_EQ(ui.Notices().back().text, u"next");
            continue;
        }
        ASSERT_TRUE(WaitFor([&] { return ui.Notices().size() == first + 1 && !m_client->IsLoading(); }));
        EXPECT_EQ(ui.Notices().back().text, c.nextBox);
        EXPECT_EQ(ui.Notices().back().checkBoxLabel, u"");
        Eval(QStringLiteral("1"));
        EXPECT_EQ(ui.HeldNotices(), 1u) << "the next document's box stays";
        EXPECT_EQ(ui.ClosedNotices(), 1u);
        if (c.road == kReload || c.road == kPageReloads) {
            m_client.reset();  // the loop goes on
            continue;
        }
        // The left page's waiting alerts went with it.
        ASSERT_TRUE(ui.CloseHeldNotice());
        Eval(QStringLiteral("1"));
        EXPECT_EQ(ui.Notices().size(), first + 1);
    }
}

// The program's own box: it hides with its tab and comes back with it, the same box still to be
// answered and the alerts waiting behind it kept; a box the program closes is no answer (its
// ticked stop counts for nothing).
TEST_F(WorkViewTest, AlertBox_hidesWithItsTabAndComesBack_andClosesUnanswered)
{
    CLocalHttpServer server;
    ASSERT_TRUE(server.Start());
    server.Put(QStringLiteral("/loop.html"),
               QByteArrayLiteral("<title>loop</title><script>alert('start'); var n = 0;"
                                 " setInterval(function () { alert('left ' + n++); }, 20);</script>"));
    server.Put(QStringLiteral("/next.html"), QByteArrayLiteral("<title>next</title><script>alert('next');</script>"));
    struct CQtSeamInstalled {
        CQtUiSeam seam;
        IUiSeam* previous = SetUiSeam(&seam);
        ~CQtSeamInstalled() { SetUiSeam(previous); }
    } qtSeam;
    // The box of the view that is up (boxes answered or closed are deleted first).
    auto box = [&]() -> QMessageBox* {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return m_osr ? m_osr->findChild<QMessageBox*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    };
    ASSERT_TRUE(Open(server.Url(QStringLiteral("/loop.html")), false));
    ASSERT_TRUE(WaitFor([&] { return box() && box()->isVisible(); }));
    const QPointer<QMessageBox> first = box();
    EXPECT_EQ(first->text(), QStringLiteral("start"));
    ASSERT_TRUE(WaitFor([&] { return Eval(QStringLiteral("n")).toInt() >= 3; }));

    // Another tab is chosen: the box hides with this one, the page goes on.
    m_host.activeTab = false;
    m_pane->hide();
    EXPECT_FALSE(first->isVisible());
    const int before = Eval(QStringLiteral("n")).toInt();
    ASSERT_TRUE(WaitFor([&] { return Eval(QStringLiteral("n")).toInt() > before; }));
    EXPECT_FALSE(first->isVisible());
    // Back to it: the same box, still up.
    m_pane->show();
    m_host.activeTab = true;
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->text(), QStringLiteral("start"));
    first->buttons().value(0)->click();
    ASSERT_TRUE(WaitFor([&] { return box() && box() != first.data() && box()->isVisible(); }));
    const QPointer<QMessageBox> second = box();
    EXPECT_EQ(second->text(), QStringLiteral("left 0"));  // the one waiting since before
    ASSERT_NE(second->checkBox(), nullptr);
    second->checkBox()->setChecked(true);

    // The page goes elsewhere by itself: its box closes unanswered, and the page is not stopped.
    Eval(QStringLiteral("setTimeout(function () { location.href = '/next.html'; }, 0); 1"));
    ASSERT_TRUE(WaitFor([&] { return second.isNull(); }));
    ASSERT_TRUE(WaitFor([&] { return box() && box()->isVisible(); }));
    EXPECT_EQ(box()->text(), QStringLiteral("next"));
}

TEST_F(WorkViewTest, LeaveQuestionAskedAgainAndAgain_isAskedOncePerBurst)
{
    CFakeClock clock;
    ASSERT_TRUE(Open(kOtherTests, false));
    m_host.messageBoxAnswer = IDCANCEL;
    // A page's own confirm() with the engine's words is the leave question to the client.
    const QString ask = QStringLiteral(
        "confirm('Are you sure you want to leave this page? Changes that you made may not be saved.')");
    EXPECT_EQ(Eval(QStringLiteral("var left = 0; for (var i = 0; i < 30; i++) if (") + ask +
                   QStringLiteral(") left++; left"))
                  .toInt(),
              29);
    EXPECT_EQ(m_host.messageBoxes.size(), 1u);
    clock.Advance(CPageDialogGate::kBurstMs);
    EXPECT_FALSE(Eval(ask).toBool());
    EXPECT_EQ(m_host.messageBoxes.size(), 2u);
}

// ---- context menu ----

TEST_F(WorkViewTest, ContextMenu_replacesPrintAndSourceWithTheViewsCommands)
{
    MakePage(kOtherTests, false);
    CWorkViewClient client(&m_host);
    auto build = [&]() {
        CMenuModel model;
        model.AddItem(kMenuIdBack, QStringLiteral("Back"));
        model.AddItem(kMenuIdForward, QStringLiteral("Forward"));
        model.AddSeparator();
        model.AddItem(kMenuIdPrint, QStringLiteral("Print"));
        model.AddItem(kMenuIdViewSource, QStringLiteral("Source"));
        CContextMenuParams params;
        params.typeFlags = kMenuTypePage;
        client.OnBeforeContextMenu(nullptr, params, model);
        std::vector<int> ids;
        for (int i = 0; i < model.GetCount(); ++i)
            ids.push_back(model.GetCommandIdAt(i));
        return ids;
    };
    const int sep = -1;
    m_host.enabledCommands = {kWorkViewCmdCheckPage, kWorkViewCmdSavePage};
    EXPECT_EQ(build(), (std::vector<int>{kMenuIdBack, kMenuIdForward, sep, 26505, 26500, sep, 26503, 26504, sep,
                                         26502}));
    m_host.enabledCommands = {kWorkViewCmdSavePage};
    m_host.devToolsShown = true;
    EXPECT_EQ(build(), (std::vector<int>{kMenuIdBack, kMenuIdForward, sep, 26505, 26501, sep, 26504, sep, 26502}));
    m_host.enabledCommands.clear();
    EXPECT_EQ(build(), (std::vector<int>{kMenuIdBack, kMenuIdForward, sep, 26505, 26501, sep, 26502}));

    // The texts come from the string table.
    CMenuModel model;
    CContextMenuParams params;
    params.typeFlags = kMenuTypePage;
    client.OnBeforeContextMenu(nullptr, params, model);
    EXPECT_EQ(model.GetLabelAt(0), QStringLiteral("웹브라우저에서 보기(&E)"));
    EXPECT_EQ(model.GetLabelAt(model.GetCount() - 1), QStringLiteral("요소 검사"));

    // A menu that is not of a page or frame stays as it is.
    CMenuModel link;
    link.AddItem(kMenuIdCopy, QStringLiteral("Copy"));
    params.typeFlags = kMenuTypeLink;
    client.OnBeforeContextMenu(nullptr, params, link);
    EXPECT_EQ(link.GetCount(), 1);
}

TEST_F(WorkViewTest, ContextMenuCommands_goToTheView)
{
    MakePage(kOtherTests, false);
    CWorkViewClient client(&m_host);
    CContextMenuParams params;
    for (int id : {26501, 26503, 26504, 26505})
        EXPECT_TRUE(client.OnContextMenuCommand(nullptr, params, id));
    EXPECT_EQ(m_host.commands, (std::vector<int>{5111, 1000, 1001, 5400}));
    EXPECT_FALSE(client.OnContextMenuCommand(nullptr, params, kMenuIdBack));
}

TEST_F(WorkViewTest, DevTools_openInTheBottomPane)
{
    ASSERT_TRUE(Open(kOtherTests, false));
    QWidget devPane(m_pane.get());
    devPane.resize(640, 200);
    m_host.devToolsPane = &devPane;
    CContextMenuParams params;
    params.x = 10;
    params.y = 10;
    EXPECT_TRUE(m_client->OnContextMenuCommand(Browser(), params, kWorkViewMenuShowDevTools));
    EXPECT_TRUE(Browser()->HasDevTools());
    EXPECT_EQ(m_host.shownPaneHeights, std::vector<int>{kDefaultDevToolsHeight});
    // Inspecting with the pane shown closes and opens again, at the remembered height.
    m_host.devToolsHeight = 180;
    EXPECT_TRUE(m_client->OnContextMenuCommand(Browser(), params, kWorkViewMenuInspect));
    EXPECT_EQ(m_host.paneHides, 1);
    EXPECT_EQ(m_host.shownPaneHeights, (std::vector<int>{kDefaultDevToolsHeight, 180}));
    EXPECT_TRUE(Browser()->HasDevTools());
    m_client->CloseDevTools();
    EXPECT_FALSE(Browser()->HasDevTools());
    EXPECT_FALSE(m_host.devToolsShown);
}

// ---- permissions, drags ----

TEST_F(WorkViewTest, Permissions_pageRequestsAreDenied)
{
    // A page of 127.0.0.1 is a secure context: the engine asks the client instead of refusing
    // by itself, as it does for the pseudo host.
    CLocalHttpServer server;
    ASSERT_TRUE(server.Start());
    server.Put(QStringLiteral("/p.html"), QByteArrayLiteral("<html><body>p</body></html>"));
    ASSERT_TRUE(Open(server.Url(QStringLiteral("/p.html")), false));
    ASSERT_TRUE(Eval(QStringLiteral("window.isSecureContext")).toBool());
    struct Case {
        const char* request;  // sets window.__answer
        const char* answer;
    } cases[] = {
        {"Notification.requestPermission().then(function(r) { window.__answer = r; })", "denied"},
        {"navigator.geolocation.getCurrentPosition(function() { window.__answer = 'granted'; },"
         " function(e) { window.__answer = 'denied ' + e.code; })",
         "denied 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        Eval(QStringLiteral("window.__answer = ''; ") + QString::fromUtf8(c.request) + QStringLiteral("; 1"));
        ASSERT_TRUE(WaitFor([&] { return !Eval(QStringLiteral("window.__answer")).toString().isEmpty(); }));
        EXPECT_EQ(Eval(QStringLiteral("window.__answer")).toString().toStdString(), c.answer);
    }
}

TEST_F(WorkViewTest, Drags_ofLinksAreRefused)
{
    MakePage(kOtherTests, false);
    CWorkViewClient client(&m_host);
    EXPECT_TRUE(client.OnDragEnter(nullptr, kDragOpLink));
    EXPECT_TRUE(client.OnDragEnter(nullptr, kDragOpCopy | kDragOpLink));
    EXPECT_FALSE(client.OnDragEnter(nullptr, kDragOpCopy | kDragOpMove));
}

// A file dragged onto a live or saved page's view, copy only as a file manager offers it, is
// refused before the page sees it; a web address dragged the same way is taken.
TEST_F(WorkViewTest, Drags_ofFilesAreRefusedOnTheView)
{
    for (bool saved : {false, true}) {
        SCOPED_TRACE(saved ? "saved" : "live");
        ASSERT_TRUE(Open(kOtherTests, saved));
        EXPECT_FALSE(DropUrls(m_osr, {QUrl::fromLocalFile(QDir::tempPath() + QStringLiteral("/page.html"))},
                              Qt::CopyAction));
        EXPECT_FALSE(DropUrls(m_osr, {QUrl(QStringLiteral("file:///etc/hostname"))}, Qt::CopyAction | Qt::MoveAction));
        EXPECT_TRUE(DropUrls(m_osr, {QUrl(kOtherTests)}, Qt::CopyAction));
        WaitLoaded();
        EXPECT_EQ(Browser()->GetURL(), kOtherTests);
        m_client.reset();
    }
}

// ---- downloads ----

TEST(DownloadName, isSanitised)
{
    struct Case {
        const char16_t* suggested;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"report.pdf", u"report.pdf"},
        {u"../../.bashrc", u"bashrc"},
        {u"/etc/passwd", u"passwd"},
        {u"C:\\Windows\\evil.exe", u"evil.exe"},
        {u"..\\..\\x.txt", u"x.txt"},
        {u"...hidden", u"hidden"},
        {u" .profile", u"profile"},
        {u"a\nb\tc\x7f.txt", u"abc.txt"},
        {u"name\u202Etxt.exe", u"nametxt.exe"},
        {u"trailing. . ", u"trailing"},
        {u"", u"download"},
        {u"..", u"download"},
        {u"dir/", u"download"},
        {u"\u00c9t\u00e9 \ud55c\uae00.zip", u"\u00c9t\u00e9 \ud55c\uae00.zip"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SanitizeDownloadName(QString::fromUtf16(c.suggested)), QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.suggested).toStdString();
    const QString longName = QString(300, QLatin1Char('a')) + QStringLiteral(".tar.gz");
    const QString cut = SanitizeDownloadName(longName);
    EXPECT_EQ(cut.size(), 200);
    EXPECT_TRUE(cut.endsWith(QLatin1String("a.gz")));
}

TEST_F(WorkViewTest, Download_onLivePageAsksWhereUnderDocuments)
{
    ASSERT_TRUE(Open(kOtherTests, false));
    CScriptedUiSeam ui;
    const QString target = QDir(CWorkViewClient::DownloadFolder()).filePath(QStringLiteral("saved-logo.png"));
    QFile::remove(target);
    ui.AnswerFileDialog(reinterpret_cast<const char16_t*>(target.utf16()));
    Browser()->StartDownload(QStringLiteral("http://tests/logo.png"));
    ASSERT_TRUE(WaitFor([&] { return ui.FileDialogs().size() == 1 && QFileInfo(target).size() > 0; }));
    const CFileDialogRequest& request = ui.FileDialogs()[0];
    EXPECT_FALSE(request.open);
    EXPECT_EQ(Q(request.initialFile.Get()), QDir(CWorkViewClient::DownloadFolder()).filePath("logo.png"));
    EXPECT_TRUE(CWorkViewClient::DownloadFolder().startsWith(QDir::homePath()));
}

TEST_F(WorkViewTest, DownloadStorm_bringsOneQuestion_thenOneMorePerClickOfTheUser)
{
    ASSERT_TRUE(Open(kOtherTests, false));
    CScriptedUiSeam ui;
    int requests = 0;
    QObject counter;
    QObject::connect(WebEngineProfile(), &QWebEngineProfile::downloadRequested, &counter,
                     [&](QWebEngineDownloadRequest*) { ++requests; });
    // Downloads of the page's own links, each a new address (the engine lets about ten a second
    // through).
    Eval(QStringLiteral("window.fetchLogo = function(i) { var a = document.createElement('a');"
                        " a.href = '/logo.png?' + i; a.download = 'logo' + i + '.png';"
                        " document.body.appendChild(a); a.click(); }; 1"));
    // The first request is asked; the rest come while its dialog is open and after it.
    ui.CancelFileDialog();
    ui.WhileFileDialogOpen([&] { WaitFor([&] { return requests >= 10; }, 5000); });
    Eval(QStringLiteral("for (var i = 0; i < 30; i++) setTimeout(fetchLogo, i * 100, i); 1"));
    // (The engine may drop one or two of them by itself.)
    ASSERT_TRUE(WaitFor([&] { return requests >= 25; })) << requests;
    KstWaitUntil([] { return false; }, 1500);
    EXPECT_EQ(ui.FileDialogs().size(), 1u);

    // Without the user the page gets no more; a click of the user in the page allows one.
    int before = requests;
    Eval(QStringLiteral("fetchLogo(100); 1"));
    ASSERT_TRUE(WaitFor([&] { return requests > before; })) << requests;
    Eval(QStringLiteral("1"));
    EXPECT_EQ(ui.FileDialogs().size(), 1u);
    QTest::mouseClick(Browser()->GetView()->focusProxy(), Qt::LeftButton, {}, QPoint(5, 5));
    ui.CancelFileDialog();
    before = requests;
    Eval(QStringLiteral("fetchLogo(101); setTimeout(fetchLogo, 300, 102); 1"));
    ASSERT_TRUE(WaitFor([&] { return requests >= before + 2; })) << requests;
    Eval(QStringLiteral("1"));
    EXPECT_EQ(ui.FileDialogs().size(), 2u);
}

TEST_F(WorkViewTest, Download_onSavedPageIsRefused)
{
    ASSERT_TRUE(Open(kOtherTests, true));
    CScriptedUiSeam ui;  // no dialog may be asked for
    const int before = static_cast<int>(QDir(CWorkViewClient::DownloadFolder()).entryList(QDir::Files).size());
    Browser()->StartDownload(QStringLiteral("http://tests/logo.png"));
    // The refusal is decided in the download callback; a script round trip lets it run.
    Eval(QStringLiteral("1"));
    Eval(QStringLiteral("2"));
    EXPECT_EQ(static_cast<int>(QDir(CWorkViewClient::DownloadFolder()).entryList(QDir::Files).size()), before);
    EXPECT_TRUE(ui.FileDialogs().empty());
}
