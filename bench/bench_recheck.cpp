// Re-checking saved pages from the list beside saving them: a local site of N pages with long
// titles is saved through the address-list dialog ("페이지 일괄저장"), the project is written,
// emptied and opened again (no page has a work view then), every row is checked and the list's
// page check ("페이지 검사") runs over them all. Both runs use the program's own scan delay
// (10 s by default) and its own timers.
//
// batch_ms / batch_ms_per_page: from the dialog's start to its end (every page settled);
// recheck_ms / recheck_ms_per_page: from the page-check dialog's start to its end;
// ratio: recheck_ms_per_page / batch_ms_per_page (goal: at most 2).
// Where the time of the re-check goes, as means over its pages (each page's own road):
// open_ms: the page taken up by the dialog (state 1) until its load was seen to end (view opened,
// page loaded, the watch's tick that noticed it); scan_ms: load end until ready (the scan delay
// and the tick that noticed its end); check_ms: ready until the check ended (script run, reply,
// result page shown); notice_ms: check ended until the dialog let the page go (its check mark
// cleared); span_ms: the page's whole road, taken up to let go; overlap: the sum of the spans
// over recheck_ms (1 when the pages go one after another). The same figures of the batch save
// carry the prefix batch_. views_max: the most saved pages holding a work view at once.
// Args: pages (20; 4 for a short run). A line on stderr every 10 s shows the run's progress.
#include "support/event_wait.h"
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchmain.h"
#include "browser/checkerapp.h"
#include "evaluation/pagemodel.h"
#include "foundation/files.h"
#include "foundation/packarchive.h"
#include "mainwindow/mainframe.h"
#include "mainwindow/savedlisttab.h"
#include "mainwindow/workview.h"
#include "projects/pagelist.h"
#include "projects/projectdoc.h"
#include "projects/urllistsavedlg.h"
#include "projects/urlmgrview.h"
#include "tests/support/local_http_server.h"

namespace {

// A page of a site: a long title, a heading, some text, links, an image and a form.
QByteArray SitePage(int i)
{
    const QByteArray k = QByteArray::number(i);
    QByteArray html = "<!DOCTYPE html><html lang=\"ko\"><head><meta charset=\"utf-8\"><title>"
                      "\xED\x95\x9C\xEA\xB5\xAD \xEC\xA0\x91\xEA\xB7\xBC\xEC\x84\xB1 \xEC\x8B\x9C\xED\x97\x98 "
                      "\xEC\x82\xAC\xEC\x9D\xB4\xED\x8A\xB8 - \xEA\xB3\xB5\xEC\xA7\x80\xEC\x82\xAC\xED\x95\xAD "
                      "\xEA\xB2\x8C\xEC\x8B\x9C\xED\x8C\x90\xEC\x9D\x98 \xEC\x95\x84\xEC\xA3\xBC \xEA\xB8\xB4 "
                      "\xEC\xA0\x9C\xEB\xAA\xA9\xEC\x9D\x84 \xEA\xB0\x80\xEC\xA7\x84 \xED\x8E\x98\xEC\x9D\xB4"
                      "\xEC\xA7\x80 \xEB\xB2\x88\xED\x98\xB8 " + k +
                      "</title></head><body><a href=\"#main\">skip</a><div id=\"main\"><h1>Page " + k + "</h1>";
    for (int p = 0; p < 20; ++p)
        html += "<p>Text of the page with <a href=\"p" + QByteArray::number(p) + ".html\">a link</a>.</p>";
    html += "<img src=\"a.png\" width=\"20\" height=\"20\"><form><label for=\"q\">Q</label>"
            "<input id=\"q\" type=\"text\"></form></div></body></html>";
    return html;
}

// The first times (ms since the run's start) at which a page was seen in each step of its road.
struct CPageRoad {
    double taken = -1;    // state 1 (loading) for this run
    double loadEnd = -1;  // its view noticed the end of the load
    double ready = -1;    // state 2 after the load
    double ended = -1;    // not busy and no check underway, after ready
    double letGo = -1;    // its check mark cleared (the page-check dialog only)
};

// Samples every saved page on each poll of the wait.
class CRoadSampler {
public:
    explicit CRoadSampler(CMainFrame& frame) : m_frame(frame) { m_clock.start(); }

