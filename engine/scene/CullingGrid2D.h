#pragma once

#include "base/math/BoundingSphere.h"
#include "base/math/Vector3.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// A hierarchical square grid over the world's x and z: every level of a quad tree in one
// array in depth-first pre-order, each cell with the index of the first cell after its
// subtree, so a walk needs no stack. An entry lies in the smallest cell that holds its
// sphere's square footprint; entries without a sphere lie in the root and are never culled.
class CullingGrid2D
{
public:
    static constexpr uint32_t MaxSize = 128;
    // The slot value of a handle whose entry lies at this slot or beyond: it is searched.
    static constexpr uint32_t OverflowSlot = 0x7fff;
    static constexpr float NoSphereRadius = FLT_MAX;
    static constexpr float NoMinimumDistance = -FLT_MAX;
    // A cell that has no empty slot to give and is not yet listed for endRefresh.
    static constexpr uint32_t NoGap = 0xffffffff;
    // The end of a listed cell's empty slots.
    static constexpr uint32_t EndOfGaps = 0xfffffffe;
    // The low end of an empty height range; its high end is the negation.
    static constexpr float HeightRangeEmpty = __builtin_huge_valf();

    // Two words an owner keeps for the renderer, copied into its entry and into the query
    // hits: a walk over the grid then needs no read of the owner itself. Their meaning is
    // the owner's (BxShape::Record*); all zero means no record.
    struct CullingRecord
    {
        uint32_t mask = 0;
        uint32_t bits = 0;
        bool operator==(const CullingRecord& o) const { return mask == o.mask && bits == o.bits; }
    };

    // The part of a culled node that the grid knows: its handle word, bits 0-2 the level,
    // 3-9 the cell's x, 10-16 its z, 17-31 the slot. The grid rewrites it when the entry
    // moves; the owner tells by its own state whether it is entered. The id of the grid
    // that entered it last is kept too, so that a new record reaches that grid's entry
    // (an id, not a pointer: a grid may go before its entities).
    class CullingEntity
    {
    public:
        uint32_t getCullingHandle() const { return m_cullingHandle; }
        const CullingRecord& getCullingRecord() const { return m_cullingRecord; }

    protected:
        // Stores the record and, when it changed, rewrites the copy in the entry of the
        // grid that entered the entity last, while that grid lives and holds it.
        void setCullingRecord(const CullingRecord& record);

    private:
        friend class CullingGrid2D;
        uint32_t m_cullingHandle = 0;
        uint32_t m_cullingGridId = 0;
        CullingRecord m_cullingRecord;
    };

    // Read in place by the renderer.
    struct Entry
    {
        CullingEntity* handle;
        Vector3 centre;
        float radius;
        float maxDistance;
        float minDistance;
        Vector3 refPoint;
        // Negative for an owner whose distances come from an LOD group.
        float extra;
        // The owner's record as it last set it.
        CullingRecord record;
    };

    struct Cell
    {
        // Owned by the grid's entry store.
        Entry* entries = nullptr;
        // 32 bits: the root gathers every entry without a sphere and every one across the
        // middle, which a large world takes past 65535.
        uint32_t count = 0;
        uint32_t capacity = 0;
        float centreX = 0.0f;
        float centreZ = 0.0f;
        float halfSizeX = 0.0f;
        float halfSizeZ = 0.0f;
        uint32_t skip = 0;
        // Between beginRefresh and endRefresh: the first slot left empty, linked through the
        // empty entries; NoGap outside a refresh.
        uint32_t gaps = NoGap;
    };

    // In a grid that keeps height ranges, one a cell: heights that hold every sphere written
    // into the cell since it was last empty (as rounded: a reader widens them by its own
    // tests' errors). Grown by every write and never shrunk while the cell has other
    // entries, so they may be loose; infinite for an entry without a finite sphere. A cell
    // on the world's border also holds footprints past the rectangle, which its square does
    // not hold. An empty cell may keep stale heights. Beside the cells, not in them: a
    // grid that keeps none has cells of 40 bytes, whose address is one lea.
    struct HeightRange
    {
        float minY = HeightRangeEmpty;
        float maxY = -HeightRangeEmpty;
    };

