/*
 * Finds the distance between two convex point sets by the GJK iteration: computeConvexDistance
 * asks support for the extreme point of each set along the current direction and feeds the
 * difference to a SimplexSolver. The solver shrinks its simplex to the part nearest the origin and
 * hands back that nearest vector as the next direction, until the vector stops getting shorter or
 * reaches zero. The solver carries all state between steps, so it is reset at the start of a query
 * and serves one query at a time. Results are cached inside it, and addVertex is what makes the
 * next request compute again.
 */
#include "base/math/GeometryUtilConvexDistance.h"

#include "base/log/LogManager.h"

#include <cmath>
#include <limits>

namespace
{
constexpr float FloatMax = std::numeric_limits<float>::max();

// The point of the set that reaches furthest along the world direction: the direction is
// taken into the set's frame by the transpose of its 3x3 part, which for a rotation is
// its inverse and for a scaled frame still finds the true support. The first point wins
// a tie; an empty set has the support (0, 0, 0).
Vector3 support(const Matrix44& transform, const float* points, uint32_t count, const Vector3& world)
{
    Vector3 local(transform.getRow(0).dot(world), transform.getRow(1).dot(world), transform.getRow(2).dot(world));
    // A direction shorter than 0.01 in the set's frame is replaced by the frame's x axis, so the
    // division below never meets a zero length.
    if (local.lengthSquared() < 1e-4f)
        local.set(1.0f, 0.0f, 0.0f);
    else
        local = local / local.length();
    Vector3 best(0.0f, 0.0f, 0.0f);
    // Starting at the lowest float lets a point win even when all projections are negative, as
    // happens when the set lies wholly behind its own origin.
    float reach = -FloatMax;
    for (size_t i = 0; i < count; ++i) {
        const Vector3 p(points[3 * i], points[3 * i + 1], points[3 * i + 2]);
        const float d = p.dot(local);
        if (d > reach) {
            reach = d;
            best = p;
        }
    }
    return best;
}

bool finite(const Matrix44& m)
{
    for (float e : m.m)
        if (!std::isfinite(e))
            return false;
    return true;
}

bool finite(const float* points, uint32_t count)
{
    // The product is formed in size_t because in 32 bits three times the count would wrap above
    // 1431655765 points. A count of 0 never touches the pointer, so a null array passes for an
    // empty set.
    for (size_t i = 0; i < 3 * static_cast<size_t>(count); ++i)
        if (!std::isfinite(points[i]))
            return false;
    return true;
}

bool checkInput(const ConvexDistanceInput& input)
{
    // This has to come before the finiteness test, which reads through both pointers.
    if ((input.pointCountA > 0 && input.pointsA == nullptr) || (input.pointCountB > 0 && input.pointsB == nullptr)) {
        LogManager::getInstance().printError("Error: computeConvexDistance got a point count without points.\n");
        return false;
    }
    if (!finite(input.transformA) || !finite(input.transformB) || !std::isfinite(input.marginA) ||
        !std::isfinite(input.marginB) || !finite(input.pointsA, input.pointCountA) ||
        !finite(input.pointsB, input.pointCountB)) {
        LogManager::getInstance().printError("Error: computeConvexDistance got a non-finite transform, margin or "
                                             "point.\n");
        return false;
    }
    return true;
}
} // namespace

