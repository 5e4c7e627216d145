// One whole frame of the scene renderer on the recording device over a terrain of 1025 x 1025
// samples (patch size 17: 4096 patch shapes with their terrain material), the camera above
// the middle looking down on all of it: the terrain's render update, the shadow pass, the
// plane's passes with the patches' LODs, instance runs and instance data, post-processing and
// the composite. The baseline pushes one 64-byte record per patch and sorts them by their key:
// the least any renderer that sorts its draws does per frame.
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/math/BoundingSphere.h"
#include "base/render/ConstantBufferLayout.h"
#include "base/render/Display2D.h"
#include "bench/BenchHeightField.h"
#include "bench/SortedRecordsBaseline.h"
#include "engine/material/BxMaterial.h"
#include "engine/material/CustomShader.h"
#include "engine/material/MaterialManager.h"
#include "engine/material/MaterialShader.h"
#include "engine/profile/HardwareScalability.h"
#include "engine/render/RenderController.h"
#include "engine/render/SceneRenderer.h"
#include "engine/scene/Camera.h"
#include "engine/scene/CullingGrid2D.h"
#include "engine/scene/TransformGroup.h"
#include "engine/terrain/GeoMipMappingTerrainPatch.h"
#include "engine/terrain/TerrainPatchShape.h"
#include "engine/terrain/TerrainTransformGroup.h"
#include "tests/support/FakeShaderManager.h"
#include "tests/support/RecordingRenderDevice.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr uint32_t Side = 1025;
constexpr uint32_t PatchSize = 17;
// Neighbouring patches share their edge samples, so a patch of 17 advances by 16: 1024 / 16 = 64
// patches along each side.
constexpr size_t PatchCount = 64 * 64;

// Gives the renderer a 1280 x 720 target whose frame and view hooks do nothing, so no display work
// of its own enters the measurement.
class BenchDisplay : public Display2D
{
public:
    BenchDisplay() : Display2D(1280, 720, 1280.0f / 720.0f, 0, false) {}
    void beginFrame(IRenderDevice&) override {}
    void endFrame(IRenderDevice&) override {}
    void bindView(IRenderDevice&, uint32_t, int32_t) override {}
    void endView(IRenderDevice&, uint32_t) override {}
};

// The sample's terrain shader, with one reference for the caller.
CustomShader* loadTerrainShader()
{
    auto* shader = new CustomShader("shared/shader/terrainShader.xml");
    std::ifstream in(std::string(ENGINE_SOURCE_DIR) + "/sample/shared/shader/terrainShader.xml", std::ios::binary);
    // Reads the whole file through stream iterators. A file that cannot be opened gives an empty
    // text, which is passed on as it is.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    shader->loadFromMemory(text.data(), text.size());
    shader->addReference();
    return shader;
}

// Writes a PNG of the samples and a 4 x 4 distance image in a temporary folder, removed again.
struct TerrainFiles
{
    NativeFileLoader loader{"", "", 10};
    // mkdtemp() overwrites the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char dir[32] = "/tmp/engine-bench-XXXXXX";
    std::string height;
    std::string distance;

    TerrainFiles()
    {
        // Registered before the early return below, so the destructor's removeLoader() has a match
        // even when no folder was made.
        FileManager::getInstance().addLoader(&loader);
        // On failure both paths stay empty and no image is written.
        if (mkdtemp(dir) == nullptr)
            return;
        height = std::string(dir) + "/field.png";
        distance = std::string(dir) + "/distance.png";
        // The fixed seed gives the same noise, and so the same terrain, in each run.
        std::mt19937 rng(3);
        std::vector<uint16_t> samples(size_t(Side) * Side);
        // Gentle hills: every LOD appears over the terrain.
        for (uint32_t z = 0; z < Side; ++z)
            for (uint32_t x = 0; x < Side; ++x)
                samples[x + size_t(z) * Side] = uint16_t((x * 7 + z * 13) % 4000 + rng() % 64);
        write(height, samples, Side);
        // Sixteen zero samples make up the 4 x 4 distance image.
        write(distance, std::vector<uint16_t>(16, 0), 4);
    }
    ~TerrainFiles()
    {
        // rmdir() removes only an empty folder, so the two files go first.
        std::remove(height.c_str());
        std::remove(distance.c_str());
        rmdir(dir);
        FileManager::getInstance().removeLoader(&loader);
    }
    // Takes the samples by value because the record wants a pointer to non-const bytes; the copy
    // lives until the image has been saved.
    static void write(const std::string& path, std::vector<uint16_t> samples, uint32_t side)
    {
        ImageData record;
        record.width = record.height = side;
        record.numChannels = 1;
        record.componentType = ImageComponentType::UNSIGNED_SHORT;
        record.imageFormat = ImageFormat::R;
        record.data = reinterpret_cast<uint8_t*>(samples.data());
        record.dataSize = uint32_t(samples.size() * 2);
        ImageUtil::saveImage(path.c_str(), record);
    }
};

