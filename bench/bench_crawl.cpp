// The site crawler over a generated 60-page site on 127.0.0.1 with the crawl's own waits: pages
// per second, the share of the time the crawl waits on purpose (2.5 s settling, the script's
// 1.5 s, 1 s after the last discovery, per page) and what the crawl adds beyond those waits to
// the engine's own page loads (the same pages loaded one after another in a bare browser).
// Own main: needs the engine.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWebEnginePage>
#include <unistd.h>

#include "browser/htmlsync.h"
#include "platform/web/webbrowser.h"
#include "platform/web/webengine.h"
#include "projects/crawlrunner.h"
#include "resources/resources.h"
#include "support/event_wait.h"
#include "support/local_http_server.h"

namespace {

class COwner final : public IHtmlSyncOwner {
public:
    QWidget* GetFrameWindow() override { return &m_window; }
    bool IsResultBrowser(const CHTMLSync*) override { return false; }
    IKsaInfosTarget* GetKsaInfosTarget() override { return nullptr; }
    bool ShowGuide(unsigned) override { return false; }
    bool CrawlOnAddressChange(CHTMLSync* host, const QString& url) override { return CrawlHookAddressChange(host, url); }
    bool CrawlOnTitleChange(CHTMLSync* host, const QString& title) override { return CrawlHookTitleChange(host, title); }
    bool CrawlOnBeforePopup(CHTMLSync* host, CWebBrowser*, const QString& url, bool) override
    {
        return CrawlHookBeforePopup(host, url);
    }
    bool CrawlOnBeforeBrowse(CHTMLSync* host, CWebBrowser*, const QString& url, bool main, bool redirect) override
    {
        return CrawlHookBeforeBrowse(host, url, main, redirect);
    }
    bool CrawlOnPageInfo(CHTMLSync* host, const char16_t* text) override { return CrawlHookPageInfo(host, text); }
    QWidget m_window;
};

// 1 root, 3 sections, 12 pages, 44 sub-pages; links by "/", "./" and "../".
QStringList BuildSite(CLocalHttpServer& server)
{
    QStringList paths;
    auto put = [&](const QString& path, const QString& body) {
        server.Put(path, QStringLiteral("<!DOCTYPE html><html><head><title>%1</title></head><body>%2"
                                        "<img src=a.png><table><tr><td>x</td></tr></table></body></html>")
                             .arg(path, body)
                             .toUtf8());
        paths << path;
    };
    QString root;
    int page = 0;
    for (int s = 0; s < 3; ++s) {
        const QString section = QStringLiteral("/s%1/").arg(s);
        root += QStringLiteral("<a href=\"%1\">s</a>").arg(section);
        QString sectionBody = QStringLiteral("<a href=\"/\">home</a>");
        for (int p = 0; p < 4; ++p, ++page) {
            sectionBody += QStringLiteral("<a href=\"./p%1.html\">p</a>").arg(p);
            QString body = QStringLiteral("<a href=\"../\">up</a>");
            const int subPages = page < 11 ? 4 : 0;
            for (int d = 0; d < subPages; ++d) {
                body += QStringLiteral("<a href=\"./d/q%1_%2.html\">q</a>").arg(p).arg(d);
                put(section + QStringLiteral("d/q%1_%2.html").arg(p).arg(d),
                    QStringLiteral("<a href=\"../p%1.html\">back</a>").arg(p));
            }
            put(section + QStringLiteral("p%1.html").arg(p), body);
        }
        put(section, sectionBody);
    }
    put(QStringLiteral("/"), root);
    return paths;
}

void BM_CrawlSite60(benchmark::State& state)
{
    CLocalHttpServer server;
    if (!server.Start()) {
        state.SkipWithError("no server");
        return;
    }
    const QStringList paths = BuildSite(server);
    for (auto _ : state) {
        // The engine alone: each page loaded in turn in a browser of the same profile.
        COwner owner;
        double engineMs = 0;
        {
            CHTMLSync bare(&owner, &owner.m_window);
            bare.SetIsolated(true);
            bare.Create();
            CWebBrowser* browser = bare.GetBrowser();
            bool finished = false;
            QObject::connect(browser->GetPage(), &QWebEnginePage::loadFinished, [&]() { finished = true; });
            for (const QString& path : paths) {
                finished = false;
                QElapsedTimer t;
                t.start();
                browser->LoadURL(server.Url(path));
                KstWaitUntil([&]() { return finished; }, 10000, 1);
                engineMs += double(t.nsecsElapsed()) / 1e6;
            }
        }
        // The crawl.
        CCrawlSession session;
        CCrawlSettings settings;
        settings.pageCap = 0;
        settings.depthLimit = 0;
        settings.sameBoardLimit = 0;
        session.AddStartUrl(false, reinterpret_cast<const char16_t*>(server.Url(QStringLiteral("/")).utf16()));
        CCrawlRunner runner(&owner, &owner.m_window, &session, &settings, nullptr);
        runner.Create();
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&]() {
            runner.Machine().UpdatePlayButton();
            runner.Tick();
        });
        QElapsedTimer total;
        total.start();
        timer.start(500);
        runner.Machine().UpdatePlayButton();
        runner.Tick();
        KstWaitUntil([&]() { return runner.Machine().GetState() == kCrawlFinished; }, 1200000, 2);
        timer.stop();
        const double totalMs = double(total.nsecsElapsed()) / 1e6;
        const int pages = session.CountCollected(-1, true);
        if (pages != paths.size())
            state.SkipWithError("not every page was collected");
        const double waitMs = double(pages) * (kCrawlSettleMs + 1500 + kCrawlDiscoveryMs);
        const double addedMs = totalMs - waitMs - engineMs;
        state.SetIterationTime(totalMs / 1000.0);
        state.counters["pages"] = pages;
        state.counters["pages_per_s"] = pages / (totalMs / 1000.0);
        state.counters["wait_share_pct"] = 100.0 * waitMs / totalMs;
        state.counters["engine_load_ms"] = engineMs;
        state.counters["added_ms"] = addedMs;
        state.counters["added_pct_of_load"] = engineMs > 0 ? 100.0 * addedMs / engineMs : 0;
        state.counters["added_ms_per_page"] = pages ? addedMs / pages : 0;
    }
}
BENCHMARK(BM_CrawlSite60)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (geteuid() == 0)
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    KstRegisterMainResources();
    WebEnginePreInit();
    QApplication app(argc, argv);
    if (!WebEngineInit())
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    WebEngineShutdown();
    return 0;
}
