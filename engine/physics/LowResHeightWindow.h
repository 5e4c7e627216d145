#pragma once

#include "base/math/Vector3.h"

#include <cstdint>
#include <vector>

class Bt2ScenegraphPhysicsContext;

// A coarse height field in a square window of cells that follows the viewer, filled a few
// vertices per update by downward probes into the physics world. Vertex (c, r) lies at world
// (cellSize x (originX + c), cellSize x (originZ + r)); cell (c, r) spans vertices (c, r) to
// (c + 1, r + 1). A vertex whose world indices are both multiples of 4 is of level 4, both
// even level 2, else level 1: the coarse levels are probed first and stand in for their
// block's cells until the finer vertices arrive.
class LowResHeightWindow
{
public:
    struct Vertex
    {
        float height = 0.0f;
        uint32_t stamp = 0;
        bool valid = false;
    };
    struct Cell
    {
        float maxHeight = 0.0f;
        bool valid = false;
    };

    static constexpr uint32_t MaxCells = 1024;
    // Probes start this far above the viewer and reach twice as far down.
    static constexpr float ProbeHeight = 40.0f;
    static constexpr float ProbeLength = 80.0f;

    // The sides must lie in 1 .. MaxCells and the cell size must be finite and positive
    // (isValidWindow).
    LowResHeightWindow(uint32_t cellsX, uint32_t cellsZ, int32_t probeMask, uint32_t refreshesPerUpdate, float cellSize);

    static bool isValidWindow(int64_t cellsX, int64_t cellsZ, float cellSize);

    // Moves the window onto the viewer, then probes up to refreshesPerUpdate vertices, the
    // invalid ones nearest the viewer and ahead of him first, then the stalest. Nothing
    // for a viewer position that is not finite.
    void update(Bt2ScenegraphPhysicsContext& context, const Vector3& position, const Vector3& direction,
                float cosThreshold);
    // Centres the window on the viewer, snapped to whole cells; what both windows cover is kept.
    void move(const Vector3& position);
    // Stores a probed height at the vertex and recomputes the cells that read it.
    void refreshVertex(uint32_t column, uint32_t row, float height);
    // The distance at which the ray meets a cell's top, or maxDistance.
    float raycast(const Vector3& origin, const Vector3& direction, float maxDistance) const;

    uint32_t getCellsX() const { return m_cellsX; }
    uint32_t getCellsZ() const { return m_cellsZ; }
    uint32_t getVerticesX() const { return m_verticesX; }
    uint32_t getVerticesZ() const { return m_verticesZ; }
    float getCellSize() const { return m_cellSize; }
    int32_t getProbeMask() const { return m_probeMask; }
    uint32_t getRefreshesPerUpdate() const { return m_refreshesPerUpdate; }
    int32_t getOriginX() const { return m_originX; }
    int32_t getOriginZ() const { return m_originZ; }
    uint32_t getUpdateCounter() const { return m_updateCounter; }
    // No bounds checks.
    const Vertex& getVertex(uint32_t column, uint32_t row) const { return m_vertices[row * m_verticesX + column]; }
    const Cell& getCell(uint32_t column, uint32_t row) const { return m_cells[row * m_cellsX + column]; }
    // 4, 2 or 1, from the vertex's world indices.
    uint32_t getVertexLevel(uint32_t column, uint32_t row) const;
    // The probes of the last update, in the order made.
    uint32_t getLastRefreshCount() const { return m_lastRefreshCount; }

private:
    void refresh(Bt2ScenegraphPhysicsContext& context, const Vector3& position, const Vector3& direction,
                 float cosThreshold);
    void collectInvalid(const Vector3& direction, float cosThreshold);
    void collectStale();
    void probe(Bt2ScenegraphPhysicsContext& context, const Vector3& position, uint32_t index);
    void computeCell(uint32_t column, uint32_t row);
    // Folds the vertex into the cell's maximum when it exists and is valid.
    void addCorner(int64_t column, int64_t row, float& maxHeight, bool& valid) const;

    uint32_t m_cellsX;
    uint32_t m_cellsZ;
    uint32_t m_verticesX;
    uint32_t m_verticesZ;
    float m_cellSize;
    int32_t m_probeMask;
    uint32_t m_refreshesPerUpdate;
    int32_t m_originX = 0;
    int32_t m_originZ = 0;
    uint32_t m_updateCounter = 0;
    uint32_t m_lastRefreshCount = 0;
    std::vector<Vertex> m_vertices;
    std::vector<Cell> m_cells;
    // The sort keys of one update's candidates, kept to spare the allocation each frame.
    std::vector<uint64_t> m_candidates;
};
