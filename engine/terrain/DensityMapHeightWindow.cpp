/*
 * Moves heap material one level at a time inside a rectangular copy of a height map. Data runs
 * from fill and markArea, which build the cell codes, through addLevel and removeLevel, which
 * search breadth-first from a seed, to writeBack, which stores the changed cells. Both searches
 * share one work list whose popped entries stay in place, so the list, queue places and pop places
 * together record what a search did. addLevel keeps that record after a fill, and an equal next
 * call builds on it instead of seeding again. Code that alters cells by another route has to clear
 * m_resumable, because the record holds just for the cells it was made from.
 */
#include "engine/terrain/DensityMapHeightWindow.h"

#include "base/misc/BitVector.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapParallelogram.h"

#include <algorithm>
#include <bit>

namespace
{
// Straight neighbours first, then the diagonal ones.
constexpr int32_t NeighbourX[8] = {1, -1, 0, 0, 1, 1, -1, -1};
constexpr int32_t NeighbourY[8] = {0, 0, 1, -1, 1, -1, 1, -1};

// Four channels give 15, zero channels give 0. The case of 32 is split off because shifting a
// 32-bit value by its full width is undefined.
uint32_t channelMask(uint32_t numChannels)
{
    return numChannels >= 32 ? 0xFFFFFFFFu : (1u << numChannels) - 1u;
}

// Each pixel has two bits, low bit first, in row order: with a map 100 wide, pixel (3, 2) uses
// bits 406 and 407. A pixel beyond the end of the bit vector reads as 0, which fill treats as
// free.
uint32_t collisionValue(const BitVector& bits, uint32_t mapWidth, uint32_t x, uint32_t y)
{
    const uint64_t bit = (uint64_t(y) * mapWidth + x) * 2;
    if (bit + 1 >= bits.getNumBits())
        return 0;
    return uint32_t(bits.getBit(uint32_t(bit))) | (uint32_t(bits.getBit(uint32_t(bit + 1))) << 1);
}
} // namespace

// The per-cell arrays are sized from m_cells, so m_cells must stay declared before them in the
// class.
DensityMapHeightWindow::DensityMapHeightWindow(int32_t left, int32_t top, uint32_t width, uint32_t height)
    : m_left(left), m_top(top), m_width(width), m_height(height), m_cells(size_t(width) * height, 0),
      m_inner(m_cells.size(), 0), m_workList(m_cells.size()), m_queuePos(m_cells.size(), NotListed),
      m_popIndex(m_cells.size(), NotListed), m_endBefore(m_cells.size()), m_suspects((m_cells.size() + 63) / 64, 0)
{
    // Flat index steps, for a width of 10 for example +9 to the neighbour at (-1, 1). They hold
    // for inner cells alone: from column 0 a step of -1 would land at the end of the row above,
    // which is why searches queue no border cell.
    for (int k = 0; k < 8; ++k)
        m_offsets[k] = NeighbourY[k] * int32_t(width) + NeighbourX[k];
    for (uint32_t j = 0; j < height; ++j)
        for (uint32_t i = 0; i < width; ++i)
            m_inner[size_t(j) * width + i] = isInner(int32_t(i), int32_t(j)) ? 1 : 0;
}

// The seed fields decide which cells start the list and in what order, the others how a pop
// decides. A field added to SearchKey has to be compared here too, or a record made under other
// conditions would be resumed.
bool DensityMapHeightWindow::sameKey(const SearchKey& a, const SearchKey& b)
{
    return a.sx == b.sx && a.sy == b.sy && a.ringCount == b.ringCount && a.maxLevel == b.maxLevel &&
           a.slopes.slopeStraight == b.slopes.slopeStraight && a.slopes.slopeDiagonal == b.slopes.slopeDiagonal &&
           a.slopes.spreadStraight == b.slopes.spreadStraight && a.slopes.spreadDiagonal == b.slopes.spreadDiagonal &&
           a.spreadAtCap == b.spreadAtCap;
}