    struct CellLocation
    {
        uint32_t level;
        uint32_t x;
        uint32_t z;
        bool operator==(const CellLocation& o) const { return level == o.level && x == o.x && z == o.z; }
    };

    // What prefetchMove worked out for an entry about to change cells, handed to the
    // update that follows so that it need not work the cells out again. The update takes it
    // only while the entity's handle, its sphere and the grid's cells are still what it was
    // worked out from; otherwise it works them out afresh.
    struct MovePlan
    {
        const CullingEntity* entity = nullptr;
        Vector3 centre;
        float radius = 0.0f;
        uint32_t handle = 0;
        uint32_t layout = 0;
        uint32_t from = 0;
        // The new cell's index, NoMove when the entry stays; and its handle bits.
        uint32_t to = NoMove;
        uint32_t location = 0;
    };

    struct QueryResult
    {
        CullingEntity* handle;
        float distanceSquared;
        // The entry's copy of the owner's record, where the query passes it on.
        CullingRecord record = {};
    };

    CullingGrid2D();
    ~CullingGrid2D();
    // A moved grid keeps its id (its entities' records still reach it); the source is left
    // empty with an id of its own.
    CullingGrid2D(CullingGrid2D&& other) noexcept;
    CullingGrid2D& operator=(CullingGrid2D&& other) noexcept;
    CullingGrid2D(const CullingGrid2D&) = delete;
    CullingGrid2D& operator=(const CullingGrid2D&) = delete;

    // The size is rounded up to a power of two and held at MaxSize with a warning. An
    // empty or non-finite rectangle is refused with a warning and the grid stays as it
    // was. A rebuild moves every entry into the new cells and rewrites its handle; equal
    // size and bounds change nothing.
    void setWorldProperties(uint32_t size, float minX, float minY, float minZ, float maxX, float maxY, float maxZ);

    // The smallest cell holding the sphere's square footprint; the root for null. A
    // footprint outside the rectangle lands in border cells, also a non-finite one.
    CellLocation findCell(const BoundingSphere* sphere) const;
    // 0 for a level the grid does not have.
    uint32_t getCellIndex(const CellLocation& location) const;

    // False, nothing stored, before the grid has cells. The stored extra is -extra when
    // negate is set.
    bool addEntity(CullingEntity* entity, const BoundingSphere* sphere, const Vector3& refPoint, bool negate,
                   float extra, float maxDistance, float minDistance);
    // Rewrites the entry in place when its cell stays, else moves it. False when the
    // handle matches no entry.
    bool updateEntity(CullingEntity* entity, const BoundingSphere* sphere, const Vector3& refPoint, bool negate,
                      float extra, float maxDistance, float minDistance);
    // For an owner that keeps its own entered bit: updates the entry when entered and
    // found, else adds one. Returns whether the owner is entered now. Inline: it runs for
    // every refreshed node, and an entry mostly stays in its cell. plan: prefetchMove's
    // for this entity, or null. cellHint: the cell prefetchCell found for the entity, or
    // NoMove; a wrong one costs time only.
    [[gnu::always_inline]] bool placeEntity(CullingEntity* entity, bool entered, const BoundingSphere* sphere,
                                            const Vector3& refPoint, bool negate, float extra, float maxDistance,
                                            float minDistance, const MovePlan* plan = nullptr,
                                            uint32_t cellHint = NoMove)
    {
        if (entered && m_cells && entity != nullptr) {
            if (plan != nullptr &&
                relocatePlanned(*plan, entity, sphere, refPoint, negate, extra, maxDistance, minDistance))
                return true;
            const CellLocation location = cellOf(sphere);
            if (rewriteInCell(location, entity, sphere, refPoint, negate, extra, maxDistance, minDistance,
                              cellHint) ||
                relocateDirect(location, entity, sphere, refPoint, negate, extra, maxDistance, minDistance) ||
                moveEntity(location, entity, sphere, refPoint, negate, extra, maxDistance, minDistance))
                return true;
        }
        return addEntity(entity, sphere, refPoint, negate, extra, maxDistance, minDistance);
    }
    // The cell's last entry takes the freed slot and its owner's handle is fixed. False,
    // nothing changed, when the handle matches no entry.
    bool removeEntity(CullingEntity* entity);

