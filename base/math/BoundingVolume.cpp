/*
 * Grows, moves and tests sphere and axis-aligned box bounds. A sphere lives in m_center and
 * m_radius; a box lives in m_min and m_max, and refreshCenter derives its m_center from them. Code
 * that takes another volume branches on getType before it reads a radius or casts to a box, and a
 * pairing without a branch changes nothing or answers false. Both merges send spheres through
 * transformSphere when a matrix is given.
 */
#include "base/math/BoundingAxisAlignedBox.h"
#include "base/math/BoundingSphere.h"
#include "base/math/CullingBody.h"
#include "base/math/GeometryUtilOverlap.h"
#include "base/math/Matrix44.h"

#include <algorithm>
#include <cmath>
#include <limits>

void BoundingVolume::transformSphere(const Matrix44& matrix, Vector3& center, float& radius)
{
    center = matrix.transformPoint(center);
    // Rows 2, 1 and 1 long turn a radius of 3 into 6. While the rows are perpendicular, the
    // longest is the greatest stretch in any direction, so the new sphere still encloses the
    // transformed old one. Translation moves only the center.
    const float scale = std::max({matrix.getRow(0).length(), matrix.getRow(1).length(), matrix.getRow(2).length()});
    radius *= scale;
}

// --- sphere -------------------------------------------------------------------------

void BoundingSphere::set(const BoundingVolume& other)
{
    if (other.getType() == SphereType)
        setCenterAndRadius(other.getCenter(), other.getRadius());
}

// Joins two spheres along the line through their centers. Radius 2 at x = 0 plus radius 1 at x = 5
// gives dist 5 and k = (2 + 5 - 1) / 10 = 0.6, so the center lands at x = 2 with radius 4,
// spanning exactly -2 to 6.
void BoundingSphere::addSphere(const Vector3& c, float r)
{
    if (m_radius == 0.0f) {
        setCenterAndRadius(c, r);
        return;
    }
    const float distSquared = (m_center - c).lengthSquared();
    const float inner = m_radius - r;
    // True only when neither sphere contains the other. The strict comparison also keeps
    // concentric spheres out, so dist is above zero where it divides.
    if (inner * inner < distSquared) {
        const float dist = std::sqrt(distSquared);
        const float k = (m_radius + dist - r) / (2.0f * dist);
        m_center = c + (m_center - c) * k;
        m_radius = (r + m_radius + dist) * 0.5f;
    } else if (inner < 0.0f) {
        // The added sphere is the larger and contains this one. In the remaining case this sphere
        // already contains it and stays as it is.
        setCenterAndRadius(c, r);
    }
}

void BoundingSphere::merge(const BoundingVolume& other, const Matrix44* matrix)
{
    if (other.getType() != SphereType)
        return;
    // Local copies, because transformSphere writes to its arguments and other must not change.
    Vector3 c = other.getCenter();
    float r = other.getRadius();
    if (matrix)
        transformSphere(*matrix, c, r);
    addSphere(c, r);
}

bool BoundingSphere::intersectsCullingBody(const CullingBody& body) const
{
    return body.intersectsSphere(m_center, m_radius);
}

bool BoundingSphere::intersects(const BoundingVolume& other) const
{
    if (other.getType() == SphereType) {
        // Comparing squares avoids a square root; spheres that just touch intersect.
        const float reach = m_radius + other.getRadius();
        return (m_center - other.getCenter()).lengthSquared() <= reach * reach;
    }
    if (other.getType() == BoxType) {
        const auto& box = static_cast<const BoundingAxisAlignedBox&>(other);
        return GeometryUtil::sphereIntersectsBox(m_center, box.getMin(), box.getMax(), m_radius);
    }
    return false;
}

bool BoundingSphere::intersectsRay(const Vector3& origin, const Vector3& direction) const
{
    float t;
    return intersectsRay(origin, direction, t);
}

