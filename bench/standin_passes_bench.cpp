// The Metal stand-in's per-frame memory work: a render pass that clears a 1920 x 1080 colour
// (RGBA16Float) and depth (Depth32Float) attachment and stores them, against a memset of the
// same attachment bytes; and the creation of a 1024 x 1024 RGBA8 texture against malloc
// plus memset of its bytes. Clear values are zero bytes so that a memset can write them, and
// the attachments' and the new texture's bytes are checked against the memset's.

#include "platform/linux/metal/Metal.h"
#include "platform/linux/metal/MetalStandIn.h"

#include "bench/BenchCheck.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
constexpr uint32_t Width = 1920, Height = 1080;
// 1920 x 1080 pixels give 16,588,800 bytes of colour at 8 bytes each and 8,294,400 bytes of depth
// at 4. The casts make the products size_t from the first multiplication on.
constexpr size_t ColorBytes = size_t(Width) * Height * 8, DepthBytes = size_t(Width) * Height * 4;
constexpr uint32_t TextureSide = 1024;
constexpr size_t TextureBytes = size_t(TextureSide) * TextureSide * 4;

// Owns the device, the queue and both attachments for one benchmark run. After a failed set-up
// some pointers stay null, so callers test them before calling clear(), which dereferences the
// queue unchecked.
struct Target
{
    std::shared_ptr<mtl::Device> device;
    std::shared_ptr<mtl::CommandQueue> queue;
    std::shared_ptr<mtl::Texture> color, depth;

    Target()
    {
        mtl::standin::reset();
        mtl::standin::setCallLogEnabled(false);
        device = mtl::createSystemDefaultDevice();
        queue = device != nullptr ? device->newCommandQueue() : nullptr;
        // Leaves color and depth null as well, which is how clearsMatch notices that there is no
        // queue.
        if (queue == nullptr)
            return;
        mtl::TextureDescriptor d;
        d.width = Width;
        d.height = Height;
        d.usage = mtl::TextureUsageRenderTarget | mtl::TextureUsageShaderRead;
        d.pixelFormat = mtl::PixelFormat::RGBA16Float;
        color = device->newTexture(d);
        d.pixelFormat = mtl::PixelFormat::Depth32Float;
        depth = device->newTexture(d);
    }
    ~Target() { mtl::standin::reset(); }

    // One pass that clears both attachments to zero bytes and stores them.
    bool clear() const
    {
        mtl::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = color;
        pass.colorAttachments[0].loadAction = mtl::LoadAction::Clear;
        pass.colorAttachments[0].storeAction = mtl::StoreAction::Store;
        // Zero is all zero bits in half floats and in 32-bit floats alike, so this clear and
        // clearDepth 0.0 can both be compared with a memset to 0.
        pass.colorAttachments[0].clearColor = {0, 0, 0, 0};
        pass.depthAttachment.texture = depth;
        pass.depthAttachment.loadAction = mtl::LoadAction::Clear;
        pass.depthAttachment.storeAction = mtl::StoreAction::Store;
        pass.depthAttachment.clearDepth = 0.0;
        std::shared_ptr<mtl::CommandBuffer> commandBuffer = queue->commandBuffer();
        std::shared_ptr<mtl::RenderCommandEncoder> encoder = commandBuffer->renderCommandEncoder(pass);
        if (encoder == nullptr)
            return false;
        // Metal requires an encoder to be ended before its command buffer is committed.
        encoder->endEncoding();
        commandBuffer->commit();
        // Waiting keeps the whole pass inside the timed iteration and makes the status read below
        // a final one.
        commandBuffer->waitUntilCompleted();
        return commandBuffer->status() == mtl::CommandBufferStatus::Completed;
    }
};

// Reads back mip level 0 of slice 0 and compares every byte with value. The caller's bytes must
// equal width x height x bytesPerPixel, because it sizes both buffers and is passed as the bytes
// per image.
bool holdsOnly(const mtl::Texture& texture, size_t bytes, uint32_t bytesPerPixel, uint8_t value)
{
    // The read buffer starts at value + 1, so a getBytes that reports success without writing
    // cannot pass. For value 0 it starts as all ones.
    std::vector<uint8_t> read(bytes, uint8_t(value + 1)), expected(bytes);
    std::memset(expected.data(), value, bytes);
    mtl::Region region;
    region.size = {texture.width(), texture.height(), 1};
    return texture.getBytes(read.data(), size_t(texture.width()) * bytesPerPixel, bytes, region, 0, 0) &&
           read == expected;
}

