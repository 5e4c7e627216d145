/*
 * Hands out vertex buffers from one free stack per size class and creates a new one only when that
 * stack is empty. The byte total grows on creation and shrinks when the pool evicts or drops a
 * buffer, so it stays the same while buffers move between callers and stacks. Eviction reaches
 * only free buffers; those handed out still count.
 */
#include "engine/scene/VertexBufferPool.h"

#include "base/log/LogManager.h"
#include "base/render/BufferDesc.h"
#include "base/render/IRenderDevice.h"
#include "base/render/IVertexBuffer.h"

VertexBufferPool::VertexBufferPool(uint32_t usage) : m_usage(usage)
{
    for (std::vector<std::unique_ptr<IVertexBuffer>>& stack : m_free)
        stack.reserve(MaxFreePerClass);
}

VertexBufferPool::~VertexBufferPool()
{
    trim(0);
}

int32_t VertexBufferPool::getSizeClass(uint32_t size)
{
    if (size > MaxRequestSize)
        return -1;
    int32_t sizeClass = 0;
    // 300 bytes pass 256 and stop at 512, class 1; 0 bytes give class 0. The check above ends the
    // loop at class 14 at the latest, since 256 << 14 is exactly 4 MB.
    while (getClassSize(static_cast<uint32_t>(sizeClass)) < size)
        ++sizeClass;
    return sizeClass;
}

void VertexBufferPool::forget(uint32_t size)
{
    // A foreign buffer of a class size may have slipped in; the total never wraps.
    m_totalBytes = size < m_totalBytes ? m_totalBytes - size : 0;
}

bool VertexBufferPool::evictOne(uint32_t sizeClass)
{
    std::vector<std::unique_ptr<IVertexBuffer>>& stack = m_free[sizeClass];
    if (stack.empty())
        return false;
    std::unique_ptr<IVertexBuffer> buffer = std::move(stack.back());
    stack.pop_back();
    if (buffer == nullptr) {
        LogManager::getInstance().printWarning("Warning: Invalid unused buffer.\n");
        return true;
    }
    forget(buffer->getSize());
    return true;
}

std::unique_ptr<IVertexBuffer> VertexBufferPool::acquire(uint32_t size, IRenderDevice* device)
{
    const int32_t sizeClass = getSizeClass(size);
    if (sizeClass < 0)
        return nullptr;
    std::vector<std::unique_ptr<IVertexBuffer>>& stack = m_free[sizeClass];
    if (!stack.empty()) {
        std::unique_ptr<IVertexBuffer> buffer = std::move(stack.back());
        stack.pop_back();
        return buffer;
    }

    if (static_cast<uint64_t>(m_totalBytes) + size > EvictionThreshold) {
        // Crossing 32 MB evicts down to 24 MB less the request, which leaves room before eviction
        // runs again. A request is at most 4 MB, so the subtraction cannot wrap.
        const uint64_t target = EvictionTarget - static_cast<uint64_t>(size);
        for (int32_t c = NumSizeClasses - 1; c >= 0 && m_totalBytes > target; --c)
            while (m_totalBytes > target && evictOne(static_cast<uint32_t>(c))) {
            }
        // Buffers in use can keep the total above the target; below the hard limit the request
        // still goes ahead.
        if (static_cast<uint64_t>(m_totalBytes) + size >= HardLimit)
            return nullptr;
    }
    if (device == nullptr)
        return nullptr;

    BufferDesc desc;
    desc.size = getClassSize(static_cast<uint32_t>(sizeClass));
    desc.usage = m_usage;
    desc.debugName = "VertexBufferPool";
    std::unique_ptr<IVertexBuffer> buffer = device->createVertexBuffer(desc);
    // The class size is counted, not the request: 300 bytes add 512.
    if (buffer != nullptr)
        m_totalBytes += desc.size;
    return buffer;
}

void VertexBufferPool::release(std::unique_ptr<IVertexBuffer> buffer)
{
    if (buffer == nullptr)
        return;
    const uint32_t size = buffer->getSize();
    const int32_t sizeClass = getSizeClass(size);
    // The size must match exactly: a 300-byte buffer maps to class 1, but stacked there it would
    // fall short of the 512 bytes a later caller may ask for.
    if (sizeClass < 0 || getClassSize(static_cast<uint32_t>(sizeClass)) != size) {
        // Not one of ours: deleting it leaves the total alone.
        LogManager::getInstance().printWarning("Warning: Releasing vertex buffer from pool with invalid size.\n");
        return;
    }
    std::vector<std::unique_ptr<IVertexBuffer>>& stack = m_free[sizeClass];
    if (stack.size() < MaxFreePerClass) {
        stack.push_back(std::move(buffer));
        return;
    }
    // The stack is full, so the buffer is deleted on return and its bytes leave the total.
    forget(size);
}

void VertexBufferPool::trim(uint32_t limit)
{
    // With every stack empty the loop ends even if buffers in use keep the total above the limit.
    for (int32_t c = NumSizeClasses - 1; c >= 0 && m_totalBytes > limit; --c)
        while (m_totalBytes > limit && evictOne(static_cast<uint32_t>(c))) {
        }
}
