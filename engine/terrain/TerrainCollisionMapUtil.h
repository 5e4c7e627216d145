#pragma once

#include "engine/physics/IPhysicsEntityReport.h"

#include <cstdint>

class BaseTerrain;
class BitVector;
class TerrainTransformGroup;

// Fills collision maps over the terrain from the physics world, one overlap query per pixel
// of a square grid of size x size pixels. The tip map (2 bits per pixel, as the height
// updater reads it) says where loose material may not lie (1) or may lie only as high as
// around it (2); the placement map (1 bit per pixel) says whether anything stands there.
// Pixel (x, z) is the grid point x x cell, z x cell from the terrain's corner, cell =
// unitsPerPixel x (heightMapSize - 1) / size. Main thread.
class TerrainCollisionMapUtil
{
public:
    // Hears one overlap query: whether an object other than the terrain overlaps, and the
    // largest "collisionHeight" among them.
    class PhysicsEntityReport : public IPhysicsEntityReport
    {
    public:
        // Always true, so that every overlapping object is heard.
        bool onPhysicsEntity(IPhysicsNode* node, uint32_t subShapeIndex) override;

        bool found = false;
        float maxCollisionHeight = 0.0f;
    };

    // Pixels [startX, endX) x [startZ, endZ); the updates clip the far side to size.
    struct PixelRect
    {
        uint32_t startX = 0;
        uint32_t startZ = 0;
        uint32_t endX = 0;
        uint32_t endZ = 0;
    };

    // Box widths in pixels and the box's reach above and below the surface point.
    static constexpr float TipBoxWidth = 0.1f;
    static constexpr float PlacementBoxWidth = 1.1f;
    static constexpr float BoxHalfHeight = 40.0f;
    // Within this fraction of an info pixel's edge the neighbouring info pixel counts too.
    static constexpr float InfoPixelEdge = 0.01f;

    // The pixels of a world rectangle measured from the terrain centre. A NaN bound (or a
    // terrain without a grid) gives the empty rectangle; bounds beyond the integer range
    // saturate.
    static PixelRect getPixelRect(float unitsPerPixel, uint32_t heightMapSize, float halfHeightMapSize, uint32_t size,
                                  float x0, float z0, float x1, float z1);
    static PixelRect getPixelRect(const BaseTerrain& terrain, uint32_t size, float x0, float z0, float x1, float z1);

    // The info pixel under position f (in info pixels) of a row of infoSize pixels, and the
    // neighbour that counts when f lies near its edge (else the pixel itself).
    static void getInfoPixels(float f, uint32_t infoSize, uint32_t& pixel, uint32_t& neighbour);

    // Null names no info layer; an unknown layer or one without a map leaves the physics alone.
    static void updateTipCollisionMap(BitVector* bits, TerrainTransformGroup* terrainNode, const char* infoLayerName,
                                      uint32_t infoChannel, uint32_t collisionMask, uint32_t size, uint32_t startX,
                                      uint32_t startZ, uint32_t endX, uint32_t endZ);
    static void updatePlacementCollisionMap(BitVector* bits, TerrainTransformGroup* terrainNode,
                                            uint32_t collisionMask, uint32_t size, uint32_t startX, uint32_t startZ,
                                            uint32_t endX, uint32_t endZ);
};