    // A refresh of many entries: in between, an entry that leaves a cell (moved or removed)
    // leaves its slot empty, and the next entry to come into that cell takes it instead of
    // a new last slot. A refresh of jumping entries then mostly spares the move of the old
    // cell's last entry into the gap and the write to that entry's owner, a node anywhere
    // in memory. endRefresh fills the slots still empty from their cells' ends, as
    // removeEntity would; the cells must not be read in between (their counts include the
    // empty slots). Two grids given the same calls in the same order end up the same.
    void beginRefresh() { m_refreshing = true; }
    void endRefresh();
    bool isRefreshing() const { return m_refreshing; }

    // Whether the cells keep the height ranges of their entries (see HeightRange): only a
    // grid whose walks test cells by their heights pays for them on every write. Turned on,
    // the ranges are worked out from the entries there are; turned off, every cell holds
    // the whole height again.
    void keepHeightRanges(bool keep);
    bool keepsHeightRanges() const { return m_keepsHeights; }
    // By cell index; null in a grid that keeps none.
    const HeightRange* getHeightRanges() const { return m_heights.get(); }
    // The whole height in a grid that keeps none.
    HeightRange getHeightRange(uint32_t index) const
    {
        return m_heights ? m_heights[index] : HeightRange{-HeightRangeEmpty, HeightRangeEmpty};
    }

    // Entries whose sphere holds the point and, for LOD-ranged entries, whose distance
    // band (scaled) holds it. Writes up to maxResults records; returns every hit. An
    // entry without a distance band carries defaultDistance.
    uint32_t queryEntitiesAtPoint(const Vector3& point, QueryResult* results, uint32_t maxResults, float scale,
                                  float defaultDistance) const;

