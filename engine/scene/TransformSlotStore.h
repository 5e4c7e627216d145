#pragma once

#include "base/math/Matrix44.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class RawTransformGroup;

// What a world-matrix refresh of a transform node reads and writes, kept apart from the
// node: the slots of nodes made one after another lie one after another, so a refresh of
// a tree built from the top streams through memory instead of visiting each node's scattered
// allocation. The header takes the first line, each matrix a line of its own.
struct alignas(64) TransformSlot
{
    // The transformation epoch at which the world matrix was last found valid; 0 exactly
    // while the matrix is dirty.
    uint64_t checkedEpoch = 0;
    // The epoch at which the world matrix was last computed.
    uint64_t computedEpoch = 0;
    // The parent's slot when the parent is a RawTransformGroup; while the slot is free, the
    // next free slot.
    TransformSlot* parent = nullptr;
    // The node whose dirty bit a refresh clears; null while the slot is free. Read by the
    // refresh of a neighbouring slot (another thread's, maybe) to fetch the node ahead.
    std::atomic<RawTransformGroup*> owner{nullptr};
    // One past the last slot of the chunk; kept while the slot is handed out again.
    TransformSlot* chunkEnd = nullptr;
    alignas(64) Matrix44 localMatrix;
    Matrix44 worldMatrix;
};
static_assert(sizeof(TransformSlot) == 192, "a slot is three whole cache lines");

// The slots of every transform node, handed out in creation order from chunks that never
// move, so a node's matrices keep their address for its whole life. The slot of a dead
// node is handed out again, made afresh. Nodes are made and destroyed on loader threads
// too: every call takes a lock.
class TransformSlotStore
{
public:
    static constexpr size_t SlotsPerChunk = 4096;

    // A fresh slot (dirty, identity matrices, no parent) for owner. Never null.
    static TransformSlot* acquire(RawTransformGroup* owner);
    // Gives back a slot from acquire; null does nothing.
    static void release(TransformSlot* slot);

    // The slots handed out and not given back, and the chunks allocated for them.
    static size_t getNumLiveSlots();
    static size_t getNumChunks();
};
