#pragma once

#include <atomic>
#include <cstdint>

// A reference count changed only by atomic adds with a full barrier.
class AtomicRefCounted
{
public:
    virtual ~AtomicRefCounted() = default;

    // The new count.
    int32_t addReference() { return m_refCount.fetch_add(1, std::memory_order_seq_cst) + 1; }
    int32_t removeReference() { return m_refCount.fetch_sub(1, std::memory_order_seq_cst) - 1; }
    // Drops a reference unless it is the last one; false (and nothing changed) then.
    bool removeReferenceAboveOne()
    {
        int32_t count = m_refCount.load(std::memory_order_seq_cst);
        while (count > 1)
            if (m_refCount.compare_exchange_weak(count, count - 1, std::memory_order_seq_cst))
                return true;
        return false;
    }
    int32_t getRefCount() const { return m_refCount.load(std::memory_order_seq_cst); }

private:
    std::atomic<int32_t> m_refCount{0};
};
