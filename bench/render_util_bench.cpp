// Projecting points through a camera: the engine's projectPoint against glm::project on the
// same matrices (glm's column-major storage is the engine's row-major, row-vector layout).
#include "base/math/MathUtil.h"
#include "base/render/RenderUtil.h"

#include <benchmark/benchmark.h>
#include <glm/ext/matrix_projection.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat4x4.hpp>

#include <random>
#include <vector>

namespace
{
constexpr size_t PointCount = 4096;

// Both benchmarks read this one set of matrices, viewport and points, so their times differ only
// by the projection code.
struct Scene
{
    Matrix44 projection;
    Matrix44 view;
    // Left, bottom, width and height, in the order glm::project expects; width over height is also
    // the aspect ratio given to the projection matrix.
    float viewport[4] = {0.0f, 0.0f, 2532.0f, 1170.0f};
    std::vector<Vector3> points;

    Scene() : points(PointCount)
    {
        RenderUtil::createPerspectiveMatrix(false, projection, 0.96f, 2532.0f / 1170.0f, 0.25f, 10000.0f);
        MathUtil::buildViewMatrix(view, Vector3(10, 20, 30), Vector3(-1, -2, -3), Vector3(0, 1, 0));
        // The fixed seed gives the same points on every run, so results can be compared between
        // runs.
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f);
        for (Vector3& p : points)
            p.set(coordinate(rng), coordinate(rng), coordinate(rng));
    }
};

const Scene& scene()
{
    // Built on the first call, which both benchmarks make before their timed loop, so the setup is
    // not measured.
    static const Scene s;
    return s;
}

void BM_projectPoint(benchmark::State& state)
{
    const Scene& s = scene();
    for (auto _ : state) {
        for (const Vector3& p : s.points) {
            float x, y, depth;
            RenderUtil::projectPoint(s.projection, s.view, s.viewport, x, y, depth, p.x, p.y, p.z);
            // Each output is kept alive separately, or the compiler could drop the work behind an
            // unused one.
            benchmark::DoNotOptimize(x);
            benchmark::DoNotOptimize(y);
            benchmark::DoNotOptimize(depth);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * PointCount);
}
BENCHMARK(BM_projectPoint);

void BM_glmProject(benchmark::State& state)
{
    const Scene& s = scene();
    // make_mat4 copies the 16 floats in order, so no transpose is needed; m[12] to m[14] become
    // glm's fourth column. The copies stay outside the timed loop.
    const glm::mat4 projection = glm::make_mat4(s.projection.m), view = glm::make_mat4(s.view.m);
    const glm::vec4 viewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
    for (auto _ : state) {
        for (const Vector3& p : s.points) {
            // glm takes the view before the projection, the reverse of projectPoint.
            glm::vec3 w = glm::project(glm::vec3(p.x, p.y, p.z), view, projection, viewport);
            benchmark::DoNotOptimize(w);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * PointCount);
}
BENCHMARK(BM_glmProject);
} // namespace
