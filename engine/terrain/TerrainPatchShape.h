#pragma once

#include "engine/scene/BxShape.h"

class GeoMipMappingTerrainPatch;
class TerrainTransformGroup;

// The shape of one terrain patch; the patch is its geometry. The renderer recognises it by its
// class bit and instances it with the patch's sample offset and neighbour LODs.
class TerrainPatchShape : public BxShape
{
public:
    TerrainPatchShape(const char* name, TerrainTransformGroup* terrainNode, GeoMipMappingTerrainPatch* patch,
                      bool castShadowMap);

    GeoMipMappingTerrainPatch* getPatch() const { return m_patch; }
    TerrainTransformGroup* getTerrainNode() const { return m_terrainNode; }

private:
    GeoMipMappingTerrainPatch* m_patch;
    TerrainTransformGroup* m_terrainNode;
};
