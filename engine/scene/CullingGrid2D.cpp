#include "engine/scene/CullingGrid2D.h"

#include "base/log/LogManager.h"
#include "base/math/BoundingSphere.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace
{
constexpr uint32_t SmallGrowth = 8;
constexpr uint32_t LargeGrowth = 32;
constexpr uint32_t LargeGrowthFrom = 64;
// Steps of 32 would copy a crowded root cell quadratically often: from here on a cell
// grows by half its capacity.
constexpr uint32_t GeometricGrowthFrom = 4096;

uint32_t grownCapacity(uint32_t capacity)
{
    if (capacity < LargeGrowthFrom)
        return capacity + SmallGrowth;
    if (capacity < GeometricGrowthFrom)
        return capacity + LargeGrowth;
    return capacity + capacity / 2;
}

// The bits of v moved to the even positions.
uint32_t spreadBits(uint32_t v)
{
    v &= 0xffff;
    v = (v | (v << 8)) & 0x00ff00ff;
    v = (v | (v << 4)) & 0x0f0f0f0f;
    v = (v | (v << 2)) & 0x33333333;
    v = (v | (v << 1)) & 0x55555555;
    return v;
}

// Cells in a subtree whose root lies `depth` levels above the finest: (4^depth - 1) / 3.
uint32_t subtreeCells(uint32_t depth) { return ((1u << (2 * depth)) - 1) / 3; }

float squaredDistance(const Vector3& a, const Vector3& b) { return (a - b).lengthSquared(); }

// The entry store's blocks: small ones first, so that a small world stays small, then
// blocks of a huge page each.
constexpr size_t FirstBlockBytes = size_t(64) << 10;
constexpr size_t HugePageBytes = size_t(2) << 20;
// Arrays up to this capacity come from the blocks, larger ones (a crowded root) have
// allocations of their own.
constexpr uint32_t PooledCapacity = 1024;
constexpr size_t Line = 64;
// endRefresh's look-ahead over its cells: the cell, then its entries, then the owner.
constexpr size_t EndCellAhead = 32;
constexpr size_t EndEntryAhead = 20;
constexpr size_t EndOwnerAhead = 8;
} // namespace

// The cells' entry arrays lie packed in a few large blocks instead of one allocation
// each anywhere on the heap: an entry that changes cells touches three arrays at random,
// and over huge pages those no longer cost an address-translation walk each. A freed
// array waits for the next cell that grows to its capacity.
struct CullingGrid2D::EntryStore
{
    struct BlockDeleter
    {
        void operator()(void* p) const { std::free(p); }
    };

    std::vector<std::unique_ptr<void, BlockDeleter>> blocks;
    char* next = nullptr;
    size_t left = 0;
    size_t nextBlockBytes = FirstBlockBytes;
    // Freed pooled arrays by capacity / 8 (every pooled capacity is a multiple of 8).
    std::vector<std::vector<Entry*>> freed;
    // The arrays past PooledCapacity.
    std::vector<std::unique_ptr<Entry[]>> large;

    static size_t arrayBytes(uint32_t capacity) { return (sizeof(Entry) * capacity + Line - 1) & ~(Line - 1); }
    static bool pooled(uint32_t capacity) { return capacity <= PooledCapacity && capacity % 8 == 0; }

    Entry* allocate(uint32_t capacity)
    {
        if (!pooled(capacity)) {
            large.push_back(std::make_unique_for_overwrite<Entry[]>(capacity));
            return large.back().get();
        }
        const uint32_t index = capacity / 8;
        if (index < freed.size() && !freed[index].empty()) {
            Entry* entries = freed[index].back();
            freed[index].pop_back();
            return entries;
        }
        const size_t bytes = arrayBytes(capacity);
        if (bytes > left)
            addBlock();
        Entry* entries = reinterpret_cast<Entry*>(next);
        next += bytes;
        left -= bytes;
        return entries;
    }

    void release(Entry* entries, uint32_t capacity)
    {
        if (entries == nullptr)
            return;
        if (!pooled(capacity)) {
            const auto it = std::find_if(large.begin(), large.end(),
                                         [entries](const std::unique_ptr<Entry[]>& a) { return a.get() == entries; });
            if (it != large.end()) {
                std::swap(*it, large.back());
                large.pop_back();
            }
            return;
        }
        const uint32_t index = capacity / 8;
        if (index >= freed.size())
            freed.resize(index + 1);
        freed[index].push_back(entries);
    }

