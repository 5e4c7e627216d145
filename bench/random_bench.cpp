// The engine's generators against the standard library's for one value per element.
#include "base/math/MathUtilRandom.h"
#include "base/math/RandomGenerator.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

namespace
{
// One value is drawn per iteration, so items per second reads as values per second here and in the
// benchmarks below. The generator lives outside the loop and its construction is not timed.
void BM_RandomGeneratorGetFloat(benchmark::State& state)
{
    RandomGenerator g;
    for (auto _ : state)
        benchmark::DoNotOptimize(g.getFloat());
    state.SetItemsProcessed(state.iterations());
}

// The range spans zero, so negative results are covered too.
void BM_RandomGeneratorGetIntInRange(benchmark::State& state)
{
    RandomGenerator g;
    for (auto _ : state)
        benchmark::DoNotOptimize(g.getIntInRange(-100, 100));
    state.SetItemsProcessed(state.iterations());
}

// The fixed seed repeats the same sequence in every run, and the distribution's scaling to [0, 1)
// is part of the timed cost.
void BM_Mt19937UniformFloat(benchmark::State& state)
{
    std::mt19937 engine(1);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (auto _ : state)
        benchmark::DoNotOptimize(unit(engine));
    state.SetItemsProcessed(state.iterations());
}

void BM_MathUtilGetRandomFloat(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(MathUtil::getRandomFloat());
    state.SetItemsProcessed(state.iterations());
}

// Times the bare C library call: the int is used as it comes, with no scaling to a float or a
// range.
void BM_RawRand(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(rand());
    state.SetItemsProcessed(state.iterations());
}
} // namespace

BENCHMARK(BM_RandomGeneratorGetFloat);
BENCHMARK(BM_RandomGeneratorGetIntInRange);
BENCHMARK(BM_Mt19937UniformFloat);
BENCHMARK(BM_MathUtilGetRandomFloat);
BENCHMARK(BM_RawRand);
