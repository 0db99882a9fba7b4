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
#include <QPointer>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

#include "bench/benchstats.h"
#include "browser/htmlsync.h"
#include "platform/web/webbrowser.h"
#include "platform/web/webengine.h"
#include "controls/labeledprogress.h"
#include "projects/crawldesk.h"
#include "projects/crawlrunner.h"
#include "resources/resources.h"
#include "support/event_wait.h"
#include "support/local_http_server.h"

namespace {

// Owner for the benchmarks' browsers: m_window is the frame, the result-browser, guide and
// info-target roles are declined, and each crawl event goes to the matching CrawlHook function.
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
    bool CrawlOnLoadFailed(CHTMLSync* host, int httpStatus) override { return CrawlHookLoadFailed(host, httpStatus); }
    bool CrawlOnJSDialog(CHTMLSync* host, CWebBrowser*, EJSDialogType type, const QString& message,
                         const QString& defaultPrompt, CJSDialogResult& result) override
    {
        return CrawlHookJSDialog(host, type, message, defaultPrompt, result);
    }
    // m_beforePageInfo runs before the hook, so a caller can stamp the moment the script's reply
    // arrives before the hook starts taking its links; BM_CrawlBigPage sets replyAt this way.
    bool CrawlOnPageInfo(CHTMLSync* host, const char16_t* text) override
    {
        if (m_beforePageInfo)
            m_beforePageInfo();
        return CrawlHookPageInfo(host, text);
    }
    // Parent widget for every browser and runner built on this owner; it lives exactly as long as
    // the owner.
    QWidget m_window;
    // When empty, the page-info hook is called with nothing before it.
    std::function<void()> m_beforePageInfo;
};

// The moments of each entry, in ms since the crawl started.
struct CPageTimes {
    // -1 marks a moment not reported yet; the report in BM_CrawlSite60 subtracts these values
    // directly.
    double start = -1, engineDone = -1, quiet = -1, loaded = -1, script = -1, reply = -1, found = -1, finished = -1;
};

// Records when the crawl machine reports each phase of each entry, on a shared clock, and keeps
// the order in which entries began loading. The current entry runs from its load start to its
// finish, and engine load finishes are credited to it.
class CPhaseLog final : public ICrawlMachineEvents {
public:
    // The clock is held by reference, so it must outlive the log and be started before the first
    // phase is reported.
    explicit CPhaseLog(const QElapsedTimer& clock) : m_clock(clock) {}
    double Now() const { return double(m_clock.nsecsElapsed()) / 1e6; }
    void OnCrawlPhase(CCrawlEntry* entry, ECrawlPhase phase) override
    {
        const double now = Now();
        // Only a load start makes an entry current and appends it to m_order. An entry loaded
        // twice appears twice in m_order but keeps a single CPageTimes, whose start is
        // overwritten.
        if (phase == kCrawlPhaseLoadStarted) {
            m_order.push_back(entry);
            m_current = entry;
        }
        // operator[] creates the record, with every moment at -1, on the first phase seen for an
        // entry.
        CPageTimes& t = m_times[entry];
        switch (phase) {
        case kCrawlPhaseLoadStarted: t.start = now; break;
        case kCrawlPhaseQuiet: t.quiet = now; break;
        case kCrawlPhaseLoaded: t.loaded = now; break;
        case kCrawlPhaseScriptRun: t.script = now; break;
        case kCrawlPhaseReply: t.reply = now; break;
        // These three phases leave no mark.
        case kCrawlPhaseParsed:
        case kCrawlPhaseAnswerAsked:
        case kCrawlPhaseLinksTaken: break;
        case kCrawlPhaseFound: t.found = now; break;
        // With no current entry, an engine finish that lands between two entries is not credited
        // to either.
        case kCrawlPhaseFinished: t.finished = now; m_current = nullptr; break;
        }
    }
    // The engine's own end of the current entry's load.
    void OnEngineLoadFinished()
    {
        // Only the first engine finish after the load start counts; later loadFinished signals for
        // the same entry are ignored.
        if (m_current && m_times[m_current].engineDone < 0)
            m_times[m_current].engineDone = Now();
    }
    // Entries in load-start order; the report uses the next entry's start to close each page's
    // last step.
    std::vector<CCrawlEntry*> m_order;
    std::map<CCrawlEntry*, CPageTimes> m_times;

private:
    const QElapsedTimer& m_clock;
    CCrawlEntry* m_current = nullptr;
};

