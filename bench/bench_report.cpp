// The detailed report of a project: pages with scores, result documents of failing findings in
// several sections, a page capture each (1280 x 2400, written at a third of its size) and two
// item captures. Goal: 200 pages in under 2 s, the time linear in the pages.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "evaluation/pagemodel.h"
#include "evaluation/report.h"
#include "evaluation/reportimage.h"
#include "foundation/bitmap.h"
#include "foundation/files.h"
#include "resources/resources.h"

namespace {

constexpr int kCaptureWidth = 1280;
constexpr int kCaptureHeight = 2400;

// A page-like picture: a white page with a coloured header, grey boxes and lines of dark
// "text" strokes, as a screenshot of a web page looks.
const CByteBuffer& CapturePng(int width, int height)
{
    // The two vectors run in step: sizes[i] is the width and height of the PNG in cache[i]. Each
    // PNG sits behind a unique_ptr, so a returned reference stays valid when a later size grows
    // the vectors.
    static std::vector<std::unique_ptr<CByteBuffer>> cache;
    static std::vector<std::pair<int, int>> sizes;
    for (size_t i = 0; i < sizes.size(); ++i)
        if (sizes[i] == std::make_pair(width, height))
            return *cache[i];
    // Every byte starts at 255, so any pixel that no branch below paints stays white.
    std::vector<unsigned char> rgb(size_t(width) * size_t(height) * 3, 255);
    // A fixed seed makes every call with the same size produce the same picture.
    uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        const bool header = y < 120;
        // Rows 6 to 17 of each 24-row band are text lines. For example, y = 30 gives 30 % 24 = 6,
        // a text row, while y = 20 gives 20, a gap.
        const bool textLine = (y % 24) >= 6 && (y % 24) < 18;
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
            if (header) {
                p[0] = 31, p[1] = 78, p[2] = 121;
            } else if ((y / 300) % 3 == 1 && x > 900) {
                p[0] = p[1] = p[2] = 230;
            } else if (textLine && x > 40 && x < 860) {
                // The seed moves once per 9-pixel cell, so a whole cell shares one draw.
                if (x % 9 == 0) {
                    seed = seed * 1103515245u + 12345u;
                }
                // A cell is inked when its three seed bits are below 3, which is 3 of 8 values.
                // Only its first 6 columns are inked, leaving a 3-pixel gap between "glyphs".
                const bool ink = ((seed >> 16) & 7) < 3 && (x % 9) < 6;
                if (ink)
                    p[0] = p[1] = p[2] = static_cast<unsigned char>(30 + ((seed >> 8) & 31));
            }
        }
    }
    auto png = std::make_unique<CByteBuffer>(100);
    EncodePngRgb24(rgb.data(), unsigned(width), unsigned(height), *png);
    sizes.emplace_back(width, height);
    cache.push_back(std::move(png));
    return *cache.back();
}

// The digits are ASCII, so widening each char to char16_t gives the same text.
std::u16string Num(int v)
{
    const std::string s = std::to_string(v);
    return std::u16string(s.begin(), s.end());
}

std::u16string ResultJson(int page)
{
    static const char16_t* const kSections[] = {u"altText", u"linkText", u"label", u"frame", u"table", u"markuperr"};
    std::u16string s = u"{\"Version\":\"1.0\",\"Scores\":\"\",\"Sections\":[";
    for (size_t k = 0; k < std::size(kSections); ++k) {
        if (k)
            s += u",";
        s += u"{\"SectID\":\"" + std::u16string(kSections[k]) + u"\",\"QEval\":2,\"RECs\":[";
        for (int r = 0; r < 12; ++r) {
            if (r)
                s += u",";
            // The cells hold HTML markup, quotes inside attributes and non-ASCII text, so the
            // report writes escaped content.
            s += u"{\"hidden\":false,\"seltype\":" + Num(r % 3 == 0 ? 0 : 2) +
                 u",\"contents\":[{\"col\":\"Element\",\"data\":\"img\"},{\"col\":\"Contents\",\"data\":\"페이지 " +
                 Num(page) + u" 항목 " + Num(r) + u" [__이전__] 내용\"},{\"col\":\"Preview\",\"data\":"
                 u"\"<img alt='' src='http://example.com/i" + Num(r) + u".png'>\"},{\"col\":\"Structure\",\"data\":"
                 u"\"caption: 없음, <table><tr><td>thead</td><td>O</td></tr></table>\"}]}";
        }
        s += u"]}";
    }
    return s + u"]}";
}

