/*
 * Lets Bullet collide with a terrain given as a grid of heights, optionally refined by a layer of
 * byte heights on a denser grid. Box and ray queries enter through processAllTriangles, which
 * hands each cell it reaches to processCell as coarse or fine triangles. Convex pairs enter
 * through the collision algorithm at the end, whose processCollision attaches its manifold to the
 * result and runs collideConvex; that feeds triangles one by one to Bullet's GJK detector and
 * corrects contact normals near edges. Vertices are local to the shape with scaling applied,
 * centred in x and z. The values derived from scaling and layer steps are shared by these paths,
 * so a change to either must go through its setter.
 */
#include "engine/physics/Bt2HeightfieldTerrainShape.h"

#include "engine/physics/Bt2PhysicsWorld.h"
#include "engine/physics/Bt2WheelConvexCollisionAlgorithm.h"

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace
{
// Squared distance below which a contact counts as lying on an edge.
constexpr float EdgeDistanceSquared = 0.010000001f;
// processCollision turns away partners whose shape type is this or higher, since collideConvex
// casts the partner to btConvexShape without a check of its own.
constexpr int ConcaveTypesStart = 20;

// Clamped as a float before the truncation: int() of a bound far beyond the grid is
// undefined. NaN goes to the low end.
int truncateClamped(float value, float low, float high)
{
    // Written as a negation because every comparison with NaN is false: value <= low would let NaN
    // through to the cast.
    if (!(value > low))
        value = low;
    if (value > high)
        value = high;
    return static_cast<int>(value);
}

bool isFinite(const btVector3& v) { return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z()); }

// Projects p onto the line through a and b and holds the foot between the ends, so past an end the
// distance is to that end. For p = (2, 1, 0), a = (0, 0, 0), b = (1, 0, 0), t is 2, clamped to 1,
// and the result is 1 + 1 = 2. The square root is left out because callers compare with a squared
// limit.
float segmentDistanceSquared(const btVector3& p, const btVector3& a, const btVector3& b)
{
    const btVector3 ab = b - a;
    const float lengthSquared = ab.length2();
    // A segment of zero length counts as the point a; dividing by its length would give NaN.
    float t = lengthSquared > 0.0f ? (p - a).dot(ab) / lengthSquared : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    return (p - (a + ab * t)).length2();
}
} // namespace

// One triangle of collideConvex with the grid vertex across each of its edges.
struct Bt2HeightfieldTerrainShape::Triangle
{
    // In the heightfield's local space, scaling applied. They are wound so that (v1 - v0) x (v2 -
    // v0) points up for positive scaling, which the edge tests in correctEdgeContact rely on.
    btVector3 vertices[3];
    // The cell's column x for a coarse triangle, -(x + 1) for a fine one. The offset keeps column
    // 0 distinct: 0 when coarse, -1 when fine.
    int partId;
    // The cell's row z, also for fine triangles, so all fine triangles of one cell share the same
    // pair of ids.
    int index;
    // Entry k is the vertex across the edge from vertices[k] to vertices[(k + 1) % 3]. It may lie
    // off the grid, for example at -1; getNeighbourVertex then reports that there is none.
    int neighbourU[3];
    int neighbourW[3];
    // The neighbours are fine-grid vertices.
    bool fine;
};

// Stands between the GJK detector and the manifold result for one triangle. The detector knows
// nothing of the adjacent triangles, so at a shared edge it can give a normal that the joined
// surface would not, and a body sliding over flat ground could catch there. Such contacts are
// replaced before they reach the result.
class Bt2HeightfieldTerrainShape::ConvexTriangleCallback : public btDiscreteCollisionDetectorInterface::Result
{
public:
    // Keeps the triangle and the shape by reference, so both must outlive the callback.
    // collideTriangle creates one on its stack for each triangle.
    ConvexTriangleCallback(btManifoldResult* result, const Bt2HeightfieldTerrainShape::Triangle& triangle,
                           const btCollisionObjectWrapper* heightfieldWrap,
                           const Bt2HeightfieldTerrainShape& shape)
        : m_result(result), m_triangle(triangle), m_heightfieldWrap(heightfieldWrap), m_shape(shape)
    {
    }

    // Ids passed here are dropped: collideTriangle has already set the triangle's ids on the
    // manifold result itself.
    void setShapeIdentifiersA(int, int) override {}
    void setShapeIdentifiersB(int, int) override {}

