// 100,000 overlay quads through addQuad and the flushes of 128-quad batches, against filling a
// plain vector with the same 24-byte vertices.
#include "engine/render/RenderContext.h"
#include "engine/render/TextureOverlayRenderer.h"
#include "tests/support/FakeShaderManager.h"
#include "base/render/NullCommandBuffer.h"
#include "tests/support/RecordingRenderDevice.h"
#include "base/render/TextureObjectDesc.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr int Quads = 100000;

// Real buffers and states, but a command buffer that keeps nothing: the measure is the
// renderer, not a log of its calls.
class QuietDevice : public test::RecordingRenderDevice
{
public:
    // The renderer is handed this null command buffer in place of the recording one, so no log
    // grows with the 100,000 quads.
    ICommandBuffer* getMainCommandBuffer() override { return &quiet; }
    NullCommandBuffer quiet;
};

void OverlayQuadsThroughTheRenderer(benchmark::State& state)
{
    // The programs are registered before the renderer is constructed. The manager and the device
    // are declared ahead of it, so they also outlive it.
    test::FakeShaderManager shaders;
    shaders.addProgram("overlay.cg:0", {}, {});
    shaders.addProgram("overlayArrayTexture.cg:0", {}, {});
    shaders.addProgram("videoOverlay.cg:0", {}, {});
    QuietDevice device;
    TextureOverlayRenderer renderer(&device);
    RenderContext context;
    TextureObjectDesc desc;
    desc.width = 4;
    desc.height = 4;
    desc.pixelFormat = 2;
    auto texture = device.createTexture(desc);
    if (!renderer.isReady()) {
        state.SkipWithError("the overlay renderer is not ready");
        return;
    }
    const float color[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    const TextureOverlayRenderer::QuadUVs uvs{{0, 0, 1, 1}, {0, 1, 0, 1}};
    for (auto _ : state) {
        // The left edge steps from 0 to 0.999 and starts again every 1000 quads, while texture,
        // colour and size stay the same.
        for (int i = 0; i < Quads; ++i)
            renderer.addQuad(texture.get(), 0, color, context, false, 0.001f * static_cast<float>(i % 1000), 0.5f,
                             0.01f, 0.02f, uvs, 0.0f, 0.0f, 0.0f);
        // 100,000 quads are 781 full batches of 128 and 32 left over; this call sends that rest,
        // so no quad is carried into the next iteration.
        renderer.flush(context);
    }
    state.SetItemsProcessed(state.iterations() * Quads);
}
BENCHMARK(OverlayQuadsThroughTheRenderer)->Unit(benchmark::kMillisecond);

void PlainVectorOfTheSameVertices(benchmark::State& state)
{
    std::vector<TextureOverlayRenderer::OverlayVertex> vertices;
    for (auto _ : state) {
        // clear() keeps the capacity, so the vector grows during the first iteration and later
        // ones just write.
        vertices.clear();
        for (int i = 0; i < Quads; ++i) {
            // Maps a position in 0..1 to clip space in -1..1: i = 250 gives 0.25 * 2 - 1 = -0.5.
            const float x = 0.001f * static_cast<float>(i % 1000) * 2.0f - 1.0f;
            // Bit 0 of corner picks the column and bit 1 the row, so corner 2 is at (x, 0.04) and
            // corner 3 at (x + 0.02, 0.04). The 0.01 x 0.02 size passed to addQuad is doubled, as
            // clip space is two units wide.
            for (int corner = 0; corner < 4; ++corner)
                vertices.push_back({x + 0.02f * static_cast<float>(corner & 1), 0.04f * static_cast<float>(corner >> 1),
                                    0xFF4080FFu, static_cast<float>(corner & 1), static_cast<float>(corner >> 1), 0.0f});
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
    }
    // An item is one quad, not one vertex, to match the renderer's case.
    state.SetItemsProcessed(state.iterations() * Quads);
}
BENCHMARK(PlainVectorOfTheSameVertices)->Unit(benchmark::kMillisecond);
} // namespace
