// A frame's shadow pass on its own over 10,000 shadow-casting shapes on the recording device:
// a sun with four cascades over the ground around a camera standing on it, through
// ShadowMapRenderer and the render controller (the cascades' views and passes, the culling of
// the camera's view and theirs, draw queues and submission; no rasterising), against
// submitting the same calls to the same command buffer from a list recorded once. Both must
// give the same calls.
#include "base/3d/PixelFormatUtil.h"
#include "base/math/BoundingSphere.h"
#include "base/math/MathUtil.h"
#include "base/render/RenderUtil.h"
#include "engine/material/BxMaterial.h"
#include "engine/material/MaterialManager.h"
#include "engine/material/MaterialShader.h"
#include "engine/profile/HardwareScalability.h"
#include "engine/render/LightList.h"
#include "engine/render/RenderContext.h"
#include "engine/render/RenderController.h"
#include "engine/render/RenderView.h"
#include "engine/render/ShadowMapRenderer.h"
#include "engine/scene/BxShape.h"
#include "engine/scene/CullingGrid2D.h"
#include "engine/scene/Geometry.h"
#include "engine/scene/GeometryDrawArgs.h"
#include "engine/scene/LightSource.h"
#include "tests/support/FakeShaderManager.h"
#include "tests/support/RecordingRenderDevice.h"