// A complete scene for one benchmark run. The renderer works with raw pointers to many of the
// other members, and those declared after it would be destroyed before it, so the destructor
// resets it by hand while they all still exist.
struct World
{
    test::FakeShaderManager shaders;
    HardwareScalability profile;
    test::RecordingRenderDevice device;
    std::unique_ptr<SceneRenderer> renderer;
    CullingGrid2D shapeGrid;
    CullingGrid2D lightGrid;
    BxMaterial* sceneMaterial = nullptr;
    TerrainTransformGroup* terrain = nullptr;
    test::FakeProgramObject program;
    ConstantBufferLayout instanceData{"InstanceData"};
    // Owns the shaders given out by the lookup. The map holds pointers, so a shader keeps its
    // address as more are added.
    std::map<std::pair<uint64_t, uint64_t>, std::unique_ptr<MaterialShader>> programs;
    TransformGroup root{"RootNode"};
    Camera camera{"camera", false, 1.2f, 1.0f, 5000.0f, 1.0f};
    BenchDisplay display;

    World()
    {
        profile.settings.shadowQuality = 1.0f;
        profile.settings.shadowMapSize = 1024;
        profile.settings.hasTerrainNormalMapping = false;
        // Has to be current before the renderer, the material and the terrain are created, as they
        // are built under these settings.
        HardwareScalability::setCurrent(&profile);
        renderer = std::make_unique<SceneRenderer>(&device, nullptr, 25, 1.0f, 1.0f);
        RenderController& controller = renderer->getRenderController();
        shapeGrid.setWorldProperties(64, -1000, -500, -1000, 1000, 500, 1000);
        // As CullingWorld's shape grid.
        shapeGrid.keepHeightRanges(true);
        lightGrid.setWorldProperties(16, -1000, -500, -1000, 1000, 500, 1000);
        controller.setShapeGrid(&shapeGrid);
        controller.setLightGrid(&lightGrid);
        // The terrain shader's instance block at slot 0.
        instanceData.addEntry("terrainInstanceData", 1, 4, 50);
        instanceData.finalize();
        controller.setShaderLookup([this](const MaterialShaderKey& key, uint32_t) {
            // The index operator inserts a null entry for a new key, which the next lines fill; a
            // later request with the same two attributes gets the same shader back. The lambda
            // holds this, so the World must stay where it was built.
            auto& shader = programs[{key.materialAttributes, key.lightEnvShapeAttributes}];
            if (shader == nullptr)
                shader = std::make_unique<MaterialShader>(&program, key, nullptr, nullptr, 1, &instanceData);
            return shader.get();
        });

        CustomShader* shader = loadTerrainShader();
        MaterialDesc sceneDesc;
        sceneDesc.name = "terrain";
        sceneDesc.customShader = shader;
        sceneMaterial = new BxMaterial(sceneDesc);
        // The World's own reference, released in the destructor once the terrain that uses the
        // material is gone.
        sceneMaterial->addReference();
        // Gives up the reference loadTerrainShader() took for its caller, only after the material
        // was constructed from the shader.
        MaterialManager::getInstance().releaseCustomShader(shader);

        // The images exist only until this constructor ends, so the terrain has to finish reading
        // them in the calls below.
        TerrainFiles files;
        TerrainDesc desc;
        desc.heightMapPath = files.height;
        desc.patchSize = PatchSize;
        desc.maxLODDistance = 600.0f;
        desc.material = sceneMaterial;
        TerrainLayerDesc layer;
        layer.name = "grass";
        layer.distanceMapPath = files.distance;
        layer.unitSize = 8.0f;
        desc.layers.push_back(layer);
        terrain = new TerrainTransformGroup("Terrain", desc, nullptr);
        terrain->getTerrain().stream(&device, nullptr, nullptr);
        terrain->stream(&device, nullptr, nullptr);
        // The frame finds its shapes through shapeGrid, so each patch is entered with the bounding
        // sphere of its samples. The cast relies on the terrain having only patch shapes as
        // children.
        for (uint32_t i = 0; i < terrain->getNumChildren(); ++i) {
            auto* shape = static_cast<TerrainPatchShape*>(terrain->getChild(i));
            const GeoMipMappingTerrainPatch* patch = shape->getPatch();
            const BoundingSphere sphere(patch->getCenter(), patch->getRadius());
            shapeGrid.addEntity(shape, &sphere, patch->getCenter(), false, 0.0f, 100000.0f, 0.0f);
        }
        root.insertChild(terrain, Node::InvalidIndex);
        // High above the middle, looking straight down on the whole terrain.
        Matrix44 look;
        // Tilts the camera's axes: up becomes (0, 0, -1) and backward becomes (0, 1, 0), so the
        // view direction, the opposite of backward, is (0, -1, 0). The x axis is left as it was.
        look.m[5] = 0.0f;
        look.m[6] = -1.0f;
        look.m[9] = 1.0f;
        look.m[10] = 0.0f;
        look.setTranslation(Vector3(0.0f, 1700.0f, 0.0f));
        camera.setLocalMatrix(look);
        renderer->setRootNode(&root);
        renderer->setCamera(&camera);
    }
    ~World()
    {
        // The renderer lets go of the scene and is destroyed first; after that the terrain can be
        // detached and deleted with nothing drawing it.
        renderer->setRootNode(nullptr);
        renderer.reset();
        // Detached before it is deleted, so root is not left with a pointer to a dead child.
        root.removeChild(root.getChildIndex(terrain), 0);
        delete terrain;
        MaterialManager::getInstance().releaseMaterial(sceneMaterial);
        HardwareScalability::setCurrent(nullptr);
    }
    // The instanced strips the frame drew, and the patches they covered.
    void frame(uint32_t* draws = nullptr, uint32_t* instances = nullptr)
    {
        // The order is fixed: preparation comes before the display is rendered, and the composite
        // uses what was rendered.
        renderer->prepareFrame(&display, false);
        renderer->renderDisplay(&display, true);
        renderer->compositeDisplays(&display);
        // Only instanced triangle strips are counted; other recorded draws, such as non-instanced
        // ones, are passed over.
        for (const test::RecordedCall& call : device.commandBuffer.calls)
            if (call.kind == test::RecordedCall::DrawInstanced && call.primitive == PRIMITIVE_TRIANGLE_STRIP) {
                if (draws != nullptr)
                    ++*draws;
                if (instances != nullptr)
                    *instances += call.instances;
            }
        // Without this the recorded calls would pile up over the iterations, costing memory and
        // making the counts cover more than one frame.
        device.commandBuffer.calls.clear();
        device.preparedForSampling.clear();
    }
};

