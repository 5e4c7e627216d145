#pragma once

#include "engine/terrain/TerrainDesc.h"
#include "engine/terrain/TerrainDetailTransformGroup.h"

class StreamQueue;
class TerrainTransformGroup;

// A detail layer of a terrain (grass cover, decals) on a density map. Its detail base
// holds the reference to the density map, the layer one to the material; the cells it will draw come
// with the detail renderer. Clones are plain transform groups.
class TerrainLayerTransformGroup : public TerrainDetailTransformGroup
{
public:
    TerrainLayerTransformGroup(const char* name, const TerrainDetailLayerDesc& desc, TerrainTransformGroup* terrain,
                               bool active, StreamQueue* queue);
    ~TerrainLayerTransformGroup() override;

    const TerrainDetailLayerDesc& getDesc() const { return m_desc; }
    bool isActive() const { return m_active; }
    StreamQueue* getStreamQueue() const { return m_queue; }

private:
    TerrainDetailLayerDesc m_desc;
    bool m_active;
    StreamQueue* m_queue;
};
