// Height and normal reads of a 1025 x 1025 terrain at random points, as vehicles, foliage
// placement and scripts make them, against a plain loop over the same u16 samples that does
// the same triangle blend. Every baseline's output is checked against the terrain's.
#include "bench/BenchHeightField.h"
#include "engine/terrain/BaseTerrain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr uint32_t Side = 1025;
constexpr size_t PointCount = 1000000;

// The points are in sample units, from 0 to 1024 on both axes, so the plain loops can use their
// whole part as column and row. unitsPerPixel matters only for the slope of the normals.
struct Field
{
    BaseTerrain terrain;
    std::vector<uint16_t> samples;
    std::vector<float> xs, zs;
    float unit = 0.0f;
    float unitsPerPixel = 1.6f;
    bool loaded = false;

    Field()
    {
        // Rolling hills with noise: smooth enough to be ground, rough enough to vary.
        std::mt19937 rng(5);
        // With this noise the heights stay between 17700 and 42300, well inside 16 bits; the clamp
        // below only guards the cast against other amplitudes.
        std::uniform_int_distribution<int> noise(-300, 300);
        samples.resize(size_t(Side) * Side);
        for (uint32_t r = 0; r < Side; ++r)
            for (uint32_t c = 0; c < Side; ++c)
                samples[c + size_t(r) * Side] = uint16_t(std::clamp(
                    30000.0 + 12000.0 * std::sin(c * 0.013) * std::cos(r * 0.011) + noise(rng), 0.0, 65535.0));
        std::uniform_real_distribution<float> along(0.0f, float(Side - 1));
        xs.resize(PointCount);
        zs.resize(PointCount);
        // The points are independent of each other, so consecutive reads jump all over the map
        // instead of walking along a row.
        for (size_t i = 0; i < PointCount; ++i) {
            xs[i] = along(rng);
            zs[i] = along(rng);
        }
        loaded = loadBenchHeightField(terrain, samples, Side, 800.0f, unitsPerPixel);
        // Read after loading, so the plain loops scale raw samples by the terrain's own factor.
        unit = terrain.getHeightUnit();
    }
};

Field& field()
{
    static Field f;
    return f;
}

// The baselines: the same blend written straight over the array.
float plainHeight(const Field& f, float x, float z)
{
    const float last = float(Side - 1);
    // Written as a negated test so that a NaN coordinate, for which each comparison is false, also
    // returns 0 and never reaches the integer cast.
    if (!(x >= 0.0f && z >= 0.0f && x <= last && z <= last))
        return 0.0f;
    const uint16_t* s = f.samples.data();
    const uint32_t c0 = uint32_t(x), r0 = uint32_t(z);
    // On the last column or row the second index would run past the array. There the fraction is
    // 0, so repeating the border sample does not change the height.
    const uint32_t c1 = std::min(c0 + 1, Side - 1), r1 = std::min(r0 + 1, Side - 1);
    const float fx = x - float(c0), fz = z - float(r0);
    float h;
    // The quad is cut along the diagonal from (c1, r0) to (c0, r1). With fx = 0.75 and fz = 0.5
    // the sum is 1.25, so the far triangle applies with weights 0.5, 0.25 and 0.25. On the
    // diagonal itself both formulas agree.
    if (fx + fz > 1.0f)
        h = (1.0f - fz) * s[c1 + r0 * Side] + (1.0f - fx) * s[c0 + r1 * Side] + (fx + fz - 1.0f) * s[c1 + r1 * Side];
    else
        h = fx * s[c1 + r0 * Side] + fz * s[c0 + r1 * Side] + (1.0f - fx - fz) * s[c0 + r0 * Side];
    return h * f.unit;
}

void plainSampleNormal(const Field& f, int32_t c, int32_t r, float out[3])
{
    const uint16_t* s = f.samples.data();
    const auto at = [&](int32_t cc, int32_t rr) {
        // Neighbours beyond the edge repeat the border sample. On a ramp along the columns this
        // halves the slope found at column 0, as the left differences become 0.
        cc = std::clamp(cc, 0, int32_t(Side - 1));
        rr = std::clamp(rr, 0, int32_t(Side - 1));
        return float(s[cc + rr * Side]);
    };
    const float v = at(c, r);
    // All differences are taken against the centre sample. Only six neighbours count: the two
    // corners not joined to the centre by the quads' diagonal are left out.
    const float l = at(c - 1, r) - v, rt = at(c + 1, r) - v, u = at(c, r - 1) - v, d = at(c, r + 1) - v;
    const float ru = at(c + 1, r - 1) - v, ld = at(c - 1, r + 1) - v;
    // On a ramp rising by a per column, l and ld are -a while rt and ru are a, so the sum is -6a.
    // That is why the y component carries a factor of 6: the vector is (-slope, 1) times 6 *
    // unitsPerPixel, not of unit length.
    out[0] = f.unit * (2.0f * l + ld - d + u - ru - 2.0f * rt);
    out[1] = 6.0f * f.unitsPerPixel;
    out[2] = f.unit * (2.0f * u + l - ld + ru - rt - 2.0f * d);
}

