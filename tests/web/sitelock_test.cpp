// The lock of a browser that shows one outside site: the rule, and the start page's redirect to
// its "www." host in the engine (the local TLS server under the test host names).
#include <QWebEngineScript>

#include "platform/web/sitelock.h"
#include "support/local_http_server.h"
#include "webtest.h"

// SiteLockOrigin keeps only the lower-cased scheme and host and a port other than the default. It
// drops the user info, path, query and fragment. For a non-web scheme, a missing host or an empty
// address it gives an empty result.
TEST(SiteLock, originAndMembership)
{
    EXPECT_EQ(SiteLockOrigin(QUrl(QStringLiteral("HTTPS://user:pw@Guide.Example:8443/KST/a.html?x#y"))),
              QUrl(QStringLiteral("https://guide.example:8443")));
    EXPECT_EQ(SiteLockOrigin(QUrl(QStringLiteral("http://guide.example/"))), QUrl(QStringLiteral("http://guide.example")));
    for (const char* none : {"", "file:///etc/hostname", "ftp://guide.example/", "https://", "about:blank"})
        EXPECT_TRUE(SiteLockOrigin(QUrl(QString::fromLatin1(none))).isEmpty()) << none;

    const QUrl lock(QStringLiteral("https://guide.example"));
    const struct {
        const char* address;
        bool in;
    } cases[] = {
        {"https://guide.example/KST/a.html", true},
        {"https://GUIDE.example:443/", true},
        {"https://guide.example:8443/", false},
        {"http://guide.example/", false},
        {"https://www.guide.example/", false},
        {"https://evil.guide.example/", false},
        {"https://guide.example.evil/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsInSiteLock(lock, QUrl(QString::fromLatin1(c.address))), c.in) << c.address;
    // An empty lock holds no address.
    EXPECT_FALSE(IsInSiteLock(QUrl(), QUrl(QStringLiteral("https://guide.example/"))));
}

TEST(SiteLock, startRedirectMovesOnlyToTheWwwTwinWithinHttps)
{
    const struct {
        const char* lock;
        const char* target;
        const char* after;  // "" refused
    } cases[] = {
        {"https://guide.example", "https://guide.example/KST/b.html", "https://guide.example"},
        {"https://guide.example", "https://www.guide.example/KST/a.html", "https://www.guide.example"},
        {"https://guide.example", "https://WWW.Guide.Example/", "https://www.guide.example"},
        {"https://www.guide.example", "https://guide.example/KST/a.html", "https://guide.example"},
        {"https://guide.example:8443", "https://www.guide.example:8443/", "https://www.guide.example:8443"},
        {"https://guide.example:8443", "https://www.guide.example/", ""},
        {"https://guide.example", "https://www.guide.example:8443/", ""},
        {"https://guide.example", "http://www.guide.example/", ""},
        {"https://guide.example", "http://guide.example/", ""},
        {"http://guide.example", "https://www.guide.example/", ""},
        {"http://guide.example", "http://www.guide.example/", ""},
        {"https://guide.example", "https://www.www.guide.example/", ""},
        {"https://guide.example", "https://ww.guide.example/", ""},
        {"https://guide.example", "https://wwwguide.example/", ""},
        {"https://guide.example", "https://other.example/", ""},
        {"https://guide.example", "https://www.other.example/", ""},
        {"https://guide.example", "https://www.guide.example.evil/", ""},
        {"https://www.guide.example", "https://example/", ""},
        {"https://guide.example", "file:///etc/hostname", ""},
        {"", "https://www.guide.example/", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lock) + " -> " + c.target);
        // The lock is normalised first, so an empty lock string gives an empty lock, and that
        // refuses everything.
        const QUrl lock = SiteLockOrigin(QUrl(QString::fromLatin1(c.lock)));
        EXPECT_EQ(SiteLockAfterStartRedirect(lock, QUrl(QString::fromLatin1(c.target))).toString(),
                  QString::fromLatin1(c.after));
    }
}

// The program's own start page of a viewer may redirect to its "www." host within https; the
// viewer then holds that one host. Any other redirect, and any later move, is refused.
TEST_F(WebTest, SiteLock_startPageRedirectToItsWwwHostIsFollowed)
{
    CLocalHttpServer server(true);
    ASSERT_TRUE(server.Start());
    const QString guide = QStringLiteral("https://guide.kst-test:%1").arg(server.Port());
    const QString www = QStringLiteral("https://www.guide.kst-test:%1").arg(server.Port());
    server.PutRedirect(QStringLiteral("/start"), (www + QStringLiteral("/landed")).toUtf8());
    server.Put(QStringLiteral("/landed"), "<title>landed</title>");
    server.Put(QStringLiteral("/same"), "<title>same</title>");
    server.PutRedirect(QStringLiteral("/away"),
                       QStringLiteral("https://other.kst-test:%1/landed").arg(server.Port()).toUtf8());
    server.PutRedirect(QStringLiteral("/plain"),
                       QStringLiteral("http://www.guide.kst-test:%1/landed").arg(server.Port()).toUtf8());
    // /hop reaches the twin and then redirects back to the first host. That second move is refused
    // because the lock moves only once per load.
    server.PutRedirect(QStringLiteral("/hop"), (www + QStringLiteral("/back")).toUtf8());
    server.PutRedirect(QStringLiteral("/back"), (guide + QStringLiteral("/same")).toUtf8());

    CBrowserSettings settings;
    settings.programPagesOnly = true;
    settings.viewerProfile = true;
    CWebBrowser* b = CWebBrowser::Create(host.get(), &client, QStringLiteral("about:blank"), settings);
    browsers.push_back(b);
    ASSERT_TRUE(WaitLoaded(client, 0));
    // Each load sets the lock back to the first host, so every case starts from the same lock. It
    // waits for either a load end or a load error, because a refused redirect may end in an error
    // instead.
    auto load = [&](const QString& path) {
        b->SetOwnSite(QUrl(guide));
        const int ends = client.loadEnds;
        const size_t errors = client.loadErrors.size();
        b->LoadURL(guide + path);
        return WaitUntil([&] { return client.loadEnds > ends || client.loadErrors.size() > errors; });
    };

    ASSERT_TRUE(load(QStringLiteral("/start")));
    EXPECT_EQ(b->GetTitle(), QStringLiteral("landed"));
    EXPECT_EQ(b->GetURL(), www + QStringLiteral("/landed"));
    // The lock now holds the www host, not the host the load started from.
    EXPECT_EQ(b->GetOwnSite().toString(), www);
    EXPECT_EQ(b->GetRefusedNavigationCount(), 0);
    // Only that host: a script's way back to the first host is refused.
    Eval(b, QStringLiteral("location.href = '%1/same'; 1").arg(guide), QWebEngineScript::MainWorld);
    // The script's move back to the first host is the first refusal.
    ASSERT_TRUE(WaitUntil([&] { return b->GetRefusedNavigationCount() == 1; }));
    EXPECT_EQ(b->GetLastRefusedNavigation(), guide + QStringLiteral("/same"));

    const struct {
        const char* path;
        QString refused;
    } refusedCases[] = {
        {"/away", QStringLiteral("https://other.kst-test:%1/landed").arg(server.Port())},
        {"/plain", QStringLiteral("http://www.guide.kst-test:%1/landed").arg(server.Port())},
        {"/hop", guide + QStringLiteral("/same")},  // the lock moves once per load
    };
    for (const auto& c : refusedCases) {
        SCOPED_TRACE(c.path);
        const int refused = b->GetRefusedNavigationCount();
        load(QString::fromLatin1(c.path));
        // In each case the refused address is the redirect's target. For /hop it is the second
        // hop.
        ASSERT_TRUE(WaitUntil([&] { return b->GetRefusedNavigationCount() > refused; }));
        EXPECT_EQ(b->GetLastRefusedNavigation(), c.refused);
    }
    // No refused navigation, not the script's and not /hop's way back, ever requested /same from
    // the server.
    EXPECT_FALSE(server.RequestLog().contains(QStringLiteral("GET /same")));
}
