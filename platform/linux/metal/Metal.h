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

enum class PixelFormat : uint32_t
{
    Invalid = 0,
    R8Unorm,
    RG8Unorm,
    RGBA8Unorm,
    RGBA8Unorm_sRGB,
    BGRA8Unorm,
    BGRA8Unorm_sRGB,
    R16Float,
    RG16Float,
    RGBA16Float,
    R32Float,
    RG32Float,
    RGBA32Float,
    RGB10A2Unorm,
    Depth16Unorm,
    Depth32Float,
    Depth32Float_Stencil8,
    Count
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
};

class CommandBuffer
{
public:
    using Handler = std::function<void(CommandBuffer&)>;

    virtual ~CommandBuffer() = default;

    // Null while another encoder of this buffer is open or after commit.
    virtual std::shared_ptr<BlitCommandEncoder> blitCommandEncoder() = 0;
    // Runs on the GPU thread after the buffer has run (or failed).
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
};

// The system's default device; null when the system has none.
std::shared_ptr<Device> createSystemDefaultDevice();
} // namespace mtl
