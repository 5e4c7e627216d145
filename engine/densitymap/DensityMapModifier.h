#pragma once

#include "engine/densitymap/DensityMap.h"

#include <cstdint>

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

    uint32_t polygonRoundingMode = 0;
};
