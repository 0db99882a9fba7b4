// Browser operations and client callbacks: focus report, keys, dialogs, popups, pixels, zoom,
// DevTools, downloads, closing.
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QFile>
#include <QWebEngineDownloadRequest>
#include <QWebEngineScript>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "platform/web/webinternal.h"
#include "support/local_http_server.h"
#include "support/test_env.h"
#include "webtest.h"

namespace {

// Scripts run in the page's main world see the page's own globals, such as window.keys; Eval calls
// that pass 0 below name the same world.
constexpr int kMainWorld = QWebEngineScript::MainWorld;

void Focus(CWebBrowser* b, const char* id)
{
    // The trailing 1 gives the script a plain value as its result, since focus() itself returns
    // undefined.
    Eval(b, QStringLiteral("document.getElementById('%1').focus(); 1").arg(QLatin1String(id)), kMainWorld);
}

}  // namespace

TEST_F(WebTest, Focus_reportsOnlyChangesOfEditability)
{
    ServeTests({{"/f.html", "<input id=a><input id=b type=password><button id=c>c</button>"
                            "<div id=d contenteditable>d</div><iframe id=fr src='frame.html'></iframe>"},
                {"/frame.html", "<textarea id=t></textarea>"}});
    CWebBrowser* b = Open(QStringLiteral("http://tests/f.html"), false);
    ASSERT_TRUE(WaitLoaded(client, 0));
    b->SetFocus(true);

    Focus(b, "c");  // a button first: nothing to report
    Focus(b, "a");
    ASSERT_TRUE(WaitUntil([&] { return client.focusReports.size() == 1; }));
    Focus(b, "b");  // text field to text field: no change
    Focus(b, "c");
    ASSERT_TRUE(WaitUntil([&] { return client.focusReports.size() == 2; }));
    Focus(b, "d");
    ASSERT_TRUE(WaitUntil([&] { return client.focusReports.size() == 3; }));
    // Trace: the button leaves the start state not editable (no report), a reports true, the
    // password field keeps editability (no report), c reports false, the contenteditable div
    // reports true: three reports.
    EXPECT_EQ(client.focusReports, std::vector<bool>({true, false, true}));
    EXPECT_TRUE(b->IsFocusOnEditable());

    // Leaving the field for nothing reports false; a text area in a frame reports true.
    Eval(b, QStringLiteral("document.activeElement.blur(); 1"), kMainWorld);
    // Blurring leaves focus on no element, which counts as not editable, giving the fourth report,
    // false; the textarea inside the frame gives the fifth, true.
    ASSERT_TRUE(WaitUntil([&] { return client.focusReports.size() == 4; }));
    Eval(b, QStringLiteral("document.getElementById('fr').contentDocument.getElementById('t').focus(); 1"),
         kMainWorld);
    ASSERT_TRUE(WaitUntil([&] { return client.focusReports.size() == 5; }));
    EXPECT_EQ(client.focusReports, std::vector<bool>({true, false, true, false, true}));
}

TEST_F(WebTest, Keys_preKeyHandlerSeesKeysAndCanConsumeThem)
{
    ServeTests({{"/k.html", "<script>window.keys = ''; addEventListener('keydown', function (e) { keys += e.key; });"
                            "</script><input id=a>"}});
    CWebBrowser* b = Open(QStringLiteral("http://tests/k.html"), false);
    ASSERT_TRUE(WaitLoaded(client, 0));
    // Returning true consumes the key: a space (Windows key code 0x20) outside an editable field
    // never reaches the page, which is why keys ends as 'x' and not ' x'.
    client.preKey = [](const CKeyEvent& e) { return e.windowsKeyCode == 0x20 && !e.focusOnEditableField; };
    b->SetFocus(true);
    // Keys go to the view's focus proxy, the widget that takes its keyboard input.
    QWidget* target = b->GetView()->focusProxy();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, Qt::Key_Space);
    QTest::keyClick(target, Qt::Key_X);
    ASSERT_TRUE(WaitForJs(b, QStringLiteral("keys == 'x'"), kMainWorld));
    // The client records the consumed space too: its raw key down and its char event come first,
    // the x's events after them.
    ASSERT_GE(client.keys.size(), 4u);
    EXPECT_EQ(client.keys[0].type, kKeyEventRawKeyDown);
    EXPECT_EQ(client.keys[0].windowsKeyCode, 0x20);
    EXPECT_EQ(client.keys[1].type, kKeyEventChar);
    EXPECT_EQ(client.keys[1].character, u' ');

    // In a text field the space goes through (the page sees it).
    Focus(b, "a");
    // Editability reaches the browser asynchronously, so the space is sent only once the browser
    // knows the caret is in the field.
    ASSERT_TRUE(WaitUntil([&] { return b->IsFocusOnEditable(); }));
    QTest::keyClick(target, Qt::Key_Space);
    // 'x ' shows that this time the space reached the page's keydown listener.
    ASSERT_TRUE(WaitForJs(b, QStringLiteral("keys == 'x '"), kMainWorld));
    EXPECT_TRUE(client.keys.back().focusOnEditableField);
}

