// The idle program with twelve saved work views open: a shown main frame (as start-up shows it,
// the page-information pane on), a project of twelve saved pages whose automatic captures are
// 1280 x 16000 pictures (about 4 MiB of PNG each, more than the loaded-capture budget together),
// saved and opened again so that the captures are read from the project file when a view needs
// them. A view is opened for each page; each open view's tab is brought to the front once (its
// thumbnail is shown), then the program idles for 30 s.
// (1280 x 16000: a capture taller than kMaxCapturePngSide, such as 1280 x 20000, is refused as a
// capture and left out of the file when the project is saved, so it is never decoded.)
//
// cpu_pct: user and system time of this process over the 30 s, in percent of one core.
// rss_start_mib: resident memory once the engine is up, before the frame and the captures;
// rss_peak_mib / rss_end_mib: the largest resident size sampled (every 100 ms) during the idle
// time and at its end; above_start_mib = rss_peak_mib - rss_start_mib. Resident sizes from
// /proc/self/statm. Goals: cpu_pct under 2, above_start_mib under 400.
// views_open: the saved views still open (the program keeps at most kMaxOpenSavedViews, 10, and
// closes the least used); thumbs_shown: those whose screenshot holds a picture at the end.
// The browsers' own processes are not counted (their pages are blank).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QEventLoop>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/benchmain.h"
#include "browser/cefapplication.h"
#include "evaluation/pagemodel.h"
#include "foundation/bitmap.h"
#include "foundation/options.h"
#include "mainwindow/mainframe.h"
#include "mainwindow/workview.h"
#include "platform/web/webengine.h"
#include "projects/captures.h"
#include "projects/projectdoc.h"
#include "resources/resources.h"

