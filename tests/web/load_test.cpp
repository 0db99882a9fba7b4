// Loading: addresses, in-memory pages, the pseudo host, errors and navigation.
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <algorithm>

#include "support/local_http_server.h"
#include "webtest.h"

TEST_F(WebTest, LoadString_overTwoMegabytesLoadsFromMemoryUnderTheChosenAddress)
{
    // Over 2 MB of text in an element that is not laid out (keeps the test quick), then a marker.
    QString data;
    const QString line = QStringLiteral("The quick brown fox jumps over the lazy dog. \u00e9\uc6f9\n");
    const int lines = 3 * 1024 * 1024 / line.toUtf8().size();
    for (int i = 0; i < lines; ++i)
        data += line;
    const QString html = QStringLiteral("<html><head><title>Big</title></head><body><script type='text/plain' id=data>") +
                         data + QStringLiteral("</script><p id=end>end</p></body></html>");
    ASSERT_GT(html.toUtf8().size(), 3 * 1024 * 1024 - 100);
    CWebBrowser* b = Open(QString(), true);
    ASSERT_TRUE(WaitLoaded(client, 0));
    const int before = client.loadEnds;
    b->LoadString(html, QStringLiteral("https://example.com/big.html"));
    ASSERT_TRUE(WaitLoaded(client, before));
    EXPECT_EQ(Eval(b, QStringLiteral("document.getElementById('data').textContent.length")).toInt(), data.size());
    EXPECT_EQ(Eval(b, QStringLiteral("document.getElementById('end').textContent")).toString(), QStringLiteral("end"));
    EXPECT_EQ(b->GetURL(), QStringLiteral("https://example.com/big.html"));
    EXPECT_EQ(client.addresses.last(), QStringLiteral("https://example.com/big.html"));
    EXPECT_EQ(client.titles.last(), QStringLiteral("Big"));
}

TEST_F(WebTest, LoadString_keepsTextAndResolvesRelativeAddressesUnderThePseudoHost)
{
    auto factory = ServeTests({{"/pic.png", "not really a png"}});
    CWebBrowser* b = Open(QString(), true);
    ASSERT_TRUE(WaitLoaded(client, 0));
    int before = client.loadEnds;
    // An empty address is the pseudo address of memory pages.
    b->LoadString(QStringLiteral("<meta charset=euc-kr><p id=t>웹 접근성 검사</p><img src='pic.png'>"), QString());
    ASSERT_TRUE(WaitLoaded(client, before));
    EXPECT_EQ(Eval(b, QStringLiteral("document.getElementById('t').textContent")).toString(),
              QStringLiteral("웹 접근성 검사"));
    EXPECT_EQ(b->GetURL(), QStringLiteral("http://tests/HTMLSync"));
    EXPECT_TRUE(WaitUntil([&] { return factory->requests.contains(QStringLiteral("http://tests/pic.png")); }));

    // Source and text of the page.
    QString source, text;
    b->GetSource([&](const QString& s) { source = s; });
    b->GetText([&](const QString& s) { text = s; });
    ASSERT_TRUE(WaitUntil([&] { return !source.isEmpty() && !text.isEmpty(); }));
    EXPECT_TRUE(source.contains(QStringLiteral("<p id=\"t\">웹 접근성 검사</p>"))) << source.toStdString();
    EXPECT_EQ(text.trimmed(), QStringLiteral("웹 접근성 검사"));

    // A mostly Korean text (sent in the shorter of its encodings) reads the same.
    before = client.loadEnds;
    const QString korean = QStringLiteral("웹 접근성 검사 결과 🙂").repeated(200);
    b->LoadString(QStringLiteral("<meta charset=euc-kr><p id=t>") + korean + QStringLiteral("</p>"), QString());
    ASSERT_TRUE(WaitLoaded(client, before));
    EXPECT_EQ(Eval(b, QStringLiteral("document.getElementById('t').textContent")).toString(), korean);

    // A second memory page replaces the first; reloading it works.
    before = client.loadEnds;
    b->LoadString(QStringLiteral("<p id=t>second</p>"), QStringLiteral("http://tests/HTMLSync"));
    ASSERT_TRUE(WaitLoaded(client, before));
    before = client.loadEnds;
    b->Reload();
    ASSERT_TRUE(WaitLoaded(client, before));
    EXPECT_EQ(Eval(b, QStringLiteral("document.getElementById('t').textContent")).toString(), QStringLiteral("second"));
}

