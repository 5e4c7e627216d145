// One post-processing frame with every effect on (obscurance, clouds, depth of field, three
// bloom levels, eye adaptation, tone mapping) on the recording device, against pushing as many
// call records into a vector: the least any recorder of those calls must spend.
#include "engine/render/AtmosphereRenderer.h"
#include "engine/render/PostFxLayouts.h"
#include "engine/render/PostFxRenderer.h"
#include "engine/render/PostFxSettings.h"
#include "engine/render/ViewMatrices.h"
#include "tests/support/FakeShaderManager.h"
#include "tests/support/RecordingRenderDevice.h"

#include "base/3d/PixelFormatUtil.h"
#include "base/math/Vector3.h"
#include "base/render/Display2D.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// A 1280 x 720 display, the same size the render targets are set up with. Binding a view records a
// back buffer target on the device's main command buffer, so that call is part of the counted
// frame, while beginning or ending a frame and ending a view record nothing.
class BenchDisplay : public Display2D
{
public:
    BenchDisplay() : Display2D(1280, 720, 16.0f / 9.0f, 0, false) {}
    void beginFrame(IRenderDevice&) override {}
    void endFrame(IRenderDevice&) override {}
    bool isViewEnabled(uint32_t) const override { return false; }
    void bindView(IRenderDevice& device, uint32_t, int32_t loadAction) override
    {
        device.getMainCommandBuffer()->setBackBufferTarget(loadAction, nullptr, 0, 0, 0, 0, m_width, m_height);
    }
    void endView(IRenderDevice&, uint32_t) override {}
};

// Holds everything a frame needs, so that run() can be repeated without setup. Members are
// destroyed in reverse order: the device and the display are declared before the renderer, which
// is given both, and so outlive it.
struct Frame
{
    test::FakeShaderManager shaders;
    test::RecordingRenderDevice device;
    BenchDisplay display;
    std::unique_ptr<PostFxRenderer> renderer;
    ViewMatrices view;
    PostFxSettings settings;
    std::unique_ptr<ITextureObject> cloudMap;
    uint32_t frameNumber = 0;

