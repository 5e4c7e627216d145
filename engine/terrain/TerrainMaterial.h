#pragma once

#include "engine/material/BxMaterial.h"

class TerrainTransformGroup;

// A material bound to a terrain: its level of detail switches where the terrain starts
// blending to its far level, so that a patch and its material change together.
class TerrainMaterial : public BxMaterial
{
public:
    // The terrain is not owned and must outlive the material's draws; null keeps level 0.
    TerrainMaterial(const MaterialDesc& desc, const TerrainTransformGroup* terrain);

    const TerrainTransformGroup* getTerrain() const { return m_terrain; }
    // 1 from the nearer of the two blend starts, less the shape's bounding radius, on; else 0.
    uint32_t getLodLevel(const BxShape* shape, float distance) const override;
    bool hasLodLevels() const override { return true; }

private:
    const TerrainTransformGroup* m_terrain;
};