TEST_F(WebTest, PseudoHost_servesKnownNamesAndFailsUnknownOnesWithoutTheNetwork)
{
    auto factory = ServeTests({{"/known.html", "<title>Known</title><p>known</p>"},
                               {"/notitle.html", "<p>no title</p>"}});
    CWebBrowser* b = Open(QStringLiteral("http://tests/known.html"), false);
    ASSERT_TRUE(WaitLoaded(client, 0));
    EXPECT_EQ(b->GetURL(), QStringLiteral("http://tests/known.html"));
    EXPECT_EQ(client.addresses, QStringList({QStringLiteral("http://tests/known.html")}));
    EXPECT_EQ(client.lastHttpStatus, 200);

    // Unknown name: the factory is asked and refuses; the error is the local "file not found",
    // not a name-resolution failure of the network.
    b->LoadURL(QStringLiteral("http://tests/missing.html"));
    ASSERT_TRUE(WaitUntil([&] { return !client.loadErrors.empty(); }));
    EXPECT_EQ(client.loadErrors, std::vector<int>({kNetErrFileNotFound}));
    EXPECT_EQ(client.loadErrorUrls, QStringList({QStringLiteral("http://tests/missing.html")}));
    EXPECT_TRUE(factory->requests.contains(QStringLiteral("http://tests/missing.html")));

    // Without any factory for the pseudo host every name fails the same way.
    ClearSchemeHandlerFactories();
    b->LoadURL(QStringLiteral("http://TESTS/known.html"));
    ASSERT_TRUE(WaitUntil([&] { return client.loadErrors.size() == 2; }));
    EXPECT_EQ(client.loadErrors.back(), kNetErrFileNotFound);

    // A page without a title has none: the engine's stand-in (its address) is not reported.
    RegisterSchemeHandlerFactory(QStringLiteral("http"), QStringLiteral("tests"), factory);
    const int before = client.loadEnds;
    b->LoadURL(QStringLiteral("http://tests/notitle.html"));
    ASSERT_TRUE(WaitLoaded(client, before));
    ASSERT_FALSE(client.titles.isEmpty());
    EXPECT_EQ(client.titles.last(), QString());
    EXPECT_EQ(b->GetTitle(), QString());
}

// Only titles of the documents themselves reach the client, never the address the engine names a
// page by until its title arrives.
TEST_F(WebTest, Titles_areTheDocumentsOwnOrEmpty)
{
    CLocalHttpServer server;
    ASSERT_TRUE(server.Start());
    server.Put(QStringLiteral("/index.html"),
               QString::fromUtf8("<html><head><title>시험 페이지</title></head><body><p>titled</p></body></html>").toUtf8());
    server.Put(QStringLiteral("/bare.html"), QByteArrayLiteral("<p>no title</p>"));
    server.Put(QStringLiteral("/"), QByteArrayLiteral("<p>the root</p>"));
    struct Case {
        const char* path;
        QString title;
    };
    const Case cases[] = {
        {"/index.html", QString::fromUtf8("시험 페이지")},
        {"/bare.html", QString()},
        {"/", QString()},
        {"/index.html", QString::fromUtf8("시험 페이지")},
    };
    CWebBrowser* b = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const QString url = server.Url(QString::fromLatin1(c.path));
        client.titles.clear();
        const int before = client.loadEnds;
        if (!b)
            b = Open(url, false);
        else
            b->LoadURL(url);
        ASSERT_TRUE(WaitLoaded(client, before));
        ASSERT_TRUE(WaitUntil([&] { return b->GetTitle() == c.title; })) << b->GetTitle().toStdString();
        for (const QString& title : client.titles)
            EXPECT_TRUE(title.isEmpty() || title == QString::fromUtf8("시험 페이지")) << title.toStdString();
        if (!c.title.isEmpty()) {
            EXPECT_TRUE(client.titles.contains(c.title));
        }
    }
}