    uint32_t getSize() const { return m_size; }
    uint32_t getLevels() const { return m_levels; }
    uint32_t getCellCount() const { return m_cellCount; }
    const Cell* getCells() const { return m_cells.get(); }
    const Cell& getCell(uint32_t index) const { return m_cells[index]; }
    float getMinX() const { return m_minX; }
    float getMinY() const { return m_minY; }
    float getMinZ() const { return m_minZ; }
    float getMaxX() const { return m_maxX; }
    float getMaxY() const { return m_maxY; }
    float getMaxZ() const { return m_maxZ; }
    static constexpr uint32_t NoMove = 0xffffffff;
    // The entry a handle names; null when none does.
    const Entry* findEntry(const CullingEntity* entity) const;
    // Hints only, for an update soon to come: start fetching the cell that the entity's
    // handle names, and, once that has arrived, the entity's entry.
    // prefetchCell returns the cell's index for the second form of prefetchEntry, which
    // spares the refresh decoding the handle again; NoMove when the handle names no cell.
    // Inline: the refresh runs it for every queued entry.
    uint32_t prefetchCell(const CullingEntity* entity) const
    {
        const uint32_t index = cellIndexOfHandle(entity);
        if (index != NoMove)
            __builtin_prefetch(&m_cells[index]);
        return index;
    }
    void prefetchEntry(const CullingEntity* entity) const;
    // Inline, as prefetchCell: the call and the registers saved around it cost more than
    // the hint itself. Always inlined, as are the other hints: GCC takes a function that only
    // reads and fetches for one without effects and drops the calls whose result goes unused.
    [[gnu::always_inline]] void prefetchEntry(const CullingEntity* entity, uint32_t cellIndex) const
    {
        if (entity == nullptr || cellIndex >= m_cellCount)
            return;
        const Cell& cell = m_cells[cellIndex];
        const uint32_t slot = entity->m_cullingHandle >> SlotShift;
        if (slot < cell.count)
            prefetchWhole(&cell.entries[slot]);
    }
    // Hints for an update that will move the entry to the sphere's cell, nothing when it
    // stays in its cell: first the new cell, then, once it has arrived, the slot the entry
    // will take there and, outside a refresh, the owner of the old cell's last entry, which
    // fills the gap.
    // fromCell is prefetchCell's index for the entity. prefetchMove returns the new cell's
    // index for prefetchMoveTargets, NoMove when the entry stays.
    uint32_t prefetchMove(const CullingEntity* entity, const BoundingSphere* sphere, uint32_t fromCell) const;
    // The same, the move's cells also written to plan for placeEntity (plan.to is the index
    // returned). Inline: the refresh runs it for every light while lights change cells.
    [[gnu::always_inline]] uint32_t prefetchMove(const CullingEntity* entity, const BoundingSphere* sphere,
                                                 uint32_t fromCell, MovePlan& plan) const
    {
        // The common case, an entry that stays, reads nothing but the handle.
        if (!m_cells || entity == nullptr || fromCell >= m_cellCount) {
            plan.entity = nullptr;
            plan.to = NoMove;
            return NoMove;
        }
        const CellLocation to = cellOf(sphere);
        const uint32_t handle = entity->m_cullingHandle;
        const uint32_t bits = locationBits(to.level, to.x, to.z);
        if ((handle & LocationMask) == bits) {
            plan.entity = nullptr;
            plan.to = NoMove;
            return NoMove;
        }
        const uint32_t index = cellIndexOf(to.level, to.x, to.z);
        __builtin_prefetch(&m_cells[index]);
        // Without a sphere the update has nothing to check the plan against; an entry past
        // the direct slots is searched for, never planned.
        if (sphere != nullptr && (handle >> SlotShift) < OverflowSlot) {
            plan.entity = entity;
            copyPosition(plan, *sphere);
            plan.handle = handle;
            plan.layout = m_layout;
            plan.from = fromCell;
            plan.location = bits;
        } else {
            plan.entity = nullptr;
        }
        plan.to = index;
        return index;
    }
    // Inline: the refresh runs it for every light that changes cells.
    [[gnu::always_inline]] void prefetchMoveTargets(uint32_t fromCell, uint32_t toCell) const
    {
        if (fromCell >= m_cellCount || toCell >= m_cellCount)
            return;
        const Cell& cell = m_cells[toCell];
        if (cell.gaps < EndOfGaps) {
            prefetchWhole(&cell.entries[cell.gaps]);
            return;
        }
        // During a refresh the old cell's last entry stays where it is.
        const Cell& from = m_cells[fromCell];
        if (!m_refreshing && from.count != 0)
            __builtin_prefetch(from.entries[from.count - 1].handle);
        if (cell.count < cell.capacity)
            prefetchWhole(&cell.entries[cell.count]);
    }
    // The same hints, the old cell found from the handle.
    uint32_t prefetchMove(const CullingEntity* entity, const BoundingSphere* sphere) const
    {
        return prefetchMove(entity, sphere, cellIndexOfHandle(entity));
    }
    void prefetchMoveTargets(const CullingEntity* entity, uint32_t toCell) const
    {
        prefetchMoveTargets(cellIndexOfHandle(entity), toCell);
    }

private:
    struct Slot
    {
        Cell* cell;
        uint32_t index;
    };

    // An entry may straddle two lines. Read hints only: without an instruction for write
    // hints the compiler may drop them.
    [[gnu::always_inline]] static void prefetchWhole(const Entry* entry)
    {
        const char* begin = reinterpret_cast<const char*>(entry);
        __builtin_prefetch(begin);
        __builtin_prefetch(begin + sizeof(*entry) - 1);
    }

    static constexpr uint32_t LevelBits = 0x7;
    static constexpr uint32_t CoordinateBits = 0x7f;
    static constexpr uint32_t XShift = 3;
    static constexpr uint32_t ZShift = 10;
    static constexpr uint32_t SlotShift = 17;
    // The cell's part of a handle, below its slot.
    static constexpr uint32_t LocationMask = (1u << SlotShift) - 1;
    static constexpr uint32_t locationBits(uint32_t level, uint32_t x, uint32_t z)
    {
        return level | (x << XShift) | (z << ZShift);
    }

