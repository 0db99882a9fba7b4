// Speed of the check script's evaluation in the real browser engine, beside a floor (one bare
// pass of getComputedStyle over every element) and axe-core's run on the same page.
//
// Pages come from a local HTTP server, of four kinds (the first argument of the page
// benchmarks): 0, sections of text, images, links, forms, tables, inline frames and background
// images (1,000, 10,000 and 50,000 elements); 1, a flat list whose direct children are such
// elements, with 50 ids each used many times; 2, one table of 2,000 or 10,000 rows; 3, nested
// blocks whose every element carries one of 50 ids (10,000 and 50,000 elements for kinds 1 to
// 3). BM_CheckScript_Eval also runs the floor before each evaluation and reports floor_ms and
// the ratio of the medians, eval_per_floor. Times are taken inside the page
// (performance.now around the work), so they leave out the engine's message passing; the
// host's round trip per run is given as the counter host_ms. On a shared machine wall times
// swing with the load, so every benchmark also gives medians: page_ms (wall time in the page)
// and cpu_ms (CPU time of the renderer's main thread over the run, which waiting for a core
// does not inflate). Compare figures of one run with each other.
//
// The evaluation's time includes sending its reply through the query route (cefQuery; a long
// text is held in the page and taken by the host afterwards, which host_ms includes);
// BM_QueryRoute_reply gives that share alone, sending the same reply text again, and
// BM_QueryRoute_length the route with texts of lengths around the one from which texts are held.
//
// KST_CHECK_JS names another build of the check script (a joined check.js) to measure in place
// of the embedded one; with KST_CHECK_JS_REF naming a second one, BM_CheckScript_EvalVsRef runs
// both by turns on the same page and stops when their replies differ.
//
// axe-core is not part of the program: it is read from KST_AXE_CORE_JS (default
// bench/checkscript/node_modules/axe-core/axe.min.js, installed with npm and ignored by git).
// Without it the axe-core benchmarks are skipped.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebEnginePage>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/benchpage.h"
#include "bench/benchstats.h"
#include "foundation/resource.h"
#include "platform/web/browserclient.h"
#include "platform/web/queryrouter.h"
#include "platform/web/webbrowser.h"
#include "platform/web/webengine.h"
#include "resources/resources.h"
#include "tests/support/event_wait.h"
#include "tests/support/local_http_server.h"

namespace {

template <typename Pred>
bool WaitUntil(Pred pred, int timeoutMs)
{
    return KstWaitUntil(pred, timeoutMs, 1);
}

class CBenchClient final : public CBrowserClient, public CQueryHandler {
public:
    CBenchClient() { m_router.AddHandler(this); }
    ~CBenchClient() override { m_router.RemoveHandler(this); }
    CMessageRouter* GetMessageRouter() override { return &m_router; }
    void OnLoadingStateChange(CWebBrowser*, bool isLoading, bool, bool) override
    {
        if (!isLoading)
            ++m_loadsDone;
    }
    bool OnQuery(CWebBrowser*, const QString&, bool, int64_t, const QString& request, bool,
                 CQueryCallbackRef callback) override
    {
        if (request.startsWith(QLatin1String("done:")))
            m_done.push_back(request);
        else if (request.startsWith(QLatin1String("KSAInfos:")))
            m_lastReply = request;
        callback->Success(QString());
        return true;
    }
    int m_loadsDone = 0;
    QStringList m_done;
    QString m_lastReply;

private:
    CMessageRouter m_router;
};


class CBenchEnv final {
public:
    bool Start()
    {
        if (!WebEngineInit() || !m_server.Start())
            return false;
        const CResourceEntry* entry = FindResourceEntry(nullptr, u"CHECK.JS", u"SCRIPT");
        if (!entry)
            return false;
        m_script = QByteArray(reinterpret_cast<const char*>(entry->data), static_cast<int>(entry->size));
        if (const char* other = std::getenv("KST_CHECK_JS"))
            m_script = ReadScript(other);
        if (const char* ref = std::getenv("KST_CHECK_JS_REF"))
            m_refScript = ReadScript(ref);
        if (m_script.isEmpty())
            return false;
        // The byte-order mark becomes blanks, as the host sends the script.
        for (QByteArray* text : {&m_script, &m_refScript}) {
            if (text->startsWith("\xEF\xBB\xBF"))
                text->replace(0, 3, "   ");
        }
        const char* axePath = std::getenv("KST_AXE_CORE_JS");
        QFile axe(QString::fromLocal8Bit(axePath ? axePath : KST_AXE_CORE_DEFAULT));
        if (axe.open(QIODevice::ReadOnly))
            m_axe = QString::fromUtf8(axe.readAll());
        m_server.Put(QStringLiteral("/frame.html"), kBenchFramePage);
        m_host = std::make_unique<QWidget>();
        m_host->resize(1024, 768);
        m_host->show();
        return true;
    }

