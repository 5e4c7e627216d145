// One display pass's reflective shapes gathered into planes: ReflectionPlaneRenderer::addShape
// for 1,000 water shapes lying in 10 planes, against a plain linear scan that makes the same
// per-shape tests (the plane match by normal and distance, the screen rectangle through the
// same camera, the materials' reflection values) into flat arrays.
#include "base/math/BoundingSphere.h"
#include "base/render/RenderUtil.h"
#include "engine/material/BxMaterial.h"
#include "engine/render/ReflectionPlaneRenderer.h"
#include "engine/render/RenderContext.h"
#include "engine/render/RenderController.h"
#include "engine/render/RenderPass.h"
#include "engine/render/RenderView.h"
#include "engine/scene/BxShape.h"
#include "engine/scene/Geometry.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
// Both benchmarks depend on these counts: 1000 shapes over 10 planes puts exactly 100 shapes in
// each.
constexpr size_t ShapeCount = 1000;
constexpr size_t PlaneCount = 10;

// Gives a shape a bounding sphere of radius 3 around its origin and draws nothing, since gathering
// the planes needs only bounds, matrix and materials.
class SphereGeometry : public Geometry
{
public:
    SphereGeometry() : Geometry("water", true) { setBoundingVolume(std::make_unique<BoundingSphere>(Vector3(), 3.0f)); }
    void draw(const GeometryDrawArgs&) override {}
};

// The controller, pass and view are each given a pointer to the context, so it has to be declared
// first: it is then constructed before them and destroyed after them.
struct Scene
{
    RenderContext context;
    RenderController controller{nullptr, &context};
    RenderPass pass{&context};
    RenderView view{&context};
    std::vector<std::unique_ptr<BxShape>> shapes;
    BxMaterial* material = nullptr;
};

// Builds the scene on first use and hands the same one to both benchmarks, so they work on
// identical shapes. The second static exists to run the lambda exactly once; its value carries no
// information.
Scene& scene()
{
    static Scene s;
    static const bool built = [] {
        s.context.reflectionMapRatio = 0.5f;
        MaterialDesc desc;
        desc.hasReflectionMap = true;
        s.material = new BxMaterial(desc);
        Matrix44 projection;
        RenderUtil::createPerspectiveMatrix(false, projection, 1.0f, 16.0f / 9.0f, 0.5f, 1000.0f);
        Matrix44 camera;
        camera.setTranslation(Vector3(0, 40, 0));
        s.pass.setFromWorld(camera, projection, nullptr, 0.5f, 1000.0f);
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> coordinate(-200.0f, 200.0f);
        for (size_t i = 0; i < ShapeCount; ++i) {
            s.shapes.push_back(std::make_unique<BxShape>("water", new SphereGeometry()));
            BxShape& shape = *s.shapes.back();
            shape.addMaterial(s.material);
            Matrix44 local;
            // The height alone picks the plane: shape 13 lies at y = 3. Heights are 1 apart, far
            // beyond the 0.01 match tolerance, so planes cannot merge. The z value stays between
            // -210 and -10, so even with radius 3 each sphere lies wholly in front of the near
            // plane at 0.5.
            local.setTranslation(Vector3(coordinate(rng), float(i % PlaneCount), -10.0f - std::fabs(coordinate(rng))));
            shape.setLocalMatrix(local);
            // The world matrix has to be current before the world bounds are derived from it, and
            // both are read in the timed loops.
            shape.updateWorldTransformation();
            shape.updateWorldBoundingVolume();
        }
        return true;
    }();
    static_cast<void>(built);
    return s;
}

void BM_ReflectionPlaneRenderer_AddShape(benchmark::State& state)
{
    Scene& s = scene();
    ReflectionPlaneRenderer renderer(&s.controller);
    for (auto _ : state) {
        // Starting a frame inside the loop makes each iteration gather the planes anew, as one
        // display pass would.
        renderer.beginFrame(&s.pass, &s.view);
        for (const auto& shape : s.shapes)
            renderer.addShape(shape.get());
        benchmark::DoNotOptimize(renderer.getPlanes().data());
    }
    // Checks the last iteration's result. A different number of planes would mean the match no
    // longer does the intended work, so the run is reported as an error instead of a time.
    if (renderer.getPlanes().size() != PlaneCount)
        state.SkipWithError("the shapes did not make ten planes");
    state.SetItemsProcessed(state.iterations() * ShapeCount);
}
BENCHMARK(BM_ReflectionPlaneRenderer_AddShape);

void BM_PlainLinearScan(benchmark::State& state)
{
    Scene& s = scene();
    // Serves only for its screen rectangle function, so both sides pay the same projection cost.
    // beginFrame gives it the pass and view to project with.
    ReflectionPlaneRenderer rects(&s.controller);
    rects.beginFrame(&s.pass, &s.view);
    std::vector<Vector3> normals;
    std::vector<float> distances, areas, scales;
    std::vector<uint32_t> planeOfShape(ShapeCount);
    for (auto _ : state) {
        // Clearing keeps the capacity, so only the first iteration grows these arrays.
        normals.clear();
        distances.clear();
        areas.clear();
        scales.clear();
        for (size_t i = 0; i < ShapeCount; ++i) {
            const BxShape& shape = *s.shapes[i];
            // Row 1 serves as the plane normal and is brought to unit length, so that the dot
            // products below give a cosine and a true distance. These shapes are not rotated, so
            // it is (0, 1, 0) and d is simply the height.
            Vector3 n = shape.getWorldMatrix().getRow(1);
            n = n * (1.0f / std::sqrt(n.dot(n)));
            const float d = n.dot(shape.getWorldMatrix().getTranslation());
            size_t k = 0;
            // The scan stops at the first plane that agrees in both normal and distance, or at the
            // end of the list. Shape 13 has d = 3, so it passes planes 0, 1 and 2 and stops at k =
            // 3.
            while (k < normals.size() && !(n.dot(normals[k]) >= 0.99f && std::fabs(distances[k] - d) < 0.01f))
                ++k;
            float rect[4];
            const BoundingSphere& sphere = shape.getWorldBoundingSphere();
            rects.getSphereScreenRect(sphere.getCenter(), sphere.getRadius(), rect);
            // A rectangle from -1 to 1 in both directions gives 2 * 2 * 0.25 = 1, so the area is a
            // fraction of the full screen.
            const float area = (rect[1] - rect[0]) * (rect[3] - rect[2]) * 0.25f;
            float scale = 0.0f;
            for (uint32_t m = 0; m < shape.getNumMaterials(); ++m)
                if (shape.getMaterial(m)->hasReflectionMap())
                    scale = std::max(scale, shape.getMaterial(m)->getReflectionMapScaling());
            // Reaching the end means no plane matched. The four arrays grow together, so that
            // index k means the same plane in each of them.
            if (k == normals.size()) {
                normals.push_back(n);
                distances.push_back(d);
                areas.push_back(area);
                scales.push_back(scale);
            } else {
                // Areas add up, so overlapping shapes count more than once, while the plane keeps
                // the largest scaling among its shapes.
                areas[k] += area;
                scales[k] = std::max(scales[k], scale);
            }
            planeOfShape[i] = static_cast<uint32_t>(k);
        }
        benchmark::DoNotOptimize(areas.data());
        benchmark::DoNotOptimize(planeOfShape.data());
    }
    state.SetItemsProcessed(state.iterations() * ShapeCount);
}
BENCHMARK(BM_PlainLinearScan);
} // namespace
