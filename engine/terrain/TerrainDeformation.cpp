/*
 * Reshapes a rectangle of terrain heights and repaints its layer texels from queued parallelograms
 * and circles. apply() copies the heights into a grid of samples, and the job works on that copy
 * until finish() writes it back, so a refused or cancelled job changes nothing. Mode 0 sets areas
 * to their planes and relaxes the ground around them over later update() calls; mode 1 smooths and
 * mode 2 only paints, both inside apply(). Jobs end in finish() with code 0 for success, 1 for a
 * blocked cell, 2 for an object in the way, 3 for no convergence and 4 for cancel.
 */
#include "engine/terrain/TerrainDeformation.h"

#include "base/log/LogManager.h"
#include "base/math/BoundingSphere.h"
#include "base/math/MathUtil.h"
#include "base/misc/BitVector.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapParallelogram.h"
#include "engine/entity/EntityClassId.h"
#include "engine/entity/EntityManager.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/IPhysicsNode.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/scene/BxShape.h"
#include "engine/terrain/TerrainDetailTransformGroup.h"
#include "engine/terrain/TerrainTransformGroup.h"
#include "engine/update/UpdateableManager.h"

#include <algorithm>
#include <cmath>

namespace
{
// Relaxation steps per update() call. A job that runs to MaxSteps ends in its 34th update: 33 x 30
// = 990 steps, then the rest.
constexpr uint32_t StepsPerFrame = 30;
// Distance between two progress checks in relaxStep(). A job whose best error has not dropped over
// this many steps is given up with code 3.
constexpr uint32_t CheckpointSteps = 50;
constexpr uint32_t MaxSteps = 1000;
// The seed is fixed and the noise is sampled at absolute texel coordinates, so the same brush
// picks the same layer for a texel in each job.
constexpr int32_t PaintNoiseSeed = 123912039;

// Float bounds become integers only after clamping as floats: converting an out-of-range
// or NaN float is undefined. NaN gives lo.
int64_t clampToInt(float v, float lo, float hi)
{
    // Negated on purpose: a comparison with NaN is false, so NaN takes this branch together with
    // values at or below lo.
    if (!(v > lo))
        return int64_t(lo);
    if (v > hi)
        return int64_t(hi);
    return int64_t(v);
}

// Zero and NaN both give 0, as neither comparison holds.
float signOf(float v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); }

// Cosine of the angle between the edges (u, d1) and (u, d2).
float bendCosine(float d1, float d2, float u)
{
    // Dot product over the product of the lengths. Equal rises give 1 (no bend); with u = 1, a
    // rise of 1 followed by a fall of 1 gives (1 - 1) / 2 = 0, a right angle.
    return (u * u + d1 * d2) / (std::sqrt(d1 * d1 + u * u) * std::sqrt(u * u + d2 * d2));
}

float bendAngle(float d1, float d2, float u) { return std::acos(std::clamp(bendCosine(d1, d2, u), -1.0f, 1.0f)); }

// True when the bend certainly stays within a limit in [0, pi) whose cosine is cosLimit: the
// margin, far above the rounding of cos and acos, leaves every close case to acos itself.
bool clearlyWithinBend(float cosine, float limit, float cosLimit)
{
    constexpr float Margin = 1e-4f;
    // Cosine falls steadily over [0, pi), so a larger cosine means a smaller angle. Outside that
    // range the comparison would mean nothing, and the answer is false, which sends the caller to
    // acos.
    return limit >= 0.0f && limit < 3.14159f && cosine > cosLimit + Margin;
}

// Terrain-local point p x m (row vectors).
Vector3 transformPoint(const Matrix44& m, const Vector3& p)
{
    return Vector3(p.x * m.m[0] + p.y * m.m[4] + p.z * m.m[8] + m.m[12],
                   p.x * m.m[1] + p.y * m.m[5] + p.z * m.m[9] + m.m[13],
                   p.x * m.m[2] + p.y * m.m[6] + p.z * m.m[10] + m.m[14]);
}
} // namespace

// Runs during the overlap query of checkDynamicObjects(). Terrain is skipped because the box is
// placed on it; what remains goes to checkShape(), which records a hit in the job's result code.
bool TerrainDeformation::PhysicsEntityReport::onPhysicsEntity(IPhysicsNode* node, uint32_t)
{
    if (node != nullptr && !EntityClassId::has(node->getNodeClassMask(), EntityClassId::TerrainTransform))
        m_deformation->checkShape(node);
    return true;
}

// Copies the terrain's dimensions once; later jobs use these copies. The node is kept by id and
// not by pointer, so a node deleted later is noticed by findTerrainNode().
TerrainDeformation::TerrainDeformation(TerrainTransformGroup* terrainNode) : Entity("TerrainDeformation", true)
{
    addClassId(EntityClassId::TerrainDeformation);
    if (terrainNode == nullptr)
        return;
    m_terrainNodeId = terrainNode->getId();
    const BaseTerrain& terrain = terrainNode->getTerrain();
    m_heightMapSize = terrain.getHeightMapSize();
    m_halfHeightMapSize = terrain.getHalfHeightMapSize();
    m_unitsPerPixel = terrain.getUnitsPerPixel();
    m_weightMapSize = terrain.getWeightMapSize();
    const uint32_t cells = m_heightMapSize > 1 ? m_heightMapSize - 1 : 0;
    // Texels must divide evenly among the cells between samples. 1025 samples make 1024 cells, so
    // 2048 texels give 2 per cell, while 1025 texels leave a remainder and are refused. The cells
    // test comes first so the modulo never divides by zero.
    if (cells == 0 || m_weightMapSize % cells != 0 || m_weightMapSize == 0) {
        LogManager::getInstance().printError(
            "Error: TerrainDeformation requires a terrain lod size that is a multiple of the terrain height map size\n");
        // Zero marks the terrain as unusable: apply() and writeBlockedAreas() return early on it,
        // before dividing by it.
        m_texelsPerCell = 0;
    } else {
        m_texelsPerCell = m_weightMapSize / cells;
    }
    // World width of one layer texel: 1024 cells of 2 units over 2048 texels give 1 unit.
    m_texelWorldSize = m_weightMapSize > 0 ? m_unitsPerPixel * float(cells) / float(m_weightMapSize) : 0.0f;
}

// Ending a running job here takes the object off the update list. It also means the job's callback
// is called with code 4 during destruction.
TerrainDeformation::~TerrainDeformation()
{
    if (m_busy)
        cancel();
}

// Looked up anew on each call, since the node may vanish between two updates of a job. Null means
// there is no node or the id now belongs to another class; callers must handle it.
TerrainTransformGroup* TerrainDeformation::findTerrainNode() const
{
    Entity* entity = m_terrainNodeId != 0 ? EntityManager::getInstance().findEntity(m_terrainNodeId) : nullptr;
    if (entity == nullptr || !entity->isOfClass(EntityClassId::TerrainTransform))
        return nullptr;
    return dynamic_cast<TerrainTransformGroup*>(entity);
}