    Frame()
    {
        // The texture names and constant buffers come from the layout builder instead of a list
        // kept here. Each fake program gets the full set, with texture i at slot i, whether or not
        // its pass uses all of them.
        ShaderBindingLayout layout;
        PostFxLayouts::buildPostFxLayout(layout);
        std::vector<test::FakeProgramObject::Slot> textures;
        for (uint32_t i = 0; i < layout.textureCount; ++i)
            textures.push_back({layout.textureNames[i], -1, static_cast<int32_t>(i)});
        std::vector<ConstantBufferLayout> buffers;
        for (const auto& entry : layout.constantBufferLayouts)
            buffers.push_back(entry.second);
        // Each id is a shader file name and a variant number joined by a colon. Turning on another
        // effect or changing a quality level may call for further ids here.
        const char* ids[] = {"copytexture.cg:0", "copytexture.cg:1", "postfx_luminancemap.cg:0",
                             "postfx_adaptluminance.cg:0", "postfx_blur.cg:0", "postfx_blur.cg:1",
                             "postfx_bloom.cg:0", "postfx_blur.cg:2", "postfx_initnearcoc.cg:0",
                             "postfx_computenearcoc.cg:0", "postfx_smallblur.cg:0", "postfx_applydof.cg:0",
                             "postfx_lutgrading.cg:0", "postfx_tonemapping.cg:1", "postfx_downscaledepth.cg:0",
                             "postfx_sao.cg:0", "postfx_saoblur.cg:0", "postfx_saoupsample.cg:0",
                             "postfx_precomputeatmdensity.cg:0", "postfx_atmospherereprojection.cg:0",
                             "postfx_computeweathersetup.cg:0"};
        for (const char* id : ids)
            shaders.addProgram(id, textures, buffers);
        // The cloud variants depend on the quality level, so their numbers are computed. The 2
        // passed here must stay equal to config.cloudQuality below, or the programs registered
        // would be for another quality.
        for (bool secondary : {false, true})
            shaders.addProgram("postfx_atmosphere.cg:" + std::to_string(AtmosphereRenderer::getVariant(2, secondary)),
                               textures, buffers);
        renderer = std::make_unique<PostFxRenderer>(device, &display, 0);
        PostFxConfig config;
        config.bloomLevels = 3;
        config.ssaoQuality = 2;
        config.depthOfField = true;
        // Exposure must not be fixed, or eye adaptation would have nothing to do in the measured
        // frame.
        config.fixedExposure = false;
        config.cloudQuality = 2;
        renderer->setupRenderTargets(1280, 720, PF_FLOAT_RGBA64, false, PF_DEPTH24, 1, "Primary", config);
        Matrix44 projection;
        // Just five elements are set below, so the others have to be zero first.
        std::memset(projection.m, 0, sizeof(projection.m));
        projection.m[0] = 0.5f;
        projection.m[5] = 1.0f;
        projection.m[10] = -1.0f;
        projection.m[11] = -1.0f;
        // This is minus twice the near distance of 0.1. A point at z = -0.1 gets depth (0.1 - 0.2)
        // / 0.1 = -1, and one at z = -1000 gets 999.8 / 1000 = 0.9998, close to the far limit of
        // 1.
        projection.m[14] = -0.2f;
        view.setFromView(Matrix44(), projection, nullptr, 0.1f, 1000.0f);
        // The game's cloud maps stand in as device textures: nothing is read from files.
        TextureObjectDesc mapDesc;
        mapDesc.width = mapDesc.height = 8;
        mapDesc.pixelFormat = PF_BYTE_RGBA32;
        cloudMap = device.createTexture(mapDesc);
        // One 8 x 8 texture fills all six slots. Frame keeps ownership through cloudMap and the
        // renderer receives plain pointers.
        ITextureObject* const maps[6] = {cloudMap.get(), cloudMap.get(), cloudMap.get(),
                                         cloudMap.get(), cloudMap.get(), cloudMap.get()};
        renderer->getAtmosphere().setCloudTextures(maps);
    }
    void run()
    {
        // Without this the records of earlier frames would pile up, and the call count read after
        // a run would cover more than one frame.
        device.commandBuffer.clear();
        renderer->beginFrame(true, false, true);
        renderer->processDepth(renderer->getDepthTarget(), view, settings);
        // The frame number goes up with each run and is never reset, so successive frames differ
        // as they would in a game, also across the two benchmarks.
        renderer->renderClouds(Vector3(1.0f, 1.0f, 1.0f), Vector3(0.0f, 1.0f, 0.0f), settings, view, 16.0f,
                               frameNumber++);
        renderer->render(view, settings, 16.0f);
    }
};

// Built on first use and shared by both benchmarks, so the setup is paid once. Each benchmark
// calls this before its timed loop, which keeps construction out of the measurement.
Frame& frame()
{
    static Frame f;
    return f;
}

void BM_PostFxFrameEveryEffect(benchmark::State& state)
{
    Frame& f = frame();
    // An untimed frame first, so that work done only on the first frame and the first growth of
    // buffers stay out of the loop.
    f.run();
    for (auto _ : state) {
        f.run();
        benchmark::DoNotOptimize(f.device.commandBuffer.calls.data());
    }
    // The count is that of the last frame alone, because run() clears the recording at its start.
    state.counters["calls"] = static_cast<double>(f.device.commandBuffer.calls.size());
}
BENCHMARK(BM_PostFxFrameEveryEffect);

void BM_PushAsManyCallRecords(benchmark::State& state)
{
    Frame& f = frame();
    f.run();
    // Taken from a freshly recorded frame, so the baseline follows the renderer when its number of
    // calls changes.
    const size_t count = f.device.commandBuffer.calls.size();
    std::vector<test::RecordedCall> calls;
    for (auto _ : state) {
        // Clearing a vector keeps its capacity, so after the first iteration the pushes no longer
        // allocate and only the writing of records is timed.
        calls.clear();
        for (size_t i = 0; i < count; ++i)
            calls.push_back(test::RecordedCall{test::RecordedCall::Draw});
        benchmark::DoNotOptimize(calls.data());
    }
    state.counters["calls"] = static_cast<double>(count);
}
BENCHMARK(BM_PushAsManyCallRecords);
} // namespace
