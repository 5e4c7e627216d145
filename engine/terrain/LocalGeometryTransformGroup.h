#pragma once

#include "engine/scene/TransformGroup.h"
#include "engine/scene/UpdateableRendered.h"

#include <cstdint>
#include <vector>

class BxShape;
class IRenderDevice;
struct TerrainDetailLayerDesc;

// A group whose contents are generated in square cells around the camera: a grid of cell
// shapes that scrolls with the camera like a ring buffer, a per-frame pass that builds, shows,
// hides and clears cells by distance, and a list of cells cleared at the next frame. The
// subclass makes the shapes and fills and empties the cells.
class LocalGeometryTransformGroup : public TransformGroup, public UpdateableRendered
{
public:
    enum CellFlags : uint16_t
    {
        CellPendingClear = 0x1,
        CellBuilt = 0x2,
        CellQueued = 0x4,
    };

    struct Cell
    {
        BxShape* shape = nullptr;
        int16_t cellX = 0;
        int16_t cellZ = 0;
        float minDistanceSq = 0.0f;
        float maxDistanceSq = 0.0f;
        float centreX = 0.0f;
        float centreZ = 0.0f;
        uint16_t flags = 0;
        float timeOutOfRangeMs = 0.0f;
        uint8_t isVisible = 0;
        uint8_t subclassFlag = 0;
        uint32_t subclassValue = 0;
    };

    static constexpr float DefaultViewDistance = 50.0f;
    static constexpr float CellKeepTimeMs = 2000.0f;
    static constexpr uint32_t InitialPendingClearCapacity = 32;
    static constexpr uint32_t PendingClearGrowth = 16;
    // setCellExtent reports larger growth of the extent.
    static constexpr float ExtentExpansionWarning = 1.25f;
    // The first of the two bits of a cell shape's flags that carry the decal layer.
    static constexpr uint32_t DecalLayerShift = 18;

    LocalGeometryTransformGroup(const char* name, const TerrainDetailLayerDesc& desc);
    ~LocalGeometryTransformGroup() override;

    void notifyStateChanged(uint32_t change, uint32_t source) override;
    void updateRendered(RenderContext* view, RenderStats* stats, float frameTimeMs) override;

    virtual bool isReadyToBuild() = 0;
    // True when the cell received geometry.
    virtual bool buildCell(Cell& cell, IRenderDevice* device) = 0;
    // Must accept a cell that holds nothing.
    virtual void clearCell(Cell& cell, IRenderDevice* device) = 0;
    virtual BxShape* createCellShape(const char* name, IRenderDevice* device) = 0;
    virtual void onViewDistanceChanged() = 0;

    void setViewDistance(float distance);
    void setCellExtent(float extent);
    void createCellGrid(IRenderDevice* device);
    // A rectangle of cell indices whose contents are out of date; cells outside the grid are
    // ignored. With immediate set, built cells disappear at once.
    void invalidateRegion(int32_t cellX, int32_t cellZ, int32_t width, int32_t depth, bool immediate);
    // The load balancer's build of the grid entry of (cellX, cellZ).
    bool buildCellAt(int32_t cellX, int32_t cellZ, IRenderDevice* device);