TEST_F(WebTest, Dialogs_clientAnswersAlertConfirmAndPrompt)
{
    ServeTests({{"/d.html", "<script>alert('hello'); window.c = confirm('sure?'); window.p = prompt('name', 'x');"
                            "window.p2 = prompt('again');</script>"}});
    QStringList seen;
    // Each call is recorded as type:message:default; the expected list shows alert as 0, confirm
    // as 1 and prompt as 2. Returning true answers the dialog with r, whose success stays false
    // unless set, so the second prompt returns null.
    client.dialogs = [&](EJSDialogType type, const QString& message, const QString& def, CJSDialogResult& r) {
        seen << QStringLiteral("%1:%2:%3").arg(type).arg(message, def);
        if (type == kJSDialogConfirm)
            r.success = true;
        if (type == kJSDialogPrompt && message == QLatin1String("name")) {
            r.success = true;
            r.userInput = QStringLiteral("kim");
        }
        return true;  // the second prompt stays cancelled
    };
    CWebBrowser* b = Open(QStringLiteral("http://tests/d.html"), false);
    ASSERT_TRUE(WaitLoaded(client, 0));
    EXPECT_EQ(seen, QStringList({QStringLiteral("0:hello:"), QStringLiteral("1:sure?:"), QStringLiteral("2:name:x"),
                                 QStringLiteral("2:again:")}));
    EXPECT_EQ(Eval(b, QStringLiteral("JSON.stringify([c, p, p2])"), kMainWorld).toString(),
              QStringLiteral("[true,\"kim\",null]"));
}

TEST_F(WebTest, Popup_addressIsReportedAndCancelledPopupOpensNothing)
{
    ServeTests({{"/o.html", "<script>window.w = window.open('http://tests/popup.html?x=1');</script>"}});
    CWebBrowser* b = Open(QStringLiteral("http://tests/o.html"), false);
    ASSERT_TRUE(WaitLoaded(client, 0));
    // The popup's address is reported as the page asked it, query included; with only one browser
    // created, no browser was opened for it.
    ASSERT_TRUE(WaitUntil([&] { return !client.popups.isEmpty(); }));
    EXPECT_EQ(client.popups, QStringList({QStringLiteral("http://tests/popup.html?x=1")}));
    EXPECT_EQ(client.created.size(), 1u);  // only the browser itself
    (void)b;
}

TEST_F(WebTest, Pixels_grabShowsThePageAlsoWhenHidden)
{
    ServeTests({{"/red.html", "<body style='margin:0;background:#ff0000'></body>"},
                {"/blue.html", "<body style='margin:0;background:#0000ff'></body>"}});
    CWebBrowser* b = Open(QStringLiteral("http://tests/red.html"), false);
    ASSERT_TRUE(WaitLoaded(client, 0));
    QImage image = b->GrabPixelsNow();
    ASSERT_FALSE(image.isNull());
    // The grab has the host's 640x480 size scaled by the device pixel ratio, so pixel (10, 10)
    // lies inside the page.
    EXPECT_EQ(image.size(), QSize(640, 480) * image.devicePixelRatio());
    EXPECT_EQ(image.pixelColor(10, 10), QColor(255, 0, 0));

    // Hidden (a tab in the back): made visible for the grab, hidden again afterwards.
    b->WasHidden(true);
    b->LoadURL(QStringLiteral("http://tests/blue.html"));
    ASSERT_TRUE(WaitLoaded(client, 1));
    // The grab shows the page although the browser is hidden; afterwards the view must be hidden
    // again, still a child of the host and filling its rect.
    image = b->GrabPixelsNow();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.pixelColor(10, 10), QColor(0, 0, 255));
    EXPECT_FALSE(b->GetView()->isVisible());
    EXPECT_EQ(b->GetView()->parentWidget(), host.get());
    EXPECT_EQ(b->GetView()->geometry(), host->rect());

    // The same when the whole host is hidden.
    host->hide();
    b->WasHidden(false);
    b->LoadURL(QStringLiteral("http://tests/red.html"));
    ASSERT_TRUE(WaitLoaded(client, 2));
    // With the whole host hidden the grab still shows the page; showing the host again shows the
    // view, since WasHidden(false) was set.
    image = b->GrabPixelsNow();
    EXPECT_EQ(image.pixelColor(10, 10), QColor(255, 0, 0));
    host->show();
    EXPECT_TRUE(b->GetView()->isVisible());
}