// World to the terrain node's space; identity without a node or with a singular matrix.
Matrix44 TerrainDeformation::worldToTerrain() const
{
    Matrix44 inverse;
    TerrainTransformGroup* node = findTerrainNode();
    if (node != nullptr) {
        // The matrix read next must reflect the node's latest position, so it is refreshed first.
        node->updateWorldTransformation();
        if (!MathUtil::invertAffineMatrix(inverse, node->getWorldMatrix()))
            inverse = Matrix44();
    }
    return inverse;
}

// Column j and row i relative to the grid's corner, clamped so that neighbours past the border
// give the border sample: at(-1, 0) is at(0, 0). The grid must exist and hold at least one sample,
// which apply() ensures with its minimum of two per axis.
TerrainDeformation::Sample& TerrainDeformation::at(int64_t j, int64_t i)
{
    j = std::clamp<int64_t>(j, 0, int64_t(m_width) - 1);
    i = std::clamp<int64_t>(i, 0, int64_t(m_height) - 1);
    return m_samples[size_t(j + i * int64_t(m_width))];
}

// Refused during a job because m_brushes holds plain pointers to brushes owned by the areas and
// circles; destroying those would leave the pointers dangling until finish().
void TerrainDeformation::clearAreas()
{
    if (m_busy) {
        LogManager::getInstance().printError("%s", BusyMessage);
        return;
    }
    m_areas.clear();
    m_circles.clear();
}

// Takes a corner and two edge vectors in world space. All three points are transformed and then
// subtracted, so the node's translation cancels out of the edges.
void TerrainDeformation::addArea(std::unique_ptr<Brush> brush, bool blocked, float x, float y, float z, float widthX,
                                 float widthY, float widthZ, float heightX, float heightY, float heightZ)
{
    const Matrix44 inverse = worldToTerrain();
    const float s = m_unitsPerPixel != 0.0f ? 1.0f / m_unitsPerPixel : 0.0f;
    auto toSamples = [&](float px, float py, float pz) {
        const Vector3 local = transformPoint(inverse, Vector3(px, py, pz));
        // x and z become sample coordinates, while y stays a terrain-local height. With 2 units
        // per pixel and a half size of 512, local x = 10 becomes 10 x 0.5 + 512 = 517.
        return Vector3(local.x * s + m_halfHeightMapSize, local.y, local.z * s + m_halfHeightMapSize);
    };
    const Vector3 origin = toSamples(x, y, z);
    const Vector3 w = toSamples(x + widthX, y + widthY, z + widthZ);
    const Vector3 h = toSamples(x + heightX, y + heightY, z + heightZ);
    addLocalArea(std::move(brush), blocked, origin, Vector3(w.x - origin.x, w.y - origin.y, w.z - origin.z),
                 Vector3(h.x - origin.x, h.y - origin.y, h.z - origin.z));
}

// Expects the units that addArea() produces: x and z in height samples from the terrain's corner,
// y as a local height. The blocked flag has no effect on apply(); writeBlockedAreas() uses it to
// pick its areas.
void TerrainDeformation::addLocalArea(std::unique_ptr<Brush> brush, bool blocked, const Vector3& origin,
                                      const Vector3& widthVector, const Vector3& heightVector)
{
    Area area;
    area.brush = std::move(brush);
    area.blocked = blocked;
    area.origin = origin;
    area.widthVector = widthVector;
    area.heightVector = heightVector;
    // The plane through the corner and both edge ends supplies the target height of the area's
    // samples in mode 0, so the edges' y parts set the slope.
    area.plane.setFromPoints(origin,
                             Vector3(origin.x + widthVector.x, origin.y + widthVector.y, origin.z + widthVector.z),
                             Vector3(origin.x + heightVector.x, origin.y + heightVector.y, origin.z + heightVector.z));
    m_areas.push_back(std::move(area));
}

void TerrainDeformation::addCircle(std::unique_ptr<Brush> brush, float x, float z, float radius)
{
    const Matrix44 inverse = worldToTerrain();
    const float s = m_unitsPerPixel != 0.0f ? 1.0f / m_unitsPerPixel : 0.0f;
    const Vector3 local = transformPoint(inverse, Vector3(x, 0.0f, z));
    addLocalCircle(std::move(brush), local.x * s + m_halfHeightMapSize, local.z * s + m_halfHeightMapSize,
                   radius * s);
}

// A circle has no target height. In mode 0 it therefore paints without moving ground, in mode 1 it
// selects the samples to smooth, and in mode 2 it paints.
void TerrainDeformation::addLocalCircle(std::unique_ptr<Brush> brush, float centreX, float centreZ, float radius)
{
    Circle circle;
    circle.brush = std::move(brush);
    circle.centreX = centreX;
    circle.centreZ = centreZ;
    circle.radius = radius;
    m_circles.push_back(std::move(circle));
}

// The distance counts height samples, the slope is rise over run (0.5 is 1 up for 2 along) and the
// angle is in radians. apply() copies slope and angle into the samples as their starting limits.
void TerrainDeformation::setOutsideAreaConstraints(float outsideDistance, float maxSlope, float maxBendAngle)
{
    m_outsideDistance = outsideDistance;
    m_maxSlope = maxSlope;
    m_maxBendAngle = maxBendAngle;
}

// Null removes the current map. A map of the wrong size is refused with false and leaves the
// earlier map and channel in force. The map holds one entry per terrain cell, the square between
// four height samples.
bool TerrainDeformation::setBlockedAreaMap(DensityMap* map, uint32_t channel)
{
    if (map == nullptr) {
        m_blockedAreaMap.reset();
        return true;
    }
    const uint32_t side = getBlockedAreaMapSize();
    if (map->getWidth() != side || map->getHeight() != map->getWidth()) {
        LogManager::getInstance().printError("Error: Blocked area map is wrong size for terrain (%u x %u) vs (%u x %u)\n",
                                             map->getWidth(), map->getHeight(), side, side);
        return false;
    }
    if (!m_blockedAreaMap)
        m_blockedAreaMap = std::make_unique<DensityMapModifier>();
    m_blockedAreaMap->setDensityMap(map);
    m_blockedAreaChannel = channel;
    return true;
}