// Overwrites each cell code completely, dropping marks from an earlier markArea or search, so it
// has to come before both. Caps are left as they are.
void DensityMapHeightWindow::fill(const DensityMap& map, const DensityMapHeightChannels& channels,
                                  uint32_t heightType, const BitVector* collisionMap)
{
    const ChunkedBitSquare* store = map.getStore();
    const uint32_t mapWidth = map.getWidth();
    const uint32_t mapHeight = map.getHeight();
    const uint32_t levelMask = channelMask(channels.heightNumChannels);
    const uint32_t typeMask = channelMask(channels.typeNumChannels);
    m_resumable = false;
    for (uint32_t j = 0; j < m_height; ++j) {
        for (uint32_t i = 0; i < m_width; ++i) {
            const int64_t x = int64_t(m_left) + i;
            const int64_t y = int64_t(m_top) + j;
            uint16_t& c = cell(i, j);
            if (store == nullptr || x < 0 || y < 0 || x >= mapWidth || y >= mapHeight) {
                // Without a store or off the map the code is Blocked with level 0. The slope check
                // in takesLevel still reads that 0, so with a straight slope of 2 a cell next to
                // the map's edge rises to 2 at most.
                c = Blocked;
                continue;
            }
            const uint32_t value = store->readTexel(uint32_t(x), uint32_t(y));
            // Clamped to the ten level bits, since a larger value would spill into the Changed and
            // mark bits.
            const uint32_t level = std::min<uint32_t>((value >> channels.heightFirstChannel) & levelMask, LevelMask);
            const uint32_t type = channels.typeNumChannels > 0 ? (value >> channels.typeFirstChannel) & typeMask : 0;
            if (level != 0 && type != heightType)
                // A height without a type counts as empty and is cleaned up by the write-back.
                c = type != 0 ? uint16_t(level | OtherType | Blocked) : Changed;
            else
                c = uint16_t(level);
            // Added with |= to keep the level: material under a collision still counts in its
            // neighbours' slope checks.
            if (collisionMap != nullptr) {
                const uint32_t v = collisionValue(*collisionMap, mapWidth, uint32_t(x), uint32_t(y));
                if (v == 1)
                    c |= Blocked;
                else if (v != 0)
                    c |= PartlyBlocked;
            }
        }
    }
}

// The mark is added to the existing code, so levels and earlier marks survive. A cell carrying
// both Blocked and PassThrough acts as blocked, because the searches test Blocked before they
// queue a cell.
void DensityMapHeightWindow::markArea(float startX, float startY, float edge1X, float edge1Y, float edge2X,
                                      float edge2Y, bool passThrough)
{
    DensityMapParallelogramScan scan;
    DensityMapParallelogram::initScan(scan, m_width, m_height, DensityMap::RoundingNearestExpand, startX, startY,
                                      edge1X, edge1Y, edge2X, edge2Y);
    const uint16_t mark = passThrough ? PassThrough : Blocked;
    m_resumable = false;
    for (uint32_t j = scan.firstRow; j < scan.endRow; ++j) {
        DensityMapParallelogram::getRowRange(scan, j);
        for (uint32_t i = scan.rowFirstColumn; i < scan.rowEndColumn; ++i)
            cell(i, j) |= mark;
    }
}

// Starts a new search: the old one is forgotten first, then the seed and its rings are queued from
// the inside out, so nearer cells get their turn earlier. Partly blocked cells are no starting
// points, though a search may reach them later from a neighbour. With a seed outside the window
// the list stays empty and the search finds nothing.
void DensityMapHeightWindow::seed(uint32_t sx, uint32_t sy, uint32_t ringCount)
{
    endSearch();
    if (sx >= m_width || sy >= m_height)
        return;
    if (isInner(int32_t(sx), int32_t(sy)) && (cell(sx, sy) & (Blocked | PartlyBlocked)) == 0)
        queue(int32_t(sx), int32_t(sy));
    for (uint32_t d = 1; d <= ringCount; ++d) {
        DensityMapHeightGrid::walkRing(int32_t(sx), int32_t(sy), int32_t(d), [&](int32_t i, int32_t j) {
            if (isInner(i, j) && (cell(uint32_t(i), uint32_t(j)) & (Blocked | PartlyBlocked)) == 0)
                queue(i, j);
            return true;
        });
    }
}