#include "bench/BenchCheck.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace
{
// A World holds the device, controller, grids, shapes and sun, so shadowPass() can run a frame
// without more setup. recordShadowPass() runs two frames and replays the first one's calls, and
// neither benchmark times anything unless the three call lists agree. The recording command buffer
// is the state they share: passes and replays both add to it, so it is cleared before the next one
// starts. One benchmark then times the full frame and the other only replay(), so the gap between
// them is what deciding on the calls costs.
constexpr size_t ShapeCount = 10000;
constexpr uint32_t AtlasSize = 2048;

class BenchGeometry : public Geometry
{
public:
    BenchGeometry() : Geometry("bench geometry", true)
    {
        setVertexAttributeMask(-1);
        // The same radius as the sphere each shape is entered with in the grid; change the two
        // together.
        setBoundingVolume(std::make_unique<BoundingSphere>(Vector3(), 1.0f));
    }
    // One indexed draw of a small mesh, as a static mesh's subset gives.
    void draw(const GeometryDrawArgs& args) override
    {
        // 36 indices make 12 triangles. Without a command buffer nothing is drawn.
        if (args.commandBuffer != nullptr)
            args.commandBuffer->draw(36, 0, PRIMITIVE_TRIANGLE_LIST);
    }
};

// The shader lookup captures this, and entry points at members, so a World must stay where it was
// built. Members are destroyed in reverse order, so the device and the context, declared before
// the controller, outlive it.
struct World
{
    test::FakeShaderManager shaders;
    HardwareScalability profile;
    test::RecordingRenderDevice device;
    std::unique_ptr<RenderContext> context;
    std::unique_ptr<ITextureObject> atlas;
    std::unique_ptr<RenderController> controller;
    std::unique_ptr<ShadowMapRenderer> renderer;
    CullingGrid2D shapeGrid;
    CullingGrid2D lightGrid;
    std::vector<std::unique_ptr<BxShape>> shapes;
    BxMaterial* material = nullptr;
    test::FakeProgramObject program;
    // One shader per pair of material and light attributes, made at the first lookup. The map owns
    // them, so the raw pointers handed to the controller stay valid from frame to frame.
    std::map<std::pair<uint64_t, uint64_t>, std::unique_ptr<MaterialShader>> programs;
    std::unique_ptr<LightSource> sun;
    Matrix44 sunWorld, cameraWorld, projection;
    ShadowMapInfo info;
    LightEntry entry{};

    World()
    {
        profile.settings.maxNumLights = 64;
        profile.settings.maxNumShadowLights = 4;
        profile.settings.shadowQuality = 1.0f;
        // The current profile is global and points into this World. It is set before the context
        // and controller are built and cleared in the destructor, so only one World may be alive
        // at a time.
        HardwareScalability::setCurrent(&profile);
        context = std::make_unique<RenderContext>(&device, nullptr, nullptr);
        context->shadowQuality = 1.0f;
        TextureObjectDesc desc;
        desc.width = desc.height = AtlasSize;
        desc.pixelFormat = PF_DEPTH32;
        atlas = device.createTexture(desc);
        // The context gets a raw pointer; the World keeps the atlas alive.
        context->shadowAtlas = atlas.get();
        controller = std::make_unique<RenderController>(&device, context.get());
        controller->ensureShadowTargets(AtlasSize, AtlasSize, PF_DEPTH32);
        renderer = std::make_unique<ShadowMapRenderer>(controller.get());
        shapeGrid.setWorldProperties(64, -1000, -50, -1000, 1000, 50, 1000);
        // As CullingWorld's shape grid.
        shapeGrid.keepHeightRanges(true);
        // No light is entered in this grid; the sun reaches the renderer through entry.
        lightGrid.setWorldProperties(16, -1000, -50, -1000, 1000, 50, 1000);
        controller->setShapeGrid(&shapeGrid);
        controller->setLightGrid(&lightGrid);
        // The second argument is ignored, and every shader wraps the same fake program, so only
        // the attribute pair tells them apart.
        controller->setShaderLookup([this](const MaterialShaderKey& key, uint32_t) {
            auto& shader = programs[{key.materialAttributes, key.lightEnvShapeAttributes}];
            if (shader == nullptr)
                shader = std::make_unique<MaterialShader>(&program, key, nullptr, nullptr, 0, nullptr);
            return shader.get();
        });
        // All shapes share this one material. The reference taken here is given back in the
        // destructor, after the shapes are gone.
        material = new BxMaterial(MaterialDesc());
        material->updateMaterialAttributes();
        material->addReference();
        // The fixed seed gives both benchmarks the same layout, and so the same calls to compare.
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> coordinate(-200.0f, 200.0f);
        for (size_t i = 0; i < ShapeCount; ++i) {
            shapes.push_back(std::make_unique<BxShape>("shape", new BenchGeometry()));
            BxShape* shape = shapes.back().get();
            shape->setObjectMask(~0u);
            shape->addShapeFlags(BxShape::FlagCastsShadows);
            shape->addMaterial(material);
            const Vector3 at(coordinate(rng), 0.0f, coordinate(rng));
            const BoundingSphere sphere(at, 1.0f);
            shapeGrid.addEntity(shape, &sphere, at, false, 0.0f, 100000.0f, 0.0f);
        }
        // Each split is 2.5 to 3 times the one before, and the last, 200, equals the half width of
        // the field of shapes.
        const float splits[4] = {10, 30, 80, 200};
        sun = std::make_unique<LightSource>("sun", LightSource::Directional, Vector3(1, 1, 1), true, true, true, 1024,
                                            0.001f, 1.5f, 0.01f, 1000.0f, 60.0f, 1.0f, 200.0f, 200.0f, false, 1, 4,
                                            splits, false);
        // Down and slanted, as an afternoon sun.
        Matrix44 view;
        // Scaled to unit length: the raw vector is about 1.118 long, which gives roughly (0.358,
        // -0.894, 0.268).
        const Vector3 direction = Vector3(0.4f, -1.0f, 0.3f) * (1.0f / Vector3(0.4f, -1.0f, 0.3f).length());
        MathUtil::buildViewMatrix(view, Vector3(0, 100, 0), direction, ShadowMapRenderer::chooseUpAxis(direction));
        // The view matrix takes world space to the light's space; its inverse places the sun in
        // the world, which is what entry needs.
        MathUtil::invertAffineMatrix(sunWorld, view);
        info.numCascades = 4;
        // The tiles fill the 2048 atlas two by two without overlap: cascade 0 at (0, 0), 1 at
        // (1024, 0), 2 at (0, 1024) and 3 at (1024, 1024).
        for (uint32_t i = 0; i < 4; ++i) {
            info.resolution[i] = 1024;
            info.atlasX[i] = (i % 2) * 1024;
            info.atlasY[i] = (i / 2) * 1024;
        }
        entry = LightEntry{sun.get(), &sunWorld, 0.0f, 1.0f, &info, LightSource::Directional};
        // A camera a few metres above the ground, looking along it.
        cameraWorld.setTranslation(Vector3(0, 3, 0));
        // The near and far planes, 0.5 and 500, are passed again in shadowPass() and must match;
        // 16:9 is the shape of its 1280 by 720 view.
        RenderUtil::createPerspectiveMatrix(false, projection, 1.2f, 16.0f / 9.0f, 0.5f, 500.0f);
    }
    ~World()
    {
        // Users go before what they use: shapes before their material, and the renderer before the
        // controller it points to. The profile is withdrawn last, before the member itself is
        // destroyed.
        shapes.clear();
        renderer.reset();
        controller.reset();
        MaterialManager::getInstance().releaseMaterial(material);
        HardwareScalability::setCurrent(nullptr);
    }

    // The shadow pass: its views and passes, then the controller's culling and submission.
    void shadowPass()
    {
        // The order matters: the camera view is added to the new frame and given its matrices and
        // culling body before the shadow renderer reads it, and execute() comes after render() has
        // set up the shadow views.
        controller->beginFrame();
        RenderView* camera = controller->addView(nullptr, 0x11, ~0u, ~0u, 1280, 720);
        camera->setFromWorld(cameraWorld, projection, nullptr, 0.5f, 500.0f);
        // Culled by its frustum, as the scene renderer's camera view is.
        camera->cullingBody = &camera->frustum;
        renderer->beginFrame(*camera, 1);
        renderer->render({&entry});
        controller->execute(nullptr);
    }
};

// The recorded calls handed to the command buffer again, as a renderer with a prebuilt list
// of its draws would.
void replay(ICommandBuffer& buffer, const std::vector<test::RecordedCall>& calls)
{
    using Call = test::RecordedCall;
    for (const Call& c : calls) {
        // The fields of a record change meaning with its kind. The objects are stored as untyped
        // const pointers, so each case must cast to the type recorded under that kind, and the
        // objects must still be alive.
        switch (c.kind) {
        case Call::BackBufferTarget:
            buffer.setBackBufferTarget(static_cast<int32_t>(c.slot), nullptr, 0, 0, c.viewport[0], c.viewport[1],
                                       c.viewport[2], c.viewport[3]);
            break;
        case Call::RenderTargets:
            buffer.setRenderTargets(c.targets, 0, 0, c.viewport[0], c.viewport[1], c.viewport[2], c.viewport[3]);
            break;
        case Call::Program:
            buffer.setProgram(static_cast<IProgramObject*>(const_cast<void*>(c.object)));
            break;
        case Call::VertexBuffers:
            buffer.setVertexBuffers(nullptr, c.count, static_cast<IVertexDeclaration*>(const_cast<void*>(c.object)));
            break;
        case Call::IndexBuffer:
            buffer.setIndexBuffer(static_cast<IIndexBuffer*>(const_cast<void*>(c.object)));
            break;
        case Call::VertexTexture:
            buffer.setVertexTexture(c.slot, static_cast<ITextureObject*>(const_cast<void*>(c.object)));
            break;
        case Call::FragmentTexture:
            buffer.setFragmentTexture(c.slot, static_cast<ITextureObject*>(const_cast<void*>(c.object)));
            break;
        case Call::ConstantBuffer:
            buffer.setConstantBuffer(c.slot, static_cast<IConstantBuffer*>(const_cast<void*>(c.object)));
            break;
        // One record becomes two buffer calls here, yet must be recorded as one call with the same
        // bytes, or the comparison in recordShadowPass() fails. The memory is filled before
        // setInlineConstants() is called on the same slot.
        case Call::Constants: {
            auto* constants = static_cast<IConstantBuffer*>(const_cast<void*>(c.object));
            if (void* memory = buffer.setDynamicConstants(c.slot, constants))
                std::memcpy(memory, c.bytes.data(), std::min<size_t>(c.bytes.size(), constants->getSize()));
            buffer.setInlineConstants(c.slot, constants);
            break;
        }
        case Call::DepthStencilState:
            buffer.setDepthStencilState(static_cast<IDepthStencilState*>(const_cast<void*>(c.object)));
            break;
        case Call::RasterizerState:
            buffer.setRasterizerState(static_cast<IRasterizerState*>(const_cast<void*>(c.object)));
            break;
        case Call::BlendState:
            buffer.setBlendState(static_cast<IBlendState*>(const_cast<void*>(c.object)));
            break;
        case Call::BeginDebugGroup:
            buffer.beginDebugGroup(c.text.c_str());
            break;
        case Call::EndDebugGroup:
            buffer.endDebugGroup();
            break;
        case Call::Draw:
            buffer.draw(c.count, c.start, static_cast<PrimitiveType>(c.primitive));
            break;
        case Call::DrawInstanced:
            buffer.drawInstanced(c.count, c.start, c.instances, c.baseInstance, static_cast<PrimitiveType>(c.primitive));
            break;
        // Other kinds are dropped. If the shadow pass began to record one, the replayed list would
        // come out shorter and the size check would stop the benchmark.
        default:
            break;
        }
    }
}

// Objects are compared by address, so this only makes sense for calls recorded from the same
// World.
bool sameCall(const test::RecordedCall& a, const test::RecordedCall& b)
{
    return a.kind == b.kind && a.slot == b.slot && a.count == b.count && a.start == b.start &&
           a.instances == b.instances && a.baseInstance == b.baseInstance && a.primitive == b.primitive &&
           a.object == b.object && a.text == b.text && a.bytes == b.bytes &&
           std::equal(std::begin(a.viewport), std::end(a.viewport), std::begin(b.viewport));
}

// One shadow pass recorded, then replayed: the same calls, with draws among them.
bool recordShadowPass(World& world, std::vector<test::RecordedCall>& recorded)
{
    // This first pass also fills the shader map, so the timed passes find their shaders already
    // made.
    world.shadowPass();
    recorded = world.device.commandBuffer.calls;
    world.device.commandBuffer.clear();
    // A second frame shows that nothing left over from the first changes the calls; otherwise the
    // timed loop would do other work than the recorded list.
    world.shadowPass();
    // A copy, because the buffer is cleared for the replay. The replayed list below can be a
    // reference, as it is read before the last clear.
    const std::vector<test::RecordedCall> again = world.device.commandBuffer.calls;
    world.device.commandBuffer.clear();
    replay(world.device.commandBuffer, recorded);
    const std::vector<test::RecordedCall>& replayed = world.device.commandBuffer.calls;
    // Equal lists are not enough: if culling removed every shape, the lists could match without a
    // single draw, so at least one is required. Equal sizes also keep the indexing below in range.
    bool same = again.size() == recorded.size() && replayed.size() == recorded.size() &&
                world.device.commandBuffer.countOf(test::RecordedCall::Draw) +
                        world.device.commandBuffer.countOf(test::RecordedCall::DrawInstanced) >
                    0;
    for (size_t i = 0; same && i < recorded.size(); ++i)
        same = sameCall(recorded[i], again[i]) && sameCall(recorded[i], replayed[i]);
    world.device.commandBuffer.clear();
    return same;
}

void BM_ShadowPass(benchmark::State& state)
{
    World world;
    std::vector<test::RecordedCall> recorded;
    if (!benchCheck(state, recordShadowPass(world, recorded), "the replayed calls differ from the shadow pass's"))
        return;
    for (auto _ : state) {
        world.shadowPass();
        // Without this the call list would grow with each round. The other benchmark clears inside
        // its timed loop too, so both carry this cost.
        world.device.commandBuffer.clear();
    }
    // Calls of one frame, not a sum over the rounds: 500 microseconds at 10,000 calls would be 50
    // ns a call.
    state.counters["calls"] = static_cast<double>(recorded.size());
}
BENCHMARK(BM_ShadowPass)->Unit(benchmark::kMicrosecond);

void BM_PrebuiltShadowDraws(benchmark::State& state)
{
    // The recorded pointers refer to this World's objects, so it has to live through the whole
    // replay loop.
    World world;
    std::vector<test::RecordedCall> recorded;
    if (!benchCheck(state, recordShadowPass(world, recorded), "the replayed calls differ from the shadow pass's"))
        return;
    for (auto _ : state) {
        replay(world.device.commandBuffer, recorded);
        world.device.commandBuffer.clear();
    }
    state.counters["calls"] = static_cast<double>(recorded.size());
}
BENCHMARK(BM_PrebuiltShadowDraws)->Unit(benchmark::kMicrosecond);
} // namespace