// Tells whether the cell at absolute column and row is blocked. A missing map, a position outside
// it or a map without storage all count as not blocked.
bool TerrainDeformation::readBlockedBit(uint32_t column, uint32_t row) const
{
    if (getBlockedAreaMap() == nullptr)
        return false;
    const DensityMapModifier& h = *m_blockedAreaMap;
    // A channel past the map's reads as clear rather than a neighbouring texel.
    if (m_blockedAreaChannel >= h.numChannels || column >= h.width || row >= h.height)
        return false;
    if (h.chunkedStorage != nullptr)
        return ChunkedBitSquare::readChannels(h.chunkedStorage, column, row, m_blockedAreaChannel, 1) != 0;
    // Channels of one cell lie side by side, cells row by row. With 2 channels and width 4,
    // channel 1 of column 3, row 2 is bit 1 + 2 x (3 + 2 x 4) = 23.
    if (h.bitVectorStorage != nullptr && !h.bitVectorStorage->isEmpty())
        return h.bitVectorStorage->getBit(m_blockedAreaChannel + h.numChannels * (column + row * h.width));
    return false;
}

// Frees the samples that may move when cell (c, r) changes: those strictly closer to its centre
// than m_outsideDistance. With distance 2 around cell (4, 4), sample (3, 4) is at squared distance
// 2.5 < 4 and is marked, while (3, 3) at 4.5 is not.
void TerrainDeformation::markAroundCell(uint32_t c, uint32_t r)
{
    // Samples sit on whole numbers, so the middle of a cell lies half a step further on both axes.
    const float cx = float(c) + 0.5f, cz = float(r) + 0.5f;
    const float od = m_outsideDistance;
    const int64_t j0 = clampToInt(std::floor(cx - od), 0.0f, float(m_width));
    const int64_t j1 = clampToInt(std::ceil(cx + od), 0.0f, float(m_width));
    const int64_t i0 = clampToInt(std::floor(cz - od), 0.0f, float(m_height));
    const int64_t i1 = clampToInt(std::ceil(cz + od), 0.0f, float(m_height));
    const float od2 = od * od;
    for (int64_t i = i0; i < i1; ++i)
        for (int64_t j = j0; j < j1; ++j) {
            const float dx = float(j) - cx, dz = float(i) - cz;
            if (dx * dx + dz * dz < od2)
                m_samples[size_t(j + i * m_width)].marked = true;
        }
}

