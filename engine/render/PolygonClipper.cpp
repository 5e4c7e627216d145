/*
 * Marks the cells of a light grid that a convex volume covers. fillConvexVolume runs a fixed
 * chain: clipNearFar and clipW cut the solid in clip space and close the cuts with caps, project
 * divides by w and gathers the bounds, clipToScreen trims to the [-1, 1] square, and each grid
 * column is then split off and its rows turned into slice ranges. The stages pass polygons on
 * through the shared m_sets, with ResultZ and ResultW taking turns as input and output, so their
 * order matters. A set must not be source and target of one split, because adding vertices can
 * move the storage being read.
 */
#include "engine/render/PolygonClipper.h"

#include "base/log/LogManager.h"

#include <algorithm>
#include <cmath>
#include <utility>

void PolygonSet::reserve(uint32_t maxPolygons, uint32_t maxVertices)
{
    m_polygons.reserve(maxPolygons);
    // Widened before multiplying so that the product is not cut to 32 bits. This is only capacity:
    // a set that needs more still grows.
    m_vertices.reserve(static_cast<size_t>(maxPolygons) * maxVertices);
}

// Clearing keeps the reserved memory, so filling the set again for the next volume need not
// allocate.
void PolygonSet::reset()
{
    m_vertices.clear();
    m_polygons.clear();
    m_open = 0;
}

// Closes the polygon whose vertices were added since m_open. Fewer than three vertices are
// dropped: with m_open at 8 and 10 vertices stored, the count is 2 and the storage shrinks back to
// 8. Committing with nothing added is therefore harmless, which splitPolygon relies on.
void PolygonSet::commit()
{
    const uint32_t count = static_cast<uint32_t>(m_vertices.size()) - m_open;
    if (count >= 3)
        m_polygons.push_back({count, m_open});
    else
        m_vertices.resize(m_open);
    m_open = static_cast<uint32_t>(m_vertices.size());
}

// The vertices must not come from this same set, since push_back may move them while they are
// being read.
void PolygonSet::addPolygon(const Vector4* vertices, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        m_vertices.push_back(vertices[i]);
    commit();
}

namespace
{
Vector4 lerp(const Vector4& a, const Vector4& b, float t)
{
    return Vector4(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t);
}

// The common split: a vertex with distance >= 0 goes to the positive side. The crossing
// point of an edge goes to both sides, snapped exactly onto the plane.
template <typename Distance, typename Snap>
void splitPolygon(const Vector4* v, uint32_t count, Distance distance, Snap snap, PolygonSet* positive,
                  PolygonSet* negative)
{
    if (count < 3)
        return;
    // Starting from the last vertex makes the closing edge the first one tested.
    Vector4 prev = v[count - 1];
    float dPrev = distance(prev);
    for (uint32_t i = 0; i < count; ++i) {
        const Vector4& cur = v[i];
        const float dCur = distance(cur);
        const bool prevPositive = dPrev >= 0.0f, curPositive = dCur >= 0.0f;
        if (prevPositive != curPositive) {
            // A vertex at distance 0 counts as positive, so the positive side receives it as an
            // ordinary vertex and only the negative side lacks it.
            if (dPrev == 0.0f) {
                // The previous vertex lies on the plane: it is the crossing itself.
                if (negative != nullptr)
                    negative->addVertex(prev);
            } else {
                // The signs differ here, so the divisor cannot be 0. Distances 2 and -1 give t = 2
                // / 3, two thirds of the way to the current vertex.
                Vector4 p = lerp(prev, cur, dPrev / (dPrev - dCur));
                // Interpolation rounds, and onPlane later compares for exact equality; without the
                // snap buildCap would miss the cut vertices.
                snap(p);
                if (positive != nullptr)
                    positive->addVertex(p);
                if (negative != nullptr)
                    negative->addVertex(p);
            }
        }
        PolygonSet* side = curPositive ? positive : negative;
        if (side != nullptr)
            side->addVertex(cur);
        prev = cur;
        dPrev = dCur;
    }
    if (positive != nullptr)
        positive->commit();
    if (negative != nullptr)
        negative->commit();
}

// Exact comparison is intended: splitPolygon has written the plane's value into each crossing
// point. The value c matters only for CapW.
bool onPlane(const Vector4& v, PolygonClipper::CapPlane plane, float c)
{
    switch (plane) {
    case PolygonClipper::CapNear:
        return v.z == -v.w;
    case PolygonClipper::CapFar:
        return v.z == v.w;
    case PolygonClipper::CapW:
        return v.w == c;
    }
    return false;
}
} // namespace

