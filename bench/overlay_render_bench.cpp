// What a script's renderOverlay costs per frame: 1,000 image overlays each rendered 100 times
// into the overlay renderer's batches and flushed, against filling a plain vector with the
// same 100,000 quads of 24-byte vertices.
#include "base/3d/PixelFormatUtil.h"
#include "base/render/NullCommandBuffer.h"
#include "base/render/TextureObjectDesc.h"
#include "engine/render/ImageOverlay.h"
#include "engine/render/Overlay.h"
#include "engine/render/SceneRenderer.h"
#include "engine/render/Texture.h"
#include "engine/render/TextureOverlayRenderer.h"
#include "engine/resource/ResourceTypeId.h"
#include "tests/support/FakeShaderManager.h"
#include "tests/support/RecordingRenderDevice.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
constexpr int Overlays = 1000;
// 1000 overlays x 100 renders are the 100,000 quads that one iteration draws; the vector case uses
// the same two constants.
constexpr int RendersEach = 100;

// Real buffers and states, but a command buffer that keeps nothing.
class QuietDevice : public test::RecordingRenderDevice
{
public:
    ICommandBuffer* getMainCommandBuffer() override { return &quiet; }
    NullCommandBuffer quiet;
};

void BM_ImageOverlayRenders(benchmark::State& state)
{
    test::FakeShaderManager shaders;
    shaders.addProgram("overlay.cg:0", {}, {});
    shaders.addProgram("overlayArrayTexture.cg:0", {}, {});
    shaders.addProgram("videoOverlay.cg:0", {}, {});
    QuietDevice device;
    TextureOverlayRenderer overlays(&device);
    SceneRenderer scene(&device, nullptr, 25, 1.0f, 1.0f);
    // This exit comes before setRenderers, so it leaves no shared pointers behind to undo.
    if (!overlays.isReady()) {
        state.SkipWithError("the overlay renderer is not ready");
        return;
    }
    // The overlays reach their renderers through these shared pointers, which here point at locals
    // of this function. They have to be set before the images render and cleared before the locals
    // go away.
    Overlay::setRenderers(&overlays, &scene);
    TextureObjectDesc desc;
    desc.width = desc.height = 4;
    desc.pixelFormat = PF_BYTE_RGBA32;
    // release() gives up the unique_ptr's hold on the device texture and passes the raw pointer to
    // the Texture.
    auto* texture = new Texture("bench", ResourceTypeTexture, device.createTexture(desc).release(), true);
    std::vector<std::unique_ptr<ImageOverlay>> images;
    for (int i = 0; i < Overlays; ++i) {
        // All 1000 images share this one texture, so a reference is added for each image before it
        // is built.
        texture->addReference();
        images.push_back(std::make_unique<ImageOverlay>("bench", texture, 0.001f * static_cast<float>(i), 0.5f, 0.01f,
                                                        0.02f, 0.0f, 0.0f, 1.0f, 1.0f));
    }
    // The context belongs to the scene renderer and is held by reference; render and flush must be
    // given the same one.
    RenderContext& context = scene.getRenderContext();
    for (auto _ : state) {
        // The passes are the outer loop, so each image is rendered once before any is rendered
        // again, and neighbouring quads come from different overlay objects.
        for (int pass = 0; pass < RendersEach; ++pass)
            for (const auto& image : images)
                image->render(context);
        // One flush per iteration, inside the timing, sends what is still queued, so the next
        // iteration starts with empty batches.
        overlays.flush(context);
    }
    // The product is formed from the left, starting with the 64-bit iteration count, so the later
    // factors are multiplied in 64 bits too.
    state.SetItemsProcessed(state.iterations() * Overlays * RendersEach);
    // The images are destroyed while the renderers and the device still exist; after that the
    // shared pointers are reset, before the locals they point at are destroyed.
    images.clear();
    Overlay::setRenderers(nullptr, nullptr);
}
BENCHMARK(BM_ImageOverlayRenders)->Unit(benchmark::kMillisecond);

void BM_PlainOverlayQuadVector(benchmark::State& state)
{
    std::vector<TextureOverlayRenderer::OverlayVertex> vertices;
    for (auto _ : state) {
        // Emptied but not shrunk, so the storage grown in the first iteration is reused by the
        // rest.
        vertices.clear();
        for (int pass = 0; pass < RendersEach; ++pass)
            for (int i = 0; i < Overlays; ++i) {
                // Takes the overlay's 0..1 position to clip space: i = 750 gives 0.75 * 2 - 1 =
                // 0.5.
                const float x = 0.001f * static_cast<float>(i) * 2.0f - 1.0f;
                // The two low bits of corner select column and row, and serve as the texture
                // coordinates as well: corner 1 is the right end of the first row, with u = 1 and
                // v = 0.
                for (int corner = 0; corner < 4; ++corner)
                    vertices.push_back({x + 0.02f * static_cast<float>(corner & 1),
                                        0.04f * static_cast<float>(corner >> 1), 0xFFFFFFFFu,
                                        static_cast<float>(corner & 1), static_cast<float>(corner >> 1), 0.0f});
            }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Overlays * RendersEach);
}
BENCHMARK(BM_PlainOverlayQuadVector)->Unit(benchmark::kMillisecond);
} // namespace
