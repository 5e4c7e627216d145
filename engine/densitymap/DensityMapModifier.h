#pragma once

#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapFilter.h"
#include "engine/densitymap/DensityMapParallelogram.h"
#include "engine/densitymap/DensityMapPixelRef.h"

#include <cstdint>
#include <string>

class BitVector;
class ChunkedBitSquare;

// A handle onto one density map for texel reads and writes: it caches the map's storage
// pointers and sizes when bound, and forgets the map and its storage (not the sizes) when
// the map's storage goes.
class DensityMapModifier : public DensityMap::DeletedListener
{
public:
    DensityMapModifier() = default;
    explicit DensityMapModifier(DensityMap* map) { setDensityMap(map); }
    ~DensityMapModifier() override;
    DensityMapModifier(const DensityMapModifier&) = delete;
    DensityMapModifier& operator=(const DensityMapModifier&) = delete;

    // Leaves the old map's list, copies the new map's storage and sizes, joins its list.
    void setDensityMap(DensityMap* map);
    void onDensityMapDeleted(DensityMap* map) override;

    // Operations over a prepared scan of the filter's map, with up to two masks (mask2 only
    // with mask). Each filter's channel range is first cut to its map. A missing map or
    // storage, or masks that cannot be sampled at the map's scale, are reported and give
    // zero results; the writers notify the map once, when something changed.
    static uint32_t executeGet(DensityMapParallelogramScan& scan, const DensityMapFilter* filter,
                               const DensityMapFilter* mask, const DensityMapFilter* mask2, int32_t returnValueShift,
                               uint32_t* numPixels, uint32_t* numPassedPixels);
    static uint32_t executeSet(DensityMapParallelogramScan& scan, const DensityMapFilter* filter,
                               const DensityMapFilter* mask, const DensityMapFilter* mask2, uint32_t value,
                               int32_t newTypeIndex, int32_t returnValueShift, uint32_t* numPixels,
                               uint32_t* numPassedPixels);
    static uint32_t executeAdd(DensityMapParallelogramScan& scan, const DensityMapFilter* filter,
                               const DensityMapFilter* mask, const DensityMapFilter* mask2, int32_t delta,
                               int32_t newTypeIndex, int32_t returnValueShift, uint32_t* numPixels,
                               uint32_t* numPassedPixels, int32_t* netChange);
    static void executeSetType(DensityMapParallelogramScan& scan, const DensityMapFilter* filter,
                               const DensityMapFilter* mask, const DensityMapFilter* mask2, int32_t newTypeIndex,
                               uint32_t* numPixels, uint32_t* numPassedPixels);

    // Cuts a script channel range (first counted from offset) to the map's channels: a first
    // channel at or past the end moves to the end with no channels. Each cut is logged with
    // the caller's name and script site. Sums are taken in 64 bits, so no range wraps.
    static void clampChannelRange(const DensityMap* map, uint32_t& firstChannel, uint32_t& numChannels,
                                  uint32_t channelOffset, const char* callerName);
    // The script function that called into the engine, "Unknown caller site" from C++.
    static std::string getCallerSite();

    // Dispatchers: pick the kernel instance by the storage of both masks. Nonzero on success.
    static uint32_t executeGetDispatch(DensityMap* map, ChunkedBitSquare* storage, DensityMapParallelogramScan& scan,
                                       DensityMapGetOperation& op, const DensityMapFilter* mask,
                                       const DensityMapFilter* mask2);
    static uint32_t executeGetDispatch(DensityMap* map, BitVector* storage, DensityMapParallelogramScan& scan,
                                       DensityMapGetOperation& op, const DensityMapFilter* mask,
                                       const DensityMapFilter* mask2);
    static uint32_t executeSetDispatch(DensityMap* map, ChunkedBitSquare* storage, DensityMapParallelogramScan& scan,
                                       DensityMapSetOperation& op, const DensityMapFilter* mask,
                                       const DensityMapFilter* mask2);
    static uint32_t executeSetDispatch(DensityMap* map, BitVector* storage, DensityMapParallelogramScan& scan,
                                       DensityMapSetOperation& op, const DensityMapFilter* mask,
                                       const DensityMapFilter* mask2);
    static uint32_t executeAddDispatch(DensityMap* map, ChunkedBitSquare* storage, DensityMapParallelogramScan& scan,
                                       DensityMapAddOperation& op, const DensityMapFilter* mask,
                                       const DensityMapFilter* mask2);
    static uint32_t executeAddDispatch(DensityMap* map, BitVector* storage, DensityMapParallelogramScan& scan,
                                       DensityMapAddOperation& op, const DensityMapFilter* mask,
                                       const DensityMapFilter* mask2);
    static uint32_t executeSetTypeDispatch(DensityMap* map, ChunkedBitSquare* storage,
                                           DensityMapParallelogramScan& scan, DensityMapSetTypeOperation& op,
                                           const DensityMapFilter* mask, const DensityMapFilter* mask2);
    static uint32_t executeSetTypeDispatch(DensityMap* map, BitVector* storage, DensityMapParallelogramScan& scan,
                                           DensityMapSetTypeOperation& op, const DensityMapFilter* mask,
                                           const DensityMapFilter* mask2);