// Inside means z >= -w, tested as z + w >= 0 without dividing by w, so vertices with w of 0 or
// below can still be cut.
void PolygonClipper::splitByNearPlane(const Vector4* v, uint32_t count, PolygonSet* inside, PolygonSet* outside)
{
    splitPolygon(
        v, count, [](const Vector4& p) { return p.z + p.w; }, [](Vector4& p) { p.z = -p.w; }, inside, outside);
}

void PolygonClipper::splitByFarPlane(const Vector4* v, uint32_t count, PolygonSet* inside, PolygonSet* outside)
{
    splitPolygon(
        v, count, [](const Vector4& p) { return p.w - p.z; }, [](Vector4& p) { p.z = p.w; }, inside, outside);
}

void PolygonClipper::splitByW(const Vector4* v, uint32_t count, float c, PolygonSet* above, PolygonSet* below)
{
    splitPolygon(
        v, count, [c](const Vector4& p) { return p.w - c; }, [c](Vector4& p) { p.w = c; }, above, below);
}

// The positive side of the common split is the upper one, hence the swapped sets: a vertex with x
// exactly c goes to upper, while a crossing point goes to both.
void PolygonClipper::splitByX(const Vector4* v, uint32_t count, float c, PolygonSet* lower, PolygonSet* upper)
{
    splitPolygon(
        v, count, [c](const Vector4& p) { return p.x - c; }, [c](Vector4& p) { p.x = c; }, upper, lower);
}

void PolygonClipper::splitByY(const Vector4* v, uint32_t count, float c, PolygonSet* lower, PolygonSet* upper)
{
    splitPolygon(
        v, count, [c](const Vector4& p) { return p.y - c; }, [c](Vector4& p) { p.y = c; }, upper, lower);
}

// Closes the hole a cut leaves in the solid. It works from the pieces that were cut away: each
// keeps its edge on the plane and has the rest pulled to the centroid of all cut vertices, so
// together they form a fan. A piece A, B on the plane and C, D off it becomes A, B, centroid. The
// volume has to be convex, or the fan would not match the hole.
void PolygonClipper::buildCap(const PolygonSet& pieces, CapPlane plane, float c, PolygonSet& caps)
{
    double sum[3] = {0.0, 0.0, 0.0};
    uint32_t onCount = 0;
    for (uint32_t p = 0; p < pieces.getNumPolygons(); ++p) {
        const Vector4* v = pieces.getVertices(p);
        for (uint32_t i = 0; i < pieces.getPolygon(p).count; ++i)
            if (onPlane(v[i], plane, c)) {
                sum[0] += v[i].x;
                sum[1] += v[i].y;
                sum[2] += v[i].z;
                ++onCount;
            }
    }
    if (onCount == 0)
        return;
    Vector4 centroid(static_cast<float>(sum[0] / onCount), static_cast<float>(sum[1] / onCount),
                     static_cast<float>(sum[2] / onCount), 0.0f);
    // The average leaves w open; it is set from the plane's equation so that the centroid lies on
    // the plane as well.
    centroid.w = plane == CapNear ? -centroid.z : plane == CapFar ? centroid.z : c;

    for (uint32_t p = 0; p < pieces.getNumPolygons(); ++p) {
        const Vector4* v = pieces.getVertices(p);
        const uint32_t count = pieces.getPolygon(p).count;
        uint32_t start = count;
        for (uint32_t i = 0; i < count; ++i)
            if (onPlane(v[i], plane, c)) {
                start = i;
                break;
            }
        // A piece that never touches the plane borders no hole and adds nothing.
        if (start == count)
            continue;
        // Starting on the plane, each run of vertices off it becomes one centroid vertex.
        bool previousOn = true;
        for (uint32_t n = 0; n < count; ++n) {
            const Vector4& cur = v[(start + n) % count];
            const bool on = onPlane(cur, plane, c);
            if (on)
                caps.addVertex(cur);
            else if (previousOn)
                caps.addVertex(centroid);
            previousOn = on;
        }
        // A piece touching the plane at a single vertex yields just that vertex and the centroid,
        // and commit drops it.
        caps.commit();
    }
}

