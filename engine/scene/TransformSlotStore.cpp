#include "engine/scene/TransformSlotStore.h"

#include "base/thread/SpinLock.h"

#include <mutex>
#include <new>
#include <vector>

namespace
{
// Whole lines for the table of local matrices, which starts right after the slots.
constexpr std::align_val_t ChunkAlignment{64};
using Owner = std::atomic<RawTransformGroup*>;
constexpr size_t SlotBytes = TransformSlotStore::SlotsPerChunk * sizeof(TransformSlot);
constexpr size_t ChunkBytes = SlotBytes + TransformSlotStore::SlotsPerChunk * (sizeof(Matrix44) + sizeof(Owner));
static_assert(SlotBytes % 64 == 0, "the local matrices start on a line");

Matrix44* localsOf(TransformSlot* chunk) { return reinterpret_cast<Matrix44*>(chunk + TransformSlotStore::SlotsPerChunk); }
Owner* ownersOf(TransformSlot* chunk)
{
    return reinterpret_cast<Owner*>(localsOf(chunk) + TransformSlotStore::SlotsPerChunk);
}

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
            Matrix44* locals = localsOf(chunk);
            Owner* owners = ownersOf(chunk);
            for (size_t i = 0; i < TransformSlotStore::SlotsPerChunk; ++i) {
                owners[i].~Owner();
                locals[i].~Matrix44();
                chunk[i].~TransformSlot();
            }
            ::operator delete(chunk, ChunkAlignment);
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
            s.freeList = s.freeList->parent.load(std::memory_order_relaxed);
        } else {
            if (s.usedInLastChunk == SlotsPerChunk) {
                // Allocated under the lock: a chunk holds thousands of slots, so this is rare.
                s.chunks.reserve(s.chunks.size() + 1);
                auto* chunk = static_cast<TransformSlot*>(::operator new(ChunkBytes, ChunkAlignment));
                // Every slot and owner is made at once: a refresh fetching ahead reads the
                // owners of slots not yet handed out.
                Matrix44* locals = localsOf(chunk);
                Owner* owners = ownersOf(chunk);
                for (size_t i = 0; i < SlotsPerChunk; ++i) {
                    (new (chunk + i) TransformSlot())->chunkEnd = chunk + SlotsPerChunk;
                    new (locals + i) Matrix44();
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
    slot->parent.store(nullptr, std::memory_order_relaxed);
    localOf(*slot) = Matrix44();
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
    slot->parent.store(s.freeList, std::memory_order_relaxed);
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
