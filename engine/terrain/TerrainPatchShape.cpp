/*
 * Sets up a patch shape: it receives shadows in either case, casts them only if asked, and carries
 * the class bit that identifies it.
 */
#include "engine/terrain/TerrainPatchShape.h"

#include "engine/entity/EntityClassId.h"
#include "engine/terrain/GeoMipMappingTerrainPatch.h"

TerrainPatchShape::TerrainPatchShape(const char* name, TerrainTransformGroup* terrainNode,
                                     GeoMipMappingTerrainPatch* patch, bool castShadowMap)
    : BxShape(name, patch), m_patch(patch), m_terrainNode(terrainNode)
{
    addClassId(EntityClassId::TerrainPatchShape);
    addShapeFlags(FlagReceiveShadows | (castShadowMap ? uint32_t(FlagCastsShadows) : 0u));
}