PolygonClipper::PolygonClipper(uint32_t maxFaces, uint32_t maxVertices, const Matrix44& projection,
                               float nearDepth, float invFirstSliceDepth, float sliceScale, float sliceBias)
    : m_projection(projection), m_nearDepth(nearDepth), m_invFirstSliceDepth(invFirstSliceDepth),
      m_sliceScale(sliceScale), m_sliceBias(sliceBias)
{
    // Pieces outside one plane: one per face; face sets three times that; results six times.
    const uint32_t pieceCount = maxFaces, faceCount = 3 * maxFaces, resultCount = 6 * maxFaces;
    const uint32_t sizes[NumSets] = {faceCount, pieceCount, faceCount, resultCount, resultCount, resultCount};
    for (int i = 0; i < NumSets; ++i)
        m_sets[i].reserve(sizes[i], maxVertices + 4);
    // One polygon is enough, because clipToScreen handles a single convex polygon at a time and
    // empties these sets before each.
    for (PolygonSet& scratch : m_scratch)
        scratch.reserve(1, maxVertices + 4);
}

// Cuts the solid by the near plane, then by the far plane, and leaves the closed rest in ResultZ.
// False means that nothing lies between them.
bool PolygonClipper::clipNearFar(const PolygonSet& faces)
{
    PolygonSet& inside = m_sets[Faces];
    PolygonSet& outside = m_sets[Outside];
    PolygonSet& caps = m_sets[Caps];
    PolygonSet& result = m_sets[ResultZ];
    inside.reset();
    outside.reset();
    caps.reset();
    result.reset();
    for (uint32_t i = 0; i < faces.getNumPolygons(); ++i)
        splitByNearPlane(faces.getVertices(i), faces.getPolygon(i).count, &inside, &outside);
    if (inside.empty())
        return false;
    buildCap(outside, CapNear, 0.0f, caps);
    // The near pieces have served their purpose; the far cap below must be built from far pieces
    // alone.
    outside.reset();
    // On the near plane z is -w, so the far test w - z amounts to 2w: this keeps the part of the
    // cap where w is not negative.
    for (uint32_t i = 0; i < caps.getNumPolygons(); ++i)
        splitByFarPlane(caps.getVertices(i), caps.getPolygon(i).count, &result, nullptr);
    for (uint32_t i = 0; i < inside.getNumPolygons(); ++i)
        splitByFarPlane(inside.getVertices(i), inside.getPolygon(i).count, &result, &outside);
    buildCap(outside, CapFar, 0.0f, result);
    return !result.empty();
}

void PolygonClipper::clipW()
{
    // A small bound that keeps w away from 0 for the division in project. With a near depth of 0.1
    // and a matrix element of -1, c is 0.001.
    const float c = -0.01f * m_nearDepth * m_projection.at(2, 3);
    PolygonSet& source = m_sets[ResultZ];
    PolygonSet& above = m_sets[ResultW];
    // The Faces set is free again after clipNearFar and serves here for the pieces cut away.
    PolygonSet& below = m_sets[Faces];
    above.reset();
    below.reset();
    for (uint32_t i = 0; i < source.getNumPolygons(); ++i)
        splitByW(source.getVertices(i), source.getPolygon(i).count, c, &above, &below);
    buildCap(below, CapW, c, above);
}

