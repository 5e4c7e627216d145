// The per-frame light work: building a view's light list from a few hundred candidates
// against a sort of all keys, and filling the 32 x 32 x 16 light grid. The fill of 32 point
// lights is measured against a plain loop that finds each light's cell range first and then
// tests every cell of it, which must give the same cells bit for bit; the fill of 32 point
// and 32 spot lights is measured alone (the spots are clipped as volumes).
#include "base/render/RenderUtil.h"
#include "engine/render/PolygonClipper.h"

#include "bench/BenchCheck.h"
#include "engine/profile/HardwareScalability.h"
#include "engine/render/LightList.h"
#include "engine/render/LightListRasterizer.h"
#include "engine/render/RenderContext.h"
#include "engine/scene/LightSource.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
// Random lights ahead of a camera at the origin, with transforms and distances running parallel to
// lights. The constructor makes this scene's profile the current one for the whole process, and
// the destructor clears that pointer before the members go, so scenes must not overlap in time.
struct Scene
{
    HardwareScalability profile;
    std::unique_ptr<RenderContext> context;
    std::vector<std::unique_ptr<LightSource>> lights;
    std::vector<Matrix44> transforms;
    std::vector<float> distances;
    Matrix44 projection;

    explicit Scene(int pointCount, int spotCount)
    {
        profile.settings.maxNumLights = 64;
        profile.settings.shadowQuality = 0.0f;
        HardwareScalability::setCurrent(&profile);
        context = std::make_unique<RenderContext>();
        RenderUtil::createPerspectiveMatrix(false, projection, 1.2f, 16.0f / 9.0f, 0.1f, 1000.0f);
        // The fixed seed gives scenes of equal counts the same lights, so a benchmark and its
        // baseline get the same input.
        std::mt19937 random(42);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        const float splits[4] = {10, 20, 30, 40};
        transforms.reserve(pointCount + spotCount);
        for (int i = 0; i < pointCount + spotCount; ++i) {
            const bool isSpot = i >= pointCount;
            lights.push_back(std::make_unique<LightSource>("light", isSpot ? LightSource::Spot : LightSource::Point,
                                                           Vector3(1, 1, 1), true, true, false, 512, 0, 0, 0,
                                                           4 + 4 * (u(random) + 1), 40 + 30 * (u(random) + 1), 1,
                                                           100, 200, false, 1, 1, splits, false));
            Matrix44 m;
            if (isSpot) {
                // Pointing down and away from the camera.
                m = Matrix44(1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1);
            }
            // x stays within 30, y within 5 and z between -85 and -5, so each centre is in front
            // of a camera that looks down -z from the origin. The length of p is therefore its
            // distance to the camera.
            const Vector3 p(30 * u(random), 5 * u(random), -45 + 40 * u(random));
            m.setTranslation(p);
            transforms.push_back(m);
            distances.push_back(std::sqrt(p.dot(p)));
        }
    }
    ~Scene() { HardwareScalability::setCurrent(nullptr); }
};

// Refills the list from the start on each call. The farthest possible centre is about 90 away (30,
// 5 and 85 along the axes), well inside the limit of 250.
void fillList(Scene& scene, LightList& list)
{
    list.beginFrame();
    list.setMaxLightDistance(250.0f);
    for (size_t i = 0; i < scene.lights.size(); ++i)
        list.addLight(*scene.lights[i], scene.transforms[i], scene.distances[i]);
    list.finish(false, nullptr);
}

void BM_LightListBuild(benchmark::State& state)
{
    // Scene and list are made before the loop, so only fillList over 300 candidates is timed.
    Scene scene(150, 150);
    LightList list(*scene.context);
    for (auto _ : state) {
        fillList(scene, list);
        benchmark::DoNotOptimize(list.getPointLights().data());
    }
}
BENCHMARK(BM_LightListBuild);

// The plain way: all candidates' keys sorted, the strongest 32 of each type taken.
void BM_LightListBuildBaseline(benchmark::State& state)
{
    Scene scene(150, 150);
    std::vector<std::pair<float, int>> points, spots;
    for (auto _ : state) {
        points.clear();
        spots.clear();
        // The key is range minus distance, larger being stronger: range 6 at distance 20 gives -14
        // and beats range 10 at distance 30 with -20.
        for (size_t i = 0; i < scene.lights.size(); ++i)
            (scene.lights[i]->getType() == LightSource::Point ? points : spots)
                .emplace_back(scene.lights[i]->getRange() - scene.distances[i], static_cast<int>(i));
        // Equal keys fall back to the index, the higher one first, so the order is fully
        // determined.
        std::sort(points.begin(), points.end(), std::greater<>());
        std::sort(spots.begin(), spots.end(), std::greater<>());
        points.resize(std::min<size_t>(points.size(), 32));
        spots.resize(std::min<size_t>(spots.size(), 32));
        benchmark::DoNotOptimize(points.data());
        benchmark::DoNotOptimize(spots.data());
    }
}
BENCHMARK(BM_LightListBuildBaseline);