    // Where the cells' entry arrays come from (see the source); made by the first growth.
    struct EntryStore;

    void buildCells();
    // getCellIndex for a location known to lie in the grid: one table read.
    uint32_t cellIndexOf(uint32_t level, uint32_t x, uint32_t z) const
    {
        return m_cellLookup[m_levelStart[level] + (z << level) + x];
    }
    uint32_t computeCellIndex(const CellLocation& location) const;
    // findCell for the grid's own updates, always inlined: a location returned from a call
    // is written as fields and read back whole, which stalls on store forwarding.
    [[gnu::always_inline]] CellLocation cellOf(const BoundingSphere* sphere) const
    {
        if (sphere == nullptr || m_levels == 0)
            return {0, 0, 0};
        const Vector3& c = sphere->getCenter();
        const float r = sphere->getRadius();
#if defined(__SSE2__)
        // The four corner indices at once, each as toCellIndex gives it: c - r is c + (-r)
        // exactly, the maximum with 0 takes NaN and negatives to 0, and the minimum with
        // size - 1 truncates to size - 1 for everything at or past the last cell.
        const __m128 offset = _mm_add_ps(_mm_setr_ps(c.x, c.x, c.z, c.z), _mm_setr_ps(-r, r, -r, r));
        const __m128 cells =
            _mm_mul_ps(_mm_sub_ps(offset, _mm_load_ps(m_cellOrigin)), _mm_load_ps(m_cellScale));
        const __m128 clamped = _mm_min_ps(_mm_max_ps(cells, _mm_setzero_ps()), _mm_load_ps(m_cellLimit));
        const __m128i corners = _mm_cvttps_epi32(clamped);
        const uint32_t x0 = static_cast<uint32_t>(_mm_cvtsi128_si32(corners));
        const uint32_t z0 = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(corners, 8)));
        // Or instead of the maximum below: the highest bit is the same.
        const __m128i spans = _mm_xor_si128(corners, _mm_srli_si128(corners, 4));
        const uint32_t v = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_or_si128(spans, _mm_srli_si128(spans, 8))));
#else
        const uint32_t x0 = toCellIndex(c.x - r - m_minX, m_cellsPerUnitX);
        const uint32_t x1 = toCellIndex(c.x + r - m_minX, m_cellsPerUnitX);
        const uint32_t z0 = toCellIndex(c.z - r - m_minZ, m_cellsPerUnitZ);
        const uint32_t z1 = toCellIndex(c.z + r - m_minZ, m_cellsPerUnitZ);
        const uint32_t v = std::max(x0 ^ x1, z0 ^ z1);