    void addBlock()
    {
        const size_t bytes = nextBlockBytes;
        const size_t alignment = bytes >= HugePageBytes ? HugePageBytes : Line;
        void* block = std::aligned_alloc(alignment, bytes);
        if (block == nullptr)
            throw std::bad_alloc();
#if defined(__linux__)
        // Advice only: without huge pages the block works as any other.
        if (bytes >= HugePageBytes)
            ::madvise(block, bytes, MADV_HUGEPAGE);
#endif
        blocks.emplace_back(block);
        next = static_cast<char*>(block);
        left = bytes;
        nextBlockBytes = std::min(nextBlockBytes * 2, HugePageBytes);
    }
};

// The live grids by id. Never destroyed: grids of singletons go at exit in any order.
struct LiveGrids
{
    std::mutex mutex;
    std::unordered_map<uint32_t, CullingGrid2D*> grids;
    uint32_t nextId = 1;
};

static LiveGrids& liveGrids()
{
    static LiveGrids* grids = new LiveGrids();
    return *grids;
}

// Never 0, and never the same for two layouts of any grids: a plan made in one grid
// does not hold in another.
static uint32_t newLayout()
{
    static std::atomic<uint32_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

CullingGrid2D::CullingGrid2D()
{
    LiveGrids& live = liveGrids();
    const std::lock_guard<std::mutex> lock(live.mutex);
    m_id = live.nextId++;
    live.grids[m_id] = this;
}

CullingGrid2D::~CullingGrid2D()
{
    LiveGrids& live = liveGrids();
    const std::lock_guard<std::mutex> lock(live.mutex);
    live.grids.erase(m_id);
}

CullingGrid2D::CullingGrid2D(CullingGrid2D&& other) noexcept : CullingGrid2D() { *this = std::move(other); }

CullingGrid2D& CullingGrid2D::operator=(CullingGrid2D&& other) noexcept
{
    if (this == &other)
        return *this;
    {
        LiveGrids& live = liveGrids();
        const std::lock_guard<std::mutex> lock(live.mutex);
        std::swap(m_id, other.m_id);
        live.grids[m_id] = this;
        live.grids[other.m_id] = &other;
    }
    // Cells named by a pending refresh's list are about to change hands.
    if (m_refreshing)
        endRefresh();
    if (other.m_refreshing)
        other.endRefresh();
    m_entryStore = std::move(other.m_entryStore);
    m_cells = std::move(other.m_cells);
    m_heights = std::move(other.m_heights);
    // Plans made in either grid name cells that have changed hands.
    m_layout = newLayout();
    other.m_layout = newLayout();
    m_cellLookup = std::move(other.m_cellLookup);
    std::copy(std::begin(other.m_levelStart), std::end(other.m_levelStart), std::begin(m_levelStart));
    m_size = other.m_size;
    m_levels = other.m_levels;
    m_cellCount = other.m_cellCount;
    m_minX = other.m_minX;
    m_maxX = other.m_maxX;
    m_minZ = other.m_minZ;
    m_maxZ = other.m_maxZ;
    m_minY = other.m_minY;
    m_maxY = other.m_maxY;
    m_keepsHeights = other.m_keepsHeights;
    m_sizeAsFloat = other.m_sizeAsFloat;
    m_cellsPerUnitX = other.m_cellsPerUnitX;
    m_cellsPerUnitZ = other.m_cellsPerUnitZ;
    std::copy(std::begin(other.m_cellOrigin), std::end(other.m_cellOrigin), std::begin(m_cellOrigin));
    std::copy(std::begin(other.m_cellScale), std::end(other.m_cellScale), std::begin(m_cellScale));
    std::copy(std::begin(other.m_cellLimit), std::end(other.m_cellLimit), std::begin(m_cellLimit));
    // The source keeps no cells: it is an unbuilt grid.
    other.m_cellCount = 0;
    other.m_size = 0;
    other.m_levels = 0;
    return *this;
}

void CullingGrid2D::CullingEntity::setCullingRecord(const CullingRecord& record)
{
    if (record == m_cullingRecord)
        return;
    m_cullingRecord = record;
    if (m_cullingGridId == 0)
        return;
    LiveGrids& live = liveGrids();
    const std::lock_guard<std::mutex> lock(live.mutex);
    const auto found = live.grids.find(m_cullingGridId);
    if (found == live.grids.end())
        return;
    // The entry is the entity's own only while the handle still names it.
    const Slot slot = found->second->locate(this);
    if (slot.cell != nullptr)
        slot.cell->entries[slot.index].record = record;
}

void CullingGrid2D::setWorldProperties(uint32_t size, float minX, float minY, float minZ, float maxX, float maxY,
                                       float maxZ)
{
    uint32_t rounded = size <= 1 ? 1 : std::bit_ceil(std::min(size, 0x80000000u));
    if (rounded > MaxSize) {
        LogManager::getInstance().printWarning("Warning: Invalid culling grid size %u. Maximum allowed size is %u.\n ",
                                               rounded, MaxSize);
        rounded = MaxSize;
    }
    // A rectangle without area would give infinite cells per unit.
    const float width = maxX - minX;
    const float depth = maxZ - minZ;
    if (!(width > 0.0f) || !(depth > 0.0f) || !std::isfinite(width) || !std::isfinite(depth)) {
        LogManager::getInstance().printWarning(
            "Warning: Invalid culling grid bounds (%g, %g) to (%g, %g). The grid is left unchanged.\n",
            static_cast<double>(minX), static_cast<double>(minZ), static_cast<double>(maxX),
            static_cast<double>(maxZ));
        return;
    }
    if (m_cells && rounded == m_size && minX == m_minX && minY == m_minY && minZ == m_minZ && maxX == m_maxX &&
        maxY == m_maxY && maxZ == m_maxZ)
        return;

    // The cells go: their empty slots are filled first.
    const bool refreshing = m_refreshing;
    if (refreshing)
        endRefresh();
    std::unique_ptr<Cell[]> oldCells = std::move(m_cells);
    const uint32_t oldCellCount = m_cellCount;
    m_minX = minX;
    m_minY = minY;
    m_minZ = minZ;
    m_maxX = maxX;
    m_maxY = maxY;
    m_maxZ = maxZ;
    m_size = rounded;
    m_levels = static_cast<uint32_t>(std::countr_zero(rounded)) + 1;
    m_cellCount = subtreeCells(m_levels);
    m_sizeAsFloat = static_cast<float>(m_size);
    m_cellsPerUnitX = static_cast<float>(m_size) / width;
    m_cellsPerUnitZ = static_cast<float>(m_size) / depth;
    for (int lane = 0; lane < 4; ++lane) {
        m_cellOrigin[lane] = lane < 2 ? m_minX : m_minZ;
        m_cellScale[lane] = lane < 2 ? m_cellsPerUnitX : m_cellsPerUnitZ;
        m_cellLimit[lane] = m_sizeAsFloat - 1.0f;
    }
    buildCells();

    for (uint32_t c = 0; oldCells && c < oldCellCount; ++c) {
        const Cell& cell = oldCells[c];
        for (uint32_t i = 0; i < cell.count; ++i) {
            const Entry& entry = cell.entries[i];
            const BoundingSphere sphere(entry.centre, entry.radius);
            const BoundingSphere* held = entry.radius == NoSphereRadius ? nullptr : &sphere;
            const CellLocation location = cellOf(held);
            Cell& into = m_cells[cellIndexOf(location.level, location.x, location.z)];
            append(entry.handle, location, into) = entry;
            growHeight(into, held);
        }
        if (cell.entries != nullptr)
            m_entryStore->release(cell.entries, cell.capacity);
    }
    m_refreshing = refreshing;
}

void CullingGrid2D::growHeightRange(const Cell& cell, const BoundingSphere* sphere)
{
    HeightRange& range = m_heights[&cell - m_cells.get()];
    float low = -HeightRangeEmpty;
    float high = HeightRangeEmpty;
    if (sphere != nullptr) {
        const float y = sphere->getCenter().y;
        // A negative radius still holds the centre.
        const float r = std::fabs(sphere->getRadius());
        // The maximum and minimum with the infinities take NaN to the whole height.
        low = std::max(-HeightRangeEmpty, y - r);
        high = std::min(HeightRangeEmpty, y + r);
    }
    const bool alone = cell.count == 1;
    range.minY = alone ? low : std::min(range.minY, low);
    range.maxY = alone ? high : std::max(range.maxY, high);
}

void CullingGrid2D::keepHeightRanges(bool keep)
{
    if (keep == m_keepsHeights)
        return;
    m_keepsHeights = keep;
    m_heights.reset();
    if (!keep || !m_cells)
        return;
    m_heights = std::make_unique<HeightRange[]>(m_cellCount);
    for (uint32_t c = 0; c < m_cellCount; ++c) {
        const Cell& cell = m_cells[c];
        for (uint32_t i = 0; i < cell.count; ++i) {
            const Entry& entry = cell.entries[i];
            // A slot left empty by a refresh holds no sphere.
            if (entry.handle == nullptr)
                continue;
            const BoundingSphere sphere(entry.centre, entry.radius);
            growHeight(cell, entry.radius == NoSphereRadius ? nullptr : &sphere);
        }
    }
}

void CullingGrid2D::buildCells()
{
    m_layout = newLayout();
    m_cells = std::make_unique<Cell[]>(m_cellCount);
    m_heights = m_keepsHeights ? std::make_unique<HeightRange[]>(m_cellCount) : nullptr;
    static_assert((4 * MaxSize * MaxSize - 1) / 3 <= 0xffff, "every cell index fits the lookup table");
    m_cellLookup = std::make_unique<uint16_t[]>(m_cellCount);
    const float width = m_maxX - m_minX;
    const float depth = m_maxZ - m_minZ;
    for (uint32_t level = 0; level < m_levels; ++level) {
        const uint32_t side = 1u << level;
        const float w = width / static_cast<float>(side);
        const float d = depth / static_cast<float>(side);
        m_levelStart[level] = subtreeCells(level);
        for (uint32_t z = 0; z < side; ++z) {
            for (uint32_t x = 0; x < side; ++x) {
                const uint32_t index = computeCellIndex({level, x, z});
                m_cellLookup[m_levelStart[level] + (z << level) + x] = static_cast<uint16_t>(index);
                Cell& cell = m_cells[index];
                cell.centreX = m_minX + (static_cast<float>(x) + 0.5f) * w;
                cell.centreZ = m_minZ + (static_cast<float>(z) + 0.5f) * d;
                cell.halfSizeX = w * 0.5f;
                cell.halfSizeZ = d * 0.5f;
                cell.skip = index + subtreeCells(m_levels - level);
            }
        }
    }
}

uint32_t CullingGrid2D::getCellIndex(const CellLocation& location) const
{
    if (location.level >= m_levels)
        return 0;
    const uint32_t side = 1u << location.level;
    if (location.x < side && location.z < side)
        return cellIndexOf(location.level, location.x, location.z);
    return computeCellIndex(location);
}

uint32_t CullingGrid2D::computeCellIndex(const CellLocation& location) const
{
    const uint32_t morton = spreadBits(location.x) | (spreadBits(location.z) << 1);
    const uint32_t h = morton << (2 * (m_levels - 1 - location.level));
    uint32_t index = location.level;
    for (uint32_t k = 0; k + 1 < m_levels; ++k)
        index += h >> (2 * k);
    return index;
}

uint32_t CullingGrid2D::toCellIndex(float offset, float cellsPerUnit) const
{
    // Clamped as a float first: NaN and values past the integer range have no conversion.
    const float cell = offset * cellsPerUnit;
    if (!(cell > 0.0f))
        return 0;
    if (cell >= m_sizeAsFloat)
        return m_size - 1;
    return static_cast<uint32_t>(cell);
}

CullingGrid2D::CellLocation CullingGrid2D::findCell(const BoundingSphere* sphere) const { return cellOf(sphere); }

void CullingGrid2D::writeHandle(CullingEntity* entity, const CellLocation& location, uint32_t slot)
{
    entity->m_cullingHandle =
        locationBits(location.level, location.x, location.z) | (std::min(slot, OverflowSlot) << SlotShift);
}

CullingGrid2D::CellLocation CullingGrid2D::decodeLocation(uint32_t handle)
{
    return {handle & LevelBits, (handle >> XShift) & CoordinateBits, (handle >> ZShift) & CoordinateBits};
}

void CullingGrid2D::grow(Cell& cell)
{
    if (!m_entryStore)
        m_entryStore = std::make_unique<EntryStore>();
    const uint32_t capacity = grownCapacity(cell.capacity);
    Entry* grown = m_entryStore->allocate(capacity);
    if (cell.count != 0)
        std::memcpy(grown, cell.entries, sizeof(Entry) * cell.count);
    m_entryStore->release(cell.entries, cell.capacity);
    cell.entries = grown;
    cell.capacity = capacity;
}

// Inline here, like locate and erase: a move between cells runs them back to back.
[[gnu::always_inline]] inline CullingGrid2D::Entry& CullingGrid2D::append(CullingEntity* entity,
                                                                          const CellLocation& location, Cell& cell)
{
    const uint32_t slot = takeSlot(cell);
    writeHandle(entity, location, slot);
    entity->m_cullingGridId = m_id;
    return cell.entries[slot];
}

bool CullingGrid2D::addEntity(CullingEntity* entity, const BoundingSphere* sphere, const Vector3& refPoint,
                              bool negate, float extra, float maxDistance, float minDistance)
{
    if (!m_cells || entity == nullptr)
        return false;
    const CellLocation location = cellOf(sphere);
    Cell& cell = m_cells[cellIndexOf(location.level, location.x, location.z)];
    fillEntry(append(entity, location, cell), entity, sphere, refPoint, negate, extra, maxDistance, minDistance);
    growHeight(cell, sphere);
    return true;
}

[[gnu::always_inline]] inline CullingGrid2D::Slot CullingGrid2D::locate(const CullingEntity* entity) const
{
    Cell* found = const_cast<Cell*>(handleCell(entity));
    if (found == nullptr)
        return {nullptr, 0};
    Cell& cell = *found;
    const uint32_t slot = entity->m_cullingHandle >> SlotShift;
    if (slot < OverflowSlot) {
        // A handle that no longer names its own entry must not move somebody else's.
        if (slot < cell.count && cell.entries[slot].handle == entity)
            return {&cell, slot};
        return {nullptr, 0};
    }
    for (uint32_t i = OverflowSlot; i < cell.count; ++i)
        if (cell.entries[i].handle == entity)
            return {&cell, i};
    return {nullptr, 0};
}

const CullingGrid2D::Entry* CullingGrid2D::findEntry(const CullingEntity* entity) const
{
    const Slot slot = locate(entity);
    return slot.cell != nullptr ? &slot.cell->entries[slot.index] : nullptr;
}

void CullingGrid2D::prefetchEntry(const CullingEntity* entity) const
{
    if (const Cell* cell = handleCell(entity))
        prefetchEntry(entity, static_cast<uint32_t>(cell - m_cells.get()));
}

uint32_t CullingGrid2D::prefetchMove(const CullingEntity* entity, const BoundingSphere* sphere,
                                     uint32_t fromCell) const
{
    MovePlan plan;
    return prefetchMove(entity, sphere, fromCell, plan);
}

[[gnu::always_inline]] inline void CullingGrid2D::erase(const Slot& slot, uint32_t handle)
{
    Cell& cell = *slot.cell;
    if (m_refreshing) {
        leaveGap(cell, slot.index, handle);
        return;
    }
    --cell.count;
    if (slot.index < cell.count) {
        cell.entries[slot.index] = cell.entries[cell.count];
        // The filler lies in the same cell: its handle is written whole, without reading
        // its owner's line first.
        cell.entries[slot.index].handle->m_cullingHandle =
            (handle & LocationMask) | (std::min(slot.index, OverflowSlot) << SlotShift);
    }
}

void CullingGrid2D::endRefresh()
{
    m_refreshing = false;
    // Cell by cell in the order they were given empty slots, each slot in its list's order,
    // as removeEntity would fill it: the cell's last entry (past any empty ones) moves in.
    // The cells, their first gaps and last entries, and the owners of those lie anywhere:
    // each is fetched some cells ahead, once what names it has arrived.
    const size_t n = m_gapCells.size();
    for (size_t j = 0; j < n; ++j) {
        if (j + EndCellAhead < n)
            __builtin_prefetch(m_gapCells[j + EndCellAhead].cell);
        if (j + EndEntryAhead < n) {
            const Cell& ahead = *m_gapCells[j + EndEntryAhead].cell;
            if (ahead.gaps < EndOfGaps)
                prefetchWhole(&ahead.entries[ahead.gaps]);
            if (ahead.count != 0)
                prefetchWhole(&ahead.entries[ahead.count - 1]);
        }
        if (j + EndOwnerAhead < n) {
            const Cell& ahead = *m_gapCells[j + EndOwnerAhead].cell;
            if (ahead.count != 0)
                __builtin_prefetch(ahead.entries[ahead.count - 1].handle);
        }
        const GapCell& gapCell = m_gapCells[j];
        Cell& cell = *gapCell.cell;
        uint32_t gap = cell.gaps;
        cell.gaps = NoGap;
        while (gap != EndOfGaps) {
            Entry& empty = cell.entries[gap];
            const uint32_t next = gapLink(empty);
            while (cell.count != 0 && cell.entries[cell.count - 1].handle == nullptr)
                --cell.count;
            if (gap < cell.count) {
                empty = cell.entries[--cell.count];
                empty.handle->m_cullingHandle = gapCell.location | (std::min(gap, OverflowSlot) << SlotShift);
            }
            gap = next;
        }
    }
    m_gapCells.clear();
}

bool CullingGrid2D::removeEntity(CullingEntity* entity)
{
    const Slot slot = locate(entity);
    if (slot.cell == nullptr)
        return false;
    erase(slot, entity->m_cullingHandle);
    if (entity->m_cullingGridId == m_id)
        entity->m_cullingGridId = 0;
    return true;
}

bool CullingGrid2D::updateEntity(CullingEntity* entity, const BoundingSphere* sphere, const Vector3& refPoint,
                                 bool negate, float extra, float maxDistance, float minDistance)
{
    if (!m_cells || entity == nullptr)
        return false;
    const CellLocation location = cellOf(sphere);
    return rewriteInCell(location, entity, sphere, refPoint, negate, extra, maxDistance, minDistance) ||
           relocateDirect(location, entity, sphere, refPoint, negate, extra, maxDistance, minDistance) ||
           moveEntity(location, entity, sphere, refPoint, negate, extra, maxDistance, minDistance);
}

bool CullingGrid2D::moveEntity(const CellLocation& location, CullingEntity* entity, const BoundingSphere* sphere,
                               const Vector3& refPoint, bool negate, float extra, float maxDistance,
                               float minDistance)
{
    const uint32_t handle = entity->m_cullingHandle;
    const Slot slot = locate(entity);
    if (slot.cell == nullptr)
        return false;
    if (location == decodeLocation(handle)) {
        fillEntry(slot.cell->entries[slot.index], entity, sphere, refPoint, negate, extra, maxDistance, minDistance);
        growHeight(*slot.cell, sphere);
        return true;
    }
    erase(slot, handle);
    Cell& cell = m_cells[cellIndexOf(location.level, location.x, location.z)];
    fillEntry(append(entity, location, cell), entity, sphere, refPoint, negate, extra, maxDistance, minDistance);
    growHeight(cell, sphere);
    return true;
}

uint32_t CullingGrid2D::queryEntitiesAtPoint(const Vector3& p, QueryResult* results, uint32_t maxResults, float scale,
                                             float defaultDistance) const
{
    uint32_t hits = 0;
    uint32_t j = 0;
    while (j < m_cellCount) {
        const Cell& cell = m_cells[j];
        if (p.x < cell.centreX - cell.halfSizeX || p.x > cell.centreX + cell.halfSizeX ||
            p.z < cell.centreZ - cell.halfSizeZ || p.z > cell.centreZ + cell.halfSizeZ) {
            j = cell.skip;
            continue;
        }
        for (uint32_t i = 0; i < cell.count; ++i) {
            const Entry& entry = cell.entries[i];
            // Written so that a NaN distance counts as outside.
            if (!(squaredDistance(p, entry.centre) <= entry.radius * entry.radius))
                continue;
            float distance = defaultDistance;
            if (entry.extra < 0.0f) {
                const float d2 = squaredDistance(p, entry.refPoint);
                const float hi = entry.maxDistance * scale - entry.extra;
                if (!(d2 < hi * hi))
                    continue;
                const float lo = entry.extra + entry.minDistance * scale;
                if (lo >= 0.0f && !(d2 > lo * lo))
                    continue;
                distance = d2;
            }
            if (hits < maxResults)
                results[hits] = {entry.handle, distance};
            ++hits;
        }
        ++j;
    }
    return hits;
}