// A grab right after the page changed shows the change, not the picture the view held before;
// also for a page of a web site (its own renderer process, not the one the view started with).
// The page has text: before its first contentful paint the engine holds back new pictures.
TEST_F(WebTest, Pixels_grabAfterAChangeShowsTheChange)
{
    CLocalHttpServer server;
    ASSERT_TRUE(server.Start());
    server.Put(QStringLiteral("/red.html"), "<body style='margin:0;background:#ff0000'><p style='margin:100px'>Text</p></body>");
    CWebBrowser* b = Open(server.Url(QStringLiteral("/red.html")), false);
    ASSERT_TRUE(WaitLoaded(client, 0));
    EXPECT_EQ(b->GrabPixelsNow().pixelColor(10, 10), QColor(255, 0, 0));
    // Each colour differs from the one before it and the grab follows the script at once, so a
    // grab that returned the view's earlier picture would fail.
    for (const char* colour : {"#0000ff", "#00ff00", "#ff0000"}) {
        b->ExecuteJavaScript(QStringLiteral("document.body.style.background = '%1';").arg(QLatin1String(colour)));
        const QImage image = b->GrabPixelsNow();
        EXPECT_EQ(image.pixelColor(10, 10), QColor(QLatin1String(colour))) << colour;
    }
}

// A grab right after a new page of the same site loaded shows that page, also while it has no text
// or image yet (the engine does not hold its pictures back, showing the page before).
TEST_F(WebTest, Pixels_grabRightAfterANewPageWithoutTextShowsThatPage)
{
    CLocalHttpServer server;
    ASSERT_TRUE(server.Start());
    server.Put(QStringLiteral("/blue.html"), "<body style='margin:0;background:#0000ff'><p style='margin:100px'>Text</p></body>");
    server.Put(QStringLiteral("/red.html"), "<body style='margin:0;background:#ff0000'></body>");
    CWebBrowser* b = Open(server.Url(QStringLiteral("/blue.html")), false);
    ASSERT_TRUE(WaitLoaded(client, 0));
    EXPECT_EQ(b->GrabPixelsNow().pixelColor(10, 10), QColor(0, 0, 255));
    b->LoadURL(server.Url(QStringLiteral("/red.html")));
    ASSERT_TRUE(WaitLoaded(client, 1));
    // Compared as #rrggbb text, which gtest prints readably when the colours differ.
    EXPECT_EQ(b->GrabPixelsNow().pixelColor(10, 10).name().toStdString(), "#ff0000");
}

// Trace of the rule: X joins the last --disable-features list, an empty list becomes just X, a
// quoted list gets ,X after the quote, a list already holding X stays as it is, XY is not X, and
// --x-disable-features is another switch, so a new one is appended.
TEST(EngineSwitches, aDisabledFeatureJoinsTheLastListOfDisabledFeatures)
{
    struct Case {
        const char* flags;
        const char* expected;
    };
    const Case cases[] = {
        {"", "--disable-features=X"},
        {"--no-first-run", "--no-first-run --disable-features=X"},
        {"--disable-features=A,B --no-first-run", "--disable-features=A,B,X --no-first-run"},
        {"--disable-features=A --disable-features=B", "--disable-features=A --disable-features=B,X"},
        {"--disable-features=", "--disable-features=X"},
        {"--disable-features=\"A,B\"", "--disable-features=\"A,B\",X"},
        {"--disable-features=A,X,B", "--disable-features=A,X,B"},       // there already
        {"--disable-features=XY", "--disable-features=XY,X"},           // another feature
        {"--x-disable-features=A", "--x-disable-features=A --disable-features=X"},  // another switch
    };
    for (const Case& c : cases)
        EXPECT_EQ(WithDisabledEngineFeature(c.flags, "X"), c.expected) << c.flags;
}

