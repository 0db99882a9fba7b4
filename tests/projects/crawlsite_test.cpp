// The crawl in the real engine: a generated site on 127.0.0.1 crawled by the hidden crawl
// browser, with its hooks reached through the host client as in the program.
#include <gtest/gtest.h>

#include <QHash>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineScriptCollection>
#include <QWidget>
#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "browser/htmlsync.h"
#include "foundation/clock.h"
#include "platform/web/webbrowser.h"
#include "projects/crawlrunner.h"
#include "support/event_wait.h"
#include "support/local_http_server.h"

namespace {

// The frame's part: its crawl hooks go to the runners.
class CCrawlOwner final : public IHtmlSyncOwner {
public:
    QWidget* GetFrameWindow() override { return &m_window; }
    // Every host counts as a result browser here, so that only isolation decides for "KSAInfos:".
    bool IsResultBrowser(const CHTMLSync*) override { return true; }
    IKsaInfosTarget* GetKsaInfosTarget() override { return nullptr; }
    bool ShowGuide(unsigned) override { return false; }
    bool CrawlOnAddressChange(CHTMLSync* host, const QString& url) override { return CrawlHookAddressChange(host, url); }
    bool CrawlOnTitleChange(CHTMLSync* host, const QString& title) override { return CrawlHookTitleChange(host, title); }
    bool CrawlOnBeforePopup(CHTMLSync* host, CWebBrowser*, const QString& url, bool) override
    {
        return CrawlHookBeforePopup(host, url);
    }
    bool CrawlOnBeforeBrowse(CHTMLSync* host, CWebBrowser*, const QString& url, bool isMainFrame,
                             bool isRedirect) override
    {
        return CrawlHookBeforeBrowse(host, url, isMainFrame, isRedirect);
    }
    bool CrawlOnJSDialog(CHTMLSync* host, CWebBrowser*, EJSDialogType type, const QString& message,
                         const QString& defaultPrompt, CJSDialogResult& result) override
    {
        if (!message.startsWith(QLatin1String("kst-crawl-document-")))
            ++m_dialogs;
        return CrawlHookJSDialog(host, type, message, defaultPrompt, result);
    }
    bool CrawlOnBeforeDownload(CHTMLSync* host, CWebBrowser*, const CDownloadItem&, const QString&,
                               CDownloadCallback& callback) override
    {
        return CrawlHookBeforeDownload(host, callback);
    }
    bool CrawlOnLoadFailed(CHTMLSync* host, int httpStatus) override { return CrawlHookLoadFailed(host, httpStatus); }
    bool CrawlOnPageInfo(CHTMLSync* host, const char16_t* text) override
    {
        ++m_pageInfos;
        return CrawlHookPageInfo(host, text);
    }

