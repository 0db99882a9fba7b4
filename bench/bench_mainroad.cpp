// The host's share of one check: a shown main frame (as start-up shows it) with a work view of a
// generated page of about 10,000 elements; every iteration runs the check command (1000) and
// times how long until the result page is shown in the pane's result browser, then runs the very
// same script text again by itself in the same page, timed inside the page (script_ms) and from
// the host (script_wall_ms).
//
// shown_ms (the manual time of the benchmark): from the check command to the first contentful
// paint of the new result page, i.e. the first frame that shows what its script built at load
// (the section headings; every section starts folded, its rows hidden). The paint time is the
// result page's own (performance.timeOrigin plus the paint entry's start, on the system clock);
// the start is the host's system clock when the command is dispatched. clock_gap_ms checks that
// the two clocks agree: the host's time of the load-finished signal minus the page's load event
// end (a few ms, never below 0).
// host_ms = shown_ms - script_ms; host_share_pct = shown_ms / script_ms - 1, in percent.
// reply_ms: until the view took the script's reply; loaded_ms: until the result browser reported
// its load finished; rows_done_ms: until every row of the result page is built (rows past the
// first ones come in slices after the first paint); the next iteration starts only after that.
// The result page's share: build_ms (its HTML made by the view), html_kchars; result_start_ms
// (its navigation start after the check command), and from that start result_first_byte_ms,
// result_response_ms (document delivered), result_interactive_ms, result_loaded_ms (load event
// end); result_onload_ms (its script building the page at load), result_paint_ms (load event end
// to the first contentful paint); result_process_changes counts the loads that moved the result
// browser to a new renderer process. file_response_ms: the same document, encoded as the result
// browser takes it in, loaded from a plain file into a shown view of its own, from its navigation
// start to its last byte; response_per_file = result_response_ms / file_response_ms.
// The same road runs on a generated contents page of 2.5 MB (lists of links nested five deep:
// a long result). There score_shown_ms is when the pane's score label showed the new score
// (with its findings, or before them), coming_shown_ms when the pane said the result is coming,
// shown_per_script = shown_ms / script_ms (goal: at most 2); where the rest goes:
// reply_transfer_ms = reply_ms - script_ms (injecting the script and carrying its reply to the
// host), host_handling_ms (from the reply taken to the result page's navigation start: the
// reply's handling and the result page's build), then the result page's own figures above
// (transfer into its renderer, parsing, its build at load, paint).
// Medians are given beside the means: wall times swing with the machine's load.
#include "support/event_wait.h"
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QDir>
#include <QTemporaryFile>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/benchpage.h"
#include "bench/benchmain.h"
#include "browser/cefapplication.h"
#include "browser/htmlsync.h"
#include "evaluation/pagemodel.h"
#include "foundation/options.h"
#include "mainwindow/evalpane.h"
#include "mainwindow/mainframe.h"
#include "mainwindow/workview.h"
#include "platform/web/webbrowser.h"
#include "platform/web/webengine.h"
#include "resources/resources.h"
#include "tests/support/local_http_server.h"

namespace {

bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    return KstWaitUntil(done, timeoutMs);
}


// A work view that keeps the last script text it ran.
class CRecordingWorkView final : public CWorkView {
public:
    using CWorkView::CWorkView;
    std::string lastScript;
    double buildMs = 0;
    int htmlChars = 0;
    QString lastHtml;

    bool BuildResultPage(CWideText& html) override
    {
        QElapsedTimer timer;
        timer.start();
        const bool built = CWorkView::BuildResultPage(html);
        buildMs = timer.nsecsElapsed() / 1e6;
        htmlChars = html.GetLength();
        lastHtml = QString::fromUtf16(html.Get(), html.GetLength());
        return built;
    }

protected:
    void RunScript(const std::string& text) override
    {
        lastScript = text;
        CWorkView::RunScript(text);
    }
};

double EpochMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class CFigures final {
public:
    void Add(const char* name, double value)
    {
        for (auto& series : m_series)
            if (series.first == name) {
                series.second.push_back(value);
                return;
            }
        m_series.push_back({name, {value}});
    }
    void Report(benchmark::State& state) const
    {
        for (const auto& series : m_series) {
            std::vector<double> values = series.second;
            if (values.empty())
                continue;
            std::sort(values.begin(), values.end());
            double sum = 0;
            for (double v : values)
                sum += v;
            state.counters[series.first] = sum / double(values.size());
            state.counters[series.first + "_med"] = values[values.size() / 2];
        }
    }

private:
    std::vector<std::pair<std::string, std::vector<double>>> m_series;
};