TEST_F(WebTest, Zoom_levelIsAPowerOfOnePointTwo)
{
    CWebBrowser* b = Open(QString(), false);
    ASSERT_TRUE(WaitLoaded(client, 0));
    b->SetZoomLevel(1.0);
    EXPECT_NEAR(b->GetPage()->zoomFactor(), 1.2, 1e-9);
    b->SetZoomLevel(-1.0);
    EXPECT_NEAR(b->GetPage()->zoomFactor(), 1.0 / 1.2, 1e-9);
    b->SetZoomLevel(10.05);  // beyond the engine's range: clamped there, the level kept
    EXPECT_NEAR(b->GetPage()->zoomFactor(), 5.0, 1e-9);
    EXPECT_DOUBLE_EQ(b->GetZoomLevel(), 10.05);
    b->SetZoomLevel(0);
    EXPECT_NEAR(b->GetPage()->zoomFactor(), 1.0, 1e-9);
}

TEST_F(WebTest, DevTools_openInAPaneAndClose)
{
    CWebBrowser* b = Open(QString(), false);
    ASSERT_TRUE(WaitLoaded(client, 0));
    QWidget pane(host.get());
    pane.setGeometry(0, 300, 640, 180);
    pane.show();
    b->ShowDevTools(&pane);
    ASSERT_TRUE(b->HasDevTools());
    // The DevTools view is made as a child of the given pane and fills its rect; asking again
    // reuses it, so the pane keeps one view.
    auto* dev = pane.findChild<QWebEngineView*>();
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(b->GetPage()->devToolsPage(), dev->page());
    EXPECT_EQ(dev->geometry(), pane.rect());
    b->ShowDevTools(&pane);  // again: the same view
    EXPECT_EQ(pane.findChildren<QWebEngineView*>().size(), 1);
    b->CloseDevTools();
    EXPECT_FALSE(b->HasDevTools());
    // Closing detaches the DevTools page from the inspected page as well.
    EXPECT_EQ(b->GetPage()->devToolsPage(), nullptr);
}

TEST_F(WebTest, Download_goesToTheBrowserWhosePageStartedIt)
{
    auto files = std::make_shared<CPageTableFactory>();
    files->pages["/file.bin"] = "downloaded bytes";
    files->mimeType = "application/octet-stream";
    ASSERT_TRUE(RegisterSchemeHandlerFactory(QStringLiteral("client"), QStringLiteral("files"), files));
    CRecordingClient other;
    CWebBrowser* first = Open(QString(), false, &other);
    CWebBrowser* second = Open(QString(), false);
    ASSERT_TRUE(WaitLoaded(other, 0) && WaitLoaded(client, 0));
    // Saved under the test run's private folder, which is removed at the end of the run.
    const QString target = QString::fromStdString(TestRoot()) + QStringLiteral("/saved.bin");
    CWebBrowser* asked = nullptr;
    QString suggested;
    client.beforeDownload = [&](CWebBrowser* browser, const CDownloadItem& item, const QString& name,
                                CDownloadCallback& callback) {
        asked = browser;
        suggested = name;
        // The client is asked before any path is chosen: the item is in progress and has no full
        // path yet; Continue gives it the target.
        EXPECT_TRUE(item.IsInProgress());
        EXPECT_TRUE(item.GetFullPath().isEmpty());
        callback.Continue(target, false);
    };
    second->StartDownload(QStringLiteral("client://files/file.bin"));
    // Waits for an update whose flag is true, which marks the finished download; the refused case
    // below expects false instead.
    ASSERT_TRUE(WaitUntil([&] {
        return !client.downloadUpdates.empty() && client.downloadUpdates.back().second;
    }));
    EXPECT_EQ(asked, second);
    EXPECT_EQ(suggested, QStringLiteral("file.bin"));
    // The other browser's client got no update, so the download went only to the browser whose
    // page started it.
    EXPECT_TRUE(other.downloadUpdates.empty());
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("downloaded bytes"));
    (void)first;
    first->Close();

    // No decision: refused, nothing written.
    client.beforeDownload = nullptr;
    client.downloadUpdates.clear();
    second->StartDownload(QStringLiteral("client://files/file.bin"));
    ASSERT_TRUE(WaitUntil([&] { return !client.downloadUpdates.empty(); }));
    EXPECT_FALSE(client.downloadUpdates.back().second);
}