    QWidget m_window;
    int m_dialogs = 0;
    int m_pageInfos = 0;
};

class CFinish final : public ICrawlMachineEvents {
public:
    void OnCrawlFinished(int collected) override { m_collected = collected; }
    int m_collected = -1;
};

QByteArray Page(const QString& title, const QString& body)
{
    return QStringLiteral("<!DOCTYPE html><html><head><title>%1</title></head><body>%2</body></html>")
        .arg(title, body)
        .toUtf8();
}

// A path as it goes over the wire (and as the crawl keeps it): UTF-8 escapes for what is not ASCII.
// Settings that neither cap the pages nor limit the depth or a board's pages.
CCrawlSettings Unbounded()
{
    CCrawlSettings settings;
    settings.pageCap = 0;
    settings.depthLimit = 0;
    settings.sameBoardLimit = 0;
    return settings;
}

QString Wire(const QString& path) { return QString::fromLatin1(QUrl::toPercentEncoding(path, "/?=&")); }

// The folder "/자료/": six pages that link one another by plain names, one of them Korean.
// Returns the address of its first page as a reader types it.
QString BuildKoreanFolder(CLocalHttpServer& server, std::set<std::string>* regular)
{
    const QString folder = QStringLiteral("/\uC790\uB8CC/");
    const QString about = QStringLiteral("\uC18C\uAC1C.html");
    const std::pair<QString, QString> pages[] = {
        {QStringLiteral("index.html"), QStringLiteral("<a href=\"%1\">about</a><a href=\"p2.html\">2</a>").arg(about)},
        {about, QStringLiteral("<a href=\"p3.html\">3</a><a href=\"./index.html\">home</a>")},
        {QStringLiteral("p2.html"), QStringLiteral("<a href=\"p4.html\">4</a><a href=\"index.html\">home</a>")},
        {QStringLiteral("p3.html"), QStringLiteral("<a href=\"p5.html\">5</a>")},
        {QStringLiteral("p4.html"), QStringLiteral("<a href=\"%1\">about</a>").arg(about)},
        {QStringLiteral("p5.html"), QStringLiteral("<a href=\"../\uC790\uB8CC/index.html\">home</a>")},
    };
    for (const auto& [name, body] : pages) {
        server.Put(Wire(folder + name), Page(name, body));
        regular->insert(server.Url(Wire(folder + name)).toStdString());
    }
    return server.Url(folder + QStringLiteral("index.html"));
}

// The site: "/" links the sections by "/", each section page its pages by "./", each page its
// sub-pages by "./d/" and goes back by "../"; the root has a script link, a click handler, an
// iframe, a redirect, a missing page, broken links whose server answers with an error page, a page
// that navigates every second, a download and a loop,
// and a part of the site whose pages link by plain names ("p1.html", "p3.html?x=1#top").
// Returns the number of regular pages.
int BuildSite(CLocalHttpServer& server, int sections, int pagesPerSection, int subPages,
              std::set<std::string>* regular)
{
    int count = 0;
    auto put = [&](const QString& path, const QString& body) {
        server.Put(path, Page(path, body));
        regular->insert(server.Url(path).toStdString());
        ++count;
    };
    QString root;
    for (int s = 0; s < sections; ++s) {
        const QString section = QStringLiteral("/s%1/").arg(s);
        root += QStringLiteral("<a href=\"%1\">s</a>").arg(section);
        QString sectionBody = QStringLiteral("<a href=\"/\">home</a>");
        for (int p = 0; p < pagesPerSection; ++p) {
            sectionBody += QStringLiteral("<a href=\"./p%1.html\">p</a>").arg(p);
            QString pageBody = QStringLiteral("<a href=\"../\">up</a>");
            for (int d = 0; d < subPages; ++d) {
                pageBody += QStringLiteral("<a href=\"./d/q%1_%2.html\">q</a>").arg(p).arg(d);
                put(section + QStringLiteral("d/q%1_%2.html").arg(p).arg(d),
                    QStringLiteral("<a href=\"../p%1.html\">back</a><img src=x.png>").arg(p));
            }
            put(section + QStringLiteral("p%1.html").arg(p), pageBody);
        }
        put(section, sectionBody);
    }
    root += QStringLiteral(
        "<a href=\"javascript:location.href='/js-target.html'\">js</a>"
        "<span onclick=\"location.href='/click-target.html'\">click</span>"
        "<iframe src=\"./frame.html\"></iframe>"
        "<a href=\"/redirect.html\">r</a><a href=\"/missing.html\">m</a><a href=\"/timer.html\">t</a>"
        "<a href=\"/broken.html\">404</a><a href=\"/failing.html\">500</a>"
        "<a href=\"/file.bin\">f</a><a href=\"/loop/a.html\">l</a><a href=\"plain/\">plain</a>"
        "<a href=\"\uC790\uB8CC/index.html\">ko</a>"
        "<a href=\"a%3Bb.html\">;</a><a href=\"c%2Cd%3De.html\">,=</a>"
        "<a href=\"f.html?next=%2Fboard%3Fa%3D1%26b%3D2\">next</a>"
        "<form method=post action=\"/posted.html\"><input name=x></form>"
        "<script>alert('hi')</script>");
    put(QStringLiteral("/"), root);
    put(QStringLiteral("/plain/"), QStringLiteral("<a href=\"p1.html\">1</a><a href=\"p3.html?x=1#top\">3</a>"
                                                  "<a href=\"sub/p2.html\">2</a>"));
    put(QStringLiteral("/plain/p1.html"), QStringLiteral("<a href=\"index.html\">none</a><a href=\"sub/p2.html\">2</a>"));
    put(QStringLiteral("/plain/sub/p2.html"), QStringLiteral("<a href=\"../p1.html\">1</a>"));
    // Served whatever the query; collected with it.
    server.Put(QStringLiteral("/plain/p3.html"), Page(QStringLiteral("p3"), QStringLiteral("<a href=\"p1.html\">1</a>")));
    regular->insert(server.Url(QStringLiteral("/plain/p3.html?x=1")).toStdString());
    ++count;
    // Escapes of reserved characters, served only as written.
    put(QStringLiteral("/a%3Bb.html"), QString());
    put(QStringLiteral("/c%2Cd%3De.html"), QString());
    server.Put(QStringLiteral("/f.html"), Page(QStringLiteral("f"), QString()));
    regular->insert(server.Url(QStringLiteral("/f.html?next=%2Fboard%3Fa%3D1%26b%3D2")).toStdString());
    ++count;
    put(QStringLiteral("/js-target.html"), QString());
    put(QStringLiteral("/click-target.html"), QString());
    put(QStringLiteral("/frame.html"), QStringLiteral("<a href=\"/from-frame.html\">ff</a>"));
    put(QStringLiteral("/from-frame.html"), QString());
    put(QStringLiteral("/loop/a.html"), QStringLiteral("<a href=\"./b.html\">b</a>"));
    put(QStringLiteral("/loop/b.html"), QStringLiteral("<a href=\"./a.html\">a</a><a href=\"../loop/a.html\">a</a>"));
    server.PutRedirect(QStringLiteral("/redirect.html"), server.Url(QStringLiteral("/redirect-target.html")).toUtf8());
    put(QStringLiteral("/redirect-target.html"), QString());
    server.Put(QStringLiteral("/timer.html"),
               Page(QStringLiteral("timer"), QStringLiteral("<script>setInterval(function(){location.href="
                                                            "'/timer-next.html'},1000)</script>")));
    put(QStringLiteral("/timer-next.html"), QString());
    server.Put(QStringLiteral("/posted.html"), Page(QStringLiteral("posted"), QString()));
    // Error pages are HTML with links of their own, which lead nowhere the site does.
    server.PutError(QStringLiteral("/broken.html"), 404,
                    Page(QStringLiteral("Error response"), QStringLiteral("<a href=\"/behind-404.html\">x</a>")));
    server.PutError(QStringLiteral("/failing.html"), 500,
                    Page(QStringLiteral("Error response"), QStringLiteral("<a href=\"/behind-500.html\">x</a>")));
    server.Put(QStringLiteral("/behind-404.html"), Page(QStringLiteral("behind"), QString()));
    server.Put(QStringLiteral("/behind-500.html"), Page(QStringLiteral("behind"), QString()));
    server.PutDownload(QStringLiteral("/file.bin"), QByteArray(2000, 'x'));
    BuildKoreanFolder(server, regular);
    return count + 6;
}

TEST(CrawlSite, CrawlsTheGeneratedSiteInTheEngine)
{
    CLocalHttpServer server;
    ASSERT_TRUE(server.Start());
    std::set<std::string> regular;
    BuildSite(server, 2, 2, 2, &regular);

    CCrawlOwner owner;
    CCrawlSession session;
    CCrawlSettings settings = Unbounded();
    settings.responseLimitSec = 10;
    ASSERT_TRUE(session.AddStartUrl(false, reinterpret_cast<const char16_t*>(server.Url(QStringLiteral("/")).utf16())).entry);
    // A page of the Korean folder pasted as a reader writes it: the same page as the root's link.
    const QString korean = server.Url(QStringLiteral("/\uC790\uB8CC/index.html"));
    ASSERT_TRUE(session.AddStartUrl(false, reinterpret_cast<const char16_t*>(korean.utf16())).entry);
    CFinish finish;
    CCrawlRunner runner(&owner, &owner.m_window, &session, &settings, &finish);
    ASSERT_TRUE(runner.Create());
    CCrawlTimings timings;
    timings.settleMs = 300;  // the local pages are quiet at once
    timings.discoveryMs = 600;
    runner.Machine().SetTimings(timings);

    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&]() {
        runner.Machine().UpdatePlayButton();
        runner.Tick();
    });
    timer.start(500);
    ASSERT_TRUE(KstWaitUntil([&]() { return runner.Machine().GetState() == kCrawlFinished; }, 240000));
    timer.stop();

    std::set<std::string> collected;
    std::map<QString, CCrawlEntry*> byAddress;
    for (int i = 0; i < session.GetEntryCount(); ++i) {
        CCrawlEntry* e = session.GetEntry(i);
        const QString address = QString::fromUtf16(e->m_address.Get());
        byAddress[address] = e;
        if (e->IsCollected())
            collected.insert(address.toStdString());
    }
    // Every regular page, once; the script link, the click handler and the frame's link found.
    // (Whether the page on a timer moves before it settles depends on the engine's speed.)
    const int timerCollected = int(collected.erase(server.Url(QStringLiteral("/timer.html")).toStdString()));
    EXPECT_EQ(collected, regular);
    EXPECT_EQ(finish.m_collected, int(regular.size()) + timerCollected);
    auto entry = [&](const char* path) { return byAddress[server.Url(QLatin1String(path))]; };
    ASSERT_TRUE(entry("/redirect.html"));
    EXPECT_EQ(entry("/redirect.html")->m_status, kCrawlStatusMoved);
    // Pages the server answered with an error status did not load: not collected, not examined
    // (their links not followed), however the error page looks.
    // Each keeps the status the server answered with.
    const std::pair<const char*, int> failures[] = {{"/missing.html", 404}, {"/broken.html", 404}, {"/failing.html", 500}};
    for (const auto& [path, status] : failures) {
        ASSERT_TRUE(entry(path)) << path;
        EXPECT_EQ(entry(path)->m_status, kCrawlStatusLoadFailed) << path;
        EXPECT_EQ(entry(path)->m_loadError, status) << path;
        EXPECT_FALSE(entry(path)->IsCollected()) << path;
    }
    EXPECT_FALSE(entry("/behind-404.html"));
    EXPECT_FALSE(entry("/behind-500.html"));
    ASSERT_TRUE(entry("/file.bin"));
    EXPECT_EQ(entry("/file.bin")->m_status, kCrawlStatusNotHtml);
    // The page that goes elsewhere every second was examined (it settles sooner here) and
    // ended; where it goes is a found page.
    ASSERT_TRUE(entry("/timer.html"));
    EXPECT_NE(entry("/timer.html")->m_doneTick, 0u);
    EXPECT_TRUE(entry("/timer-next.html"));
    EXPECT_FALSE(entry("/posted.html"));
    // Depths and titles as the pages have them.
    ASSERT_TRUE(entry("/s1/d/q1_1.html"));
    EXPECT_EQ(entry("/s1/d/q1_1.html")->m_depth, 3);
    EXPECT_EQ(QString::fromUtf16(entry("/s1/p0.html")->m_title.Get()), QStringLiteral("/s1/p0.html"));
    EXPECT_EQ(entry("/s1/d/q1_1.html")->m_imageCount, 1);
    EXPECT_EQ(entry("/js-target.html")->m_depth, 1);
    // The Korean folder: kept in one form, shown as typed.
    CCrawlEntry* about = byAddress[server.Url(Wire(QStringLiteral("/\uC790\uB8CC/\uC18C\uAC1C.html")))];
    ASSERT_TRUE(about);
    EXPECT_EQ(QString::fromUtf16(ReaderCrawlAddress(about->m_address.Get()).Get()),
              server.Url(QStringLiteral("/\uC790\uB8CC/\uC18C\uAC1C.html")));
    // The page's alert was never shown.
    EXPECT_GE(owner.m_dialogs, 1);
    // Links with escapes of reserved characters were requested as the page wrote them, never
    // in another form.
    const QStringList& log = server.RequestLog();
    const QStringList linked = {QStringLiteral("GET /a%3Bb.html"), QStringLiteral("GET /c%2Cd%3De.html"),
                                QStringLiteral("GET /f.html?next=%2Fboard%3Fa%3D1%26b%3D2")};
    for (const QString& request : linked)
        EXPECT_TRUE(log.contains(request)) << request.toStdString();
    for (const QString& request : log) {
        bool ofThesePages = false;
        for (const char* start : {"GET /a;", "GET /a%", "GET /c,", "GET /c%", "GET /f.html"})
            ofThesePages = ofThesePages || request.startsWith(QLatin1String(start));
        if (ofThesePages) {
            EXPECT_TRUE(linked.contains(request)) << request.toStdString();
        }
    }
}