    float getCellSize() const { return m_cellSize; }
    float getCellExtent() const { return m_cellExtent; }
    float getBaseViewDistance() const { return m_baseViewDistance; }
    float getViewDistance() const { return m_viewDistance; }
    float getMaxViewDistance() const { return m_maxViewDistance; }
    uint32_t getDecalLayer() const { return m_decalLayer; }
    int32_t getGridSize() const { return m_gridSize; }
    int32_t getGridOriginX() const { return m_gridOriginX; }
    int32_t getGridOriginZ() const { return m_gridOriginZ; }
    // Grid entry (column, row), or null outside the grid.
    Cell* getGridCell(int32_t column, int32_t row) const;
    uint32_t getNumPendingClears() const { return m_numPendingClears; }
    uint32_t getPendingClearCapacity() const { return m_pendingClearCapacity; }
    Cell* getPendingClear(uint32_t i) const { return m_pendingClears[i]; }
    bool isRegistered() const { return m_isRegistered; }
    uint32_t getNumCellsBuiltThisFrame() const { return m_numCellsBuiltThisFrame; }

protected:
    // The subclass snaps the cell size before the grid exists.
    void setCellSize(float size) { m_cellSize = size; }
    // A subclass's buildCell counts the cells that produced geometry.
    void countBuiltCell() { ++m_numCellsBuiltThisFrame; }

private:
    void updateViewDistance();
    void cellPass(float camX, float camZ, IRenderDevice* device, float frameTimeMs);
    void scroll(int32_t shiftX, int32_t shiftZ, IRenderDevice* device);
    void resetCell(Cell& cell, int32_t dx, int32_t dz, IRenderDevice* device);
    bool buildCellNow(Cell& cell, IRenderDevice* device);
    void clearCellNow(Cell& cell, IRenderDevice* device);
    void queueCell(Cell& cell);
    void unqueueCell(Cell& cell);
    void appendPendingClear(Cell& cell);
    void setCellCentre(Cell& cell) const;
    void resetAllCells(int32_t dx, int32_t dz, IRenderDevice* device);
    const Cell& cellAt(int32_t column, int32_t row) const;
    Cell& cellAt(int32_t column, int32_t row)
    {
        return const_cast<Cell&>(static_cast<const LocalGeometryTransformGroup*>(this)->cellAt(column, row));
    }

    float m_cellSize;
    float m_cellExtent;
    uint32_t m_numCellsBuiltThisFrame = 0;
    uint32_t m_decalLayer;
    float m_baseViewDistance = DefaultViewDistance;
    float m_viewDistance = 0.0f;
    float m_maxViewDistance = 0.0f;
    // Never resized after the grid is made: the pointers stay valid. The grid is a ring over
    // them: grid column c of row r is record (c + m_ringX, r + m_ringZ), wrapped.
    std::vector<Cell> m_cellRecords;
    int32_t m_ringX = 0;
    int32_t m_ringZ = 0;
    // The pass's squared near and far x distances of each grid column.
    std::vector<float> m_columnDistances;
    int32_t m_gridSize = 0;
    int32_t m_gridOriginX = 0;
    int32_t m_gridOriginZ = 0;
    float m_cellKeepTimeMs = CellKeepTimeMs;
    // 32-bit: a grid of more than 255 cells per side holds more cells than 16 bits count.
    uint32_t m_numPendingClears = 0;
    uint32_t m_pendingClearCapacity = 0;
    std::vector<Cell*> m_pendingClears;
    bool m_isRegistered = false;
    // The device of the last pass, for clears outside it.
    IRenderDevice* m_device = nullptr;
};

// The engine-wide queue of cells just outside the view distance; the scene renderer builds
// the nearest one each frame.
class LocalGeometryLoadBalancer
{
public:
    struct Entry
    {
        LocalGeometryTransformGroup* group;
        float worldX;
        float worldZ;
        int16_t cellX;
        int16_t cellZ;
    };

    static LocalGeometryLoadBalancer& getInstance();

    void addCell(LocalGeometryTransformGroup* group, int32_t cellX, int32_t cellZ, float worldX, float worldZ);
    // The first match gives way to the last entry.
    void removeCell(const LocalGeometryTransformGroup* group, int32_t cellX, int32_t cellZ);
    void removeGroup(const LocalGeometryTransformGroup* group);
    // Builds queued cells nearest first until one produced geometry, a group was not ready,
    // or the queue is empty.
    void buildNearestCell(RenderContext* view);

    const std::vector<Entry>& getEntries() const { return m_entries; }

private:
    LocalGeometryLoadBalancer() = default;
    void removeAt(size_t index);

    std::vector<Entry> m_entries;
};