// Resets just the cells named in the list, so the cost follows the size of the search and not that
// of the window.
void DensityMapHeightWindow::endSearch()
{
    // Every queued cell is in the list, every popped one before the front.
    for (size_t k = 0; k < m_workEnd; ++k) {
        m_queuePos[m_workList[k]] = NotListed;
        m_popIndex[m_workList[k]] = NotListed;
    }
    // Has to run before m_workFront is reset, since the front tells clearSuspects how many words
    // are in use.
    clearSuspects();
    m_workFront = 0;
    m_workEnd = 0;
    m_resumable = false;
}

void DensityMapHeightWindow::clearSuspects()
{
    std::fill(m_suspects.begin(), m_suspects.begin() + std::ptrdiff_t((m_workFront + 63) / 64), 0);
}

// Undoes the pops from `place` on: their cells become unpopped, and whatever they queued leaves
// the list. If pop 5 was taken when the list ended at 12, rewinding to 5 leaves 12 entries with
// the front at 5, so that cell is popped again next.
void DensityMapHeightWindow::rewindTo(size_t place)
{
    const size_t end = m_endBefore[place];
    for (size_t k = place; k < m_workFront; ++k)
        m_popIndex[m_workList[k]] = NotListed;
    for (size_t k = end; k < m_workEnd; ++k)
        m_queuePos[m_workList[k]] = NotListed;
    clearSuspects();
    m_workFront = place;
    m_workEnd = end;
}

int32_t DensityMapHeightWindow::levelLimit(uint32_t at, uint32_t maxLevel) const
{
    return hasCap() ? std::min<int32_t>(int32_t(maxLevel), m_cap[at]) : int32_t(maxLevel);
}

// After the rise each neighbour must reach at least level + 1 - slope: from level 3 with a slope
// of 2 that is 2. A neighbour with material of another type refuses the level whatever its height,
// unless it is partly blocked as well. The queue test is a parameter because a live pop asks about
// the list as it is now, a replayed one about the list as it was at its turn.
template <typename QueuedTest>
[[gnu::always_inline]] inline bool DensityMapHeightWindow::takesLevel(uint32_t at, int32_t level, bool partly,
                                                                      const DensityMapHeightGrid::SlopeParams& slopes,
                                                                      QueuedTest queued) const
{
    for (int k = 0; k < 8; ++k) {
        const uint32_t nAt = uint32_t(int32_t(at) + m_offsets[k]);
        const uint16_t n = m_cells[nAt];
        const int32_t slope = k < 4 ? slopes.slopeStraight : slopes.slopeDiagonal;
        if (!((partly && !queued(nAt)) ||
              ((n & (OtherType | PartlyBlocked)) != OtherType && int32_t(n & LevelMask) >= level + 1 - slope)))
            return false;
    }
    return true;
}

