// Asking a page's address again: the answer of a GET made as the engine's navigation made it
// (its cookies, HttpOnly ones too, and a navigation's headers), on connections that the page's
// held parts do not take; nothing of the answer is kept.
#include "webtest.h"

#include <QNetworkCookie>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include "platform/web/answerask.h"
#include "support/local_http_server.h"

namespace {

int AskAndWait(CWebBrowser* browser, const QString& address)
{
    int status = -1;
    browser->AskAnswer(address, [&](int s) { status = s; });
    WaitUntil([&] { return status >= 0; }, 2 * CWebBrowser::kAskAnswerLimitMs);
    return status;
}

QByteArray LastHeadOf(const CLocalHttpServer& server, const QString& line)
{
    for (int i = int(server.RequestLog().size()) - 1; i >= 0; --i)
        if (server.RequestLog().at(i) == line)
            return server.RequestHeads().at(i);
    return QByteArray();
}

}  // namespace

TEST_F(WebTest, AskAnswer_sendsTheCookiesAndHeadersOfANavigation_onConnectionsThePageDoesNotHold)
{
    CLocalHttpServer server;
    ASSERT_TRUE(server.Start());
    // Eight pictures of the page's own host that never answer: the six connections the engine
    // opens to one host are all held.
    QByteArray pictures;
    for (int i = 0; i < 8; ++i) {
        const QString path = QStringLiteral("/held%1.png").arg(i);
        server.PutSilent(path);
        pictures += "<img alt=\"\" src=\"" + path.toUtf8() + "\">";
    }
    server.Put(QStringLiteral("/page.html"), "<html><body><p>page</p>" + pictures + "</body></html>",
               "text/html\r\nSet-Cookie: session=s1; HttpOnly; Path=/");
    CWebBrowser* b = Open(server.Url(QStringLiteral("/page.html")), false);
    ASSERT_TRUE(WaitUntil([&] { return server.OpenRequests(QStringLiteral("/held5.png")) == 1; }));
    ASSERT_TRUE(b->IsLoading());
    EXPECT_EQ(server.OpenRequests(QStringLiteral("/held6.png")), 0) << "the engine took more connections than six";

    server.Put(QStringLiteral("/page.html"), "<html><body>again</body></html>",
               "text/html\r\nSet-Cookie: session=changed; Path=/");
    QStringList cookiesSet;
    QObject::connect(WebEngineProfile()->cookieStore(), &QWebEngineCookieStore::cookieAdded, host.get(),
                     [&](const QNetworkCookie& c) { cookiesSet << QString::fromUtf8(c.name() + '=' + c.value()); });
    EXPECT_EQ(AskAndWait(b, server.Url(QStringLiteral("/page.html#part"))), 200);
    const QByteArray head = LastHeadOf(server, QStringLiteral("GET /page.html"));
    EXPECT_EQ(server.Requests(QStringLiteral("GET"), QStringLiteral("/page.html")), 2);
    EXPECT_TRUE(head.contains("\r\nCookie: session=s1")) << head.constData();
    EXPECT_TRUE(head.contains("\r\nAccept: text/html,")) << head.constData();
    EXPECT_TRUE(head.contains("\r\nUser-Agent: " + WebEngineProfile()->httpUserAgent().toUtf8())) << head.constData();
    // The answer's cookie is kept nowhere: neither in the engine nor for the next ask.
    EXPECT_EQ(AskAndWait(b, server.Url(QStringLiteral("/page.html"))), 200);
    EXPECT_TRUE(LastHeadOf(server, QStringLiteral("GET /page.html")).contains("\r\nCookie: session=s1"));
    EXPECT_FALSE(cookiesSet.contains(QStringLiteral("session=changed")));
}

TEST_F(WebTest, AskAnswer_followsRedirects_andTellsTheLastAnswerOrNone)
{
    CLocalHttpServer server;
    ASSERT_TRUE(server.Start());
    server.Put(QStringLiteral("/start.html"), "<html><body>start</body></html>");
    server.PutRedirect(QStringLiteral("/moved.html"), "/gone.html");
    server.PutError(QStringLiteral("/gone.html"), 410, "<html><body>gone</body></html>");
    server.PutPostOnly(QStringLiteral("/result.html"), "<html><body>result</body></html>");
    server.PutSilent(QStringLiteral("/silent.html"));
    CWebBrowser* b = Open(server.Url(QStringLiteral("/start.html")), false);
    ASSERT_TRUE(WaitUntil([&] { return !b->IsLoading(); }));
    struct {
        const char* path;
        int status;
    } rows[] = {{"/start.html", 200}, {"/moved.html", 410}, {"/result.html", 405}, {"/missing.html", 404}};
    for (const auto& row : rows)
        EXPECT_EQ(AskAndWait(b, server.Url(QString::fromLatin1(row.path))), row.status) << row.path;
    EXPECT_EQ(AskAndWait(b, QStringLiteral("file:///etc/hostname")), 0);
    // A redirect loop ends with no answer.
    server.PutRedirect(QStringLiteral("/loop.html"), "/loop.html");
    EXPECT_EQ(AskAndWait(b, server.Url(QStringLiteral("/loop.html"))), 0);
    EXPECT_EQ(server.Requests(QStringLiteral("GET"), QStringLiteral("/loop.html")), CAnswerAsker::kMaxRedirects + 1);
    // An address that never answers: none, once the limit passed.
    int status = -1;
    CAnswerAsker::ForProfile(WebEngineProfile())
        ->Ask(QUrl(server.Url(QStringLiteral("/silent.html"))), b, [&](int s) { status = s; }, 300);
    ASSERT_TRUE(WaitUntil([&] { return status >= 0; }, 30000));
    EXPECT_EQ(status, 0);
}
