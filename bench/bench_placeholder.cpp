// Benchmarks of the foundation live beside this file; this one keeps the executable non-empty.
#include <benchmark/benchmark.h>

#include "foundation/text.h"

static void BM_TextAssign(benchmark::State& state)
{
    CWideText text;
    for (auto _ : state) {
        text.Assign(u"Kestrane accessibility checker");
        benchmark::DoNotOptimize(text.Get());
    }
}
BENCHMARK(BM_TextAssign);