// Mirrors popNext without changing anything, so a change to the rules in one must be made in the
// other. The recorded pop queued the entries from m_endBefore[place] up to the next pop's end. The
// decision is the same when the cells it would queue now match that stretch in number and order.
DensityMapHeightWindow::Replay DensityMapHeightWindow::replay(size_t place, uint32_t maxLevel,
                                                              const DensityMapHeightGrid::SlopeParams& slopes,
                                                              bool spreadAtCap) const
{
    const uint32_t at = m_workList[place];
    const uint16_t v = m_cells[at];
    const int32_t e = v & LevelMask;
    const bool partly = (v & PartlyBlocked) != 0;
    // Only the recorded search's last pop filled; each queued its cells from the list's end at
    // its turn on.
    const bool filled = place + 1 == m_workFront;
    const size_t end = m_endBefore[place];
    const size_t nextEnd = filled ? m_workEnd : m_endBefore[place + 1];
    // The list has grown since this pop, so a cell counts as queued only if its place lies before
    // the list's end at that time. NotListed is the largest value and therefore fails the test.
    const auto queuedBefore = [&](uint32_t c) { return m_queuePos[c] < end; };
    // The last pop filled its cell, so if it does not fill again it differs, even when it would
    // queue nothing.
    const Replay same = filled ? Replay::Differs : Replay::Same;
    bool lowerOnly = true;
    if ((v & PassThrough) != 0) {
        if (partly)
            return nextEnd == end ? same : Replay::Differs;
        lowerOnly = false;
    } else {
        if (e < levelLimit(at, maxLevel)) {
            if (takesLevel(at, e, partly, slopes, queuedBefore))
                return Replay::Fills;
            if (filled)
                return Replay::Differs;
        } else if (!spreadAtCap || filled) {
            return nextEnd == end ? same : Replay::Differs;
        }
        if (partly)
            return nextEnd == end ? Replay::Same : Replay::Differs;
    }
    // The cells it queues, in order, against those it queued.
    size_t next = end;
    for (int k = 0; k < 8; ++k) {
        const uint32_t nAt = uint32_t(int32_t(at) + m_offsets[k]);
        if (m_inner[nAt] == 0)
            continue;
        const uint16_t n = m_cells[nAt];
        if ((n & Blocked) != 0 || queuedBefore(nAt))
            continue;
        const int32_t spread = k < 4 ? slopes.spreadStraight : slopes.spreadDiagonal;
        if (lowerOnly && int32_t(n & LevelMask) > e - spread)
            continue;
        if (next == nextEnd || m_workList[next] != nAt)
            return Replay::Differs;
        ++next;
    }
    return next == nextEnd ? same : Replay::Differs;
}

// Checks the suspects in list order and stops at the first that does not decide as recorded,
// because pops after it rely on what it queued.
DensityMapHeightWindow::Resume DensityMapHeightWindow::resumeAfterLastFill(
    uint32_t maxLevel, const DensityMapHeightGrid::SlopeParams& slopes, bool spreadAtCap)
{
    // Each fill since the search was recorded changed one cell: only the recorded pops of it
    // and its neighbours (their slope checks and their steps into it) may decide otherwise,
    // every other pop decides as recorded while all before it do. The last fill's nine join
    // the suspects of earlier fills that no search has reached since.
    const uint32_t p = m_lastFilled;
    const auto suspect = [this](uint32_t place) { m_suspects[place / 64] |= uint64_t(1) << (place % 64); };
    if (m_popIndex[p] != NotListed)
        suspect(m_popIndex[p]);
    // A neighbour's pop changes only where the filled cell's new level is the one its slope
    // check or its step into the cell starts or stops taking.
    const int32_t filled = m_cells[p] & LevelMask;
    for (int k = 0; k < 8; ++k) {
        const uint32_t at = uint32_t(int32_t(p) + m_offsets[k]);
        const uint32_t place = m_popIndex[at];
        if (place == NotListed)
            continue;
        const uint16_t v = m_cells[at];
        const int32_t e = v & LevelMask;
        const int32_t slope = k < 4 ? slopes.slopeStraight : slopes.slopeDiagonal;
        const int32_t spread = k < 4 ? slopes.spreadStraight : slopes.spreadDiagonal;
        // Example with a neighbour at level 5, slope 2 and spread 1: its slope check starts to
        // pass when the filled cell reaches 4, and its step into the cell stops when that reaches
        // 5. At other levels both answers stay as they were. Partly blocked and pass-through
        // neighbours follow other rules and are checked regardless.
        if ((v & (PartlyBlocked | PassThrough)) != 0 || filled == e + 1 - slope || filled == e + 1 - spread)
            suspect(place);
    }
    const size_t words = (m_workFront + 63) / 64;
    for (size_t word = 0; word < words; ++word) {
        for (uint64_t bits = m_suspects[word]; bits != 0; bits &= bits - 1) {
            const uint32_t place = uint32_t(word * 64 + size_t(std::countr_zero(bits)));
            switch (replay(place, maxLevel, slopes, spreadAtCap)) {
            case Replay::Same:
                continue;
            case Replay::Fills: {
                // The recorded search stays as it is past this pop: the pops after it are
                // checked again only where a fill changed their cells.
                std::fill(m_suspects.begin(), m_suspects.begin() + std::ptrdiff_t(word), 0);
                // Keeps the suspects after this pop and drops it and the earlier ones, which were
                // found the same. For place 70, bit 6 of word 1, bits 7 and up remain. Bit 63
                // needs its own case because a shift by 64 is undefined.
                m_suspects[word] &= place % 64 == 63 ? 0 : ~uint64_t(0) << (place % 64 + 1);
                const uint32_t at = m_workList[place];
                const uint16_t v = m_cells[at];
                // Raises the level and sets Changed; 0xF800 carries over the five mark bits above
                // it.
                m_cells[at] = uint16_t(((v & LevelMask) + 1) | Changed | (v & 0xF800));
                m_lastFilled = at;
                return Resume::Filled;
            }
            case Replay::Differs:
                if (place + 1 == m_workFront) {
                    // The recorded fill no longer takes the level: the search goes on past it.
                    rewindTo(place);
                    return Resume::GoOn;
                }
                return repairFrom(place, maxLevel, slopes, spreadAtCap) ? Resume::Filled : Resume::Failed;
            }
        }
    }
    // Not reached: the recorded fill is always a suspect and never decides the same.
    rewindTo(m_workFront - 1);
    return Resume::GoOn;
}

