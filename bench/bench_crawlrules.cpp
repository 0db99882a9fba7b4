// The crawl session's found-address filter: a page's links offered to a session that already
// holds many entries, and single addresses of growing length (crawled pages can carry very long
// links). Each measured iteration offers the addresses to the session as the crawl does.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "projects/crawlentry.h"

namespace {

std::u16string Numbered(const char16_t* stem, int i)
{
    std::u16string out = stem;
    for (char c : std::to_string(i))
        out += char16_t(c);
    return out;
}

// A page of 200 new links offered to a session of range(0) found entries (no limits).
void BM_CrawlOfferLinks(benchmark::State& state)
{
    const int existing = int(state.range(0));
    CCrawlSettings settings;
    settings.sameBoardLimit = 0;
    settings.depthLimit = 0;
    std::vector<std::u16string> page;
    for (int i = 0; i < 200; ++i)
        page.push_back(Numbered(u"http://site.example/board/view.php?new=", i));
    for (auto _ : state) {
        state.PauseTiming();
        CCrawlSession session;
        session.AddStartUrl(false, u"http://site.example/board/list.php");
        for (int i = 0; i < existing; ++i)
            session.AddFoundUrl(nullptr, Numbered(u"http://site.example/board/view.php?id=", i).c_str(), settings);
        state.ResumeTiming();
        for (const std::u16string& link : page)
            benchmark::DoNotOptimize(session.AddFoundUrl(nullptr, link.c_str(), settings));
    }
    state.SetItemsProcessed(state.iterations() * int64_t(page.size()));
}
BENCHMARK(BM_CrawlOfferLinks)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A page of range(0) distinct in-scope links taken into a new session (no limits, no window).
void BM_CrawlTakeBigPage(benchmark::State& state)
{
    CCrawlSettings settings;
    settings.pageCap = 0;
    settings.sameBoardLimit = 0;
    settings.depthLimit = 0;
    std::vector<std::u16string> page;
    for (int i = 0; i < state.range(0); ++i)
        page.push_back(Numbered(u"http://site.example/big/p", i) + u".html");
    for (auto _ : state) {
        auto* session = new CCrawlSession;
        CCrawlEntry* root = session->AddStartUrl(false, u"http://site.example/big/").entry;
        for (const std::u16string& link : page)
            benchmark::DoNotOptimize(session->AddFoundUrl(root, link.c_str(), settings));
        state.PauseTiming();
        delete session;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(page.size()));
}
BENCHMARK(BM_CrawlTakeBigPage)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// One found address whose path is range(0) characters long.
void BM_CrawlOfferLongAddress(benchmark::State& state)
{
    CCrawlSettings settings;
    const std::u16string link = u"http://site.example/" + std::u16string(size_t(state.range(0)), u'a');
    for (auto _ : state) {
        state.PauseTiming();
        CCrawlSession session;
        session.AddStartUrl(false, u"http://site.example/");
        state.ResumeTiming();
        benchmark::DoNotOptimize(session.AddFoundUrl(nullptr, link.c_str(), settings));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_CrawlOfferLongAddress)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