TEST_F(WebTest, Download_whosePageClosedBeforeItWasSettledIsRefused)
{
    auto files = std::make_shared<CPageTableFactory>();
    files->pages["/late.bin"] = "late bytes";
    files->mimeType = "application/octet-stream";
    ASSERT_TRUE(RegisterSchemeHandlerFactory(QStringLiteral("client"), QStringLiteral("late"), files));
    CWebBrowser* browser = Open(QString(), false);
    ASSERT_TRUE(WaitLoaded(client, 0));
    bool asked = false;
    client.beforeDownload = [&](CWebBrowser*, const CDownloadItem&, const QString&, CDownloadCallback&) {
        asked = true;
    };
    // The engine asks about the download only after the page has gone.
    QPointer<QWebEngineDownloadRequest> request;
    // The profile signal catches the engine's download request even though the browser that
    // started it is gone by then.
    const QMetaObject::Connection seen = QObject::connect(
        WebEngineProfile(), &QWebEngineProfile::downloadRequested, WebEngineProfile(),
        [&](QWebEngineDownloadRequest* r) { request = r; });
    QPointer<CWebBrowser> guard = browser;
    browser->StartDownload(QStringLiteral("client://late/late.bin"));
    browser->Close();
    // The QPointer turns null once the closed browser object is deleted, so the download request
    // arrives only after that.
    ASSERT_TRUE(WaitUntil([&] { return guard.isNull(); }));
    const bool arrived = WaitUntil([&] { return !request.isNull(); });
    // Disconnected before the assertion, which may return early, so the lambda cannot write to
    // request after this test's locals are gone.
    QObject::disconnect(seen);
    ASSERT_TRUE(arrived);
    EXPECT_EQ(request->state(), QWebEngineDownloadRequest::DownloadCancelled);
    EXPECT_FALSE(asked);
}

TEST_F(WebTest, Close_tellsTheClientCancelsQueriesAndEndsTheBrowser)
{
    ServeTests({{"/q.html", "<script>cefQuery({request: 'wait'});</script>"}});
    // The handler returns true without answering, leaving the query pending, so Close has one to
    // cancel.
    auto& handler = AddHandler([](const auto&, const CQueryCallbackRef&) { return true; });
    CWebBrowser* b = Open(QStringLiteral("http://tests/q.html"), true);
    ASSERT_TRUE(WaitUntil([&] { return handler.seen.size() == 1; }));
    const int id = b->GetIdentifier();
    EXPECT_EQ(CWebBrowser::FromIdentifier(id), b);
    CWebBrowserRef ref = b;
    b->Close();
    // Close tells the client and cancels the query at once; the browser object itself goes later,
    // when ref turns null, and then its identifier finds nothing.
    EXPECT_EQ(client.closed, std::vector<CWebBrowser*>({b}));
    EXPECT_EQ(handler.canceled.size(), 1u);
    EXPECT_TRUE(b->IsClosing());
    ASSERT_TRUE(WaitUntil([&] { return ref.isNull(); }));
    EXPECT_EQ(CWebBrowser::FromIdentifier(id), nullptr);

    // window.close() asks the client; without objection the browser closes.
    ServeTests({{"/c.html", "<script>setTimeout(function () { window.close(); }, 0);</script>"}});
    // window.close() runs from a timeout after loading; with no objection from the client the
    // browser is closed and ref becomes null.
    CWebBrowserRef closing = Open(QStringLiteral("http://tests/c.html"), true);
    ASSERT_TRUE(WaitUntil([&] { return closing.isNull(); }));
    EXPECT_EQ(client.closed.size(), 2u);
}

TEST_F(WebTest, Permissions_areDeniedByDefault)
{
    // A secure custom scheme would be needed for most features; notifications answer at once.
    ServeTests({{"/n.html", "<script>window.r = ''; Notification.requestPermission().then(function (p) { r = p; });"
                            "</script>"}});
    CWebBrowser* b = Open(QStringLiteral("http://tests/n.html"), false);
    ASSERT_TRUE(WaitForJs(b, QStringLiteral("window.r"), kMainWorld));
    // Notification.requestPermission resolves without a prompt, and the permission is denied.
    EXPECT_EQ(Eval(b, QStringLiteral("r"), kMainWorld).toString(), QStringLiteral("denied"));
}