    void Stop()
    {
        if (m_browser)
            m_browser->Close();
        m_host.reset();
        QCoreApplication::processEvents();
    }

    bool HasAxe() const { return !m_axe.isEmpty(); }
    bool HasRef() const { return !m_refScript.isEmpty(); }
    const QString& LastReply() const { return m_client.m_lastReply; }

    // Opens the page of the kind and about n elements unless it is open; gives its element
    // count.
    int Open(int n, int kind = 0)
    {
        if (n == m_open && kind == m_kind)
            return m_count;
        const QString path = QStringLiteral("/page%1_%2.html").arg(kind).arg(n);
        m_server.Put(path, kind == 1   ? MakeFlatListPage(n)
                           : kind == 2 ? MakeTablePage(TablePageRows(n))
                           : kind == 3 ? MakeRepeatedIdsPage(n)
                                       : MakeBenchPage(n));
        m_client.m_loadsDone = 0;
        const QString url = m_server.Url(path);
        if (!m_browser)
            m_browser = CWebBrowser::Create(m_host.get(), &m_client, url);
        else
            m_browser->LoadURL(url);
        if (!m_browser || !WaitUntil([this] { return m_client.m_loadsDone > 0 && !m_browser->IsLoading(); }, 120000))
            return 0;
        m_open = n;
        m_kind = kind;
        m_axeLoaded = false;
        m_count = Run(QStringLiteral("var kstBenchT0 = performance.now();"
                                     "cefQuery({request: 'done:' + document.getElementsByTagName('*').length});"))
                      .toInt();
        return m_count;
    }

    // Runs code that ends by sending "done:<value>"; gives the value, the host's time and the
    // CPU time of the renderer's main thread.
    QString Run(const QString& code, double* hostMs = nullptr, double* cpuMs = nullptr)
    {
        const int before = m_client.m_done.size();
        m_client.m_lastReply.clear();
        const double cpu0 = RendererCpuMs();
        QElapsedTimer t;
        t.start();
        m_browser->ExecuteJavaScript(code);
        WaitUntil([&] { return m_client.m_done.size() > before; }, 600000);
        if (hostMs)
            *hostMs = t.nsecsElapsed() / 1e6;
        if (cpuMs)
            *cpuMs = RendererCpuMs() - cpu0;
        return m_client.m_done.size() > before ? m_client.m_done[before].mid(5) : QString();
    }

    // Code that runs the script's evaluation and sends its time in the page, also when the
    // script fails (the run then has no reply).
    QString EvalCode(bool ref = false) const
    {
        QString settings;
        for (const char* key : {"altText", "altTextBG", "altTextEmbed", "subtitle", "grayscale", "clearInst", "contrast",
                                "bgsound", "consepa", "kbdFocus", "focusMove", "focusMoveCap", "usrcontrol",
                                "autorefresh", "pauseplay", "blink", "skipNav", "skipNavCap", "pageTitle", "frame",
                                "blockTitle", "linkText", "pageLang", "unintendedFunction", "unintendedFunctionCap",
                                "h1h6", "table", "label", "errcorrection", "markuperr", "markuperrCap", "webappkst"})
            settings += QStringLiteral(":%1=-1,0;").arg(QLatin1String(key));
        return QStringLiteral("var kstBenchT0 = performance.now();\n\n") + QString::fromUtf8(ref ? m_refScript : m_script) +
               QStringLiteral("\n\ntry { NewKSA_Do1st(this, this.document, 'Eval', 1, '%1', '1'); } finally {\n"
                              "cefQuery({request: 'done:' + (performance.now() - kstBenchT0)}); }")
                   .arg(settings);
    }

    // Keeps text in the page for SendKeptCode.
    void Keep(const QString& text)
    {
        Run(QStringLiteral("var kstBenchText = %1[0]; cefQuery({request: 'done:' + kstBenchText.length});")
                .arg(QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact))));
    }

    // Code that sends the kept text through the query route and sends the time that took in
    // the page. Its "done:" query reaches the host after the text, so the host's round trip
    // (host_ms) includes the text's way to the handler.
    static QString SendKeptCode()
    {
        return QStringLiteral("(function () { var t0 = performance.now(); cefQuery({request: kstBenchText});"
                              "var ms = performance.now() - t0; cefQuery({request: 'done:' + ms}); })();");
    }

    bool LoadAxe()
    {
        if (m_axeLoaded)
            return true;
        m_browser->ExecuteJavaScript(m_axe);
        m_axeLoaded = Run(QStringLiteral("cefQuery({request: 'done:' + (typeof axe)});")) == QLatin1String("object");
        return m_axeLoaded;
    }

