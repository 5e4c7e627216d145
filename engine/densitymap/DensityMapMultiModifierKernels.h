#pragma once

#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapFilter.h"
#include "engine/densitymap/DensityMapParallelogram.h"
#include "engine/densitymap/DensityMapPixelRef.h"

#include <cstdint>
#include <vector>

class BitVector;
class ChunkedBitSquare;

// One operation of a batch as placed in one type list, with its own counters and change
// record. delta 0 writes value; another delta adds and clamps to the channel range.
struct DensityMapMultiOperation
{
    uint32_t sum = 0;
    uint32_t numPixels = 0;
    uint32_t numPassedPixels = 0;
    int32_t netChange = 0;
    int32_t delta = 0;
    uint32_t value = 0;
    // -1 keeps the texel's type.
    int32_t newTypeIndex = -1;
    int32_t returnValueShift = 0;
    DensityMapFilterState filter;
    // Tested only with a map; mask2 only when mask has one.
    DensityMapFilter mask;
    DensityMapFilter mask2;
};

using DensityMapMultiOperationList = std::vector<DensityMapMultiOperation>;

// The batch kernels: one walk over a target map's area applies, to each texel, the list
// chosen by its type index. Instances by target storage and by the storage of up to two
// mask maps, so that no texel loop asks which storage it reads. The kernels only add to
// the copies' counters and flags; a run allocates nothing.
class DensityMapMultiModifierKernels
{
public:
    // Nonzero after a complete run; 0 for a missing map or storage, or masks that cannot be
    // laid over the target (reported).
    static uint32_t executeDispatch(DensityMap* map, ChunkedBitSquare* storage, DensityMapParallelogramScan& scan,
                                    uint32_t numTypeLists, DensityMapMultiOperationList* typeLists,
                                    DensityMap* maskMap, DensityMap* mask2Map);
    static uint32_t executeDispatch(DensityMap* map, BitVector* storage, DensityMapParallelogramScan& scan,
                                    uint32_t numTypeLists, DensityMapMultiOperationList* typeLists,
                                    DensityMap* maskMap, DensityMap* mask2Map);

    // Mask storage std::nullptr_t stands for no mask.
    template <class Target, class Mask, class Mask2>
    static uint32_t executeKernel(DensityMap* map, Target* storage, DensityMap* maskMap, const Mask* maskStorage,
                                  DensityMap* mask2Map, const Mask2* mask2Storage, DensityMapParallelogramScan& scan,
                                  uint32_t numTypeLists, DensityMapMultiOperationList* typeLists);

    // One copy on one target texel that passed the copy's masks. A chunked texel is written
    // by its ranges against heldValue, the full value it holds after the texel's earlier
    // copies, which the write updates; the kernels write each texel once, after its copies.
    static void applyOperation(DensityMapMultiOperation& op, DensityMapPixelRef& texel, ChunkedBitSquare* storage,
                               uint32_t& heldValue);
    static void applyOperation(DensityMapMultiOperation& op, DensityMapPixelRef& texel, BitVector* storage);

    // The filter test of one copy for one target texel when the masks are larger than the
    // target: a filter on a mask passes at the first texel of its block that passes it.
    template <class Sampler1, class Sampler2>
    static bool testFiltersScaledDown(const DensityMapMultiOperation& op, const DensityMap* map, uint32_t typeIndex,
                                      uint32_t value, const Sampler1& mask, const Sampler2& mask2, uint32_t x,
                                      uint32_t y);
};