    void Sample()
    {
        const double now = m_clock.nsecsElapsed() / 1e6;
        CPageCollection& pages = m_frame.GetPages();
        int views = 0;
        for (int i = 0; i < pages.GetPageCount(); ++i) {
            CPageRecord* page = pages.GetPage(i);
            if (!page->m_saved)
                continue;
            const auto* view = dynamic_cast<const CWorkView*>(WorkViewOf(page));
            views += view != nullptr;
            CPageRoad& road = m_roads[page];
            if (road.taken < 0 && page->m_checkState == kPageStateLoading)
                road.taken = now;
            if (road.taken < 0)
                continue;
            if (road.loadEnd < 0 && page->m_loadEndTick != 0)
                road.loadEnd = now;
            if (road.ready < 0 && page->m_checkState != kPageStateLoading)
                road.ready = now;
            if (road.ready >= 0 && road.ended < 0 && view && !view->IsBusy() && !view->IsCheckUnderway())
                road.ended = now;
            if (road.ended >= 0 && road.letGo < 0 && (page->m_flags & CTreeListRow::kRowSelected) == 0)
                road.letGo = now;
        }
        m_viewsMax = std::max(m_viewsMax, views);
    }
    double Now() const { return m_clock.nsecsElapsed() / 1e6; }

    // A line on stderr every 10 s: the pages by state and the open views (a run that stalls
    // shows where).
    void Progress(const char* what)
    {
        const double now = Now();
        if (now < m_nextLine)
            return;
        m_nextLine = now + 10000;
        std::map<int, int> states;
        int views = 0;
        CPageCollection& pages = m_frame.GetPages();
        for (int i = 0; i < pages.GetPageCount(); ++i) {
            const CPageRecord* page = pages.GetPage(i);
            if (!page->m_saved)
                continue;
            ++states[page->m_checkState];
            views += WorkViewOf(page) != nullptr;
        }
        std::string line;
        for (const auto& s : states)
            line += " state" + std::to_string(s.first) + "=" + std::to_string(s.second);
        std::fprintf(stderr, "%s %.0f s: views=%d%s\n", what, now / 1000, views, line.c_str());
    }