void BM_TerrainFrame(benchmark::State& state)
{
    // Built anew for each call of the benchmark function, outside the timed loop.
    World world;
    uint32_t draws = 0, instances = 0;
    // An untimed first frame supplies the counts. Several passes may draw a patch, so instances
    // may exceed 4096 but must not fall below it. 4096 / 50 is 81 in whole numbers, a lower bound
    // for the strips since no run holds more than 50.
    world.frame(&draws, &instances);
    // Every patch drawn (in the colour pass at least), in runs of at most 50.
    if (world.terrain->getNumChildren() != PatchCount || instances < PatchCount || draws < PatchCount / 50) {
        const std::string message = "mismatch: the frame drew " + std::to_string(instances) + " patches in " +
                                    std::to_string(draws) + " instanced strips, not all " +
                                    std::to_string(world.terrain->getNumChildren()) + " of them";
        state.SkipWithError(message.c_str());
        return;
    }
    for (auto _ : state)
        world.frame();
    // Both counters show the single checked frame, not a sum over the iterations.
    state.counters["strips"] = draws;
    state.counters["instances"] = instances;
    // An item is one patch, so the rate compares directly with the baseline, which handles the
    // same number of records.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(PatchCount));
}

void BM_PushAndSortPatchRecords(benchmark::State& state)
{
    pushAndSortRecords(state, PatchCount);
}
} // namespace

BENCHMARK(BM_TerrainFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PushAndSortPatchRecords)->Unit(benchmark::kMillisecond);