// Reads ResultW and overwrites ResultZ, whose content clipW has already consumed.
bool PolygonClipper::project()
{
    const PolygonSet& source = m_sets[ResultW];
    PolygonSet& projected = m_sets[ResultZ];
    projected.reset();
    m_bounds[0] = m_bounds[2] = 1e30f;
    m_bounds[1] = m_bounds[3] = -1e30f;
    for (uint32_t i = 0; i < source.getNumPolygons(); ++i) {
        const Vector4* v = source.getVertices(i);
        const uint32_t count = source.getPolygon(i).count;
        bool right = false, left = false, up = false, down = false;
        for (uint32_t j = 0; j < count; ++j) {
            const float inv = 1.0f / v[j].w;
            // The fourth component now holds 1 / w, which is linear across the screen, unlike w.
            // The later splits in x and y can therefore interpolate it like the other components.
            const Vector4 p(v[j].x * inv, v[j].y * inv, v[j].z * inv, inv);
            right |= p.x >= -1.0f;
            left |= p.x <= 1.0f;
            up |= p.y >= -1.0f;
            down |= p.y <= 1.0f;
            projected.addVertex(p);
        }
        // Rejects a polygon only when all its vertices lie beyond the same screen edge. One that
        // surrounds the whole screen has no vertex inside but passes, since each flag is set by
        // some vertex.
        if (!(right && left && up && down)) {
            projected.discard();
            continue;
        }
        const uint32_t index = projected.getNumPolygons();
        projected.commit();
        // An unchanged count means commit dropped the polygon, so there are no vertices at index
        // to read.
        if (projected.getNumPolygons() == index)
            continue;
        const Vector4* p = projected.getVertices(index);
        for (uint32_t j = 0; j < count; ++j) {
            m_bounds[0] = std::min(m_bounds[0], p[j].x);
            m_bounds[1] = std::max(m_bounds[1], p[j].x);
            m_bounds[2] = std::min(m_bounds[2], p[j].y);
            m_bounds[3] = std::max(m_bounds[3], p[j].y);
        }
    }
    return !projected.empty();
}

// Cuts each polygon by the four screen edges in turn, each step reading the scratch set the
// previous one filled. Null targets throw away the outer parts, and an empty set ends the chain
// early. No caps are needed, as the rows only take depth ranges from the polygons.
void PolygonClipper::clipToScreen()
{
    const PolygonSet& source = m_sets[ResultZ];
    PolygonSet& result = m_sets[ResultW];
    result.reset();
    for (uint32_t i = 0; i < source.getNumPolygons(); ++i) {
        for (PolygonSet& scratch : m_scratch)
            scratch.reset();
        splitByX(source.getVertices(i), source.getPolygon(i).count, -1.0f, nullptr, &m_scratch[0]);
        if (m_scratch[0].empty())
            continue;
        splitByY(m_scratch[0].getVertices(0), m_scratch[0].getPolygon(0).count, -1.0f, nullptr, &m_scratch[1]);
        if (m_scratch[1].empty())
            continue;
        splitByX(m_scratch[1].getVertices(0), m_scratch[1].getPolygon(0).count, 1.0f, &m_scratch[2], nullptr);
        if (m_scratch[2].empty())
            continue;
        splitByY(m_scratch[2].getVertices(0), m_scratch[2].getPolygon(0).count, 1.0f, &result, nullptr);
    }
}

// Moves everything left of x into the Column set and the rest into next. Columns must be visited
// from left to right, because each call sees only what earlier ones left over.
void PolygonClipper::splitColumn(PolygonSet& carried, PolygonSet& next, float x)
{
    PolygonSet& column = m_sets[Column];
    column.reset();
    next.reset();
    for (uint32_t i = 0; i < carried.getNumPolygons(); ++i)
        splitByX(carried.getVertices(i), carried.getPolygon(i).count, x, &column, &next);
}

uint32_t PolygonClipper::clampFloor(float v, uint32_t lo, uint32_t hi)
{
    const float f = std::floor(v);
    // Written as a negated test so that NaN also ends at lo. Both limits are checked before the
    // cast, which is undefined for values outside the integer's range.
    if (!(f >= static_cast<float>(lo)))
        return lo;
    if (f >= static_cast<float>(hi))
        return hi;
    return static_cast<uint32_t>(f);
}

