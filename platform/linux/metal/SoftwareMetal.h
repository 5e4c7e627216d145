#pragma once

// The software objects behind Metal.h. Only the stand-in's own sources include this.

#include "platform/linux/metal/Metal.h"
#include "platform/linux/metal/MetalStandIn.h"
#include "platform/linux/metal/SoftwareWorkers.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mtl::software
{
// IEEE half precision as the GPU stores half-float texels, and back.
uint16_t toHalf(float value);
float fromHalf(uint16_t half);

class SoftwareBuffer final : public Buffer
{
public:
    SoftwareBuffer(size_t length, ResourceOptions options);
    ~SoftwareBuffer() override;

    StorageMode storageMode() const override;
    CPUCacheMode cpuCacheMode() const override;
    ResourceOptions resourceOptions() const override { return m_options; }
    size_t length() const override { return m_bytes.size(); }
    void* contents() override;

    // The memory as the GPU sees it.
    uint8_t* gpuBytes() { return m_bytes.data(); }

private:
    ResourceOptions m_options;
    std::vector<uint8_t> m_bytes;
};

// Every shader core reads a bound texture's fields at each sample, while the encoding thread
// counts references to it: the object keeps lines of its own, apart from make_shared's counts.
class alignas(CacheLineApart) SoftwareTexture final : public Texture
{
public:
    explicit SoftwareTexture(const TextureDescriptor& descriptor);
    ~SoftwareTexture() override;
    // The level table points into this texture's own images.
    SoftwareTexture(const SoftwareTexture&) = delete;
    SoftwareTexture& operator=(const SoftwareTexture&) = delete;

    // Empty when the framework accepts the descriptor, else why it does not.
    static std::string validate(const TextureDescriptor& descriptor);

    StorageMode storageMode() const override;
    CPUCacheMode cpuCacheMode() const override;
    ResourceOptions resourceOptions() const override { return m_desc.resourceOptions; }
    TextureType textureType() const override { return m_desc.textureType; }
    PixelFormat pixelFormat() const override { return m_desc.pixelFormat; }
    uint32_t width() const override { return m_desc.width; }
    uint32_t height() const override { return m_desc.height; }
    uint32_t depth() const override { return m_desc.depth; }
    uint32_t mipmapLevelCount() const override { return m_desc.mipmapLevelCount; }
    uint32_t sampleCount() const override { return m_desc.sampleCount; }
    uint32_t arrayLength() const override { return m_desc.arrayLength; }
    TextureUsage usage() const override { return m_desc.usage; }

    bool replaceRegion(const Region& region, uint32_t level, uint32_t slice, const void* bytes, size_t bytesPerRow,
                       size_t bytesPerImage) override;
    bool getBytes(void* bytes, size_t bytesPerRow, size_t bytesPerImage, const Region& region, uint32_t level,
                  uint32_t slice) const override;

    // Inline: the samplers of 2D arrays ask it for every sample.
    uint32_t sliceCount() const
    {
        return m_desc.arrayLength * (m_desc.textureType == TextureType::TypeCube ? 6u : 1u);
    }
    Size levelSize(uint32_t level) const
    {
        return Size{std::max(1u, m_desc.width >> level), std::max(1u, m_desc.height >> level),
                    std::max(1u, m_desc.depth >> level)};
    }
    // The region lies inside the level of the slice.
    bool contains(const Region& region, uint32_t level, uint32_t slice) const;
    // Copies between the region and rows of rowBytes, images of imageBytes (GPU side, no
    // storage check; the region must be contained).
    void writeRegion(const Region& region, uint32_t level, uint32_t slice, const uint8_t* bytes, size_t rowBytes,
                     size_t imageBytes);
    void readRegion(const Region& region, uint32_t level, uint32_t slice, uint8_t* bytes, size_t rowBytes,
                    size_t imageBytes) const;
    // Writes one pixel's bytes (all its samples) into every pixel of the region, in place.
    void fillRegion(const Region& region, uint32_t level, uint32_t slice, const uint8_t* pixel);
    // The box-filtered levels below the base (GPU side); empty on success, else why not.
    std::string generateMipmaps();
    // The bytes of one sample (GPU side, no checks).
    uint8_t* texelAt(uint32_t level, uint32_t slice, uint32_t x, uint32_t y, uint32_t z, uint32_t sample = 0)
    {
        const Size s = levelSize(level);
        return image(level, slice).data() +
               ((static_cast<size_t>(z) * s.height + y) * s.width + x) * m_pixelBytes + sample * (m_pixelBytes / m_desc.sampleCount);
    }
    const uint8_t* texelAt(uint32_t level, uint32_t slice, uint32_t x, uint32_t y, uint32_t z,
                           uint32_t sample = 0) const
    {
        return const_cast<SoftwareTexture*>(this)->texelAt(level, slice, x, y, z, sample);
    }
    // A level of a slice as samples read it, worked out once: the images never move.
    struct LevelView
    {
        const uint8_t* base;
        uint32_t width, height; // side by side: one load gives both
        size_t row;             // bytes
    };
    const LevelView& levelView(uint32_t level, uint32_t slice) const
    {
        return m_views[slice * m_desc.mipmapLevelCount + level];
    }
    // How a sample of this texture goes for each sampler class but 0 (bx_sampler::road - 1),
    // settled when the texture is made: its type, format, sides and levels never change.
    struct SampleRoad
    {
        uint32_t kind = 0;          // SampleRoadKind; 0: decided field by field at the sample
        void (*sample)() = nullptr; // the kind's function, cast back by the runtime
    };
    static constexpr uint32_t SamplerRoads = 12;
    const SampleRoad& sampleRoad(uint32_t road) const { return m_roads[road - 1]; }
    // A framebuffer-only layer's drawable: the framework lets passes draw into it but refuses
    // to blit from it.
    void setFramebufferOnly(bool framebufferOnly) { m_framebufferOnly = framebufferOnly; }
    bool isFramebufferOnly() const { return m_framebufferOnly; }

private:
    std::vector<uint8_t>& image(uint32_t level, uint32_t slice)
    {
        return m_images[slice * m_desc.mipmapLevelCount + level];
    }
    const std::vector<uint8_t>& image(uint32_t level, uint32_t slice) const
    {
        return m_images[slice * m_desc.mipmapLevelCount + level];
    }

    TextureDescriptor m_desc;
    uint32_t m_pixelBytes; // one pixel with all its samples
    std::vector<std::vector<uint8_t>> m_images; // slice-major, then level
    std::vector<LevelView> m_views;             // as m_images
    std::array<SampleRoad, SamplerRoads> m_roads{};
    bool m_framebufferOnly = false;
};

class SoftwareFence final : public Fence
{
};

class SoftwareCommandBuffer;

class SoftwareSamplerState final : public SamplerState
{
public:
    explicit SoftwareSamplerState(const SamplerDescriptor& descriptor) : m_desc(descriptor) {}
    const SamplerDescriptor& descriptor() const override { return m_desc; }

private:
    SamplerDescriptor m_desc;
};

class SoftwareDepthStencilState final : public DepthStencilState
{
public:
    explicit SoftwareDepthStencilState(const DepthStencilDescriptor& descriptor) : m_desc(descriptor) {}
    const DepthStencilDescriptor& descriptor() const override { return m_desc; }

private:
    DepthStencilDescriptor m_desc;
};

// A member of a stage's input or output structure.
struct StageMember
{
    std::string name;
    bool flat = false;
};

// A function found in a library's text, with the arguments and stage-in attributes its
// parameter list declares and the varyings it writes or reads.
struct FunctionInfo
{
    std::string name;
    FunctionType type = FunctionType::Vertex;
    std::vector<Argument> arguments;
    std::vector<VertexAttribute> attributes;
    // Vertex: the varyings of the returned structure, in slot order. Fragment: those of the
    // stage-in structure.
    std::vector<StageMember> varyings;
    bool writesDepth = false;
    // Fragment: nothing leaves it but what it returns. Its library's text never discards, names
    // device or threadgroup memory, writes a texture or returns a sample mask; false for code
    // the text does not hold.
    bool outputsOnly = false;
    // Fragment: as outputsOnly, but it may discard, return a depth or a mask: once every lane
    // of a quad is discarded or a helper, nothing it still does can show.
    bool writesNoMemory = false;
    // What the generated entry needs: each parameter's name and attribute text, the members
    // (name, attribute texts) of the stage-in structure and of a returned structure.
    struct Text
    {
        std::string name;
        std::string attributes;
    };
    std::vector<Text> parameters;
    std::vector<Text> stageInMembers;
    std::string returnType;
    bool returnsStructure = false;
    std::vector<Text> returnMembers;
};

// The C++ that the stand-in appends to a library's text: the runtime's definitions and an
// entry per vertex and fragment function (bx_vertex_<name>, bx_fragment_<name>).
std::string generateEntries(const std::vector<FunctionInfo>& functions);

// Scans Metal shading-language text for its vertex, fragment and kernel functions. False with
// a compiler-like message for text whose brackets do not match.
bool scanLibrarySource(const std::string& source, std::vector<FunctionInfo>& functions, std::string& error);
// Whether text, comments aside, names anything that lets a fragment function do more than return.
bool mayHaveEffects(const std::string& text);
// Whether text, comments aside, names memory or a texture that a function could write.
bool mayWriteMemory(const std::string& text);

// A function's code: its entry (bx_vertex_entry or bx_fragment_entry) and what keeps it loaded.
struct FunctionCode
{
    void* entry = nullptr;
    std::shared_ptr<void> module;
    // The library's text, for draw captures.
    std::shared_ptr<const std::string> source;
};

class SoftwareFunction final : public Function
{
public:
    SoftwareFunction(FunctionInfo info, FunctionCode code) : m_info(std::move(info)), m_code(std::move(code)) {}
    const std::string& name() const override { return m_info.name; }
    FunctionType functionType() const override { return m_info.type; }
    const std::vector<VertexAttribute>& vertexAttributes() const override { return m_info.attributes; }
    const std::vector<Argument>& arguments() const { return m_info.arguments; }
    const FunctionInfo& info() const { return m_info; }
    // Null for a function whose text was scanned but not compiled: its draws are not drawn.
    void* entry() const { return m_code.entry; }
    const std::shared_ptr<const std::string>& source() const { return m_code.source; }

private:
    FunctionInfo m_info;
    FunctionCode m_code;
};

class SoftwareLibrary final : public Library
{
public:
    explicit SoftwareLibrary(std::vector<FunctionInfo> functions, std::vector<FunctionCode> code = {})
        : m_functions(std::move(functions)), m_code(std::move(code))
    {
        m_code.resize(m_functions.size());
    }
    std::vector<std::string> functionNames() const override;
    std::shared_ptr<Function> newFunction(const std::string& name) const override;

private:
    std::vector<FunctionInfo> m_functions;
    std::vector<FunctionCode> m_code;
};

// Read by every shader core while the encoding thread counts references to it: lines of its own.
class alignas(CacheLineApart) SoftwarePipelineState final : public RenderPipelineState
{
public:
    explicit SoftwarePipelineState(const RenderPipelineDescriptor& descriptor);
    uint32_t sampleCount() const override { return m_sampleCount; }

    std::shared_ptr<SoftwareFunction> vertexFunction;
    std::shared_ptr<SoftwareFunction> fragmentFunction;
    bool hasVertexDescriptor = false;
    VertexDescriptor vertexDescriptor;
    RenderPipelineColorAttachmentDescriptor colorAttachments[MaxColorAttachments];
    PixelFormat depthFormat = PixelFormat::Invalid;
    bool alphaToCoverage = false;
    // For each fragment stage-in slot the vertex output slot it reads; -1 for none.
    std::vector<int> varyingSource;
    std::vector<bool> varyingFlat;
    // Both stages have code: draws are drawn.
    bool drawable() const;

private:
    uint32_t m_sampleCount;
};

// The buffers, textures and samplers one stage sees.
struct StageBindings
{
    std::shared_ptr<SoftwareBuffer> buffers[MaxBufferArguments];
    size_t offsets[MaxBufferArguments] = {};
    // setVertexBytes and setFragmentBytes copies.
    std::shared_ptr<std::vector<uint8_t>> bytes[MaxBufferArguments];
    std::shared_ptr<SoftwareTexture> textures[MaxBufferArguments];
    std::shared_ptr<SoftwareSamplerState> samplers[16];
};

// Bindings with nothing bound, shared by every state made without its own: making a draw's
// state allocates nothing, and the encoder copies them before it binds anything.
const std::shared_ptr<const StageBindings>& emptyStageBindings();

// Everything a draw reads of the encoder's state.
struct DrawState
{
    std::shared_ptr<SoftwarePipelineState> pipeline;
    std::shared_ptr<const StageBindings> vertex = emptyStageBindings();
    std::shared_ptr<const StageBindings> fragment = emptyStageBindings();
    bool viewportSet = false;
    Viewport viewport;
    std::shared_ptr<SoftwareDepthStencilState> depthStencil;
    TriangleFillMode fillMode = TriangleFillMode::Fill;
    CullMode cullMode = CullMode::None;
    DepthClipMode depthClipMode = DepthClipMode::Clip;
    float depthBias = 0, slopeScale = 0, biasClamp = 0;
};

struct DrawCall
{
    DrawState state;
    PrimitiveType type = PrimitiveType::Triangle;
    uint32_t vertexStart = 0, vertexCount = 0, instanceCount = 1, baseInstance = 0;
    bool indexed = false;
    IndexType indexType = IndexType::UInt16;
    std::shared_ptr<SoftwareBuffer> indexBuffer;
    size_t indexOffset = 0;
    int32_t baseVertex = 0;
};

// The clears a pass's load actions ask for. They run as the pass starts, unless the pass's
// draws come right after them: then each tile of the draws clears its own pixels as it starts,
// over the worker pool and just before the same bytes are drawn.
class PassClears
{
public:
    explicit PassClears(const RenderPassDescriptor& pass);

    bool empty() const { return m_attachments.empty(); }
    // The pass's start: every attachment whole, in order, up to the first one outside its
    // texture (empty, else why). Only the check when the draws take the clears over.
    std::string clearAtStart() const;
    // Every attachment whole.
    void clearAll() const;
    // The pixels [x0, x1) x [y0, y1) of every attachment, as far as it reaches.
    void clearRect(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const;
    // Pixels across and down the largest attachment.
    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }

    // Set while the pass is recorded, when its draws follow the clears with nothing between.
    bool byDraws = false;

private:
    struct Attachment
    {
        std::shared_ptr<Texture> texture;
        uint32_t level = 0, slice = 0, plane = 0;
        Size size;
        bool inside = false;
        uint32_t pixelBytes = 0; // all samples of a pixel
        std::vector<uint8_t> line; // the clear pixel over and over
    };
    std::vector<Attachment> m_attachments;
    uint32_t m_width = 0, m_height = 0;
};

// Runs a draw into the pass's attachments on the GPU thread; empty on success, else why not.
std::string executeDraw(const RenderPassDescriptor& pass, const DrawCall& draw);
// Runs consecutive draws of a pass as executeDraw does one after the other, their tiles in one
// run of the worker pool; clears, when given, are done by those tiles (or whole, if nothing
// is drawn).
std::string executeDraws(const RenderPassDescriptor& pass, const std::vector<std::shared_ptr<DrawCall>>& draws,
                         const PassClears* clears = nullptr);
// Whether draws may take the rasteriser's AVX2 paths where the processor has them.
void setVectorRaster(bool allowed);
size_t fragmentQuadsRun();
// On (the default), filtered 2D samples take their SSE4.1 path where the processor has it;
// off, the plain one, which gives the same bits.
void setVectorSampling(bool allowed);
// On (the default), fragment quads run in lock-step where the processor allows it; off, by replay.
void setQuadLockStep(bool allowed);
// Why a draw cannot run with these bindings (a buffer a function reads is missing); empty if
// it can.
std::string checkDrawBindings(const DrawCall& draw);

// Records the pass's clears when made and its resolves at endEncoding; draws are checked and
// logged, not rasterised.
class SoftwareRenderEncoder final : public RenderCommandEncoder
{
public:
    SoftwareRenderEncoder(std::weak_ptr<SoftwareCommandBuffer> owner, const RenderPassDescriptor& pass);

    void updateFence(const std::shared_ptr<Fence>&) override;
    void waitForFence(const std::shared_ptr<Fence>&) override;
    void endEncoding() override;

    void setRenderPipelineState(const std::shared_ptr<RenderPipelineState>& state) override;
    void setVertexBuffer(const std::shared_ptr<Buffer>& buffer, size_t offset, uint32_t index) override;
    void setVertexBuffers(const std::shared_ptr<Buffer>* buffers, const size_t* offsets, uint32_t start,
                          uint32_t count) override;
    void setVertexBufferOffset(size_t offset, uint32_t index) override;
    void setVertexBytes(const void* bytes, size_t length, uint32_t index) override;
    void setFragmentBuffer(const std::shared_ptr<Buffer>& buffer, size_t offset, uint32_t index) override;
    void setFragmentBufferOffset(size_t offset, uint32_t index) override;
    void setFragmentBytes(const void* bytes, size_t length, uint32_t index) override;
    void setVertexTexture(const std::shared_ptr<Texture>& texture, uint32_t index) override;
    void setFragmentTexture(const std::shared_ptr<Texture>& texture, uint32_t index) override;
    void setVertexSamplerState(const std::shared_ptr<SamplerState>& sampler, uint32_t index) override;
    void setFragmentSamplerState(const std::shared_ptr<SamplerState>& sampler, uint32_t index) override;
    void setViewport(const Viewport& viewport) override;
    void setDepthStencilState(const std::shared_ptr<DepthStencilState>& state) override;
    void setTriangleFillMode(TriangleFillMode mode) override;
    void setCullMode(CullMode mode) override;
    void setDepthClipMode(DepthClipMode mode) override;
    void setDepthBias(float depthBias, float slopeScale, float clamp) override;
    void drawPrimitives(PrimitiveType type, uint32_t vertexStart, uint32_t vertexCount, uint32_t instanceCount,
                        uint32_t baseInstance) override;
    void drawIndexedPrimitives(PrimitiveType type, uint32_t indexCount, IndexType indexType,
                               const std::shared_ptr<Buffer>& indexBuffer, size_t indexBufferOffset,
                               uint32_t instanceCount, int32_t baseVertex, uint32_t baseInstance) override;

private:
    bool open() const { return m_open; }
    // Puts the command buffer into the error status when it runs.
    void fail(const std::string& why);

    StageBindings& vertexBindings();
    StageBindings& fragmentBindings();
    void recordDraw(DrawCall draw);

    std::weak_ptr<SoftwareCommandBuffer> m_owner; // empty once ended
    bool m_open = true;
    RenderPassDescriptor m_pass;
    bool m_hasPipeline = false;
    DrawState m_state;
    std::shared_ptr<const RenderPassDescriptor> m_targets; // shared by the pass's draws
    // The draws recorded since the encoder's last other command: they run as one batch.
    std::shared_ptr<std::vector<std::shared_ptr<DrawCall>>> m_draws;
    // The pass's clears while nothing but them has been recorded: the first draws take them.
    std::shared_ptr<PassClears> m_clears;
};

// Records copies into its command buffer until endEncoding.
class SoftwareBlitEncoder final : public BlitCommandEncoder
{
public:
    explicit SoftwareBlitEncoder(std::weak_ptr<SoftwareCommandBuffer> owner) : m_owner(std::move(owner)) {}

    void updateFence(const std::shared_ptr<Fence>&) override {}
    void waitForFence(const std::shared_ptr<Fence>&) override {}
    void endEncoding() override;

    void copyFromBuffer(const std::shared_ptr<Buffer>& source, size_t sourceOffset,
                        const std::shared_ptr<Buffer>& destination, size_t destinationOffset, size_t size) override;
    void copyFromBufferToTexture(const std::shared_ptr<Buffer>& source, size_t sourceOffset, size_t sourceBytesPerRow,
                                 size_t sourceBytesPerImage, const Size& size,
                                 const std::shared_ptr<Texture>& destination, uint32_t slice, uint32_t level,
                                 const Origin& origin) override;
    void copyFromTextureToBuffer(const std::shared_ptr<Texture>& source, uint32_t slice, uint32_t level,
                                 const Origin& origin, const Size& size, const std::shared_ptr<Buffer>& destination,
                                 size_t destinationOffset, size_t destinationBytesPerRow,
                                 size_t destinationBytesPerImage) override;
    void copyFromTexture(const std::shared_ptr<Texture>& source, uint32_t sourceSlice, uint32_t sourceLevel,
                         const Origin& sourceOrigin, const Size& size, const std::shared_ptr<Texture>& destination,
                         uint32_t destinationSlice, uint32_t destinationLevel,
                         const Origin& destinationOrigin) override;
    void generateMipmaps(const std::shared_ptr<Texture>& texture) override;

private:
    // Records into the owner while it lives and this encoder is open.
    void record(std::function<std::string()> command);

    std::weak_ptr<SoftwareCommandBuffer> m_owner; // empty once ended
};

class SoftwareCommandBuffer final : public CommandBuffer, public std::enable_shared_from_this<SoftwareCommandBuffer>
{
public:
    // A command run by the GPU (its thread, or a waiter that found it next in line): empty on
    // success, else the error's description.
    using Command = std::function<std::string()>;

    std::shared_ptr<BlitCommandEncoder> blitCommandEncoder() override;
    std::shared_ptr<RenderCommandEncoder> renderCommandEncoder(const RenderPassDescriptor& pass) override;
    void addCompletedHandler(Handler handler) override;
    void commit() override;
    void waitUntilCompleted() override;
    CommandBufferStatus status() const override { return m_status.load(std::memory_order_acquire); }
    std::string errorDescription() const override;
    double GPUStartTime() const override { return m_startTime.load(std::memory_order_acquire); }
    double GPUEndTime() const override { return m_endTime.load(std::memory_order_acquire); }

    // Ignored once committed: the GPU thread owns the commands then.
    void record(Command command)
    {
        if (status() == CommandBufferStatus::NotEnqueued)
            m_commands.push_back(std::move(command));
    }
    void encoderEnded() { m_encoderOpen = false; }
    // On the GPU thread, or on a waiter's that SoftwareGpu::runIfNext lets run it.
    void run();

private:
    std::vector<Command> m_commands;
    std::vector<Handler> m_handlers;
    bool m_encoderOpen = false;
    std::string m_injectedFailure;
    std::atomic<CommandBufferStatus> m_status{CommandBufferStatus::NotEnqueued};
    std::atomic<double> m_startTime{0.0};
    std::atomic<double> m_endTime{0.0};
    mutable std::mutex m_mutex;
    std::condition_variable m_completed;
    bool m_done = false;
    std::string m_error;
};

class SoftwareCommandQueue final : public CommandQueue
{
public:
    std::shared_ptr<CommandBuffer> commandBuffer() override { return std::make_shared<SoftwareCommandBuffer>(); }
};

class SoftwareDevice final : public Device
{
public:
    SoftwareDevice(std::string name, uint32_t featureSets) : m_name(std::move(name)), m_featureSets(featureSets) {}

    std::string name() const override { return m_name; }
    bool supportsFeatureSet(FeatureSet set) const override;
    std::shared_ptr<CommandQueue> newCommandQueue() override { return std::make_shared<SoftwareCommandQueue>(); }
    std::shared_ptr<Buffer> newBuffer(size_t length, ResourceOptions options) override;
    std::shared_ptr<Texture> newTexture(const TextureDescriptor& descriptor) override;
    std::shared_ptr<Fence> newFence() override { return std::make_shared<SoftwareFence>(); }
    std::shared_ptr<SamplerState> newSamplerState(const SamplerDescriptor& descriptor) override;
    std::shared_ptr<DepthStencilState> newDepthStencilState(const DepthStencilDescriptor& descriptor) override;
    std::shared_ptr<Library> newLibraryWithSource(const std::string& source, const CompileOptions& options,
                                                  std::string* error) override;
    std::shared_ptr<Library> newLibraryWithData(const void* bytes, size_t size, std::string* error) override;
    std::shared_ptr<RenderPipelineState> newRenderPipelineState(const RenderPipelineDescriptor& descriptor,
                                                                RenderPipelineReflection* reflection,
                                                                std::string* error) override;

private:
    std::string m_name;
    uint32_t m_featureSets;
};

// The one GPU of the process: a thread that runs committed command buffers in commit order,
// one at a time.
class SoftwareGpu
{
public:
    static SoftwareGpu& instance();

    void submit(std::shared_ptr<SoftwareCommandBuffer> buffer);
    // Runs the buffer on the calling thread when it is next in line, nothing runs and the GPU
    // is not paused: a waiter then needs neither the GPU thread's wake nor its own at the end.
    // False, with nothing done, otherwise.
    bool runIfNext(const SoftwareCommandBuffer* buffer);
    void pause();
    void resume();
    void waitUntilIdle();

private:
    SoftwareGpu();
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::shared_ptr<SoftwareCommandBuffer>> m_queue;
    bool m_paused = false;
    bool m_running = false; // a buffer taken from the queue is being run
    std::thread m_thread;
};

// The stand-in's controls (MetalStandIn.h) as the objects read them.
struct StandInState
{
    std::mutex mutex;
    bool defaultDeviceAvailable = true;
    std::string deviceName;
    uint32_t featureSets = ~0u;
    std::atomic<bool> refuseBuffers{false};
    std::atomic<bool> refuseTextures{false};
    std::string lastTextureRefusal;
    std::deque<std::string> failures;
    std::atomic<size_t> liveBuffers{0};
    std::atomic<size_t> liveTextures{0};
    std::deque<std::string> libraryFailures;
    std::deque<std::string> pipelineFailures;
    std::string lastLibrarySource;
    CompileOptions lastCompileOptions;

    std::atomic<bool> callLogEnabled{true};
    std::mutex logMutex;
    std::vector<std::string> callLog;
    // The bytes last given to setVertexBytes, by buffer index (while the log is on).
    std::map<uint32_t, std::vector<uint8_t>> vertexBytes;

    std::atomic<bool> captureEnabled{false};
    std::vector<standin::CapturedDraw> captured;

    // Inline: every encoder call reads whether the log is on.
    static StandInState& get()
    {
        static StandInState* state = create();
        return *state;
    }
    static StandInState* create();
    // One line in the call log; callers go through STANDIN_LOG_CALL.
    void appendLog(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool logging() const { return callLogEnabled.load(std::memory_order_relaxed); }
};

// Checks that the log is on before anything is formatted, so that a log switched off costs
// one load per call.
#define STANDIN_LOG_CALL(...)                                                                                    \
    do {                                                                                                         \
        ::mtl::software::StandInState& standInState = ::mtl::software::StandInState::get();                      \
        if (standInState.logging())                                                                              \
            standInState.appendLog(__VA_ARGS__);                                                                 \
    } while (0)

// The library text of library data: "SWLB", the text's length (u32, little-endian), the text.
constexpr char LibraryDataMagic[4] = {'S', 'W', 'L', 'B'};

double monotonicSeconds();
} // namespace mtl::software