namespace
{
// Repair marks: a cell whose pop must decide again, and one whose queue place moved.
constexpr uint8_t RepairDecide = 1;
constexpr uint8_t RepairMoved = 2;
} // namespace

// Works through an explicit stack, so a long chain of descendants can't exhaust the call stack.
// The RepairMoved test ends the walk at cells already handled. The index steps need no bounds
// check because queued cells are inner ones.
void DensityMapHeightWindow::markMoved(uint32_t at)
{
    // What it queued in the record moves with it, down to the last descendant; the neighbours
    // of each may now find it queued, or not yet queued, at their turn.
    const uint32_t w = m_width;
    const size_t oldFront = m_oldEndBefore.size() - 1;
    m_repairStack.clear();
    m_repairStack.push_back(at);
    while (!m_repairStack.empty()) {
        const uint32_t c = m_repairStack.back();
        m_repairStack.pop_back();
        if ((m_repairMarks[c] & RepairMoved) != 0)
            continue;
        m_repairMarks[c] |= RepairMoved | RepairDecide;
        for (const uint32_t n : {c - w - 1, c - w, c - w + 1, c - 1, c + 1, c + w - 1, c + w, c + w + 1})
            m_repairMarks[n] |= RepairDecide;
        const uint32_t oldPop = m_oldPopIndex[c];
        // The record's last pop is left out: it filled and queued nothing.
        if (oldPop != NotListed && oldPop + 1 < oldFront)
            for (size_t q = m_oldEndBefore[oldPop]; q < m_oldEndBefore[oldPop + 1]; ++q)
                m_repairStack.push_back(m_oldList[q]);
    }
}

void DensityMapHeightWindow::recordFill(uint32_t at, const SearchKey& key)
{
    m_resumable = true;
    m_lastKey = key;
    m_lastFilled = at;
    m_suspects.clear();
}

// A popped cell keeps its queue place until the search ends, so isQueued also rejects cells
// already visited. This gives each cell one turn and keeps the list within one entry per cell.
template <typename Wanted>
[[gnu::always_inline]] inline void DensityMapHeightWindow::queueNeighbours(
    uint32_t at, const DensityMapHeightGrid::SlopeParams& slopes, Wanted wanted)
{
    const uint16_t* cells = m_cells.data();
    for (int k = 0; k < 8; ++k) {
        const uint32_t nAt = uint32_t(int32_t(at) + m_offsets[k]);
        if (m_inner[nAt] == 0)
            continue;
        const uint16_t n = cells[nAt];
        if ((n & Blocked) != 0 || isQueued(nAt))
            continue;
        if (wanted(n, k < 4 ? slopes.spreadStraight : slopes.spreadDiagonal))
            queueAt(nAt);
    }
}