namespace GeometryUtil
{
void SimplexSolver::SubSimplexResult::reset()
{
    closestPoint.set(0.0f, 0.0f, 0.0f);
    setWeights(0.0f, 0.0f, 0.0f, 0.0f);
    used[0] = used[1] = used[2] = used[3] = false;
    degenerate = false;
}

void SimplexSolver::SubSimplexResult::setWeights(float a, float b, float c, float d)
{
    weights[0] = a;
    weights[1] = b;
    weights[2] = c;
    weights[3] = d;
}

void SimplexSolver::reset()
{
    m_vertexCount = 0;
    m_needsUpdate = true;
    m_cachedValidClosest = false;
    // No vertex has been added yet, so the last one is set to a value that a real difference point
    // will not equal; otherwise inSimplex could report a match on an empty simplex.
    m_lastW.set(FloatMax, FloatMax, FloatMax);
    m_cachedP1 = m_cachedP2 = m_cachedV = Vector3(0.0f, 0.0f, 0.0f);
    m_cachedResult.reset();
}

void SimplexSolver::addVertex(const Vector3& w, const Vector3& p, const Vector3& q)
{
    m_lastW = w;
    m_needsUpdate = true;
    if (m_vertexCount >= 4) // the iteration never adds a fifth; keep the arrays safe anyway
        return;
    m_simplexW[m_vertexCount] = w;
    m_simplexP[m_vertexCount] = p;
    m_simplexQ[m_vertexCount] = q;
    ++m_vertexCount;
}

bool SimplexSolver::closest(Vector3& v)
{
    // v is written even when the result is false. It then holds whatever the cache has, which
    // after a degenerate tetrahedron is the vector of the update before.
    const bool valid = updateClosestVectorAndPoints();
    v = m_cachedV;
    return valid;
}

bool SimplexSolver::inSimplex(const Vector3& w) const
{
    for (uint32_t i = 0; i < m_vertexCount; ++i)
        if (m_simplexW[i] == w)
            return true;
    // The last vertex added may already have been dropped by reduceVertices. Meeting it again
    // still means that the search is going round in a circle, so it counts as present.
    return w == m_lastW;
}

void SimplexSolver::backupClosest(Vector3& v) const { v = m_cachedV; }

bool SimplexSolver::computePoints(Vector3& p1, Vector3& p2)
{
    const bool valid = updateClosestVectorAndPoints();
    p1 = m_cachedP1;
    p2 = m_cachedP2;
    return valid;
}

// Fills the gap with the last vertex, so the order of the vertices changes and indices taken
// before the call no longer hold.
void SimplexSolver::removeVertex(uint32_t index)
{
    --m_vertexCount;
    m_simplexW[index] = m_simplexW[m_vertexCount];
    m_simplexP[index] = m_simplexP[m_vertexCount];
    m_simplexQ[index] = m_simplexQ[m_vertexCount];
}

// Drops the vertices that do not carry the closest point. It must run from the highest index down:
// the vertex moved into a gap then comes from a slot already decided. With four vertices and used
// = {false, true, false, true}, vertex 3 moves to slot 2 and then to slot 0, leaving vertices 3
// and 1.
void SimplexSolver::reduceVertices(const bool used[4])
{
    if (m_vertexCount >= 4 && !used[3])
        removeVertex(3);
    if (m_vertexCount >= 3 && !used[2])
        removeVertex(2);
    if (m_vertexCount >= 2 && !used[1])
        removeVertex(1);
    if (m_vertexCount >= 1 && !used[0])
        removeVertex(0);
}

// Recomputes the closest vector only after a change of the simplex. In the cases that reduce, the
// points on A and B are blended before reduceVertices runs, because the weights refer to the slots
// as they were before vertices moved.
bool SimplexSolver::updateClosestVectorAndPoints()
{
    if (!m_needsUpdate)
        return m_cachedValidClosest;
    m_needsUpdate = false;
    m_cachedResult.reset();
    SubSimplexResult& r = m_cachedResult;
    const Vector3 origin(0.0f, 0.0f, 0.0f);
    switch (m_vertexCount) {
    case 1:
        m_cachedP1 = m_simplexP[0];
        m_cachedP2 = m_simplexQ[0];
        m_cachedV = m_cachedP1 - m_cachedP2;
        r.setWeights(1.0f, 0.0f, 0.0f, 0.0f);
        m_cachedValidClosest = true;
        break;
    case 2: {
        const Vector3 d = m_simplexW[1] - m_simplexW[0];
        // t is the projection of the origin on the segment, still scaled by its squared length.
        // For w0 = (-1, 1, 0) and w1 = (3, 1, 0) it is 4 against dd = 16, so t becomes 0.25 and
        // the closest point (0, 1, 0). Two equal vertices give t = 0 and take the first branch,
        // which does not divide.
        float t = d.dot(-m_simplexW[0]);
        if (t <= 0.0f) {
            t = 0.0f;
            r.used[0] = true;
        } else {
            const float dd = d.dot(d);
            if (t < dd) {
                t /= dd;
                r.used[0] = r.used[1] = true;
            } else {
                t = 1.0f;
                r.used[1] = true;
            }
        }
        r.setWeights(1.0f - t, t, 0.0f, 0.0f);
        m_cachedP1 = m_simplexP[0] + (m_simplexP[1] - m_simplexP[0]) * t;
        m_cachedP2 = m_simplexQ[0] + (m_simplexQ[1] - m_simplexQ[0]) * t;
        m_cachedV = m_cachedP1 - m_cachedP2;
        reduceVertices(r.used);
        m_cachedValidClosest = r.isValid();
        break;
    }
    case 3:
        closestPointOnTriangle(origin, m_simplexW[0], m_simplexW[1], m_simplexW[2], r);
        m_cachedP1 = m_simplexP[0] * r.weights[0] + m_simplexP[1] * r.weights[1] + m_simplexP[2] * r.weights[2];
        m_cachedP2 = m_simplexQ[0] * r.weights[0] + m_simplexQ[1] * r.weights[1] + m_simplexQ[2] * r.weights[2];
        m_cachedV = m_cachedP1 - m_cachedP2;
        reduceVertices(r.used);
        m_cachedValidClosest = r.isValid();
        break;
    case 4:
        if (closestPointInTetrahedron(origin, m_simplexW[0], m_simplexW[1], m_simplexW[2], m_simplexW[3], r)) {
            m_cachedP1 = m_simplexP[0] * r.weights[0] + m_simplexP[1] * r.weights[1] +
                         m_simplexP[2] * r.weights[2] + m_simplexP[3] * r.weights[3];
            m_cachedP2 = m_simplexQ[0] * r.weights[0] + m_simplexQ[1] * r.weights[1] +
                         m_simplexQ[2] * r.weights[2] + m_simplexQ[3] * r.weights[3];
            m_cachedV = m_cachedP1 - m_cachedP2;
            reduceVertices(r.used);
            m_cachedValidClosest = r.isValid();
        } else if (r.degenerate) {
            // The cached vector and points stay those of the previous update, so the caller can
            // still finish with them.
            m_cachedValidClosest = false;
        } else {
            // The origin lies inside: the sets overlap.
            m_cachedValidClosest = true;
            // Only the vector is set here. The cached points on A and B keep the values of the
            // update before, and all four vertices stay in the simplex.
            m_cachedV.set(0.0f, 0.0f, 0.0f);
        }
        break;
    default:
        m_cachedValidClosest = false;
        break;
    }
    return m_cachedValidClosest;
}

// Tests the Voronoi regions of the corners and edges in turn and falls through to the interior.
// Each weight belongs to the corner in the same position, and corners outside the region found get
// weight 0 and stay unused, which is what later removes them from the simplex.
void SimplexSolver::closestPointOnTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c,
                                           SubSimplexResult& result)
{
    result.used[0] = result.used[1] = result.used[2] = result.used[3] = false;
    const Vector3 ab = b - a, ac = c - a, ap = p - a;
    const float d1 = ab.dot(ap), d2 = ac.dot(ap);
    if (d1 <= 0.0f && d2 <= 0.0f) {
        result.closestPoint = a;
        result.used[0] = true;
        result.setWeights(1.0f, 0.0f, 0.0f, 0.0f);
        return;
    }
    const Vector3 bp = p - b;
    const float d3 = ab.dot(bp), d4 = ac.dot(bp);
    if (d3 >= 0.0f && d4 <= d3) {
        result.closestPoint = b;
        result.used[1] = true;
        result.setWeights(0.0f, 1.0f, 0.0f, 0.0f);
        return;
    }
    // vc, vb and va are the signed areas of the triangles that p, projected on the plane, forms
    // with ab, ac and bc, all scaled by the same factor. A value of 0 or less puts p on the outer
    // side of that edge, and the two sign tests beside it keep p between the edge's ends.
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) {
        // d1 - d3 is the squared length of ab. With p at the origin, a = (-1, 1, 0), b = (3, 1, 0)
        // and c = (-1, 5, 0), d1 = 4 and d3 = -12 give s = 0.25 and the point (0, 1, 0).
        const float s = d1 / (d1 - d3);
        result.closestPoint = a + ab * s;
        result.used[0] = result.used[1] = true;
        result.setWeights(1.0f - s, s, 0.0f, 0.0f);
        return;
    }
    const Vector3 cp = p - c;
    const float d5 = ab.dot(cp), d6 = ac.dot(cp);
    if (d6 >= 0.0f && d5 <= d6) {
        result.closestPoint = c;
        result.used[2] = true;
        result.setWeights(0.0f, 0.0f, 1.0f, 0.0f);
        return;
    }
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) {
        const float s = d2 / (d2 - d6);
        result.closestPoint = a + ac * s;
        result.used[0] = result.used[2] = true;
        result.setWeights(1.0f - s, 0.0f, s, 0.0f);
        return;
    }
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && d4 - d3 >= 0.0f && d5 - d6 >= 0.0f) {
        const float s = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        result.closestPoint = b + (c - b) * s;
        result.used[1] = result.used[2] = true;
        result.setWeights(0.0f, 1.0f - s, s, 0.0f);
        return;
    }
    // Inside, the areas divided by their sum are the barycentric weights. With p at the origin, a
    // = (-1, -1, 2), b = (3, -1, 2) and c = (-1, 3, 2), va = 128 and vb = vc = 64, so the weights
    // are 0.5, 0.25 and 0.25 and the point is (0, 0, 2).
    const float denom = 1.0f / (va + vb + vc);
    const float s = vb * denom, r = vc * denom;
    result.closestPoint = a + ab * s + ac * r;
    result.used[0] = result.used[1] = result.used[2] = true;
    result.setWeights(1.0f - s - r, s, r, 0.0f);
}