// Grid size and depths repeat the constants of PlainPointFill; change both together, or sameCells
// compares different grids. The list is passed by address, so callers declare it before the
// rasterizer and it is destroyed after it.
void setUpRasterizer(Scene& scene, LightList& list, LightListRasterizer& rasterizer)
{
    fillList(scene, list);
    rasterizer.setLightList(&list);
    rasterizer.setGridSize(32, 32, 16);
    rasterizer.setDepthRange(0.1f, 250.0f, 5.0f);
}

void BM_FillGrid(benchmark::State& state)
{
    Scene scene(32, 32);
    LightList list(*scene.context);
    LightListRasterizer rasterizer;
    setUpRasterizer(scene, list, rasterizer);
    for (auto _ : state) {
        rasterizer.startFill(Matrix44(), scene.projection, nullptr);
        benchmark::DoNotOptimize(rasterizer.getCells().data());
    }
    // Reports how many lights the list kept, as the fill time depends on that number.
    state.counters["lights"] = static_cast<double>(list.getPointLights().size() + list.getSpotLights().size());
}
BENCHMARK(BM_FillGrid);

// The screen range of a sphere along one axis, as the rasteriser bounds a point light.
void sphereAxisRange(float a, float z, float r, float scale, float offset, float& lo, float& hi)
{
    // The whole screen is the answer until a tangent narrows it, and stays so when the eye is
    // inside the sphere.
    lo = -1.0f;
    hi = 1.0f;
    const float den = a * a + z * z;
    // Two lines through the eye touch the circle (a, z, r); their unit normals n satisfy nx * a +
    // nz * z = r. This is the discriminant for nx, equal to z * z * (den - r * r), hence negative
    // with the eye inside.
    const float d = r * r * a * a - (r * r - z * z) * den;
    if (!(d >= 0.0f) || den == 0.0f)
        return;
    const float root = std::sqrt(d);
    for (const float sign : {1.0f, -1.0f}) {
        // With a = 0, z = -5, r = 3: den = 25, d = 400, root = 20, so nx = 0.8 or -0.8 and nz =
        // -0.6. The ratios nz / nx are -0.75 and 0.75, the slopes of the two edges.
        const float nx = (a * r + sign * root) / den;
        const float nz = (r - a * nx) / z;
        // The second test takes the z of the touching point, -3.2 in the example above. A point
        // not in front of the eye projects to no usable bound, so that side keeps its screen edge.
        if (!(nx != 0.0f) || !((den - r * r) / (z - a * nz / nx) < 0.0f))
            continue;
        const float c = std::clamp(scale * nz / nx - offset, -1.0f, 1.0f);
        // The normal points towards the sphere, so a negative nx means the sphere lies on the
        // lower side of this edge.
        if (nx < 0.0f)
            hi = std::min(hi, c);
        else
            lo = std::max(lo, c);
    }
}

// The plain fill of point lights under an identity view: each light's range of cells, then
// every cell of the range tested against the sphere with the rasteriser's plane test.
struct PlainPointFill
{
    static constexpr uint32_t gx = 32, gy = 32, gz = 16;
    static constexpr float nearDepth = 0.1f, farDepth = 250.0f, firstSlice = 5.0f;
    float s, k = 1.0f;
    float depths[gz + 1];
    float slopeX[gx + 1], slopeY[gy + 1];
    std::vector<uint64_t> cells = std::vector<uint64_t>(gx * gy * gz);

    explicit PlainPointFill(const Matrix44& p)
    {
        // Slice i begins at depth firstSlice * exp((i - k) / s). Here s = 15 / ln(50), about 3.83,
        // which puts edge 1 at 5 and edge 16 at 250; slice 0 takes everything from 0.1 to 5.
        s = (static_cast<float>(gz) - k) / std::log(farDepth / firstSlice);
        depths[0] = nearDepth;
        for (uint32_t i = 1; i <= gz; ++i)
            depths[i] = firstSlice * std::exp((static_cast<float>(i) - k) / s);
        // Sideways offset per unit of depth at each cell edge, the inverse of the projection in
        // sphereAxisRange. A corner at depth d is then (slopeX * d, slopeY * d, -d).
        for (uint32_t i = 0; i <= gx; ++i)
            slopeX[i] = (2.0f * static_cast<float>(i) / static_cast<float>(gx) - 1.0f + p.at(2, 0)) / p.at(0, 0);
        for (uint32_t j = 0; j <= gy; ++j)
            slopeY[j] = (2.0f * static_cast<float>(j) / static_cast<float>(gy) - 1.0f + p.at(2, 1)) / p.at(1, 1);
    }

