#include "engine/render/VisibilityLists.h"

#include "base/math/Frustum.h"
#include "base/math/PlaneSetCullingBody.h"
#include "engine/render/EnvironmentModifier.h"
#include "engine/render/LightList.h"
#include "engine/render/RenderContext.h"
#include "engine/render/RenderStats.h"
#include "engine/render/RenderView.h"
#include "engine/render/ShadowMapRenderer.h"
#include "engine/scene/BxShape.h"
#include "engine/scene/LODTransformGroup.h"
#include "engine/scene/LightSource.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <limits>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace
{
// Three distance units of fading on either side of a limit.
constexpr float FadeBand = 3.0f;
// Whether the hits that go straight to the plain list are appended in one loop of their
// own; off only in tests.
bool g_plainHits = true;
// How many hits ahead a shape's lines are fetched.
constexpr uint32_t ShapeAhead = 8;
constexpr float LodFadeMargin = 1.5f;

// The root of a distance's square, never negative: std::sqrt's answer without its test for
// a negative input, which would set errno (NaN and infinity come out as std::sqrt gives them).
inline float rootOfSquares(float squared)
{
#if defined(__SSE2__)
    return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(squared)));
#else
    return std::sqrt(squared);
#endif
}

// Member by member: a hit built aside is stored in parts and read back whole for the copy,
// which waits on the store buffer for every hit.
[[gnu::always_inline]] inline void writeHit(CullingGrid2D::QueryResult& out, const CullingGrid2D::Entry& entry,
                                            float distanceSquared)
{
    out.handle = entry.handle;
    out.distanceSquared = distanceSquared;
    out.record = entry.record;
}

// The leading hits whose records pass plain's test, appended to the list: mostly every hit
// of a view, each in its place already. The roots are taken four at a time (each lane's root
// is the scalar one's). Returns how many it took.
template <typename Plain>
[[gnu::always_inline]] inline uint32_t appendPlainHits(const CullingGrid2D::QueryResult* found, uint32_t hits,
                                                       Plain plain, std::vector<VisibleShape>& list)
{
    uint32_t i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= hits; i += 4) {
        const CullingGrid2D::QueryResult* const four = found + i;
        // Counted, not chained: four tests without a branch each.
        if (int(plain(four[0].record)) + int(plain(four[1].record)) + int(plain(four[2].record)) +
                int(plain(four[3].record)) !=
            4)
            break;
        alignas(16) float roots[4];
        _mm_store_ps(roots, _mm_sqrt_ps(_mm_setr_ps(four[0].distanceSquared, four[1].distanceSquared,
                                                    four[2].distanceSquared, four[3].distanceSquared)));
        for (uint32_t k = 0; k < 4; ++k)
            list.push_back({static_cast<BxShape*>(four[k].handle), roots[k], 0.0f});
    }
#endif
    for (; i < hits && plain(found[i].record); ++i)
        list.push_back({static_cast<BxShape*>(found[i].handle), rootOfSquares(found[i].distanceSquared), 0.0f});
    return i;
}

// A cell's own entries within its height range: the box that holds their spheres, where
// the range stays near the world's heights and the cell lies off the world's border (a
// border cell also holds the footprints past the rectangle). The cell's box of the world's
// full height still decides over its subtree.
struct HeightBox
{
    Vector3 centre;
    Vector3 half;
    bool finite;
};

// What a walk needs to test cells by their heights: how far the tests round, from the size
// of the world's coordinates, and the heights past which a box's sums lose too much.
struct HeightLimits
{
    float low;
    float high;
    // Past the rounding of a sphere test or a box test of values up to three times the
    // world's size.
    float margin;
    // The grid's, or null: every cell then takes the whole height.
    const CullingGrid2D::HeightRange* ranges;
};

inline HeightLimits heightLimits(const CullingGrid2D& grid)
{
    const float size = std::max({1.0f, std::fabs(grid.getMinX()), std::fabs(grid.getMaxX()), std::fabs(grid.getMinY()),
                                 std::fabs(grid.getMaxY()), std::fabs(grid.getMinZ()), std::fabs(grid.getMaxZ())});
    return {grid.getMinY() - size, grid.getMaxY() + size, size * (1.0f / 4096.0f), grid.getHeightRanges()};
}