// A page that keeps trying to go elsewhere (every 5 ms) is still shown when the next entry's
// load is asked for; what it tries then is that page's doing, not a move of the next entry, and a
// load of the entry it cuts short is asked for again. Each entry ends as its own address
// answered: a 404 a failed load with 404, a page collected.
TEST(CrawlSite, NavigationsOfThePageBeforeAreNotTheNextEntrysMoves)
{
    CLocalHttpServer server;
    ASSERT_TRUE(server.Start());
    const int kPairs = 6;
    QString links;
    for (int i = 0; i < kPairs; ++i)
        links += QStringLiteral("<a href=\"/restless%1.html\">r</a><a href=\"/after%1.html\">a</a>"
                                "<a href=\"/next%1.html\">n</a>").arg(i);
    server.Put(QStringLiteral("/"), Page(QStringLiteral("root"), links));
    for (int i = 0; i < kPairs; ++i) {
        server.Put(QStringLiteral("/restless%1.html").arg(i),
                   Page(QStringLiteral("restless"),
                        QStringLiteral("<script>setInterval(function () { location.href = '/elsewhere.html'; }, 5);"
                                       "</script>")));
        server.PutError(QStringLiteral("/after%1.html").arg(i), 404, Page(QStringLiteral("Error response"), QString()));
        server.Put(QStringLiteral("/next%1.html").arg(i), Page(QStringLiteral("next"), QString()));
    }
    server.Put(QStringLiteral("/elsewhere.html"), Page(QStringLiteral("elsewhere"), QString()));
    CCrawlOwner owner;
    CCrawlSession session;
    CCrawlSettings settings = Unbounded();
    ASSERT_TRUE(session.AddStartUrl(false, reinterpret_cast<const char16_t*>(server.Url(QStringLiteral("/")).utf16())).entry);
    CFinish finish;
    CCrawlRunner runner(&owner, &owner.m_window, &session, &settings, &finish);
    ASSERT_TRUE(runner.Create());
    CCrawlTimings timings;
    timings.settleMs = 300;
    timings.discoveryMs = 300;
    runner.Machine().SetTimings(timings);
    runner.Machine().UpdatePlayButton();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&]() { runner.Tick(); });
    timer.start(100);
    ASSERT_TRUE(KstWaitUntil([&]() { return runner.Machine().GetState() == kCrawlFinished; }, 120000));
    timer.stop();
    auto entry = [&](const QString& path) -> CCrawlEntry* {
        const QString address = server.Url(path);
        for (int i = 0; i < session.GetEntryCount(); ++i)
            if (QString::fromUtf16(session.GetEntry(i)->m_address.Get()) == address)
                return session.GetEntry(i);
        return nullptr;
    };
    for (int i = 0; i < kPairs; ++i) {
        SCOPED_TRACE(i);
        CCrawlEntry* after = entry(QStringLiteral("/after%1.html").arg(i));
        ASSERT_TRUE(after);
        EXPECT_EQ(after->m_status, kCrawlStatusLoadFailed);
        EXPECT_EQ(after->m_loadError, 404);
        CCrawlEntry* next = entry(QStringLiteral("/next%1.html").arg(i));
        ASSERT_TRUE(next);
        EXPECT_TRUE(next->IsCollected()) << "status " << next->m_status;
    }
}

