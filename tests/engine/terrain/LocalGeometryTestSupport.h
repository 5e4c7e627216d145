#pragma once

// A local-geometry group that records what the cell pass and the load balancer ask of it,
// and a profile with the foliage view-distance factors at 1.

#include "engine/entity/EntityClassId.h"
#include "engine/profile/HardwareScalability.h"
#include "engine/render/RenderContext.h"
#include "engine/render/RenderStats.h"
#include "engine/scene/BxShape.h"
#include "engine/terrain/LocalGeometryTransformGroup.h"
#include "engine/terrain/TerrainDesc.h"

#include <cstdint>
#include <map>
#include <vector>

namespace localgeometrytest
{
struct ProfileScope
{
    ProfileScope()
    {
        profile.settings.foliageViewDistanceCoeff = 1.0f;
        profile.settings.minFoliageGridDistanceCoeff = 1.0f;
        HardwareScalability::setCurrent(&profile);
    }
    ~ProfileScope() { HardwareScalability::setCurrent(nullptr); }
    HardwareScalability profile;
};

inline TerrainDetailLayerDesc cellDesc(float cellSize)
{
    TerrainDetailLayerDesc desc;
    desc.cellSize = cellSize;
    return desc;
}

class RecordingGroup : public LocalGeometryTransformGroup
{
public:
    RecordingGroup(const char* name, float cellSize, float viewDistance = 50.0f)
        : LocalGeometryTransformGroup(name, cellDesc(cellSize))
    {
        setViewDistance(viewDistance);
    }

    void markFoliage() { addClassId(EntityClassId::FoliageTransform); }
    bool isReadyToBuild() override { return ready; }
    bool buildCell(Cell& cell, IRenderDevice*) override
    {
        // A cell filled while it still holds contents loses them.
        if (held[&cell])
            ++leaks;
        held[&cell] = produce;
        builds.push_back({cell.cellX, cell.cellZ});
        if (produce)
            countBuiltCell();
        return produce;
    }
    void clearCell(Cell& cell, IRenderDevice*) override
    {
        held[&cell] = false;
        clears.push_back({cell.cellX, cell.cellZ});
    }
    BxShape* createCellShape(const char* name, IRenderDevice*) override { return new BxShape(name, nullptr); }
    void onViewDistanceChanged() override { ++viewDistanceChanges; }

    // The record of the cell with these indices, or null when the grid does not hold it.
    Cell* find(int32_t cellX, int32_t cellZ) const
    {
        Cell* cell = getGridCell(cellX - getGridOriginX(), cellZ - getGridOriginZ());
        return cell != nullptr && cell->cellX == cellX && cell->cellZ == cellZ ? cell : nullptr;
    }
    uint32_t countFlags(uint16_t flags) const
    {
        uint32_t n = 0;
        for (int32_t z = 0; z < getGridSize(); ++z)
            for (int32_t x = 0; x < getGridSize(); ++x)
                n += (getGridCell(x, z)->flags & flags) == flags ? 1 : 0;
        return n;
    }

    struct Index
    {
        int32_t x, z;
        bool operator==(const Index&) const = default;
    };
    bool ready = true;
    bool produce = true;
    uint32_t leaks = 0;
    uint32_t viewDistanceChanges = 0;
    std::map<const Cell*, bool> held;
    std::vector<Index> builds;
    std::vector<Index> clears;
};

// One frame: the group's pass, then the balancer, as the scene renderer runs them.
struct Frame
{
    RenderContext view;
    RenderStats stats;

    void run(std::vector<LocalGeometryTransformGroup*> groups, float x, float z, float frameTimeMs = 16.0f,
             bool balance = true)
    {
        view.cameraPosition = Vector3(x, 0.0f, z);
        stats = RenderStats();
        for (LocalGeometryTransformGroup* g : groups)
            g->updateRendered(&view, &stats, frameTimeMs);
        if (balance)
            LocalGeometryLoadBalancer::getInstance().buildNearestCell(&view);
    }
};
} // namespace localgeometrytest
