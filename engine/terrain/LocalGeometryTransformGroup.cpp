/*
 * Keeps a square grid of cells around the camera and builds, shows, hides and empties them as it
 * moves; what goes into a cell is left to buildCell and clearCell. updateRendered brings the
 * camera into local space and runs cellPass, which empties invalidated cells, scrolls the grid and
 * then decides cell by cell. Cells within view are built at once, while those in the belt just
 * outside are queued with LocalGeometryLoadBalancer, which serves all groups and builds the
 * nearest first. The cell flags must agree with that queue and with the list of pending clears.
 */
#include "engine/terrain/LocalGeometryTransformGroup.h"

#include "base/log/LogManager.h"
#include "base/math/MathUtil.h"
#include "engine/entity/EntityClassId.h"
#include "engine/profile/HardwareScalability.h"
#include "engine/render/RenderContext.h"
#include "engine/render/RenderStats.h"
#include "engine/scene/BxShape.h"
#include "engine/scene/UpdateableRenderedManager.h"
#include "engine/terrain/TerrainDesc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
// The distance from the camera to the near and far edge of a cell's square along one axis.
inline void axisDistances(float d, float e, float& nearD, float& farD)
{
    // d is the cell centre minus the camera, e half the side of the square. With e = 4, d = 10
    // gives 6 and 14, d = -10 gives -6 and -14, and d = 2, with the camera over the cell, gives 0
    // and 6. The signs do not matter to the caller, which squares both.
    nearD = d - e > 0.0f ? d - e : std::min(d + e, 0.0f);
    farD = d > 0.0f ? d + e : d - e;
}

int32_t clampIndex(int64_t v, int32_t hi) { return int32_t(std::clamp<int64_t>(v, 0, hi)); }
} // namespace

LocalGeometryTransformGroup::LocalGeometryTransformGroup(const char* name, const TerrainDetailLayerDesc& desc)
    : TransformGroup(name), m_cellSize(desc.cellSize), m_cellExtent(desc.cellSize * 0.5f), m_decalLayer(desc.decalLayer)
{
    setObjectMask(desc.objectMask);
    setViewDistance(DefaultViewDistance);
}

LocalGeometryTransformGroup::~LocalGeometryTransformGroup()
{
    // Both the manager and the load balancer hold plain pointers to the group, so it has to leave
    // them before it is gone.
    if (m_isRegistered)
        UpdateableRenderedManager::getInstance().remove(this);
    LocalGeometryLoadBalancer::getInstance().removeGroup(this);
}

void LocalGeometryTransformGroup::setViewDistance(float distance)
{
    const HardwareScalability::Settings& settings = HardwareScalability::getCurrent().settings;
    m_baseViewDistance = distance;
    m_viewDistance = distance * settings.foliageViewDistanceCoeff;
    // The grid is sized once, from the maximum and not from the current distance, which leaves
    // room for a higher setting later. A distance of 100 with coefficients 1 and 2 is drawn to 100
    // on a grid made for 200.
    const float bound = distance * settings.minFoliageGridDistanceCoeff;
    m_maxViewDistance = m_viewDistance >= bound ? m_viewDistance : bound;
}

void LocalGeometryTransformGroup::setCellExtent(float extent)
{
    // The ratio is taken against the extent in force, which starts as half a cell: going from 4 to
    // 6 is reported as 50% expansion. A wider extent makes a cell count as nearer, so that
    // elements standing out over its edge are not dropped too early.
    const float ratio = extent / m_cellExtent;
    if (ratio > ExtentExpansionWarning)
        LogManager::getInstance().printInfo(
            "Info: transform group '%s' has elements very far out from the cell edge (%.2f%% expansion)\n", getName(),
            double((ratio - 1.0f) * 100.0f));
    m_cellExtent = extent;
}

void LocalGeometryTransformGroup::setCellCentre(Cell& cell) const
{
    // Cell 3 of size 8 spans 24 to 32 and has its centre at 28, in the local space of the group.
    cell.centreX = (float(cell.cellX) + 0.5f) * m_cellSize;
    cell.centreZ = (float(cell.cellZ) + 0.5f) * m_cellSize;
}