// Prepares the whole job and, in modes 1 and 2, also ends it. A test run does the same height
// calculation and checks and reports through the callback, but writes nothing. The order of the
// stages matters, since each one reads the flags and heights left by those before it.
void TerrainDeformation::apply(bool testOnly, Callback callback, void* userData)
{
    if (m_busy) {
        LogManager::getInstance().printError("%s", BusyMessage);
        return;
    }
    // The mode is frozen here, so changing m_mode during a job affects the next job and not this
    // one.
    m_jobMode = m_mode;
    m_writeHeights = !testOnly && m_jobMode != 2;
    m_writeLayers = !testOnly && m_jobMode != 1;
    m_callback = callback;
    m_userData = userData;
    TerrainTransformGroup* node = findTerrainNode();
    // Nothing to do counts as success: the callback is called with code 0 and value 0 before
    // apply() returns.
    if ((m_areas.empty() && m_circles.empty()) || m_texelsPerCell == 0 || node == nullptr) {
        finish(0);
        return;
    }
    BaseTerrain& terrain = node->getTerrain();

    float minX = INFINITY, maxX = -INFINITY, minZ = INFINITY, maxZ = -INFINITY;
    // Tracked apart from the bounds because std::min and std::max drop a NaN passed as second
    // argument, so a broken area would leave no trace in them.
    bool finite = true;
    auto include = [&](float x, float z) {
        finite = finite && std::isfinite(x) && std::isfinite(z);
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minZ = std::min(minZ, z);
        maxZ = std::max(maxZ, z);
    };
    // The edge vectors may point any way, so all four corners are needed to bound the
    // parallelogram.
    for (const Area& a : m_areas) {
        const Vector3& o = a.origin;
        const Vector3& w = a.widthVector;
        const Vector3& h = a.heightVector;
        include(o.x, o.z);
        include(o.x + w.x, o.z + w.z);
        include(o.x + h.x, o.z + h.z);
        include(o.x + w.x + h.x, o.z + w.z + h.z);
    }
    for (const Circle& c : m_circles) {
        include(c.centreX - c.radius, c.centreZ - c.radius);
        include(c.centreX + c.radius, c.centreZ + c.radius);
    }
    minX = std::floor(minX);
    minZ = std::floor(minZ);
    maxX = std::ceil(maxX);
    maxZ = std::ceil(maxZ);
    // Mode 0 alone moves ground beyond the shapes, so it alone needs room for the outside
    // distance.
    if (m_jobMode == 0) {
        const float m = std::ceil(m_outsideDistance);
        minX -= m;
        minZ -= m;
        maxX += m;
        maxZ += m;
    }
    // The shapes are covered by the finite flag; the NaN tests catch an m_outsideDistance that is
    // NaN. An infinite distance passes and is cut by the clamp below.
    if (!finite || std::isnan(minX) || std::isnan(maxX) || std::isnan(minZ) || std::isnan(maxZ)) {
        finish(0);
        return;
    }
    // Clamped a little beyond the terrain, which leaves every result on it as it was and
    // keeps a rectangle wholly outside empty.
    const float n = float(m_heightMapSize);
    const float lo = -16.0f, hi = n + 16.0f;
    minX = std::clamp(minX, lo, hi);
    maxX = std::clamp(maxX, lo, hi);
    minZ = std::clamp(minZ, lo, hi);
    maxZ = std::clamp(maxZ, lo, hi);
    // Texel t has its centre at (t + 0.5) / q in sample units, hence q x position - 0.5 below.
    // With q = 2, position 10 gives 19.5, between texels 19 and 20.
    const float q = float(m_weightMapSize) / float(m_heightMapSize - 1);
    const int64_t k = m_texelsPerCell;
    const int64_t tx0 = int64_t(std::floor(q * minX - 0.5f)), tx1 = int64_t(std::ceil(q * maxX - 0.5f));
    const int64_t tz0 = int64_t(std::floor(q * minZ - 0.5f)), tz1 = int64_t(std::ceil(q * maxZ - 0.5f));
    const int64_t last = int64_t(m_heightMapSize) - 1;
    // Finds the first and last sample that cover both the bounds and the cells of the touched
    // texels, plus one sample on each side as a border. With k = 2 and bounds 10 to 14, the texels
    // are 19 to 28, a is 9 and b is 15, so the samples run from 8 to 16, unless the terrain ends
    // earlier.
    auto span = [&](int64_t t0, int64_t t1, float mn, float mx, int64_t& s0, int64_t& s1) {
        const int64_t a = std::min<int64_t>(t0 / k, int64_t(mn));
        s0 = a > 0 ? a - 1 : 0;
        const int64_t b = std::max<int64_t>(int64_t(mx), t1 / k + 1);
        s1 = std::min<int64_t>(b + 1, last);
    };
    int64_t x0, x1, z0, z1;
    span(tx0, tx1, minX, maxX, x0, x1);
    span(tz0, tz1, minZ, maxZ, z0, z1);
    // Two samples per axis are the least that form a cell. A rectangle wholly outside the terrain
    // also ends here, as its last sample comes out before its first.
    if (x1 - x0 + 1 < 2 || z1 - z0 + 1 < 2) {
        finish(0);
        return;
    }
    m_x0 = uint32_t(x0);
    m_z0 = uint32_t(z0);
    m_width = uint32_t(x1 - x0 + 1);
    m_height = uint32_t(z1 - z0 + 1);
    m_samples = std::make_unique<Sample[]>(size_t(m_width) * m_height);
    m_resultCode = 0;
    m_blockingObjectName.clear();
    m_minHeight = INFINITY;
    for (uint32_t i = 0; i < m_height; ++i)
        for (uint32_t j = 0; j < m_width; ++j) {
            Sample& s = m_samples[j + size_t(i) * m_width];
            s.col = m_x0 + j;
            s.row = m_z0 + i;
            s.newHeight = s.startHeight = terrain.getHeightAtSample(s.col, s.row);
            // The grid's border stays at the terrain's height so the result meets the untouched
            // ground without a step.
            s.fixed = j == 0 || i == 0 || j == m_width - 1 || i == m_height - 1;
            for (float& l : s.slopeLimit)
                l = m_maxSlope;
            s.bendLimit[0] = s.bendLimit[1] = m_maxBendAngle;
            m_minHeight = std::min(m_minHeight, s.startHeight);
        }

    const int64_t lastTexel = int64_t(m_weightMapSize) - 1;
    m_texelX0 = uint32_t(std::max<int64_t>(0, tx0));
    m_texelZ0 = uint32_t(std::max<int64_t>(0, tz0));
    m_texelWidth = uint32_t(std::max<int64_t>(0, std::min(tx1, lastTexel) - m_texelX0 + 1));
    m_texelHeight = uint32_t(std::max<int64_t>(0, std::min(tz1, lastTexel) - m_texelZ0 + 1));
    // Both sizes become zero together, which lets finish() test m_texelHeight alone.
    if (m_texelWidth == 0 || m_texelHeight == 0)
        m_texelWidth = m_texelHeight = 0;
    // One pointer per texel, null meaning that no shape paints it. The brushes belong to the areas
    // and circles.
    m_brushes = std::make_unique<const Brush*[]>(size_t(m_texelWidth) * m_texelHeight);

    // Must come before the areas write their plane heights: the limits are taken from the natural
    // ground and would otherwise absorb the very step that relaxation has to smooth.
    if (m_jobMode == 0)
        initLimits();

    for (const Area& area : m_areas) {
        if (m_jobMode == 2)
            break;
        DensityMapParallelogramScan scan;
        // The area's corner is moved into grid coordinates by taking off the grid's first sample;
        // the edges are directions and need no shift.
        DensityMapParallelogram::initScan(scan, m_width, m_height, 3, area.origin.x - float(m_x0),
                                          area.origin.z - float(m_z0), area.widthVector.x, area.widthVector.z,
                                          area.heightVector.x, area.heightVector.z);
        for (uint32_t r = scan.firstRow; r < scan.endRow; ++r) {
            DensityMapParallelogram::getRowRange(scan, r);
            for (uint32_t c = scan.rowFirstColumn; c < scan.rowEndColumn; ++c) {
                if (m_jobMode == 1) {
                    at(c, r).marked = true;
                    continue;
                }
                // Bit 0 of corner steps along x and bit 1 along z, so corner 2 is (c, r + 1).
                // Where areas overlap, the one added later overwrites the height.
                for (uint32_t corner = 0; corner < 4; ++corner) {
                    Sample& s = at(int64_t(c) + (corner & 1), int64_t(r) + (corner >> 1));
                    // The plane was built in whole-terrain sample coordinates, so it takes the
                    // absolute column and row and not c and r.
                    s.newHeight = area.plane.getHeightAt(float(s.col), float(s.row));
                    s.fixed = true;
                    s.inArea = true;
                }
                markAroundCell(c, r);
            }
        }
    }
    // Unlike markAroundCell(), a sample exactly on the circle's rim counts as inside.
    if (m_jobMode == 1) {
        for (const Circle& circle : m_circles) {
            const float cx = circle.centreX - float(m_x0), cz = circle.centreZ - float(m_z0), rr = circle.radius;
            const int64_t j0 = clampToInt(std::floor(cx - rr), 0.0f, float(m_width));
            const int64_t j1 = clampToInt(std::ceil(cx + rr), 0.0f, float(m_width));
            const int64_t i0 = clampToInt(std::floor(cz - rr), 0.0f, float(m_height));
            const int64_t i1 = clampToInt(std::ceil(cz + rr), 0.0f, float(m_height));
            for (int64_t i = i0; i < i1; ++i)
                for (int64_t j = j0; j < j1; ++j) {
                    const float dx = float(j) - cx, dz = float(i) - cz;
                    if (dx * dx + dz * dz <= rr * rr)
                        m_samples[size_t(j + i * m_width)].marked = true;
                }
        }
    }
    if (m_writeLayers)
        assignBrushes();

    // A blocked cell refuses the job with code 1 if all its corners are to be smoothed (mode 1) or
    // if one corner moves by at least the allowed displacement (mode 0). Painting alone is not
    // refused.
    if (getBlockedAreaMap() != nullptr) {
        for (uint32_t i = 0; i + 1 < m_height; ++i)
            for (uint32_t j = 0; j + 1 < m_width; ++j) {
                if (!readBlockedBit(m_x0 + j, m_z0 + i))
                    continue;
                Sample* corners[4] = {&at(j, i), &at(j + 1, i), &at(j, i + 1), &at(j + 1, i + 1)};
                if (m_jobMode == 1) {
                    if (corners[0]->marked && corners[1]->marked && corners[2]->marked && corners[3]->marked)
                        m_resultCode = 1;
                } else if (m_jobMode == 0) {
                    for (Sample* s : corners)
                        if (std::fabs(s->newHeight - s->startHeight) >= m_blockedAreaMaxDisplacement) {
                            m_resultCode = 1;
                            break;
                        }
                }
                // Even when the displacement is tolerated, the corners of a blocked cell go back
                // to their old height and stay there. They also stop counting as area, so
                // checkShape() does not treat them as changed on that ground.
                for (Sample* s : corners) {
                    s->newHeight = s->startHeight;
                    s->fixed = true;
                    s->inArea = false;
                }
            }
    }
    // First of two object checks in mode 0: this one sees the areas themselves, before any time
    // goes into relaxing. relaxStep() repeats it once the surroundings have moved.
    if (m_jobMode == 0)
        checkDynamicObjects();

    // Afterwards marked is the exact opposite of fixed. relaxStep() goes by fixed, smooth() and
    // paintLayers() by marked, so the two flags must agree: a marked sample that an area, the
    // border or a blocked cell holds is not free.
    for (size_t s = 0, count = size_t(m_width) * m_height; s < count; ++s) {
        Sample& sample = m_samples[s];
        if (!sample.marked)
            sample.fixed = true;
        else if (sample.fixed)
            sample.marked = false;
    }
    // Set before finish() can run, because finish() takes the object off the update list only for
    // a busy job, and the registration follows just below.
    m_busy = true;
    m_iteration = 0;
    m_checkpointError = 0.0f;
    m_bestError = 999.0f;
    UpdateableManager::getInstance().addSimpleUpdateable(this);
    // Modes 1 and 2 finish here, so their callback runs inside apply(). Mode 0 is left to
    // update(), even if a result code is already set.
    if (m_jobMode == 2)
        finish(m_resultCode);
    else if (m_jobMode == 1)
        finish(smooth());
}