// The height range widened by the margin, so that a box outside a plane holds no sphere that
// the sphere test finds inside it.
inline HeightBox heightBox(const CullingGrid2D& grid, const CullingGrid2D::Cell& cell, uint32_t index,
                           const HeightLimits& limits)
{
    if (limits.ranges == nullptr)
        return {Vector3(), Vector3(), false};
    const CullingGrid2D::HeightRange& range = limits.ranges[index];
    // Half a cell's margin: a border cell's edge may round either side of the world's.
    const float marginX = cell.halfSizeX * 1.5f;
    const float marginZ = cell.halfSizeZ * 1.5f;
    const bool inner = cell.centreX - marginX > grid.getMinX() && cell.centreX + marginX < grid.getMaxX() &&
                       cell.centreZ - marginZ > grid.getMinZ() && cell.centreZ + marginZ < grid.getMaxZ();
    return {Vector3(cell.centreX, (range.minY + range.maxY) * 0.5f, cell.centreZ),
            Vector3(cell.halfSizeX, (range.maxY - range.minY) * 0.5f + limits.margin, cell.halfSizeZ),
            inner && cell.count != 0 && range.minY >= limits.low && range.maxY <= limits.high};
}

// The box test stands for the sphere tests only with unit normals: a plane too short to be
// normalised weighs a sphere's radius differently from a box's extent.
inline bool unitPlanes(const Frustum& frustum)
{
    for (uint32_t i = 0; i < 6; ++i) {
        const Plane& plane = frustum.getPlane(i);
        if (!(plane.nx * plane.nx + plane.ny * plane.ny + plane.nz * plane.nz > 0.5f))
            return false;
    }
    return true;
}

// Without entries and without cells under it, a cell has nothing to test: whatever its box
// test said, the walk would go on with the next cell.
inline bool emptyLeaf(const CullingGrid2D::Cell& cell, uint32_t index)
{
    return cell.count == 0 && cell.skip == index + 1;
}

// heights: whether the body's box test may stand for its sphere tests of the spheres the
// box holds (true of a frustum of unit normals: both test the same planes, the box never
// the stricter).
template <typename BoxTest, typename SphereTest>
uint32_t walkCells(const CullingGrid2D& grid, const Vector3& position, CullingGrid2D::QueryResult* out,
                   uint32_t capacity, float viewScale, float lodScale, BoxTest&& boxVisible, SphereTest&& sphereVisible,
                   bool heights = false)
{
    const float centreY = (grid.getMinY() + grid.getMaxY()) * 0.5f;
    const float halfY = (grid.getMaxY() - grid.getMinY()) * 0.5f;
    const CullingGrid2D::Cell* cells = grid.getCells();
    const uint32_t cellCount = grid.getCellCount();
    const HeightLimits limits = heightLimits(grid);
    uint32_t count = 0;
    uint32_t index = 0;
    while (index < cellCount) {
        const CullingGrid2D::Cell& cell = cells[index];
        if (emptyLeaf(cell, index)) {
            ++index;
            continue;
        }
        if (!boxVisible(Vector3(cell.centreX, centreY, cell.centreZ), Vector3(cell.halfSizeX, halfY, cell.halfSizeZ))) {
            // A skip that does not move forward would walk the same cell again.
            index = cell.skip > index ? cell.skip : index + 1;
            continue;
        }
        if (heights) {
            const HeightBox own = heightBox(grid, cell, index, limits);
            if (own.finite && !boxVisible(own.centre, own.half)) {
                ++index;
                continue;
            }
        }
        for (uint32_t i = 0; i < cell.count; ++i) {
            const CullingGrid2D::Entry& entry = cell.entries[i];
            const float d2 = (entry.refPoint - position).lengthSquared();
            if (!VisibilityLists::entryInRange(entry, d2, viewScale, lodScale) ||
                !sphereVisible(entry.centre, entry.radius))
                continue;
            if (count < capacity)
                writeHit(out[count], entry, d2);
            ++count;
        }
        ++index;
    }
    return count;
}
// The distance tests of up to 64 entries, bit i for entry i, each entry's squared distance
// to the position in d2: entryInRange's answers, four at a time, every value summed in the
// same order.
uint64_t entriesInRange(const CullingGrid2D::Entry* entries, uint32_t n, const Vector3& position, float viewScale,
                        float lodScale, float* d2)
{
    uint64_t inRange = 0;
    uint32_t i = 0;
#if defined(__SSE2__)
    const __m128 px = _mm_set1_ps(position.x), py = _mm_set1_ps(position.y), pz = _mm_set1_ps(position.z);
    const __m128 view = _mm_set1_ps(viewScale), lod = _mm_set1_ps(lodScale);
    const __m128 sign = _mm_set1_ps(-0.0f), zero = _mm_setzero_ps();
    for (; i + 4 <= n; i += 4) {
        // refPoint and extra, then maxDistance and minDistance (and refPoint's x and y again).
        __m128 x = _mm_loadu_ps(&entries[i].refPoint.x), y = _mm_loadu_ps(&entries[i + 1].refPoint.x);
        __m128 z = _mm_loadu_ps(&entries[i + 2].refPoint.x), extra = _mm_loadu_ps(&entries[i + 3].refPoint.x);
        _MM_TRANSPOSE4_PS(x, y, z, extra);
        __m128 maxDistance = _mm_loadu_ps(&entries[i].maxDistance), minDistance = _mm_loadu_ps(&entries[i + 1].maxDistance);
        __m128 rest0 = _mm_loadu_ps(&entries[i + 2].maxDistance), rest1 = _mm_loadu_ps(&entries[i + 3].maxDistance);
        _MM_TRANSPOSE4_PS(maxDistance, minDistance, rest0, rest1);
        const __m128 dx = _mm_sub_ps(x, px), dy = _mm_sub_ps(y, py), dz = _mm_sub_ps(z, pz);
        const __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
        _mm_storeu_ps(d2 + i, d);
        const __m128 negative = _mm_cmplt_ps(extra, zero);
        const __m128 scale = _mm_or_ps(_mm_and_ps(negative, lod), _mm_andnot_ps(negative, view));
        const __m128 size = _mm_andnot_ps(sign, extra);
        const __m128 outer = _mm_add_ps(size, _mm_mul_ps(maxDistance, scale));
        const __m128 inner = _mm_sub_ps(_mm_mul_ps(minDistance, scale), size);
        const __m128 passed =
            _mm_and_ps(_mm_cmplt_ps(d, _mm_mul_ps(outer, outer)),
                       _mm_or_ps(_mm_cmple_ps(inner, zero), _mm_cmpgt_ps(d, _mm_mul_ps(inner, inner))));
        inRange |= uint64_t(_mm_movemask_ps(passed)) << i;
    }
#endif
    for (; i < n; ++i) {
        d2[i] = (entries[i].refPoint - position).lengthSquared();
        if (VisibilityLists::entryInRange(entries[i], d2[i], viewScale, lodScale))
            inRange |= uint64_t(1) << i;
    }
    return inRange;
}