uint32_t PolygonClipper::clampCeil(float v, uint32_t lo, uint32_t hi)
{
    const float f = std::ceil(v);
    if (!(f >= static_cast<float>(lo)))
        return lo;
    if (f >= static_cast<float>(hi))
        return hi;
    return static_cast<uint32_t>(f);
}

// Slices grow logarithmically with depth, and last is exclusive. With bias 1, scale 2, inverse
// depth 1 and n = 24, depths 2 to 3 give 2.39 and 3.20, so first is 2 and last is 4: slices 2 and
// 3. A range in front of the first slice gives 0 and 1, as last is never below 1; one behind the
// last slice gives n and n, which is empty.
void PolygonClipper::getSliceRange(float nearest, float farthest, float invFirstSliceDepth, float sliceScale,
                                   float sliceBias, uint32_t n, uint32_t& first, uint32_t& last)
{
    first = clampFloor(sliceBias + sliceScale * std::log(nearest * invFirstSliceDepth), 0, n);
    last = clampCeil(sliceBias + sliceScale * std::log(farthest * invFirstSliceDepth), 1, n);
}

// Finds the depth extremes of a polygon inside the strip from y0 to y1. Depth is extreme at a
// vertex or on the strip's border, so the vertices inside and the edge crossings suffice. False
// leaves zMin and zMax untouched.
bool PolygonClipper::getStripDepthRange(const Vector4* v, uint32_t count, float y0, float y1, float& zMin,
                                        float& zMax) const
{
    const float p23 = m_projection.at(2, 3);
    bool any = false;
    auto add = [&](float invW) {
        // Undoes the projection: w is 1 / invW, and dividing by the matrix element gives the
        // view-space z.
        const float z = 1.0f / (invW * p23);
        zMin = any ? std::min(zMin, z) : z;
        zMax = any ? std::max(zMax, z) : z;
        any = true;
    };
    for (uint32_t i = 0; i < count; ++i) {
        const Vector4& a = v[i];
        const Vector4& b = v[(i + 1) % count];
        if (a.y >= y0 && a.y < y1)
            add(a.w);
        for (const float yc : {y0, y1})
            if ((a.y < yc) != (b.y < yc)) {
                const float t = (yc - a.y) / (b.y - a.y);
                // Interpolates 1 / w, not depth: halfway between w = 2 and w = 4 it is (0.5 +
                // 0.25) / 2 = 0.375, so w is 2.67 and not 3.
                add(a.w + (b.w - a.w) * t);
            }
    }
    return any;
}

bool PolygonClipper::getRowDepthRange(float y0, float y1, float& zMin, float& zMax) const
{
    const PolygonSet& column = m_sets[Column];
    bool any = false;
    for (uint32_t i = 0; i < column.getNumPolygons(); ++i) {
        float lo = 0.0f, hi = 0.0f;
        if (!getStripDepthRange(column.getVertices(i), column.getPolygon(i).count, y0, y1, lo, hi))
            continue;
        zMin = any ? std::min(zMin, lo) : lo;
        zMax = any ? std::max(zMax, hi) : hi;
        any = true;
    }
    return any;
}

// Because the volume is convex, the depths between the nearest and farthest point of a row are
// filled as one run. Rows the column's polygons do not reach are skipped.
void PolygonClipper::fillRows(const LightGridCells& grid, uint32_t column, uint64_t mask)
{
    for (uint32_t row = rangeY[0]; row < rangeY[1]; ++row) {
        const float y0 = 2.0f * static_cast<float>(row) / static_cast<float>(grid.gridY) - 1.0f;
        const float y1 = 2.0f * static_cast<float>(row + 1) / static_cast<float>(grid.gridY) - 1.0f;
        float zMin = 0.0f, zMax = 0.0f;
        if (!getRowDepthRange(y0, y1, zMin, zMax))
            continue;
        uint32_t first = 0, last = 0;
        // View-space z is negative in front of the camera, so zMax is the nearest point; negating
        // and swapping gives positive depths in rising order.
        getSliceRange(-zMax, -zMin, m_invFirstSliceDepth, m_sliceScale, m_sliceBias, grid.gridZ, first, last);
        for (uint32_t z = first; z < last; ++z)
            grid.cells[column + grid.gridX * (row + grid.gridY * z)] |= mask;
    }
}