// Stops early once finish() clears m_busy. If the callback starts another mode 0 job, m_busy is
// set again and the remaining steps of this call go to that job.
void TerrainDeformation::update(float)
{
    for (uint32_t step = 0; step < StepsPerFrame && m_busy; ++step)
        relaxStep();
}

// Raises the limits of free samples to what the natural ground already has, so that existing
// cliffs are not worn down. With 2 units per pixel, a slope limit of 0.5 and a neighbour 3 higher,
// that side's limit becomes 1.5.
void TerrainDeformation::initLimits()
{
    const float u = m_unitsPerPixel;
    for (uint32_t i = 0; i < m_height; ++i)
        for (uint32_t j = 0; j < m_width; ++j) {
            Sample& p = at(j, i);
            if (p.fixed || p.newHeight != p.startHeight)
                continue;
            const float h = p.newHeight;
            const float left = at(int64_t(j) - 1, i).newHeight, right = at(int64_t(j) + 1, i).newHeight;
            const float up = at(j, int64_t(i) - 1).newHeight, down = at(j, int64_t(i) + 1).newHeight;
            const float slopes[4] = {(h - left) / u, (right - h) / u, (h - up) / u, (down - h) / u};
            // The sides are ordered -x, +x, -z, +z, and relaxStep() indexes slopeLimit in the same
            // order.
            for (uint32_t d = 0; d < 4; ++d)
                p.slopeLimit[d] = std::max(p.slopeLimit[d], std::fabs(slopes[d]));
            p.bendLimit[0] = std::max(p.bendLimit[0], bendAngle(h - left, right - h, u));
            p.bendLimit[1] = std::max(p.bendLimit[1], bendAngle(h - up, down - h, u));
        }
}

// One relaxation step. Corrections are gathered from unchanged heights and applied together at the
// end, so the order in which samples are visited does not favour a side. The job ends when no
// sample breaks a limit or when progress stops.
void TerrainDeformation::relaxStep()
{
    if (!m_busy)
        return;
    // A refusal found in apply() is delivered here, so in mode 0 it reaches the callback from the
    // first update.
    if (m_resultCode != 0) {
        finish(m_resultCode);
        return;
    }
    const float u = m_unitsPerPixel;
    const float cosMaxBend = std::cos(m_maxBendAngle);
    uint32_t violations = 0;
    float error = 0.0f;
    const int64_t w = m_width, h = m_height;
    for (int64_t i = 0; i < h; ++i)
        for (int64_t j = 0; j < w; ++j) {
            // Neighbours clamped into the grid.
            Sample* const row = &m_samples[size_t(i * w)];
            Sample& p = row[j];
            Sample& left = row[j > 0 ? j - 1 : j];
            Sample& right = row[j + 1 < w ? j + 1 : j];
            Sample& up = i > 0 ? row[j - w] : p;
            Sample& down = i + 1 < h ? row[j + w] : p;
            // Among fixed samples only: no slope is tested and no bend can move anything.
            if (p.fixed && left.fixed && right.fixed && up.fixed && down.fixed)
                continue;
            const float ph = p.newHeight;
            // -x, +x, -z, +z.
            const float neighbour[4] = {left.newHeight, right.newHeight, up.newHeight, down.newHeight};
            const float slopes[4] = {(ph - neighbour[0]) / u, (neighbour[1] - ph) / u, (ph - neighbour[2]) / u,
                                     (neighbour[3] - ph) / u};
            if (!p.fixed) {
                for (uint32_t d = 0; d < 4; ++d) {
                    const float m = p.slopeLimit[d], s = slopes[d];
                    if (!(s < -m || s > m))
                        continue;
                    // Aims at 90% of the limit, so that a corrected slope does not settle exactly
                    // on it and keep counting as a violation.
                    const float offset = 0.9f * m * u * signOf(s);
                    const float t = (d & 1) == 0 ? neighbour[d] + offset : neighbour[d] - offset;
                    // Goes a fifth of the way to the target. With u = 1, limit 0.5, left neighbour
                    // at 0 and p at 2, the slope is 2, the target 0.45 and the correction 0.2 x
                    // (0.45 - 2) = -0.31.
                    p.correction += 0.2f * (t - ph);
                    ++violations;
                    error += std::fabs(s - m) / m;
                }
            }
            // Along x, then along z.
            for (uint32_t axis = 0; axis < 2; ++axis) {
                // A bend needs a real neighbour on both sides. At the grid's edge the clamped
                // neighbour is the sample itself and would show a false bend.
                const int64_t pos = axis == 0 ? j : i, extent = axis == 0 ? w : h;
                if (pos < 1 || pos > extent - 2)
                    continue;
                Sample& a = axis == 0 ? left : up;
                Sample& b = axis == 0 ? right : down;
                // Nothing can move: no correction and no violation, so the bend is not needed.
                if (a.fixed && p.fixed && b.fixed)
                    continue;
                const float d1 = ph - a.newHeight, d2 = b.newHeight - ph;
                // Slopes go first: the bend is corrected only once both slopes along this axis are
                // strictly within their limits, so the two corrections do not pull at the same
                // edge.
                if (!(p.slopeLimit[2 * axis] > std::fabs(slopes[2 * axis]) &&
                      p.slopeLimit[2 * axis + 1] > std::fabs(slopes[2 * axis + 1])))
                    continue;
                const float limit = p.bendLimit[axis];
                const float cosine = bendCosine(d1, d2, u);
                // Most samples bend far less than their limit, which is rarely below maxBendAngle:
                // acos only for the others.
                if (limit >= m_maxBendAngle && clearlyWithinBend(cosine, m_maxBendAngle, cosMaxBend))
                    continue;
                // Samples on naturally sharp ground have their own limit and need its cosine. The
                // first comparison avoids repeating the test already made above.
                if (limit != m_maxBendAngle && clearlyWithinBend(cosine, limit, std::cos(limit)))
                    continue;
                // Rounding can push the cosine slightly past 1, where acos would return NaN.
                const float bend = std::acos(std::clamp(cosine, -1.0f, 1.0f));
                if (!(bend > limit))
                    continue;
                // Fixed samples get weight 0 and their share goes to the free ones. The sum cannot
                // be zero, as the case of three fixed samples was skipped above.
                const float wa = a.fixed ? 0.0f : 1.0f, wp = p.fixed ? 0.0f : 2.0f, wb = b.fixed ? 0.0f : 1.0f;
                const float sum = wa + wp + wb;
                const float mid = (a.newHeight + b.newHeight) * 0.5f;
                // Shrinks the height of p over the midpoint of its neighbours by 0.9 x limit /
                // bend. With neighbours at 0, p at 1, u = 1 and a limit of half the bend, delta is
                // 0.45 - 1 = -0.55. If all three are free, p gets -0.55 x 0.5 x 0.4 = -0.11 and
                // each neighbour +0.055.
                const float delta = mid + (ph - mid) * 0.9f * limit / bend - ph;
                a.correction -= delta * (wa / sum) * 0.4f;
                p.correction += delta * (wp / sum) * 0.4f;
                b.correction -= delta * (wb / sum) * 0.4f;
                ++violations;
                error += std::fabs(bend - limit) / limit;
            }
        }
    // The heights are final, so objects are checked once more against the relaxed ground. A hit
    // sets the result code, which finish() then receives.
    if (violations == 0) {
        checkDynamicObjects();
        finish(m_resultCode);
        return;
    }
    if (m_iteration > 0) {
        m_bestError = std::min(m_bestError, error);
        if (m_iteration % CheckpointSteps == 0) {
            // The best error can only fall, so equality with the last checkpoint means 50 steps
            // brought no improvement.
            if (m_bestError == m_checkpointError) {
                finish(3);
                return;
            }
            m_checkpointError = m_bestError;
        }
        if (m_iteration == MaxSteps) {
            finish(3);
            return;
        }
    } else {
        // The first step supplies the baseline that the check at step 50 compares with.
        m_checkpointError = m_bestError = error;
    }
    ++m_iteration;
    // Fixed samples stay put: the slope part skips them and the bend part gives them weight 0.
    // Clearing the corrections is needed because the next step adds to them.
    for (size_t s = 0, count = size_t(m_width) * m_height; s < count; ++s) {
        m_samples[s].newHeight += m_samples[s].correction;
        m_samples[s].correction = 0.0f;
    }
}

