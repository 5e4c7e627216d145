#pragma once

#include "engine/scene/TransformGroup.h"
#include "engine/terrain/TerrainDesc.h"

class StreamQueue;
class TerrainTransformGroup;

// A detail layer of a terrain (grass cover, decals) on a density map. It holds its own
// reference to the description's density map and material; the cells it will draw come
// with the detail renderer. Clones are plain transform groups.
class TerrainLayerTransformGroup : public TransformGroup
{
public:
    TerrainLayerTransformGroup(const char* name, const TerrainDetailLayerDesc& desc, TerrainTransformGroup* terrain,
                               bool active, StreamQueue* queue);
    ~TerrainLayerTransformGroup() override;

    const TerrainDetailLayerDesc& getDesc() const { return m_desc; }
    TerrainTransformGroup* getTerrain() const { return m_terrain; }
    bool isActive() const { return m_active; }
    StreamQueue* getStreamQueue() const { return m_queue; }

private:
    TerrainDetailLayerDesc m_desc;
    TerrainTransformGroup* m_terrain;
    bool m_active;
    StreamQueue* m_queue;
};