// project is declared before pages, so it is built first; pages is given its address at
// construction.
struct CBenchProject {
    explicit CBenchProject(int count)
    {
        // Both pictures come from the CapturePng cache, so every page copies the same bytes and
        // encoding stays outside the timed loop.
        const CByteBuffer& big = CapturePng(kCaptureWidth, kCaptureHeight);
        const CByteBuffer& small = CapturePng(400, 300);
        for (int i = 0; i < count; ++i) {
            auto* page = new CPageRecord(&project, nullptr, true);
            const std::u16string address = u"https://www.example.org/page/" + Num(i);
            page->m_address = address.c_str();
            page->m_title = (u"페이지 " + Num(i)).c_str();
            page->m_description = u"설명\n둘째 줄";
            page->SetScores(kNoWorkView, nullptr,
                            u"/altText:12:4:0:8:2/linkText:12:4:0:8:2/label:12:4:0:8:2/frame:12:4:0:8:2"
                            u"/table:12:4:0:8:2/markuperr:12:4:0:8:2/pageTitle:1:1:0:0:0/subtitle:1:0:0:1:2");
            page->m_resultJson = ResultJson(i).c_str();
            page->m_pageCapture.m_image.Append(big.GetData(), big.GetCount());
            // The stored size matches the encoded PNG (1280 x 2400).
            page->m_pageCapture.m_width = kCaptureWidth;
            page->m_pageCapture.m_height = kCaptureHeight;
            for (int c = 0; c < 2; ++c) {
                // Each page gets two 400 x 300 item captures in the "subtitle" section.
                auto* capture = new CPageCapture(page, u"subtitle");
                capture->m_selection = 2;
                capture->m_description = u"자막이 없습니다.";
                capture->m_image.Append(small.GetData(), small.GetCount());
                capture->m_width = 400;
                capture->m_height = 300;
                page->m_itemCaptures.Add(capture);
            }
            pages.AddPage(page);
        }
    }
    CPageProject project;
    CPageCollection pages{nullptr, &project};
};

// Returns user plus system time of the whole process, all threads together, with microseconds
// folded in as fractions of a second.
double ProcessCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Gives fixed texts and ignores the setters. The name dialog returns 1 without showing anything,
// so the report can run unattended.
class CBenchHost final : public IReportHost {
public:
    CWideText GetTargetName() override { return u"기관"; }
    CWideText GetSecondText() override { return u""; }
    CWideText GetOpinion() override { return u"종합 의견"; }
    void SetTargetName(const char16_t*) override {}
    void SetOpinion(const char16_t*) override {}
    CWideText GetVersionText() override { return u"2.1"; }
    int RunNameDialog(unsigned, CWideText&, CWideText&) override { return 1; }
    bool ShowSettingsDesk() override { return false; }
};

void BM_DetailedReport(benchmark::State& state)
{
    // Resources are registered before any report is built.
    KstRegisterMainResources();
    const int count = int(state.range(0));
    // The project is built once, outside the loop, so only report building and writing are timed.
    CBenchProject project(count);
    CBenchHost host;
    CWideText folder;
    GetTempFolder(folder, u"bench-report");
    CWideText path(folder);
    // Each iteration overwrites the same file in the scratch folder.
    path.Append(u"detailed.html");
    size_t bytes = 0;
    double cpu = 0;
    for (auto _ : state) {
        // CPU time is measured around each iteration and summed. kAvgIterations later divides the
        // sum by the iteration count.
        const double cpuStart = ProcessCpuSeconds();
        CReport report(kReportDetailed, &host);
        for (int i = 0; i < project.pages.GetPageCount(); ++i)
            report.AddPage(project.pages.GetPage(i));
        // Item rows are collected only after every page has been added.
        report.CollectItemRows();
        // A failed write marks the run as an error and ends the loop.
        if (!report.WriteTo(path)) {
            state.SkipWithError("report not written");
            break;
        }
        // Only the last iteration's output size is kept for html_MB.
        bytes = report.GetOutput().size();
        cpu += ProcessCpuSeconds() - cpuStart;
    }
    // The work of every thread, the image writers included.
    state.counters["cpu_all_threads_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
    state.counters["pages"] = count;
    state.counters["html_MB"] = double(bytes) / 1e6;
    state.SetComplexityN(count);
}

// One page capture written at a third of its size.
void BM_ScaledCapture(benchmark::State& state)
{
    // This is the same cached 1280 x 2400 PNG the detailed report copies into its pages.
    const CByteBuffer& png = CapturePng(kCaptureWidth, kCaptureHeight);
    CWideText folder;
    GetTempFolder(folder, u"bench-report");
    CWideText path(folder);
    path.Append(u"capture.png");
    for (auto _ : state)
        benchmark::DoNotOptimize(WriteScaledPng(png.GetData(), size_t(png.GetCount()), kCaptureWidth, kCaptureHeight,
                                                kReportImagePercent, path));
    // This is the size of the input PNG, not of the scaled file written.
    state.counters["png_KB"] = png.GetCount() / 1024.0;
}

}  // namespace

BENCHMARK(BM_ScaledCapture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetailedReport)->Arg(50)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond)->Complexity(
    benchmark::oN);