#endif
        if (v == 0)
            return {m_levels - 1, x0, z0};
        const uint32_t b = 31 - static_cast<uint32_t>(std::countl_zero(v));
        return {m_levels - 2 - b, x0 >> (b + 1), z0 >> (b + 1)};
    }
    // The common update: the entry lies where the handle says and location is that cell;
    // it is rewritten in place. False, nothing changed, otherwise. cellHint: a cell the
    // entry may lie in, or NoMove. Finding the entity at its handle's slot there proves the
    // hint right (an entity lies in one entry only, in the cell its handle names), and the
    // hint's cell and entry are read without waiting for location, the end of the refresh's
    // longest chain: only the branch on location waits for it.
    [[gnu::always_inline]] bool rewriteInCell(const CellLocation& location, CullingEntity* entity,
                                              const BoundingSphere* sphere, const Vector3& refPoint, bool negate,
                                              float extra, float maxDistance, float minDistance,
                                              uint32_t cellHint = NoMove)
    {
        const uint32_t handle = entity->m_cullingHandle;
        const uint32_t direct = handle >> SlotShift;
        if ((handle & LocationMask) != locationBits(location.level, location.x, location.z) ||
            direct >= OverflowSlot)
            return false;
        if (cellHint < m_cellCount) [[likely]] {
            Cell& hinted = m_cells[cellHint];
            if (direct < hinted.count && hinted.entries[direct].handle == entity) [[likely]] {
                fillEntry(hinted.entries[direct], entity, sphere, refPoint, negate, extra, maxDistance,
                          minDistance);
                growHeight(hinted, sphere);
                return true;
            }
        }
        Cell& cell = m_cells[cellIndexOf(location.level, location.x, location.z)];
        if (direct >= cell.count || cell.entries[direct].handle != entity)
            return false;
        fillEntry(cell.entries[direct], entity, sphere, refPoint, negate, extra, maxDistance, minDistance);
        growHeight(cell, sphere);
        return true;
    }
    // The common move: the entry lies at the slot its handle names, in another cell than
    // location; it leaves that cell the way erase does and is appended to location's cell.
    // False, nothing changed, otherwise (moveEntity then sorts it out). Inline: a refresh of
    // jumping nodes runs it for every one, and it starts from what rewriteInCell read.
    [[gnu::always_inline]] bool relocateDirect(const CellLocation& location, CullingEntity* entity,
                                               const BoundingSphere* sphere, const Vector3& refPoint, bool negate,
                                               float extra, float maxDistance, float minDistance)
    {
        const uint32_t handle = entity->m_cullingHandle;
        const uint32_t slot = handle >> SlotShift;
        const uint32_t bits = locationBits(location.level, location.x, location.z);
        if ((handle & LocationMask) == bits || slot >= OverflowSlot)
            return false;
        Cell* from = const_cast<Cell*>(handleCell(entity));
        if (from == nullptr || slot >= from->count || from->entries[slot].handle != entity)
            return false;
        relocate(*from, slot, handle, m_cells[cellIndexOf(location.level, location.x, location.z)], bits, entity,
                 sphere, refPoint, negate, extra, maxDistance, minDistance);
        return true;
    }
    // relocateDirect with the cells that the plan names. An entity lies in one entry only,
    // so finding it at its handle's slot of the plan's old cell proves that cell right.
    [[gnu::always_inline]] bool relocatePlanned(const MovePlan& plan, CullingEntity* entity,
                                                const BoundingSphere* sphere, const Vector3& refPoint, bool negate,
                                                float extra, float maxDistance, float minDistance)
    {
        const uint32_t handle = entity->m_cullingHandle;
        const uint32_t slot = handle >> SlotShift;
        // A plan is made only for a slot short of OverflowSlot: the same handle has it too.
        if (plan.entity != entity || plan.handle != handle || plan.layout != m_layout || sphere == nullptr ||
            !samePosition(plan, *sphere))
            return false;
        Cell& from = m_cells[plan.from];
        if (slot >= from.count || from.entries[slot].handle != entity)
            return false;
        relocate(from, slot, handle, m_cells[plan.to], plan.location, entity, sphere, refPoint, negate, extra,
                 maxDistance, minDistance);
        return true;
    }
    // Bit for bit: the same bits give the same cells. A sphere's centre and radius lie side
    // by side, as do the plan's: 16 bytes, one load each.
    static void copyPosition(MovePlan& plan, const BoundingSphere& sphere)
    {
#if defined(__SSE2__)
        static_assert(offsetof(MovePlan, radius) == offsetof(MovePlan, centre) + sizeof(Vector3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&plan.centre),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(&sphere.getCenter())));
#else
        plan.centre = sphere.getCenter();
        plan.radius = sphere.getRadius();
#endif
    }
    static bool samePosition(const MovePlan& plan, const BoundingSphere& sphere)
    {
#if defined(__SSE2__)
        const __m128i planned = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&plan.centre));
        const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&sphere.getCenter()));
        return _mm_movemask_epi8(_mm_cmpeq_epi32(planned, now)) == 0xffff;
#else
        const float radius = sphere.getRadius();
        return std::memcmp(&plan.centre, &sphere.getCenter(), sizeof(Vector3)) == 0 &&
               std::bit_cast<uint32_t>(plan.radius) == std::bit_cast<uint32_t>(radius);