    void fill(const std::vector<LightEntry>& lights, const Matrix44& p)
    {
        std::fill(cells.begin(), cells.end(), 0);
        // Light i owns bit i of each cell word.
        for (uint32_t i = 0; i < lights.size() && i < 32; ++i) {
            const Vector3 c = lights[i].worldTransform->getTranslation();
            const float r = lights[i].light->getRange();
            // Depth is -z, so a light at z = -20 with range 5 covers depths 15 to 25. Spheres
            // wholly outside the grid's depths are skipped.
            if (!(farDepth > -(c.z + r)) || !(nearDepth < -(c.z - r)))
                continue;
            float lo = 0.0f, hi = 0.0f;
            sphereAxisRange(c.x, c.z, r, p.at(0, 0), p.at(2, 0), lo, hi);
            // Maps -1..1 to cell edges 0..32, the upper end exclusive: lo = -0.25 gives 0.75 * 0.5
            // * 32 = 12.
            const uint32_t x0 = PolygonClipper::clampFloor((lo + 1.0f) * 0.5f * gx, 0, gx);
            const uint32_t x1 = PolygonClipper::clampCeil((hi + 1.0f) * 0.5f * gx, 0, gx);
            sphereAxisRange(c.y, c.z, r, p.at(1, 1), p.at(2, 1), lo, hi);
            const uint32_t y0 = PolygonClipper::clampFloor((lo + 1.0f) * 0.5f * gy, 0, gy);
            const uint32_t y1 = PolygonClipper::clampCeil((hi + 1.0f) * 0.5f * gy, 0, gy);
            uint32_t z0 = 0, z1 = 0;
            PolygonClipper::getSliceRange(-(c.z + r), -(c.z - r), 1.0f / firstSlice, s, k, gz, z0, z1);
            for (uint32_t z = z0; z < z1; ++z)
                for (uint32_t y = y0; y < y1; ++y)
                    for (uint32_t x = x0; x < x1; ++x) {
                        const float d0 = depths[z], d1 = depths[z + 1];
                        const float sx0 = slopeX[x], sx1 = slopeX[x + 1], sy0 = slopeY[y], sy1 = slopeY[y + 1];
                        // The axis a runs from the light to the middle of the cell; 0.25 is the
                        // product of two halves, one averaging the slopes and one the depths.
                        const float ax = 0.25f * (sx0 + sx1) * (d0 + d1) - c.x;
                        const float ay = 0.25f * (sy0 + sy1) * (d0 + d1) - c.y;
                        const float az = -0.5f * (d0 + d1) - c.z;
                        // Lowest projection of the cell's corners on a. The slopes can be chosen
                        // first because depth is positive, but perDepth may be negative, so both
                        // depths are tried.
                        const float perDepth = std::min(ax * sx0, ax * sx1) + std::min(ay * sy0, ay * sy1) - az;
                        const float nearest = std::min(d0 * perDepth, d1 * perDepth);
                        const float centre = ax * c.x + ay * c.y + az * c.z;
                        // The cell is dropped only if a plane across a separates it from the
                        // sphere. With one axis tested, some untouched cells near the sphere stay
                        // in. A light exactly at the cell's middle makes both sides zero and keeps
                        // the cell.
                        if (!(nearest - centre > r * std::sqrt(ax * ax + ay * ay + az * az)))
                            cells[x + gx * (y + gy * z)] |= uint64_t(1) << i;
                    }
        }
    }
};

// The engine's fill and the plain one give the same cells.
bool sameCells(benchmark::State& state, Scene& scene, LightList& list, LightListRasterizer& rasterizer)
{
    // Equality covers each bit of each cell, so the scene must hold point lights only: the plain
    // fill sets no bits for spots.
    rasterizer.startFill(Matrix44(), scene.projection, nullptr);
    PlainPointFill plain(scene.projection);
    plain.fill(list.getPointLights(), scene.projection);
    return benchCheck(state, plain.cells == rasterizer.getCells(), "the plain fill gives other cells");
}

void BM_FillGridPoints(benchmark::State& state)
{
    Scene scene(32, 0);
    LightList list(*scene.context);
    LightListRasterizer rasterizer;
    setUpRasterizer(scene, list, rasterizer);
    if (!sameCells(state, scene, list, rasterizer))
        return;
    for (auto _ : state) {
        rasterizer.startFill(Matrix44(), scene.projection, nullptr);
        benchmark::DoNotOptimize(rasterizer.getCells().data());
    }
}
BENCHMARK(BM_FillGridPoints);

void BM_FillGridPointsBaseline(benchmark::State& state)
{
    Scene scene(32, 0);
    LightList list(*scene.context);
    LightListRasterizer rasterizer;
    setUpRasterizer(scene, list, rasterizer);
    if (!sameCells(state, scene, list, rasterizer))
        return;
    // Its edge tables are computed here, outside the timed loop, so the loop times only the
    // clearing and the cell tests.
    PlainPointFill plain(scene.projection);
    for (auto _ : state) {
        plain.fill(list.getPointLights(), scene.projection);
        benchmark::DoNotOptimize(plain.cells.data());
    }
}
BENCHMARK(BM_FillGridPointsBaseline);
} // namespace
