// The tree-list with large trees: three levels (50 top rows, 20 below each, the rest spread
// under those), expanding everything at once, paging from end to end, hit tests at random
// offsets and painting one screen. Each measured iteration is one user-visible operation.
// Runs under QT_QPA_PLATFORM=offscreen when no platform is set.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "controls/treelist.h"

namespace {

using Row = CTreeListRow;
constexpr uint32_t kShown = Row::kRowShown;
constexpr uint32_t kExpanded = Row::kRowExpanded;
constexpr uint32_t kStyle = TLS_OFFSETCACHE | TLS_MULTISELECT | TLS_FULLROWSELECT | TLS_BUTTONS | TLS_LINES;

class FixedMeasure final : public ITreeListMeasure {
public:
    SIZE MeasureText(const char16_t*, int length) const override { return SIZE{7 * length, 16}; }
};

// The core with a pretend 800 x 600 window.
class BenchList final : public CTreeListCore {
public:
    BenchList() : CTreeListCore(kStyle) { SetMeasure(&measure); }
    ~BenchList() override { SetRootRow(nullptr); }
    bool HasWindow() const override { return true; }
    SIZE GetInteriorSize() const override { return SIZE{800, 600}; }
    FixedMeasure measure;
};

// Builds about n rows in three levels under a new root; every row shown, nothing expanded.
Row* BuildTree(CTreeListCore& list, int n)
{
    auto* root = new Row(u"root");
    const int top = 50;
    const int mid = 20;
    const int leaves = std::max(1, n / (top * mid));
    for (int t = 0; t < top; ++t) {
        auto* a = new Row(u"top level row");
        root->AppendChild(a);
        for (int m = 0; m < mid; ++m) {
            auto* b = new Row(u"second level row");
            a->AppendChild(b);
            for (int l = 0; l < leaves; ++l)
                b->AppendChild(new Row(l % 3 == 0 ? u"a longer third level row" : u"third level row"));
        }
    }
    list.SetRootRow(root, kOwnTree);
    list.MeasureSubtree(root);
    list.SetChildrenState(root, kShown, kShown);
    list.RecalcLayout(true);
    return root;
}

void BM_ExpandAll(benchmark::State& state)
{
    BenchList list;
    Row* root = BuildTree(list, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        list.SetChildrenState(root, kExpanded, kExpanded);
        list.RecalcLayout(true);
        state.PauseTiming();
        list.SetChildrenState(root, 0, kExpanded);
        list.RecalcLayout(true);
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
    state.counters["rows"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_ExpandAll)->Arg(10000)->Arg(30000)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_CollapseAll(benchmark::State& state)
{
    BenchList list;
    Row* root = BuildTree(list, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        list.SetChildrenState(root, kExpanded, kExpanded);
        list.RecalcLayout(true);
        state.ResumeTiming();
        list.SetChildrenState(root, 0, kExpanded);
        list.RecalcLayout(true);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CollapseAll)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// One page down (or, at the bottom, back to the top) through the whole expanded tree, each
// page painted as the screen would show it.
void BM_PageThroughEndToEnd(benchmark::State& state)
{
    CTreeListWnd list(kStyle);
    list.resize(802, 602);
    Row* root = BuildTree(list, static_cast<int>(state.range(0)));
    list.SetChildrenState(root, kExpanded, kExpanded);
    list.RecalcLayout(true);
    QImage image(list.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        if (list.GetView().bottom >= list.GetContentHeight())
            list.OnScroll(true, kScrollTop, 0);
        else
            list.OnScroll(true, kScrollPageDown, 0);
        list.render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
    state.counters["pages_end_to_end"] = list.GetContentHeight() / std::max(1, static_cast<int>(RectHeight(list.GetView())));
}
BENCHMARK(BM_PageThroughEndToEnd)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A focus move by Page Down through the keyboard: focus, selection and scrolling.
void BM_PageDownKey(benchmark::State& state)
{
    BenchList list;
    Row* root = BuildTree(list, static_cast<int>(state.range(0)));
    list.SetChildrenState(root, kExpanded, kExpanded);
    list.RecalcLayout(true);
    for (auto _ : state) {
        if (!list.OnKeyDown(kMsgKeyDown, kVkPageDown, 0))
            list.OnKeyDown(kMsgKeyDown, kVkHome, 0);
    }
}
BENCHMARK(BM_PageDownKey)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_HitTestRandom(benchmark::State& state)
{
    BenchList list;
    Row* root = BuildTree(list, static_cast<int>(state.range(0)));
    list.SetChildrenState(root, kExpanded, kExpanded);
    list.RecalcLayout(true);
    std::mt19937 rng(42);
    const int content = list.GetContentHeight();
    const int viewH = RectHeight(list.GetView());
    int hits = 0;
    for (auto _ : state) {
        state.PauseTiming();
        list.OnScroll(true, kScrollThumbTrack, static_cast<int>(rng() % static_cast<unsigned>(content)));
        const int y = static_cast<int>(rng() % static_cast<unsigned>(viewH));
        const int x = static_cast<int>(rng() % 400u);
        state.ResumeTiming();
        const CTreeListHit hit = list.HitTest(x, y);
        hits += hit.row != nullptr ? 1 : 0;
        benchmark::DoNotOptimize(hit);
    }
    state.counters["hit_rate"] = benchmark::Counter(hits, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_HitTestRandom)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Painting one 800 x 600 screen of the expanded tree in the middle of the list.
void BM_PaintOneScreen(benchmark::State& state)
{
    CTreeListWnd list(kStyle);
    list.resize(802, 602);
    Row* root = BuildTree(list, static_cast<int>(state.range(0)));
    list.SetChildrenState(root, kExpanded, kExpanded);
    list.RecalcLayout(true);
    list.OnScroll(true, kScrollThumbTrack, list.GetContentHeight() / 2);
    for (int i = 0; i < 200; i += 7)
        list.SelectRow(root, list.RowFromY(i), true);
    QImage image(list.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        list.render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_PaintOneScreen)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Measuring every row again in the widget's real font (what a column resize does).
void BM_MeasureAllInTheListFont(benchmark::State& state)
{
    CTreeListWnd list(kStyle);
    list.resize(802, 602);
    Row* root = BuildTree(list, static_cast<int>(state.range(0)));
    list.SetChildrenState(root, kExpanded, kExpanded);
    for (auto _ : state)
        list.MeasureSubtree(root);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_MeasureAllInTheListFont)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// Dropping a filled, expanded list: every row hidden and freed.
void BM_DropTheRoot(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto list = std::make_unique<BenchList>();
        Row* root = BuildTree(*list, static_cast<int>(state.range(0)));
        list->SetChildrenState(root, kExpanded, kExpanded);
        state.ResumeTiming();
        list->SetRootRow(nullptr);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DropTheRoot)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace

int main(int argc, char** argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