    // Means of the steps over the pages that went the whole road.
    void Report(benchmark::State& state, const std::string& prefix, double wallMs, bool letGo) const
    {
        double open = 0, scan = 0, check = 0, notice = 0, span = 0;
        int n = 0;
        for (const auto& entry : m_roads) {
            const CPageRoad& r = entry.second;
            if (r.taken < 0 || r.ready < 0 || r.ended < 0 || (letGo && r.letGo < 0))
                continue;
            const double loadEnd = r.loadEnd >= 0 ? r.loadEnd : r.ready;
            open += loadEnd - r.taken;
            scan += r.ready - loadEnd;
            check += r.ended - r.ready;
            const double end = letGo ? r.letGo : r.ended;
            notice += end - r.ended;
            span += end - r.taken;
            ++n;
        }
        if (n == 0)
            return;
        state.counters[prefix + "open_ms"] = open / n;
        state.counters[prefix + "scan_ms"] = scan / n;
        state.counters[prefix + "check_ms"] = check / n;
        if (letGo)
            state.counters[prefix + "notice_ms"] = notice / n;
        state.counters[prefix + "span_ms"] = span / n;
        state.counters[prefix + "overlap"] = wallMs > 0 ? span / wallMs : 0;
        state.counters[prefix + "views_max"] = m_viewsMax;
        state.counters[prefix + "pages_timed"] = n;
    }

private:
    CMainFrame& m_frame;
    QElapsedTimer m_clock;
    std::map<const CPageRecord*, CPageRoad> m_roads;
    int m_viewsMax = 0;
    double m_nextLine = 0;
};

void BM_SavedList_recheckBesideBatchSave(benchmark::State& state)
{
    const int count = int(state.range(0));
    CLocalHttpServer server;
    if (!server.Start()) {
        state.SkipWithError("no local server");
        return;
    }
    QString list;
    for (int i = 0; i < count; ++i) {
        const QString path = QStringLiteral("/page%1.html").arg(i);
        server.Put(path, SitePage(i));
        list += server.Url(path) + QLatin1Char('\n');
    }
    CMainFrame::SetWorkViewFactory([](CMainFrame* owner, CPageRecord* page, int mode) -> CWorkViewBase* {
        return new CWorkView(owner, page, mode);
    });
    std::unique_ptr<CMainFrame> frame = StartBenchFrame(state);
    if (!frame)
        return;
    auto* tab = qobject_cast<CSavedListTab*>(frame->GetSavedListView());
    CPageList* pageList = frame->GetPageList();
    if (tab == nullptr || pageList == nullptr) {
        state.SkipWithError("no saved-page list");
        return;
    }
    CFrameSavedPagesHost& host = tab->GetHost();
    // The list's commands are run from its tab.
    frame->GetWorkSpace().ActivateView(tab);
    const std::string path = std::string(getenv("HOME")) + "/recheck.kst";

    for (auto _ : state) {
        // The batch save, as the list's command runs it.
        CRoadSampler batchRoads(*frame);
        host.BeginBatch();
        double batchMs = 0;
        {
            CUrlListSaveDlg dialog(&host, frame.get());
            dialog.GetEdit()->setPlainText(list);
            const double start = batchRoads.Now();
            dialog.OnSave();
            const bool done = KstWaitUntil([&] {
                batchRoads.Sample();
                batchRoads.Progress("batch");
                return dialog.IsDone();
            }, 3600000);
            batchMs = batchRoads.Now() - start;
            if (!done) {
                host.EndBatch();
                state.SkipWithError("the batch save did not end");
                break;
            }
        }
        host.EndBatch();
        if (frame->GetPages().CountSaved() != count) {
            state.SkipWithError("not every page was saved");
            break;
        }
        batchRoads.Report(state, "batch_", batchMs, false);

        // The project written and opened again: no saved page holds a work view.
        KstWaitUntil([&] { return frame->AllWorkViewsIdle(false); }, 120000);
        int detail = 0;
        const CWideText widePath = WidePath(path.c_str());
        if (frame->GetProject().WriteFile(widePath.Get(), &detail) != kWriteOk) {
            state.SkipWithError("the project was not written");
            break;
        }
        frame->GetProject().SetModified(false);
        frame->GetProject().OnFileCommand(kCmdFileNew, nullptr);
        if (frame->GetProject().Open(widePath.Get(), false) != kPackOk || frame->GetPages().CountSaved() != count) {
            state.SkipWithError("the project was not opened again");
            break;
        }
        KstWaitUntil([&] { return frame->AllWorkViewsIdle(false); }, 120000);
        int openViews = frame->CountOpenWorkViews();
        state.counters["views_after_open"] = openViews;

        // Every row checked, then the list's page check over them.
        CPageCollection& pages = frame->GetPages();
        for (int i = 0; i < pages.GetPageCount(); ++i)
            if (pages.GetPage(i)->m_saved)
                pageList->SetRowState(pages.GetPage(i), CTreeListRow::kRowSelected, CTreeListRow::kRowSelected);
        std::vector<CPageRecord*> checked;
        pageList->GetCheckedPages(&checked);
        CRoadSampler checkRoads(*frame);
        host.BeginBatch();
        double recheckMs = 0;
        bool ended = false;
        int errors = 0;
        {
            CPageCheckDlg dialog(&host, checked, frame.get());
            dialog.SetPageList(pageList);
            QObject::connect(&dialog, &QDialog::finished, [&] { ended = true; });
            const double start = checkRoads.Now();
            KstWaitUntil([&] {
                checkRoads.Sample();
                checkRoads.Progress("recheck");
                return ended;
            }, 3600000);
            recheckMs = checkRoads.Now() - start;
            errors = dialog.GetErrorCount();
        }
        host.EndBatch();
        if (!ended) {
            state.SkipWithError("the page check did not end");
            break;
        }
        checkRoads.Report(state, "", recheckMs, true);
        int checkedPages = 0;
        for (int i = 0; i < pages.GetPageCount(); ++i)
            checkedPages += pages.GetPage(i)->m_saved && pages.GetPage(i)->m_checkState == kPageStateReady &&
                            pages.GetPage(i)->HasScores();

        state.SetIterationTime(recheckMs / 1000.0);
        state.counters["batch_ms"] = batchMs;
        state.counters["batch_ms_per_page"] = batchMs / count;
        state.counters["recheck_ms"] = recheckMs;
        state.counters["recheck_ms_per_page"] = recheckMs / count;
        state.counters["ratio"] = batchMs > 0 ? (recheckMs / count) / (batchMs / count) : 0;
        state.counters["recheck_errors"] = errors;
        state.counters["pages_checked"] = checkedPages;
    }
    state.counters["pages"] = count;
    state.counters["scan_delay_ms"] = g_ScanDelayMs;
    frame.reset();
    QCoreApplication::processEvents();
    CMainFrame::SetWorkViewFactory(nullptr);
}

BENCHMARK(BM_SavedList_recheckBesideBatchSave)
    ->Arg(20)
    ->Arg(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    const std::string root = MakeBenchHome();
    if (root.empty())
        return 2;
    return RunProgramBenchmarks(argc, argv, root);
}