    // The normal points from the terrain towards the convex shape and the point lies on the
    // terrain side; a negative depth is penetration. Each call adds exactly one contact, either
    // corrected at one of the two nearest edges or unchanged.
    void addContactPoint(const btVector3& normalOnBInWorld, const btVector3& pointInWorld, btScalar depth) override
    {
        const btTransform& world = m_heightfieldWrap->getWorldTransform();
        const btVector3 point = world.invXform(pointInWorld);
        // The basis is a rotation, so its transpose is its inverse and takes the normal into local
        // space, where the triangle's vertices are.
        const btVector3 normal = world.getBasis().transpose() * normalOnBInWorld;
        const btVector3* v = m_triangle.vertices;
        const float d[3] = {segmentDistanceSquared(point, v[0], v[1]), segmentDistanceSquared(point, v[1], v[2]),
                            segmentDistanceSquared(point, v[2], v[0])};
        int first;
        int second;
        // Orders the edges by distance without a full sort. With d = {4, 1, 9}, near01 is 1 and
        // far01 is 0; 9 is not below 1, so first is 1, and 9 is not below 4, so second is 0.
        const int near01 = d[0] <= d[1] ? 0 : 1;
        const int far01 = 1 - near01;
        if (d[2] < std::min(d[0], d[1])) {
            first = 2;
            second = near01;
        } else {
            first = near01;
            second = d[2] < d[far01] ? 2 : far01;
        }
        // The nearest edge goes first. True means the replacement has already been added, so going
        // on would add the contact twice.
        if (d[first] <= EdgeDistanceSquared && correctEdgeContact(first, normalOnBInWorld, pointInWorld, normal, depth))
            return;
        // Near a corner two edges are in reach: the first may accept the normal while the second
        // still rules it out.
        if (d[second] < EdgeDistanceSquared &&
            correctEdgeContact(second, normalOnBInWorld, pointInWorld, normal, depth))
            return;
        m_result->addContactPoint(normalOnBInWorld, pointInWorld, depth);
    }

private:
    // Checks the normal against the two faces that meet at edge k (0 to 2). Returns false, adding
    // nothing, if the normal may stand. Otherwise it adds a contact with a face normal and returns
    // true. At the grid's rim, where there is no neighbour, and in a concave fold, the triangle's
    // own normal is used.
    bool correctEdgeContact(int k, const btVector3& normalInWorld, const btVector3& pointInWorld,
                            const btVector3& contactNormal, btScalar depth)
    {
        const btVector3* v = m_triangle.vertices;
        const btVector3 e = v[(k + 1) % 3] - v[k];
        // Not of unit length, which is enough for the sign tests below. The order of the factors
        // gives the same direction for every k.
        const btVector3 faceNormal = e.cross(v[(k + 2) % 3] - v[k]);
        btVector3 neighbour;
        btVector3 corrected = faceNormal;
        if (m_shape.getNeighbourVertex(m_triangle.neighbourU[k], m_triangle.neighbourW[k], m_triangle.fine,
                                       neighbour)) {
            // The factors are the other way round than for faceNormal because the neighbour lies
            // on the other side of the edge; this makes both normals point to the same side of the
            // surface.
            const btVector3 neighbourNormal = (neighbour - v[k]).cross(e);
            // The sign tells a ridge from a fold. With e = (0, 0, 1), face normal (1, 1, 0) and
            // neighbour normal (-1, 1, 0) it is 2, a ridge. A contact normal of (0, 1, 0) lies
            // between the two and stands; (1, 0, 0) gives -1 against the face normal, is beyond
            // it, and is replaced by it.
            if (e.dot(faceNormal.cross(neighbourNormal)) >= 0.0f) {
                // Convex or flat: normals between the two faces stand.
                if (e.dot(faceNormal.cross(contactNormal)) < 0.0f)
                    corrected = faceNormal;
                else if (e.dot(neighbourNormal.cross(contactNormal)) > 0.0f)
                    corrected = neighbourNormal;
                else
                    return false;
            }
        }
        // The vertices already carry the scaling, so only the rotation is applied. Normalizing
        // here is needed as the cross products have the size of the triangle.
        const btVector3 worldNormal = (m_heightfieldWrap->getWorldTransform().getBasis() * corrected).normalized();
        // The depth is projected onto the new normal: -0.1 with normals 60 degrees apart becomes
        // -0.05. The point on the convex shape stays where it was, and the terrain point is worked
        // out again from it, so that point, normal and depth agree.
        const btScalar newDepth = depth * normalInWorld.dot(worldNormal);
        const btVector3 pointOnA = pointInWorld + normalInWorld * depth;
        m_result->addContactPoint(worldNormal, pointOnA - worldNormal * newDepth, newDepth);
        return true;
    }

    btManifoldResult* m_result;
    const Bt2HeightfieldTerrainShape::Triangle& m_triangle;
    const btCollisionObjectWrapper* m_heightfieldWrap;
    const Bt2HeightfieldTerrainShape& m_shape;
};

// width and length count samples, not cells, and the grid is centred on the origin: 5 samples give
// a half width of 2 and columns from -2 to 2. The bounds are kept in these unscaled units.
// m_halfWidth and m_halfLength are read by later initializers, so they must be declared before
// those members.
Bt2HeightfieldTerrainShape::Bt2HeightfieldTerrainShape(int width, int length, const uint16_t* heights,
                                                       float heightScale, float minHeight, float maxHeight)
    : m_width(width), m_length(length), m_heights(heights), m_heightScale(heightScale), m_minHeight(minHeight),
      m_maxHeight(maxHeight), m_halfWidth(static_cast<float>(width - 1) * 0.5f),
      m_halfLength(static_cast<float>(length - 1) * 0.5f), m_localBoundsMin(-m_halfWidth, minHeight, -m_halfLength),
      m_localBoundsMax(m_halfWidth, maxHeight, m_halfLength), m_layerWidth(static_cast<uint32_t>(width)),
      m_layerHeight(static_cast<uint32_t>(length)), m_fineHalfWidth(m_halfWidth), m_fineHalfLength(m_halfLength)
{
    // processCollision recognizes the terrain by this type before it casts the shape.
    m_shapeType = CUSTOM_CONCAVE_SHAPE_TYPE;
}