// The batch tests read four floats in a row: the sphere, refPoint and extra, and the two
// distances before refPoint.
static_assert(offsetof(CullingGrid2D::Entry, extra) == offsetof(CullingGrid2D::Entry, refPoint) + 3 * sizeof(float));
static_assert(offsetof(CullingGrid2D::Entry, minDistance) == offsetof(CullingGrid2D::Entry, maxDistance) + sizeof(float));
static_assert(offsetof(CullingGrid2D::Entry, refPoint) == offsetof(CullingGrid2D::Entry, maxDistance) + 2 * sizeof(float));
static_assert(offsetof(CullingGrid2D::Entry, radius) == offsetof(CullingGrid2D::Entry, centre) + 3 * sizeof(float));

// One view of a joint walk: its query, and the cell at which its walk goes on.
struct JointQuery
{
    const Frustum* frustum;
    Vector3 position;
    CullingGrid2D::QueryResult* out;
    uint32_t capacity;
    float viewScale;
    float lodScale;
    uint32_t count;
    uint32_t resume;
    // The first view with the same position and scales: its distance test holds for this one.
    uint32_t rangeOf;
    // unitPlanes of the frustum.
    bool heights;
    // The record bits of the hits, each flipped against RecordValid: a hit whose shape must
    // be read leaves RecordValid or RecordReadShape set.
    uint32_t flippedBits;
};

constexpr uint32_t MaxJointViews = 32;

