#include "base/profiler/Profiler.h"

#include <benchmark/benchmark.h>

#include <ctime>

// A section pair reads the clock twice; what it adds beyond that is the profiler's cost.
static void BM_ProfilerSectionPair(benchmark::State& state)
{
    Profiler profiler;
    profiler.getLabelsText();
    uint32_t pairs = 0;
    profiler.beginFrame();
    for (auto _ : state) {
        profiler.beginSection(Profiler::Update);
        profiler.endSection(Profiler::Update);
        // Frames of about a thousand sections keep the counters in range.
        if (++pairs == 1000) {
            profiler.endFrame();
            profiler.beginFrame();
            pairs = 0;
        }
    }
    benchmark::DoNotOptimize(profiler.getEntry(Profiler::Update).totalTime);
}
BENCHMARK(BM_ProfilerSectionPair);

static void BM_TwoMonotonicClockReads(benchmark::State& state)
{
    timespec first;
    timespec second;
    for (auto _ : state) {
        clock_gettime(CLOCK_MONOTONIC, &first);
        clock_gettime(CLOCK_MONOTONIC, &second);
        benchmark::DoNotOptimize(first);
        benchmark::DoNotOptimize(second);
    }
}
BENCHMARK(BM_TwoMonotonicClockReads);