// Returns true only when p lies outside at least one face, with the nearest face point in result.
// False means either that p is enclosed or that the tetrahedron is too flat to tell, and
// result.degenerate separates the two.
bool SimplexSolver::closestPointInTetrahedron(const Vector3& p, const Vector3& a, const Vector3& b,
                                              const Vector3& c, const Vector3& d, SubSimplexResult& result)
{
    result.closestPoint = p;
    result.used[0] = result.used[1] = result.used[2] = result.used[3] = true;

    // Faces abc, acd, adb, bdc with the vertex opposite each, and where the face's
    // corners sit among the tetrahedron's four.
    const Vector3* corners[4] = {&a, &b, &c, &d};
    static const int faces[4][4] = {{0, 1, 2, 3}, {0, 2, 3, 1}, {0, 3, 1, 2}, {1, 3, 2, 0}};
    bool outside[4];
    for (int f = 0; f < 4; ++f) {
        const Vector3& x = *corners[faces[f][0]];
        const Vector3 n = (*corners[faces[f][1]] - x).cross(*corners[faces[f][2]] - x);
        const float signP = (p - x).dot(n);
        const float signOpposite = (*corners[faces[f][3]] - x).dot(n);
        // signOpposite is six times the signed volume, so a magnitude below about 1e-4 counts as
        // flat.
        if (signOpposite * signOpposite < 9.999999e-9f) {
            result.degenerate = true;
            return false;
        }
        // p is outside when it and the opposite vertex lie on different sides of the face.
        // Comparing the two signs makes the winding of the corners irrelevant, and a p exactly on
        // the plane counts as inside.
        outside[f] = signP * signOpposite < 0.0f;
    }
    if (!outside[0] && !outside[1] && !outside[2] && !outside[3])
        return false;

    float best = FloatMax;
    for (int f = 0; f < 4; ++f) {
        if (!outside[f])
            continue;
        SubSimplexResult face{};
        closestPointOnTriangle(p, *corners[faces[f][0]], *corners[faces[f][1]], *corners[faces[f][2]], face);
        const float squared = (face.closestPoint - p).lengthSquared();
        if (squared < best) {
            best = squared;
            result.closestPoint = face.closestPoint;
            // All four slots are cleared first so that nothing is left from a face that was best
            // before. The face's own weights then go back to the tetrahedron's slots: for the
            // second face (a, c, d), face.weights[1] belongs to c and lands in weights[2]. The
            // opposite vertex stays unused, which makes room for the next addVertex.
            for (int k = 0; k < 4; ++k) {
                result.used[k] = false;
                result.weights[k] = 0.0f;
            }
            for (int k = 0; k < 3; ++k) {
                result.used[faces[f][k]] = face.used[k];
                result.weights[faces[f][k]] = face.weights[k];
            }
        }
    }
    return true;
}