// Moves each marked sample towards the weighted mean of its 3 x 3 neighbourhood. It reads
// startHeight and writes newHeight, so already smoothed neighbours have no influence. Returns the
// result code, and leaves the heights alone if a blocked cell has set one.
uint32_t TerrainDeformation::smooth()
{
    if (m_resultCode != 0)
        return m_resultCode;
    // The weights add up to 1 (4 x 0.05 + 4 x 0.15 + 0.2), so level ground keeps its height.
    static constexpr float Weights[3][3] = {{0.05f, 0.15f, 0.05f}, {0.15f, 0.2f, 0.15f}, {0.05f, 0.15f, 0.05f}};
    for (int64_t i = 0; i < m_height; ++i)
        for (int64_t j = 0; j < m_width; ++j) {
            Sample& p = at(j, i);
            if (!p.marked)
                continue;
            float k = 0.0f;
            for (int64_t di = -1; di <= 1; ++di)
                for (int64_t dj = -1; dj <= 1; ++dj)
                    k += Weights[di + 1][dj + 1] * at(j + dj, i + di).startHeight;
            // An amount of 0 changes nothing and 1 takes the mean itself. A single sample at 1
            // among zeros has mean 0.2, so an amount of 0.5 brings it to 1 + 0.5 x (0.2 - 1) =
            // 0.6.
            p.newHeight = p.startHeight + m_smoothingAmount * (k - p.startHeight);
        }
    return 0;
}

// Gives the texel rectangle in terrain-local units, from the centre of the first texel to the
// centre of the one just past the last, so dividing its extent by the texel count yields one
// texel's width. With 1024 cells, 2048 texels, 2 units per pixel and half size 512, texel 0 lies
// at 2 x (0.25 - 512) = -1023.5.
void TerrainDeformation::texelRectLocal(float& sx, float& ex, float& sz, float& ez) const
{
    const float cells = float(m_heightMapSize - 1), size = float(m_weightMapSize);
    sx = m_unitsPerPixel * ((float(m_texelX0) + 0.5f) * cells / size - m_halfHeightMapSize);
    ex = m_unitsPerPixel * ((float(m_texelX0 + m_texelWidth) + 0.5f) * cells / size - m_halfHeightMapSize);
    sz = m_unitsPerPixel * ((float(m_texelZ0) + 0.5f) * cells / size - m_halfHeightMapSize);
    ez = m_unitsPerPixel * ((float(m_texelZ0 + m_texelHeight) + 0.5f) * cells / size - m_halfHeightMapSize);
}

// Queries a box over the texel rectangle, turned like the terrain node and centred on the lowest
// starting height. Hits are returned through m_resultCode and m_blockingObjectName; without a node
// or texels nothing is checked.
void TerrainDeformation::checkDynamicObjects()
{
    TerrainTransformGroup* node = findTerrainNode();
    if (node == nullptr || m_texelWidth == 0 || m_texelHeight == 0)
        return;
    float sx, ex, sz, ez;
    texelRectLocal(sx, ex, sz, ez);
    node->updateWorldTransformation();
    // The world matrix supplies the box's orientation, and its translation is then replaced by the
    // transformed centre.
    Matrix44 box = node->getWorldMatrix();
    const Vector3 centre = transformPoint(box, Vector3(0.5f * (sx + ex), m_minHeight, 0.5f * (sz + ez)));
    box.m[12] = centre.x;
    box.m[13] = centre.y;
    box.m[14] = centre.z;
    // checkShape() reads the origin and step while the query reports its hits, so they have to be
    // set before overlapBox().
    m_texelOriginX = sx;
    m_texelOriginZ = sz;
    m_texelStepX = (ex - sx) / float(m_texelWidth);
    m_texelStepZ = (ez - sz) / float(m_texelHeight);
    // The report lives on the stack, and relaxStep() passes m_resultCode on right after this
    // method returns, so both rely on the hits arriving within the call.
    PhysicsEntityReport report(this);
    PhysicsManager::getInstance().getContext()->overlapBox(box, Vector3(0.5f * (ex - sx), 40.0f, 0.5f * (ez - sz)),
                                                           &report, m_dynamicObjectCollisionMask, true, false, true);
}