// The machine's clock runs as the system's, and the test can make it skip ahead.
class CSkipClock final : public IClock {
public:
    CSkipClock() : m_system(Clock()), m_previous(SetClock(this)) {}
    ~CSkipClock() override { SetClock(m_previous); }
    CSkipClock(const CSkipClock&) = delete;
    CSkipClock& operator=(const CSkipClock&) = delete;

    uint64_t MonotonicMs() const override { return m_system.MonotonicMs() + m_skipped; }
    int64_t WallUtcMs() const override { return m_system.WallUtcMs() + int64_t(m_skipped); }
    int32_t LocalOffsetSeconds(int64_t utcMs) const override { return m_system.LocalOffsetSeconds(utcMs); }
    void Skip(uint64_t ms) { m_skipped += ms; }

private:
    IClock& m_system;
    IClock* m_previous;
    uint64_t m_skipped = 0;
};

// The engine reports a load a while after it was asked for (long, on a busy machine). Until it
// does, the browser still shows the page before: the entry's page has not begun to settle, and
// the crawl script does not run in the page before; the entry's links are all found.
TEST(CrawlSite, AnEntrysLoadCountsFromItsRequestNotFromTheEnginesReport)
{
    CLocalHttpServer server;
    ASSERT_TRUE(server.Start());
    server.Put(QStringLiteral("/before"), Page(QStringLiteral("before"), QStringLiteral("<a href=\"/x\">x</a>")));
    server.Put(QStringLiteral("/a"),
               Page(QStringLiteral("a"), QStringLiteral("<a href=\"/b\">b</a>"
                                                        "<a href=\"javascript:location.href='/c'\">c</a>")));
    server.Put(QStringLiteral("/b"), Page(QStringLiteral("b"), QString()));
    server.Put(QStringLiteral("/c"), Page(QStringLiteral("c"), QString()));
    CCrawlOwner owner;
    CCrawlSession session;
    CCrawlSettings settings = Unbounded();
    ASSERT_TRUE(session.AddStartUrl(false, reinterpret_cast<const char16_t*>(server.Url(QStringLiteral("/a")).utf16())).entry);
    CFinish finish;
    CCrawlRunner runner(&owner, &owner.m_window, &session, &settings, &finish);
    ASSERT_TRUE(runner.Create());
    CCrawlTimings timings;
    timings.settleMs = 300;
    timings.discoveryMs = 300;
    runner.Machine().SetTimings(timings);
    // The crawl browser holds another page, done loading.
    CWebBrowser* browser = runner.GetHost()->GetBrowser();
    const QString before = server.Url(QStringLiteral("/before"));
    browser->LoadURL(before);
    ASSERT_TRUE(KstWaitUntil([&]() { return browser->GetURL() == before && !browser->IsLoading(); }, 30000));

    CSkipClock clock;
    CCrawlMachine& machine = runner.Machine();
    machine.UpdatePlayButton();
    machine.OnTick();
    machine.OnTick();  // the entry's load is asked for
    ASSERT_TRUE(machine.IsEntryInProgress());
    // Before the engine has said a word of it, the crawl's time runs far past the settling.
    for (int i = 0; i < 3; ++i) {
        clock.Skip(1000);
        machine.OnTick();
    }
    EXPECT_EQ(machine.GetSequence(), 0);

    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&]() { runner.Tick(); });
    timer.start(100);
    ASSERT_TRUE(KstWaitUntil([&]() { return machine.GetState() == kCrawlFinished; }, 120000));
    timer.stop();
    std::set<std::string> collected;
    for (int i = 0; i < session.GetEntryCount(); ++i)
        if (session.GetEntry(i)->IsCollected())
            collected.insert(QString::fromUtf16(session.GetEntry(i)->m_address.Get()).toStdString());
    const std::set<std::string> expected = {server.Url(QStringLiteral("/a")).toStdString(),
                                            server.Url(QStringLiteral("/b")).toStdString(),
                                            server.Url(QStringLiteral("/c")).toStdString()};
    EXPECT_EQ(collected, expected);
    EXPECT_EQ(finish.m_collected, 3);
}