// walkCells for several frusta at once. Each view visits exactly the cells its own walk
// would (a cell outside it moves its resume index to the cell's skip), so its hits come in
// the same order; an entry is read once for all the views whose cell it is in.
void walkCellsTogether(const CullingGrid2D& grid, JointQuery* views, uint32_t viewCount)
{
    const float centreY = (grid.getMinY() + grid.getMaxY()) * 0.5f;
    const float halfY = (grid.getMaxY() - grid.getMinY()) * 0.5f;
    const CullingGrid2D::Cell* cells = grid.getCells();
    const uint32_t cellCount = grid.getCellCount();
    const HeightLimits limits = heightLimits(grid);
    const float margin = limits.margin;
    // Mostly every view stands at the camera with its scales: one distance test for all.
    bool oneRange = true;
    for (uint32_t v = 0; v < viewCount; ++v)
        oneRange = oneRange && views[v].rangeOf == 0;
    uint32_t index = 0;
    while (index < cellCount) {
        const CullingGrid2D::Cell& cell = cells[index];
        // The views due here stay due at the next cell, as the box test would leave them.
        if (emptyLeaf(cell, index)) {
            ++index;
            continue;
        }
        const Vector3 centre(cell.centreX, centreY, cell.centreZ);
        const Vector3 half(cell.halfSizeX, halfY, cell.halfSizeZ);
        const HeightBox own = heightBox(grid, cell, index, limits);
        const bool leaf = cell.skip == index + 1;
        uint32_t visible = 0;
        // The views that hold the cell's height box whole, widened by more than the
        // sphere test's rounding: every sphere of its entries passes their sphere tests.
        uint32_t holding = 0;
        const Vector3 holdHalf = own.half + Vector3(margin, margin, margin);
        uint32_t next = cellCount;
        for (uint32_t v = 0; v < viewCount; ++v) {
            JointQuery& view = views[v];
            if (view.resume > index) {
                next = std::min(next, view.resume);
                continue;
            }
            const Frustum& frustum = *view.frustum;
            const bool tight = own.finite && view.heights;
            // A leaf goes on with the next cell either way: its tighter box is tested first.
            bool seen;
            if (leaf) {
                seen = (!tight || frustum.intersectsBox(own.centre, own.half)) &&
                       frustum.intersectsBoxMinMax(centre - half, centre + half);
                view.resume = index + 1;
            } else if (frustum.intersectsBoxMinMax(centre - half, centre + half)) {
                seen = !tight || frustum.intersectsBox(own.centre, own.half);
                view.resume = index + 1;
            } else {
                seen = false;
                view.resume = cell.skip > index ? cell.skip : index + 1;
            }
            if (seen) {
                visible |= 1u << v;
                if (tight && frustum.containsBox(own.centre, holdHalf))
                    holding |= 1u << v;
            } else {
                next = std::min(next, view.resume);
            }
        }
        if (visible == 0) {
            index = next;
            continue;
        }
        // Up to 64 entries at a time: their distance tests once, then each view's sphere
        // tests as one batch, its hits in entry order as its own walk gives them.
        for (uint32_t first = 0; oneRange && first < cell.count; first += 64) {
            const CullingGrid2D::Entry* chunk = cell.entries + first;
            const uint32_t n = std::min<uint32_t>(64, cell.count - first);
            float d2[64];
            const uint64_t inRange =
                entriesInRange(chunk, n, views[0].position, views[0].viewScale, views[0].lodScale, d2);
            if (inRange == 0)
                continue;
            for (uint32_t bits = visible; bits != 0; bits &= bits - 1) {
                const auto v = static_cast<uint32_t>(__builtin_ctz(bits));
                JointQuery& view = views[v];
                uint64_t hits = (holding & (1u << v)) != 0
                                    ? inRange
                                    : view.frustum->intersectsSpheres(&chunk->centre, sizeof(CullingGrid2D::Entry), n) &
                                          inRange;
                // In locals: the hits written could alias the view's count for the compiler.
                CullingGrid2D::QueryResult* const out = view.out;
                const uint32_t capacity = view.capacity;
                uint32_t count = view.count;
                if (count <= capacity && n <= capacity - count) {
                    // Room for the whole chunk: the hits are written one after another, with
                    // no test of the room.
                    CullingGrid2D::QueryResult* next = out + count;
                    uint32_t flipped = 0;
                    for (; hits != 0; hits &= hits - 1) {
                        const auto i = static_cast<uint32_t>(__builtin_ctzll(hits));
                        writeHit(*next++, chunk[i], d2[i]);
                        flipped |= chunk[i].record.bits ^ BxShape::RecordValid;
                    }
                    view.flippedBits |= flipped;
                    count = static_cast<uint32_t>(next - out);
                } else {
                    // The chunk may still fit: its hits count for the shape reads too.
                    uint32_t flipped = 0;
                    for (; hits != 0; hits &= hits - 1) {
                        const auto i = static_cast<uint32_t>(__builtin_ctzll(hits));
                        if (count < capacity)
                            writeHit(out[count], chunk[i], d2[i]);
                        flipped |= chunk[i].record.bits ^ BxShape::RecordValid;
                        ++count;
                    }
                    view.flippedBits |= flipped;
                }
                view.count = count;
            }
        }
        for (uint32_t i = 0; !oneRange && i < cell.count; ++i) {
            const CullingGrid2D::Entry& entry = cell.entries[i];
            float d2[MaxJointViews];
            uint32_t inRange = 0;
            uint32_t tested = 0;
            for (uint32_t bits = visible; bits != 0; bits &= bits - 1) {
                const auto v = static_cast<uint32_t>(__builtin_ctz(bits));
                JointQuery& view = views[v];
                const uint32_t r = view.rangeOf;
                if ((tested & (1u << r)) == 0) {
                    tested |= 1u << r;
                    d2[r] = (entry.refPoint - views[r].position).lengthSquared();
                    if (VisibilityLists::entryInRange(entry, d2[r], views[r].viewScale, views[r].lodScale))
                        inRange |= 1u << r;
                }
                if ((inRange & (1u << r)) == 0 || !view.frustum->intersectsSphere(entry.centre, entry.radius))
                    continue;
                view.flippedBits |= BxShape::RecordValid;
                if (view.count < view.capacity)
                    writeHit(view.out[view.count], entry, d2[r]);
                ++view.count;
            }
        }
        ++index;
    }
}
} // namespace

