// One whole frame of the scene renderer on the recording device: 10,000 shapes spread over the
// ground and 64 point lights, the camera above looking down on all of them, through the
// shadow pass, the plane's passes with their draw items, post-processing and the composite.
// The baseline pushes one 64-byte record per visible shape and sorts them by their key: the
// least any renderer that sorts its draws does per frame.
#include "base/math/BoundingSphere.h"
#include "base/render/Display2D.h"
#include "bench/SortedRecordsBaseline.h"
#include "engine/material/BxMaterial.h"
#include "engine/material/MaterialManager.h"
#include "engine/material/MaterialShader.h"
#include "engine/profile/HardwareScalability.h"
#include "engine/render/RenderController.h"
#include "engine/render/SceneRenderer.h"
#include "engine/scene/BxShape.h"
#include "engine/scene/Camera.h"
#include "engine/scene/CullingGrid2D.h"
#include "engine/scene/Geometry.h"
#include "engine/scene/LightSource.h"
#include "engine/scene/TransformGroup.h"
#include "tests/support/FakeShaderManager.h"
#include "tests/support/RecordingRenderDevice.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr size_t ShapeCount = 10000;
constexpr size_t LightCount = 64;

class BenchGeometry : public Geometry
{
public:
    BenchGeometry() : Geometry("bench geometry", true)
    {
        setVertexAttributeMask(-1);
        setBoundingVolume(std::make_unique<BoundingSphere>(Vector3(), 1.0f));
    }
    void draw(const GeometryDrawArgs&) override {}
};

class BenchDisplay : public Display2D
{
public:
    BenchDisplay() : Display2D(1280, 720, 1280.0f / 720.0f, 0, false) {}
    void beginFrame(IRenderDevice&) override {}
    void endFrame(IRenderDevice&) override {}
    void bindView(IRenderDevice&, uint32_t, int32_t) override {}
    void endView(IRenderDevice&, uint32_t) override {}
};

struct World
{
    test::FakeShaderManager shaders;
    HardwareScalability profile;
    test::RecordingRenderDevice device;
    std::unique_ptr<SceneRenderer> renderer;
    CullingGrid2D shapeGrid;
    CullingGrid2D lightGrid;
    std::vector<std::unique_ptr<BxShape>> shapes;
    std::vector<std::unique_ptr<LightSource>> lights;
    BxMaterial* material = nullptr;
    test::FakeProgramObject program;
    std::map<std::pair<uint64_t, uint64_t>, std::unique_ptr<MaterialShader>> programs;
    TransformGroup root{"RootNode"};
    Camera camera{"camera", false, 1.2f, 1.0f, 3000.0f, 1.0f};
    BenchDisplay display;
    std::vector<uint64_t> keys;

    World()
    {
        profile.settings.maxNumLights = LightCount;
        profile.settings.shadowQuality = 1.0f;
        profile.settings.shadowMapSize = 1024;
        HardwareScalability::setCurrent(&profile);
        renderer = std::make_unique<SceneRenderer>(&device, nullptr, 25, 1.0f, 1.0f);
        RenderController& controller = renderer->getRenderController();
        shapeGrid.setWorldProperties(64, -1000, -50, -1000, 1000, 50, 1000);
        // As CullingWorld's shape grid.
        shapeGrid.keepHeightRanges(true);
        lightGrid.setWorldProperties(16, -1000, -50, -1000, 1000, 50, 1000);
        controller.setShapeGrid(&shapeGrid);
        controller.setLightGrid(&lightGrid);
        controller.setShaderLookup([this](const MaterialShaderKey& key, uint32_t) {
            auto& shader = programs[{key.materialAttributes, key.lightEnvShapeAttributes}];
            if (shader == nullptr)
                shader = std::make_unique<MaterialShader>(&program, key, nullptr, nullptr, 0, nullptr);
            return shader.get();
        });
        material = new BxMaterial(MaterialDesc());
        material->updateMaterialAttributes();
        material->addReference();
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> coordinate(-990.0f, 990.0f);
        for (size_t i = 0; i < ShapeCount; ++i) {
            shapes.push_back(std::make_unique<BxShape>("shape", new BenchGeometry()));
            BxShape* shape = shapes.back().get();
            shape->setObjectMask(~0u);
            shape->addMaterial(material);
            const Vector3 at(coordinate(rng), 0.0f, coordinate(rng));
            const BoundingSphere sphere(at, 1.0f);
            shapeGrid.addEntity(shape, &sphere, at, false, 0.0f, 100000.0f, 0.0f);
            keys.push_back(rng() | (uint64_t(rng()) << 32));
        }
        const float splits[4] = {10, 20, 30, 40};
        for (size_t i = 0; i < LightCount; ++i) {
            lights.push_back(std::make_unique<LightSource>("light", LightSource::Point, Vector3(1, 1, 1), true, true,
                                                           false, 512, 0.001f, 1.5f, 0.01f, 40.0f, 60.0f, 1.0f,
                                                           120.0f, 200.0f, false, 1, 1, splits, false));
            LightSource& light = *lights.back();
            Matrix44 local;
            local.setTranslation(Vector3(coordinate(rng), 5.0f, coordinate(rng)));
            light.setLocalMatrix(local);
            light.updateWorldTransformation();
            light.updateWorldBoundingVolume();
            light.setObjectMask(~0u);
            const BoundingSphere& sphere = light.getWorldBoundingSphere();
            lightGrid.addEntity(&light, &sphere, sphere.getCenter(), false, 0.0f, 100000.0f, sphere.getRadius());
        }
        // High above the middle, looking straight down on the whole ground.
        Matrix44 look;
        look.m[5] = 0.0f;
        look.m[6] = -1.0f;
        look.m[9] = 1.0f;
        look.m[10] = 0.0f;
        look.setTranslation(Vector3(0.0f, 1500.0f, 0.0f));
        camera.setLocalMatrix(look);
        renderer->setRootNode(&root);
        renderer->setCamera(&camera);
    }
    ~World()
    {
        renderer->setRootNode(nullptr);
        renderer.reset();
        shapes.clear();
        MaterialManager::getInstance().releaseMaterial(material);
        HardwareScalability::setCurrent(nullptr);
    }
    void frame()
    {
        renderer->prepareFrame(&display, false);
        renderer->renderDisplay(&display, true);
        renderer->compositeDisplays(&display);
        device.commandBuffer.calls.clear();
        device.preparedForSampling.clear();
    }
};

void BM_SceneFrame(benchmark::State& state)
{
    World world;
    world.frame();
    for (auto _ : state)
        world.frame();
    state.counters["objects"] = world.renderer->getFrameStats().objects;
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(ShapeCount));
}

void BM_PushAndSortRecords(benchmark::State& state)
{
    pushAndSortRecords(state, ShapeCount);
}
} // namespace

BENCHMARK(BM_SceneFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PushAndSortRecords)->Unit(benchmark::kMillisecond);
