#pragma once

// The baseline of the scene-renderer frames: one 64-byte record pushed per visible shape and
// the records sorted by their key, the least any renderer that sorts its draws does per frame.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

struct SortedDrawRecord
{
    uint64_t key;
    const void* shape;
    float distance;
    uint32_t flags;
    float padding[10];
};
static_assert(sizeof(SortedDrawRecord) == 64, "one 64-byte record per shape");

inline void pushAndSortRecords(benchmark::State& state, size_t count)
{
    std::vector<uint64_t> keys;
    std::mt19937 rng(5);
    for (size_t i = 0; i < count; ++i)
        keys.push_back(rng() | (uint64_t(rng()) << 32));
    std::vector<SortedDrawRecord> records;
    records.reserve(count);
    for (auto _ : state) {
        records.clear();
        for (size_t i = 0; i < count; ++i)
            records.push_back(SortedDrawRecord{keys[i], &keys[i], static_cast<float>(i), 0, {}});
        std::sort(records.begin(), records.end(),
                  [](const SortedDrawRecord& a, const SortedDrawRecord& b) { return a.key < b.key; });
        benchmark::DoNotOptimize(records.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(count));
}