VisibilityLists::VisibilityLists(RenderContext* context, bool lit, RenderController* controller)
    : m_renderContext(context), m_lit(lit), m_shapeHits(new CullingGrid2D::QueryResult[InitialShapeCapacity])
{
    if (lit && context != nullptr) {
        m_lightList = std::make_unique<LightList>(*context);
        if (controller != nullptr)
            m_shadowMapRenderer = std::make_unique<ShadowMapRenderer>(controller);
        m_lightCapacity = MaxLights;
        m_lightHits.reset(new CullingGrid2D::QueryResult[MaxLights]);
    }
}

VisibilityLists::~VisibilityLists() = default;

void VisibilityLists::usePlainHits(bool on) { g_plainHits = on; }

bool VisibilityLists::entryInRange(const CullingGrid2D::Entry& entry, float distanceSquared, float viewScale,
                                   float lodScale)
{
    const float scale = entry.extra < 0.0f ? lodScale : viewScale;
    const float size = std::fabs(entry.extra);
    const float outer = size + entry.maxDistance * scale;
    if (!(distanceSquared < outer * outer))
        return false;
    const float inner = entry.minDistance * scale - size;
    // No minimum distance keeps a shape at the eye itself.
    return inner <= 0.0f || distanceSquared > inner * inner;
}

uint32_t VisibilityLists::queryGrid(const CullingGrid2D& grid, const CullingBody* body, const Vector3& position,
                                    CullingGrid2D::QueryResult* out, uint32_t capacity, float viewScale,
                                    float lodScale)
{
    if (out == nullptr)
        capacity = 0;
    if (body != nullptr && body->getType() == CullingBody::PlaneSetType) {
        const auto* planeSet = static_cast<const PlaneSetCullingBody*>(body);
        // The class is final: these calls inline.
        const auto box = [planeSet](const Vector3& c, const Vector3& h) { return planeSet->intersectsBox(c, h); };
        const auto sphere = [planeSet](const Vector3& c, float r) { return planeSet->intersectsSphere(c, r); };
        return walkCells(grid, position, out, capacity, viewScale, lodScale, box, sphere);
    }
    if (body != nullptr && body->getType() == CullingBody::FrustumType) {
        const auto* frustum = static_cast<const Frustum*>(body);
        const auto box = [frustum](const Vector3& c, const Vector3& h) {
            return frustum->intersectsBoxMinMax(c - h, c + h);
        };
        const auto sphere = [frustum](const Vector3& c, float r) { return frustum->intersectsSphere(c, r); };
        return walkCells(grid, position, out, capacity, viewScale, lodScale, box, sphere, unitPlanes(*frustum));
    }
    if (body != nullptr) {
        const auto box = [body](const Vector3& c, const Vector3& h) { return body->intersectsBox(c, h); };
        const auto sphere = [body](const Vector3& c, float r) { return body->intersectsSphere(c, r); };
        return walkCells(grid, position, out, capacity, viewScale, lodScale, box, sphere);
    }
    const auto all = [](const Vector3&, const Vector3&) { return true; };
    const auto any = [](const Vector3&, float) { return true; };
    return walkCells(grid, position, out, capacity, viewScale, lodScale, all, any);
}

void VisibilityLists::queryShapesTogether(const CullingGrid2D& grid, VisibilityLists* const* lists,
                                          const RenderView* const* views, uint32_t count)
{
    JointQuery joint[MaxJointViews];
    VisibilityLists* owners[MaxJointViews];
    uint32_t used = 0;
    const auto walk = [&]() {
        if (used > 1) {
            walkCellsTogether(grid, joint, used);
            for (uint32_t k = 0; k < used; ++k) {
                owners[k]->m_queriedHits = joint[k].count;
                owners[k]->m_queriedShapeReads =
                    (joint[k].flippedBits & (BxShape::RecordValid | BxShape::RecordReadShape)) != 0;
            }
        } else if (used == 1) {
            // Nothing shared: the view's own query does the same.
            owners[0]->m_queriedView = nullptr;
        }
        used = 0;
    };
    for (uint32_t i = 0; i < count; ++i) {
        VisibilityLists* owner = lists[i];
        const RenderView* view = views[i];
        if (owner == nullptr || view == nullptr || view->cullingBody == nullptr ||
            view->cullingBody->getType() != CullingBody::FrustumType)
            continue;
        JointQuery& query = joint[used];
        query.frustum = static_cast<const Frustum*>(view->cullingBody);
        query.position = view->referencePosition;
        query.out = owner->m_shapeHits.get();
        query.capacity = owner->m_shapeCapacity;
        query.viewScale = view->viewDistanceFactor;
        query.lodScale = view->lodDistanceFactor;
        query.count = 0;
        query.resume = 0;
        query.flippedBits = 0;
        query.rangeOf = used;
        query.heights = unitPlanes(*query.frustum);
        for (uint32_t k = 0; k < used; ++k)
            if (joint[k].rangeOf == k && joint[k].viewScale == query.viewScale && joint[k].lodScale == query.lodScale &&
                joint[k].position.x == query.position.x && joint[k].position.y == query.position.y &&
                joint[k].position.z == query.position.z) {
                query.rangeOf = k;
                break;
            }
        owner->m_queriedView = view;
        owner->m_queriedGrid = &grid;
        owners[used++] = owner;
        if (used == MaxJointViews)
            walk();
    }
    walk();
}