// Runs once; a later call finds a grid size and returns. The records must not be reallocated
// afterwards, since the pending list points into them.
void LocalGeometryTransformGroup::createCellGrid(IRenderDevice* device)
{
    if (m_gridSize != 0)
        return;
    // Cells are indexed in 16 bits; a size that is not a positive number makes no grid.
    const float cells = 2.0f * m_maxViewDistance / m_cellSize + 4.0f;
    // The cells cover the view distance and one more cell on both sides, with a margin for a
    // camera that is not aligned to the grid: a distance of 80 and cells of 8 give 20 + 4 = 24.
    // The negated test also turns away NaN.
    if (!(m_cellSize > 0.0f) || !std::isfinite(m_cellSize) || !std::isfinite(cells) || cells >= 32768.0f)
        return;
    m_device = device;
    m_gridSize = int32_t(uint32_t(cells));
    m_gridOriginX = m_gridOriginZ = 0;
    const size_t count = size_t(m_gridSize) * size_t(m_gridSize);
    m_cellRecords.assign(count, Cell());
    m_ringX = m_ringZ = 0;
    char name[512];
    for (int32_t z = 0; z < m_gridSize; ++z)
        for (int32_t x = 0; x < m_gridSize; ++x) {
            std::snprintf(name, sizeof(name), "%s_Shape%d_%d", getName(), x, z);
            BxShape* shape = createCellShape(name, device);
            // Hidden until the cell is built.
            shape->setVisibility(false);
            insertChild(shape, UINT32_MAX);
            Cell& cell = m_cellRecords[size_t(x) + size_t(z) * size_t(m_gridSize)];
            cell.shape = shape;
            cell.cellX = int16_t(x);
            cell.cellZ = int16_t(z);
            setCellCentre(cell);
        }
    m_cellKeepTimeMs = CellKeepTimeMs;
    m_numPendingClears = 0;
    m_pendingClearCapacity = InitialPendingClearCapacity;
    m_pendingClears.assign(m_pendingClearCapacity, nullptr);
    // Two halves: the near distances of the columns, then the far ones.
    m_columnDistances.assign(2 * size_t(m_gridSize), 0.0f);
    onViewDistanceChanged();
}

LocalGeometryTransformGroup::Cell* LocalGeometryTransformGroup::getGridCell(int32_t column, int32_t row) const
{
    if (column < 0 || row < 0 || column >= m_gridSize || row >= m_gridSize)
        return nullptr;
    return const_cast<Cell*>(&cellAt(column, row));
}

const LocalGeometryTransformGroup::Cell& LocalGeometryTransformGroup::cellAt(int32_t column, int32_t row) const
{
    const int32_t n = m_gridSize;
    // Column and ring start are both below n, so one subtraction is enough: with n = 10 and a ring
    // start of 7, column 5 is record 2.
    const int32_t x = column + m_ringX < n ? column + m_ringX : column + m_ringX - n;
    const int32_t z = row + m_ringZ < n ? row + m_ringZ : row + m_ringZ - n;
    return m_cellRecords[size_t(x) + size_t(z) * size_t(n)];
}

void LocalGeometryTransformGroup::notifyStateChanged(uint32_t change, uint32_t source)
{
    TransformGroup::notifyStateChanged(change, source);
    if ((change & ChangedVisibility) == 0)
        return;
    // The group is registered for updates only while it is effectively visible. The flag keeps a
    // repeated notification from adding or removing it twice.
    const bool visible = (getState() & EffectivelyVisible) != 0;
    if (visible && !m_isRegistered) {
        UpdateableRenderedManager::getInstance().add(this);
        m_isRegistered = true;
    } else if (!visible && m_isRegistered) {
        UpdateableRenderedManager::getInstance().remove(this);
        m_isRegistered = false;
    }
}

void LocalGeometryTransformGroup::updateRendered(RenderContext* view, RenderStats* stats, float frameTimeMs)
{
    updateWorldTransformation();
    m_numCellsBuiltThisFrame = 0;
    Matrix44 inverse;
    // A matrix that cannot be inverted (a zero scale) gives the camera no local position.
    if (view != nullptr && MathUtil::invertAffineMatrix(inverse, getWorldMatrix())) {
        // Remembered because updateViewDistance needs a device to clear cells and is not handed
        // one.
        m_device = view->device;
        const Vector3 local = inverse.transformPoint(view->cameraPosition);
        cellPass(local.x, local.z, view->device, frameTimeMs);
    }
    if (stats != nullptr) {
        if (isOfClass(EntityClassId::FoliageTransform))
            stats->foliageCells += m_numCellsBuiltThisFrame;
        else
            stats->detailCells += m_numCellsBuiltThisFrame;
    }
}