// Attaches a denser grid of byte heights, or removes it when data is null. The array is not
// copied, so it must stay alive while attached. On false nothing has changed and the previous
// layer is still in use.
bool Bt2HeightfieldTerrainShape::setHeightLayer(const uint8_t* data, uint32_t layerWidth, uint32_t layerHeight,
                                                uint32_t layerMask, LayerFilter filter, float maxLayerHeight)
{
    if (data != nullptr) {
        // Layer samples per cell, rounded down so that the cells cannot run past the layer's last
        // sample: 17 samples over 4 cells give a step of 4, and 18 also give 4, with the cells
        // ending at sample 16. A grid without cells gives 0 and is refused below.
        const int stepX = m_width > 1 ? static_cast<int>((layerWidth - 1) / static_cast<uint32_t>(m_width - 1)) : 0;
        const int stepZ =
            m_length > 1 ? static_cast<int>((layerHeight - 1) / static_cast<uint32_t>(m_length - 1)) : 0;
        // A step of 0 would divide by zero further on.
        if (layerWidth == 0 || layerHeight == 0 || stepX <= 0 || stepZ <= 0)
            return false;
        m_layerData = data;
        m_layerWidth = layerWidth;
        m_layerHeight = layerHeight;
        m_stepX = stepX;
        m_stepZ = stepZ;
    } else {
        // Without a layer the fine grid is the same as the coarse one, so the derived values stay
        // valid.
        m_layerData = nullptr;
        m_layerWidth = static_cast<uint32_t>(m_width);
        m_layerHeight = static_cast<uint32_t>(m_length);
        m_stepX = 1;
        m_stepZ = 1;
    }
    m_layerMask = layerMask;
    m_layerFilter = filter;
    // A byte of 255 raises the ground by maxLayerHeight and 0 leaves it alone, before the vertical
    // scaling is applied.
    m_layerScale = maxLayerHeight / 255.0f;
    // Must come after the steps are set, as the fine-grid values are derived from them.
    updateFineGrid();
    return true;
}

// Recomputes what depends on both the layer steps and the local scaling, which is why both setters
// call it. With 5 columns, step 4 and x scaling 2, the fine half width is 8 and the fine spacing
// 0.5: fine column 16 lands at (16 - 8) * 0.5 = 4, the same place as coarse column 4 at (4 - 2) *
// 2.
void Bt2HeightfieldTerrainShape::updateFineGrid()
{
    m_invStepX = 1.0f / static_cast<float>(m_stepX);
    m_invStepZ = 1.0f / static_cast<float>(m_stepZ);
    m_fineHalfWidth = m_halfWidth * static_cast<float>(m_stepX);
    m_fineHalfLength = m_halfLength * static_cast<float>(m_stepZ);
    m_fineScaling = btVector3(m_localScaling.x() * m_invStepX, m_localScaling.y(), m_localScaling.z() * m_invStepZ);
}

// Turns the local box by the absolute values of the rotation, which gives the smallest world box
// around it, then adds the margin on every side.
void Bt2HeightfieldTerrainShape::getAabb(const btTransform& transform, btVector3& aabbMin, btVector3& aabbMax) const
{
    const btVector3 halfExtents((m_halfWidth * m_localScaling.x()),
                                (m_maxHeight - m_minHeight) * 0.5f * m_localScaling.y(),
                                m_halfLength * m_localScaling.z());
    // Heights need not be symmetric about zero, so the box is centred on their middle: a range of
    // -10 to 30 has half height 20 and centre 10.
    const btVector3 center = transform(btVector3(0, (m_minHeight + m_maxHeight) * 0.5f * m_localScaling.y(), 0));
    const btMatrix3x3 absolute = transform.getBasis().absolute();
    const btVector3 margin(getMargin(), getMargin(), getMargin());
    const btVector3 extent = btVector3(absolute[0].dot(halfExtents), absolute[1].dot(halfExtents),
                                       absolute[2].dot(halfExtents)) +
                             margin;
    aabbMin = center - extent;
    aabbMax = center + extent;
}

// No component may be zero, because queries are taken back to grid units through the inverse.
void Bt2HeightfieldTerrainShape::setLocalScaling(const btVector3& scaling)
{
    m_localScaling = scaling;
    m_inverseScaling = btVector3(1.0f / scaling.x(), 1.0f / scaling.y(), 1.0f / scaling.z());
    updateFineGrid();
}

// The mass is ignored. Bullet turns zero inertia into zero inverse inertia, so contacts cannot
// make a body with this shape spin.
void Bt2HeightfieldTerrainShape::calculateLocalInertia(btScalar, btVector3& inertia) const { inertia.setZero(); }

// x and z are sample indices. With 5 columns and an x scaling of 2, column 0 lies at -4 and column
// 4 at 4.
btVector3 Bt2HeightfieldTerrainShape::getCoarseVertex(int x, int z) const
{
    return btVector3((static_cast<float>(x) - m_halfWidth) * m_localScaling.x(),
                     sampleHeight(x, z) * m_localScaling.y(),
                     (static_cast<float>(z) - m_halfLength) * m_localScaling.z());
}