// The address of a folder with a Korean name pasted as a reader writes it, for pages that link
// one another by plain names: the whole folder is collected, each page once.
TEST(CrawlSite, AKoreanFolderIsCollectedWholeFromItsAddressAsPasted)
{
    CLocalHttpServer server;
    ASSERT_TRUE(server.Start());
    std::set<std::string> regular;
    const QString pasted = BuildKoreanFolder(server, &regular);
    CCrawlOwner owner;
    CCrawlSession session;
    CCrawlSettings settings;
    ASSERT_TRUE(session.AddStartUrl(false, reinterpret_cast<const char16_t*>(pasted.utf16())).entry);
    CFinish finish;
    CCrawlRunner runner(&owner, &owner.m_window, &session, &settings, &finish);
    ASSERT_TRUE(runner.Create());
    CCrawlTimings timings;
    timings.settleMs = 300;
    timings.discoveryMs = 300;
    runner.Machine().SetTimings(timings);
    runner.Machine().UpdatePlayButton();
    runner.Tick();
    ASSERT_TRUE(KstWaitUntil([&]() { return runner.Machine().GetState() == kCrawlFinished; }, 120000));
    std::set<std::string> collected;
    for (int i = 0; i < session.GetEntryCount(); ++i)
        if (session.GetEntry(i)->IsCollected())
            collected.insert(QString::fromUtf16(session.GetEntry(i)->m_address.Get()).toStdString());
    EXPECT_EQ(collected, regular);
    EXPECT_EQ(finish.m_collected, 6);
    EXPECT_EQ(session.GetEntryCount(), 6);
}

// A document that came without the crawl code (the engine gave it no page scripts) gets the
// whole script when its turn comes, and is crawled as any other.
TEST(CrawlSite, ADocumentWithoutTheCrawlCodeIsStillCrawled)
{
    CLocalHttpServer server;
    ASSERT_TRUE(server.Start());
    server.Put(QStringLiteral("/a"), Page(QStringLiteral("a"), QStringLiteral("<a href=\"/b\">b</a><img src=x.png>")));
    server.Put(QStringLiteral("/b"), Page(QStringLiteral("b"), QString()));
    CCrawlOwner owner;
    CCrawlSession session;
    CCrawlSettings settings = Unbounded();
    ASSERT_TRUE(session.AddStartUrl(false, reinterpret_cast<const char16_t*>(server.Url(QStringLiteral("/a")).utf16())).entry);
    CFinish finish;
    CCrawlRunner runner(&owner, &owner.m_window, &session, &settings, &finish);
    ASSERT_TRUE(runner.Create());
    QWebEngineScriptCollection& scripts = runner.GetHost()->GetBrowser()->GetPage()->scripts();
    const QList<QWebEngineScript> installed = scripts.find(QStringLiteral("kst-crawl"));
    ASSERT_EQ(installed.size(), 1);
    ASSERT_TRUE(scripts.remove(installed.front()));
    CCrawlTimings timings;
    timings.settleMs = 300;
    timings.discoveryMs = 300;
    runner.Machine().SetTimings(timings);
    runner.Machine().UpdatePlayButton();
    runner.Tick();
    ASSERT_TRUE(KstWaitUntil([&]() { return runner.Machine().GetState() == kCrawlFinished; }, 60000));
    ASSERT_EQ(session.GetEntryCount(), 2);
    EXPECT_EQ(QString::fromUtf16(session.GetEntry(1)->m_address.Get()), server.Url(QStringLiteral("/b")));
    EXPECT_EQ(session.GetEntry(0)->m_imageCount, 1);
    EXPECT_EQ(finish.m_collected, 2);
}

// Pages with a picture that never answers never end their load, and the engine tells a page's
// answer only at that end: once the response limit passes the crawl asks each page's own address
// again. The page answered 404 fails with it, unexamined (its links not followed); the page
// answered 200 is collected and its links are followed.
TEST(CrawlSite, AnAnswerTheLoadNeverTellsIsAskedForOnceTheResponseLimitPasses)
{
    CLocalHttpServer server;
    ASSERT_TRUE(server.Start());
    // The parts that never answer have a server of their own: the engine opens few connections
    // to one host, and held ones would stall the site's pages.
    CLocalHttpServer parts;
    ASSERT_TRUE(parts.Start());
    parts.PutSilent(QStringLiteral("/never-404.png"));
    parts.PutSilent(QStringLiteral("/never-200.png"));
    const QString picture = QStringLiteral("<img src=\"%1\" alt=\"\">");
    const QString links = QStringLiteral("<a href=\"/missing.html\">m</a><a href=\"/fine.html\">f</a>");
    server.Put(QStringLiteral("/"), Page(QStringLiteral("root"), links));
    server.PutError(QStringLiteral("/missing.html"), 404,
                    Page(QStringLiteral("Error response"),
                         picture.arg(parts.Url(QStringLiteral("/never-404.png"))) +
                             QStringLiteral("<a href=\"/behind-404.html\">x</a>")));
    server.Put(QStringLiteral("/fine.html"),
               Page(QStringLiteral("fine"), picture.arg(parts.Url(QStringLiteral("/never-200.png"))) +
                                                QStringLiteral("<a href=\"/after-fine.html\">x</a>")));
    server.Put(QStringLiteral("/behind-404.html"), Page(QStringLiteral("behind"), QString()));
    server.Put(QStringLiteral("/after-fine.html"), Page(QStringLiteral("after"), QString()));
    CCrawlOwner owner;
    CCrawlSession session;
    CCrawlSettings settings = Unbounded();
    settings.responseLimitSec = 3;
    ASSERT_TRUE(session.AddStartUrl(false, reinterpret_cast<const char16_t*>(server.Url(QStringLiteral("/")).utf16())).entry);
    CFinish finish;
    CCrawlRunner runner(&owner, &owner.m_window, &session, &settings, &finish);
    ASSERT_TRUE(runner.Create());
    CCrawlTimings timings;
    timings.settleMs = 300;
    timings.discoveryMs = 300;
    runner.Machine().SetTimings(timings);
    runner.Machine().UpdatePlayButton();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&]() { runner.Tick(); });
    timer.start(100);
    ASSERT_TRUE(KstWaitUntil([&]() { return runner.Machine().GetState() == kCrawlFinished; }, 120000));
    timer.stop();
    auto entry = [&](const char* path) -> CCrawlEntry* {
        const QString address = server.Url(QLatin1String(path));
        for (int i = 0; i < session.GetEntryCount(); ++i)
            if (QString::fromUtf16(session.GetEntry(i)->m_address.Get()) == address)
                return session.GetEntry(i);
        return nullptr;
    };
    // Both pictures were asked for, and neither ever came.
    EXPECT_GE(parts.RequestCount(), 2);
    CCrawlEntry* missing = entry("/missing.html");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->m_status, kCrawlStatusLoadFailed);
    EXPECT_EQ(missing->m_loadError, 404);
    EXPECT_FALSE(missing->IsCollected());
    EXPECT_FALSE(entry("/behind-404.html"));
    CCrawlEntry* fine = entry("/fine.html");
    ASSERT_TRUE(fine);
    EXPECT_TRUE(fine->IsCollected()) << "status " << fine->m_status << ", HTTP " << fine->m_loadError;
    EXPECT_EQ(fine->m_imageCount, 1);
    ASSERT_TRUE(entry("/after-fine.html"));
    EXPECT_TRUE(entry("/after-fine.html")->IsCollected());
    EXPECT_EQ(finish.m_collected, 3);
}