TEST_F(WebTest, LoadError_connectionRefusedGivesTheNetworkErrorNumber)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const quint16 port = server.serverPort();
    server.close();  // nothing listens there now
    const QString url = QStringLiteral("http://127.0.0.1:%1/page.html").arg(port);
    Open(url, false);
    ASSERT_TRUE(WaitUntil([&] { return !client.loadErrors.empty(); }));
    EXPECT_EQ(client.loadErrors.front(), kNetErrConnectionRefused);
    EXPECT_EQ(client.loadErrorUrls.front(), url);
}

TEST_F(WebTest, LoadError_stoppedLoadIsAborted)
{
    // A server that accepts and never answers keeps the load going until it is stopped.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    std::vector<QTcpSocket*> sockets;
    QObject::connect(&server, &QTcpServer::newConnection, [&] { sockets.push_back(server.nextPendingConnection()); });
    CWebBrowser* b = Open(QStringLiteral("http://127.0.0.1:%1/slow.html").arg(server.serverPort()), false);
    ASSERT_TRUE(WaitUntil([&] { return !sockets.empty() && b->IsLoading(); }));
    b->StopLoad();
    ASSERT_TRUE(WaitUntil([&] { return !client.loadErrors.empty(); }));
    EXPECT_EQ(client.loadErrors.front(), kNetErrAborted);
    EXPECT_TRUE(WaitUntil([&] { return !b->IsLoading(); }));
}

TEST_F(WebTest, Navigation_backForwardAndLoadingState)
{
    ServeTests({{"/1.html", "<p>1</p>"}, {"/2.html", "<p>2</p>"}});
    struct CStateClient final : CRecordingClient {
        std::vector<std::tuple<bool, bool, bool>> states;
        void OnLoadingStateChange(CWebBrowser*, bool loading, bool back, bool forward) override
        {
            states.emplace_back(loading, back, forward);
        }
    } c;
    CWebBrowser* b = Open(QStringLiteral("http://tests/1.html"), false, &c);
    ASSERT_TRUE(WaitLoaded(c, 0));
    EXPECT_FALSE(b->CanGoBack());
    b->LoadURL(QStringLiteral("http://tests/2.html"));
    ASSERT_TRUE(WaitLoaded(c, 1));
    EXPECT_TRUE(b->CanGoBack());
    EXPECT_FALSE(b->CanGoForward());
    EXPECT_EQ(c.states.back(), std::make_tuple(false, true, false));
    b->GoBack();
    ASSERT_TRUE(WaitLoaded(c, 2));
    EXPECT_EQ(b->GetURL(), QStringLiteral("http://tests/1.html"));
    EXPECT_TRUE(b->CanGoForward());
    b->GoForward();
    ASSERT_TRUE(WaitLoaded(c, 3));
    EXPECT_EQ(b->GetURL(), QStringLiteral("http://tests/2.html"));
    EXPECT_EQ(c.addresses, QStringList({QStringLiteral("http://tests/1.html"), QStringLiteral("http://tests/2.html"),
                                        QStringLiteral("http://tests/1.html"), QStringLiteral("http://tests/2.html")}));
    // Each load: loading on, then off.
    ASSERT_GE(c.states.size(), 8u);
    EXPECT_TRUE(std::get<0>(c.states.front()));
    b->Close();  // before the local client goes
}