private:
    static QByteArray ReadScript(const char* path)
    {
        QFile f(QString::fromLocal8Bit(path));
        if (!f.open(QIODevice::ReadOnly))
            return QByteArray();
        return f.readAll();
    }

    // CPU time of the renderer's main thread (its thread id is the process id), in ms.
    double RendererCpuMs() const
    {
        const qint64 pid = m_browser ? m_browser->GetPage()->renderProcessPid() : 0;
        if (pid <= 0)
            return 0;
        QFile f(QStringLiteral("/proc/%1/task/%1/schedstat").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        return f.readAll().split(' ').value(0).toDouble() / 1e6;
    }

    CLocalHttpServer m_server;
    std::unique_ptr<QWidget> m_host;
    CBenchClient m_client;
    CWebBrowserRef m_browser;
    QByteArray m_script;
    QByteArray m_refScript;
    QString m_axe;
    int m_open = 0;
    int m_kind = 0;
    int m_count = 0;
    bool m_axeLoaded = false;
};

CBenchEnv* g_env = nullptr;

// Per-iteration figures of one benchmark, reported as medians.
class CFigures final {
public:
    void Add(const char* name, double value)
    {
        for (auto& s : m_series) {
            if (s.first == name) {
                s.second.push_back(value);
                return;
            }
        }
        m_series.push_back({name, {value}});
    }
    void Report(benchmark::State& state, int elements) const
    {
        for (const auto& s : m_series)
            state.counters[s.first] = Median(s.second);
        state.counters["elements"] = elements;
    }

private:
    std::vector<std::pair<std::string, std::vector<double>>> m_series;
};

// Runs code once per iteration; the code's own "done:" value is the time in the page.
void RunTimed(benchmark::State& state, int elements, const QString& code)
{
    CFigures figures;
    for (auto _ : state) {
        double host = 0, cpu = 0;
        const double page = g_env->Run(code, &host, &cpu).toDouble();
        state.SetIterationTime(page / 1000.0);
        figures.Add("page_ms", page);
        figures.Add("cpu_ms", cpu);
        figures.Add("host_ms", host);
    }
    figures.Report(state, elements);
}

const char* const kPageKinds[] = {"sections", "flat list", "table", "repeated ids"};

// Opens the page of a benchmark's arguments (kind, elements) and names it.
int OpenPage(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    state.SetLabel(kPageKinds[kind]);
    return g_env->Open(static_cast<int>(state.range(1)), kind);
}

// One bare pass of getComputedStyle over every element.
const QString& FloorCode()
{
    static const QString code = QStringLiteral(
        "(function () { var t0 = performance.now(); var all = document.getElementsByTagName('*'); var n = 0;"
        "for (var i = 0; i < all.length; i++) if (getComputedStyle(all[i]).display === 'none') n++;"
        "cefQuery({request: 'done:' + (performance.now() - t0)}); })();");
    return code;
}

void BM_Floor_getComputedStyle(benchmark::State& state)
{
    const int elements = OpenPage(state);
    RunTimed(state, elements, FloorCode());
}

// What any evaluation must read besides the floor's display: the background image of every
// element too (the background-image rule), still with nothing kept.
void BM_StyleReads_displayAndBackground(benchmark::State& state)
{
    const int elements = OpenPage(state);
    const QString code = QStringLiteral(
        "(function () { var t0 = performance.now(); var all = document.getElementsByTagName('*'); var n = 0;"
        "for (var i = 0; i < all.length; i++) { var cs = getComputedStyle(all[i]);"
        "if (cs.display === 'none') n++; if (cs.backgroundImage !== 'none') n++; }"
        "cefQuery({request: 'done:' + (performance.now() - t0)}); })();");
    RunTimed(state, elements, code);
}

// The evaluation, each run after a floor pass on the same page.
void BM_CheckScript_Eval(benchmark::State& state)
{
    const int elements = OpenPage(state);
    const QString code = g_env->EvalCode();
    CFigures figures;
    std::vector<double> pages, floors;
    bool replied = true;
    for (auto _ : state) {
        const double floor = g_env->Run(FloorCode()).toDouble();
        double host = 0, cpu = 0;
        const double page = g_env->Run(code, &host, &cpu).toDouble();
        replied = replied && !g_env->LastReply().isEmpty();
        state.SetIterationTime(page / 1000.0);
        figures.Add("page_ms", page);
        figures.Add("cpu_ms", cpu);
        figures.Add("host_ms", host);
        figures.Add("floor_ms", floor);
        pages.push_back(page);
        floors.push_back(floor);
    }
    figures.Report(state, elements);
    const double floor = Median(floors);
    state.counters["eval_per_floor"] = floor > 0 ? Median(pages) / floor : 0;
    if (!replied)
        state.SkipWithError("the script sent no reply");
}