// The stand-in's cleared attachments hold the bytes the memset writes.
bool clearsMatch(Target& target)
{
    // Has to come first, since clear() and the calls below dereference these objects.
    if (target.color == nullptr || target.depth == nullptr)
        return false;
    // Something else first, so that the clear has to write.
    std::vector<uint8_t> fill(ColorBytes, 0x5A);
    mtl::Region region;
    region.size = {Width, Height, 1};
    target.color->replaceRegion(region, 0, 0, fill.data(), size_t(Width) * 8, ColorBytes);
    return target.clear() && holdsOnly(*target.color, ColorBytes, 8, 0) && holdsOnly(*target.depth, DepthBytes, 4, 0);
}

void BM_StandInPassClears(benchmark::State& state)
{
    Target target;
    if (!benchCheck(state, clearsMatch(target), "the cleared attachments differ from the memset bytes"))
        return;
    for (auto _ : state)
        if (!target.clear()) {
            state.SkipWithError("the pass failed");
            break;
        }
    // 24,883,200 bytes per iteration, the same figure the memset baseline reports, so the two
    // rates compare directly.
    state.SetBytesProcessed(state.iterations() * int64_t(ColorBytes + DepthBytes));
}
BENCHMARK(BM_StandInPassClears)->Unit(benchmark::kMicrosecond);

void BM_MemsetAttachmentBytes(benchmark::State& state)
{
    Target target;
    if (!benchCheck(state, clearsMatch(target), "the cleared attachments differ from the memset bytes"))
        return;
    // The non-zero fill touches every page before timing starts, so the loop does not pay for
    // first-touch page faults.
    std::vector<uint8_t> color(ColorBytes, 0x5A), depth(DepthBytes, 0x5A);
    for (auto _ : state) {
        std::memset(color.data(), 0, ColorBytes);
        std::memset(depth.data(), 0, DepthBytes);
        benchmark::DoNotOptimize(color.data());
        benchmark::DoNotOptimize(depth.data());
        // Together with the escaped pointers this makes the stores observable; otherwise the
        // compiler could drop memsets whose results are never read.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(ColorBytes + DepthBytes));
}
BENCHMARK(BM_MemsetAttachmentBytes)->Unit(benchmark::kMicrosecond);

mtl::TextureDescriptor textureDescriptor()
{
    mtl::TextureDescriptor d;
    d.width = d.height = TextureSide;
    d.pixelFormat = mtl::PixelFormat::RGBA8Unorm;
    return d;
}

// A new stand-in texture holds zero bytes, as the memset leaves its block.
bool newTextureIsZero(mtl::Device& device)
{
    std::shared_ptr<mtl::Texture> texture = device.newTexture(textureDescriptor());
    return texture != nullptr && holdsOnly(*texture, TextureBytes, 4, 0);
}

void BM_StandInTextureCreation(benchmark::State& state)
{
    Target target;
    if (target.device == nullptr ||
        !benchCheck(state, newTextureIsZero(*target.device), "a new texture does not hold zero bytes"))
        return;
    const mtl::TextureDescriptor d = textureDescriptor();
    for (auto _ : state) {
        // The texture goes out of scope in each iteration, so its release is timed too, as free is
        // in the baseline.
        std::shared_ptr<mtl::Texture> texture = target.device->newTexture(d);
        benchmark::DoNotOptimize(texture.get());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(TextureBytes));
}
BENCHMARK(BM_StandInTextureCreation)->Unit(benchmark::kMicrosecond);

void BM_MallocMemsetTextureBytes(benchmark::State& state)
{
    Target target;
    if (target.device == nullptr ||
        !benchCheck(state, newTextureIsZero(*target.device), "a new texture does not hold zero bytes"))
        return;
    for (auto _ : state) {
        void* block = std::malloc(TextureBytes);
        std::memset(block, 0, TextureBytes);
        // Escapes the block between memset and free; without it the whole allocation could be
        // optimised away.
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
        std::free(block);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(TextureBytes));
}
BENCHMARK(BM_MallocMemsetTextureBytes)->Unit(benchmark::kMicrosecond);
} // namespace