// Places a fine vertex on the coarse triangle it falls in and adds the layer's height. The caller
// names the cell because a border vertex belongs to more than one. The cell must have samples at
// cellX + 1 and cellZ + 1.
btVector3 Bt2HeightfieldTerrainShape::getFineVertex(int u, int w, int cellX, int cellZ) const
{
    // Position inside the cell from 0 to 1. The clamp stops a vertex beyond the cell from
    // extending the slope past its edge.
    const float fu = std::clamp(static_cast<float>(u - cellX * m_stepX) * m_invStepX, 0.0f, 1.0f);
    const float fw = std::clamp(static_cast<float>(w - cellZ * m_stepZ) * m_invStepZ, 0.0f, 1.0f);
    const float h00 = sampleHeight(cellX, cellZ);
    const float h10 = sampleHeight(cellX + 1, cellZ);
    const float h01 = sampleHeight(cellX, cellZ + 1);
    float height;
    // The diagonal runs where fu + fw is 1, as in the coarse triangles, so an unraised fine vertex
    // lies on the coarse surface. For fu = 0.75 and fw = 0.5 the weights are 0.5 for h10, 0.25 for
    // h01 and 0.25 for the far corner, 1 in total.
    if (fu + fw > 1.0f)
        height = h10 * (1.0f - fw) + h01 * (1.0f - fu) + (fu + fw - 1.0f) * sampleHeight(cellX + 1, cellZ + 1);
    else
        height = fu * h10 + fw * h01 + (1.0f - fu - fw) * h00;
    // A vertex outside the layer keeps the plain coarse height rather than reading past the array.
    if (m_layerData != nullptr && u >= 0 && w >= 0 && static_cast<uint32_t>(u) < m_layerWidth &&
        static_cast<uint32_t>(w) < m_layerHeight)
        height += m_layerScale * static_cast<float>(m_layerData[static_cast<uint32_t>(u) +
                                                                static_cast<uint32_t>(w) * m_layerWidth]);
    return btVector3((static_cast<float>(u) - m_fineHalfWidth) * m_fineScaling.x(), height * m_localScaling.y(),
                     (static_cast<float>(w) - m_fineHalfLength) * m_fineScaling.z());
}

// Finds the cell by division. With 5 columns and step 4, u = 16 gives 4 and is clamped to cell 3.
// A vertex on an inner border goes to the later cell, which does no harm as both cells give the
// same height there.
btVector3 Bt2HeightfieldTerrainShape::getFineVertex(int u, int w) const
{
    // The last column and row belong to the last cell.
    const int cellX = std::clamp(u / m_stepX, 0, std::max(m_width - 2, 0));
    const int cellZ = std::clamp(w / m_stepZ, 0, std::max(m_length - 2, 0));
    return getFineVertex(u, w, cellX, cellZ);
}

// fine tells which grid u and w count on. Returns false and leaves vertex untouched when they are
// off that grid, which correctEdgeContact treats as the rim of the terrain.
bool Bt2HeightfieldTerrainShape::getNeighbourVertex(int u, int w, bool fine, btVector3& vertex) const
{
    if (fine) {
        if (u < 0 || w < 0 || static_cast<uint32_t>(u) >= m_layerWidth || static_cast<uint32_t>(w) >= m_layerHeight)
            return false;
        vertex = getFineVertex(u, w);
        return true;
    }
    if (u < 0 || w < 0 || u >= m_width || w >= m_length)
        return false;
    vertex = getCoarseVertex(u, w);
    return true;
}

// Converts a local, scaled box into cells x0 to x1 - 1 and z0 to z1 - 1; its height plays no part.
// With 5 columns, x from -0.5 to 0.5 becomes 1.5 to 2.5, so x0 is 1 and x1 is 3: cells 1 and 2. A
// box wholly past either side gives x0 equal to x1, hence no cells.
void Bt2HeightfieldTerrainShape::getCellRange(const btVector3& aabbMin, const btVector3& aabbMax, int& x0, int& z0,
                                              int& x1, int& z1) const
{
    const btVector3 low = aabbMin * m_inverseScaling;
    const btVector3 high = aabbMax * m_inverseScaling;
    const float width = static_cast<float>(m_width);
    const float length = static_cast<float>(m_length);
    x0 = truncateClamped(low.x() + m_halfWidth, -1.0f, width);
    x0 = x0 < 0 ? 0 : std::min(x0, m_width - 1);
    z0 = truncateClamped(low.z() + m_halfLength, -1.0f, length);
    z0 = z0 < 0 ? 0 : std::min(z0, m_length - 1);
    x1 = truncateClamped(m_halfWidth + high.x(), -1.0f, width);
    x1 = x1 > -2 ? std::min(x1 + 1, m_width - 1) : 0;
    z1 = truncateClamped(m_halfLength + high.z(), -1.0f, length);
    z1 = z1 > -2 ? std::min(z1 + 1, m_length - 1) : 0;
}

// Both ends are included and must lie inside the layer, and a layer must be attached, since
// nothing is checked here.
bool Bt2HeightfieldTerrainShape::layerCellSet(int u0, int u1, int w0, int w1) const
{
    for (int w = w0; w <= w1; ++w)
        for (int u = u0; u <= u1; ++u)
            if (m_layerData[static_cast<uint32_t>(u) + static_cast<uint32_t>(w) * m_layerWidth] != 0)
                return true;
    return false;
}

