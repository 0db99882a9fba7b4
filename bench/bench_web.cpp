// The browser layer under load: cefQuery round trips and large pages loaded from memory.
// Runs the real engine (QT_QPA_PLATFORM=offscreen and QTWEBENGINE_DISABLE_SANDBOX=1 as root).
#include "support/event_wait.h"
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <memory>

#include "platform/web/browserclient.h"
#include "platform/web/queryrouter.h"
#include "platform/web/schemehandler.h"
#include "platform/web/webbrowser.h"
#include "platform/web/webengine.h"

namespace {

// Gives KstWaitUntil's result, with a default wait of two minutes; every caller treats false as
// the awaited operation not finishing.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 120000)
{
    return KstWaitUntil(done, timeoutMs);
}

// Answers every query at once; counts the "done" marks of the page.
class CBenchHandler final : public CQueryHandler {
public:
    // Counts only the requests that are exactly "done". RunQueries compares it with its value
    // before the script starts, so marks left from earlier runs do not count.
    int done = 0;
    bool OnQuery(CWebBrowser*, const QString&, bool, int64_t, const QString& request, bool,
                 CQueryCallbackRef callback) override
    {
        if (request == QLatin1String("done"))
            ++done;
        // Echoing every request is what drives the page. `chain` sends its next query only from
        // onSuccess, and `burst` sends "done" only after all n answers, so without this answer
        // neither would ever reach "done".
        callback->Success(request);
        return true;
    }
};

class CBenchClient final : public CBrowserClient {
public:
    CMessageRouter router;
    // Only ever grows. Waiters read it before a load and wait for it to rise, so earlier load ends
    // do not satisfy them.
    int loadEnds = 0;
    CMessageRouter* GetMessageRouter() override { return &router; }
    void OnLoadEnd(CWebBrowser*, bool, int) override { ++loadEnds; }
};

class CPageFactory final : public CSchemeHandlerFactory {
public:
    std::unique_ptr<CResourceHandler> Create(const CWebRequest&) override
    {
        // Served for every request to the "tests" host. It defines the two functions that
        // RunQueries calls by name, `chain` and `burst`.
        return std::make_unique<CBytesResourceHandler>("text/html", QByteArray(R"(<html><body><script>
          // n queries one after the other (each waits for the answer of the one before).
          function chain(n) {
            var i = 0;
            function next() {
              if (i++ < n) cefQuery({request: 'q' + i, onSuccess: next});
              else cefQuery({request: 'done'});
            }
            next();
          }
          // n queries at once.
          function burst(n) {
            var left = n;
            for (var i = 0; i < n; ++i)
              cefQuery({request: 'b' + i, onSuccess: function () { if (--left == 0) cefQuery({request: 'done'}); }});
          }
        </script></body></html>)"));
    }
};

struct CBenchWorld {
    QWidget host;
    CBenchClient client;
    CBenchHandler handler;
    CWebBrowser* browser = nullptr;

    CBenchWorld()
    {
        host.resize(800, 600);
        host.show();
        client.router.AddHandler(&handler);
        RegisterSchemeHandlerFactory(QStringLiteral("http"), QStringLiteral("tests"), std::make_shared<CPageFactory>());
        CBrowserSettings settings;
        settings.trustedPage = true;
        browser = CWebBrowser::Create(&host, &client, QStringLiteral("http://tests/bench.html"), settings);
        WaitUntil([&] { return client.loadEnds > 0; });
    }
    ~CBenchWorld() { browser->Close(); }

