// The crawl script in the real engine: the addresses it reports, the page facts, and the script
// links and click handlers it starts in the page's own world.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "foundation/resource.h"
#include "script_harness.h"

namespace {

QString CrawlScript()
{
    const CResourceEntry* entry = FindResourceEntry(nullptr, u"CRAWL.JS", u"SCRIPT");
    if (!entry)
        return QString();
    QByteArray bytes(reinterpret_cast<const char*>(entry->data), static_cast<int>(entry->size));
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    return QString::fromUtf8(bytes);
}

// Opens the page, runs the script as the crawler does and returns its reply (empty when none).
// before: more code to run first in the script's world.
QString Crawl(CCheckScriptHarness& h, const QString& path, const QString& before = QString())
{
    if (!h.Open(h.Url(path)))
        return QString();
    const int requests = h.Client().m_requests.size();
    // The script defines its function; the crawler calls it with the run's number.
    h.Browser()->ExecuteJavaScript(CrawlScript() + QLatin1Char('\n') + before, QStringLiteral("http://dolm/Crawl.js"), 1);
    h.Browser()->ExecuteJavaScript(QStringLiteral("do_crawl_urls(7);"), QString(), 1);
    auto reply = [&]() {
        for (int i = requests; i < h.Client().m_requests.size(); ++i)
            if (h.Client().m_requests[i].startsWith(QLatin1String("CrawlURLs:")))
                return h.Client().m_requests[i];
        return QString();
    };
    WaitUntil([&]() { return !reply().isEmpty(); }, 10000);
    return reply();
}

QJsonObject ReplyObject(const QString& reply)
{
    return QJsonDocument::fromJson(reply.mid(10).toUtf8()).object();
}

QStringList Addresses(const QJsonObject& o)
{
    QStringList out;
    for (const QJsonValue& v : o.value(QLatin1String("aURLs")).toArray())
        out << v.toString();
    return out;
}

TEST(CrawlScript, ReportsAddressesByTheirFormsAndThePageFacts)
{
    CCheckScriptHarness* h = SharedHarness();
    ASSERT_TRUE(h);
    h->Serve(QStringLiteral("/dir/sub/page.html"),
             "<!DOCTYPE html><html><head><title>t</title></head><body>"
             "<a href=\"bare.html\">bare</a>"
             "<a href=\"./here.html\">here</a>"
             "<a href=\"/root.html\">root</a>"
             "<a href=\"../../up.html\">up</a>"
             "<a href=\"../../../../top.html\">top</a>"
             "<a href=\"//cdn.example/x\">protocol-relative</a>"
             "<a href=\"HTTPS://other.example/a\">abs</a>"
             "<a href=\"#frag\">frag</a><a href=\"mailto:a@b\">mail</a><a>none</a><a href=\"\">empty</a>"
             "<iframe src=\"./frame.html\"></iframe>"
             "<img src=x.png><img src=y.png><table></table><label>l</label>"
             "</body></html>");
    const QString reply = Crawl(*h, QStringLiteral("/dir/sub/page.html?q=1&r=2"));
    ASSERT_FALSE(reply.isEmpty());
    // Members in their order, without white space; the document's own address first.
    const QString self = h->Url(QStringLiteral("/dir/sub/page.html?q=1&r=2"));
    EXPECT_TRUE(reply.startsWith(QStringLiteral("CrawlURLs:{\"Seq\":7,\"URL\":\"%1\",\"DocType\":\"HTML5\","
                                                "\"ContentType\":\"text/html\",\"Imgs\":2,\"Tables\":1,\"Labels\":1,"
                                                "\"aURLs\":[")
                                     .arg(self)))
        << reply.toStdString();
    // Every link as the engine resolves it, plain names included; "//" takes the page's scheme;
    // only web addresses are kept (a fragment link is the page's own address).
    const QString dir = h->Url(QStringLiteral("/dir/sub"));
    const QString origin = h->Url(QString());
    EXPECT_EQ(Addresses(ReplyObject(reply)),
              (QStringList{dir + QStringLiteral("/bare.html"), dir + QStringLiteral("/here.html"),
                           origin + QStringLiteral("/root.html"), origin + QStringLiteral("/up.html"),
                           origin + QStringLiteral("/top.html"), QStringLiteral("http://cdn.example/x"),
                           QStringLiteral("https://other.example/a"), self + QStringLiteral("#frag"),
                           dir + QStringLiteral("/frame.html")}));
}

// Pages that link by plain names, as most sites do: each form of a relative address, against the
// page or its base element.
TEST(CrawlScript, PlainNamesResolveAsTheEngineResolvesThem)
{
    CCheckScriptHarness* h = SharedHarness();
    ASSERT_TRUE(h);
    h->Serve(QStringLiteral("/site/list.html"),
             "<!DOCTYPE html><html><body>"
             "<a href=\"p1.html\">1</a>"
             "<a href=\"p3.html?x=1#top\">3</a>"
             "<a href=\"board/view.php?id=3\">board</a>"
             "<a href=\" p4.html \">blanks</a>"
             "<a href=\"?page=2\">query</a>"
             "<a href=\"ftp://files.example/a\">ftp</a>"
             "<svg><a href=\"svg.html\"><text>s</text></a></svg>"
             "</body></html>");
    const QString dir = h->Url(QStringLiteral("/site"));
    EXPECT_EQ(Addresses(ReplyObject(Crawl(*h, QStringLiteral("/site/list.html")))),
              (QStringList{dir + QStringLiteral("/p1.html"), dir + QStringLiteral("/p3.html?x=1#top"),
                           dir + QStringLiteral("/board/view.php?id=3"), dir + QStringLiteral("/p4.html"),
                           dir + QStringLiteral("/list.html?page=2"), dir + QStringLiteral("/svg.html")}));
    h->Serve(QStringLiteral("/site/based.html"),
             "<!DOCTYPE html><html><head><base href=\"https://base.example/x/y/\"></head><body>"
             "<a href=\"p1.html\">1</a><a href=\"//cdn.example/c\">c</a><iframe src=\"f.html\"></iframe>"
             "</body></html>");
    EXPECT_EQ(Addresses(ReplyObject(Crawl(*h, QStringLiteral("/site/based.html")))),
              (QStringList{QStringLiteral("https://base.example/x/y/p1.html"), QStringLiteral("https://cdn.example/c"),
                           QStringLiteral("https://base.example/x/y/f.html")}));
}

TEST(CrawlScript, BaseElementAndDocumentTypes)
{
    CCheckScriptHarness* h = SharedHarness();
    ASSERT_TRUE(h);
    h->Serve(QStringLiteral("/b/based.html"),
             "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
             "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">"
             "<html><head><base href=\"http://base.example/x/y/z.html\"></head><body>"
             "<a href=\"./a.html\">a</a><a href=\"/b.html\">b</a></body></html>");
    QJsonObject o = ReplyObject(Crawl(*h, QStringLiteral("/b/based.html")));
    EXPECT_EQ(o.value(QLatin1String("DocType")).toString(),
              QStringLiteral("http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd"));
    EXPECT_EQ(Addresses(o), (QStringList{QStringLiteral("http://base.example/x/y/a.html"),
                                         QStringLiteral("http://base.example/b.html")}));

    h->Serve(QStringLiteral("/b/quirks.html"), "<html><body><a href=\"/c.html\">c</a></body></html>");
    o = ReplyObject(Crawl(*h, QStringLiteral("/b/quirks.html")));
    EXPECT_EQ(o.value(QLatin1String("DocType")).toString(), QString());
    EXPECT_TRUE(o.contains(QLatin1String("DocType")));
}

TEST(CrawlScript, ScriptLinksAndClickHandlersRunInThePageAfterTheReplyWasBuilt)
{
    CCheckScriptHarness* h = SharedHarness();
    ASSERT_TRUE(h);
    // The page's own functions are reachable only from its own world; what they add to the
    // document after the reply text was built does not reach the reply.
    h->Serve(QStringLiteral("/js.html"),
             "<!DOCTYPE html><html><head><script>"
             "var ran = [];"
             "function goPage(n) { ran.push('link' + n); }"
             "</script></head><body>"
             "<a href=\"javascript:goPage(3)\">3</a>"
             "<a href=\"javascript:throw new Error('x')\">bad</a>"
             "<span onclick=\"ran.push('span:' + (this.tagName)); "
             "var a = document.createElement('a'); a.href = '/late.html'; document.body.appendChild(a);\">s</span>"
             "<div onclick=\"ran.push('outer')\"><b onclick=\"ran.push('inner')\">b</b></div>"
             "<form action=\"/sent.html\"><button type=submit onclick=\"ran.push('submit')\">go</button></form>"
             "</body></html>");
    const QString reply = Crawl(*h, QStringLiteral("/js.html"));
    ASSERT_FALSE(reply.isEmpty());
    EXPECT_TRUE(Addresses(ReplyObject(reply)).isEmpty()) << reply.toStdString();
    QStringList ran = h->Js(QStringLiteral("ran.join(',')"), 0).toString().split(QLatin1Char(','));
    ran.sort();
    // Each handler once, as its own element's (no bubbling); a throwing link does not stop the
    // rest. A script link runs as the engine follows it, so after the click handlers.
    EXPECT_EQ(ran, (QStringList{QStringLiteral("inner"), QStringLiteral("link3"), QStringLiteral("outer"),
                                QStringLiteral("span:SPAN"), QStringLiteral("submit")}));
    // The submit button's handler ran, its form was not sent: the page is still the same.
    EXPECT_TRUE(h->Browser()->GetURL().endsWith(QLatin1String("/js.html")));
}

// The reply waits its 1500 ms on the clock: a timer of the engine that fires early does not
// bring it sooner.
TEST(CrawlScript, TheReplyWaitsItsTimeOnTheClock)
{
    CCheckScriptHarness* h = SharedHarness();
    ASSERT_TRUE(h);
    h->Serve(QStringLiteral("/wait.html"), "<!DOCTYPE html><html><body><a href=\"/a.html\">a</a></body></html>");
    QElapsedTimer clock;
    clock.start();
    const QString reply = Crawl(*h, QStringLiteral("/wait.html"),
                                QStringLiteral("var kstTimer = setTimeout; "
                                               "setTimeout = function (f) { return kstTimer(f, 0); };"));
    ASSERT_FALSE(reply.isEmpty());
    EXPECT_GE(clock.elapsed(), 1500);
    EXPECT_EQ(Addresses(ReplyObject(reply)), QStringList{h->Url(QStringLiteral("/a.html"))});
}

// The script's clock held by the test: it moves a millisecond at each reading, and the script's
// timers and messages come in the order of their times, each moving the clock to its own, however
// late the machine runs them (never sooner than their waits, so the page has the time it would
// have between steps).
const char kHeldScriptClock[] =
    "(function () {"
    "  var realTimeout = setTimeout, now = 0, made = 0, due = [];"
    "  performance.now = function () { return ++now; };"
    "  function later(f, wait) {"
    "    due.push({ at: now + (wait || 0), n: made++, f: f });"
    "    realTimeout(function () {"
    "      due.sort(function (a, b) { return a.at - b.at || a.n - b.n; });"
    "      var next = due.shift();"
    "      if (next.at > now) now = next.at;"
    "      next.f();"
    "    }, wait || 0);"
    "    return made;"
    "  }"
    "  setTimeout = later;"
    "  MessageChannel = function () {"
    "    var port1 = { onmessage: null };"
    "    this.port1 = port1;"
    "    this.port2 = { postMessage: function () {"
    "      later(function () { if (port1.onmessage) port1.onmessage({}); }, 0); } };"
    "  };"
    "})();";

// Pages with many script links and click handlers: the steps never outlast their share of the
// wait, the reply comes with every link, and no step runs after it (a step that does not fit is
// skipped). A page stamps the time of each step it runs. A few steps fit whole in their share:
// on the script's held clock, all of them run, however busy the machine.
TEST(CrawlScript, ManyStepsStayWithinTheWaitAndTheReplyComesWithEveryLink)
{
    CCheckScriptHarness* h = SharedHarness();
    ASSERT_TRUE(h);
    struct Case {
        int links;     // script links
        int handlers;  // click handlers
        bool held;     // on the held clock
    } cases[] = {{40, 40, true}, {300, 300, false}, {6000, 6000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.links + c.handlers);
        QByteArray body = "<!DOCTYPE html><html><head><script>"
                          "var ran = 0;"
                          "function stamp() { ran++; document.documentElement.setAttribute('data-last', "
                          "String(performance.now())); }"
                          "setTimeout(function () { document.documentElement.setAttribute('data-later', '1'); }, 4000);"
                          "</script></head><body>";
        for (int i = 0; i < c.links; ++i)
            body += "<a href=\"javascript:stamp()\">j</a>";
        for (int i = 0; i < c.handlers; ++i)
            body += "<span onclick=\"stamp()\">s</span>";
        body += "<a href=\"plain.html\">p</a><a href=\"/last.html\">l</a></body></html>";
        const QString path = QStringLiteral("/steps%1.html").arg(c.links + c.handlers);
        h->Serve(path, body);
        const QString reply = Crawl(*h, path, c.held ? QString::fromLatin1(kHeldScriptClock) : QString());
        // The page's clock as the reply reached the program (a little after it was sent).
        const double replySeen = h->Js(QStringLiteral("performance.now()"), 0).toDouble();
        ASSERT_FALSE(reply.isEmpty());
        EXPECT_EQ(Addresses(ReplyObject(reply)),
                  (QStringList{h->Url(QStringLiteral("/plain.html")), h->Url(QStringLiteral("/last.html"))}));
        // Well after the reply, no step has run since it.
        ASSERT_TRUE(h->WaitForJs(QStringLiteral("document.documentElement.getAttribute('data-later') === '1'")));
        const double lastStep =
            h->Js(QStringLiteral("Number(document.documentElement.getAttribute('data-last'))"), 0).toDouble();
        const int ran = h->Js(QStringLiteral("ran"), 0).toInt();
        EXPECT_LT(lastStep, replySeen);
        // How many steps of a long row fit in their share on the machine's own clock depends on
        // the machine; on the held clock every step of a short row runs.
        EXPECT_LE(ran, c.links + c.handlers);
        if (c.held) {
            EXPECT_EQ(ran, c.links + c.handlers);
        }
    }
}

}  // namespace