// Splits one cell into fine squares of two triangles each. uEnd and wEnd are the last vertices,
// not the last squares. The cell is passed on to getFineVertex so that all heights come from this
// cell's own samples.
void Bt2HeightfieldTerrainShape::reportFineTriangles(btTriangleCallback* callback, int x, int z, int uEnd,
                                                     int wEnd) const
{
    btVector3 triangle[3];
    for (int w = z * m_stepZ; w < wEnd; ++w)
        for (int u = x * m_stepX; u < uEnd; ++u) {
            triangle[0] = getFineVertex(u, w, x, z);
            triangle[1] = getFineVertex(u, w + 1, x, z);
            triangle[2] = getFineVertex(u + 1, w, x, z);
            // A negative part id marks a fine triangle; the column is -partId - 1, so -4 stands
            // for column 3.
            callback->processTriangle(triangle, -(x + 1), z);
            triangle[0] = getFineVertex(u + 1, w, x, z);
            triangle[1] = getFineVertex(u, w + 1, x, z);
            triangle[2] = getFineVertex(u + 1, w + 1, x, z);
            callback->processTriangle(triangle, -(x + 1), z);
        }
}

// Reports fine triangles if any layer sample in the cell or on its border is raised, otherwise two
// coarse ones. The layer filter is not asked here, unlike in collideConvex, so these queries meet
// the layer whatever its mask.
void Bt2HeightfieldTerrainShape::processCell(btTriangleCallback* callback, int x, int z) const
{
    if (m_layerData != nullptr) {
        const int u0 = x * m_stepX;
        const int w0 = z * m_stepZ;
        const int uEnd = std::min(u0 + m_stepX, static_cast<int>(m_layerWidth) - 1);
        const int wEnd = std::min(w0 + m_stepZ, static_cast<int>(m_layerHeight) - 1);
        if (layerCellSet(u0, uEnd, w0, wEnd)) {
            reportFineTriangles(callback, x, z, uEnd, wEnd);
            return;
        }
    }
    // The split runs from (x + 1, z) to (x, z + 1). getFineVertex and collideConvex use the same
    // diagonal and must change together with this.
    btVector3 triangle[3] = {getCoarseVertex(x, z), getCoarseVertex(x, z + 1), getCoarseVertex(x + 1, z)};
    callback->processTriangle(triangle, x, z);
    triangle[0] = getCoarseVertex(x + 1, z);
    triangle[1] = getCoarseVertex(x, z + 1);
    triangle[2] = getCoarseVertex(x + 1, z + 1);
    callback->processTriangle(triangle, x, z);
}

// A ray callback is recognized by its type and gets the cells along its path, with the box
// ignored; any other callback gets every cell under the box. Triangles are reported by cell
// without a height test, so the callback must do the exact test.
void Bt2HeightfieldTerrainShape::processAllTriangles(btTriangleCallback* callback, const btVector3& aabbMin,
                                                     const btVector3& aabbMax) const
{
    if (m_width < 2 || m_length < 2)
        return;
    const auto* ray = dynamic_cast<const btTriangleRaycastCallback*>(callback);
    if (ray == nullptr) {
        int x0, z0, x1, z1;
        getCellRange(aabbMin, aabbMax, x0, z0, x1, z1);
        for (int z = z0; z < z1; ++z)
            for (int x = x0; x < x1; ++x)
                processCell(callback, x, z);
        return;
    }

    // Works in unscaled grid units, where cells have size 1. d spans the whole ray, so t runs from
    // 0 at its start to 1 at its end.
    const btVector3 s = ray->m_from * m_inverseScaling;
    const btVector3 d = ray->m_to * m_inverseScaling - s;
    // Infinite or NaN values would spoil the clipping and the walk below.
    if (!isFinite(s) || !isFinite(d))
        return;
    // Clips the ray to the terrain's box, one axis at a time. An x going from -4 to 4 against
    // bounds of -2 and 2 gives t from 0.25 to 0.75.
    float tEnter = 0.0f;
    float tExit = 1.0f;
    for (int axis = 0; axis < 3; ++axis) {
        if (d[axis] == 0.0f)
            continue;
        float t0 = (m_localBoundsMin[axis] - s[axis]) / d[axis];
        float t1 = (m_localBoundsMax[axis] - s[axis]) / d[axis];
        // A ray running towards lower values meets the upper bound first.
        if (t0 > t1)
            std::swap(t0, t1);
        tEnter = std::max(tEnter, t0);
        tExit = std::min(tExit, t1);
    }
    if (!(tEnter <= tExit))
        return;
    const btVector3 p = s + d * tEnter;
    // The upper limit puts an entry on the far rim into the last cell: with 5 columns, x = 2 is
    // held to 1, which is column 3.
    const float gx = std::min(std::floor(p.x()), m_halfWidth - 1.0f);
    const float gz = std::min(std::floor(p.z()), m_halfLength - 1.0f);
    // An axis along which the ray does not move is not clipped: its entry may lie off the grid.
    const float firstColumn = m_halfWidth + gx;
    const float firstRow = m_halfLength + gz;
    // Tested as floats, before the casts, because a value far off the grid may not fit an int.
    if (!(firstColumn > -1.0f && firstColumn < static_cast<float>(m_width - 1) && firstRow > -1.0f &&
          firstRow < static_cast<float>(m_length - 1)))
        return;
    int column = static_cast<int>(firstColumn);
    int row = static_cast<int>(firstRow);
    // Stands for a border the ray does not reach because it does not move along that axis. For a
    // vertical ray both tx and tz are infinite, and the walk ends after its single cell.
    constexpr float Never = std::numeric_limits<float>::infinity();
    const int stepColumn = d.x() >= 0.0f ? 1 : -1;
    const int stepRow = d.z() >= 0.0f ? 1 : -1;
    float boundaryX = d.x() >= 0.0f ? gx + 1.0f : gx;
    float boundaryZ = d.z() >= 0.0f ? gz + 1.0f : gz;
    float tx = d.x() != 0.0f ? (boundaryX - s.x()) / d.x() : Never;
    float tz = d.z() != 0.0f ? (boundaryZ - s.z()) / d.z() : Never;
    // Steps to whichever border comes first. With 5 columns and x from -1.5 to 1.5 at fixed z, tx
    // is 1/6, then 1/2, then 5/6, so columns 0 to 3 are visited; the next, 7/6, is past tExit and
    // ends the walk.
    for (;;) {
        processCell(callback, column, row);
        if (tx < tz) {
            if (tExit < tx)
                break;
            column += stepColumn;
            // The last cell starts at column m_width - 2, as a cell needs the sample after it.
            if (column < 0 || column > m_width - 2)
                break;
            boundaryX += static_cast<float>(stepColumn);
            tx = (boundaryX - s.x()) / d.x();
        } else {
            if (tExit < tz)
                break;
            row += stepRow;
            if (row < 0 || row > m_length - 2)
                break;
            boundaryZ += static_cast<float>(stepRow);
            tz = (boundaryZ - s.z()) / d.z();
        }
    }
}