// 1 root, 3 sections, 12 pages, 44 sub-pages; links by "/", "./" and "../".
QStringList BuildSite(CLocalHttpServer& server)
{
    QStringList paths;
    // Each page gets its path as the title, the given links, an image and a table. Each call
    // stores the page on the server and appends its path, so paths lists sub-pages before their
    // page, pages before their section, and the root last.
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
        // The root links to sections by absolute path. "../" from /sN/pP.html resolves to "/", and
        // "../pP.html" from /sN/d/qP_D.html resolves back to /sN/pP.html.
        root += QStringLiteral("<a href=\"%1\">s</a>").arg(section);
        QString sectionBody = QStringLiteral("<a href=\"/\">home</a>");
        for (int p = 0; p < 4; ++p, ++page) {
            sectionBody += QStringLiteral("<a href=\"./p%1.html\">p</a>").arg(p);
            QString body = QStringLiteral("<a href=\"../\">up</a>");
            // page runs from 0 to 11 across all sections, so only page 11 (/s2/p3.html) has no
            // sub-pages: 11 × 4 = 44 sub-pages, plus 12 pages, 3 sections and the root, makes 60
            // paths.
            const int subPages = page < 11 ? 4 : 0;
            for (int d = 0; d < subPages; ++d) {
                // From /sN/pP.html, "./d/qP_D.html" resolves to /sN/d/qP_D.html, the very path
                // stored on the next line.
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

// Each iteration first loads every path in turn in a bare isolated browser to get engineMs. It
// then crawls from the root with no limits, ticking every 500 ms until the machine reports
// kCrawlFinished. It reports pages per second, the share of deliberate waits and the time left
// over, then prints per-step medians to stderr.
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
            // The bare browser is destroyed at the closing brace, before the runner is made, so
            // its loads never overlap the crawl's.
            CHTMLSync bare(&owner, &owner.m_window);
            bare.SetIsolated(true);
            bare.Create();
            CWebBrowser* browser = bare.GetBrowser();
            bool finished = false;
            // The flag is reset before each load. A page that never finishes costs the full 10000
            // ms limit of the wait, and that time still goes into engineMs.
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
        // All three limits at 0, as in the other crawl benchmarks' "no limits" setups, so the
        // collected count can reach all 60 paths.
        settings.pageCap = 0;
        settings.depthLimit = 0;
        settings.sameBoardLimit = 0;
        // The temporary QString from Url lives until the end of this full expression, which covers
        // the call that reads its UTF-16 data.
        session.AddStartUrl(false, reinterpret_cast<const char16_t*>(server.Url(QStringLiteral("/")).utf16()));
        QElapsedTimer total;
        CPhaseLog log(total);
        // The log is the machine's event sink; the runner shares the owner and window that the
        // bare browser used.
        CCrawlRunner runner(&owner, &owner.m_window, &session, &settings, &log);
        runner.Create();
        // Hooked to the runner's own page, so each engine finish is stamped on the entry currently
        // loading.
        QObject::connect(runner.GetHost()->GetBrowser()->GetPage(), &QWebEnginePage::loadFinished,
                         [&]() { log.OnEngineLoadFinished(); });
        QTimer timer;
        // UpdatePlayButton comes before every Tick. The same pair also runs once by hand right
        // after the timer starts, so the first step does not wait 500 ms.
        QObject::connect(&timer, &QTimer::timeout, [&]() {
            runner.Machine().UpdatePlayButton();
            runner.Tick();
        });
        // total starts just before the first tick, so every logged moment and totalMs share the
        // same zero.
        total.start();
        timer.start(500);
        runner.Machine().UpdatePlayButton();
        runner.Tick();
        // Waits up to 1,200,000 ms, that is 20 minutes.
        KstWaitUntil([&]() { return runner.Machine().GetState() == kCrawlFinished; }, 1200000, 2);
        timer.stop();
        const double totalMs = double(total.nsecsElapsed()) / 1e6;
        const int pages = session.CountCollected(-1, true);
        // A short count marks the benchmark with an error, but the counters below are still
        // filled.
        if (pages != paths.size())
            state.SkipWithError("not every page was collected");
        // Each collected page costs the settling wait, the script's 1500 ms and the discovery
        // wait. For example, with kCrawlSettleMs 2500 and kCrawlDiscoveryMs 1000, 60 pages give 60
        // × 5000 = 300,000 ms.
        const double waitMs = double(pages) * (kCrawlSettleMs + 1500 + kCrawlDiscoveryMs);
        // Time the crawl spends beyond its deliberate waits and the bare loads; it goes negative
        // when the crawl's loads run faster than the bare ones did.
        const double addedMs = totalMs - waitMs - engineMs;
        // Manual time: only the crawl's wall time is reported, not the bare loads before it.
        state.SetIterationTime(totalMs / 1000.0);
        state.counters["pages"] = pages;
        state.counters["pages_per_s"] = pages / (totalMs / 1000.0);
        state.counters["wait_share_pct"] = 100.0 * waitMs / totalMs;
        state.counters["engine_load_ms"] = engineMs;
        state.counters["added_ms"] = addedMs;
        state.counters["added_pct_of_load"] = engineMs > 0 ? 100.0 * addedMs / engineMs : 0;
        state.counters["added_ms_per_page"] = pages ? addedMs / pages : 0;

        // Per page, median ms of each step; the crawl's own waits apart.
        struct Step {
            const char* name;
            double wait;  // the deliberate part of the step
            std::vector<double> ms;
        };
        std::vector<Step> steps = {
            {"load start -> engine load finished", 0, {}},
            {"engine load finished -> settling starts", 0, {}},
            {"settling starts -> settled", double(kCrawlSettleMs), {}},
            {"settled -> script started", 0, {}},
            {"script started -> reply taken", 1500, {}},
            {"last discovery -> finished", double(kCrawlDiscoveryMs), {}},
            {"finished -> next load start", 0, {}},
        };
        std::vector<double> perPage;
        for (size_t i = 0; i < log.m_order.size(); ++i) {
            const CPageTimes& t = log.m_times[log.m_order[i]];
            // The last discovery is the later of reply and found. An entry with nothing found
            // keeps found at -1, so its reply counts instead.
            const double last = std::max(t.reply, t.found);
            // The last page is closed by the crawl's end, totalMs.
            const double next = i + 1 < log.m_order.size() ? log.m_times[log.m_order[i + 1]].start : totalMs;
            // d[k] feeds steps[k], so this list and steps must keep the same order and length.
            const double d[] = {t.engineDone - t.start, t.quiet - t.engineDone, t.loaded - t.quiet,
                                t.script - t.loaded, t.reply - t.script, t.finished - last, next - t.finished};
            for (size_t k = 0; k < steps.size(); ++k)
                steps[k].ms.push_back(d[k]);
            perPage.push_back(next - t.start);
        }
        double ownSum = 0, otherSum = 0;
        std::fprintf(stderr, "\n%-42s %10s %10s %10s\n", "step (median per page)", "ms", "wait", "beyond");
        for (const Step& st : steps) {
            const double m = Median(st.ms);
            // For example, a settling median of 2600 ms with a 2500 ms wait adds 2500 to ownSum
            // and 100 to otherSum; a median of 2400 adds 2400 and 0.
            ownSum += std::min(m, st.wait);
            otherSum += m - std::min(m, st.wait);
            std::fprintf(stderr, "%-42s %10.1f %10.1f %10.1f\n", st.name, m, st.wait, m - std::min(m, st.wait));
        }
        std::fprintf(stderr, "%-42s %10.1f %10.1f %10.1f\n", "sum of medians", ownSum + otherSum, ownSum, otherSum);
        std::fprintf(stderr, "%-42s %10.1f\n", "median page (load start to next)", Median(perPage));
        std::fprintf(stderr, "%-42s %10.1f\n", "bare engine load per page", engineMs / paths.size());
        state.counters["crawl_load_ms_median"] = Median(steps[0].ms);
        // The crawl's own median load time is taken out of the non-wait part, so page loading is
        // not counted as overhead. The percentage compares what remains with the bare engine's
        // mean load per page.
        const double beyond = otherSum - Median(steps[0].ms);
        state.counters["beyond_waits_ms_median"] = beyond;
        state.counters["beyond_waits_pct_of_load"] = engineMs > 0 ? 100.0 * beyond / (engineMs / paths.size()) : 0;
    }
}
// One iteration, manual time, reported in seconds.
BENCHMARK(BM_CrawlSite60)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

// CPU time of the calling thread, in ms.
double ThreadCpuMs()
{
    // CLOCK_THREAD_CPUTIME_ID counts only the calling thread's CPU. For example, 2 s and
    // 500,000,000 ns give 2500 ms.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The desk's services for a crawl with no limits; nothing is saved.
class CBigHost final : public ICrawlDeskHost {
public:
    IHtmlSyncOwner* GetHtmlSyncOwner() override { return &m_owner; }
    QWidget* GetFrameWindow() override { return &m_owner.m_window; }
    // Settings are returned by value, so the desk works on a copy, and SetCrawlSettings replaces
    // the whole stored set.
    CCrawlSettings GetCrawlSettings() override { return m_settings; }
    void SetCrawlSettings(const CCrawlSettings& s) override { m_settings = s; }
    IBatchSaveHost* GetBatchSaveHost() override { return nullptr; }
    void BeginBatch() override {}
    void EndBatch() override {}
    void PushStatusText(const char16_t*) override {}
    // Also gives the frame window, so the desk's widgets hang on m_owner.m_window.
    COwner m_owner;
    CCrawlSettings m_settings;
};

// Counts the paints of a widget and the longest time between two of them in a window of time.
class CPaintWatch final : public QObject {
public:
    // Holds the clock by reference; it must outlive the watch.
    explicit CPaintWatch(const QElapsedTimer& clock) : m_clock(clock) {}
    bool eventFilter(QObject* object, QEvent* event) override
    {
        // Every paint event is stamped; the base eventFilter returns false, so the paint itself
        // still goes ahead.
        if (event->type() == QEvent::Paint)
            m_times.push_back(double(m_clock.nsecsElapsed()) / 1e6);
        return QObject::eventFilter(object, event);
    }
    // Paints within [from, to], and the longest gap between from, each paint and to.
    std::pair<int, double> Within(double from, double to) const
    {
        // For example, from 0 to 100 with paints at 30 and 90: count 2, gaps 30, 60 and 10,
        // longest 60. With no paint in range, the result is to - from.
        int count = 0;
        double last = from, longest = 0;
        for (double t : m_times) {
            if (t < from || t > to)
                continue;
            ++count;
            longest = std::max(longest, t - last);
            last = t;
        }
        return {count, std::max(longest, to - last)};
    }

private:
    const QElapsedTimer& m_clock;
    std::vector<double> m_times;
};

// A page with 100,000 distinct in-scope links (plain names), crawled in the collecting step of
// the desk with no page cap: the time from the script's reply until every address is an entry
// of the session, and how the window painted meanwhile.
void BM_CrawlBigPage(benchmark::State& state)
{
    const int links = int(state.range(0));
    CLocalHttpServer server;
    if (!server.Start()) {
        state.SkipWithError("no server");
        return;
    }
    QByteArray body = "<!DOCTYPE html><html><head><title>big</title></head><body>";
    // A line is 22 fixed bytes plus the number written twice; i = 12345 gives 22 + 10 = 32 bytes.
    body.reserve(links * 32 + 100);
    for (int i = 0; i < links; ++i)
        body += "<a href=\"p" + QByteArray::number(i) + ".html\">" + QByteArray::number(i) + "</a>\n";
    body += "</body></html>";
    // Served at a directory path, so each relative "pN.html" resolves under /big/, for example
    // /big/p0.html.
    server.Put(QStringLiteral("/big/"), body);
    for (auto _ : state) {
        CBigHost host;
        host.m_settings.pageCap = 0;
        host.m_settings.depthLimit = 0;
        host.m_settings.sameBoardLimit = 0;
        QElapsedTimer clock;
        clock.start();
        double replyAt = -1;
        double replyCpu = 0;
        // Only the first page-info reply is stamped, in both wall time and UI-thread CPU time,
        // before the hook takes its links.
        host.m_owner.m_beforePageInfo = [&]() {
            if (replyAt < 0) {
                replyAt = double(clock.nsecsElapsed()) / 1e6;
                replyCpu = ThreadCpuMs();
            }
        };
        auto* desk = new CCrawlDesk(&host);
        // The QPointer becomes null if the desk is destroyed, so the first wait stops reading the
        // desk once it is gone.
        QPointer<CCrawlDesk> guard(desk);
        desk->Open();
        desk->show();
        const QString root = server.Url(QStringLiteral("/big/"));
        desk->Session().AddStartUrl(false, reinterpret_cast<const char16_t*>(root.utf16()));
        desk->GetView()->DispatchCommand(kCrawlCmdNext);
        KstWaitUntil([&]() { return guard && desk->GetStep() == kCrawlStepCollect; }, 10000, 1);
        CURLCrawlView* view = desk->GetView();
        CPaintWatch watch(clock);
        // Installed only after the collect step begins, so only paints from then on are counted.
        view->GetProgressBar()->installEventFilter(&watch);
        CCrawlSession& session = desk->Session();
        // The start address is itself an entry, so links + 1 entries are awaited; the wait gives
        // up after 120000 ms.
        KstWaitUntil([&]() { return session.GetEntryCount() > links; }, 120000, 1);
        const double doneAt = double(clock.nsecsElapsed()) / 1e6;
        // takeCpu is UI-thread CPU time from the reply to the end, against the wall time doneAt -
        // replyAt.
        const double takeCpu = ThreadCpuMs() - replyCpu;
        // A few frames more, to see the window paint the end.
        KstWaitUntil([&]() { return false; }, 100, 1);
        // The wait above can time out, so both the entry count and a recorded reply are checked
        // before any figure is made.
        if (session.GetEntryCount() <= links || replyAt < 0) {
            state.SkipWithError("the addresses were not taken");
            delete desk;
            break;
        }
        const auto [paints, longestGap] = watch.Within(replyAt, doneAt);
        state.SetIterationTime((doneAt - replyAt) / 1000.0);
        state.counters["entries"] = session.GetEntryCount();
        state.counters["take_ms"] = doneAt - replyAt;
        state.counters["take_cpu_ms"] = takeCpu;
        state.counters["paints"] = paints;
        state.counters["longest_paint_gap_ms"] = longestGap;
        std::fprintf(stderr,
                     "\n%d links taken in %.1f ms (%.1f ms of the UI thread's CPU); %d paints of the progress bar "
                     "meanwhile, longest gap %.1f ms\n",
                     links, doneAt - replyAt, takeCpu, paints, longestGap);
        // A new desk is made every iteration and deleted at its end, as on the error path above.
        delete desk;
    }
}
BENCHMARK(BM_CrawlBigPage)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    // Overwrite 0 keeps any value the caller already set; offscreen lets the benchmarks run
    // without a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The engine's sandbox is turned off only when running as root, and only if the caller has not
    // set the variable.
    if (geteuid() == 0)
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    KstRegisterMainResources();
    // WebEnginePreInit runs before the QApplication is built and WebEngineInit after it; a failed
    // init returns 1 before any benchmark runs.
    WebEnginePreInit();
    QApplication app(argc, argv);
    if (!WebEngineInit())
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The engine shuts down after every benchmark, before the application object is destroyed at
    // return.
    WebEngineShutdown();
    return 0;
}
