// The Metal stand-in's GPU mip filter over a 1024 x 1024 target, as auto exposure's luminance
// map asks for every frame: half floats (converted per sample) against 32-bit floats, the
// plain case it had before.

#include "platform/linux/metal/Metal.h"
#include "platform/linux/metal/MetalStandIn.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
void generateMipmaps(benchmark::State& state, mtl::PixelFormat format)
{
    mtl::standin::reset();
    std::shared_ptr<mtl::Device> device = mtl::createSystemDefaultDevice();
    std::shared_ptr<mtl::CommandQueue> queue = device != nullptr ? device->newCommandQueue() : nullptr;
    mtl::TextureDescriptor d;
    d.pixelFormat = format;
    d.width = d.height = 1024;
    d.mipmapLevelCount = 11;
    std::shared_ptr<mtl::Texture> texture = device != nullptr ? device->newTexture(d) : nullptr;
    if (queue == nullptr || texture == nullptr) {
        state.SkipWithError("no stand-in texture");
        return;
    }
    for (auto _ : state) {
        std::shared_ptr<mtl::CommandBuffer> commandBuffer = queue->commandBuffer();
        std::shared_ptr<mtl::BlitCommandEncoder> blit = commandBuffer->blitCommandEncoder();
        blit->generateMipmaps(texture);
        blit->endEncoding();
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
        if (commandBuffer->status() != mtl::CommandBufferStatus::Completed) {
            state.SkipWithError("the filter failed");
            break;
        }
    }
    mtl::standin::reset();
}

void BM_StandInMipmapsHalfFloat(benchmark::State& state) { generateMipmaps(state, mtl::PixelFormat::R16Float); }
void BM_StandInMipmapsFloat(benchmark::State& state) { generateMipmaps(state, mtl::PixelFormat::R32Float); }

BENCHMARK(BM_StandInMipmapsHalfFloat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StandInMipmapsFloat)->Unit(benchmark::kMillisecond);
} // namespace