// Finds the cells under the convex shape and tests it against their triangles one at a time. Each
// triangle is given its neighbours so that contacts at shared edges can be corrected. The result
// must already have its manifold set.
void Bt2HeightfieldTerrainShape::collideConvex(const btCollisionObjectWrapper* heightfieldWrap,
                                               const btCollisionObjectWrapper* convexWrap,
                                               btVoronoiSimplexSolver* simplexSolver,
                                               btConvexPenetrationDepthSolver* penetrationSolver,
                                               btManifoldResult* result, bool usePenetration) const
{
    if (m_width < 2 || m_length < 2)
        return;
    const float margin = getMargin();
    const auto* convex = static_cast<const btConvexShape*>(convexWrap->getCollisionShape());
    const btTransform convexInLocal =
        heightfieldWrap->getWorldTransform().inverseTimes(convexWrap->getWorldTransform());
    btVector3 boundsMin, boundsMax;
    convex->getAabb(convexInLocal, boundsMin, boundsMax);
    if (margin != 0.0f) {
        boundsMin -= btVector3(margin, margin, margin);
        boundsMax += btVector3(margin, margin, margin);
    }
    int x0, z0, x1, z1;
    getCellRange(boundsMin, boundsMax, x0, z0, x1, z1);
    // The layer counts only if a filter is set and accepts this body; otherwise the body collides
    // with the coarse ground.
    const bool layer =
        m_layerData != nullptr && m_layerFilter != nullptr && m_layerFilter(convexWrap, m_layerMask);
    const int lastU = static_cast<int>(m_layerWidth) - 1;
    const int lastW = static_cast<int>(m_layerHeight) - 1;
    Triangle t;
    // Takes the neighbours in edge order: across v0-v1, v1-v2 and v2-v0.
    const auto setNeighbours = [&t](int u0, int w0, int u1, int w1, int u2, int w2) {
        t.neighbourU[0] = u0;
        t.neighbourW[0] = w0;
        t.neighbourU[1] = u1;
        t.neighbourW[1] = w1;
        t.neighbourU[2] = u2;
        t.neighbourW[2] = w2;
    };
    // Captures by reference, so it uses whatever t holds at the call; t must be filled completely
    // before each one.
    const auto collide = [&]() {
        collideTriangle(boundsMin, boundsMax, t, heightfieldWrap, convexWrap, simplexSolver, penetrationSolver, result,
                        usePenetration);
    };
    for (int z = z0; z < z1; ++z)
        for (int x = x0; x < x1; ++x) {
            t.index = z;
            const int sx = m_stepX;
            const int sz = m_stepZ;
            // The range is one sample wider than the cell on every side because the neighbours set
            // below reach that far. With step 4, column 1 covers samples 4 to 8 and the test looks
            // at 3 to 9.
            if (layer && layerCellSet(std::max(x * sx - 1, 0), std::min(x * sx + sx + 1, lastU),
                                      std::max(z * sz - 1, 0), std::min(z * sz + sz + 1, lastW))) {
                t.partId = -(x + 1);
                t.fine = true;
                for (int w = z * sz; w < z * sz + sz; ++w)
                    for (int u = x * sx; u < x * sx + sx; ++u) {
                        t.vertices[0] = getFineVertex(u, w, x, z);
                        t.vertices[1] = getFineVertex(u, w + 1, x, z);
                        t.vertices[2] = getFineVertex(u + 1, w, x, z);
                        setNeighbours(u - 1, w + 1, u + 1, w + 1, u + 1, w - 1);
                        collide();
                        t.vertices[0] = getFineVertex(u + 1, w, x, z);
                        t.vertices[1] = getFineVertex(u, w + 1, x, z);
                        t.vertices[2] = getFineVertex(u + 1, w + 1, x, z);
                        setNeighbours(u, w, u, w + 2, u + 2, w);
                        collide();
                    }
                continue;
            }
            t.partId = x;
            // The vertices are coarse, but with a layer the neighbours are given on the fine grid,
            // since the cell beyond the edge may be raised. With step 4 and x = 2, the neighbour
            // to the left is fine column 7, not coarse column 1.
            t.fine = layer;
            t.vertices[0] = getCoarseVertex(x, z);
            t.vertices[1] = getCoarseVertex(x, z + 1);
            t.vertices[2] = getCoarseVertex(x + 1, z);
            if (layer)
                setNeighbours(x * sx - 1, (z + 1) * sz, (x + 1) * sx, (z + 1) * sz, (x + 1) * sx, z * sz - 1);
            else
                setNeighbours(x - 1, z + 1, x + 1, z + 1, x + 1, z - 1);
            collide();
            t.vertices[0] = getCoarseVertex(x + 1, z);
            t.vertices[1] = getCoarseVertex(x, z + 1);
            t.vertices[2] = getCoarseVertex(x + 1, z + 1);
            if (layer)
                setNeighbours(x * sx, z * sz, x * sx, (z + 1) * sz + 1, (x + 1) * sx + 1, z * sz);
            else
                setNeighbours(x, z, x, z + 2, x + 2, z);
            collide();
        }
}