void plainNormal(const Field& f, float out[3], float x, float z)
{
    const float last = float(Side - 1);
    // Outside the field, or for NaN, the normal points straight up.
    if (!(x >= 0.0f && z >= 0.0f && x <= last && z <= last)) {
        out[0] = 0.0f, out[1] = 1.0f, out[2] = 0.0f;
        return;
    }
    const int32_t c0 = int32_t(x), r0 = int32_t(z);
    const int32_t c1 = std::min(c0 + 1, int32_t(Side - 1)), r1 = std::min(r0 + 1, int32_t(Side - 1));
    const float fx = x - float(c0), fz = z - float(r0);
    float a[3], b[3], c[3], wa, wb, wc;
    // These two corners lie on the diagonal and belong to both triangles; only the third depends
    // on the side the point is on.
    plainSampleNormal(f, c1, r0, a);
    plainSampleNormal(f, c0, r1, b);
    if (fx + fz > 1.0f) {
        plainSampleNormal(f, c1, r1, c);
        wa = 1.0f - fz, wb = 1.0f - fx, wc = fx + fz - 1.0f;
    } else {
        plainSampleNormal(f, c0, r0, c);
        wa = fx, wb = fz, wc = 1.0f - fx - fz;
    }
    out[0] = a[0] * wa + b[0] * wb + c[0] * wc;
    // The three corner normals share this y value and the weights add up to 1, so blending would
    // give the same number.
    out[1] = 6.0f * f.unitsPerPixel;
    out[2] = a[2] * wa + b[2] * wb + c[2] * wc;
}

bool ready(benchmark::State& state, const Field& f)
{
    // The plain loops index with Side, so a map of another size must stop the benchmark before any
    // of them runs.
    if (!f.loaded || f.terrain.getHeightMapSize() != Side) {
        state.SkipWithError("the height map did not load");
        return false;
    }
    return true;
}

bool heightsAgree(const Field& f)
{
    // Samples every seventh point, 142858 of the million. The tolerance allows for rounding, as
    // the two sides may order their arithmetic differently.
    for (size_t i = 0; i < PointCount; i += 7)
        if (std::fabs(f.terrain.getInterpolatedHeight(f.xs[i], f.zs[i]) - plainHeight(f, f.xs[i], f.zs[i])) > 1e-3f)
            return false;
    return true;
}

bool normalsAgree(const Field& f)
{
    for (size_t i = 0; i < PointCount; i += 7) {
        float a[3], b[3];
        f.terrain.getInterpolatedNormal(a, f.xs[i], f.zs[i]);
        plainNormal(f, b, f.xs[i], f.zs[i]);
        // Checks all three components, including y, which the timed loops leave out of their sum.
        for (int k = 0; k < 3; ++k)
            if (std::fabs(a[k] - b[k]) > 1e-3f)
                return false;
    }
    return true;
}

void BM_TerrainInterpolatedHeight(benchmark::State& state)
{
    const Field& f = field();
    if (!ready(state, f))
        return;
    for (auto _ : state) {
        float sum = 0.0f;
        for (size_t i = 0; i < PointCount; ++i)
            sum += f.terrain.getInterpolatedHeight(f.xs[i], f.zs[i]);
        // Using the sum keeps the compiler from removing the reads as dead code.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(PointCount));
}
BENCHMARK(BM_TerrainInterpolatedHeight)->Unit(benchmark::kMillisecond);

void BM_PlainLoopInterpolatedHeight(benchmark::State& state)
{
    const Field& f = field();
    if (!ready(state, f))
        return;
    // Compared before timing starts, so a baseline computing something else is reported as an
    // error instead of a time.
    if (!heightsAgree(f)) {
        state.SkipWithError("the plain loop's heights differ from the terrain's");
        return;
    }
    for (auto _ : state) {
        float sum = 0.0f;
        for (size_t i = 0; i < PointCount; ++i)
            sum += plainHeight(f, f.xs[i], f.zs[i]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(PointCount));
}
BENCHMARK(BM_PlainLoopInterpolatedHeight)->Unit(benchmark::kMillisecond);

void BM_TerrainInterpolatedNormal(benchmark::State& state)
{
    const Field& f = field();
    if (!ready(state, f))
        return;
    for (auto _ : state) {
        float sum = 0.0f;
        for (size_t i = 0; i < PointCount; ++i) {
            float n[3];
            f.terrain.getInterpolatedNormal(n, f.xs[i], f.zs[i]);
            // The y component is the same for all points inside the field, so only x and z go into
            // the sum.
            sum += n[0] + n[2];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(PointCount));
}
BENCHMARK(BM_TerrainInterpolatedNormal)->Unit(benchmark::kMillisecond);

void BM_PlainLoopInterpolatedNormal(benchmark::State& state)
{
    const Field& f = field();
    if (!ready(state, f))
        return;
    // Also runs outside the timed loop, so its extra normal reads are not measured.
    if (!normalsAgree(f)) {
        state.SkipWithError("the plain loop's normals differ from the terrain's");
        return;
    }
    for (auto _ : state) {
        float sum = 0.0f;
        for (size_t i = 0; i < PointCount; ++i) {
            float n[3];
            plainNormal(f, n, f.xs[i], f.zs[i]);
            sum += n[0] + n[2];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(PointCount));
}
BENCHMARK(BM_PlainLoopInterpolatedNormal)->Unit(benchmark::kMillisecond);
} // namespace