// A cell that may rise but is too steep passes the search on to neighbours at least the spread
// lower: from level 4 with a spread of 1, to those at 3 or below. A cell at its limit does so only
// with spreadAtCap. Partly blocked cells can take a level but pass nothing on, and pass-through
// cells hand on to every open neighbour whatever its height.
[[gnu::always_inline]] inline bool DensityMapHeightWindow::popNext(uint32_t maxLevel,
                                                                   const DensityMapHeightGrid::SlopeParams& slopes,
                                                                   bool spreadAtCap)
{
    uint16_t* cells = m_cells.data();
    const uint32_t at = m_workList[m_workFront];
    m_popIndex[at] = uint32_t(m_workFront);
    // Noted before anything is queued, since replay, rewindTo and repairFrom take the entries from
    // here on as this pop's own.
    m_endBefore[m_workFront] = uint32_t(m_workEnd);
    ++m_workFront;
    const uint16_t v = cells[at];
    const int32_t e = v & LevelMask;
    const bool partly = (v & PartlyBlocked) != 0;
    auto queueNeighbours = [&](bool lowerOnly) {
        this->queueNeighbours(at, slopes, [&](uint16_t n, int32_t spread) {
            return !lowerOnly || int32_t(n & LevelMask) <= e - spread;
        });
    };
    if ((v & PassThrough) != 0) {
        if (!partly)
            queueNeighbours(false);
        return false;
    }
    if (e < levelLimit(at, maxLevel)) {
        if (takesLevel(at, e, partly, slopes, [this](uint32_t n) { return isQueued(n); })) {
            cells[at] = uint16_t((e + 1) | Changed | (v & 0xF800));
            return true;
        }
    } else if (!spreadAtCap) {
        return false;
    }
    if (!partly)
        queueNeighbours(true);
    return false;
}

// Replays the search from `place` in list order, copying the recorded entries of unmarked pops and
// deciding the others through popNext. Marks spread as differences show up, so a cell later in the
// list may become marked while the loop runs.
bool DensityMapHeightWindow::repairFrom(size_t place, uint32_t maxLevel,
                                        const DensityMapHeightGrid::SlopeParams& slopes, bool spreadAtCap)
{
    // The record as it stood: its list, its pops' list ends and each cell's pop.
    const size_t oldFront = m_workFront;
    // Copies must be taken before rewindTo, which clears pop places and suspects, and before new
    // entries overwrite the list. The extra last element gives the final pop an end as well, so
    // pop k's entries run from element k to element k + 1.
    m_oldList.assign(m_workList.begin(), m_workList.begin() + std::ptrdiff_t(m_workEnd));
    m_oldEndBefore.assign(m_endBefore.begin(), m_endBefore.begin() + std::ptrdiff_t(oldFront));
    m_oldEndBefore.push_back(uint32_t(m_workEnd));
    m_oldPopIndex = m_popIndex;
    m_repairMarks.assign(m_cells.size(), 0);
    // The pops a fill touched that no search has checked since.
    for (size_t k = place; k < oldFront; ++k)
        if ((m_suspects[k / 64] >> (k % 64) & 1) != 0)
            m_repairMarks[m_workList[k]] |= RepairDecide;
    rewindTo(place);
    while (m_workFront < m_workEnd) {
        const uint32_t at = m_workList[m_workFront];
        const uint32_t oldPop = m_oldPopIndex[at];
        // The record's last pop filled and queued nothing.
        const bool recorded = oldPop != NotListed && oldPop + 1 < oldFront;
        const size_t oldFirst = recorded ? m_oldEndBefore[oldPop] : 0;
        const size_t oldLast = recorded ? m_oldEndBefore[oldPop + 1] : 0;
        if (recorded && m_repairMarks[at] == 0) {
            // Same cells around it, none of them moved: it queues what it queued.
            m_popIndex[at] = uint32_t(m_workFront);
            m_endBefore[m_workFront] = uint32_t(m_workEnd);
            ++m_workFront;
            for (size_t q = oldFirst; q < oldLast; ++q) {
                const uint32_t c = m_oldList[q];
                m_queuePos[c] = uint32_t(m_workEnd);
                m_workList[m_workEnd++] = c;
            }
            continue;
        }
        const size_t first = m_workEnd;
        if (popNext(maxLevel, slopes, spreadAtCap)) {
            recordFill(at, SearchKey(m_lastKey));
            return true;
        }
        // Cells it no longer queues, or newly queues, moved; so did all it queues if it moved.
        const bool moved = (m_repairMarks[at] & RepairMoved) != 0;
        for (size_t q = first; q < m_workEnd; ++q) {
            const uint32_t c = m_workList[q];
            if (moved || std::find(m_oldList.begin() + std::ptrdiff_t(oldFirst),
                                   m_oldList.begin() + std::ptrdiff_t(oldLast), c) ==
                             m_oldList.begin() + std::ptrdiff_t(oldLast))
                markMoved(c);
        }
        // The other direction: a cell this pop queued in the record but not now either lost its
        // place or got one from another pop, so it counts as moved.
        for (size_t q = oldFirst; q < oldLast; ++q) {
            const uint32_t c = m_oldList[q];
            if (m_queuePos[c] < first || m_queuePos[c] >= m_workEnd)
                markMoved(c);
        }
    }
    // The list ran out without a fill. Dropping the record makes the next addLevel seed afresh.
    endSearch();
    return false;
}