// The query route's share of an evaluation: the evaluation's reply text sent once more.
// page_ms is the page's own time in the send, host_ms the time until the host has the text.
void BM_QueryRoute_reply(benchmark::State& state)
{
    const int elements = OpenPage(state);
    g_env->Run(g_env->EvalCode());
    const QString reply = g_env->LastReply();
    g_env->Keep(reply);
    state.counters["reply_chars"] = reply.size();
    RunTimed(state, elements, CBenchEnv::SendKeptCode());
    if (g_env->LastReply() != reply)
        state.SkipWithError("the text arrived changed");
}

// The route with texts of a given length (records of an evaluation's reply, quotes and
// Korean text included), around the length from which the page holds a request for the host
// to take instead of sending it over the channel.
void BM_QueryRoute_length(benchmark::State& state)
{
    const int chars = static_cast<int>(state.range(0));
    g_env->Open(1000, 0);
    const QString record = QStringLiteral(
        "{\"hidden\":false,\"validStatus\":\"pass\",\"seltype\":0,\"xspath\":\"*0123456789abcdef0123456789abcdef"
        "div[id=\\\"main\\\"]>section:nth-of-type(12)>img\",\"contents\":[{\"col\":\"Contents\",\"data\":"
        "\"alt 본문 그림 <a href=\\\"x.html\\\">link</a>\"}]},");
    QString text = QStringLiteral("KSAInfos:");
    while (text.size() < chars)
        text += record;
    text.truncate(chars);
    g_env->Keep(text);
    RunTimed(state, 0, CBenchEnv::SendKeptCode());
    state.counters["chars"] = chars;
    if (g_env->LastReply() != text)
        state.SkipWithError("the text arrived changed");
}

// Two builds of the script by turns on the same page; their replies must be the same.
void BM_CheckScript_EvalVsRef(benchmark::State& state)
{
    if (!g_env->HasRef()) {
        state.SkipWithError("no reference script (KST_CHECK_JS_REF)");
        return;
    }
    const int elements = OpenPage(state);
    const QString code = g_env->EvalCode();
    const QString ref = g_env->EvalCode(true);
    CFigures figures;
    int turn = 0;
    for (auto _ : state) {
        double cpu = 0, refCpu = 0, page = 0, refPage = 0;
        QString reply, refReply;
        for (int k = 0; k < 2; ++k) {
            if ((k + turn) % 2 == 0) {
                page = g_env->Run(code, nullptr, &cpu).toDouble();
                reply = g_env->LastReply();
            } else {
                refPage = g_env->Run(ref, nullptr, &refCpu).toDouble();
                refReply = g_env->LastReply();
            }
        }
        ++turn;
        if (reply != refReply || reply.isEmpty()) {
            state.SkipWithError("the replies differ");
            break;
        }
        state.SetIterationTime(page / 1000.0);
        figures.Add("page_ms", page);
        figures.Add("cpu_ms", cpu);
        figures.Add("ref_page_ms", refPage);
        figures.Add("ref_cpu_ms", refCpu);
    }
    figures.Report(state, elements);
}

void BM_AxeCore_run(benchmark::State& state)
{
    if (!g_env->HasAxe()) {
        state.SkipWithError("axe-core not installed (KST_AXE_CORE_JS)");
        return;
    }
    const int elements = OpenPage(state);
    if (!g_env->LoadAxe()) {
        state.SkipWithError("axe-core did not load");
        return;
    }
    const QString code = QStringLiteral(
        "(function () { var t0 = performance.now();"
        "axe.run(document, {iframes: false}).then(function () {"
        "  cefQuery({request: 'done:' + (performance.now() - t0)}); },"
        "function (e) { cefQuery({request: 'done:-1'}); }); })();");
    RunTimed(state, elements, code);
}

}  // namespace

// Every page kind and size.
void AllPages(benchmark::internal::Benchmark* b)
{
    b->Args({0, 1000})->Args({0, 10000})->Args({0, 50000});
    for (int kind = 1; kind <= 3; ++kind)
        b->Args({kind, 10000})->Args({kind, 50000});
}

// The sections page only.
void SectionPages(benchmark::internal::Benchmark* b)
{
    b->Args({0, 1000})->Args({0, 10000})->Args({0, 50000});
}

BENCHMARK(BM_Floor_getComputedStyle)->Apply(AllPages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StyleReads_displayAndBackground)->Apply(SectionPages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_CheckScript_Eval)->Apply(AllPages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_QueryRoute_reply)->Apply(AllPages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_QueryRoute_length)->RangeMultiplier(2)->Range(16 << 10, 1 << 20)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_CheckScript_EvalVsRef)->Apply(AllPages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_AxeCore_run)->Apply(SectionPages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    KstRegisterMainResources();
    WebEnginePreInit();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    CBenchEnv env;
    if (!env.Start())
        return 1;
    g_env = &env;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    env.Stop();
    WebEngineShutdown();
    return 0;
}