TEST_F(WebTest, LoadString_pageCannotBeFramedByOtherPagesAndBackWorks)
{
    CWebBrowser* a = Open(QString(), true);
    ASSERT_TRUE(WaitLoaded(client, 0));
    std::vector<CWebBrowser*> leaks;
    bool otherDone = false;
    AddHandler([&](const auto& s, const CQueryCallbackRef&) {
        if (s.request == QLatin1String("leak"))
            leaks.push_back(s.browser);
        if (s.request == QLatin1String("done"))
            otherDone = true;
        return true;
    });
    int before = client.loadEnds;
    a->LoadString(QStringLiteral("<p id=t>first</p>"), QStringLiteral("http://tests/HTMLSync"));
    ASSERT_TRUE(WaitLoaded(client, before));
    before = client.loadEnds;
    a->LoadString(QStringLiteral("<p id=t>second</p><script>cefQuery({request: 'leak'});</script>"),
                  QStringLiteral("http://tests/HTMLSync"));
    ASSERT_TRUE(WaitLoaded(client, before));
    ASSERT_TRUE(WaitUntil([&] { return leaks.size() == 1; }));
    const QString engineUrl = a->GetPage()->url().toString();
    ASSERT_TRUE(engineUrl.startsWith(QLatin1String("kst-local://")));

    // Another page that knows the engine address gets nothing.
    ServeTests({{"/spy.html", "<iframe id=f src='" + engineUrl.toUtf8() + "'></iframe>"
                              "<script>addEventListener('load', function () { cefQuery({request: 'done'}); });"
                              "</script>"}});
    CWebBrowser* spy = Open(QStringLiteral("http://tests/spy.html"), true, nullptr, host.get());
    ASSERT_TRUE(WaitUntil([&] { return otherDone; }));
    EXPECT_EQ(leaks, std::vector<CWebBrowser*>({a}));
    (void)spy;

    // The earlier memory page is still there to go back to.
    a->GoBack();
    ASSERT_TRUE(WaitForJs(a, QStringLiteral("document.getElementById('t') && "
                                            "document.getElementById('t').textContent == 'first'")));
    EXPECT_EQ(a->GetURL(), QStringLiteral("http://tests/HTMLSync"));
}

TEST_F(WebTest, LoadString_pagesOfOneBrowserShareItsRendererButNotTheirOrigin)
{
    CWebBrowser* a = Open(QString(), true);
    ASSERT_TRUE(WaitLoaded(client, 0));
    std::vector<CWebBrowser*> leaks;
    int done = 0;
    AddHandler([&](const auto& s, const CQueryCallbackRef&) {
        if (s.request == QLatin1String("leak"))
            leaks.push_back(s.browser);
        if (s.request == QLatin1String("done"))
            ++done;
        return true;
    });
    int before = client.loadEnds;
    a->LoadString(QStringLiteral("<p id=t>first</p><script>cefQuery({request: 'leak'});</script>"),
                  QStringLiteral("http://tests/HTMLSync"));
    ASSERT_TRUE(WaitLoaded(client, before));
    ASSERT_TRUE(WaitUntil([&] { return leaks.size() == 1; }));
    const QString first = a->GetPage()->url().toString();
    const qint64 pid = a->GetPage()->renderProcessPid();

    // A later page of the same browser: the same renderer, yet the earlier page is not its own
    // origin, so it cannot frame it.
    before = client.loadEnds;
    const QString framer = QStringLiteral("<iframe id=f src='%1'></iframe><script>addEventListener('load', "
                                          "function () { cefQuery({request: 'done'}); });</script>");
    a->LoadString(framer.arg(first), QStringLiteral("http://tests/HTMLSync"));
    ASSERT_TRUE(WaitLoaded(client, before));
    ASSERT_TRUE(WaitUntil([&] { return done == 1; }));
    EXPECT_EQ(a->GetPage()->renderProcessPid(), pid);
    EXPECT_NE(a->GetPage()->url().toString(), first);
    EXPECT_EQ(leaks.size(), 1u);

    // A reload of the page itself still works.
    before = client.loadEnds;
    a->Reload();
    ASSERT_TRUE(WaitLoaded(client, before));
    ASSERT_TRUE(WaitUntil([&] { return done == 2; }));
    EXPECT_EQ(a->GetPage()->renderProcessPid(), pid);

    // Another browser's memory page that knows the address gets nothing either.
    CRecordingClient other;
    CFunctionQueryHandler otherHandler([&](const auto& s, const CQueryCallbackRef&) {
        if (s.request == QLatin1String("leak"))
            leaks.push_back(s.browser);
        if (s.request == QLatin1String("done"))
            ++done;
        return true;
    });
    other.router.AddHandler(&otherHandler, false);
    CWebBrowser* b = Open(QString(), true, &other);
    ASSERT_TRUE(WaitLoaded(other, 0));
    b->LoadString(framer.arg(a->GetPage()->url().toString()), QStringLiteral("http://tests/HTMLSync"));
    ASSERT_TRUE(WaitUntil([&] { return done == 3; }));
    EXPECT_EQ(leaks.size(), 1u);
    b->Close();  // before its client goes
}