// Returns false when no reachable cell can take a level; the cells are then unchanged. After GoOn
// the loop below carries on with the rewound list, so the seeds are not queued twice.
bool DensityMapHeightWindow::addLevel(uint32_t sx, uint32_t sy, uint32_t ringCount, uint32_t maxLevel,
                                      const DensityMapHeightGrid::SlopeParams& slopes, bool spreadAtCap)
{
    const SearchKey key{sx, sy, ringCount, maxLevel, slopes, spreadAtCap};
    if (m_resumable && sameKey(key, m_lastKey)) {
        switch (resumeAfterLastFill(maxLevel, slopes, spreadAtCap)) {
        case Resume::Filled:
            return true;
        case Resume::Failed:
            return false;
        case Resume::GoOn:
            break;
        }
    } else {
        seed(sx, sy, ringCount);
    }
    while (m_workFront < m_workEnd) {
        if (popNext(maxLevel, slopes, spreadAtCap)) {
            recordFill(m_workList[m_workFront - 1], key);
            return true;
        }
    }
    endSearch();
    return false;
}

// The counterpart of addLevel, searching uphill: from level 3 with a spread of 2 it goes on to
// neighbours at 5 or more, and to partly blocked ones at any height. It leaves no record to
// resume, and fromX and fromY are set only on success.
bool DensityMapHeightWindow::removeLevel(uint32_t sx, uint32_t sy, uint32_t ringCount,
                                         const DensityMapHeightGrid::SlopeParams& slopes, uint32_t& fromX,
                                         uint32_t& fromY)
{
    seed(sx, sy, ringCount);
    while (m_workFront < m_workEnd) {
        const uint32_t at = m_workList[m_workFront++];
        const uint16_t v = m_cells[at];
        const int32_t u = v & LevelMask;
        const bool partly = (v & PartlyBlocked) != 0;
        auto queueNeighbours = [&](bool higherOnly) {
            this->queueNeighbours(at, slopes, [&](uint16_t n, int32_t spread) {
                return !higherOnly || int32_t(n & LevelMask) >= u + spread || (n & PartlyBlocked) != 0;
            });
        };
        if ((v & PassThrough) != 0) {
            if (!partly)
                queueNeighbours(false);
            continue;
        }
        // With caps a cell gives just what lies above its cap, without them anything above 0. A
        // cell with nothing to give also ends the search in its direction.
        const bool canGive = hasCap() ? m_cap[at] < u : u > 0;
        if (!canGive)
            continue;
        bool fits = true;
        for (int k = 0; k < 8 && fits; ++k) {
            const int32_t nAt = int32_t(at) + m_offsets[k];
            const uint16_t n = m_cells[size_t(nAt)];
            // The highest level a neighbour may have once this cell has dropped: from 3 with a
            // slope of 1, the cell falls to 2 and neighbours up to 3 fit. Material of another type
            // is exempt from this height check.
            const int32_t d = u - 1 + (k < 4 ? slopes.slopeStraight : slopes.slopeDiagonal);
            const int32_t level = n & LevelMask;
            fits = (partly && !isQueued(uint32_t(nAt))) ||
                   ((partly || (n & PartlyBlocked) == 0 || level < u) && ((n & OtherType) != 0 || level <= d));
        }
        if (fits) {
            m_cells[at] = uint16_t((u - 1) | (v & 0xF800) | Changed);
            endSearch();
            fromX = at % m_width;
            fromY = at / m_width;
            return true;
        }
        if (!partly)
            queueNeighbours(true);
    }
    endSearch();
    return false;
}