// A live page of the frame, ready to check, with the checked page's browser and a count of the
// result browser's finished loads.
struct CReadyPage {
    CWorkView* view = nullptr;
    CWebBrowser* checked = nullptr;
    CWebBrowser* result = nullptr;  // the pane's result browser
    int resultLoads = 0;
};

// Opens url as a live page and waits until it is ready to check; false (the benchmark skipped)
// when it does not get ready or a browser is missing.
bool OpenReadyPage(benchmark::State& state, CMainFrame& frame, const QString& url, CReadyPage* ready)
{
    CWideText address;
    address.Assign(reinterpret_cast<const char16_t*>(url.utf16()), int(url.size()));
    auto* page = new CPageRecord(&frame.GetProject(), address, false);
    ready->view = dynamic_cast<CWorkView*>(frame.OpenPageInWorkView(page, 0, false, true));
    if (!ready->view || !WaitUntil([&] { return page->m_checkState == kPageStateReady; }, 120000)) {
        state.SkipWithError("the page did not get ready");
        return false;
    }
    ready->checked = ready->view->GetBrowser();
    ready->result = frame.GetEvalPaneWindow()->GetResultBrowser()->GetBrowser();
    if (!ready->checked || !ready->result) {
        state.SkipWithError("no browsers");
        return false;
    }
    QObject::connect(ready->result->GetPage(), &QWebEnginePage::loadFinished, [ready](bool ok) {
        if (ok)
            ++ready->resultLoads;
    });
    return true;
}

// The bytes a browser takes in for html: the shorter of UTF-8 and UTF-16 with its byte-order mark.
QByteArray PageBytes(const QString& html)
{
    const QByteArray utf8 = html.toUtf8();
    if (utf8.size() <= 2 * html.size())
        return "\xEF\xBB\xBF" + utf8;
    QByteArray utf16("\xFF\xFE");
    utf16.append(reinterpret_cast<const char*>(html.utf16()), html.size() * 2);
    return utf16;
}