void LocalGeometryTransformGroup::resetAllCells(int32_t dx, int32_t dz, IRenderDevice* device)
{
    for (int32_t x = 0; x < m_gridSize; ++x)
        for (int32_t z = 0; z < m_gridSize; ++z)
            resetCell(cellAt(x, z), dx, dz, device);
}

void LocalGeometryTransformGroup::updateViewDistance()
{
    float wanted = m_baseViewDistance * HardwareScalability::getCurrent().settings.foliageViewDistanceCoeff;
    // The grid was sized for the maximum, and a longer range would not fit in it.
    if (wanted > m_maxViewDistance)
        wanted = m_maxViewDistance;
    if (wanted == m_viewDistance)
        return;
    // Stored before the hook below, which can then read the new distance. A shift of 0 empties the
    // cells where they are, and the pass that follows builds them again.
    m_viewDistance = wanted;
    resetAllCells(0, 0, m_device);
    onViewDistanceChanged();
}

void LocalGeometryTransformGroup::cellPass(float camX, float camZ, IRenderDevice* device, float frameTimeMs)
{
    // Invalidated cells are emptied first, so the loop below finds them unbuilt and builds or
    // queues them afresh. The flag is dropped as well, so that the cell can enter the list again.
    for (uint32_t i = 0; i < m_numPendingClears; ++i) {
        Cell& cell = *m_pendingClears[i];
        cell.flags &= uint16_t(~CellPendingClear);
        clearCellNow(cell, device);
    }
    m_numPendingClears = 0;

    updateViewDistance();
    if (m_gridSize == 0)
        return;

    // One cell more than the view distance: cells in this belt can be made ready before they come
    // into view.
    const float range = m_viewDistance + m_cellSize;
    const auto shiftFor = [&](float cam, int32_t origin) {
        const float base = m_cellSize * float(origin);
        // Negative when the near end of the range lies before the grid, which then moves back by
        // that many cells. Otherwise the far end is tested against the last column, so the grid
        // stays put while the range fits. With cells of 10, range 50, 12 columns, origin 0 and the
        // camera at 100, low is 5 and high is 15 - 11 = 4, and the grid moves on to cells 4 to 15.
        const float low = std::floor((cam - range - base) / m_cellSize);
        if (low < 0.0f)
            return int32_t(std::max(low, -1e9f));
        const float high = std::floor((cam + range - base) / m_cellSize) - float(m_gridSize - 1);
        return high > 0.0f ? int32_t(std::min(high, 1e9f)) : 0;
    };
    const int32_t shiftX = shiftFor(camX, m_gridOriginX);
    const int32_t shiftZ = shiftFor(camZ, m_gridOriginZ);
    if (shiftX != 0 || shiftZ != 0) {
        // Scrolling renumbers the cells themselves, and the origin follows, so that cell number =
        // origin + column holds again.
        scroll(shiftX, shiftZ, device);
        m_gridOriginX += shiftX;
        m_gridOriginZ += shiftZ;
    }

    // Distances are compared squared, which saves a square root per cell.
    const float rangeSq = range * range;
    const float viewSq = m_viewDistance * m_viewDistance;
    const float e = m_cellExtent;
    // Held locally: the cell writes below could otherwise alias the members.
    const float keepTimeMs = m_cellKeepTimeMs;
    const size_t n = size_t(m_gridSize);
    const size_t ringX = size_t(m_ringX);
    // Every cell of a grid column has the same centre x: its two distances along x once per column.
    float* nearXSq = m_columnDistances.data();
    // The second half of the buffer sized in createCellGrid.
    float* farXSq = nearXSq + n;
    for (size_t column = 0; column < n; ++column) {
        float nearX, farX;
        const size_t x = column + ringX < n ? column + ringX : column + ringX - n;
        axisDistances(m_cellRecords[x].centreX - camX, e, nearX, farX);
        nearXSq[column] = nearX * nearX;
        farXSq[column] = farX * farX;
    }
    for (size_t row = 0; row < n; ++row) {
        // The grid is a ring over the records: a row is one record row, its columns two runs of it.
        const size_t z = row + size_t(m_ringZ) < n ? row + size_t(m_ringZ) : row + size_t(m_ringZ) - n;
        Cell* const records = &m_cellRecords[z * n];
        float nearZ, farZ;
        // All cells of a row share their centre z, so the first record answers for the row.
        axisDistances(records[0].centreZ - camZ, e, nearZ, farZ);
        const float nearZSq = nearZ * nearZ;
        const float farZSq = farZ * farZ;
        const auto visit = [&](Cell* record, size_t first, size_t end) {
            for (size_t column = first; column < end; ++column, ++record) {
                Cell& cell = *record;
                cell.minDistanceSq = nearXSq[column] + nearZSq;
                cell.maxDistanceSq = farXSq[column] + farZSq;
                const bool inRange = cell.minDistanceSq <= rangeSq;
                if (inRange) {
                    // An unbuilt cell within view is built now, since a gap would show; one in the
                    // belt waits for the load balancer, and the flag keeps it from being queued
                    // twice.
                    if ((cell.flags & CellBuilt) == 0) {
                        if (cell.minDistanceSq < viewSq)
                            buildCellNow(cell, device);
                        else if ((cell.flags & CellQueued) == 0)
                            queueCell(cell);
                        // Still unbuilt when it was only queued, or when the group was not ready;
                        // then there is nothing to show or time.
                        if ((cell.flags & CellBuilt) == 0)
                            continue;
                    }
                } else if ((cell.flags & CellBuilt) == 0) {
                    // A built cell survives out of range until its keep time has passed, so a
                    // camera going back and forth does not rebuild it at each turn.
                    continue;
                } else if (cell.timeOutOfRangeMs >= keepTimeMs) {
                    clearCellNow(cell, device);
                    continue;
                }
                // A built cell in the belt stays hidden until its near edge comes within the view
                // distance. isVisible mirrors the shape, which is touched only when the answer
                // changes.
                const uint8_t show = cell.minDistanceSq < viewSq ? 1 : 0;
                if (show != cell.isVisible) {
                    cell.shape->setVisibility(show != 0);
                    cell.isVisible = show;
                }
                // In range the timer starts again from 0, which never reaches the keep time.
                cell.timeOutOfRangeMs = inRange ? frameTimeMs : cell.timeOutOfRangeMs + frameTimeMs;
            }
        };
        // Grid column c is record column c + ringX, wrapped: two runs of the record row.
        visit(records + ringX, 0, n - ringX);
        // With n = 10 and a ring start of 7, columns 0 to 2 are records 7 to 9, and this second
        // run takes columns 3 to 9 from records 0 to 6. A ring start of 0 makes it empty.
        visit(records, n - ringX, n);
    }
}

