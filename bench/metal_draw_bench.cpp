// One draw on the Metal device over the stand-in (call log off): a moved dynamic vertex buffer,
// the same texture, 256 bytes of inline constants and the same pipeline, against pushing a
// 64-byte draw record into a vector. Allocations during the timed draws are counted per draw:
// the device's own path makes none, while the stand-in keeps each recorded draw's state and
// inline bytes on the heap until its command buffer runs.

#include "base/3d/PixelFormatUtil.h"
#include "base/render/BufferDesc.h"
#include "base/render/IConstantBuffer.h"
#include "base/render/IShaderCreator.h"
#include "base/render/ITextureObject.h"
#include "base/render/IVertexBuffer.h"
#include "base/render/IVertexDeclaration.h"
#include "base/render/TextureObjectDesc.h"
#include "platform/ios/render/IOSMetalRenderDevice.h"
#include "platform/ios/render/MetalCommandBuffer.h"
#include "platform/linux/metal/MetalStandIn.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace
{
// Gate for the count: it is true just around the timed loop, so set-up and warm-up allocations
// leave the tally alone.
std::atomic<bool> g_counting{false};
std::atomic<size_t> g_allocations{0};
} // namespace

// The counting replacements pair malloc with free; GCC cannot see that they match.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size)
{
    // Relaxed order is enough because the flag and the tally guard no other data; the sum is read
    // after the loop has ended.
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like exhaustion here, so a zero-size request
    // asks for one byte and still gets a unique pointer.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
// The compiler may pick the sized form for a delete, so it has to reach free as well; the block
// came from malloc in either case.
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace
{
const char* const ShaderText = R"(
struct VertexIn { float3 position [[attribute(0)]]; float4 color [[attribute(3)]]; };
struct VertexOut { float4 position [[position]]; float4 color; };
vertex VertexOut vs_main(VertexIn in [[stage_in]], constant float4x4& transform [[buffer(4)]])
{
    VertexOut out;
    out.position = transform * float4(in.position, 1.0);
    out.color = in.color;
    return out;
}
fragment float4 fs_main(VertexOut in [[stage_in]], texture2d<float> diffuse [[texture(0)]],
                        sampler diffuseSampler [[sampler(0)]]) { return diffuse.sample(diffuseSampler, in.color.xy); }
)";

std::unique_ptr<IShaderObject> makeShader(IShaderCreator& creator, uint8_t stage)
{
    // The blob is a stage byte, a zero byte, then the shared source text with its terminating zero
    // (the + 1). Both shaders carry the same text and differ in the stage byte: 0 for the one used
    // as vertex shader, 1 for the fragment shader.
    std::vector<uint8_t> blob{stage, 0};
    blob.insert(blob.end(), ShaderText, ShaderText + std::strlen(ShaderText) + 1);
    return creator.createShader(ShaderBlob{blob.data(), uint32_t(blob.size())});
}

constexpr uint32_t DrawsPerFrame = 4096;

void BM_MetalDraw(benchmark::State& state)
{
    mtl::standin::reset();
    mtl::standin::setCallLogEnabled(false);
    IOSMetalRenderDevice device;
    // Without a device there is nothing to time; the function has to return after SkipWithError,
    // before the later lines use the device's objects.
    if (!device.init(false)) {
        state.SkipWithError("no Metal device");
        return;
    }
    IShaderCreator& creator = *device.getShaderCreator();
    std::unique_ptr<IShaderObject> vs = makeShader(creator, 0);
    std::unique_ptr<IShaderObject> fs = makeShader(creator, 1);
    ShaderProgramDesc programDesc;
    programDesc.vertexShader = vs.get();
    programDesc.fragmentShader = fs.get();
    std::unique_ptr<IProgramObject> program = creator.createProgram(programDesc);
    TextureObjectDesc textureDesc;
    textureDesc.width = 64;
    textureDesc.height = 64;
    textureDesc.pixelFormat = PF_BYTE_RGBA32;
    textureDesc.usage = TextureObjectDesc::UsageRenderTarget;
    std::unique_ptr<ITextureObject> target = device.createTexture(textureDesc);
    std::unique_ptr<ITextureObject> texture = device.createTexture(textureDesc);
    VertexDeclarationDesc layoutDesc;
    layoutDesc.numStreams = 1;
    layoutDesc.attributes[BX_ATTR_POSITION] = {VERTEX_FORMAT_FLOAT3, 0};
    layoutDesc.attributes[BX_ATTR_COLOR0] = {VERTEX_FORMAT_FLOAT4, 0};
    std::unique_ptr<IVertexDeclaration> layout = device.createVertexDeclaration(layoutDesc);
    BufferDesc vertexDesc;
    // One vertex is a float3 position and a float4 colour, 12 + 16 = 28 bytes, and the triangle
    // needs three of them, 84 bytes in all.
    vertexDesc.size = 28 * 3;
    vertexDesc.usage = BufferDesc::UsageDynamic;
    std::unique_ptr<IVertexBuffer> vertices = device.createVertexBuffer(vertexDesc);
    ConstantBufferDesc constantDesc;
    constantDesc.size = 256;
    constantDesc.usage = BufferDesc::UsageDynamic;
    std::unique_ptr<IConstantBuffer> constants = device.createConstantBuffer(constantDesc);
    // 64 floats of 4 bytes are 256 bytes, the size given to the constant buffer, so the memcpy in
    // drawOnce fills the block exactly. Change both together.
    float values[64] = {};

    ICommandBuffer& cb = *device.getMainCommandBuffer();
    RenderTargetSetDesc targets;
    targets.numColorTargets = 1;
    targets.colorTargets[0].texture = target.get();
    // The target and the program are bound once here and not in drawOnce, so their cost stays out
    // of the timed loop.
    cb.setRenderTargets(targets, 0, 0, 0, 0, 64, 64);
    cb.setProgram(program.get());
    IVertexBuffer* streams[] = {vertices.get()};
    auto drawOnce = [&] {
        // The buffer is mapped anew for each draw and bound afterwards, so the binding follows any
        // move of its storage. DoNotOptimize keeps the mapped pointer live although nothing is
        // written through it.
        void* v = vertices->map(0, vertexDesc.size, 1);
        benchmark::DoNotOptimize(v);
        vertices->unmap();
        cb.setVertexBuffers(streams, 1, layout.get());
        cb.setFragmentTexture(0, texture.get());
        // The returned pointer is where this draw's constants go; they are written before
        // setInlineConstants and draw are called.
        void* c = cb.setDynamicConstants(0, constants.get());
        std::memcpy(c, values, sizeof(values));
        cb.setInlineConstants(0, constants.get());
        cb.draw(3, 0, PRIMITIVE_TRIANGLE_LIST);
    };
    // Warm up: the pool's buffers and the pipeline state exist before timing.
    for (uint32_t i = 0; i < 3 * DrawsPerFrame; ++i) {
        drawOnce();
        // True on the last draw of each warm-up frame: i = 4095, 8191 and 12287. The warm-up so
        // ends exactly on a frame boundary, which is why n can start at 0 below.
        if (i % DrawsPerFrame == DrawsPerFrame - 1) {
            // The frame counter is read and reported complete before beginFrame is called; the
            // timed loop keeps the same order.
            device.onFrameCompleted(device.getFrameCounter());
            device.beginFrame();
        }
    }
    // The library may call this function several times with growing iteration counts, so the tally
    // is cleared on each run, and before the gate opens.
    g_allocations.store(0);
    g_counting.store(true);
    uint32_t n = 0;
    for (auto _ : state) {
        drawOnce();
        // The frame change is part of the timed work, so its time and its allocations are spread
        // over the 4096 draws before it.
        if (++n == DrawsPerFrame) {
            n = 0;
            device.onFrameCompleted(device.getFrameCounter());
            device.beginFrame();
        }
    }
    // The gate closes before the counter is stored, since the string key and the map entry may
    // allocate themselves.
    g_counting.store(false);
    // kAvgIterations divides the total by the iteration count, and one iteration is one draw: 8192
    // allocations over 4096 iterations would show as 2.
    state.counters["allocations per draw"] =
        benchmark::Counter(double(g_allocations.load()), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MetalDraw);

struct DrawRecord
{
    uint64_t words[8];
};
static_assert(sizeof(DrawRecord) == 64);

void BM_VectorPushOfADrawRecord(benchmark::State& state)
{
    std::vector<DrawRecord> records;
    // The full capacity is reserved up front and clear() keeps it, so push_back never reallocates
    // inside the timed loop.
    records.reserve(DrawsPerFrame);
    DrawRecord record{};
    for (auto _ : state) {
        // Changing a word makes each pushed record differ from the one before.
        record.words[0]++;
        records.push_back(record);
        if (records.size() == DrawsPerFrame)
            records.clear();
        benchmark::DoNotOptimize(records.data());
    }
}
BENCHMARK(BM_VectorPushOfADrawRecord);
} // namespace