// Presents one triangle to Bullet as a shape of its own. The result's wrapper for the terrain side
// is swapped for one around the triangle while the detector runs, then put back.
void Bt2HeightfieldTerrainShape::collideTriangle(const btVector3& boundsMin, const btVector3& boundsMax,
                                                 const Triangle& triangle,
                                                 const btCollisionObjectWrapper* heightfieldWrap,
                                                 const btCollisionObjectWrapper* convexWrap,
                                                 btVoronoiSimplexSolver* simplexSolver,
                                                 btConvexPenetrationDepthSolver* penetrationSolver,
                                                 btManifoldResult* result, bool usePenetration) const
{
    // Bounds and vertices are both local with the scaling applied, whatever the vertical scale.
    const btVector3* v = triangle.vertices;
    // A cheap test in local height, as getCellRange has looked only at x and z.
    const float lowest = std::min({v[0].y(), v[1].y(), v[2].y()});
    const float highest = std::max({v[0].y(), v[1].y(), v[2].y()});
    if (boundsMin.y() > highest || boundsMax.y() < lowest)
        return;
    // The published library has no switch to skip the penetration solver.
    (void)usePenetration;

    btTriangleShape shape(v[0], v[1], v[2]);
    shape.setMargin(getMargin());
    // Keeps the terrain's collision object and transform, so contacts still belong to the terrain
    // body; just the shape and the ids are the triangle's.
    btCollisionObjectWrapper triangleWrap(heightfieldWrap, &shape, heightfieldWrap->getCollisionObject(),
                                          heightfieldWrap->getWorldTransform(), triangle.partId, triangle.index);
    // The result may hold the terrain as either body, and both the wrapper and the ids have to go
    // on the matching side.
    const bool first = result->getBody0Internal() == heightfieldWrap->getCollisionObject();
    const btCollisionObjectWrapper* own = first ? result->getBody0Wrap() : result->getBody1Wrap();
    if (first) {
        result->setBody0Wrap(&triangleWrap);
        result->setShapeIdentifiersA(triangle.partId, triangle.index);
    } else {
        result->setBody1Wrap(&triangleWrap);
        result->setShapeIdentifiersB(triangle.partId, triangle.index);
    }

    ConvexTriangleCallback callback(result, triangle, heightfieldWrap, *this);
    const auto* convex = static_cast<const btConvexShape*>(convexWrap->getCollisionShape());
    btGjkPairDetector detector(convex, &shape, simplexSolver, penetrationSolver);
    btGjkPairDetector::ClosestPointInput input;
    // The convex shape is A and the triangle B, so the normals arrive on the terrain side, as
    // ConvexTriangleCallback expects.
    input.m_transformA = convexWrap->getWorldTransform();
    input.m_transformB = heightfieldWrap->getWorldTransform();
    const btPersistentManifold* manifold = result->getPersistentManifold();
    // Shapes further apart than their margins plus the breaking threshold yield no contact.
    // Margins of 0.04 each and a threshold of 0.02 give a reach of 0.1, passed on as 0.01 squared.
    const float reach = convex->getMargin() + getMargin() +
                        (manifold != nullptr ? manifold->getContactBreakingThreshold() : gContactBreakingThreshold);
    input.m_maximumDistanceSquared = reach * reach;
    detector.getClosestPoints(input, callback, nullptr);

    // triangleWrap lives on this stack frame; left in place, the result would point to a dead
    // object after the return.
    if (first)
        result->setBody0Wrap(own);
    else
        result->setBody1Wrap(own);
}

namespace
{
// Shared by all algorithms whose dispatcher does not use the engine's own collision configuration.
btGjkEpaPenetrationDepthSolver s_penetrationSolver;

// Either cast yields null when the type does not match, and the shared solver is then used.
btConvexPenetrationDepthSolver* penetrationSolverOf(const btCollisionAlgorithmConstructionInfo& info)
{
    const auto* dispatcher = dynamic_cast<const btCollisionDispatcher*>(info.m_dispatcher1);
    const auto* configuration = dispatcher != nullptr
                                    ? dynamic_cast<const Bt2PhysicsContextManager::CollisionConfiguration*>(
                                          dispatcher->getCollisionConfiguration())
                                    : nullptr;
    return configuration != nullptr ? configuration->getPenetrationDepthSolver() : &s_penetrationSolver;
}
} // namespace