void LocalGeometryTransformGroup::scroll(int32_t shiftX, int32_t shiftZ, IRenderDevice* device)
{
    const int32_t n = m_gridSize;
    // After a jump of a whole grid or more no cell can be kept. All move by the shift itself, and
    // the ring start stays as it is.
    if (shiftX >= n || shiftX <= -n || shiftZ >= n || shiftZ <= -n) {
        resetAllCells(shiftX, shiftZ, device);
        return;
    }
    // The grid is a ring over the records: the cells that fell out of one end are reset and
    // become the other end by moving the ring's start.
    if (shiftX != 0) {
        // With n = 12 and cells 0 to 11, a shift of 4 renumbers cells 0 to 3 as 12 to 15. The ring
        // start may move only after that, because cellAt finds the outgoing cells through it.
        const int32_t k = std::abs(shiftX);
        for (int32_t z = 0; z < n; ++z)
            for (int32_t i = 0; i < k; ++i)
                resetCell(cellAt(shiftX > 0 ? i : n - k + i, z), shiftX > 0 ? n : -n, 0, device);
        m_ringX = ((m_ringX + shiftX) % n + n) % n;
    }
    // Uses the ring already moved along x, so a diagonal shift handles the corner cells correctly
    // in two steps.
    if (shiftZ != 0) {
        const int32_t k = std::abs(shiftZ);
        for (int32_t x = 0; x < n; ++x)
            for (int32_t i = 0; i < k; ++i)
                resetCell(cellAt(x, shiftZ > 0 ? i : n - k + i), 0, shiftZ > 0 ? n : -n, device);
        m_ringZ = ((m_ringZ + shiftZ) % n + n) % n;
    }
}