// Each step of each entry, on the crawl's clock.
class CPhaseLog final : public ICrawlMachineEvents {
public:
    struct Step {
        ECrawlPhase phase;
        uint32_t tick;
    };
    void OnCrawlFinished(int collected) override { m_collected = collected; }
    void OnCrawlPhase(CCrawlEntry* entry, ECrawlPhase phase) override
    {
        m_steps[QString::fromUtf16(entry->m_address.Get())].push_back(Step{phase, GetTickCount()});
    }
    std::vector<ECrawlPhase> Phases(const QString& address) const
    {
        std::vector<ECrawlPhase> out;
        for (const Step& step : m_steps.value(address))
            out.push_back(step.phase);
        return out;
    }
    // The tick of the first such step, or 0.
    uint32_t TickOf(const QString& address, ECrawlPhase phase) const
    {
        for (const Step& step : m_steps.value(address))
            if (step.phase == phase)
                return step.tick;
        return 0;
    }
    QHash<QString, std::vector<Step>> m_steps;
    int m_collected = -1;
};

// Pages of one host, each holding a font and a script of that host that never answer (a site
// whose tracker or font server hangs), crawled with the desk's response limit: the engine never
// ends their loads. Each is taken as loaded once its own document is parsed and the parts wait
// has passed, as a work view takes it, long before the response limit; its answer is asked once,
// and it is collected. A page whose load ends is neither waited for nor asked. Also when the site
// sends its pages sandboxed without dialogs, where no page can prompt.
TEST(CrawlSite, PagesWhosePartsNeverAnswerAreTakenAsLoadedAfterThePartsWait)
{
    const struct {
        const char* name;
        bool sandboxed;
        int heldPages;
    } cases[] = {{"four pages", false, 4}, {"sandboxed", true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CLocalHttpServer server;
        ASSERT_TRUE(server.Start());
        server.PutSilent(QStringLiteral("/held/font.woff2"));
        server.PutSilent(QStringLiteral("/held/tracker.js"));
        const QByteArray type = c.sandboxed ? QByteArrayLiteral("text/html; charset=utf-8\r\nContent-Security-Policy: "
                                                              "sandbox allow-scripts allow-forms")
                                          : QByteArrayLiteral("text/html; charset=utf-8");
        QString links;
        QStringList held;
        for (int i = 1; i <= c.heldPages; ++i) {
            links += QStringLiteral("<a href=\"/p%1.html\">%1</a>").arg(i);
            held << QStringLiteral("/p%1.html").arg(i);
        }
        for (const QString& path : held) {
            server.Put(path,
                       QStringLiteral("<!DOCTYPE html><html><head><title>%1</title>"
                                      "<style>@font-face{font-family:held;src:url(/held/font.woff2?%1)}"
                                      "body{font-family:held,serif}</style>"
                                      "<script async src=\"/held/tracker.js?%1\"></script></head>"
                                      "<body><p>text</p>%2%3</body></html>")
                           .arg(path, links,
                                path == held.last() ? QStringLiteral("<a href=\"/quiet.html\">q</a>") : QString())
                           .toUtf8(),
                       type);
        }
        server.Put(QStringLiteral("/quiet.html"), Page(QStringLiteral("quiet"), links), type);
        CCrawlOwner owner;
        CCrawlSession session;
        CCrawlSettings settings = Unbounded();
        ASSERT_EQ(settings.responseLimitSec, 60);
        ASSERT_TRUE(session.AddStartUrl(false, reinterpret_cast<const char16_t*>(server.Url(held[0]).utf16())).entry);
        CPhaseLog log;
        CCrawlRunner runner(&owner, &owner.m_window, &session, &settings, &log);
        ASSERT_TRUE(runner.Create());
        CCrawlTimings timings;
        timings.settleMs = 300;
        timings.discoveryMs = 300;
        ASSERT_EQ(timings.partsWaitMs, 5000u);
        runner.Machine().SetTimings(timings);
        runner.Machine().UpdatePlayButton();
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&]() { runner.Tick(); });
        timer.start(100);
        // Waited out, the response limit alone would take a minute a page.
        ASSERT_TRUE(KstWaitUntil([&]() { return runner.Machine().GetState() == kCrawlFinished; }, 150000));
        timer.stop();
        const QStringList requests = server.RequestLog();
        for (const QString& path : held) {
            SCOPED_TRACE(path.toStdString());
            const QString address = server.Url(path);
            const int i = session.FindByUrl(reinterpret_cast<const char16_t*>(address.utf16()));
            ASSERT_GE(i, 0);
            CCrawlEntry* e = session.GetEntry(i);
            EXPECT_TRUE(e->IsCollected()) << "status " << e->m_status << ", HTTP " << e->m_loadError;
            EXPECT_EQ(QString::fromUtf16(e->m_docType.Get()), QStringLiteral("HTML5"));
            // The load and the ask of its answer.
            const int asked = int(requests.count(QStringLiteral("GET ") + path));
            EXPECT_GE(asked, 1);
            EXPECT_LE(asked, 2);
            // Parsed, taken as loaded while loading, asked once, then examined.
            const std::vector<ECrawlPhase> phases = log.Phases(address);
            auto at = [&](ECrawlPhase phase) {
                return std::find(phases.begin(), phases.end(), phase) - phases.begin();
            };
            EXPECT_EQ(std::count(phases.begin(), phases.end(), kCrawlPhaseAnswerAsked), 1);
            EXPECT_EQ(std::count(phases.begin(), phases.end(), kCrawlPhaseQuiet), 0);
            EXPECT_LT(at(kCrawlPhaseParsed), at(kCrawlPhaseLoaded));
            EXPECT_LT(at(kCrawlPhaseLoaded), at(kCrawlPhaseAnswerAsked));
            EXPECT_LT(at(kCrawlPhaseAnswerAsked), at(kCrawlPhaseScriptRun));
            EXPECT_LT(at(kCrawlPhaseScriptRun), at(kCrawlPhaseReply));
            // By the parts wait, not by the response limit.
            const uint32_t started = log.TickOf(address, kCrawlPhaseLoadStarted);
            const uint32_t parsed = log.TickOf(address, kCrawlPhaseParsed);
            const uint32_t loaded = log.TickOf(address, kCrawlPhaseLoaded);
            EXPECT_GT(loaded - parsed, timings.partsWaitMs);
            EXPECT_LT(loaded - started, uint32_t(settings.responseLimitSec) * 1000u);
        }
        // The page whose load ends: settled, never asked, requested once.
        const QString quiet = server.Url(QStringLiteral("/quiet.html"));
        const int q = session.FindByUrl(reinterpret_cast<const char16_t*>(quiet.utf16()));
        ASSERT_GE(q, 0);
        EXPECT_TRUE(session.GetEntry(q)->IsCollected());
        const std::vector<ECrawlPhase> quietPhases = log.Phases(quiet);
        EXPECT_EQ(std::count(quietPhases.begin(), quietPhases.end(), kCrawlPhaseQuiet), 1);
        EXPECT_EQ(std::count(quietPhases.begin(), quietPhases.end(), kCrawlPhaseAnswerAsked), 0);
        EXPECT_EQ(requests.count(QStringLiteral("GET /quiet.html")), 1);
        EXPECT_EQ(log.m_collected, c.heldPages + 1);
        EXPECT_EQ(owner.m_dialogs, 0);
    }
}

}  // namespace