// Example: left -5 and width 10 have inner pixels -4 to 3, which gives x0 = 0 and x1 = 4. The sums
// use 64 bits, and a right or bottom edge at or below 0 becomes 0 because a negative value would
// turn huge as unsigned.
void DensityMapHeightWindow::changedRect(int32_t left, int32_t top, uint32_t width, uint32_t height,
                                         uint32_t mapWidth, uint32_t mapHeight, uint32_t& x0, uint32_t& y0,
                                         uint32_t& x1, uint32_t& y1)
{
    // The inner cells are left + 1 to left + width - 2; those with a negative pixel are off the map.
    x0 = uint32_t(std::max<int64_t>(int64_t(left) + 1, 0));
    y0 = uint32_t(std::max<int64_t>(int64_t(top) + 1, 0));
    const int64_t right = int64_t(left) + width - 1;
    const int64_t bottom = int64_t(top) + height - 1;
    x1 = right <= 0 ? 0 : uint32_t(std::min<int64_t>(right, mapWidth));
    y1 = bottom <= 0 ? 0 : uint32_t(std::min<int64_t>(bottom, mapHeight));
}

// Changed flags are not reset here, so a second call writes the same cells again.
void DensityMapHeightWindow::writeBack(DensityMap& map, const DensityMapHeightChannels& channels,
                                       uint32_t heightType) const
{
    ChunkedBitSquare* store = map.getStore();
    if (store == nullptr)
        return;
    for (uint32_t j = 1; j + 1 < m_height; ++j) {
        for (uint32_t i = 1; i + 1 < m_width; ++i) {
            const uint16_t c = cell(i, j);
            const int64_t x = int64_t(m_left) + i;
            const int64_t y = int64_t(m_top) + j;
            if ((c & Changed) == 0 || x < 0 || y < 0 || x >= map.getWidth() || y >= map.getHeight())
                continue;
            const uint32_t t = c & LevelMask;
            // An emptied cell gets type 0 along with level 0, so no type is left behind without
            // material.
            if (channels.typeNumChannels > 0)
                ChunkedBitSquare::writeValue(store, uint32_t(x), uint32_t(y), channels.typeFirstChannel,
                                             channels.typeNumChannels, t == 0 ? 0 : heightType);
            ChunkedBitSquare::writeValue(store, uint32_t(x), uint32_t(y), channels.heightFirstChannel,
                                         channels.heightNumChannels, t);
        }
    }
    uint32_t x0, y0, x1, y1;
    // The announced rectangle covers the window's whole inner area on the map, not just the cells
    // written.
    changedRect(m_left, m_top, m_width, m_height, map.getWidth(), map.getHeight(), x0, y0, x1, y1);
    map.notifyChanged(x0, y0, x1, y1, 0, map.getNumChannels(), 0xFFFFFFFFu, 1, 0, 1);
}