TEST_F(WebTest, Engine_profileIsOffTheRecordWithKoreanLanguage)
{
    CWebBrowser* b = Open(QString(), false);
    ASSERT_TRUE(WaitLoaded(client, 0));
    EXPECT_TRUE(WebEngineProfile()->isOffTheRecord());
    EXPECT_EQ(Eval(b, QStringLiteral("navigator.languages[0]"), kMainWorld).toString(), QStringLiteral("ko"));
    EXPECT_EQ(CWebBrowser::FromPage(b->GetPage()), b);
}

TEST_F(WebTest, BeforeBrowse_seesAskedAddressesAndCanCancel)
{
    ServeTests({{"/start.html", "<iframe src='frame.html'></iframe><a id=go href='http://tests/next.html'>go</a>"
                                "<a id=no href='blocked.html'>no</a>"},
                {"/frame.html", "<p>frame</p>"},
                {"/next.html", "<p>next</p>"},
                {"/blocked.html", "<p>blocked</p>"}});
    struct CBrowseClient final : CRecordingClient {
        QStringList browsed;
        // Every address the browser is asked to go to is recorded as url, isMainFrame, isRedirect,
        // the bools as 1 or 0; returning true cancels, here for blocked.html only.
        bool OnBeforeBrowse(CWebBrowser*, const QString& url, bool isMainFrame, bool isRedirect, bool) override
        {
            browsed << QStringLiteral("%1 %2 %3").arg(url).arg(isMainFrame).arg(isRedirect);
            return url.endsWith(QLatin1String("blocked.html"));
        }
    } c;
    CWebBrowser* b = Open(QStringLiteral("http://tests/start.html"), false, &c);
    ASSERT_TRUE(WaitLoaded(c, 0));
    Eval(b, QStringLiteral("document.getElementById('no').click(); 1"), kMainWorld);
    // Three entries: the start page, its frame and the cancelled blocked.html; next.html then
    // makes the fourth.
    ASSERT_TRUE(WaitUntil([&] { return c.browsed.size() == 3; }));
    Eval(b, QStringLiteral("document.getElementById('go').click(); 1"), kMainWorld);
    ASSERT_TRUE(WaitLoaded(c, 1));
    // The pseudo host's step to the internal scheme is not shown as a redirect.
    EXPECT_EQ(c.browsed, QStringList({QStringLiteral("http://tests/start.html 1 0"),
                                      QStringLiteral("http://tests/frame.html 0 0"),
                                      QStringLiteral("http://tests/blocked.html 1 0"),
                                      QStringLiteral("http://tests/next.html 1 0")}));
    // The cancelled link left the page where it was; only next.html was loaded.
    EXPECT_EQ(b->GetURL(), QStringLiteral("http://tests/next.html"));
    b->Close();
}