// Controls named like a form's members and images named like the document's change neither the
// reply nor the handlers that run: a page with such names gives what it gives with neutral ones.
TEST(CrawlScript, ControlsAndElementsNamedLikeMembersChangeNothing)
{
    CCheckScriptHarness* h = SharedHarness();
    ASSERT_TRUE(h);
    const QByteArray page =
        "<!DOCTYPE html><html><head><script>var ran = [];</script></head><body>"
        "<img name=\"@N@\" src=\"i.png\"><table></table><label>l</label>"
        "<a href=\"a.html\">a</a><iframe name=\"@N@\" src=\"f.html\"></iframe>"
        "<form name=\"@N@\" action=\"/sent.html\" onclick=\"ran.push('form')\"><input name=\"@N@\">"
        "<a href=\"b.html\" onclick=\"ran.push('link')\">b</a></form></body></html>";
    // Members the crawl script reads of elements, then of the document.
    const char* const names[] = {"neutral", "tagName", "getAttribute", "addEventListener", "dispatchEvent",
                                 "removeEventListener", "querySelectorAll", "getElementsByTagName", "doctype",
                                 "contentType", "baseURI"};
    QString neutral;
    int n = 0;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const QString path = QStringLiteral("/named%1/page.html").arg(++n);
        h->Serve(path, QByteArray(page).replace("@N@", name));
        QString reply = Crawl(*h, path);
        reply.replace(QStringLiteral("/named%1/").arg(n), QStringLiteral("/named/"));
        QStringList ran = h->Js(QStringLiteral("ran.join(',')"), 0).toString().split(QLatin1Char(','));
        ran.sort();
        EXPECT_EQ(ran, (QStringList{QStringLiteral("form"), QStringLiteral("link")}));
        if (neutral.isEmpty()) {
            neutral = reply;
            EXPECT_EQ(Addresses(ReplyObject(reply)).size(), 3) << reply.toStdString();
            EXPECT_EQ(ReplyObject(reply).value(QLatin1String("Imgs")).toInt(), 1);
        }
        EXPECT_EQ(reply, neutral);
    }
}