// A browser that shows its pages from files: each page is a file of the program's own (in a
// folder and under a mode only the user may read, a new name nobody can guess every time); the
// client and the page's queries see the address given, reload and back work, and a file goes
// with its page (the browser keeps its latest four) and with the browser.
TEST_F(WebTest, LoadString_fromFiles_pagesAreTheProgramsOwnFilesAndGoWithTheirPages)
{
    CWebBrowser* a = OpenWith(QString(), ResultHostSettings());
    ASSERT_TRUE(WaitLoaded(client, 0));
    std::vector<std::pair<QString, int>> queries;  // frame address, page number
    AddHandler([&](const auto& s, const CQueryCallbackRef&) {
        queries.emplace_back(s.frameUrl, s.browser->GetQueryingPageNumber());
        return true;
    });
    QStringList files;
    std::vector<int> numbers;
    for (int i = 0; i < 5; ++i) {
        const int before = client.loadEnds;
        numbers.push_back(a->LoadString(QStringLiteral("<p id=t>page %1</p><script>cefQuery({request: 'hi'});</script>")
                                            .arg(i),
                                        QStringLiteral("http://tests/HTMLSync")));
        ASSERT_TRUE(WaitLoaded(client, before));
        ASSERT_TRUE(WaitUntil([&] { return queries.size() == size_t(i) + 1; }));
        EXPECT_EQ(queries.back(), std::make_pair(QStringLiteral("http://tests/HTMLSync"), numbers.back()));
        EXPECT_EQ(a->GetURL(), QStringLiteral("http://tests/HTMLSync"));
        const QUrl engine = a->GetPage()->url();
        ASSERT_TRUE(engine.isLocalFile()) << engine.toString().toStdString();
        files << engine.toLocalFile();
    }
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QFileInfo folder(QFileInfo(files[0]).absolutePath());
    EXPECT_EQ(folder.permissions() & others, QFileDevice::Permissions());
    EXPECT_EQ(folder.ownerId(), ::geteuid());
    const QRegularExpression unguessable(QStringLiteral("^[0-9a-f]{32}\\.html$"));
    for (const QString& path : files) {
        SCOPED_TRACE(path.toStdString());
        const QFileInfo file(path);
        EXPECT_EQ(file.absolutePath(), folder.absoluteFilePath());
        EXPECT_TRUE(unguessable.match(file.fileName()).hasMatch());
        EXPECT_EQ(files.count(path), 1);
    }
    // The oldest page went, and its file with it.
    EXPECT_FALSE(QFile::exists(files[0]));
    const QFileInfo kept(files[4]);
    EXPECT_TRUE(kept.exists());
    EXPECT_EQ(kept.permissions() & (others | QFileDevice::ExeOwner | QFileDevice::ExeUser), QFileDevice::Permissions());

    int before = client.loadEnds;
    a->Reload();
    ASSERT_TRUE(WaitLoaded(client, before));
    ASSERT_TRUE(WaitUntil([&] { return queries.size() == 6; }));
    EXPECT_EQ(queries.back().second, numbers[4]);
    a->GoBack();
    ASSERT_TRUE(WaitForJs(a, QStringLiteral("document.getElementById('t') && "
                                            "document.getElementById('t').textContent == 'page 3'")));
    EXPECT_EQ(a->GetURL(), QStringLiteral("http://tests/HTMLSync"));

    // The browser's files go with it.
    a->Close();
    EXPECT_TRUE(WaitUntil([&] {
        for (const QString& path : files)
            if (QFile::exists(path))
                return false;
        return true;
    }));
}

