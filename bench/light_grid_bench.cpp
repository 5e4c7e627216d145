// The per-frame light work: building a view's light list from a few hundred candidates, and
// filling the 32 x 32 x 16 light grid with 32 point and 32 spot lights, each against a plain
// loop (a sort of all keys; every cell's box tested against every light's sphere).
#include "base/render/RenderUtil.h"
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
            const Vector3 p(30 * u(random), 5 * u(random), -45 + 40 * u(random));
            m.setTranslation(p);
            transforms.push_back(m);
            distances.push_back(std::sqrt(p.dot(p)));
        }
    }
    ~Scene() { HardwareScalability::setCurrent(nullptr); }
};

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
        for (size_t i = 0; i < scene.lights.size(); ++i)
            (scene.lights[i]->getType() == LightSource::Point ? points : spots)
                .emplace_back(scene.lights[i]->getRange() - scene.distances[i], static_cast<int>(i));
        std::sort(points.begin(), points.end(), std::greater<>());
        std::sort(spots.begin(), spots.end(), std::greater<>());
        points.resize(std::min<size_t>(points.size(), 32));
        spots.resize(std::min<size_t>(spots.size(), 32));
        benchmark::DoNotOptimize(points.data());
        benchmark::DoNotOptimize(spots.data());
    }
}
BENCHMARK(BM_LightListBuildBaseline);

void BM_FillGrid(benchmark::State& state)
{
    Scene scene(32, 32);
    LightList list(*scene.context);
    fillList(scene, list);
    LightListRasterizer rasterizer;
    rasterizer.setLightList(&list);
    rasterizer.setGridSize(32, 32, 16);
    rasterizer.setDepthRange(0.1f, 250.0f, 5.0f);
    for (auto _ : state) {
        rasterizer.startFill(Matrix44(), scene.projection, nullptr);
        benchmark::DoNotOptimize(rasterizer.getCells().data());
    }
    state.counters["lights"] = static_cast<double>(list.getPointLights().size() + list.getSpotLights().size());
}
BENCHMARK(BM_FillGrid);

// Every cell's view-space box against every light's bounding sphere.
void BM_FillGridBaseline(benchmark::State& state)
{
    Scene scene(32, 32);
    LightList list(*scene.context);
    fillList(scene, list);
    const uint32_t gx = 32, gy = 32, gz = 16;
    const float s = 15.0f / std::log(250.0f / 5.0f);
    std::vector<float> depths(gz + 1);
    depths[0] = 0.1f;
    for (uint32_t i = 1; i <= gz; ++i)
        depths[i] = 5.0f * std::exp((static_cast<float>(i) - 1.0f) / s);
    const Matrix44& p = scene.projection;
    std::vector<uint64_t> cells(gx * gy * gz);
    for (auto _ : state) {
        std::fill(cells.begin(), cells.end(), 0);
        for (uint32_t z = 0; z < gz; ++z)
            for (uint32_t y = 0; y < gy; ++y)
                for (uint32_t x = 0; x < gx; ++x) {
                    const float sx0 = (2.0f * x / gx - 1.0f) / p.at(0, 0), sx1 = (2.0f * (x + 1) / gx - 1.0f) / p.at(0, 0);
                    const float sy0 = (2.0f * y / gy - 1.0f) / p.at(1, 1), sy1 = (2.0f * (y + 1) / gy - 1.0f) / p.at(1, 1);
                    const float d0 = depths[z], d1 = depths[z + 1];
                    const Vector3 lo(std::min({sx0 * d0, sx0 * d1}), std::min({sy0 * d0, sy0 * d1}), -d1);
                    const Vector3 hi(std::max({sx1 * d0, sx1 * d1}), std::max({sy1 * d0, sy1 * d1}), -d0);
                    uint64_t mask = 0;
                    auto test = [&](const std::vector<LightEntry>& entries, uint32_t shift) {
                        for (size_t i = 0; i < entries.size(); ++i) {
                            const Vector3 c = entries[i].worldTransform->getTranslation();
                            const float r = entries[i].light->getRange();
                            const float dx = std::max({lo.x - c.x, 0.0f, c.x - hi.x});
                            const float dy = std::max({lo.y - c.y, 0.0f, c.y - hi.y});
                            const float dz = std::max({lo.z - c.z, 0.0f, c.z - hi.z});
                            if (dx * dx + dy * dy + dz * dz <= r * r)
                                mask |= uint64_t(1) << (i + shift);
                        }
                    };
                    test(list.getPointLights(), 0);
                    test(list.getSpotLights(), 32);
                    cells[x + gx * (y + gy * z)] = mask;
                }
        benchmark::DoNotOptimize(cells.data());
    }
}
BENCHMARK(BM_FillGridBaseline);
} // namespace