// One instance serves one pair of bodies and keeps its manifold between steps. swapped says that
// the terrain is body 0.
Bt2ConvexHeightfieldCollisionAlgorithm::Bt2ConvexHeightfieldCollisionAlgorithm(
    const btCollisionAlgorithmConstructionInfo& info, const btCollisionObjectWrapper* body0Wrap,
    const btCollisionObjectWrapper* body1Wrap, bool swapped)
    : btActivatingCollisionAlgorithm(info, body0Wrap, body1Wrap), m_swapped(swapped),
      m_penetrationSolver(penetrationSolverOf(info))
{
    const btCollisionObjectWrapper* convex = swapped ? body1Wrap : body0Wrap;
    const btCollisionObjectWrapper* heightfield = swapped ? body0Wrap : body1Wrap;
    // The convex body comes first in the manifold whatever the order of the pair; processCollision
    // keeps to this in setBodies and refreshContactPoints.
    m_manifold = m_dispatcher->getNewManifold(convex->getCollisionObject(), heightfield->getCollisionObject());
}

Bt2ConvexHeightfieldCollisionAlgorithm::~Bt2ConvexHeightfieldCollisionAlgorithm()
{
    if (m_manifold != nullptr) {
        m_dispatcher->clearManifold(m_manifold);
        m_dispatcher->releaseManifold(m_manifold);
    }
}

// Adds contacts for all triangles in reach, then refreshes the manifold, which updates the stored
// points and drops those that have moved apart.
void Bt2ConvexHeightfieldCollisionAlgorithm::processCollision(const btCollisionObjectWrapper* body0Wrap,
                                                              const btCollisionObjectWrapper* body1Wrap,
                                                              const btDispatcherInfo& dispatchInfo,
                                                              btManifoldResult* resultOut)
{
    const btCollisionObjectWrapper* heightfieldWrap = m_swapped ? body0Wrap : body1Wrap;
    const btCollisionObjectWrapper* convexWrap = m_swapped ? body1Wrap : body0Wrap;
    if (heightfieldWrap->getCollisionShape()->getShapeType() != CUSTOM_CONCAVE_SHAPE_TYPE)
        return;
    m_manifold->setBodies(convexWrap->getCollisionObject(), heightfieldWrap->getCollisionObject());
    const int convexType = convexWrap->getCollisionShape()->getShapeType();
    if (convexType >= ConcaveTypesStart)
        return;
    const auto* heightfield = static_cast<const Bt2HeightfieldTerrainShape*>(heightfieldWrap->getCollisionShape());
    btVoronoiSimplexSolver simplexSolver;
    if (convexType == CUSTOM_CONVEX_SHAPE_TYPE) {
        // Wheels leave the contacts under them to their suspension.
        Bt2WheelConvexCollisionAlgorithm::WheelManifoldResult wheelResult(convexWrap, heightfieldWrap, resultOut);
        // Must be set before collideConvex, which reads the manifold for its threshold and adds
        // contacts to it.
        wheelResult.setPersistentManifold(m_manifold);
        heightfield->collideConvex(heightfieldWrap, convexWrap, &simplexSolver, m_penetrationSolver, &wheelResult,
                                   dispatchInfo.m_useEpa);
        if (m_manifold->getNumContacts() > 0)
            m_manifold->refreshContactPoints(convexWrap->getWorldTransform(), heightfieldWrap->getWorldTransform());
        // Comes last, when the triangles and the refresh have settled which contacts are left.
        wheelResult.filterContacts();
        return;
    }
    resultOut->setPersistentManifold(m_manifold);
    heightfield->collideConvex(heightfieldWrap, convexWrap, &simplexSolver, m_penetrationSolver, resultOut,
                               dispatchInfo.m_useEpa);
    if (m_manifold->getNumContacts() > 0)
        m_manifold->refreshContactPoints(convexWrap->getWorldTransform(), heightfieldWrap->getWorldTransform());
}

// Hands out the pair's single manifold, which stays owned by this algorithm.
void Bt2ConvexHeightfieldCollisionAlgorithm::getAllContactManifolds(btManifoldArray& manifolds)
{
    if (m_manifold != nullptr)
        manifolds.push_back(m_manifold);
}

// For pairs with the convex shape as body 0. The memory comes from the dispatcher, hence the
// placement new; it has to go back through the dispatcher and not through delete.
btCollisionAlgorithm* Bt2ConvexHeightfieldCollisionAlgorithm::CreateFunc::CreateCollisionAlgorithm(
    btCollisionAlgorithmConstructionInfo& info, const btCollisionObjectWrapper* body0Wrap,
    const btCollisionObjectWrapper* body1Wrap)
{
    void* memory = info.m_dispatcher1->allocateCollisionAlgorithm(sizeof(Bt2ConvexHeightfieldCollisionAlgorithm));
    return new (memory) Bt2ConvexHeightfieldCollisionAlgorithm(info, body0Wrap, body1Wrap, false);
}

// For pairs with the terrain as body 0.
btCollisionAlgorithm* Bt2ConvexHeightfieldCollisionAlgorithm::SwappedCreateFunc::CreateCollisionAlgorithm(
    btCollisionAlgorithmConstructionInfo& info, const btCollisionObjectWrapper* body0Wrap,
    const btCollisionObjectWrapper* body1Wrap)
{
    void* memory = info.m_dispatcher1->allocateCollisionAlgorithm(sizeof(Bt2ConvexHeightfieldCollisionAlgorithm));
    return new (memory) Bt2ConvexHeightfieldCollisionAlgorithm(info, body0Wrap, body1Wrap, true);
}
