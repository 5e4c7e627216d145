#pragma once

#include "engine/physics/HeightmapDataOwner.h"

#include <cstdint>

// What the physics needs of a terrain: its square grid of 16-bit samples, read in place by
// the terrain body, the slot of the data owner that keeps them when the terrain lets go, and
// the interpolated height that places the low-resolution collision's spheres.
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
    // The height at fractional sample coordinates, interpolated over the cell's triangles;
    // 0 outside the grid.
    virtual float getInterpolatedHeight(float x, float z) const = 0;
    // (size - 1) / 2: the terrain is centred on its node, so a local point lies at sample
    // x = local x / units per pixel + half.
    virtual float getHalfHeightMapSize() const = 0;
    // Null forgets the owner; the terrain then frees its samples itself.
    virtual void setTerrainDataOwner(HeightmapDataOwner* owner) = 0;

protected:
    // Terrains are never deleted through the interface.
    ~IPhysicsTerrain() = default;
};