    // Builds a call such as "chain(1000)". It returns true once the handler has seen one more
    // "done" than before the call.
    bool RunQueries(const char* function, int n)
    {
        const int before = handler.done;
        browser->ExecuteJavaScript(QStringLiteral("%1(%2)").arg(QLatin1String(function)).arg(n));
        return WaitUntil([&] { return handler.done > before; });
    }
};

// Set only while main runs the benchmarks; the benchmarks dereference it unchecked.
CBenchWorld* g_world = nullptr;

void RunQueryBench(benchmark::State& state, const char* function)
{
    // One clock spans all iterations, so the per-query figure averages over the whole run.
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state)
        if (!g_world->RunQueries(function, 1000))
            state.SkipWithError("queries did not finish");
    // Nanoseconds become microseconds (/1000), then are divided by the number of queries, which is
    // iterations × 1000 to match RunQueries' n. For example, 2 iterations taking 4e9 ns in all
    // give 4e6 µs / 2000 = 2000 µs per query.
    const double perQueryUs = static_cast<double>(clock.nsecsElapsed()) / 1000.0 /
                              (static_cast<double>(state.iterations()) * 1000.0);
    state.counters["us_per_query"] = perQueryUs;
}

void BM_QueryRoundTrips_sequential1000(benchmark::State& state) { RunQueryBench(state, "chain"); }
BENCHMARK(BM_QueryRoundTrips_sequential1000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_QueryRoundTrips_burst1000(benchmark::State& state) { RunQueryBench(state, "burst"); }
BENCHMARK(BM_QueryRoundTrips_burst1000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// 5 MB of HTML from memory: paragraphs (parsed and laid out), or the same bytes as text in an
// element that is not laid out (the layer's and the parser's share alone).
QString MakePage(bool laidOut)
{
    const QString line = laidOut ? QStringLiteral("<p>The quick brown fox jumps over the lazy dog, again.</p>\n")
                                 : QStringLiteral("The quick brown fox jumps over the lazy dog, again and again.\n");
    QString html = QStringLiteral("<html><body>");
    html += laidOut ? QString() : QStringLiteral("<script type='text/plain'>");
    // The number of lines that fits in 5 MiB of characters. The laid-out line is 59 characters
    // long, so n = 5242880 / 59 = 88862.
    const int n = 5 * 1024 * 1024 / static_cast<int>(line.size());
    // Reserving once avoids regrowing the string on each append; the extra 64 leaves room for the
    // wrapping tags.
    html.reserve(n * line.size() + 64);
    for (int i = 0; i < n; ++i)
        html += line;
    html += laidOut ? QString() : QStringLiteral("</script>");
    html += QStringLiteral("</body></html>");
    return html;
}

void BM_LoadString5MB(benchmark::State& state)
{
    // Argument 0 gives the unrendered script text, and any other value gives paragraphs.
    const QString html = MakePage(state.range(0) != 0);
    for (auto _ : state) {
        const int before = g_world->client.loadEnds;
        g_world->browser->LoadString(html, QStringLiteral("http://tests/HTMLSync"));
        if (!WaitUntil([&] { return g_world->client.loadEnds > before; }))
            state.SkipWithError("page did not load");
    }
    // Counts the page's UTF-8 size; the text is ASCII, so this equals its character count.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * html.toUtf8().size());
}
// A fixed 3 iterations, because each one loads a 5 MB page.
BENCHMARK(BM_LoadString5MB)->Arg(0)->Arg(1)->ArgName("laidOut")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The least a page built in memory costs: a one-line document from the load call to its load end.
void BM_LoadString_tiny(benchmark::State& state)
{
    const QString html = QStringLiteral("<!DOCTYPE html><html><head><title>t</title></head><body><p>t</p></body></html>");
    for (auto _ : state) {
        const int before = g_world->client.loadEnds;
        g_world->browser->LoadString(html, QStringLiteral("http://tests/HTMLSync"));
        if (!WaitUntil([&] { return g_world->client.loadEnds > before; }))
            state.SkipWithError("page did not load");
    }
}
BENCHMARK(BM_LoadString_tiny)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

}  // namespace

int main(int argc, char** argv)
{
    // The overwrite flag 0 keeps a platform the caller has already chosen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (geteuid() == 0)
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);  // the engine's sandbox cannot run as root
    // WebEnginePreInit runs before the QApplication is made, and WebEngineInit after it; main
    // keeps that order.
    WebEnginePreInit();
    QApplication app(argc, argv);
    if (!WebEngineInit())
        return 1;
    benchmark::Initialize(&argc, argv);
    int rc = 0;
    {
        CBenchWorld world;
        g_world = &world;
        benchmark::RunSpecifiedBenchmarks();
        g_world = nullptr;
    }
    benchmark::Shutdown();
    WebEngineShutdown();
    return rc;
}