// Decides whether one overlapping object stops the job. Nodes that are not shapes are ignored; for
// a shape, its bounding sphere is tested against the texels whose ground changes, and the first
// match is enough.
void TerrainDeformation::checkShape(IPhysicsNode* node)
{
    if (!EntityClassId::has(node->getNodeClassMask(), EntityClassId::Shape))
        return;
    BxShape* shape = dynamic_cast<BxShape*>(node);
    if (shape == nullptr)
        return;
    shape->updateWorldBoundingVolume();
    const BoundingSphere& sphere = shape->getWorldBoundingSphere();
    const int64_t k = m_texelsPerCell;
    for (uint32_t i = 0; i < m_texelHeight; ++i)
        for (uint32_t j = 0; j < m_texelWidth; ++j) {
            // From texel to cell, relative to the grid. With 2 texels per cell and the grid
            // starting at sample 8, texel 19 lies in cell 9, which is column 1.
            const int64_t c = int64_t(m_texelX0 + j) / k - m_x0, r = int64_t(m_texelZ0 + i) / k - m_z0;
            bool changed = false;
            for (uint32_t corner = 0; corner < 4 && !changed; ++corner) {
                const Sample& s = at(c + (corner & 1), r + (corner >> 1));
                // Corners inside an area count as changed even if their height hardly differs;
                // elsewhere the move must reach the allowed displacement.
                changed = s.inArea || std::fabs(s.newHeight - s.startHeight) >= m_dynamicObjectMaxDisplacement;
            }
            if (changed && sphere.intersectsRectXZ(m_texelOriginX + m_texelStepX * float(j),
                                                   m_texelOriginZ + m_texelStepZ * float(i), m_texelStepX,
                                                   m_texelStepZ)) {
                m_resultCode = 2;
                // Later hits of the same query overwrite the name, so the callback gets the last
                // blocking object reported.
                m_blockingObjectName = node->getNodeName() != nullptr ? node->getNodeName() : "";
                return;
            }
        }
}

// Fills the texel grid with brushes in the order the shapes were added, a later one replacing an
// earlier one. A shape with a null brush resets its texels to unpainted.
void TerrainDeformation::assignBrushes()
{
    const float q = float(m_weightMapSize) / float(m_heightMapSize - 1), k = float(m_texelsPerCell);
    for (const Area& area : m_areas) {
        DensityMapParallelogramScan scan;
        // The same parallelogram in texel units: the corner is scaled, shifted by half a texel and
        // made relative to the texel rectangle, while the edges are only scaled.
        DensityMapParallelogram::initScan(scan, m_texelWidth, m_texelHeight, 0,
                                          q * area.origin.x - 0.5f - float(m_texelX0),
                                          q * area.origin.z - 0.5f - float(m_texelZ0), k * area.widthVector.x,
                                          k * area.widthVector.z, k * area.heightVector.x, k * area.heightVector.z);
        for (uint32_t r = scan.firstRow; r < scan.endRow; ++r) {
            DensityMapParallelogram::getRowRange(scan, r);
            for (uint32_t c = scan.rowFirstColumn; c < scan.rowEndColumn; ++c)
                m_brushes[c + size_t(r) * m_texelWidth] = area.brush.get();
        }
    }
    // Circles come after the areas and so win where the two overlap.
    for (const Circle& circle : m_circles) {
        const float cx = q * circle.centreX - 0.5f - float(m_texelX0);
        const float cz = q * circle.centreZ - 0.5f - float(m_texelZ0);
        const float rr = q * circle.radius;
        const int64_t c0 = clampToInt(std::floor(cx - rr), 0.0f, float(m_texelWidth));
        const int64_t c1 = clampToInt(std::ceil(cx + rr), 0.0f, float(m_texelWidth));
        const int64_t r0 = clampToInt(std::floor(cz - rr), 0.0f, float(m_texelHeight));
        const int64_t r1 = clampToInt(std::ceil(cz + rr), 0.0f, float(m_texelHeight));
        for (int64_t r = r0; r < r1; ++r)
            for (int64_t c = c0; c < c1; ++c) {
                const float dx = float(c) - cx, dz = float(r) - cz;
                if (dx * dx + dz * dz <= rr * rr)
                    m_brushes[size_t(c + r * m_texelWidth)] = circle.brush.get();
            }
    }
}

// Writes the layer index of each texel that has a brush. In mode 2 it also adds the repainted
// surface to value.
void TerrainDeformation::paintLayers(BaseTerrain& terrain, float& value)
{
    const int64_t k = m_texelsPerCell;
    for (uint32_t i = 0; i < m_texelHeight; ++i)
        for (uint32_t j = 0; j < m_texelWidth; ++j) {
            const uint32_t tx = m_texelX0 + j, tz = m_texelZ0 + i;
            const Brush* brush = m_brushes[j + size_t(i) * m_texelWidth];
            // Ground that no shape paints but that relaxation may move gets the outside brush, if
            // there is one: one free corner of the texel's cell is enough.
            if (brush == nullptr && m_jobMode == 0) {
                const int64_t c = int64_t(tx) / k - m_x0, r = int64_t(tz) / k - m_z0;
                for (uint32_t corner = 0; corner < 4 && brush == nullptr; ++corner)
                    if (at(c + (corner & 1), r + (corner >> 1)).marked)
                        brush = m_outsideAreaBrush.get();
            }
            if (brush == nullptr)
                continue;
            // At most four layers take part. With a count of 0 or 1 the noise is skipped and
            // layers[0] is used.
            const uint32_t n = std::min<uint32_t>(brush->count, 4);
            uint32_t index = 0;
            if (n >= 2) {
                // Three noise samples, each at twice the frequency of the one before and with less
                // weight, are added up per layer, and the fullest bucket wins. On a tie the lower
                // index stays: 0.5, 0.9, 0.9 gives layer 1.
                float buckets[4] = {};
                const float fx = brush->noiseScale * float(tx), fz = brush->noiseScale * float(tz);
                MathUtil::addBilinearToHashedBuckets(buckets, n - 1, PaintNoiseSeed, fx, fz, 1.0f);
                MathUtil::addBilinearToHashedBuckets(buckets, n - 1, PaintNoiseSeed, 2.0f * fx, 2.0f * fz, 0.6f);
                MathUtil::addBilinearToHashedBuckets(buckets, n - 1, PaintNoiseSeed, 4.0f * fx, 4.0f * fz, 0.3f);
                for (uint32_t b = 1; b < n; ++b)
                    if (buckets[b] > buckets[index])
                        index = b;
            }
            const uint8_t layer = uint8_t(brush->layers[index]);
            uint8_t current = 0;
            terrain.readLayerIndices(int32_t(tx), int32_t(tz), 1, 1, &current);
            // Texels that already have the layer are neither written nor counted, so repeating a
            // mode 2 job reports a value of 0.
            if (current == layer)
                continue;
            terrain.writeLayerIndices(int32_t(tx), int32_t(tz), 1, 1, &layer);
            if (m_jobMode == 2)
                value += m_texelWorldSize * m_texelWorldSize;
        }
}

