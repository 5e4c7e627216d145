#pragma once

#include "engine/terrain/DensityMapHeightGrid.h"

#include <cstdint>
#include <vector>

class BitVector;
class DensityMap;

// The channels of a layer that hold heap levels and their height types.
struct DensityMapHeightChannels
{
    uint32_t heightFirstChannel;
    uint32_t heightNumChannels;
    uint32_t typeFirstChannel;
    uint32_t typeNumChannels;
};

// A rectangle of the height map copied into 16-bit cell codes, with the breadth-first work
// list that moves material one level at a time. Cell (i, j) stands for map pixel
// (left + i, top + j).
class DensityMapHeightWindow
{
public:
    static constexpr uint16_t LevelMask = 0x3FF;
    static constexpr uint16_t Changed = 0x400;
    static constexpr uint16_t Queued = 0x800;
    // Material of another height type; always together with Blocked.
    static constexpr uint16_t OtherType = 0x1000;
    static constexpr uint16_t PartlyBlocked = 0x2000;
    static constexpr uint16_t Blocked = 0x4000;
    static constexpr uint16_t PassThrough = 0x8000;

    DensityMapHeightWindow(int32_t left, int32_t top, uint32_t width, uint32_t height);

    int32_t getLeft() const { return m_left; }
    int32_t getTop() const { return m_top; }
    uint32_t getWidth() const { return m_width; }
    uint32_t getHeight() const { return m_height; }
    uint16_t& cell(uint32_t i, uint32_t j) { return m_cells[j * m_width + i]; }
    uint16_t cell(uint32_t i, uint32_t j) const { return m_cells[j * m_width + i]; }

    // A cell may not be filled above its cap; removal only takes levels above it.
    void setCap(std::vector<uint16_t> cap) { m_cap = std::move(cap); }
    bool hasCap() const { return !m_cap.empty(); }
    uint16_t& capAt(uint32_t i, uint32_t j) { return m_cap[j * m_width + i]; }

    // Copies the map's pixels into cell codes: off the map, collision value 1 and material of
    // another type block a cell, collision values 2 and 3 block it partly.
    void fill(const DensityMap& map, const DensityMapHeightChannels& channels, uint32_t heightType,
              const BitVector* collisionMap);

    // Marks the cells of a parallelogram given in window cells (corner, two edges): pass-through
    // cells let searches go on without taking material, the others block.
    void markArea(float startX, float startY, float edge1X, float edge1Y, float edge2X, float edge2Y,
                  bool passThrough);

    // Places one level on the first cell, breadth-first from the seed and its rings, that can
    // take it without a neighbour step steeper than the slopes. A seed on the window's border
    // takes nothing (its neighbours lie outside).
    bool addLevel(uint32_t sx, uint32_t sy, uint32_t ringCount, uint32_t maxLevel,
                  const DensityMapHeightGrid::SlopeParams& slopes, bool spreadAtCap);
    // Takes one level from the first cell that can lose it; reports that cell.
    bool removeLevel(uint32_t sx, uint32_t sy, uint32_t ringCount, const DensityMapHeightGrid::SlopeParams& slopes,
                     uint32_t& fromX, uint32_t& fromY);

    // Writes the changed inner cells into the map and announces them once.
    void writeBack(DensityMap& map, const DensityMapHeightChannels& channels, uint32_t heightType) const;

    // The map rectangle [x0, x1) x [y0, y1) of the inner cells that lie on a map of the given size.
    static void changedRect(int32_t left, int32_t top, uint32_t width, uint32_t height, uint32_t mapWidth,
                            uint32_t mapHeight, uint32_t& x0, uint32_t& y0, uint32_t& x1, uint32_t& y1);

private:
    bool isInner(int32_t i, int32_t j) const
    {
        return i > 0 && j > 0 && i < static_cast<int32_t>(m_width) - 1 && j < static_cast<int32_t>(m_height) - 1;
    }
    // Kept inline: the searches queue every cell they reach through it.
    void queue(int32_t i, int32_t j)
    {
        m_workList[m_workEnd++] = uint32_t(i) | (uint32_t(j) << 16);
        m_cells[size_t(j) * m_width + size_t(i)] |= Queued;
        m_boxMinX = i < m_boxMinX ? i : m_boxMinX;
        m_boxMinY = j < m_boxMinY ? j : m_boxMinY;
        m_boxMaxX = i > m_boxMaxX ? i : m_boxMaxX;
        m_boxMaxY = j > m_boxMaxY ? j : m_boxMaxY;
    }
    // Queues the inner, unblocked, not yet queued neighbours of (x, y) that `wanted` takes,
    // given the neighbour's code and the spread towards it.
    template <typename Wanted>
    void queueNeighbours(int32_t x, int32_t y, const DensityMapHeightGrid::SlopeParams& slopes, Wanted wanted);
    void seed(uint32_t sx, uint32_t sy, uint32_t ringCount);
    void clearQueuedMarks();

    int32_t m_left;
    int32_t m_top;
    uint32_t m_width;
    uint32_t m_height;
    std::vector<uint16_t> m_cells;
    std::vector<uint16_t> m_cap;
    // Entries: column in the low 16 bits, row in the high 16 bits. A search queues every cell
    // at most once, so one entry per cell is room enough.
    std::vector<uint32_t> m_workList;
    size_t m_workFront = 0;
    size_t m_workEnd = 0;
    int32_t m_boxMinX = 0;
    int32_t m_boxMinY = 0;
    int32_t m_boxMaxX = 0;
    int32_t m_boxMaxY = 0;
};