bool BoundingSphere::intersectsRay(const Vector3& origin, const Vector3& direction, float& t) const
{
    // Solves |origin + t * direction - center| = radius, with the quadratic term dropped because
    // direction has unit length. From x = -5 towards +x, a radius of 2 at the origin gives b = -5,
    // c = 21, disc = 4 and t = 5 - 2 = 3. An origin inside the sphere gives a negative t.
    const Vector3 m = origin - m_center;
    const float b = m.dot(direction);
    const float c = m.lengthSquared() - m_radius * m_radius;
    const float disc = b * b - c;
    if (disc < 0.0f) {
        t = std::numeric_limits<float>::infinity();
        return false;
    }
    t = -b - std::sqrt(disc);
    return true;
}

bool BoundingSphere::containsPoint(const Vector3& point) const
{
    return (point - m_center).lengthSquared() <= m_radius * m_radius;
}

void BoundingSphere::transform(const Matrix44& matrix) { transformSphere(matrix, m_center, m_radius); }

bool BoundingSphere::intersectsRectXZ(float x, float z, float width, float depth) const
{
    return !(x > m_center.x + m_radius || m_center.x - m_radius > x + width || m_center.z + m_radius < z ||
             m_center.z - m_radius > z + depth);
}

// --- box ----------------------------------------------------------------------------

void BoundingAxisAlignedBox::refreshCenter()
{
    m_center = (m_min + m_max) * 0.5f;
    // A box has no radius of its own, so getRadius answers 0 for it; use the corners for its size.
    m_radius = 0.0f;
}

void BoundingAxisAlignedBox::setMinMax(const Vector3& min, const Vector3& max)
{
    m_min = min;
    m_max = max;
    refreshCenter();
}

void BoundingAxisAlignedBox::reset()
{
    // The inverted corners make the first addPoint set both m_min and m_max to that point, with no
    // special case for an empty box.
    setMinMax(Vector3(EmptyExtent, EmptyExtent, EmptyExtent), Vector3(-EmptyExtent, -EmptyExtent, -EmptyExtent));
}