// False means nothing was left to fill, with both ranges at 0. True does not promise a marked
// cell, since the ranges may still turn out empty.
bool PolygonClipper::fillConvexVolume(const LightGridCells& grid, const PolygonSet& faces, uint32_t bit)
{
    rangeX[0] = rangeX[1] = rangeY[0] = rangeY[1] = 0;
    if (grid.cells == nullptr || grid.gridX == 0 || grid.gridY == 0 || grid.gridZ == 0)
        return false;
    if (!clipNearFar(faces))
        return false;
    if (printPolygons)
        print(m_sets[ResultZ], "After Z-clipping");
    clipW();
    if (printPolygons)
        print(m_sets[ResultW], "After W-clipping");
    const bool anything = project();
    if (printPolygons)
        print(m_sets[ResultZ], "After project");
    if (!anything)
        return false;

    const float gx = static_cast<float>(grid.gridX), gy = static_cast<float>(grid.gridY);
    // Turns the bounds into a cell range with an exclusive end. Bounds of -0.3 to 0.4 with 16
    // columns give 5.6 and 11.2, so the range is 5 to 12 and columns 5 to 11 are visited.
    rangeX[0] = clampFloor((std::max(m_bounds[0], -1.0f) + 1.0f) * 0.5f * gx, 0, grid.gridX);
    rangeX[1] = clampCeil((std::min(m_bounds[1], 1.0f) + 1.0f) * 0.5f * gx, 0, grid.gridX);
    rangeY[0] = clampFloor((std::max(m_bounds[2], -1.0f) + 1.0f) * 0.5f * gy, 0, grid.gridY);
    rangeY[1] = clampCeil((std::min(m_bounds[3], 1.0f) + 1.0f) * 0.5f * gy, 0, grid.gridY);
    if (printRange)
        LogManager::getInstance().printInfo("Range (int) X:%u,%u Y:%u,%u\n", rangeX[0], rangeX[1], rangeY[0],
                                            rangeY[1]);
    if (rangeX[0] >= rangeX[1] || rangeY[0] >= rangeY[1]) {
        rangeX[0] = rangeX[1] = rangeY[0] = rangeY[1] = 0;
        return true;
    }

    clipToScreen();
    if (printPolygons)
        print(m_sets[ResultW], "After clipXY");
    // Only the upper 32 bits of a cell are written: bit 5 sets bit 37, and bit 37 wraps around to
    // the same one.
    const uint64_t mask = uint64_t(1) << (32 + bit % 32);
    PolygonSet* carried = &m_sets[ResultW];
    PolygonSet* next = &m_sets[ResultZ];
    for (uint32_t column = rangeX[0]; column < rangeX[1]; ++column) {
        // The right edge of the column: with 8 columns, column 0 ends at 2 * 1 / 8 - 1 = -0.75.
        splitColumn(*carried, *next, 2.0f * static_cast<float>(column + 1) / gx - 1.0f);
        // The remainder becomes the input of the next column, and the set just used up is free to
        // be overwritten.
        std::swap(carried, next);
        fillRows(grid, column, mask);
    }
    return true;
}

// The fourth number printed is w for the dumps after Z- and W-clipping, and 1 / w for those after
// project.
void PolygonClipper::print(const PolygonSet& set, const char* title)
{
    LogManager& log = LogManager::getInstance();
    log.printInfo("%s:\n", title);
    for (uint32_t i = 0; i < set.getNumPolygons(); ++i) {
        log.printInfo("Poly #%u {\n", i);
        const Vector4* v = set.getVertices(i);
        for (uint32_t j = 0; j < set.getPolygon(i).count; ++j)
            log.printInfo("    %f,%f,%f,%f\n", static_cast<double>(v[j].x), static_cast<double>(v[j].y),
                          static_cast<double>(v[j].z), static_cast<double>(v[j].w));
        log.printInfo("}");
    }
}
