#pragma once

#include "engine/physics/HeightmapDataOwner.h"

#include <cstdint>

// What the terrain body needs of a terrain: its square grid of 16-bit samples, read in
// place, and the slot of the data owner that keeps them when the terrain lets go.
class IPhysicsTerrain
{
public:
    // Null while the terrain has no height map.
    virtual uint16_t* getTerrainSamples() = 0;
    // Samples per side.
    virtual uint32_t getTerrainSize() const = 0;
    // The height of one sample unit: the maximum height / 65535.
    virtual float getTerrainHeightUnit() const = 0;
    virtual float getTerrainMaxHeight() const = 0;
    // Local units between neighbouring samples.
    virtual float getTerrainUnitsPerPixel() const = 0;
    // Null forgets the owner; the terrain then frees its samples itself.
    virtual void setTerrainDataOwner(HeightmapDataOwner* owner) = 0;

protected:
    // Terrains are never deleted through the interface.
    ~IPhysicsTerrain() = default;
};