#endif
    }
    // The entry at the slot of from, whose handle names it, leaves it the way erase does and
    // is appended to to, whose handle bits are bits.
    [[gnu::always_inline]] void relocate(Cell& from, uint32_t slot, uint32_t handle, Cell& to, uint32_t bits,
                                         CullingEntity* entity, const BoundingSphere* sphere,
                                         const Vector3& refPoint, bool negate, float extra, float maxDistance,
                                         float minDistance)
    {
        if (m_refreshing) {
            leaveGap(from, slot, handle);
        } else {
            const uint32_t last = --from.count;
            if (slot < last) {
                Entry& gap = from.entries[slot];
                gap = from.entries[last];
                // The filler lies in the same cell: its handle is written whole, without
                // reading its owner's line first.
                gap.handle->m_cullingHandle = (handle & LocationMask) | (slot << SlotShift);
            }
        }
        const uint32_t index = takeSlot(to);
        entity->m_cullingHandle = bits | (std::min(index, OverflowSlot) << SlotShift);
        fillEntry(to.entries[index], entity, sphere, refPoint, negate, extra, maxDistance, minDistance);
        growHeight(to, sphere);
    }
    // The rest of updateEntity for an entry that rewriteInCell did not take, with the
    // sphere's cell already found; the grid has cells and the entity is not null.
    bool moveEntity(const CellLocation& location, CullingEntity* entity, const BoundingSphere* sphere,
                    const Vector3& refPoint, bool negate, float extra, float maxDistance, float minDistance);
    // A new last slot in the location's cell (cell), the owner's handle written; the
    // caller fills the entry.
    Entry& append(CullingEntity* entity, const CellLocation& location, Cell& cell);
    // More room in a full cell, its entries kept.
    void grow(Cell& cell);
    // The slot an entry coming into the cell takes: an empty one during a refresh, else a
    // new last one.
    [[gnu::always_inline]] uint32_t takeSlot(Cell& cell)
    {
        if (cell.gaps < EndOfGaps) {
            const uint32_t slot = cell.gaps;
            cell.gaps = gapLink(cell.entries[slot]);
            return slot;
        }
        if (cell.count == cell.capacity)
            grow(cell);
        return cell.count++;
    }
    // The cell's height range grown to hold the sphere of an entry written into it; the
    // range of a cell the entry has to itself is the sphere's alone, which forgets entries
    // that have gone. Out of line: the refreshes of the grids that keep no ranges pay only
    // the test.
    [[gnu::always_inline]] void growHeight(const Cell& cell, const BoundingSphere* sphere)
    {
        if (m_keepsHeights) [[unlikely]]
            growHeightRange(cell, sphere);
    }
    [[gnu::noinline]] void growHeightRange(const Cell& cell, const BoundingSphere* sphere);
    // During a refresh: the entry at the slot leaves it empty; the last one simply goes.
    // handle: the leaving entity's, naming the cell.
    [[gnu::always_inline]] void leaveGap(Cell& cell, uint32_t slot, uint32_t handle)
    {
        if (slot + 1 == cell.count) {
            --cell.count;
            return;
        }
        Entry& gap = cell.entries[slot];
        gap.handle = nullptr;
        if (cell.gaps == NoGap) {
            m_gapCells.push_back({&cell, handle & LocationMask});
            cell.gaps = EndOfGaps;
        }
        setGapLink(gap, cell.gaps);
        cell.gaps = slot;
    }
    // An empty entry keeps the next empty slot of its cell in its centre's first word,
    // beside the handle: a leaving entry then mostly dirties only the line its handle lies on.
    static uint32_t gapLink(const Entry& gap) { return std::bit_cast<uint32_t>(gap.centre.x); }
    static void setGapLink(Entry& gap, uint32_t next) { gap.centre.x = std::bit_cast<float>(next); }
    // The index of the cell the entity's handle names, NoMove for a handle naming none.
    uint32_t cellIndexOfHandle(const CullingEntity* entity) const
    {
        const Cell* cell = handleCell(entity);
        return cell != nullptr ? static_cast<uint32_t>(cell - m_cells.get()) : NoMove;
    }
    // The cell the entity's handle names, or null for a handle naming no cell.
    const Cell* handleCell(const CullingEntity* entity) const
    {
        if (!m_cells || entity == nullptr)
            return nullptr;
        const uint32_t handle = entity->m_cullingHandle;
        const uint32_t level = handle & LevelBits;
        const uint32_t x = (handle >> XShift) & CoordinateBits;
        const uint32_t z = (handle >> ZShift) & CoordinateBits;
        if (level >= m_levels || ((x | z) >> level) != 0)
            return nullptr;
        return &m_cells[cellIndexOf(level, x, z)];
    }
    // The cell and slot of the entity's entry, or a null cell.
    Slot locate(const CullingEntity* entity) const;
    // handle: the erased entity's, naming the slot's cell.
    void erase(const Slot& slot, uint32_t handle);
    uint32_t toCellIndex(float offset, float cellsPerUnit) const;
    // Field by field in place: an entry built aside and copied in whole is read back
    // before its parts have left the store buffer.
    // Everything is read before the first store: a light's reference point is its sphere's
    // centre, which the stores could alias for all the compiler knows.
    static void fillEntry(Entry& entry, CullingEntity* entity, const BoundingSphere* sphere, const Vector3& refPoint,
                          bool negate, float extra, float maxDistance, float minDistance)
    {
        const Vector3 centre = sphere != nullptr ? sphere->getCenter() : Vector3();
        const float radius = sphere != nullptr ? sphere->getRadius() : NoSphereRadius;
        const Vector3 ref = refPoint;
        const CullingRecord record = entity->m_cullingRecord;
        entry.handle = entity;
        entry.centre = centre;
        entry.radius = radius;
        entry.maxDistance = maxDistance;
        entry.minDistance = minDistance;
        entry.refPoint = ref;
        entry.extra = negate ? -extra : extra;
        entry.record = record;
    }
    static void writeHandle(CullingEntity* entity, const CellLocation& location, uint32_t slot);
    static CellLocation decodeLocation(uint32_t handle);

    std::unique_ptr<EntryStore> m_entryStore;
    // The cells given empty slots in this refresh, each with its handle bits.
    struct GapCell
    {
        Cell* cell;
        uint32_t location;
    };
    std::vector<GapCell> m_gapCells;
    bool m_refreshing = false;
    bool m_keepsHeights = false;
    // Never 0 and never reused; the live grids are found by it.
    uint32_t m_id = 0;
    // Names the grid's cell layout: a move plan holds for the one it was made in.
    uint32_t m_layout = 0;
    std::unique_ptr<Cell[]> m_cells;
    // With m_cells when m_keepsHeights.
    std::unique_ptr<HeightRange[]> m_heights;
    // Pre-order index of every cell, level by level, each level's cells row by row from
    // m_levelStart[level]: the index formula costs a loop per level on every update.
    // 16 bits: the largest grid has 21845 cells, and a refresh reads the table at random for
    // every entry that changes cells, so the smaller table stays in the nearer caches.
    std::unique_ptr<uint16_t[]> m_cellLookup;
    uint32_t m_levelStart[8] = {};
    uint32_t m_size = 0;
    uint32_t m_levels = 0;
    uint32_t m_cellCount = 0;
    float m_minX = 0.0f;
    float m_maxX = 0.0f;
    float m_minZ = 0.0f;
    float m_maxZ = 0.0f;
    float m_minY = 0.0f;
    float m_maxY = 0.0f;
    // m_size as a float, for clamping cell coordinates.
    float m_sizeAsFloat = 0.0f;
    float m_cellsPerUnitX = 0.0f;
    float m_cellsPerUnitZ = 0.0f;
    // cellOf's operands lane by lane (x, x, z, z), each one load: the minimum corner, the
    // cells per unit, and the last cell.
    alignas(16) float m_cellOrigin[4] = {};
    alignas(16) float m_cellScale[4] = {};
    alignas(16) float m_cellLimit[4] = {};
};