void VisibilityLists::begin(RenderView* view)
{
    m_view = view;
    refractionNeeded = 0;
    shapes.clear();
    refractionShapes.clear();
    lateShapes.clear();
    reflectionPlanes.clear();
    dependencies.clear();
    m_shapeCount = 0;
    m_lightCount = 0;
    if (m_shadowMapRenderer != nullptr && view != nullptr && m_renderContext->shadowQuality > 0.0f)
        m_shadowMapRenderer->beginFrame(*view, m_renderContext->shadowsConfigured);
    if (m_lightList != nullptr) {
        m_lightList->beginFrame();
        m_lightList->setMaxLightDistance(MaxLightDistance);
    }
}

void VisibilityLists::collect(const CullingGrid2D& shapeGrid, const CullingGrid2D& lightGrid, RenderStats* stats)
{
    if (m_view == nullptr)
        return;
    if (m_lightList != nullptr)
        collectLights(lightGrid, m_view->referencePosition, stats);
    collectShapes(shapeGrid, m_view->referencePosition, stats);
}

void VisibilityLists::collectLights(const CullingGrid2D& lightGrid, const Vector3& position, RenderStats* stats)
{
    RenderView& view = *m_view;
    // No regrowth: the lights past the capacity are left out.
    const uint32_t hits = queryGrid(lightGrid, view.cullingBody, position, m_lightHits.get(), m_lightCapacity,
                                    view.viewDistanceFactor, view.lodDistanceFactor);
    const uint32_t listed = std::min(hits, m_lightCapacity);
    const EnvironmentModifier& environment = EnvironmentModifier::getInstance();
    // The kept ones move to the front: they are the view's lights of the frame.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < listed; ++i) {
        // Only lights enter the light grid.
        const auto* light = static_cast<const LightSource*>(m_lightHits[i].handle);
        const VisibilityCondition* condition = light->getVisibilityCondition();
        if (condition != nullptr && !environment.isConditionMet(condition))
            continue;
        if ((light->getEffectiveObjectMask() & view.lightMask) == 0)
            continue;
        m_lightHits[kept++] = m_lightHits[i];
        const float distance = (light->getWorldBoundingSphere().getCenter() - position).length();
        m_lightList->addLight(*light, light->getWorldMatrix(), distance);
    }
    m_lightCount = kept;
    LightListStats counts;
    m_lightList->finish((view.flags & ViewShadows) != 0, &counts);
    if (stats != nullptr) {
        stats->pointLights += counts.numPointLights;
        stats->spotLights += counts.numSpotLights;
        stats->directionalLights += counts.numDirectionalLights;
        stats->shadowedSpotLights += counts.numShadowedSpotLights;
        stats->shadowedDirectionalLights += counts.numShadowedDirectionalLights;
    }
}

void VisibilityLists::finishLights(IRenderDevice* device)
{
    if (m_lightList != nullptr)
        m_lightList->createShadowRasterizerStates(device);
}

void VisibilityLists::renderShadowMaps()
{
    if (m_view == nullptr || m_lightList == nullptr || m_renderContext == nullptr || m_shadowMapRenderer == nullptr)
        return;
    if (!(m_renderContext->shadowQuality > 0.0f) || (m_view->flags & ViewShadows) == 0)
        return;
    if (RenderTargetSet* set = m_shadowMapRenderer->render(m_lightList->getShadowLights()))
        dependencies.push_back(set);
}