void computeConvexDistance(SimplexSolver& solver, const ConvexDistanceInput& input, float& distance,
                           Vector3& normal, Vector3& pointOnB)
{
    // Set before any return, so every exit without an answer leaves this value and does not touch
    // normal or pointOnB.
    distance = FloatMax;
    solver.reset();
    if (!checkInput(input))
        return;

    // Both sets are placed relative to the midpoint of their translations, which keeps
    // the arithmetic small far from the origin.
    const Vector3 offset = (input.transformA.getTranslation() + input.transformB.getTranslation()) * 0.5f;
    // Shifting both sets by the same offset leaves their difference unchanged. With A at x = 10000
    // and B at x = 10004, they are placed at -2 and 2.
    Matrix44 placeA = input.transformA, placeB = input.transformB;
    placeA.setTranslation(input.transformA.getTranslation() - offset);
    placeB.setTranslation(input.transformB.getTranslation() - offset);

    Vector3 v(0.0f, 1.0f, 0.0f);
    float squaredDistance = 1e18f;
    bool haveResult = false;
    for (uint32_t iteration = 0;; ++iteration) {
        // v runs from B towards A, so A is searched against it and B along it. Their difference w
        // is the vertex of the Minkowski difference that lies furthest back towards the origin.
        const Vector3 sA = support(placeA, input.pointsA, input.pointCountA, -v);
        const Vector3 sB = support(placeB, input.pointsB, input.pointCountB, v);
        const Vector3 pW = placeA.transformPoint(sA), qW = placeB.transformPoint(sB);
        const Vector3 w = pW - qW;
        const float delta = v.dot(w);
        // v.dot(w) divided by the length of v is a lower bound on the distance; squaring avoids
        // the root, and the sign test is needed because squaring loses it. With v of length 3,
        // delta = 9 and a squared bound of 4, 81 exceeds 36 and the search ends. If the simplex
        // already has vertices, the result comes from them.
        if (delta > 0.0f && delta * delta > squaredDistance * input.maxDistanceSquared) {
            haveResult = true; // further apart than the bound
            break;
        }
        // squaredDistance - delta is the gap between the current squared distance and what w could
        // still improve. A gap within a millionth of that distance, or a vertex seen before, ends
        // the search.
        if (solver.inSimplex(w) || squaredDistance - delta <= squaredDistance * 1e-6f) {
            haveResult = true; // no more progress
            break;
        }
        solver.addVertex(w, pW, qW);
        if (!solver.closest(v)) {
            haveResult = true; // degenerate simplex: keep what it gave
            break;
        }
        const float newSquared = v.lengthSquared();
        if (newSquared < 1e-6f) {
            haveResult = true; // touching or overlapping
            break;
        }
        // Also true when rounding has made the vector longer, so the loop cannot go on while the
        // distance grows.
        if (squaredDistance - newSquared <= squaredDistance * 1.1920929e-7f) {
            solver.backupClosest(v);
            squaredDistance = v.lengthSquared();
            haveResult = true;
            break;
        }
        // haveResult stays false here, so a search that does not settle reports no answer.
        if (iteration > 1000)
            break;
        // A full simplex has no room for another vertex, so the search cannot continue.
        if (solver.getVertexCount() == 4) {
            solver.backupClosest(v);
            break;
        }
        // Keeps squaredDistance equal to the squared length of v, which the bound and progress
        // tests of the next pass rely on.
        squaredDistance = newSquared;
    }
    // Without a single simplex vertex there are no closest points: the sets lie beyond
    // the bound at the first look.
    if (!haveResult || solver.getVertexCount() == 0)
        return;

    Vector3 pA, pB;
    // The loop called closest after its last addVertex, so this reads the cache and does not
    // reduce the simplex again.
    solver.computePoints(pA, pB);
    const Vector3 diff = pA - pB;
    const float lengthSquared = v.lengthSquared();
    if (lengthSquared > 1.4210855e-14f) {
        const float length = std::sqrt(lengthSquared);
        normal = diff / length;
        // The witness point moves out to B's margin (v runs from B towards A).
        pB += v * (input.marginB / std::sqrt(squaredDistance));
        // Hulls 3 apart with margins 0.5 and 0.25 give 2.25; at 0.5 apart they give -0.25.
        distance = length - (input.marginA + input.marginB);
    } else {
        // Margins are not subtracted in this case, and normal is left unscaled because there is no
        // usable length to divide by.
        distance = 0.0f;
        normal = diff;
    }
    // The search ran relative to the midpoint, so the point has to be moved back to world space;
    // distance and normal do not depend on the shift.
    pointOnB = pB + offset;
}
} // namespace GeometryUtil