TEST_F(WebTest, ContextMenu_clientChangesTheModelAndGetsTheCommand)
{
    ServeTests({{"/m.html", "<body style='height:400px'><p>text</p></body>"}});
    struct CMenuClient final : CRecordingClient {
        std::vector<CContextMenuParams> params;
        QList<int> standardIds;
        int command = 0;
        bool empty = false;
        // Records the engine's own item ids, then removes Print and adds a user item; with empty
        // set, clears the whole model.
        void OnBeforeContextMenu(CWebBrowser*, const CContextMenuParams& p, CMenuModel& model) override
        {
            params.push_back(p);
            standardIds.clear();
            for (int i = 0; i < model.GetCount(); ++i)
                standardIds << model.GetCommandIdAt(i);
            model.Remove(kMenuIdPrint);
            model.AddItem(kMenuIdUserFirst + 5, QStringLiteral("mine"));
            if (empty)
                model.Clear();
        }
        bool OnContextMenuCommand(CWebBrowser*, const CContextMenuParams&, int id) override
        {
            command = id;
            return true;
        }
    } c;
    CWebBrowser* b = Open(QStringLiteral("http://tests/m.html"), false, &c);
    ASSERT_TRUE(WaitLoaded(c, 0));
    QWidget* target = b->GetView()->focusProxy();
    QTest::mouseClick(target, Qt::RightButton, {}, QPoint(50, 200));
    ASSERT_TRUE(WaitUntil([&] { return !c.params.empty(); }));
    EXPECT_EQ(c.params[0].typeFlags & kMenuTypePage, kMenuTypePage);
    EXPECT_EQ(c.params[0].pageUrl, QStringLiteral("http://tests/m.html"));
    EXPECT_EQ(c.params[0].x, 50);
    // -1 is the separator's id in the model; the menu shown afterwards lacks Print and ends with
    // the added item.
    EXPECT_EQ(c.standardIds, QList<int>({kMenuIdBack, kMenuIdForward, -1, kMenuIdPrint, kMenuIdViewSource}));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QStringList labels;
    for (QAction* a : menu->actions())
        labels << (a->isSeparator() ? QStringLiteral("-") : a->text());
    // The engine's items speak the program's language.
    EXPECT_EQ(labels, QStringList({QStringLiteral("뒤로(&B)"), QStringLiteral("앞으로(&F)"), QStringLiteral("-"),
                                   QStringLiteral("소스 보기(&O)"), QStringLiteral("mine")}));
    // Triggering the added item delivers its id, kMenuIdUserFirst + 5, to OnContextMenuCommand.
    menu->actions().last()->trigger();
    menu->close();
    EXPECT_EQ(c.command, kMenuIdUserFirst + 5);

    // An emptied model shows no menu.
    c.empty = true;
    QTest::mouseClick(target, Qt::RightButton, {}, QPoint(60, 200));
    ASSERT_TRUE(WaitUntil([&] { return c.params.size() == 2; }));
    // A cleared model still reaches the client, but no popup menu is shown.
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    b->Close();
}

