// The saved-page list with 1,000 saved pages: filling the list, ordering the rows by each
// column's text, checking every row from the header and deleting half of them (the question
// answered Yes), and a pasted list of 10,000 addresses read and queued by the batch save dialog.
// Each measured iteration is one user-visible operation on a fresh list.
// Runs under QT_QPA_PLATFORM=offscreen when no platform is set.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include <QApplication>
#include <QPlainTextEdit>

#include "foundation/options.h"
#include "projects/pagelist.h"
#include "projects/urllistsavedlg.h"
#include "projects/savedpages_fixture.h"
#include "support/scripted_ui.h"

namespace {

constexpr int kPages = 1000;

struct Bench {
    Bench()
    {
        list = std::make_unique<CPageList>(&host);
        list->resize(1000, 700);
        host.list = list.get();
        list->AttachCollection(&host.pages);
        list->SetupColumns();
    }
    ~Bench() { list.reset(); }
    void Fill()
    {
        list->SuspendRedraw();
        for (int i = 0; i < kPages; ++i) {
            CWideText address;
            address.Format(u"http://site%d.example/page/%d.html", i % 37, i);
            CWideText title;
            title.Format(u"페이지 %d", (i * 7919) % kPages);
            CPageRecord* page = host.Add(address, true, title);
            page->m_checkState = i % 11 == 0 ? kPageStateLoadError : kPageStateReady;
        }
        list->ResumeRedraw();
        list->RecalcLayout(true);
    }

    CListHost host;
    std::unique_ptr<CPageList> list;
};

void BM_Fill(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto bench = std::make_unique<Bench>();
        state.ResumeTiming();
        bench->Fill();
        state.PauseTiming();
        bench.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Fill)->Unit(benchmark::kMillisecond);

// The rows in the order of one column's texts (the collection reordered, the list laid out).
void BM_OrderByColumn(benchmark::State& state)
{
    const int column = int(state.range(0));
    Bench bench;
    bench.Fill();
    CPageCollection& pages = bench.host.pages;
    for (auto _ : state) {
        std::vector<std::pair<CWideText, CTreeListRow*>> keyed;
        keyed.reserve(size_t(pages.GetPageCount()));
        for (int i = 0; i < pages.GetPageCount(); ++i)
            keyed.emplace_back(bench.list->GetCellText(pages.GetPage(i), column), pages.GetPage(i));
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first.Compare(b.first) < 0; });
        for (size_t i = 0; i < keyed.size(); ++i)
            pages.m_children.GetData()[i] = keyed[i].second;
        bench.list->RebuildSizes();
        bench.list->RecalcLayout(true);
        benchmark::DoNotOptimize(keyed.data());
    }
}
BENCHMARK(BM_OrderByColumn)
    ->Arg(kPageColCheck)
    ->Arg(kPageColNumber)
    ->Arg(kPageColTitle)
    ->Arg(kPageColAddress)
    ->Arg(kPageColCheckTime)
    ->Arg(kPageColItems)
    ->Arg(kPageColScore)
    ->Arg(kPageColOpen)
    ->Unit(benchmark::kMillisecond);

void BM_SelectAll(benchmark::State& state)
{
    Bench bench;
    bench.Fill();
    auto* header = static_cast<CPageListHeader*>(bench.list->GetHeaderCtrl());
    for (auto _ : state) {
        header->SetAllChecked(true);
        benchmark::DoNotOptimize(header->GetSelectedCount());
        state.PauseTiming();
        header->SetAllChecked(false);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SelectAll)->Unit(benchmark::kMillisecond);

void BM_DeleteHalf(benchmark::State& state)
{
    CScriptedUiSeam ui;
    for (auto _ : state) {
        state.PauseTiming();
        auto bench = std::make_unique<Bench>();
        bench->Fill();
        CPageCollection& pages = bench->host.pages;
        for (int i = 0; i < pages.GetPageCount(); i += 2)
            bench->list->SetRowState(pages.GetPage(i), CTreeListRow::kRowSelected, CTreeListRow::kRowSelected);
        ui.AnswerMessageBox(IDYES);
        state.ResumeTiming();
        bench->list->CommandOnCheckedRows(kCmdPageDelete, nullptr, nullptr);
        state.PauseTiming();
        if (pages.CountSaved() != kPages / 2)
            state.SkipWithError("not half deleted");
        bench.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DeleteHalf)->Unit(benchmark::kMillisecond);

// "페이지 일괄저장" with 10,000 pasted lines (title TAB address) of which 9,000 repeat an earlier
// line in another letter case: the list read and queued (the Save button), the project holding
// the 1,000 pages of the fill. Counters: the lines left queued and the ticks the queue then
// costs (one per page that is really new; the pages saved already cost none).
void BM_PasteAddressList(benchmark::State& state)
{
    constexpr int kLines = 10000;
    constexpr int kUnique = 1000;
    QString text;
    for (int i = 0; i < kLines; ++i) {
        const int n = i % kUnique;
        // Half of the addresses are pages of the fill, half are new.
        QString address = n % 2 == 0 ? QStringLiteral("http://site%1.example/page/%2.html").arg(n % 37).arg(n)
                                     : QStringLiteral("http://new%1.example/page/%2.html").arg(n % 37).arg(n);
        if (i >= kUnique && i % 2 == 1)
            address = address.toUpper().replace(QStringLiteral("HTTP://"), QStringLiteral("http://"));
        text += QStringLiteral("페이지 %1\t%2\n").arg(i).arg(address);
    }
    const int limit = g_MaxWorkViews;
    g_MaxWorkViews = 0;
    int queued = 0;
    int ticks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto bench = std::make_unique<Bench>();
        bench->Fill();
        auto dialog = std::make_unique<CUrlListSaveDlg>(&bench->host);
        dialog->GetEdit()->setPlainText(text);
        state.ResumeTiming();
        dialog->OnSave();
        state.PauseTiming();
        queued = dialog->GetPendingCount();
        ticks = 0;
        while (dialog->GetPendingCount() > 0 && ticks < kLines) {
            bench->host.views.clear();  // the fake's views never need closing
            dialog->OnTick();
            ++ticks;
        }
        if (bench->host.pages.CountSaved() != kPages + kUnique / 2)
            state.SkipWithError("the new pages were not all saved once");
        dialog.reset();
        bench.reset();
        state.ResumeTiming();
    }
    g_MaxWorkViews = limit;
    state.counters["queued"] = queued;
    state.counters["ticks"] = ticks;
}
BENCHMARK(BM_PasteAddressList)->Unit(benchmark::kMillisecond);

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