namespace {

// Loads path in a host (isolated or not) and waits for the load to end.
bool LoadIn(CHTMLSync& host, const QString& url)
{
    CWebBrowser* browser = host.GetBrowser();
    if (!browser)
        return false;
    browser->LoadURL(url);
    return KstWaitUntil([&]() { return browser->GetURL() == url && !browser->IsLoading(); }, 10000);
}

// world: 0 the page's own, 1 the program's.
QString Eval(CHTMLSync& host, const QString& code, int world = 0)
{
    QString out;
    bool done = false;
    host.GetBrowser()->EvaluateJavaScript(code, [&](const QVariant& v) {
        out = v.toString();
        done = true;
    }, world);
    KstWaitUntil([&]() { return done; }, 10000);
    return out;
}

TEST(CrawlIsolation, CrawlBrowsersShareNothingSendNoFormsAndNoKsaInfos)
{
    CLocalHttpServer server;
    ASSERT_TRUE(server.Start());
    server.Put(QStringLiteral("/set"), "<html><body><script>document.cookie = 'login=secret; path=/';</script></body></html>");
    server.Put(QStringLiteral("/read"), "<html><body>r</body></html>");
    server.Put(QStringLiteral("/post"),
               "<html><body><form method=post action=\"/read\"><input name=a value=1></form>"
               "<script>document.forms[0].submit();</script></body></html>");
    CCrawlOwner owner;
    CHTMLSync user(&owner, &owner.m_window);
    ASSERT_TRUE(user.Create());
    CHTMLSync crawl(&owner, &owner.m_window);
    crawl.SetIsolated(true);
    ASSERT_TRUE(crawl.Create());

    // A login of the user's browsers is not the crawler's.
    ASSERT_TRUE(LoadIn(user, server.Url(QStringLiteral("/set"))));
    ASSERT_TRUE(LoadIn(user, server.Url(QStringLiteral("/read"))));
    EXPECT_EQ(Eval(user, QStringLiteral("document.cookie")), QStringLiteral("login=secret"));
    ASSERT_TRUE(LoadIn(crawl, server.Url(QStringLiteral("/read"))));
    EXPECT_EQ(Eval(crawl, QStringLiteral("document.cookie")), QString());

    // A form that sends itself: sent from the user's browser, never from the crawler's.
    auto posts = [&]() { return server.RequestLog().filter(QStringLiteral("POST ")).size(); };
    const int before = server.RequestLog().size();
    crawl.GetBrowser()->LoadURL(server.Url(QStringLiteral("/post")));
    ASSERT_TRUE(KstWaitUntil([&]() { return server.RequestLog().size() > before && !crawl.GetBrowser()->IsLoading(); },
                             10000));
    // The crawler's page tried while it loaded, before the user's browser loads the same page:
    // the one form request that reaches the server is the user's.
    user.GetBrowser()->LoadURL(server.Url(QStringLiteral("/post")));
    ASSERT_TRUE(KstWaitUntil([&]() { return posts() >= 1 && !user.GetBrowser()->IsLoading(); }, 10000));
    EXPECT_EQ(posts(), 1);

    // "KSAInfos:" is taken from a host's own in-memory page, never from a crawl browser.
    CWebClientQueryHandler handler;
    const QString request = QStringLiteral("KSAInfos:putScore\t0\t0\tcb\t{}\t");
    EXPECT_TRUE(handler.OnQuery(user.GetBrowser(), QString::fromLatin1(kHtmlSyncAddress), true, 1, request, false, {}));
    EXPECT_FALSE(handler.OnQuery(crawl.GetBrowser(), QString::fromLatin1(kHtmlSyncAddress), true, 1, request, false, {}));
}

// The crawl browser is never on screen, yet its pages run as shown ones: the engine holds a
// hidden page's timers back to whole seconds, the crawl script's among them.
TEST(CrawlBrowser, PagesRunAsShownOnesThoughTheWindowIsNot)
{
    CLocalHttpServer server;
    ASSERT_TRUE(server.Start());
    server.Put(QStringLiteral("/p"), "<html><body>p</body></html>");
    CCrawlOwner owner;
    CCrawlSession session;
    CCrawlSettings settings;
    CCrawlRunner runner(&owner, &owner.m_window, &session, &settings, nullptr);
    ASSERT_TRUE(runner.Create());
    CHTMLSync bare(&owner, &owner.m_window);
    bare.SetIsolated(true);
    ASSERT_TRUE(bare.Create());
    const QString url = server.Url(QStringLiteral("/p"));
    ASSERT_TRUE(LoadIn(*runner.GetHost(), url));
    ASSERT_TRUE(LoadIn(bare, url));
    const QString state = QStringLiteral("document.visibilityState");
    EXPECT_EQ(Eval(*runner.GetHost(), state), QStringLiteral("visible"));
    EXPECT_EQ(Eval(bare, state), QStringLiteral("hidden"));
    // Its window shown and hidden again: still running as shown.
    owner.m_window.show();
    ASSERT_TRUE(KstWaitUntil([&]() { return Eval(bare, state) == QLatin1String("visible"); }, 10000));
    owner.m_window.hide();
    ASSERT_TRUE(KstWaitUntil([&]() { return Eval(bare, state) == QLatin1String("hidden"); }, 10000));
    EXPECT_TRUE(KstWaitUntil([&]() { return Eval(*runner.GetHost(), state) == QLatin1String("visible"); }, 10000));
}

// The crawl code waits in each document of the crawl browser, in the program's world only, from
// the document's start: the page's own world never sees it, and it does nothing until called.
TEST(CrawlBrowser, CrawlCodeIsDefinedInTheProgramsWorldOnlyAndRunsWhenCalled)
{
    CLocalHttpServer server;
    ASSERT_TRUE(server.Start());
    server.Put(QStringLiteral("/p"), "<html><body><a href=\"/q\">q</a>"
                                     "<script>var early = typeof do_crawl_urls;</script></body></html>");
    CCrawlOwner owner;
    CCrawlSession session;
    CCrawlSettings settings;
    CCrawlRunner runner(&owner, &owner.m_window, &session, &settings, nullptr);
    ASSERT_TRUE(runner.Create());
    CHTMLSync& host = *runner.GetHost();
    ASSERT_TRUE(LoadIn(host, server.Url(QStringLiteral("/p"))));
    for (const char* code : {"typeof do_crawl_urls", "early", "typeof cefQuery"})
        EXPECT_EQ(Eval(host, QString::fromLatin1(code)), QStringLiteral("undefined")) << code;
    EXPECT_EQ(Eval(host, QStringLiteral("typeof do_crawl_urls"), 1), QStringLiteral("function"));
    // Not run: it has neither disabled printing nor replied.
    const QString printIsNative = QStringLiteral("String(window.print).indexOf('[native code]') >= 0");
    EXPECT_EQ(Eval(host, printIsNative, 1), QStringLiteral("true"));
    EXPECT_EQ(owner.m_pageInfos, 0);
    Eval(host, QStringLiteral("do_crawl_urls(3); 'started'"), 1);
    EXPECT_EQ(Eval(host, printIsNative, 1), QStringLiteral("false"));
    EXPECT_TRUE(KstWaitUntil([&]() { return owner.m_pageInfos == 1; }, 10000));
    // In a new document, again.
    server.Put(QStringLiteral("/r"), "<html><body>r</body></html>");
    ASSERT_TRUE(LoadIn(host, server.Url(QStringLiteral("/r"))));
    EXPECT_EQ(Eval(host, QStringLiteral("typeof do_crawl_urls"), 1), QStringLiteral("function"));
    EXPECT_EQ(Eval(host, QStringLiteral("typeof do_crawl_urls")), QStringLiteral("undefined"));
}

// "CrawlURLs:" counts only from the crawl browser's own page, main frame: a sub-frame of it or a
// popup on its client reaches no handler.
TEST(CrawlBrowser, PageInfoFromASubFrameOrAPopupReachesNoHandler)
{
    CCrawlOwner owner;
    CCrawlSession session;
    CCrawlSettings settings;
    CCrawlRunner runner(&owner, &owner.m_window, &session, &settings, nullptr);
    ASSERT_TRUE(runner.Create());
    CWebClient* client = runner.GetHost()->GetClient();
    ASSERT_TRUE(client);
    CWebBrowser* own = runner.GetHost()->GetBrowser();
    CWebBrowser* popup = CWebBrowser::Create(nullptr, client, QStringLiteral("about:blank"));
    ASSERT_TRUE(popup);
    ASSERT_FALSE(client->IsKeptBrowser(popup));
    CWebClientQueryHandler handler;
    const QString request = QStringLiteral("CrawlURLs:{\"Seq\":1,\"aURLs\":[]}");
    const QString url = QStringLiteral("http://127.0.0.1/page.html");
    struct Case {
        const char* name;
        CWebBrowser* browser;
        bool mainFrame;
        int reached;
    } cases[] = {{"sub-frame", own, false, 0}, {"popup", popup, true, 0}, {"popup's sub-frame", popup, false, 0},
                 {"own page", own, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = owner.m_pageInfos;
        handler.OnQuery(c.browser, url, c.mainFrame, 1, request, false, {});
        EXPECT_EQ(owner.m_pageInfos - before, c.reached);
    }
    popup->Close();
}

}  // namespace