namespace
{
Vector3 minPerAxis(const Vector3& a, const Vector3& b)
{
    return Vector3(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
}

Vector3 maxPerAxis(const Vector3& a, const Vector3& b)
{
    return Vector3(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
}
} // namespace

// Moves the corners only. m_center is stale until refreshCenter runs, which lets callers add
// several points and refresh once.
void BoundingAxisAlignedBox::addPoint(const Vector3& p)
{
    m_min = minPerAxis(m_min, p);
    m_max = maxPerAxis(m_max, p);
}

void BoundingAxisAlignedBox::set(const BoundingVolume& other)
{
    if (other.getType() == SphereType) {
        const Vector3 extent(other.getRadius(), other.getRadius(), other.getRadius());
        setMinMax(other.getCenter() - extent, other.getCenter() + extent);
    } else if (other.getType() == BoxType) {
        const auto& box = static_cast<const BoundingAxisAlignedBox&>(other);
        setMinMax(box.m_min, box.m_max);
    }
}

void BoundingAxisAlignedBox::merge(const BoundingVolume& other, const Matrix44* matrix)
{
    if (other.getType() == SphereType) {
        Vector3 c = other.getCenter();
        float r = other.getRadius();
        if (matrix)
            transformSphere(*matrix, c, r);
        // Two opposite corners of the cube around the sphere are enough, since that cube is
        // already aligned to the axes.
        addPoint(c - Vector3(r, r, r));
        addPoint(c + Vector3(r, r, r));
    } else if (other.getType() == BoxType) {
        const auto& box = static_cast<const BoundingAxisAlignedBox&>(other);
        if (box.isEmpty()) {
            // Its +-1e33 corners would otherwise count as points.
        } else if (matrix) {
            addPoint(matrix->transformPoint(box.m_min));
            addPoint(matrix->transformPoint(box.m_max));
        } else {
            m_min = minPerAxis(m_min, box.m_min);
            m_max = maxPerAxis(m_max, box.m_max);
        }
    }
    refreshCenter();
}

bool BoundingAxisAlignedBox::intersectsCullingBody(const CullingBody& body) const
{
    // An empty box would hand over negative half extents, so it is turned away first.
    return !isEmpty() && body.intersectsBox(m_center, (m_max - m_min) * 0.5f);
}

bool BoundingAxisAlignedBox::intersects(const BoundingVolume& other) const
{
    if (other.getType() == SphereType)
        return GeometryUtil::sphereIntersectsBox(other.getCenter(), m_min, m_max, other.getRadius());
    if (other.getType() != BoxType)
        return false;
    const auto& o = static_cast<const BoundingAxisAlignedBox&>(other);
    // The boxes miss when a gap separates them on at least one axis. Strict comparisons make
    // touching faces count as an intersection.
    return !(m_max.x < o.m_min.x || m_min.x > o.m_max.x || m_max.y < o.m_min.y || m_min.y > o.m_max.y ||
             m_max.z < o.m_min.z || m_min.z > o.m_max.z);
}

bool BoundingAxisAlignedBox::intersectsRay(const Vector3& origin, const Vector3& direction) const
{
    float t;
    return intersectsRay(origin, direction, t);
}

// Clips the ray against the three pairs of faces and keeps the stretch [enter, leave] inside all
// of them. A box from x = 1 to 3, hit from x = 0 along +x, gives t = 1. On a miss t stays
// infinite.
bool BoundingAxisAlignedBox::intersectsRay(const Vector3& origin, const Vector3& direction, float& t) const
{
    t = std::numeric_limits<float>::infinity();
    if (isEmpty())
        return false;
    const float o[3] = {origin.x, origin.y, origin.z};
    const float u[3] = {direction.x, direction.y, direction.z};
    const float lo[3] = {m_min.x, m_min.y, m_min.z};
    const float hi[3] = {m_max.x, m_max.y, m_max.z};
    // Starting at 0 limits the test to the forward ray: an origin inside the box gives t = 0, and
    // a box behind it ends with leave below enter.
    float enter = 0.0f;
    float leave = std::numeric_limits<float>::infinity();
    for (int axis = 0; axis < 3; ++axis) {
        // A ray parallel to these faces either stays between them or misses; dividing by zero here
        // could produce NaN.
        if (u[axis] == 0.0f) {
            if (o[axis] < lo[axis] || o[axis] > hi[axis])
                return false;
            continue;
        }
        float t0 = (lo[axis] - o[axis]) / u[axis];
        float t1 = (hi[axis] - o[axis]) / u[axis];
        // A negative direction reaches the high face first.
        if (t0 > t1)
            std::swap(t0, t1);
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
        if (enter > leave)
            return false;
    }
    t = enter;
    return true;
}

bool BoundingAxisAlignedBox::containsPoint(const Vector3& p) const
{
    // Faces count as inside. The inverted corners of an empty box fail these comparisons without a
    // separate check.
    return p.x >= m_min.x && p.x <= m_max.x && p.y >= m_min.y && p.y <= m_max.y && p.z >= m_min.z && p.z <= m_max.z;
}

void BoundingAxisAlignedBox::transform(const Matrix44& matrix)
{
    if (isEmpty())
        return; // its corners are +-1e33, which would transform into a huge real box
    // The old corners are copied because m_min and m_max are reset and regrown below.
    const Vector3 lo = m_min, hi = m_max;
    m_min = Vector3(EmptyExtent, EmptyExtent, EmptyExtent);
    m_max = Vector3(-EmptyExtent, -EmptyExtent, -EmptyExtent);
    // Bits 0, 1 and 2 pick the high x, y and z, so corner 5 is (hi.x, lo.y, hi.z). All eight are
    // needed because a rotation can make any of them extreme. The result can be looser than the
    // old box, so repeated rotations may enlarge it.
    for (int corner = 0; corner < 8; ++corner)
        addPoint(matrix.transformPoint(
            Vector3((corner & 1) ? hi.x : lo.x, (corner & 2) ? hi.y : lo.y, (corner & 4) ? hi.z : lo.z)));
    refreshCenter();
}
