#pragma once

// The GPU framework objects the render device calls, as a small C++ interface. On Linux a
// software implementation stands behind it (host memory, one "GPU" thread that runs committed
// command buffers in order); a port implements the same classes over the framework itself.
// Objects are shared: holding a shared_ptr retains, dropping it releases.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace mtl
{
using ResourceOptions = uint64_t;

// Resource options, combined with |.
constexpr ResourceOptions ResourceCPUCacheModeDefaultCache = 0;
constexpr ResourceOptions ResourceCPUCacheModeWriteCombined = 1;
constexpr ResourceOptions ResourceStorageModeShared = 0;
constexpr ResourceOptions ResourceStorageModePrivate = 2u << 4;
constexpr ResourceOptions ResourceHazardTrackingModeUntracked = 1u << 8;

enum class StorageMode : uint32_t
{
    Shared = 0,
    Private = 2
};

enum class CPUCacheMode : uint32_t
{
    DefaultCache = 0,
    WriteCombined = 1
};

// The framework's own numbers, so that formats read alike here and in a port.
enum class PixelFormat : uint32_t
{
    Invalid = 0,
    R8Unorm = 10,
    RG8Unorm = 30,
    RGBA8Unorm = 70,
    RGBA8Unorm_sRGB = 71,
    BGRA8Unorm = 80,
    BGRA8Unorm_sRGB = 81,
    R16Float = 25,
    RG16Float = 65,
    RGBA16Float = 115,
    R32Float = 55,
    RG32Float = 105,
    RGBA32Float = 125,
    RGB10A2Unorm = 90,
    Depth16Unorm = 250,
    Depth32Float = 252,
    Depth32Float_Stencil8 = 260,
    R16Uint = 23,
    RG16Uint = 63,
    RGBA16Uint = 113,
    R32Sint = 54,
    R32Uint = 53,
    RG32Sint = 104,
    RG32Uint = 103,
    RGBA32Sint = 124,
    RGBA32Uint = 123,
    RG11B10Float = 92,
    B5G6R5Unorm = 40,
    A1BGR5Unorm = 41,
    ABGR4Unorm = 42,
};

// Bytes of one pixel (one sample); 0 for Invalid and unknown values.
uint32_t bytesPerPixel(PixelFormat format);
bool isDepthFormat(PixelFormat format);

enum class TextureType : uint32_t
{
    Type1D = 0,
    Type2D = 2,
    Type2DArray = 3,
    Type2DMultisample = 4,
    TypeCube = 5,
    Type3D = 7
};

using TextureUsage = uint32_t;
constexpr TextureUsage TextureUsageUnknown = 0;
constexpr TextureUsage TextureUsageShaderRead = 1;
constexpr TextureUsage TextureUsageShaderWrite = 2;
constexpr TextureUsage TextureUsageRenderTarget = 4;

enum class BlendFactor : uint32_t
{
    Zero = 0,
    One = 1,
    SourceColor = 2,
    OneMinusSourceColor = 3,
    SourceAlpha = 4,
    OneMinusSourceAlpha = 5,
    DestinationColor = 6,
    OneMinusDestinationColor = 7,
    DestinationAlpha = 8,
    OneMinusDestinationAlpha = 9
};

using ColorWriteMask = uint32_t;
constexpr ColorWriteMask ColorWriteMaskNone = 0;
constexpr ColorWriteMask ColorWriteMaskRed = 8;
constexpr ColorWriteMask ColorWriteMaskGreen = 4;
constexpr ColorWriteMask ColorWriteMaskBlue = 2;
constexpr ColorWriteMask ColorWriteMaskAlpha = 1;
constexpr ColorWriteMask ColorWriteMaskAll = 15;

// Feature sets a device may support; the numbers are the framework's.
enum class FeatureSet : uint32_t
{
    iOS_GPUFamily1_v1 = 0,
    iOS_GPUFamily2_v1 = 1,
    iOS_GPUFamily1_v2 = 2,
    iOS_GPUFamily2_v2 = 3,
    iOS_GPUFamily3_v1 = 4,
    iOS_GPUFamily1_v3 = 5,
    iOS_GPUFamily2_v3 = 6,
    iOS_GPUFamily3_v2 = 7
};

enum class CommandBufferStatus : uint32_t
{
    NotEnqueued = 0,
    Enqueued = 1,
    Committed = 2,
    Scheduled = 3,
    Completed = 4,
    Error = 5
};

struct Origin
{
    uint32_t x = 0, y = 0, z = 0;
};

struct Size
{
    uint32_t width = 0, height = 0, depth = 0;
};

struct Region
{
    Origin origin;
    Size size;
};

struct TextureDescriptor
{
    TextureType textureType = TextureType::Type2D;
    PixelFormat pixelFormat = PixelFormat::RGBA8Unorm;
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t depth = 1;
    uint32_t mipmapLevelCount = 1;
    uint32_t sampleCount = 1;
    uint32_t arrayLength = 1;
    ResourceOptions resourceOptions = 0;
    TextureUsage usage = TextureUsageShaderRead;
};


enum class VertexFormat : uint32_t
{
    Invalid = 0,
    Float,
    Float2,
    Float3,
    Float4,
    Short2,
    Short4,
    UChar4,
    Short2Normalized,
    Short4Normalized,
    UChar4Normalized
};

enum class VertexStepFunction : uint32_t
{
    Constant = 0,
    PerVertex = 1,
    PerInstance = 2
};

constexpr uint32_t MaxVertexAttributes = 31;
constexpr uint32_t MaxBufferArguments = 31;
constexpr uint32_t MaxColorAttachments = 8;

struct VertexAttributeDescriptor
{
    VertexFormat format = VertexFormat::Invalid;
    uint32_t offset = 0;
    uint32_t bufferIndex = 0;
};

struct VertexBufferLayoutDescriptor
{
    uint32_t stride = 0;
    VertexStepFunction stepFunction = VertexStepFunction::PerVertex;
    uint32_t stepRate = 1;
};

struct VertexDescriptor
{
    VertexAttributeDescriptor attributes[MaxVertexAttributes];
    VertexBufferLayoutDescriptor layouts[MaxBufferArguments];
};

enum class PrimitiveType : uint32_t
{
    Point = 0,
    Line = 1,
    LineStrip = 2,
    Triangle = 3,
    TriangleStrip = 4
};

enum class IndexType : uint32_t
{
    UInt16 = 0,
    UInt32 = 1
};

enum class LoadAction : uint32_t
{
    DontCare = 0,
    Load = 1,
    Clear = 2
};

enum class StoreAction : uint32_t
{
    DontCare = 0,
    Store = 1,
    MultisampleResolve = 2,
    StoreAndMultisampleResolve = 3
};

enum class CompareFunction : uint32_t
{
    Never = 0,
    Less = 1,
    Equal = 2,
    LessEqual = 3,
    Greater = 4,
    NotEqual = 5,
    GreaterEqual = 6,
    Always = 7
};

enum class TriangleFillMode : uint32_t
{
    Fill = 0,
    Lines = 1
};

enum class CullMode : uint32_t
{
    None = 0,
    Front = 1,
    Back = 2
};

enum class DepthClipMode : uint32_t
{
    Clip = 0,
    Clamp = 1
};

enum class SamplerAddressMode : uint32_t
{
    ClampToEdge = 0,
    MirrorClampToEdge = 1,
    Repeat = 2,
    MirrorRepeat = 3
};

enum class SamplerMinMagFilter : uint32_t
{
    Nearest = 0,
    Linear = 1
};

enum class SamplerMipFilter : uint32_t
{
    NotMipmapped = 0,
    Nearest = 1,
    Linear = 2
};

struct SamplerDescriptor
{
    SamplerMinMagFilter minFilter = SamplerMinMagFilter::Nearest;
    SamplerMinMagFilter magFilter = SamplerMinMagFilter::Nearest;
    SamplerMipFilter mipFilter = SamplerMipFilter::NotMipmapped;
    SamplerAddressMode sAddressMode = SamplerAddressMode::ClampToEdge;
    SamplerAddressMode tAddressMode = SamplerAddressMode::ClampToEdge;
    SamplerAddressMode rAddressMode = SamplerAddressMode::ClampToEdge;
    uint32_t maxAnisotropy = 1;
    CompareFunction compareFunction = CompareFunction::Never;
};

struct DepthStencilDescriptor
{
    CompareFunction depthCompareFunction = CompareFunction::Always;
    bool depthWriteEnabled = false;
};

struct Viewport
{
    double originX = 0, originY = 0, width = 0, height = 0, znear = 0, zfar = 1;
};

struct ClearColor
{
    double red = 0, green = 0, blue = 0, alpha = 1;
};

enum class FunctionType : uint32_t
{
    Vertex = 1,
    Fragment = 2,
    Kernel = 3
};

enum class LanguageVersion : uint32_t
{
    Version1_0 = 1u << 16,
    Version1_1 = (1u << 16) + 1,
    Version1_2 = (1u << 16) + 2,
    Version2_0 = 2u << 16
};

struct CompileOptions
{
    bool fastMathEnabled = true;
    LanguageVersion languageVersion = LanguageVersion::Version2_0;
    // Name and value of each macro, defined before the source.
    std::vector<std::pair<std::string, std::string>> preprocessorMacros;
};

enum class ArgumentType : uint32_t
{
    Buffer = 0,
    Texture = 2,
    Sampler = 3
};

// One argument of a function as the pipeline's reflection lists it; active when the function
// reads it.
struct Argument
{
    std::string name;
    ArgumentType type = ArgumentType::Buffer;
    uint32_t index = 0;
    bool active = false;
    // Texture arguments: the type of texture the function declares it reads.
    TextureType textureType = TextureType::Type2D;
};

struct VertexAttribute
{
    std::string name;
    uint32_t attributeIndex = 0;
    bool active = false;
};

struct RenderPipelineReflection
{
    std::vector<Argument> vertexArguments;
    std::vector<Argument> fragmentArguments;
};

class Resource
{
public:
    virtual ~Resource() = default;

    virtual StorageMode storageMode() const = 0;
    virtual CPUCacheMode cpuCacheMode() const = 0;
    virtual ResourceOptions resourceOptions() const = 0;
};

class Buffer : public Resource
{
public:
    virtual size_t length() const = 0;
    // The CPU address of shared memory; null for private storage.
    virtual void* contents() = 0;
};

class Texture : public Resource
{
public:
    virtual TextureType textureType() const = 0;
    virtual PixelFormat pixelFormat() const = 0;
    virtual uint32_t width() const = 0;
    virtual uint32_t height() const = 0;
    virtual uint32_t depth() const = 0;
    virtual uint32_t mipmapLevelCount() const = 0;
    virtual uint32_t sampleCount() const = 0;
    virtual uint32_t arrayLength() const = 0;
    virtual TextureUsage usage() const = 0;

    // CPU access of shared textures. False (nothing copied) for private storage, a
    // multisampled texture, or a region, level or slice outside the texture.
    virtual bool replaceRegion(const Region& region, uint32_t level, uint32_t slice, const void* bytes,
                               size_t bytesPerRow, size_t bytesPerImage) = 0;
    virtual bool getBytes(void* bytes, size_t bytesPerRow, size_t bytesPerImage, const Region& region,
                          uint32_t level, uint32_t slice) const = 0;
};


class SamplerState
{
public:
    virtual ~SamplerState() = default;
    virtual const SamplerDescriptor& descriptor() const = 0;
};

class DepthStencilState
{
public:
    virtual ~DepthStencilState() = default;
    virtual const DepthStencilDescriptor& descriptor() const = 0;
};

class Function
{
public:
    virtual ~Function() = default;
    virtual const std::string& name() const = 0;
    virtual FunctionType functionType() const = 0;
    // The stage-in attributes of a vertex function.
    virtual const std::vector<VertexAttribute>& vertexAttributes() const = 0;
};

class Library
{
public:
    virtual ~Library() = default;
    // In the order the source defines them.
    virtual std::vector<std::string> functionNames() const = 0;
    // Null for a name the library does not hold.
    virtual std::shared_ptr<Function> newFunction(const std::string& name) const = 0;
};

struct RenderPipelineColorAttachmentDescriptor
{
    PixelFormat pixelFormat = PixelFormat::Invalid;
    bool blendingEnabled = false;
    BlendFactor sourceRGBBlendFactor = BlendFactor::One;
    BlendFactor destinationRGBBlendFactor = BlendFactor::Zero;
    BlendFactor sourceAlphaBlendFactor = BlendFactor::One;
    BlendFactor destinationAlphaBlendFactor = BlendFactor::Zero;
    ColorWriteMask writeMask = ColorWriteMaskAll;
};

struct RenderPipelineDescriptor
{
    std::shared_ptr<Function> vertexFunction;
    std::shared_ptr<Function> fragmentFunction;
    // Null for none; read only during the creation call.
    const VertexDescriptor* vertexDescriptor = nullptr;
    RenderPipelineColorAttachmentDescriptor colorAttachments[MaxColorAttachments];
    PixelFormat depthAttachmentPixelFormat = PixelFormat::Invalid;
    uint32_t sampleCount = 1;
    bool alphaToCoverageEnabled = false;
};

class RenderPipelineState
{
public:
    virtual ~RenderPipelineState() = default;
    virtual uint32_t sampleCount() const = 0;
};

struct RenderPassAttachmentDescriptor
{
    std::shared_ptr<Texture> texture;
    uint32_t level = 0;
    uint32_t slice = 0;
    uint32_t depthPlane = 0;
    LoadAction loadAction = LoadAction::DontCare;
    StoreAction storeAction = StoreAction::DontCare;
    std::shared_ptr<Texture> resolveTexture;
    uint32_t resolveLevel = 0;
    uint32_t resolveSlice = 0;
    uint32_t resolveDepthPlane = 0;
};

struct RenderPassColorAttachmentDescriptor : RenderPassAttachmentDescriptor
{
    ClearColor clearColor;
};

struct RenderPassDepthAttachmentDescriptor : RenderPassAttachmentDescriptor
{
    double clearDepth = 1.0;
};

struct RenderPassDescriptor
{
    RenderPassColorAttachmentDescriptor colorAttachments[MaxColorAttachments];
    RenderPassDepthAttachmentDescriptor depthAttachment;
};

// Orders encoders: work that waits on a fence starts after the work that last updated it.
class Fence
{
public:
    virtual ~Fence() = default;
};

class CommandEncoder
{
public:
    virtual ~CommandEncoder() = default;

    virtual void updateFence(const std::shared_ptr<Fence>& fence) = 0;
    virtual void waitForFence(const std::shared_ptr<Fence>& fence) = 0;
    virtual void endEncoding() = 0;
};

// Copies run on the GPU when the command buffer runs. A copy outside its resources puts the
// command buffer into the error status, copying nothing.
class BlitCommandEncoder : public CommandEncoder
{
public:
    virtual void copyFromBuffer(const std::shared_ptr<Buffer>& source, size_t sourceOffset,
                                const std::shared_ptr<Buffer>& destination, size_t destinationOffset, size_t size) = 0;
    virtual void copyFromBufferToTexture(const std::shared_ptr<Buffer>& source, size_t sourceOffset,
                                         size_t sourceBytesPerRow, size_t sourceBytesPerImage, const Size& size,
                                         const std::shared_ptr<Texture>& destination, uint32_t slice, uint32_t level,
                                         const Origin& origin) = 0;
    virtual void copyFromTextureToBuffer(const std::shared_ptr<Texture>& source, uint32_t slice, uint32_t level,
                                         const Origin& origin, const Size& size,
                                         const std::shared_ptr<Buffer>& destination, size_t destinationOffset,
                                         size_t destinationBytesPerRow, size_t destinationBytesPerImage) = 0;
    virtual void copyFromTexture(const std::shared_ptr<Texture>& source, uint32_t sourceSlice, uint32_t sourceLevel,
                                 const Origin& sourceOrigin, const Size& size,
                                 const std::shared_ptr<Texture>& destination, uint32_t destinationSlice,
                                 uint32_t destinationLevel, const Origin& destinationOrigin) = 0;
    // Every level below the base from the one above by a box filter; formats of 8-bit or
    // 32-bit float channels only (others, and multisampled textures, fail the command buffer).
    virtual void generateMipmaps(const std::shared_ptr<Texture>& texture) = 0;
};


// Draw state and draws of one render pass. Loads and clears happen when the pass starts on the
// GPU, resolves when it ends. A draw without a pipeline state, or an indexed draw reading past
// its index buffer, puts the command buffer into the error status.
class RenderCommandEncoder : public CommandEncoder
{
public:
    virtual void setRenderPipelineState(const std::shared_ptr<RenderPipelineState>& state) = 0;
    virtual void setVertexBuffer(const std::shared_ptr<Buffer>& buffer, size_t offset, uint32_t index) = 0;
    // Buffers and offsets of the indices start to start + count - 1.
    virtual void setVertexBuffers(const std::shared_ptr<Buffer>* buffers, const size_t* offsets, uint32_t start,
                                  uint32_t count) = 0;
    virtual void setVertexBufferOffset(size_t offset, uint32_t index) = 0;
    virtual void setVertexBytes(const void* bytes, size_t length, uint32_t index) = 0;
    virtual void setFragmentBuffer(const std::shared_ptr<Buffer>& buffer, size_t offset, uint32_t index) = 0;
    virtual void setFragmentBufferOffset(size_t offset, uint32_t index) = 0;
    virtual void setFragmentBytes(const void* bytes, size_t length, uint32_t index) = 0;
    virtual void setVertexTexture(const std::shared_ptr<Texture>& texture, uint32_t index) = 0;
    virtual void setFragmentTexture(const std::shared_ptr<Texture>& texture, uint32_t index) = 0;
    virtual void setVertexSamplerState(const std::shared_ptr<SamplerState>& sampler, uint32_t index) = 0;
    virtual void setFragmentSamplerState(const std::shared_ptr<SamplerState>& sampler, uint32_t index) = 0;
    virtual void setViewport(const Viewport& viewport) = 0;
    virtual void setDepthStencilState(const std::shared_ptr<DepthStencilState>& state) = 0;
    virtual void setTriangleFillMode(TriangleFillMode mode) = 0;
    virtual void setCullMode(CullMode mode) = 0;
    virtual void setDepthClipMode(DepthClipMode mode) = 0;
    virtual void setDepthBias(float depthBias, float slopeScale, float clamp) = 0;
    virtual void drawPrimitives(PrimitiveType type, uint32_t vertexStart, uint32_t vertexCount,
                                uint32_t instanceCount, uint32_t baseInstance) = 0;
    virtual void drawIndexedPrimitives(PrimitiveType type, uint32_t indexCount, IndexType indexType,
                                       const std::shared_ptr<Buffer>& indexBuffer, size_t indexBufferOffset,
                                       uint32_t instanceCount, int32_t baseVertex, uint32_t baseInstance) = 0;
};

class CommandBuffer
{
public:
    using Handler = std::function<void(CommandBuffer&)>;

    virtual ~CommandBuffer() = default;

    // Null while another encoder of this buffer is open or after commit.
    virtual std::shared_ptr<BlitCommandEncoder> blitCommandEncoder() = 0;
    virtual std::shared_ptr<RenderCommandEncoder> renderCommandEncoder(const RenderPassDescriptor& pass) = 0;
    // Runs after the buffer has run (or failed), on the thread that ran it: the GPU thread, or
    // a waiter that found the buffer next in line on an idle GPU and ran it itself.
    virtual void addCompletedHandler(Handler handler) = 0;
    virtual void commit() = 0;
    // Returns at once for a buffer that was never committed.
    virtual void waitUntilCompleted() = 0;
    virtual CommandBufferStatus status() const = 0;
    // The error's description; empty unless the status is Error.
    virtual std::string errorDescription() const = 0;
    // Seconds on the host's monotonic clock; 0 until the buffer has run.
    virtual double GPUStartTime() const = 0;
    virtual double GPUEndTime() const = 0;
};

class CommandQueue
{
public:
    virtual ~CommandQueue() = default;

    virtual std::shared_ptr<CommandBuffer> commandBuffer() = 0;
};

class Device
{
public:
    virtual ~Device() = default;

    virtual std::string name() const = 0;
    virtual bool supportsFeatureSet(FeatureSet set) const = 0;
    virtual std::shared_ptr<CommandQueue> newCommandQueue() = 0;
    // Null when the length is 0 or the memory is refused.
    virtual std::shared_ptr<Buffer> newBuffer(size_t length, ResourceOptions options) = 0;
    // Null for a descriptor the framework rejects or when the memory is refused.
    virtual std::shared_ptr<Texture> newTexture(const TextureDescriptor& descriptor) = 0;
    virtual std::shared_ptr<Fence> newFence() = 0;
    virtual std::shared_ptr<SamplerState> newSamplerState(const SamplerDescriptor& descriptor) = 0;
    virtual std::shared_ptr<DepthStencilState> newDepthStencilState(const DepthStencilDescriptor& descriptor) = 0;
    // Null with the compiler's message in error (when given) for a source that does not compile.
    virtual std::shared_ptr<Library> newLibraryWithSource(const std::string& source, const CompileOptions& options,
                                                          std::string* error) = 0;
    // From the bytes of a compiled library; null with a message for bytes that are not one.
    virtual std::shared_ptr<Library> newLibraryWithData(const void* bytes, size_t size, std::string* error) = 0;
    // Checks the descriptor against its functions; null with the reason in error when it fails.
    // The reflection, when asked for, lists the arguments of both functions.
    virtual std::shared_ptr<RenderPipelineState> newRenderPipelineState(const RenderPipelineDescriptor& descriptor,
                                                                        RenderPipelineReflection* reflection,
                                                                        std::string* error) = 0;
};

// The system's default device; null when the system has none.
std::shared_ptr<Device> createSystemDefaultDevice();
} // namespace mtl