// 삭제 removes the selection of the focused field, in the page or in a frame of it, and with
// nothing selected removes nothing: the context menu shows it greyed, and the command itself
// (as the main window's edit menu runs it) leaves the field as it is.
TEST_F(WebTest, ContextMenu_deleteRemovesTheSelectionOnlyWhereverTheFieldIs)
{
    // The field tells its page what it holds and what is selected in it.
    const QByteArray field =
        "<body style='margin:8px'><input id=f value='abc def' style='width:300px;font:16px monospace'>"
        "<script>var f = document.getElementById('f');"
        "function tell(m) { if (window.parent !== window) parent.postMessage(m, '*'); else window.got = m; }"
        "addEventListener('message', function (e) {"
        " if (e.data === 'value?') tell('value:' + f.value);"
        " if (e.data === 'selection?') tell('selection:' + f.selectionStart + ',' + f.selectionEnd); });"
        "</script></body>";
    CLocalHttpServer other;  // another origin
    ASSERT_TRUE(other.Start());
    other.Put(QStringLiteral("/inner.html"), field);
    const QByteArray framed = "<body style='margin:0'><script>window.got = '';"
                              "addEventListener('message', function (e) { window.got = e.data; });</script>"
                              "<iframe id=fr style='position:absolute;left:40px;top:30px;width:400px;height:80px;"
                              "border:0' src='%1'></iframe></body>";
    // %1 in the frame page is replaced by a frame address of the same origin or of the other
    // server.
    ServeTests({{"/top.html", field},
                {"/inner.html", field},
                {"/same.html", QByteArray(framed).replace("%1", "http://tests/inner.html")},
                {"/cross.html", QByteArray(framed).replace("%1", other.Url(QStringLiteral("/inner.html")).toUtf8())}});

    struct Case {
        const char* name;
        const char* page;
        bool inFrame;
        bool select;  // "def" selected by keys; else the caret at the end
    };
    const Case cases[] = {
        {"selection in the page's field", "/top.html", false, true},
        {"caret in the page's field", "/top.html", false, false},
        {"selection in a field of a frame of the page's origin", "/same.html", true, true},
        {"caret in a field of a frame of the page's origin", "/same.html", true, false},
        {"selection in a field of a frame of another origin", "/cross.html", true, true},
        {"caret in a field of a frame of another origin", "/cross.html", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own client and browser, so load counts start at 0 again; SCOPED_TRACE
        // names the failing case.
        CRecordingClient client;
        CWebBrowser* b = Open(QStringLiteral("http://tests") + c.page, false, &client);
        ASSERT_TRUE(WaitLoaded(client, 0));
        // What the field answers to a question (its frame may still be loading: asked again).
        auto told = [&] { return Eval(b, QStringLiteral("window.got || ''"), 0).toString(); };
        // Asks again until the field answers as expected, each try clearing got, posting the
        // question and waiting up to 500 ms; the last answer is returned so a failing ASSERT_EQ
        // shows it.
        auto answer = [&](const char* question, const QString& expected) {
            QString last;
            WaitUntil([&] {
                Eval(b,
                     QStringLiteral("window.got = ''; var fr = document.getElementById('fr');"
                                    "(fr ? fr.contentWindow : window).postMessage('%1', '*'); true")
                         .arg(QLatin1String(question)),
                     0);
                WaitUntil([&] { return !told().isEmpty(); }, 500);
                last = told();
                return last == expected;
            });
            return last;
        };
        ASSERT_EQ(answer("value?", QStringLiteral("value:abc def")), QStringLiteral("value:abc def"));

        // A click in the field, the caret to its end and, to select, three characters back.
        QWidget* target = b->GetView()->focusProxy();
        // The field lies at the body's 8 px margin, inside a frame also shifted by the frame's 40,
        // 30 offset.
        const QPoint origin = c.inFrame ? QPoint(40 + 8, 30 + 8) : QPoint(8, 8);
        QTest::mouseClick(target, Qt::LeftButton, {}, origin + QPoint(20, 9));
        QTest::keyClick(target, Qt::Key_End);
        // 'abc def' has seven characters: End puts the caret at 7, three Shift+Left select 4 to 7,
        // which is "def".
        for (int i = 0; c.select && i < 3; ++i)
            QTest::keyClick(target, Qt::Key_Left, Qt::ShiftModifier);
        const QString selection = c.select ? QStringLiteral("selection:4,7") : QStringLiteral("selection:7,7");
        ASSERT_EQ(answer("selection?", selection), selection);
        if (c.select) {
            ASSERT_TRUE(WaitUntil([&] { return b->HasSelection(); }));
        }

        // The context menu on the field ("e" of "def"): 삭제 is there, greyed without a selection.
        QTest::mouseClick(target, Qt::RightButton, {}, origin + QPoint(3 + 53, 9));
        ASSERT_TRUE(WaitUntil([&] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QAction* del = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("삭제(&D)"))
                del = a;
        ASSERT_NE(del, nullptr);
        EXPECT_EQ(del->isEnabled(), c.select);
        // With a selection the menu item runs; without one the command is called directly, deleted
        // starting true so that a reported false shows the callback set it.
        if (c.select && del->isEnabled()) {
            del->trigger();
            menu->close();
        } else {
            menu->close();
            bool done = false;
            bool deleted = true;
            b->DeleteSelection([&](bool removed) {
                deleted = removed;
                done = true;
            });
            ASSERT_TRUE(WaitUntil([&] { return done; }));
            EXPECT_EQ(deleted, c.select);
        }
        // Deleting "def" leaves "abc " with its space; without a selection the value must not
        // change.
        const QString expected = c.select ? QStringLiteral("value:abc ") : QStringLiteral("value:abc def");
        EXPECT_EQ(answer("value?", expected), expected);
        b->Close();
    }
}

TEST_F(WebTest, RenderProcess_endCancelsQueriesAndTellsTheClient)
{
    ServeTests({{"/q.html", "<script>cefQuery({request: 'wait'}); console.log('waiting');</script>"}});
    struct CCrashClient final : CRecordingClient {
        int terminated = 0;
        void OnRenderProcessTerminated(CWebBrowser*, ETerminationStatus, int) override { ++terminated; }
    } c;
    CFunctionQueryHandler handler([](const auto&, const CQueryCallbackRef&) { return true; });
    c.router.AddHandler(&handler);
    CWebBrowser* b = Open(QStringLiteral("http://tests/q.html"), true, &c);
    ASSERT_TRUE(WaitUntil([&] { return handler.seen.size() == 1; }));
    EXPECT_TRUE(WaitUntil([&] { return c.consoleMessages.contains(QStringLiteral("waiting")); }));
    b->LoadURL(QStringLiteral("chrome://crash"));
    ASSERT_TRUE(WaitUntil([&] { return c.terminated == 1; }));
    EXPECT_EQ(handler.canceled.size(), 1u);
    EXPECT_EQ(c.router.GetPendingCount(), 0);
    b->Close();
}