void VisibilityLists::collectShapes(const CullingGrid2D& shapeGrid, const Vector3& position, RenderStats* stats)
{
    RenderView& view = *m_view;
    // The hits of a joint walk stand for the query only for the view they were made for.
    const bool joint = m_queriedView == m_view && m_queriedGrid == &shapeGrid;
    uint32_t hits = joint ? m_queriedHits
                          : queryGrid(shapeGrid, view.cullingBody, position, m_shapeHits.get(), m_shapeCapacity,
                                      view.viewDistanceFactor, view.lodDistanceFactor);
    // Whether a hit may need its shape read: where the walk saw none, none is. A view past
    // its capacity is queried again on its own.
    bool readsShapes = !joint || m_queriedShapeReads;
    m_queriedView = nullptr;
    if (hits > m_shapeCapacity) {
        readsShapes = true;
        m_shapeCapacity = (hits + ShapeCapacityStep - 1) / ShapeCapacityStep * ShapeCapacityStep;
        m_shapeHits.reset(new CullingGrid2D::QueryResult[m_shapeCapacity]);
        hits = queryGrid(shapeGrid, view.cullingBody, position, m_shapeHits.get(), m_shapeCapacity,
                         view.viewDistanceFactor, view.lodDistanceFactor);
        if (hits > m_shapeCapacity)
            hits = m_shapeCapacity;
    }

    const EnvironmentModifier& environment = EnvironmentModifier::getInstance();
    // The view's tests, read once: adding a shape cannot change them.
    const uint32_t shapeMask = view.shapeMask;
    const bool castersOnly = (view.flags & ViewShadowCastersOnly) != 0;
    const bool refraction = (view.flags & ViewRefraction) != 0;
    const bool excluding = !view.excludedShapes.empty();
    const uint32_t viewFlags = view.flags;
    // A hit whose record answers everything: the shape itself is not read.
    const auto recorded = [](const CullingGrid2D::CullingRecord& record) {
        return (record.bits & (BxShape::RecordValid | BxShape::RecordReadShape)) == BxShape::RecordValid;
    };
    // The casters-only and refraction tests of a record as one: the bits looked at, and
    // what they must be.
    const uint32_t testedBits =
        (castersOnly ? BxShape::RecordCastsShadows : 0u) | (refraction ? 0u : uint32_t(BxShape::HasRefractionMap));
    const uint32_t wantedBits = castersOnly ? BxShape::RecordCastsShadows : 0u;
    static_assert((BxShape::RecordCastsShadows & BxShape::MaterialStateBits) == 0,
                  "a wanted bit is never one that places a shape apart");
    // Held in a local: the lists written below could alias the member for the compiler.
    CullingGrid2D::QueryResult* const found = m_shapeHits.get();
    uint32_t kept = 0;
    // Every hit answered by its record, none excluded: the record's tests alone, nothing
    // fetched ahead.
    const bool recordsOnly = !readsShapes && !excluding;
    // The general tests below on a record's copies: no condition, no LOD group, no fade band
    // and rendered.
    const auto recordPasses = [&](const CullingGrid2D::CullingRecord& record) __attribute__((always_inline)) {
        return (record.mask & shapeMask) != 0 && (record.bits & testedBits) == wantedBits;
    };
    // The state bits that send a shape to another list than the plain one, or to the
    // reflection planes too, in this view: placeShape's tests as one mask.
    const uint32_t placedApart =
        ((viewFlags & ViewRefractionHandling) != 0 ? uint32_t(BxShape::HasRefractionMap) : 0u) |
        ((viewFlags & ViewLateShapes) != 0 ? uint32_t(BxShape::HasAlphaTestedMaterial) : 0u) |
        ((viewFlags & ViewReflections) != 0 ? uint32_t(BxShape::HasReflectionMap) : 0u);
    // Mostly every hit is kept: the hit is then in its place already.
    const auto keepRecorded = [&](uint32_t i, uint32_t bits) __attribute__((always_inline)) {
        if (kept != i)
            found[kept] = found[i];
        ++kept;
        const VisibleShape entry{static_cast<BxShape*>(found[i].handle), rootOfSquares(found[i].distanceSquared), 0.0f};
        if ((bits & placedApart) == 0) [[likely]]
            shapes.push_back(entry);
        else
            placeShape(entry, bits, viewFlags);
    };
    // The hits that go straight to the plain list come first; the loop takes the rest from
    // the first that does not.
    if (recordsOnly && g_plainHits) {
        const uint32_t apartOrTested = testedBits | placedApart;
        kept = appendPlainHits(
            found, hits,
            [=](const CullingGrid2D::CullingRecord& record) __attribute__((always_inline)) {
                return (record.mask & shapeMask) != 0 && (record.bits & apartOrTested) == wantedBits;
            },
            shapes);
    }
    for (uint32_t i = kept; recordsOnly && i < hits; ++i) {
        const CullingGrid2D::CullingRecord record = found[i].record;
        if (recordPasses(record))
            keepRecorded(i, record.bits);
    }
    for (uint32_t i = 0; !recordsOnly && i < hits; ++i) {
        // The hits lie anywhere in memory: the shapes ahead that are read are fetched while
        // this one is.
        if (i + ShapeAhead < hits && !recorded(found[i + ShapeAhead].record))
            static_cast<const BxShape*>(found[i + ShapeAhead].handle)->prefetchForQueues();
        // Only shapes enter the shape grid.
        auto* shape = static_cast<BxShape*>(found[i].handle);
        const CullingGrid2D::CullingRecord record = found[i].record;
        if (recorded(record)) {
            if (recordPasses(record) && !(excluding && view.excludedShapes.count(shape) != 0))
                keepRecorded(i, record.bits);
            continue;
        }
        // The state bit spares most shapes the condition's line.
        if ((shape->getState() & ScenegraphNode::HasVisibilityCondition) != 0 &&
            !environment.isConditionMet(shape->getVisibilityCondition()))
            continue;
        if ((shape->getEffectiveObjectMask() & shapeMask) == 0)
            continue;
        if (castersOnly && (shape->getShapeFlags() & BxShape::FlagCastsShadows) == 0)
            continue;
        if ((shape->getState() & BxShape::HasRefractionMap) != 0 && !refraction)
            continue;
        if (excluding && view.excludedShapes.count(shape) != 0)
            continue;
        found[kept++] = found[i];
        const float distance = rootOfSquares(found[i].distanceSquared);
        float lodDistance = distance;
        if (shape->getLodGroup() != nullptr)
            lodDistance = (shape->getLodGroup()->getWorldMatrix().getTranslation() - position).length();
        addShape(shape, lodDistance, distance);
    }
    m_shapeCount = kept;
    if (view.forcedShape != nullptr) {
        BxShape* forced = view.forcedShape;
        const float distance = forced->getLodGroup() != nullptr
                                   ? (forced->getLodGroup()->getWorldMatrix().getTranslation() - position).length()
                                   : (forced->getWorldMatrix().getTranslation() - position).length();
        addShape(forced, distance, distance);
    }
    if (stats != nullptr)
        stats->objects += m_shapeCount;
}