// Loads html from a plain file into view; the navigation's responseEnd (ms), -1 when it failed.
double FileResponseMs(QWebEngineView& view, const QString& html)
{
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/kst-bench-XXXXXX.html"));
    const QByteArray bytes = PageBytes(html);
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        return -1;
    bool loaded = false;
    const QMetaObject::Connection c =
        QObject::connect(view.page(), &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
    view.page()->load(QUrl::fromLocalFile(file.fileName()));
    const bool ok = WaitUntil([&] { return loaded; }, 600000);
    QObject::disconnect(c);
    if (!ok)
        return -1;
    double responseEnd = -1;
    bool got = false;
    view.page()->runJavaScript(
        QStringLiteral("performance.getEntriesByType('navigation')[0].responseEnd"),
        [&](const QVariant& value) {
            responseEnd = value.toDouble();
            got = true;
        });
    WaitUntil([&] { return got; }, 60000);
    view.page()->load(QUrl(QStringLiteral("about:blank")));
    return responseEnd;
}

void CheckToResultShown(benchmark::State& state, const QByteArray& checkedPage)
{
    CLocalHttpServer server;
    if (!server.Start()) {
        state.SkipWithError("no local server");
        return;
    }
    server.Put(QStringLiteral("/big.html"), checkedPage);
    server.Put(QStringLiteral("/frame.html"), kBenchFramePage);

    CMainFrame::SetWorkViewFactory([](CMainFrame* frame, CPageRecord* page, int mode) -> CWorkViewBase* {
        return new CRecordingWorkView(frame, page, mode);
    });
    std::unique_ptr<CMainFrame> frame = StartBenchFrame(state);
    if (!frame)
        return;

    CReadyPage ready;
    if (!OpenReadyPage(state, *frame, server.Url(QStringLiteral("/big.html")), &ready))
        return;
    auto* view = dynamic_cast<CRecordingWorkView*>(ready.view);
    CPageRecord* page = ready.view->GetPage();
    CWebBrowser* checked = ready.checked;
    CWebBrowser* result = ready.result;
    const int& resultLoads = ready.resultLoads;
    const int world = int(checked->GetScriptWorld());

    CEvalPane* pane = frame->GetEvalPaneWindow();
    QLabel* scoreLabel = pane->GetCheckPanel()->GetScoreLabel();

    // A view of its own for the same document from a plain file, as big as the result browser.
    QWebEngineView fileView;
    fileView.setPage(new QWebEnginePage(WebEngineProfile(), &fileView));
    fileView.resize(result->GetView()->size());
    fileView.show();

    CFigures figures;
    qint64 lastPid = result->GetPage()->renderProcessPid();
    int processChanges = 0;
    for (auto _ : state) {
        // The host's road.
        const int loadsBefore = resultLoads;
        // Each round gives the same score: the label is marked to see the new one come.
        scoreLabel->setText(QStringLiteral("-"));
        QElapsedTimer wall;
        wall.start();
        const double startEpoch = EpochMs();
        view->DispatchCommand(kCheckCmdCheck, nullptr);
        double replyMs = -1;
        double comingMs = -1;
        double scoreMs = -1;
        double loadedEpoch = 0;
        const auto watch = [&] {
            const double now = wall.nsecsElapsed() / 1e6;
            if (replyMs < 0 && view->GetPendingRuns().GetCount() == 0)
                replyMs = now;
            if (comingMs < 0 && pane->IsResultComingShown())
                comingMs = now;
            if (scoreMs < 0 && scoreLabel->text().size() > 1 && scoreLabel->text() != QStringLiteral("점수 -"))
                scoreMs = now;
        };
        const bool loaded = KstWaitUntil([&] {
            watch();
            return resultLoads > loadsBefore;
        }, 600000, 1);
        const double loadedMs = wall.nsecsElapsed() / 1e6;
        loadedEpoch = EpochMs();
        if (!loaded || !page->HasScores()) {
            state.SkipWithError("no result page");
            break;
        }
        if (result->GetPage()->renderProcessPid() != lastPid) {
            lastPid = result->GetPage()->renderProcessPid();
            ++processChanges;
        }

        // The result page's own times (from its navigation start) and its first contentful paint.
        QVariantList parts;
        const QString timing = QStringLiteral(
            "(function () { var n = performance.getEntriesByType('navigation')[0];"
            "var p = performance.getEntriesByName('first-contentful-paint');"
            "return [performance.timeOrigin, n.responseEnd, n.domInteractive, n.loadEventEnd,"
            " p.length ? p[0].startTime : -1, n.loadEventStart, n.responseStart]; })()");
        WaitUntil([&] {
            watch();
            bool got = false;
            result->EvaluateJavaScript(timing, [&](const QVariant& value) {
                parts = value.toList();
                got = true;
            }, 0);
            WaitUntil([&] { return got; }, 60000);
            return parts.size() == 7 && parts[4].toDouble() >= 0;
        }, 10000);
        if (parts.size() != 7 || parts[4].toDouble() < 0) {
            state.SkipWithError("no paint time of the result page");
            break;
        }
        const double origin = parts[0].toDouble();
        const double shownMs = origin + parts[4].toDouble() - startEpoch;
        state.SetIterationTime(shownMs / 1000.0);
        figures.Add("result_response_ms", parts[1].toDouble());
        figures.Add("result_interactive_ms", parts[2].toDouble());
        figures.Add("result_loaded_ms", parts[3].toDouble());
        figures.Add("result_first_byte_ms", parts[6].toDouble());
        figures.Add("result_onload_ms", parts[3].toDouble() - parts[5].toDouble());
        figures.Add("result_paint_ms", parts[4].toDouble() - parts[3].toDouble());
        figures.Add("result_start_ms", origin - startEpoch);
        figures.Add("clock_gap_ms", loadedEpoch - (origin + parts[3].toDouble()));

        // Every row built before the next round.
        bool rowsDone = false;
        WaitUntil([&] {
            bool got = false;
            result->EvaluateJavaScript(
                QStringLiteral("typeof KstPendingRows === 'undefined' || KstPendingRows.length === 0"),
                [&](const QVariant& value) {
                    rowsDone = value.toBool();
                    got = true;
                },
                0);
            WaitUntil([&] { return got; }, 60000);
            return rowsDone;
        }, 60000);
        figures.Add("rows_done_ms", wall.nsecsElapsed() / 1e6);

        // The same script text alone; its reply finds no waiting run and is dropped.
        const QString code = QStringLiteral("var kstBenchT0 = performance.now();\n") +
                             QString::fromUtf8(view->lastScript.data(), qsizetype(view->lastScript.size())) +
                             QStringLiteral("\n;performance.now() - kstBenchT0;");
        bool done = false;
        double scriptMs = 0;
        QElapsedTimer scriptWall;
        scriptWall.start();
        checked->EvaluateJavaScript(code, [&](const QVariant& value) {
            scriptMs = value.toDouble();
            done = true;
        }, world);
        WaitUntil([&] { return done; }, 600000);
        const double scriptWallMs = scriptWall.nsecsElapsed() / 1e6;

        // The same document from a plain file.
        const double fileMs = FileResponseMs(fileView, view->lastHtml);
        if (fileMs > 0) {
            figures.Add("file_response_ms", fileMs);
            figures.Add("response_per_file", parts[1].toDouble() / fileMs);
        }

        figures.Add("shown_ms", shownMs);
        figures.Add("score_shown_ms", scoreMs);
        figures.Add("coming_shown_ms", comingMs);
        figures.Add("reply_transfer_ms", replyMs - scriptMs);
        figures.Add("host_handling_ms", origin - startEpoch - replyMs);
        if (scriptMs > 0)
            figures.Add("shown_per_script", shownMs / scriptMs);
        figures.Add("loaded_ms", loadedMs);
        figures.Add("reply_ms", replyMs);
        figures.Add("build_ms", view->buildMs);
        figures.Add("html_kchars", view->htmlChars / 1000.0);
        figures.Add("script_ms", scriptMs);
        figures.Add("script_wall_ms", scriptWallMs);
        figures.Add("host_ms", shownMs - scriptMs);
        if (scriptMs > 0)
            figures.Add("host_share_pct", (shownMs / scriptMs - 1.0) * 100.0);
    }
    figures.Report(state);
    // How often the result browser changed its renderer process across the iterations.
    state.counters["result_process_changes"] = processChanges;
    state.counters["page_kbytes"] = checkedPage.size() / 1000.0;
    frame.reset();
    QCoreApplication::processEvents();
    CMainFrame::SetWorkViewFactory(nullptr);
}

void BM_MainRoad_checkToResultShown(benchmark::State& state)
{
    CheckToResultShown(state, MakeBenchPage(int(state.range(0))));
    state.counters["elements"] = double(state.range(0));
}

// A manual's contents page of about bytes bytes: lists of links nested five deep, each item a link
// to a section with a few words of its title.
QByteArray MakeNestedLinksPage(int bytes)
{
    QByteArray html = "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Contents</title>"
                      "</head><body><div class=\"body\" role=\"main\"><h1>Contents</h1>"
                      "<div class=\"toctree-wrapper compound\">";
    static const int kFanOut[] = {6, 4, 3, 2};
    int serial = 0;
    const std::function<void(int, const QByteArray&)> items = [&](int level, const QByteArray& file) {
        html += "<ul>";
        for (int i = 0; i < (level == 0 ? 1 : kFanOut[level - 1]); ++i) {
            const QByteArray n = QByteArray::number(++serial);
            html += "<li class=\"toctree-l" + QByteArray::number(level + 1) + "\"><a class=\"reference internal\" href=\"" +
                    file + (level ? "#section-" + n : QByteArray()) + "\">" + n + ". Section " + n +
                    " \xe2\x80\x94 functions, classes and notes</a>";
            if (level < 4)
                items(level + 1, file);
            html += "</li>";
        }
        html += "</ul>";
    };
    for (int chapter = 0; html.size() < bytes; ++chapter)
        items(0, "library/module" + QByteArray::number(chapter) + ".html");
    return html + "</div></div></body></html>";
}

// The same on a contents page of 2.5 MB.
void BM_MainRoad_nestedLinksToResultShown(benchmark::State& state)
{
    CheckToResultShown(state, MakeNestedLinksPage(int(state.range(0))));
}

BENCHMARK(BM_MainRoad_nestedLinksToResultShown)
    ->Arg(2500000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

BENCHMARK(BM_MainRoad_checkToResultShown)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// ---- Peak memory of checking a hostile deep page ------------------------------------------------

// A page under 1 KB whose script builds a chain of depth elements with tag names of tagLength
// characters, with images unlabelled images at its bottom: every image's selector path is the
// whole chain.
QByteArray MakeDeepChainPage(int depth, int tagLength, int images)
{
    return "<!DOCTYPE html><html lang=\"ko\"><head><meta charset=\"utf-8\"><title>Deep</title></head><body><script>"
           "var t = 'x' + 'y'.repeat(" + QByteArray::number(tagLength - 1) + "), p = document.body;"
           "for (var i = 0; i < " + QByteArray::number(depth) + "; i++) { var e = document.createElement(t);"
           " p.appendChild(e); p = e; }"
           "for (var i = 0; i < " + QByteArray::number(images) + "; i++) p.appendChild(document.createElement('img'));"
           "</script></body></html>";
}

// A /proc/<pid>/status value in KiB (VmHWM: the peak resident size; VmRSS: now); -1 when unknown.
long StatusKib(qint64 pid, const char* key)
{
    const std::string path = pid > 0 ? "/proc/" + std::to_string(pid) + "/status" : "/proc/self/status";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return -1;
    char line[256];
    long value = -1;
    const size_t keyLength = std::strlen(key);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == ':')
            value = std::strtol(line + keyLength + 1, nullptr, 10);
    std::fclose(f);
    return value;
}

// Starts a new peak for the process (its VmHWM falls back to its VmRSS).
void ResetPeak(qint64 pid)
{
    const std::string path = pid > 0 ? "/proc/" + std::to_string(pid) + "/clear_refs" : "/proc/self/clear_refs";
    if (FILE* f = std::fopen(path.c_str(), "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// The engine's processes: every descendant of this process.
std::vector<qint64> ChildProcesses()
{
    std::vector<qint64> all;
    std::vector<qint64> parents{qint64(getpid())};
    while (!parents.empty()) {
        const qint64 parent = parents.back();
        parents.pop_back();
        const std::string path = "/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children";
        FILE* f = std::fopen(path.c_str(), "r");
        if (!f)
            continue;
        long long child = 0;
        while (std::fscanf(f, "%lld", &child) == 1) {
            all.push_back(child);
            parents.push_back(child);
        }
        std::fclose(f);
    }
    return all;
}

// One check (command 1000) of a page per iteration, from the command to its outcome shown: the result
// page loaded in the pane, or the failed-check state. Reports the peak resident size of the
// program's own (browser) process during the check (browser_peak_mib; its rise above the size
// before the check, browser_rise_mib), the peaks of the checked page's renderer and of the result
// browser's renderer since they started, the sum of the peaks of all engine processes
// (engine_peak_sum_mib), the time to the outcome, whether the check failed (failed = 1) and the
// length of the result JSON stored.
// afterCheck (may be empty) adds figures of its own after each check.
void CheckPeakMemory(benchmark::State& state, const QByteArray& deep,
                     const std::function<void(CReadyPage&, CFigures&)>& afterCheck = nullptr)
{
    CLocalHttpServer server;
    if (!server.Start()) {
        state.SkipWithError("no local server");
        return;
    }
    server.Put(QStringLiteral("/deep.html"), deep);

    CMainFrame::SetWorkViewFactory([](CMainFrame* frame, CPageRecord* page, int mode) -> CWorkViewBase* {
        return new CWorkView(frame, page, mode);
    });
    std::unique_ptr<CMainFrame> frame = StartBenchFrame(state);
    if (!frame)
        return;

    CReadyPage ready;
    if (!OpenReadyPage(state, *frame, server.Url(QStringLiteral("/deep.html")), &ready))
        return;
    CWorkView* view = ready.view;
    CPageRecord* page = view->GetPage();
    CWebBrowser* checked = ready.checked;
    CWebBrowser* result = ready.result;
    const int& resultLoads = ready.resultLoads;

    CFigures figures;
    for (auto _ : state) {
        const int loadsBefore = resultLoads;
        page->m_checkState = kPageStateReady;
        const long before = StatusKib(0, "VmRSS");
        ResetPeak(0);
        QElapsedTimer wall;
        wall.start();
        view->DispatchCommand(kCheckCmdCheck, nullptr);
        const bool ended = WaitUntil([&] {
            return page->m_checkState == kPageStateCheckFailed ||
                   (view->GetPendingRuns().GetCount() == 0 && resultLoads > loadsBefore);
        }, 900000);
        const double ms = wall.nsecsElapsed() / 1e6;
        // What the result page does at load is part of the check.
        WaitUntil([] { return false; }, 2000);
        if (!ended) {
            state.SkipWithError("the check did not end");
            break;
        }
        state.SetIterationTime(ms / 1000.0);
        const long peak = StatusKib(0, "VmHWM");
        figures.Add("browser_peak_mib", peak / 1024.0);
        figures.Add("browser_rise_mib", (peak - before) / 1024.0);
        figures.Add("checked_renderer_peak_mib", StatusKib(checked->GetPage()->renderProcessPid(), "VmHWM") / 1024.0);
        figures.Add("result_renderer_peak_mib", StatusKib(result->GetPage()->renderProcessPid(), "VmHWM") / 1024.0);
        long sum = 0;
        for (qint64 pid : ChildProcesses())
            sum += std::max(0L, StatusKib(pid, "VmHWM"));
        figures.Add("engine_peak_sum_mib", sum / 1024.0);
        figures.Add("outcome_ms", ms);
        figures.Add("failed", page->m_checkState == kPageStateCheckFailed ? 1 : 0);
        figures.Add("result_json_kchars", page->m_resultJson.GetLength() / 1000.0);
        if (afterCheck)
            afterCheck(ready, figures);
    }
    figures.Report(state);
    state.counters["page_bytes"] = double(deep.size());
    frame.reset();
    QCoreApplication::processEvents();
    CMainFrame::SetWorkViewFactory(nullptr);
}

// Args: depth, tag length, images.
void BM_MainRoad_deepPagePeakMemory(benchmark::State& state)
{
    CheckPeakMemory(state, MakeDeepChainPage(int(state.range(0)), int(state.range(1)), int(state.range(2))));
}

// A page under 1 KB whose script adds images with alternative texts of altLength characters:
// a reply of about images * (altLength + 300) characters, near the host's limit of 32 Mi.
QByteArray MakeLongAltPage(int images, int altLength)
{
    return "<!DOCTYPE html><html lang=\"ko\"><head><meta charset=\"utf-8\"><title>Long</title></head><body><script>"
           "var t = 'a'.repeat(" + QByteArray::number(altLength) + ");"
           "for (var i = 0; i < " + QByteArray::number(images) + "; i++) { var p = document.createElement('p');"
           " var m = document.createElement('img'); m.alt = t; m.src = 'i' + i + '.png'; p.appendChild(m);"
           " document.body.appendChild(p); }"
           "</script></body></html>";
}

// Args: images, alternative text length.
void BM_MainRoad_longReplyPeakMemory(benchmark::State& state)
{
    CheckPeakMemory(state, MakeLongAltPage(int(state.range(0)), int(state.range(1))));
}

// The same figures for the page in the file KST_BENCH_PAGE_FILE names (a big ordinary page, say).
void BM_MainRoad_filePeakMemory(benchmark::State& state, const QByteArray& page) { CheckPeakMemory(state, page); }

// The page of the report (3,000 elements with 200-character names, 300 images) and a smaller one.
BENCHMARK(BM_MainRoad_deepPagePeakMemory)
    ->Args({3000, 200, 300})
    ->Args({1000, 200, 100})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Replies just under the host's limit (about 30.5 Mi characters) and over it (about 39 Mi: the
// check fails); 110 alternative texts of 270,000 characters (about 29.7 Mi: the result page takes
// them whole up to its total for long cells, the rest cut).
BENCHMARK(BM_MainRoad_longReplyPeakMemory)
    ->Args({7000, 4260})
    ->Args({9000, 4260})
    ->Args({110, 270000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A page of inline pictures: images PNG pictures of about pictureBytes bytes each (noise, each
// its own), every one written into the page as a data: address with an alternative text.
QByteArray MakeInlinePicturesPage(int images, int pictureBytes)
{
    QByteArray page = "<!DOCTYPE html><html lang=\"ko\"><head><meta charset=\"utf-8\"><title>Pictures</title></head><body>";
    // An RGB noise picture barely compresses: about 3 bytes a pixel.
    const int side = int(std::sqrt(pictureBytes / 3.0));
    for (int i = 0; i < images; ++i) {
        QImage picture(side, side, QImage::Format_RGB888);
        uint32_t seed = 2166136261u ^ uint32_t(i + 1);
        for (int y = 0; y < side; ++y) {
            uchar* line = picture.scanLine(y);
            for (int x = 0; x < side * 3; ++x) {
                seed = seed * 1664525u + 1013904223u;
                line[x] = uchar(seed >> 24);
            }
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        page += "<p><img alt=\"\xEC\x98\xA4\xEC\x8B\x9C\xEB\x8A\x94 \xEA\xB8\xB8 \xEC\xA7\x80\xEB\x8F\x84 " +
                QByteArray::number(i) + "\" src=\"data:image/png;base64," + png.toBase64() + "\"></p>";
    }
    return page + "</body></html>";
}

// One check of a page of inline pictures, from the command to its result page loaded in the pane,
// with the peaks as above. shown_pictures: the pictures the result page's copy of the result
// holds; left_out_cells: the cells it did not take whole; picture_kbytes: about one picture's PNG.
// Args: pictures, bytes per picture. Goal: outcome_ms under 10 s, the program's peak (the
// browser process and the engine's processes) under 1 GiB.
void BM_MainRoad_inlinePicturesShown(benchmark::State& state)
{
    const QByteArray page = MakeInlinePicturesPage(int(state.range(0)), int(state.range(1)));
    CheckPeakMemory(state, page, [](CReadyPage& ready, CFigures& figures) {
        const QString script = QStringLiteral(
            "(function () { var t = JSON.stringify(KstResult);"
            " return [t.split('data:image/png;base64,').length - 1, t.split('kst-cut:').length - 1]; })()");
        QVariantList counts;
        bool answered = false;
        ready.result->GetPage()->runJavaScript(script, [&](const QVariant& value) {
            counts = value.toList();
            answered = true;
        });
        WaitUntil([&] { return answered; }, 60000);
        figures.Add("shown_pictures", counts.size() == 2 ? counts[0].toDouble() : -1);
        figures.Add("left_out_cells", counts.size() == 2 ? counts[1].toDouble() : -1);
    });
    state.counters["picture_kbytes"] = state.range(1) / 1000.0;
}

// 50 pictures of 200 KB.
BENCHMARK(BM_MainRoad_inlinePicturesShown)
    ->Args({50, 200000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// ---- Check and save of a page with long image addresses ------------------------------------------

// A page of a few lines whose script adds images unlabelled images, each with its own address of
// srcLength Hangul syllables: a reply of about images * srcLength characters.
QByteArray MakeLongSrcPage(int images, int srcLength)
{
    return "<!DOCTYPE html><html lang=\"ko\"><head><meta charset=\"utf-8\"><title>Src</title></head><body><script>"
           "var s = '\\uAC00'.repeat(" + QByteArray::number(srcLength) + ");"
           "for (var i = 0; i < " + QByteArray::number(images) + "; i++) { var m = document.createElement('img');"
           " m.src = i + s.slice(String(i).length); document.body.appendChild(m); }"
           "</script></body></html>";
}

// "검사 및 저장" (command 1001) of a live page: the live page's check shows its result in the pane
// (or fails), then the new saved page is opened, loaded and checked in a view of its own.
// outcome_ms: from the command to the live check's result page loaded in the pane or the
// failed-check state; saved_outcome_ms: until the saved page's check ended too (after its scan
// delay of 10 s). browser_peak_mib: the program's own peak resident size over both checks;
// checked_renderer_peak_mib and result_renderer_peak_mib: the peaks of the live page's and the
// result browser's renderers; failed / saved_failed: the checks that ended failed (4208);
// reply_ms: until the live check's reply was taken; build_ms: its result page made by the view;
// result_start_ms: the result page's navigation start after the command, and from that start
// result_response_ms (document delivered), result_interactive_ms, result_loaded_ms.
void BM_MainRoad_longSrcCheckAndSave(benchmark::State& state)
{
    CLocalHttpServer server;
    if (!server.Start()) {
        state.SkipWithError("no local server");
        return;
    }
    server.Put(QStringLiteral("/src.html"), MakeLongSrcPage(int(state.range(0)), int(state.range(1))));

    CMainFrame::SetWorkViewFactory([](CMainFrame* frame, CPageRecord* page, int mode) -> CWorkViewBase* {
        return new CRecordingWorkView(frame, page, mode);
    });
    std::unique_ptr<CMainFrame> frame = StartBenchFrame(state);
    if (!frame)
        return;

    CReadyPage ready;
    if (!OpenReadyPage(state, *frame, server.Url(QStringLiteral("/src.html")), &ready))
        return;
    CWorkView* view = ready.view;
    CPageRecord* page = view->GetPage();
    CWebBrowser* checked = ready.checked;
    CWebBrowser* result = ready.result;
    const int& resultLoads = ready.resultLoads;

    CFigures figures;
    for (auto _ : state) {
        const int loadsBefore = resultLoads;
        const int pagesBefore = frame->GetPages().GetPageCount();
        const long before = StatusKib(0, "VmRSS");
        ResetPeak(0);
        QElapsedTimer wall;
        wall.start();
        const double startEpoch = EpochMs();
        view->DispatchCommand(kCheckCmdCheckAndSave, nullptr);
        double replyMs = -1;
        const bool ended = WaitUntil([&] {
            if (replyMs < 0 && view->GetPendingRuns().GetCount() == 0)
                replyMs = wall.nsecsElapsed() / 1e6;
            return page->m_checkState == kPageStateCheckFailed ||
                   (view->GetPendingRuns().GetCount() == 0 && resultLoads > loadsBefore && !view->IsCheckUnderway());
        }, 900000);
        const double ms = wall.nsecsElapsed() / 1e6;
        if (!ended) {
            state.SkipWithError("the check did not end");
            break;
        }
        // The saved page: opened by the command, checked once loaded.
        CPageRecord* saved = frame->GetPages().GetPageCount() > pagesBefore
                                 ? frame->GetPages().GetPage(frame->GetPages().GetPageCount() - 1)
                                 : nullptr;
        const bool savedEnded = saved && WaitUntil([&] {
            const auto* savedView = dynamic_cast<const CWorkView*>(WorkViewOf(saved));
            return saved->m_checkState == kPageStateCheckFailed ||
                   (savedView && !savedView->IsBusy() && !savedView->IsCheckUnderway() && saved->m_checkState == kPageStateReady &&
                    !saved->m_resultJson.IsEmpty());
        }, 900000);
        const double savedMs = wall.nsecsElapsed() / 1e6;
        // What the result page does at load is part of the check.
        WaitUntil([] { return false; }, 2000);
        state.SetIterationTime(ms / 1000.0);
        // The result page's own times: its start after the command, then from its start.
        QVariantList parts;
        bool got = false;
        result->EvaluateJavaScript(QStringLiteral("(function () { var n = performance.getEntriesByType('navigation')[0];"
                                                  "return n ? [performance.timeOrigin, n.responseEnd, n.domInteractive,"
                                                  " n.loadEventEnd] : []; })()"),
                                   [&](const QVariant& value) {
                                       parts = value.toList();
                                       got = true;
                                   },
                                   0);
        WaitUntil([&] { return got; }, 60000);
        if (parts.size() == 4) {
            figures.Add("result_start_ms", parts[0].toDouble() - startEpoch);
            figures.Add("result_response_ms", parts[1].toDouble());
            figures.Add("result_interactive_ms", parts[2].toDouble());
            figures.Add("result_loaded_ms", parts[3].toDouble());
        }
        const long peak = StatusKib(0, "VmHWM");
        figures.Add("outcome_ms", ms);
        figures.Add("reply_ms", replyMs);
        if (auto* recording = dynamic_cast<CRecordingWorkView*>(view))
            figures.Add("build_ms", recording->buildMs);
        figures.Add("saved_outcome_ms", savedEnded ? savedMs : -1);
        figures.Add("browser_peak_mib", peak / 1024.0);
        figures.Add("browser_rise_mib", (peak - before) / 1024.0);
        figures.Add("checked_renderer_peak_mib", StatusKib(checked->GetPage()->renderProcessPid(), "VmHWM") / 1024.0);
        figures.Add("result_renderer_peak_mib", StatusKib(result->GetPage()->renderProcessPid(), "VmHWM") / 1024.0);
        figures.Add("failed", page->m_checkState == kPageStateCheckFailed ? 1 : 0);
        figures.Add("saved_failed", saved && saved->m_checkState == kPageStateCheckFailed ? 1 : 0);
        figures.Add("result_json_kchars", page->m_resultJson.GetLength() / 1000.0);
    }
    figures.Report(state);
    frame.reset();
    QCoreApplication::processEvents();
    CMainFrame::SetWorkViewFactory(nullptr);
}

// Args: images, address length (Hangul syllables).
BENCHMARK(BM_MainRoad_longSrcCheckAndSave)
    ->Args({110, 270000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    // A private home: the program's settings and profile go to a scratch folder.
    const std::string root = MakeBenchHome();
    if (root.empty())
        return 2;
    if (const char* file = std::getenv("KST_BENCH_PAGE_FILE")) {
        QFile f(QString::fromLocal8Bit(file));
        if (f.open(QIODevice::ReadOnly))
            benchmark::RegisterBenchmark("BM_MainRoad_filePeakMemory", BM_MainRoad_filePeakMemory, f.readAll())
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
    }
    return RunProgramBenchmarks(argc, argv, root);
}
