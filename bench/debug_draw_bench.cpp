// Debug lines and circles against pushing the same floats into a plain vector, and the cost
// of a disabled category.
#include "engine/render/DebugRenderer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace
{
// Work per benchmark iteration. Batching spreads the cost of the closing clear() over many adds,
// and the item counts multiply by these sizes to give rates per line or circle.
constexpr int LinesPerRound = 1024;
constexpr int CirclesPerRound = 64;
const float From[3] = {1.0f, 2.0f, 3.0f};
const float To[3] = {4.0f, 5.0f, 6.0f};
const float Up[3] = {0.0f, 1.0f, 0.0f};
const float Colour[4] = {1.0f, 0.5f, 0.25f, 1.0f};

// The set is emptied after each round of 1024 lines, so it never grows from one iteration to the
// next.
void BM_DebugRendererAddLine(benchmark::State& state)
{
    DebugRenderer debug(nullptr);
    debug.setCategoryMask(511);
    for (auto _ : state) {
        for (int i = 0; i < LinesPerRound; ++i) {
            debug.addLine(From, Colour, To, Colour, 511);
            // Makes the compiler treat memory as observed after each line, so the stores cannot be
            // merged or dropped across the loop.
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(debug.getDepthTestedSet().lines.data());
        debug.clear();
    }
    state.SetItemsProcessed(state.iterations() * LinesPerRound);
}

// The floats come through pointers the compiler cannot see through, as the engine's do.
void BM_PlainVectorPushLine(benchmark::State& state)
{
    std::vector<float> lines;
    const float* from = From;
    const float* to = To;
    const float* colour = Colour;
    benchmark::DoNotOptimize(from);
    benchmark::DoNotOptimize(to);
    benchmark::DoNotOptimize(colour);
    for (auto _ : state) {
        for (int i = 0; i < LinesPerRound; ++i) {
            // One line is 14 floats, position (3) and colour (4) for each end, so a round pushes
            // 14,336.
            lines.insert(lines.end(), {from[0], from[1], from[2], colour[0], colour[1], colour[2], colour[3], to[0],
                                       to[1], to[2], colour[0], colour[1], colour[2], colour[3]});
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(lines.data());
        // clear() keeps the capacity, so only the first iteration pays for the vector's growth.
        lines.clear();
    }
    state.SetItemsProcessed(state.iterations() * LinesPerRound);
}

// Items are whole circles of 32 segments: a round makes 64 * 32 = 2048 segments.
void BM_DebugRendererAddCircle32(benchmark::State& state)
{
    DebugRenderer debug(nullptr);
    debug.setCategoryMask(511);
    for (auto _ : state) {
        for (int i = 0; i < CirclesPerRound; ++i)
            debug.addCircle(From, Up, Colour, 32, 511, 2.0f, 0.0f);
        benchmark::DoNotOptimize(debug.getDepthTestedSet().lines.data());
        debug.clear();
    }
    state.SetItemsProcessed(state.iterations() * CirclesPerRound);
}

// The same 32 segments of the same horizontal circle, each point's cosine and sine once.
void BM_PlainVectorPushCircle32(benchmark::State& state)
{
    std::vector<float> lines;
    for (auto _ : state) {
        for (int c = 0; c < CirclesPerRound; ++c) {
            // The point at angle 0 with radius 2: (3, 2, 3).
            float px = From[0] + 2.0f, pz = From[2];
            for (int i = 0; i < 32; ++i) {
                // i + 1 is the segment's end: i = 7 gives pi/2, near (1, 2, 5), and i = 31 gives 2
                // pi, which closes the circle up to rounding.
                const float a = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i + 1) / 32.0f;
                const float nx = From[0] + std::cos(a) * 2.0f;
                const float nz = From[2] + std::sin(a) * 2.0f;
                lines.insert(lines.end(), {px, From[1], pz, Colour[0], Colour[1], Colour[2], Colour[3], nx, From[1],
                                           nz, Colour[0], Colour[1], Colour[2], Colour[3]});
                px = nx;
                pz = nz;
            }
        }
        benchmark::DoNotOptimize(lines.data());
        lines.clear();
    }
    state.SetItemsProcessed(state.iterations() * CirclesPerRound);
}

void BM_DebugRendererDisabledCategory(benchmark::State& state)
{
    DebugRenderer debug(nullptr);
    debug.setCategoryMask(64);
    for (auto _ : state) {
        // Category 2 shares no bit with mask 64. Nothing is cleared here, so lines that were
        // accepted would pile up over the iterations.
        debug.addLine(From, Colour, To, Colour, 2);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
} // namespace

// Benchmarks run in the order registered, which prints each renderer result just before its vector
// baseline.
BENCHMARK(BM_DebugRendererAddLine);
BENCHMARK(BM_PlainVectorPushLine);
BENCHMARK(BM_DebugRendererAddCircle32);
BENCHMARK(BM_PlainVectorPushCircle32);
BENCHMARK(BM_DebugRendererDisabledCategory);
