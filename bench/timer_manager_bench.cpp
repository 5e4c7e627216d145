// Inserting 10,000 pending timers and firing them all, against the same work done by a
// std::multimap keyed by due time: delays in random order (every insert lands inside the
// sorted list) and in rising order (every insert appends, the usual case of a frame).
#include "engine/app/TimerManager.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <vector>

namespace
{
constexpr int NumTimers = 10000;

class CountingListener : public TimerManager::TimerListener
{
public:
    void onTimer() override { ++count; }
    uint64_t count = 0;
};

std::vector<float> makeDelays(bool rising, size_t count = NumTimers)
{
    std::vector<float> delays(count);
    uint32_t state = 12345;
    for (size_t i = 0; i < delays.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        delays[i] = rising ? static_cast<float>(i) : static_cast<float>(state >> 16) * 0.01f;
    }
    return delays;
}

void BM_TimerManagerInsertAndFire(benchmark::State& state)
{
    const std::vector<float> delays = makeDelays(state.range(0) != 0);
    CountingListener listener;
    for (auto _ : state) {
        TimerManager timers;
        for (float d : delays)
            timers.addTimer(&listener, d);
        timers.update(1e9f);
    }
    benchmark::DoNotOptimize(listener.count);
    state.SetItemsProcessed(state.iterations() * NumTimers);
}
BENCHMARK(BM_TimerManagerInsertAndFire)->Arg(0)->Arg(1);

void BM_MultimapInsertAndFire(benchmark::State& state)
{
    const std::vector<float> delays = makeDelays(state.range(0) != 0);
    CountingListener listener;
    for (auto _ : state) {
        std::multimap<double, TimerManager::TimerListener*> timers;
        for (float d : delays)
            timers.emplace(static_cast<double>(d), &listener);
        for (auto it = timers.begin(); it != timers.end(); it = timers.erase(it))
            it->second->onTimer();
    }
    benchmark::DoNotOptimize(listener.count);
    state.SetItemsProcessed(state.iterations() * NumTimers);
}
BENCHMARK(BM_MultimapInsertAndFire)->Arg(0)->Arg(1);
// The same random-delay work at a count and twice it: linear cost doubles.
void BM_TimerGrowth(benchmark::State& state)
{
    const std::vector<float> delays = makeDelays(false, static_cast<size_t>(state.range(0)));
    CountingListener listener;
    for (auto _ : state) {
        TimerManager timers;
        for (float d : delays)
            timers.addTimer(&listener, d);
        timers.update(1e9f);
    }
    benchmark::DoNotOptimize(listener.count);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TimerGrowth)->Arg(NumTimers)->Arg(2 * NumTimers)->Arg(4 * NumTimers);
} // namespace
