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

    // The cells stay empty until the layer's geometry is built here.
    bool buildCell(Cell&, IRenderDevice*) override { return false; }
    void clearCell(Cell&, IRenderDevice*) override {}
    BxShape* createCellShape(const char* name, IRenderDevice*) override { return makeCellShape(name); }
    void onViewDistanceChanged() override {}
    bool stream(IRenderDevice* renderDevice, IAudioDevice*, LuaScriptSystem*) override
    {
        return streamEmptyCells(renderDevice);
    }

private:
    TerrainDetailLayerDesc m_desc;
    bool m_active;
};
