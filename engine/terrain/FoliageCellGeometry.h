#pragma once

#include <cstdint>

// One vertex of a foliage block mesh: twelve normalised s16 in three 4-wide attributes
// (position and normal x, uv and normal yz, tangent). Positions cover -16 .. 16 units,
// texture coordinates -8 .. 8.
struct FoliageBlockVertex
{
    int16_t values[12];

    // Null normals read (0, 1, 0), null tangents (1, 0, 0, 0), null uv (0, 0).
    static FoliageBlockVertex pack(const float* position, const float* uv, const float* normal, const float* tangent);
};
static_assert(sizeof(FoliageBlockVertex) == 24);

// One placed plant as one LOD draws it.
struct FoliageInstanceData
{
    int16_t offsetHeight[4]; // x offset, terrain height, z offset, random
    int16_t scales[2];       // width, height
    uint8_t normal[4];
    int16_t texCoordScale[2];
    int16_t texCoordOffset[2];

    // Offset from the cell centre over the cell size.
    static int16_t packOffset(float offset, float cellSize);
    // Terrain height over the terrain's height scale, centred on half of it.
    static int16_t packHeight(float height, float heightScale);
    static int16_t packRandom(float shapeFraction, float tileRandom);
    // Scales cover -8 .. 8.
    static int16_t packScale(float scale);
    static int16_t packUnit(float value);
    // A zero normal packs as (0, 0, 0) in signed terms (127 each).
    static void packNormal(const float* normal, uint8_t out[4]);
};
static_assert(sizeof(FoliageInstanceData) == 24);
