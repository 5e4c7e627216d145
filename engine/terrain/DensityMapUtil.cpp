/*
 * Maps terrain positions and offsets between world units and the unit square, all with the same
 * half extent h, so each pair of functions inverts the other while h is not zero.
 */
#include "engine/terrain/DensityMapUtil.h"

#include "engine/terrain/BaseTerrain.h"

namespace
{
// Half the terrain's world extent.
float halfExtent(const BaseTerrain* terrain)
{
    return terrain->getHalfHeightMapSize() * terrain->getUnitsPerPixel();
}
} // namespace

void DensityMapUtil::worldToUV(const BaseTerrain* terrain, float* u, float* v, float x, float z)
{
    const float h = halfExtent(terrain);
    *u = (h + x) / (h + h);
    *v = (h + z) / (h + h);
}

void DensityMapUtil::worldVectorToUV(const BaseTerrain* terrain, float* u, float* v, float dx, float dz)
{
    // An offset has no origin, so h is not added: with h at 1024, a dx of 512 gives 0.25.
    const float h = halfExtent(terrain);
    *u = dx / (h + h);
    *v = dz / (h + h);
}

void DensityMapUtil::uvToWorld(const BaseTerrain* terrain, float* x, float* z, float u, float v)
{
    const float h = halfExtent(terrain);
    *x = (h + h) * u - h;
    *z = (h + h) * v - h;
}

void DensityMapUtil::uvVectorToWorld(const BaseTerrain* terrain, float* x, float* z, float du, float dv)
{
    const float h = halfExtent(terrain);
    *x = (h + h) * du;
    *z = (h + h) * dv;
}
