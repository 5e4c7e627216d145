#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class IRenderDevice;
class IVertexBuffer;

// Recycles dynamic vertex buffers in fifteen power-of-two size classes (256 bytes to 4 MB),
// so that per-frame resizing does not create device buffers. Main thread only.
class VertexBufferPool
{
public:
    static constexpr uint32_t NumSizeClasses = 15;
    static constexpr uint32_t SmallestClassSize = 256;
    static constexpr uint32_t MaxFreePerClass = 128;
    static constexpr uint32_t MaxRequestSize = 0x400000;   // 4 MB
    static constexpr uint32_t EvictionThreshold = 0x2000000; // 32 MB
    static constexpr uint32_t EvictionTarget = 0x1800000;    // 24 MB
    static constexpr uint32_t HardLimit = 0x8000000;         // 128 MB

    explicit VertexBufferPool(uint32_t usage);
    ~VertexBufferPool();
    VertexBufferPool(const VertexBufferPool&) = delete;
    VertexBufferPool& operator=(const VertexBufferPool&) = delete;

    // A buffer of the request's class size (at least size bytes), the most recently released
    // one of that class when there is one; null above 4 MB or when the pool would reach
    // 128 MB even after evicting free buffers.
    std::unique_ptr<IVertexBuffer> acquire(uint32_t size, IRenderDevice* device);
    // Keeps a buffer of a class size for reuse; any other buffer is deleted with a warning.
    void release(std::unique_ptr<IVertexBuffer> buffer);
    // Deletes free buffers, largest classes first, until the total is at most limit.
    void trim(uint32_t limit);

    // The class whose size is the smallest at least size; -1 above 4 MB.
    static int32_t getSizeClass(uint32_t size);
    static uint32_t getClassSize(uint32_t sizeClass) { return SmallestClassSize << sizeClass; }

    // Bytes of the buffers the pool made and still accounts for, handed out or free.
    uint32_t getTotalBytes() const { return m_totalBytes; }
    uint32_t getNumFree(uint32_t sizeClass) const
    {
        return sizeClass < NumSizeClasses ? static_cast<uint32_t>(m_free[sizeClass].size()) : 0;
    }

private:
    // Pops and deletes the top free buffer of a class; false when the class is empty.
    bool evictOne(uint32_t sizeClass);
    void forget(uint32_t size);

    uint32_t m_usage;
    std::vector<std::unique_ptr<IVertexBuffer>> m_free[NumSizeClasses];
    uint32_t m_totalBytes = 0;
};
