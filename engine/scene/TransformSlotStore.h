#pragma once

#include "base/math/Matrix44.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class RawTransformGroup;

// What a world-matrix refresh of a transform node reads and writes, kept apart from the
// node: the slots of nodes made one after another lie one after another, so a refresh of
// a tree built from the top streams through memory instead of visiting each node's scattered
// allocation. The world matrix follows the epochs directly, so a clean read tests the check
// epoch and reads the matrix from the 96 bytes of the slot alone; the local matrices, which
// only a refresh and the node's own readers need, lie in a table of their own after the
// chunk's slots, in the same order, and the owners in a third one after them.
struct alignas(32) TransformSlot
{
    // The transformation epoch at which the world matrix was last found valid; 0 exactly
    // while the matrix is dirty.
    uint64_t checkedEpoch = 0;
    // The epoch at which the world matrix was last computed.
    uint64_t computedEpoch = 0;
    // The parent's slot when the parent is a RawTransformGroup; while the slot is free, the
    // next free slot. Atomic: a refresh reads it on the slots after its own, which may be
    // other threads' nodes, to find the siblings and children it refreshes with it.
    std::atomic<TransformSlot*> parent{nullptr};
    // One past the last slot of the chunk, where the chunk's table of local matrices
    // begins; kept while the slot is handed out again.
    TransformSlot* chunkEnd = nullptr;
    Matrix44 worldMatrix;
};
static_assert(sizeof(TransformSlot) == 96, "a slot is the header and the world matrix, no padding");

// The slots of every transform node, handed out in creation order from chunks that never
// move, so a node's matrices keep their address for its whole life. The slot of a dead
// node is handed out again, made afresh. Nodes are made and destroyed on loader threads
// too: every call takes a lock.
class TransformSlotStore
{
public:
    static constexpr size_t SlotsPerChunk = 4096;

    // The slot's local matrix, which keeps its address with the slot's.
    static Matrix44& localOf(const TransformSlot& slot)
    {
        return reinterpret_cast<Matrix44*>(slot.chunkEnd)[indexFromEnd(slot)];
    }
    // The node of a slot, null while the slot is free. The owners of a chunk lie in a
    // table of their own: a refresh reads the owners ahead of it (of other threads' slots,
    // maybe) to fetch their nodes for the reads that follow, which a dense table serves
    // without a wait.
    static std::atomic<RawTransformGroup*>& ownerOf(const TransformSlot& slot)
    {
        auto* owners = reinterpret_cast<std::atomic<RawTransformGroup*>*>(
            reinterpret_cast<Matrix44*>(slot.chunkEnd) + SlotsPerChunk);
        return owners[indexFromEnd(slot)];
    }

    // A fresh slot (dirty, identity matrices, no parent) for owner. Never null.
    static TransformSlot* acquire(RawTransformGroup* owner);
    // Gives back a slot from acquire; null does nothing.
    static void release(TransformSlot* slot);

    // The slots handed out and not given back, and the chunks allocated for them.
    static size_t getNumLiveSlots();
    static size_t getNumChunks();

private:
    // The slot's place in its chunk, which is its place in the chunk's other tables.
    static ptrdiff_t indexFromEnd(const TransformSlot& slot)
    {
        return static_cast<ptrdiff_t>(SlotsPerChunk) - (slot.chunkEnd - &slot);
    }
};