void LocalGeometryTransformGroup::resetCell(Cell& cell, int32_t dx, int32_t dz, IRenderDevice* device)
{
    if ((cell.flags & CellBuilt) != 0)
        clearCellNow(cell, device);
    // A cell can be queued without being built. It must leave the queue before its numbers change,
    // since the entry is looked up by them.
    if ((cell.flags & CellQueued) != 0)
        unqueueCell(cell);
    cell.cellX = int16_t(cell.cellX + dx);
    cell.cellZ = int16_t(cell.cellZ + dz);
    setCellCentre(cell);
}

// Returns whether the cell got any content, which tells the load balancer if its turn is used up.
// A group that is not ready also returns true, with nothing built and the flags untouched.
bool LocalGeometryTransformGroup::buildCellNow(Cell& cell, IRenderDevice* device)
{
    if (!isReadyToBuild())
        return true;
    // Invalidated after this frame's pass: what the cell holds goes before it is filled again.
    if ((cell.flags & CellBuilt) != 0)
        clearCellNow(cell, device);
    if ((cell.flags & CellQueued) != 0)
        unqueueCell(cell);
    const bool produced = buildCell(cell, device);
    cell.timeOutOfRangeMs = 0.0f;
    // buildCell may have changed the shape's visibility, so the mirror is read back from the
    // shape.
    cell.isVisible = (cell.shape->getState() & Visible) != 0 ? 1 : 0;
    cell.subclassFlag = 0;
    cell.subclassValue = 0;
    // Set even when nothing was produced; otherwise an empty cell would be built again in each
    // pass.
    cell.flags |= CellBuilt;
    return produced;
}

// Leaves the cell unbuilt, unqueued and hidden. CellPendingClear is not touched: it belongs to
// whoever walks the pending list.
void LocalGeometryTransformGroup::clearCellNow(Cell& cell, IRenderDevice* device)
{
    if ((cell.flags & CellQueued) != 0)
        unqueueCell(cell);
    clearCell(cell, device);
    cell.flags &= uint16_t(~CellBuilt);
    cell.shape->setVisibility(false);
    cell.isVisible = 0;
    cell.subclassFlag = 0;
    cell.subclassValue = 0;
}

bool LocalGeometryTransformGroup::buildCellAt(int32_t cellX, int32_t cellZ, IRenderDevice* device)
{
    // Turns the cell's own numbers into a grid column and row; the 64-bit difference cannot
    // overflow.
    Cell* cell = getGridCell(int32_t(int64_t(cellX) - m_gridOriginX), int32_t(int64_t(cellZ) - m_gridOriginZ));
    // A cell that scrolled away has nothing to build here.
    if (cell == nullptr)
        return false;
    return buildCellNow(*cell, device);
}

void LocalGeometryTransformGroup::queueCell(Cell& cell)
{
    updateWorldTransformation();
    // The load balancer compares cells of different groups, so it needs positions in world space.
    // The position is the one at the time of queueing.
    const Vector3 world = getWorldMatrix().transformPoint(Vector3(cell.centreX, 0.0f, cell.centreZ));
    LocalGeometryLoadBalancer::getInstance().addCell(this, cell.cellX, cell.cellZ, world.x, world.z);
    cell.flags |= CellQueued;
}

void LocalGeometryTransformGroup::unqueueCell(Cell& cell)
{
    LocalGeometryLoadBalancer::getInstance().removeCell(this, cell.cellX, cell.cellZ);
    cell.flags &= uint16_t(~CellQueued);
}

void LocalGeometryTransformGroup::appendPendingClear(Cell& cell)
{
    // The count is kept apart from the vector's size, so the storage is reused from frame to frame
    // and grows in fixed steps.
    if (m_numPendingClears == m_pendingClearCapacity) {
        m_pendingClearCapacity += PendingClearGrowth;
        m_pendingClears.resize(m_pendingClearCapacity, nullptr);
    }
    m_pendingClears[m_numPendingClears++] = &cell;
    cell.flags |= CellPendingClear;
}

