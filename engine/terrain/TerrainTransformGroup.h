#pragma once

#include "engine/scene/TransformGroup.h"
#include "engine/terrain/BaseTerrain.h"
#include "engine/terrain/TerrainDesc.h"

class StreamQueue;

// The node of a height-field terrain, built from its description. It keeps the description
// (with one reference on its material) for the terrain renderer, which does not exist yet:
// the node draws nothing. Clones are plain transform groups.
class TerrainTransformGroup : public TransformGroup
{
public:
    TerrainTransformGroup(const char* name, const TerrainDesc& desc, StreamQueue* queue);
    ~TerrainTransformGroup() override;

    const TerrainDesc& getDesc() const { return m_desc; }
    const BaseTerrain& getTerrain() const { return m_terrain; }
    BaseTerrain& getTerrain() { return m_terrain; }
    IPhysicsTerrain* getNodeTerrain() override { return &m_terrain; }
    StreamQueue* getStreamQueue() const { return m_queue; }

private:
    TerrainDesc m_desc;
    BaseTerrain m_terrain;
    StreamQueue* m_queue;
};
