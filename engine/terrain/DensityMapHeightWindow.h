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
    // Reserved: the searches keep their queued marks beside the cells.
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
    // A cell changed from outside ends the search that addLevel would resume.
    uint16_t& cell(uint32_t i, uint32_t j)
    {
        m_resumable = false;
        return m_cells[j * m_width + i];
    }
    uint16_t cell(uint32_t i, uint32_t j) const { return m_cells[j * m_width + i]; }

    // A cell may not be filled above its cap; removal only takes levels above it.
    void setCap(std::vector<uint16_t> cap)
    {
        m_cap = std::move(cap);
        m_resumable = false;
    }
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
    // takes nothing (its neighbours lie outside). A call with the same arguments as the last,
    // successful one replays the recorded search: only the pops of cells that a fill changed,
    // or their neighbours, are decided again, and the record is kept past a pop that now fills.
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
    void queue(int32_t i, int32_t j) { queueAt(uint32_t(j) * m_width + uint32_t(i)); }
    void queueAt(uint32_t at)
    {
        m_queuePos[at] = uint32_t(m_workEnd);
        m_workList[m_workEnd++] = at;
    }
    bool isQueued(uint32_t at) const { return m_queuePos[at] != NotListed; }
    // Queues the inner, unblocked, not yet queued neighbours of cell `at` that `wanted` takes,
    // given the neighbour's code and the spread towards it.
    template <typename Wanted>
    void queueNeighbours(uint32_t at, const DensityMapHeightGrid::SlopeParams& slopes, Wanted wanted);
    void seed(uint32_t sx, uint32_t sy, uint32_t ringCount);
    // The highest level a cell may be filled to: maxLevel, or its cap when lower.
    int32_t levelLimit(uint32_t at, uint32_t maxLevel) const;
    // Whether the cell at `level` can take one more without a step to a neighbour steeper than
    // the slopes; a partly blocked cell disregards the neighbours `queued` says are not queued.
    template <typename QueuedTest>
    bool takesLevel(uint32_t at, int32_t level, bool partly, const DensityMapHeightGrid::SlopeParams& slopes,
                    QueuedTest queued) const;
    struct SearchKey
    {
        uint32_t sx, sy, ringCount, maxLevel;
        DensityMapHeightGrid::SlopeParams slopes;
        bool spreadAtCap;
    };
    // Forgets the last search's queued and popped cells.
    void endSearch();
    void clearSuspects();
    enum class Resume
    {
        Filled,
        Failed,
        // Rewound to the recorded search's last pop: the search goes on from there.
        GoOn,
    };
    // Resumes the recorded search after the last fill. Where a pop before the last now decides
    // otherwise, the search is repaired from there (repairFrom) and ends filled or failed.
    Resume resumeAfterLastFill(uint32_t maxLevel, const DensityMapHeightGrid::SlopeParams& slopes, bool spreadAtCap);
    // Pops the cell at the list's front: fills it (true) or queues what it reaches.
    bool popNext(uint32_t maxLevel, const DensityMapHeightGrid::SlopeParams& slopes, bool spreadAtCap);
    // Runs the search again from the recorded pop `place`, whose queued cells now differ, with the
    // record before it kept. Only cells whose queue place moves (lost or gained by a pop, or
    // queued by a moved cell, with what they queued), the cells beside them and the pops a fill
    // touched decide again;
    // every other pop queues what it queued in the record, in the same order, so the result is
    // the fresh search's.
    bool repairFrom(size_t place, uint32_t maxLevel,
                    const DensityMapHeightGrid::SlopeParams& slopes, bool spreadAtCap);
    void markMoved(uint32_t at);
    // A fill ends the search: the record now holds it as its last pop.
    void recordFill(uint32_t at, const SearchKey& key);
    enum class Replay
    {
        Same,
        Fills,
        Differs,
    };
    // How the recorded search's pop `place` decides with the cells as they are now: as recorded,
    // filling its cell, or otherwise.
    Replay replay(size_t place, uint32_t maxLevel, const DensityMapHeightGrid::SlopeParams& slopes,
                  bool spreadAtCap) const;
    // The last search as it stood before its pop `place`.
    void rewindTo(size_t place);

    static bool sameKey(const SearchKey& a, const SearchKey& b);

    int32_t m_left;
    int32_t m_top;
    uint32_t m_width;
    uint32_t m_height;
    std::vector<uint16_t> m_cells;
    std::vector<uint16_t> m_cap;
    // Per cell 1 when it lies strictly inside the window (the searches queue only those), and
    // the index steps to the eight neighbours in neighbour order.
    std::vector<uint8_t> m_inner;
    int32_t m_offsets[8];
    // Entries: cell indices in search order. A search queues every cell at most once, so one
    // entry per cell is room enough.
    std::vector<uint32_t> m_workList;
    size_t m_workFront = 0;
    size_t m_workEnd = 0;
    // Per cell its place in the list (queued) and the place it was taken from the list at
    // (popped), NotListed if none; per place the list's end when it was taken.
    static constexpr uint32_t NotListed = 0xFFFFFFFFu;
    std::vector<uint32_t> m_queuePos;
    std::vector<uint32_t> m_popIndex;
    std::vector<uint32_t> m_endBefore;
    // One bit per recorded pop whose cell or a neighbour of it a fill changed since it was
    // recorded or last found the same.
    std::vector<uint64_t> m_suspects;
    // The record a repair runs against, and per cell its repair marks.
    std::vector<uint32_t> m_oldList;
    std::vector<uint32_t> m_oldEndBefore;
    std::vector<uint32_t> m_oldPopIndex;
    std::vector<uint8_t> m_repairMarks;
    std::vector<uint32_t> m_repairStack;
    bool m_resumable = false;
    SearchKey m_lastKey{};
    uint32_t m_lastFilled = 0;
};
