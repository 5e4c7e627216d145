#include "engine/scene/TransformSlotStore.h"

#include "base/thread/SpinLock.h"

#include <mutex>
#include <new>
#include <vector>

namespace
{
constexpr std::align_val_t SlotAlignment{alignof(TransformSlot)};
using Owner = std::atomic<RawTransformGroup*>;
constexpr size_t ChunkBytes = TransformSlotStore::SlotsPerChunk * (sizeof(TransformSlot) + sizeof(Owner));
static_assert(sizeof(TransformSlot) % alignof(Owner) == 0, "the owner table follows the slots directly");

struct Store
{
    SpinLock lock;
    std::vector<TransformSlot*> chunks;
    TransformSlot* freeList = nullptr;
    // The next never used slot of the newest chunk.
    size_t usedInLastChunk = TransformSlotStore::SlotsPerChunk;
    size_t live = 0;
    // Set once static destruction has begun: the chunks go with the last slot.
    bool closing = false;

    void freeChunks()
    {
        for (TransformSlot* chunk : chunks) {
            auto* owners = reinterpret_cast<Owner*>(chunk + TransformSlotStore::SlotsPerChunk);
            for (size_t i = 0; i < TransformSlotStore::SlotsPerChunk; ++i) {
                owners[i].~Owner();
                chunk[i].~TransformSlot();
            }
            ::operator delete(chunk, SlotAlignment);
        }
        chunks.clear();
        chunks.shrink_to_fit();
        freeList = nullptr;
        usedInLastChunk = TransformSlotStore::SlotsPerChunk;
    }
};

// Placed in static storage that is never destructed, so nodes destroyed late in static
// destruction (in any order) still find it; what it holds stays reachable until then.
Store& store()
{
    alignas(Store) static unsigned char storage[sizeof(Store)];
    static Store* instance = new (storage) Store();
    return *instance;
}

// Made by the first acquire, so destroyed before every static object made earlier (which
// may still hold nodes) and after every one made later: frees the chunks now if no slot
// is out, else when the last one comes back.
struct StoreCloser
{
    ~StoreCloser()
    {
        Store& s = store();
        std::lock_guard<SpinLock> lock(s.lock);
        s.closing = true;
        if (s.live == 0)
            s.freeChunks();
    }
};
} // namespace

TransformSlot* TransformSlotStore::acquire(RawTransformGroup* owner)
{
    static StoreCloser closer;
    (void)closer;
    Store& s = store();
    TransformSlot* slot;
    {
        std::lock_guard<SpinLock> lock(s.lock);
        if (s.freeList != nullptr) {
            slot = s.freeList;
            s.freeList = s.freeList->parent;
        } else {
            if (s.usedInLastChunk == SlotsPerChunk) {
                // Allocated under the lock: a chunk holds thousands of slots, so this is rare.
                s.chunks.reserve(s.chunks.size() + 1);
                auto* chunk = static_cast<TransformSlot*>(::operator new(ChunkBytes, SlotAlignment));
                // Every slot and owner is made at once: a refresh fetching ahead reads the
                // owners of slots not yet handed out.
                auto* owners = reinterpret_cast<Owner*>(chunk + SlotsPerChunk);
                for (size_t i = 0; i < SlotsPerChunk; ++i) {
                    (new (chunk + i) TransformSlot())->chunkEnd = chunk + SlotsPerChunk;
                    new (owners + i) Owner(nullptr);
                }
                s.chunks.push_back(chunk);
                s.usedInLastChunk = 0;
            }
            slot = s.chunks.back() + s.usedInLastChunk++;
        }
        ++s.live;
    }
    // Nothing of the slot's last owner survives.
    slot->checkedEpoch = 0;
    slot->computedEpoch = 0;
    slot->parent = nullptr;
    slot->localMatrix = Matrix44();
    slot->worldMatrix = Matrix44();
    ownerOf(*slot).store(owner, std::memory_order_relaxed);
    return slot;
}

void TransformSlotStore::release(TransformSlot* slot)
{
    if (slot == nullptr)
        return;
    Store& s = store();
    ownerOf(*slot).store(nullptr, std::memory_order_relaxed);
    std::lock_guard<SpinLock> lock(s.lock);
    slot->parent = s.freeList;
    s.freeList = slot;
    if (--s.live == 0 && s.closing)
        s.freeChunks();
}

size_t TransformSlotStore::getNumLiveSlots()
{
    Store& s = store();
    std::lock_guard<SpinLock> lock(s.lock);
    return s.live;
}

size_t TransformSlotStore::getNumChunks()
{
    Store& s = store();
    std::lock_guard<SpinLock> lock(s.lock);
    return s.chunks.size();
}
