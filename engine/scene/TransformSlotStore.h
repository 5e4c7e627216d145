#pragma once

#include "base/math/Matrix44.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class RawTransformGroup;

// What a world-matrix refresh of a transform node reads and writes, kept apart from the
// node: the slots of nodes made one after another lie one after another, so a refresh of
// a tree built from the top streams through memory instead of visiting each node's scattered
// allocation. Not padded to whole lines: a refresh streams through every byte of the slot,
// so the smaller slot is read faster than aligned matrices would save.
struct alignas(32) TransformSlot
{
    // The transformation epoch at which the world matrix was last found valid; 0 exactly
    // while the matrix is dirty.
    uint64_t checkedEpoch = 0;
    // The epoch at which the world matrix was last computed.
    uint64_t computedEpoch = 0;
    // The parent's slot when the parent is a RawTransformGroup; while the slot is free, the
    // next free slot.
    TransformSlot* parent = nullptr;
    // One past the last slot of the chunk, where the chunk's table of owners begins; kept
    // while the slot is handed out again.
    TransformSlot* chunkEnd = nullptr;
    Matrix44 localMatrix;
    Matrix44 worldMatrix;
};
static_assert(sizeof(TransformSlot) == 160, "a slot is the header and the two matrices, no padding");

// The slots of every transform node, handed out in creation order from chunks that never
// move, so a node's matrices keep their address for its whole life. The slot of a dead
// node is handed out again, made afresh. Nodes are made and destroyed on loader threads
// too: every call takes a lock.
class TransformSlotStore
{
public:
    static constexpr size_t SlotsPerChunk = 4096;

    // The node of a slot, null while the slot is free. The owners of a chunk lie in a
    // table of their own after its slots: a refresh reads the owners ahead of it (of
    // other threads' slots, maybe) to fetch their nodes, which a dense table serves
    // without a wait.
    static std::atomic<RawTransformGroup*>& ownerOf(const TransformSlot& slot)
    {
        auto* owners = reinterpret_cast<std::atomic<RawTransformGroup*>*>(slot.chunkEnd);
        return owners[static_cast<ptrdiff_t>(SlotsPerChunk) - (slot.chunkEnd - &slot)];
    }

    // A fresh slot (dirty, identity matrices, no parent) for owner. Never null.
    static TransformSlot* acquire(RawTransformGroup* owner);
    // Gives back a slot from acquire; null does nothing.
    static void release(TransformSlot* slot);

    // The slots handed out and not given back, and the chunks allocated for them.
    static size_t getNumLiveSlots();
    static size_t getNumChunks();
};