// A page asked for while the browser's previous page still loads: the engine may report that
// earlier page's end as the only one (the later page's start and end go unreported). The earlier
// page is held in its load event until the later one is on its way, so that its end reaches the
// engine after the later load began.
TEST_F(WebTest, LoadString_whileThePreviousPageEndsReportsTheEndOfTheLaterPage)
{
    CLocalHttpServer server;
    ASSERT_TRUE(server.Start());
    struct CEndClient final : CRecordingClient {
        std::vector<int> endedPages;  // the in-memory page of each end
        void OnLoadEnd(CWebBrowser* browser, bool main, int httpStatusCode) override
        {
            endedPages.push_back(browser->GetLoadingPageNumber());
            CRecordingClient::OnLoadEnd(browser, main, httpStatusCode);
        }
    };
    struct Case {
        const char* what;
        CBrowserSettings settings;
    };
    CBrowserSettings memory;
    memory.trustedPage = true;
    const Case cases[] = {
        {"pages from memory", memory},
        {"pages from files (the result host)", ResultHostSettings()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CEndClient ends;
        CWebBrowser* b = OpenWith(QString(), c.settings, &ends);
        ASSERT_TRUE(WaitLoaded(ends, 0));
        QStringList engine;  // what the engine reported, for the failure message
        QObject::connect(b->GetPage(), &QWebEnginePage::loadingChanged, b->GetPage(),
                         [&engine](const QWebEngineLoadingInfo& info) {
                             engine << QString::number(info.status()) + QLatin1Char(' ') + info.url().toString();
                         });
        // Twice: the first overlap of a fresh engine may still be reported load by load.
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            engine.clear();
            server.PutSilent(QStringLiteral("/gate"));
            // The earlier page's load event waits for the gate (a synchronous request holds its
            // renderer there).
            const int earlier = b->LoadString(
                QStringLiteral("<p id=t>earlier</p><script>addEventListener('load', function () {"
                               "  try { var r = new XMLHttpRequest(); r.open('GET', '%1', false); r.send(); }"
                               "  catch (e) {}"
                               "});</script>")
                    .arg(server.Url(QStringLiteral("/gate"))),
                QStringLiteral("http://tests/earlier.html"));
            ASSERT_TRUE(WaitUntil([&] { return server.OpenRequests(QStringLiteral("/gate")) == 1; }));
            const int later =
                b->LoadString(QStringLiteral("<p id=t>later</p>"), QStringLiteral("http://tests/later.html"));
            ASSERT_NE(later, earlier);
            server.Release(QStringLiteral("/gate"), "open");
            ASSERT_TRUE(WaitUntil([&] {
                return std::find(ends.endedPages.begin(), ends.endedPages.end(), later) != ends.endedPages.end();
            })) << "ends of pages " << ::testing::PrintToString(ends.endedPages)
                << "; engine: " << engine.join(QStringLiteral(", ")).toStdString();
            EXPECT_EQ(ends.endedPages.back(), later);
            EXPECT_FALSE(b->IsLoading());
            EXPECT_EQ(b->GetShownPageNumber(), later);
            EXPECT_EQ(Eval(b, QStringLiteral("document.getElementById('t').textContent"), 0).toString(),
                      QStringLiteral("later"));
            EXPECT_EQ(b->GetURL(), QStringLiteral("http://tests/later.html"));
        }
        b->Close();
    }
}