float VisibilityLists::computeFade(const BxShape& shape, float distance) const
{
    const LODTransformGroup* group = shape.getLodGroup();
    if (group != nullptr) {
        if (!group->isBlending())
            return 0.0f;
        const float f = m_view != nullptr ? m_view->lodDistanceFactor : 1.0f;
        const uint32_t level = shape.getLodIndex();
        float upper = shape.getEffectiveClipDistance();
        if (level + 1 < LODTransformGroup::MaxLevels)
            upper = std::min(upper, group->getLodDistance(level + 1));
        const float lower = level == 0 ? -std::numeric_limits<float>::infinity() : group->getLodDistance(level);
        const float fadeOutStart = upper * f - LodFadeMargin;
        const float fadeInEnd = lower * f + LodFadeMargin;
        if (distance > fadeOutStart)
            return (distance - fadeOutStart) / FadeBand;
        if (distance < fadeInEnd)
            return (distance - fadeInEnd) / FadeBand;
        return 0.0f;
    }
    if ((shape.getShapeFlags() & BxShape::FlagDistanceBlending) == 0)
        return 0.0f;
    const float f = m_view != nullptr ? m_view->viewDistanceFactor : 1.0f;
    // Shapes carry no margin of their own: the fade starts at the limit itself.
    const float margin = 0.0f;
    const float far = shape.getEffectiveClipDistance() * f + margin;
    const float near = shape.getEffectiveMinClipDistance() * f - margin;
    if (distance > far)
        return (distance - far) / FadeBand;
    if (distance < near)
        return (distance - near) / FadeBand;
    return 0.0f;
}

inline void VisibilityLists::addShape(BxShape* shape, float lodDistance, float distance)
{
    const float fade = computeFade(*shape, distance);
    // A NaN fade is no place on the fading band either.
    if (!(fade > -1.0f && fade < 1.0f) || (shape->getShapeFlags() & BxShape::FlagNonRenderable) != 0)
        return;
    placeShape({shape, lodDistance, fade}, shape->getState(), m_view != nullptr ? m_view->flags : 0);
}

[[gnu::always_inline]] inline void VisibilityLists::placeShape(const VisibleShape& entry, uint32_t state, uint32_t viewFlags)
{
    if ((state & BxShape::HasRefractionMap) != 0 && (viewFlags & ViewRefractionHandling) != 0) {
        refractionNeeded = 1;
        refractionShapes.push_back(entry);
    } else if ((state & BxShape::HasAlphaTestedMaterial) != 0 && (viewFlags & ViewLateShapes) != 0) {
        lateShapes.push_back(entry);
    } else {
        shapes.push_back(entry);
    }
    if ((state & BxShape::HasReflectionMap) != 0 && (viewFlags & ViewReflections) != 0)
        reflectionPlanes.push_back(entry.shape);
}

void VisibilityLists::appendLights(std::vector<const LightSource*>& out) const
{
    for (uint32_t i = 0; i < m_lightCount; ++i)
        out.push_back(static_cast<const LightSource*>(m_lightHits[i].handle));
}
