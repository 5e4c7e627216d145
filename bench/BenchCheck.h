#pragma once

// The check a benchmark makes before timing: the engine and its baseline must give the same
// result on the same input. A mismatch skips the benchmark with a message that
// tools/bench_ratios.py reports as a failed check.

#include <benchmark/benchmark.h>

#include <string>

inline bool benchCheck(benchmark::State& state, bool same, const std::string& what)
{
    if (!same)
        state.SkipWithError(("mismatch: " + what).c_str());
    return same;
}