namespace {

constexpr int kViews = 12;
constexpr int kCaptureWidth = 1280;
constexpr int kIdleMs = 30000;

std::string g_root;

double RssMib()
{
    long pages = 0;
    long resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr)
        return 0;
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
        resident = 0;
    std::fclose(statm);
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A long page: bands of noisy "text" rows between plain coloured bands.
bool MakeCapturePng(int height, CByteBuffer& out)
{
    QImage image(kCaptureWidth, height, QImage::Format_RGB888);
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y) {
        uchar* line = image.scanLine(y);
        const int band = (y / 40) % 7;
        for (int x = 0; x < kCaptureWidth; ++x) {
            uchar* p = line + 3 * x;
            if (band < 2 && x >= 40 && x < kCaptureWidth - 40 && (random() & 3) == 0) {
                const int grey = int(random() & 255);
                p[0] = uchar(grey);
                p[1] = uchar(grey / 2);
                p[2] = uchar(255 - grey);
            } else {
                p[0] = uchar(band < 2 ? 255 : 200 + band * 5);
                p[1] = uchar(band < 2 ? 255 : 220);
                p[2] = uchar(band < 2 ? 255 : x * 255 / kCaptureWidth);
            }
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return false;
    out.Free();
    out.Append(reinterpret_cast<const uint8_t*>(png.constData()), int(png.size()));
    return IsUsableCapturePng(out.GetData(), size_t(out.GetCount()));
}

void Pump(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_Thumbs_idleWithTwelveSavedViews(benchmark::State& state)
{
    const int height = int(state.range(0));
    const double rssStart = RssMib();
    CByteBuffer png;
    if (!MakeCapturePng(height, png)) {
        state.SkipWithError("no capture picture");
        return;
    }

    InstallWorkViewFactory();
    std::unique_ptr<CMainFrame> frame = StartBenchFrame(state);
    if (!frame)
        return;
    // After the frame has read the settings: the page-information pane is shown.
    g_ShowWorkViewTool = 1;
    g_MaxWorkViews = 20;

    CProjectDocument& project = frame->GetProject();
    for (int i = 0; i < kViews; ++i) {
        auto* page = new CPageRecord(&project, u"about:blank", true);
        page->m_title.Format(u"Page %d", i + 1);
        page->m_checkState = kPageStateReady;
        page->m_pageSource.Set(u".<html></html>");
        page->m_pageCapture.m_width = kCaptureWidth;
        page->m_pageCapture.m_height = height;
        page->m_pageCapture.m_image.Append(png.GetData(), png.GetCount());
        frame->GetPages().AddPage(page);
    }
    const double pngMib = png.GetCount() / (1024.0 * 1024.0);
    png.Free();
    const std::string path = g_root + "/twelve.kst";
    CWideText target;
    target.Assign(reinterpret_cast<const char16_t*>(QString::fromStdString(path).utf16()), int(path.size()));
    // Saved and read back: the captures now come from the file, within the loaded budget.
    if (project.SafeSave(target, false) != 1) {
        state.SkipWithError("the project did not save");
        return;
    }
    CPageCollection& pages = frame->GetPages();
    for (int i = 0; i < pages.GetPageCount(); ++i) {
        CPageRecord* page = pages.GetPage(i);
        if (page->m_saved && page->m_workView == kNoWorkView)
            frame->OpenPageInWorkView(page, kPageModeSaved, false, false);
    }
    // The views settle: blank pages load, sources are fetched. The program keeps at most
    // kMaxOpenSavedViews saved views open: the least used ones went.
    Pump(2000);
    std::vector<QPointer<CWorkView>> views;
    for (CWorkView* view : frame->findChildren<CWorkView*>())
        if (view->GetPage() != nullptr && view->GetPage()->m_saved)
            views.emplace_back(view);
    if (views.empty()) {
        state.SkipWithError("no saved view");
        return;
    }
    // Each tab is looked at once, then the first again.
    for (const QPointer<CWorkView>& view : views) {
        if (view)
            frame->GetWorkSpace().ActivateView(view);
        Pump(300);
    }
    if (views.front())
        frame->GetWorkSpace().ActivateView(views.front());
    Pump(2000);

    for (auto _ : state) {
        double peak = RssMib();
        QTimer sampler;
        sampler.setInterval(100);
        QObject::connect(&sampler, &QTimer::timeout, [&peak] { peak = std::max(peak, RssMib()); });
        sampler.start();
        const double cpuBefore = CpuSeconds();
        Pump(kIdleMs);
        const double cpu = CpuSeconds() - cpuBefore;
        sampler.stop();
        const double rssEnd = RssMib();
        peak = std::max(peak, rssEnd);
        state.SetIterationTime(kIdleMs / 1000.0);
        state.counters["cpu_pct"] = 100.0 * cpu / (kIdleMs / 1000.0);
        state.counters["rss_start_mib"] = rssStart;
        state.counters["rss_peak_mib"] = peak;
        state.counters["rss_end_mib"] = rssEnd;
        state.counters["above_start_mib"] = peak - rssStart;
        state.counters["png_mib"] = pngMib;
        int open = 0;
        int shown = 0;
        for (const QPointer<CWorkView>& view : views) {
            if (!view)
                continue;
            ++open;
            CUrlInfoPane* pane = view->GetInfoPane();
            shown += pane && !pane->GetScreenshot()->GetImage().isNull() ? 1 : 0;
        }
        state.counters["views_open"] = open;
        state.counters["thumbs_shown"] = shown;
    }
    frame.reset();
    QCoreApplication::processEvents();
    CMainFrame::SetWorkViewFactory(nullptr);
}

// One capture of 1280 x 16000 decoded for the screenshot button (78 x 58) and decoded whole (as
// the capture properties dialog does), on the UI thread; peak_mib: how far the process's resident
// peak (VmHWM, reset through /proc/self/clear_refs before the runs) rose above its resident size.
double PeakMib()
{
    long kb = 0;
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return 0;
    char line[256];
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            std::sscanf(line + 6, "%ld", &kb);
    std::fclose(status);
    return kb / 1024.0;
}

void DecodeBench(benchmark::State& state, bool thumbnail)
{
    CPageCapture capture(nullptr, nullptr);
    if (!MakeCapturePng(int(state.range(0)), capture.m_image)) {
        state.SkipWithError("no capture picture");
        return;
    }
    capture.m_width = kCaptureWidth;
    capture.m_height = int(state.range(0));
    if (FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", clear);
        std::fclose(clear);
    }
    const double before = RssMib();
    for (auto _ : state) {
        const QImage image = thumbnail ? DecodeCaptureThumbnail(capture, QSize(78, 58)) : DecodeCaptureImage(capture);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["peak_mib"] = PeakMib() - before;
}

void BM_Thumbs_decodeThumbnail(benchmark::State& state) { DecodeBench(state, true); }
void BM_Thumbs_decodeWhole(benchmark::State& state) { DecodeBench(state, false); }

BENCHMARK(BM_Thumbs_decodeThumbnail)->Arg(16000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Thumbs_decodeWhole)->Arg(16000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Thumbs_idleWithTwelveSavedViews)->Arg(16000)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    // A private home: the program's settings, profile and the project file go to a scratch folder.
    const std::string root = MakeBenchHome();
    if (root.empty())
        return 2;
    g_root = root;
    return RunProgramBenchmarks(argc, argv, root);
}