void LocalGeometryTransformGroup::invalidateRegion(int32_t cellX, int32_t cellZ, int32_t width, int32_t depth,
                                                   bool immediate)
{
    if (m_gridSize == 0)
        return;
    // The region is given in cell numbers and cut to the grid, with x1 and z1 exclusive. With
    // origin 4 and 12 columns, cells 2 to 6 become x0 = 0 and x1 = 3, which is cells 4 to 6.
    const int32_t x0 = clampIndex(int64_t(cellX) - m_gridOriginX, m_gridSize - 1);
    const int32_t x1 = clampIndex(int64_t(cellX) + width - m_gridOriginX, m_gridSize);
    const int32_t z0 = clampIndex(int64_t(cellZ) - m_gridOriginZ, m_gridSize - 1);
    const int32_t z1 = clampIndex(int64_t(cellZ) + depth - m_gridOriginZ, m_gridSize);
    if (x0 >= x1)
        return;
    for (int32_t z = z0; z < z1; ++z)
        for (int32_t x = x0; x < x1; ++x) {
            Cell& cell = cellAt(x, z);
            const bool built = (cell.flags & CellBuilt) != 0;
            const bool pending = (cell.flags & CellPendingClear) != 0;
            // Immediate hides the old content at once and leaves the rebuilding to the next pass;
            // an unbuilt cell has nothing to hide.
            if (immediate) {
                if (!built)
                    continue;
                if ((cell.flags & CellQueued) != 0)
                    unqueueCell(cell);
                cell.shape->setVisibility(false);
                cell.isVisible = 0;
                cell.subclassFlag = 0;
                cell.subclassValue = 0;
                if (!pending)
                    appendPendingClear(cell);
                continue;
            }
            // Otherwise the old content stays on show until the cell is cleared or rebuilt. The
            // pending flag keeps a cell invalidated twice from entering the list twice.
            if (built && !pending)
                appendPendingClear(cell);
            if ((cell.flags & CellQueued) == 0)
                queueCell(cell);
        }
}

LocalGeometryLoadBalancer& LocalGeometryLoadBalancer::getInstance()
{
    static LocalGeometryLoadBalancer instance;
    return instance;
}

void LocalGeometryLoadBalancer::addCell(LocalGeometryTransformGroup* group, int32_t cellX, int32_t cellZ,
                                        float worldX, float worldZ)
{
    // Does not look for duplicates; callers test CellQueued first.
    m_entries.push_back(Entry{group, worldX, worldZ, int16_t(cellX), int16_t(cellZ)});
}

void LocalGeometryLoadBalancer::removeAt(size_t index)
{
    // The last entry fills the gap. The order of the list carries no meaning, as the search for
    // the nearest goes through all of it.
    m_entries[index] = m_entries.back();
    m_entries.pop_back();
}

void LocalGeometryLoadBalancer::removeCell(const LocalGeometryTransformGroup* group, int32_t cellX, int32_t cellZ)
{
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const Entry& e = m_entries[i];
        // The numbers are narrowed just as addCell stored them, so equal cells compare equal.
        // Finding no entry is normal: a cell being built from the queue has already lost its own.
        if (e.group == group && e.cellX == int16_t(cellX) && e.cellZ == int16_t(cellZ)) {
            removeAt(i);
            return;
        }
    }
}

void LocalGeometryLoadBalancer::removeGroup(const LocalGeometryTransformGroup* group)
{
    // The index stays after a removal, because another entry has moved into that place and is
    // still to be tested.
    for (size_t i = 0; i < m_entries.size();)
        if (m_entries[i].group == group)
            removeAt(i);
        else
            ++i;
}

// Builds at most one cell with content per call, which spreads the work over the frames. Entries
// whose cell has scrolled away or turns out empty are used up on the way, and the search starts
// again.
void LocalGeometryLoadBalancer::buildNearestCell(RenderContext* view)
{
    if (view == nullptr)
        return;
    const float x = view->cameraPosition.x;
    const float z = view->cameraPosition.z;
    while (!m_entries.empty()) {
        size_t pick = 0;
        float best = 1e30f;
        for (size_t i = 0; i < m_entries.size(); ++i) {
            const float dx = m_entries[i].worldX - x;
            const float dz = m_entries[i].worldZ - z;
            // Squared distance on the ground plane; height plays no part.
            const float d = dx * dx + dz * dz;
            if (d < best) {
                best = d;
                pick = i;
            }
        }
        // A copy, since the entry's place in the list is overwritten before the build.
        const Entry entry = m_entries[pick];
        // Not ready: nothing more is built this frame.
        if (!entry.group->isReadyToBuild())
            return;
        // Dropped before the build: an entry whose cell is gone must not be picked again.
        removeAt(pick);
        if (entry.group->buildCellAt(entry.cellX, entry.cellZ, view->device))
            return;
    }
}
