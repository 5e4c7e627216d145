/*
 * Picks the detail level of a terrain's material by comparing a distance with the terrain's blend
 * starts.
 */
#include "engine/terrain/TerrainMaterial.h"

#include "base/math/BoundingVolume.h"
#include "engine/scene/BxShape.h"
#include "engine/scene/Geometry.h"
#include "engine/terrain/TerrainTransformGroup.h"

#include <algorithm>

TerrainMaterial::TerrainMaterial(const MaterialDesc& desc, const TerrainTransformGroup* terrain)
    : BxMaterial(desc), m_terrain(terrain)
{
}

uint32_t TerrainMaterial::getLodLevel(const BxShape* shape, float distance) const
{
    if (m_terrain == nullptr)
        return 0;
    const BaseTerrain& terrain = m_terrain->getTerrain();
    float radius = 0.0f;
    if (shape != nullptr && shape->getGeometry() != nullptr && shape->getGeometry()->getBoundingVolume() != nullptr)
        radius = shape->getGeometry()->getBoundingVolume()->getRadius();
    // The bound is inclusive: with blend starts 100 and 80 and radius 15, distance 65 gives 1 and
    // 64 gives 0.
    return distance >= std::min(terrain.getLodBlendStart(), terrain.getLodBlendStartDynamic()) - radius ? 1u : 0u;
}