// Tells the detail layers under the terrain node that the ground below them has moved. finish()
// calls it after the height region has been updated, so that they find the new heights.
void TerrainDeformation::notifyDetailLayers(TerrainTransformGroup& node)
{
    float sx, ex, sz, ez;
    texelRectLocal(sx, ex, sz, ez);
    for (uint32_t c = 0; c < node.getNumChildren(); ++c) {
        Node* child = node.getChild(c);
        if (child == nullptr || !child->isOfClass(EntityClassId::TerrainDetailTransform))
            continue;
        auto* group = dynamic_cast<TerrainDetailTransformGroup*>(child);
        if (group == nullptr)
            continue;
        int32_t x0, z0, x1, z1;
        group->worldRectToDensityMapRect(sx, sz, ex - sx, ez - sz, x0, z0, x1, z1);
        // The rectangle can begin before the map's edge; a negative bound would turn into a huge
        // number when made unsigned, so it is raised to 0.
        group->onDensityMapChanged(group->getDensityMap(), uint32_t(std::max(0, x0)), uint32_t(std::max(0, z0)),
                                   uint32_t(std::max(0, x1)), uint32_t(std::max(0, z1)), 0xFFFFFFFFu, 1);
    }
}

// Ends a job, whether it succeeded, failed or never started: measures the change, writes what may
// be written, clears the job's state and calls back. Without samples the value is 0.
void TerrainDeformation::finish(uint32_t code)
{
    // A failed job writes nothing, but its value is still worked out and reported.
    if (code != 0)
        m_writeHeights = m_writeLayers = false;
    float value = 0.0f;
    TerrainTransformGroup* node = findTerrainNode();
    if (m_samples != nullptr) {
        // In modes 0 and 1 the value is the volume moved. Per cell it is the cell's area times the
        // change of its mean corner height: with 2 units per pixel and all corners raised by 0.5,
        // 4 x 0.5 = 2. Digging and filling both add.
        if (m_jobMode != 2) {
            const float u2 = m_unitsPerPixel * m_unitsPerPixel;
            for (uint32_t i = 0; i + 1 < m_height; ++i)
                for (uint32_t j = 0; j + 1 < m_width; ++j) {
                    const Sample* c[4] = {&at(j, i), &at(j + 1, i), &at(j, i + 1), &at(j + 1, i + 1)};
                    const float now = (c[0]->newHeight + c[1]->newHeight + c[2]->newHeight + c[3]->newHeight) / 4.0f;
                    const float before =
                        (c[0]->startHeight + c[1]->startHeight + c[2]->startHeight + c[3]->startHeight) / 4.0f;
                    value += u2 * std::fabs(now - before);
                }
        }
        // The node may have been deleted during the job: then nothing is written.
        if (node != nullptr) {
            BaseTerrain& terrain = node->getTerrain();
            if (m_writeHeights) {
                // All heights are stored first, and the region is then updated once for the whole
                // grid.
                for (size_t s = 0, count = size_t(m_width) * m_height; s < count; ++s)
                    terrain.setHeightAtSample(m_samples[s].col, m_samples[s].row, m_samples[s].newHeight);
                terrain.updateHeightRegion(int32_t(m_x0), int32_t(m_z0), int32_t(m_width), int32_t(m_height));
                notifyDetailLayers(*node);
            }
            if (m_writeLayers && m_texelHeight > 0)
                paintLayers(terrain, value);
        }
    }
    // Copied because the members are cleared before the callback runs. That lets the callback call
    // apply() again, and keeps the name valid for the length of the call.
    const std::string name = m_blockingObjectName;
    const Callback callback = m_callback;
    void* const userData = m_userData;
    m_samples.reset();
    m_brushes.reset();
    m_writeHeights = m_writeLayers = false;
    m_iteration = 0;
    m_resultCode = 0;
    m_x0 = m_z0 = m_width = m_height = 0;
    m_texelX0 = m_texelZ0 = m_texelWidth = m_texelHeight = 0;
    // A job that ended early in apply() was never put on the update list, so there is nothing to
    // remove.
    const bool wasBusy = m_busy;
    m_busy = false;
    m_blockingObjectName.clear();
    m_callback = nullptr;
    m_userData = nullptr;
    if (wasBusy)
        UpdateableManager::getInstance().removeSimpleUpdateable(this);
    // Comes last: the callback may start a new job, and anything done to the members after it
    // would damage that job's state.
    if (callback != nullptr)
        callback(code, name.c_str(), userData, value);
}

// Does nothing without a running job. Otherwise the callback receives code 4 before this returns.
void TerrainDeformation::cancel()
{
    if (!m_busy)
        return;
    // Restoring the heights makes the volume in finish() come out as 0, in line with the terrain
    // being left as it was.
    for (size_t s = 0, count = size_t(m_width) * m_height; s < count; ++s)
        m_samples[s].newHeight = m_samples[s].startHeight;
    m_writeHeights = m_writeLayers = false;
    finish(4);
}

// Sets or clears the areas that were added as blocked in the blocked area map. Only the lowest bit
// of value counts: 3 sets and 2 clears. Circles are not written, and the queued areas are kept.
void TerrainDeformation::writeBlockedAreas(uint32_t value)
{
    if (m_busy) {
        LogManager::getInstance().printError("%s", BusyMessage);
        return;
    }
    if ((m_areas.empty() && m_circles.empty()) || m_texelsPerCell == 0 || getBlockedAreaMap() == nullptr)
        return;
    const DensityMapModifier& h = *m_blockedAreaMap;
    // A channel beyond the map's would land in the bits of the next cell.
    if (m_blockedAreaChannel >= h.numChannels)
        return;
    for (const Area& area : m_areas) {
        if (!area.blocked)
            continue;
        DensityMapParallelogramScan scan;
        // The map covers the whole terrain, so the area's coordinates are used without the grid
        // offset that apply() takes off. The remaining scan settings match those in apply().
        DensityMapParallelogram::initScan(scan, h.width, h.height, 3, area.origin.x, area.origin.z,
                                          area.widthVector.x, area.widthVector.z, area.heightVector.x,
                                          area.heightVector.z);
        for (uint32_t r = scan.firstRow; r < scan.endRow; ++r) {
            DensityMapParallelogram::getRowRange(scan, r);
            for (uint32_t c = scan.rowFirstColumn; c < scan.rowEndColumn; ++c) {
                if (h.chunkedStorage != nullptr)
                    ChunkedBitSquare::writeValue(h.chunkedStorage, c, r, m_blockedAreaChannel, 1, value & 1);
                else if (h.bitVectorStorage != nullptr && !h.bitVectorStorage->isEmpty())
                    h.bitVectorStorage->setBit(m_blockedAreaChannel + h.numChannels * (c + r * h.width),
                                               (value & 1) != 0);
            }
        }
    }
}