    // One template per operation; instances by (target, mask, mask2) storage, where a mask
    // storage type of std::nullptr_t means no mask. 1 on success, 0 after a scale message.
    template <class Target, class Mask, class Mask2>
    static uint32_t executeGetKernel(DensityMap* map, Target* storage, const Mask* maskStorage,
                                     const Mask2* mask2Storage, DensityMapParallelogramScan& scan,
                                     DensityMapGetOperation& op, const DensityMapFilter* mask,
                                     const DensityMapFilter* mask2);
    template <class Target, class Mask, class Mask2>
    static uint32_t executeSetKernel(DensityMap* map, Target* storage, const Mask* maskStorage,
                                     const Mask2* mask2Storage, DensityMapParallelogramScan& scan,
                                     DensityMapSetOperation& op, const DensityMapFilter* mask,
                                     const DensityMapFilter* mask2);
    template <class Target, class Mask, class Mask2>
    static uint32_t executeAddKernel(DensityMap* map, Target* storage, const Mask* maskStorage,
                                     const Mask2* mask2Storage, DensityMapParallelogramScan& scan,
                                     DensityMapAddOperation& op, const DensityMapFilter* mask,
                                     const DensityMapFilter* mask2);
    template <class Target, class Mask, class Mask2>
    static uint32_t executeSetTypeKernel(DensityMap* map, Target* storage, const Mask* maskStorage,
                                         const Mask2* mask2Storage, DensityMapParallelogramScan& scan,
                                         DensityMapSetTypeOperation& op, const DensityMapFilter* mask,
                                         const DensityMapFilter* mask2);

    // Per-texel steps of the writing kernels, on a texel that passed the masks.
    static void setPixelChunked(DensityMapSetOperation& op, DensityMapPixelRef& texel);
    static void setPixelBitVector(DensityMapSetOperation& op, DensityMapPixelRef& texel);
    static void addPixelChunked(DensityMapAddOperation& op, DensityMapPixelRef& texel);
    static void addPixelBitVector(DensityMapAddOperation& op, DensityMapPixelRef& texel);
    static void setTypePixelChunked(DensityMapSetTypeOperation& op, DensityMapPixelRef& texel);
    static void setTypePixelBitVector(DensityMapSetTypeOperation& op, DensityMapPixelRef& texel);

    // Writers: value w (already reduced to the channel mask) and type t (to the type-index
    // mask); each compares first and records what changed in the state.
    static void writeTypedPixelChunked(DensityMapFilterState& state, DensityMapPixelRef& texel, uint32_t value,
                                       uint32_t typeIndex);
    static void writeTypedPixelBitVector(DensityMapFilterState& state, DensityMapPixelRef& texel, uint32_t value,
                                         uint32_t typeIndex);
    static void writePixelValueBitVector(DensityMapFilterState& state, DensityMapPixelRef& texel, uint32_t value);
    // n (at most 16) bits of value at bit address b; only those bits change.
    static void writeBitField(BitVector& bits, uint32_t address, uint32_t numBits, uint32_t value);

    // A channel range summed over texels [x, x + width) x [y, y + height) of a chunked map,
    // clamped into the map; type compare mode 0 equal, 1 not equal, 2 always. 0 for a
    // bit-vector map or a map that is gone.
    static uint32_t sumChannelValuesInRect(const DensityMapModifier& handle, int32_t x, int32_t y, int32_t width,
                                           int32_t height, uint32_t firstChannel, uint32_t numChannels,
                                           uint32_t typeCompareMode, uint32_t typeIndex);

    DensityMap* densityMap = nullptr;
    ChunkedBitSquare* chunkedStorage = nullptr;
    BitVector* bitVectorStorage = nullptr;
    uint32_t numTypeIndexChannels = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t numChannels = 0;
};

// A handle with the map's default polygon rounding mode, which its users copy in.
class DensityMapOldOperations : public DensityMapModifier
{
public:
    using DensityMapModifier::DensityMapModifier;

    // The channel range summed over a parallelogram in UV units, unfiltered.
    uint32_t getParallelogram(const DensityMapParallelogram& parallelogram, uint32_t firstChannel,
                              uint32_t numChannels);
    // Writes value into the channel range over the parallelogram, types kept; returns the
    // sum of the old values.
    uint32_t setParallelogram(const DensityMapParallelogram& parallelogram, uint32_t firstChannel,
                              uint32_t numChannels, uint32_t value);

    uint32_t polygonRoundingMode = 0;
};
