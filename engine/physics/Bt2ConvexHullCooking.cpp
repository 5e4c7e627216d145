/*
 * Turns a point set into a convex hull with its mass properties. build first drops near-duplicate
 * points, then computes two hulls from the rest: a full-size one for volume, centre and inertia,
 * and a shrunken one that supplies the corners and the margin. The shrunken hull loses the
 * vertices no face outline needs and goes through the duplicate test once more. A triangle set is
 * copied to a plain float array and takes the same path. keptPoints runs the same duplicate test,
 * so its indices name the points that build starts from.
 */
#include "engine/physics/Bt2ConvexHullCooking.h"

#include "engine/geometry/TriangleSet.h"

#include <LinearMath/btAlignedObjectArray.h>
#include <LinearMath/btConvexHullComputer.h>
#include <LinearMath/btGrahamScan2dConvexHull.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <utility>
#include <vector>

namespace
{
// Compared with squared distances: points less than about 0.032 apart count as one.
constexpr float DuplicateDistanceSquared = 0.001f;
constexpr float Shrink = 0.04f;
// Limits the shrink to this fraction of the distance from the hull's centre to its nearest face:
// at a distance of 0.1 the faces move by at most 0.02, not by 0.04.
constexpr float ShrinkClamp = 0.2f;
constexpr float MinMargin = 0.00004f;
// Marks a face for which no usable normal was found.
constexpr float NoNormalOffset = FLT_MAX;

template <typename Point>
bool nearPoints(const Point& p, const Point& k)
{
    // A NaN coordinate makes the comparison false, so such a point is near no other.
    const float dx = p[0] - k[0];
    const float dy = p[1] - k[1];
    const float dz = p[2] - k[2];
    return dx * dx + dy * dy + dz * dz < DuplicateDistanceSquared;
}

// Keeps a point only when it is not within the distance of one kept before. The kept points
// near a point are looked for among its neighbours in x order: once the x distance alone
// reaches the limit, so does the whole distance (the sum of squares only grows), so the
// result is that of testing every kept point.
template <typename Point, typename Get>
std::vector<Point> withoutDuplicates(size_t count, Get get)
{
    // Input order decides which point stays, and the result keeps that order. For x = 0, 0.02 and
    // 0.04 on one line, 0 stays and 0.02 goes; 0.04 stays, because only the dropped point is near
    // it and its squared distance to 0 is 0.0016.
    std::vector<Point> points;
    points.reserve(count);
    bool finite = true;
    for (size_t i = 0; i < count; ++i) {
        points.push_back(get(i));
        const Point& p = points.back();
        finite = finite && std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
    }
    std::vector<char> kept(count, 0);
    // A NaN would break the strict ordering that std::sort requires, so such input takes the
    // slower pairwise path.
    if (!finite) {
        // No order to sort by: every point against every kept one.
        for (size_t i = 0; i < count; ++i) {
            bool duplicate = false;
            for (size_t k = 0; k < i && !duplicate; ++k)
                duplicate = kept[k] != 0 && nearPoints(points[i], points[k]);
            kept[i] = duplicate ? 0 : 1;
        }
    } else {
        std::vector<uint32_t> byX(count);
        for (size_t i = 0; i < count; ++i)
            byX[i] = static_cast<uint32_t>(i);
        std::sort(byX.begin(), byX.end(), [&points](uint32_t a, uint32_t b) {
            // Equal x values fall back to the index, which gives one definite order.
            return points[a][0] < points[b][0] || (points[a][0] == points[b][0] && a < b);
        });
        // The inverse of byX: where a point stands in the x order, and so where its search begins.
        std::vector<uint32_t> rank(count);
        for (size_t r = 0; r < count; ++r)
            rank[byX[r]] = static_cast<uint32_t>(r);
        for (size_t i = 0; i < count; ++i) {
            const Point& p = points[i];
            const auto nearKept = [&](size_t r) {
                const size_t k = byX[r];
                // Only points decided earlier count, so the outcome matches a plain pass in input
                // order.
                return k < i && kept[k] != 0 && nearPoints(p, points[k]);
            };
            const auto inReach = [&](size_t r) {
                const float dx = p[0] - points[byX[r]][0];
                return dx * dx < DuplicateDistanceSquared;
            };
            bool duplicate = false;
            // Earlier points may lie on either side in x, so both directions are walked, each
            // ending at the first neighbour out of reach. The decrement inside the condition lets
            // the unsigned index stop at 0.
            for (size_t r = rank[i]; r-- > 0 && !duplicate && inReach(r);)
                duplicate = nearKept(r);
            for (size_t r = rank[i] + 1; r < count && !duplicate && inReach(r); ++r)
                duplicate = nearKept(r);
            kept[i] = duplicate ? 0 : 1;
        }
    }
    std::vector<Point> result;
    result.reserve(count);
    for (size_t i = 0; i < count; ++i)
        if (kept[i] != 0)
            result.push_back(points[i]);
    return result;
}

using Point3 = std::array<float, 3>;

// Cuts each face into a fan of triangles from its first vertex and sums signed tetrahedra between
// the origin and those triangles. Tetrahedra outside the hull cancel out, so the origin need not
// lie inside it. Sums are kept in double, since large terms may cancel.
void massProperties(const btConvexHullComputer& hull, Bt2ConvexHullCooking::Hull& out)
{
    double volume6 = 0;
    double center[3] = {};
    double diag[3] = {}; // Sxx, Syy, Szz weighted
    double offDiag[3] = {}; // Sxy, Sxz, Syz weighted
    for (int f = 0; f < hull.faces.size(); ++f) {
        const btConvexHullComputer::Edge* first = &hull.edges[hull.faces[f]];
        const btVector3& fv = hull.vertices[first->getSourceVertex()];
        const double F[3] = {fv.x(), fv.y(), fv.z()};
        // The last edge ends at the fan's first vertex, so its triangle has no area and adds
        // nothing.
        for (const btConvexHullComputer::Edge* e = first->getNextEdgeOfFace(); e != first; e = e->getNextEdgeOfFace()) {
            const btVector3& tv = hull.vertices[e->getSourceVertex()];
            const btVector3& ov = hull.vertices[e->getTargetVertex()];
            const double T[3] = {tv.x(), tv.y(), tv.z()};
            const double O[3] = {ov.x(), ov.y(), ov.z()};
            const double a[3] = {T[0] - F[0], T[1] - F[1], T[2] - F[2]};
            const double b[3] = {O[0] - F[0], O[1] - F[1], O[2] - F[2]};
            const double u[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
            // Six times the signed volume of the tetrahedron; the common factors 6, 48, 60 and 120
            // are divided out after the loops.
            const double w = F[0] * u[0] + F[1] * u[1] + F[2] * u[2];
            volume6 += w;
            for (int k = 0; k < 3; ++k) {
                const double ft = F[k] + T[k];
                const double fo = F[k] + O[k];
                const double ot = O[k] + T[k];
                center[k] += u[k] * (ft * ft + fo * fo + ot * ot);
                diag[k] += w * (F[k] * F[k] + T[k] * T[k] + O[k] * O[k] + F[k] * T[k] + F[k] * O[k] + T[k] * O[k]);
            }
            const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
            for (int p = 0; p < 3; ++p) {
                const int i = pairs[p][0];
                const int j = pairs[p][1];
                offDiag[p] += w * (2 * F[i] * F[j] + 2 * T[i] * T[j] + 2 * O[i] * O[j] + F[i] * T[j] + F[j] * T[i] +
                                   F[i] * O[j] + F[j] * O[i] + T[i] * O[j] + T[j] * O[i]);
            }
        }
    }
    const double volume = volume6 / 6;
    // A flat hull (all points in one plane) has no volume to divide by.
    double extent = 0;
    for (int k = 0; k < 3; ++k) {
        double lo = DBL_MAX;
        double hi = -DBL_MAX;
        for (int v = 0; v < hull.vertices.size(); ++v) {
            lo = std::min(lo, static_cast<double>(hull.vertices[v][k]));
            hi = std::max(hi, static_cast<double>(hull.vertices[v][k]));
        }
        extent = std::max(extent, hi - lo);
    }
    std::fill(std::begin(out.inertia), std::end(out.inertia), 0.0f);
    // The limit scales with the hull's size: an extent of 10 gives 1e-6. The negated comparison
    // also sends a NaN volume down this path, where volume and inertia are zero and the centre is
    // the mean of the vertices.
    if (!(std::fabs(volume) > 1e-9 * extent * extent * extent) || hull.vertices.size() == 0) {
        out.volume = 0.0f;
        double mean[3] = {};
        for (int v = 0; v < hull.vertices.size(); ++v)
            for (int k = 0; k < 3; ++k)
                mean[k] += hull.vertices[v][k];
        for (int k = 0; k < 3; ++k)
            out.centerOfMass[k] = hull.vertices.size() > 0 ? static_cast<float>(mean[k] / hull.vertices.size()) : 0.0f;
        return;
    }
    out.volume = static_cast<float>(volume);
    for (int k = 0; k < 3; ++k)
        out.centerOfMass[k] = static_cast<float>(center[k] / (48 * volume));
    // The tensor is taken about the coordinate origin, not the centre of mass, and is divided by
    // the volume, so it holds per unit of mass. A unit cube with one corner at the origin gets 2/3
    // on the diagonal and -1/4 elsewhere, with its centre at 0.5 on each axis.
    out.inertia[0] = static_cast<float>((diag[1] + diag[2]) / (60 * volume));
    out.inertia[4] = static_cast<float>((diag[0] + diag[2]) / (60 * volume));
    out.inertia[8] = static_cast<float>((diag[0] + diag[1]) / (60 * volume));
    const float xy = static_cast<float>(-offDiag[0] / (120 * volume));
    const float xz = static_cast<float>(-offDiag[1] / (120 * volume));
    const float yz = static_cast<float>(-offDiag[2] / (120 * volume));
    out.inertia[1] = out.inertia[3] = xy;
    out.inertia[2] = out.inertia[6] = xz;
    out.inertia[5] = out.inertia[7] = yz;
}
} // namespace

// Treats nearly coplanar faces as one and keeps only vertices on the outline of such a group; a
// vertex in the middle of a flat side goes unless another face needs it. Only hull.vertices is
// changed: edges and faces keep their old indices and must not be used with it afterwards.
void Bt2ConvexHullCooking::pruneHullVertices(btConvexHullComputer& hull)
{
    // Each face's outline is a run of one shared list of vertex indices.
    struct Face
    {
        size_t first = 0;
        size_t count = 0;
        btVector3 normal{0, 0, 0};
        float offset = NoNormalOffset;
    };
    std::vector<int> outlines;
    outlines.reserve(static_cast<size_t>(hull.edges.size()));
    std::vector<Face> faces(static_cast<size_t>(hull.faces.size()));
    for (int f = 0; f < hull.faces.size(); ++f) {
        Face& face = faces[static_cast<size_t>(f)];
        const btConvexHullComputer::Edge* first = &hull.edges[hull.faces[f]];
        const btConvexHullComputer::Edge* e = first;
        face.first = outlines.size();
        do {
            outlines.push_back(e->getSourceVertex());
            e = e->getNextEdgeOfFace();
        } while (e != first);
        face.count = outlines.size() - face.first;
        const btVector3& s = hull.vertices[first->getSourceVertex()];
        // Takes the first triangle of the fan that is large enough for a stable normal. If there
        // is none, the offset keeps its marker value.
        for (e = first->getNextEdgeOfFace(); e != first; e = e->getNextEdgeOfFace()) {
            const btVector3 n = (hull.vertices[e->getSourceVertex()] - s).cross(hull.vertices[e->getTargetVertex()] - s);
            if (n.length2() > 0.00001f) {
                face.normal = n.normalized();
                face.offset = -s.dot(face.normal);
                break;
            }
        }
    }

    // Faces are taken from the last; each groups the faces not yet taken whose normals lie
    // within 0.999 of its own, in face order. A grouped normal differs from the face's by
    // under 0.05 in x, so the candidates are found in a window of faces ordered by normal x.
    std::vector<char> used(static_cast<size_t>(hull.vertices.size()), 0);
    std::vector<char> taken(faces.size(), 0);
    std::vector<uint32_t> byX;
    byX.reserve(faces.size());
    for (size_t f = 0; f < faces.size(); ++f)
        if (faces[f].offset != NoNormalOffset && std::isfinite(faces[f].normal.x()))
            byX.push_back(static_cast<uint32_t>(f));
    std::sort(byX.begin(), byX.end(), [&faces](uint32_t a, uint32_t b) {
        return faces[a].normal.x() < faces[b].normal.x() || (faces[a].normal.x() == faces[b].normal.x() && a < b);
    });
    const auto vertices = [&outlines](const Face& face) {
        return std::make_pair(outlines.begin() + static_cast<std::ptrdiff_t>(face.first),
                              outlines.begin() + static_cast<std::ptrdiff_t>(face.first + face.count));
    };
    std::vector<uint32_t> group;
    std::vector<int> points;
    btAlignedObjectArray<GrahamVector3> original;
    btAlignedObjectArray<GrahamVector3> outline;
    // For unit normals with a dot product of 0.999 the squared difference is 2 - 2 * 0.999 =
    // 0.002, a length of about 0.045. The window is over twice that, so rounding loses no
    // candidate.
    constexpr btScalar Window = 0.1f;
    for (size_t f = faces.size(); f-- > 0;) {
        if (taken[f] != 0)
            continue;
        // Marked before the search, so that the face does not join its own group.
        taken[f] = 1;
        const Face& a = faces[f];
        if (a.offset == NoNormalOffset) {
            // Without a normal there is no plane to project onto, so all of the face's vertices
            // are kept.
            for (auto [v, end] = vertices(a); v != end; ++v)
                used[static_cast<size_t>(*v)] = 1;
            continue;
        }
        group.clear();
        auto first = std::lower_bound(byX.begin(), byX.end(), a.normal.x() - Window,
                                      [&faces](uint32_t face, btScalar x) { return faces[face].normal.x() < x; });
        // Normals are compared with the starting face, not with the growing sum, so a group cannot
        // creep around a gently curved surface.
        for (auto it = first; it != byX.end() && faces[*it].normal.x() <= a.normal.x() + Window; ++it)
            if (taken[*it] == 0 && faces[*it].normal.dot(a.normal) > 0.999f)
                group.push_back(*it);
        // Back from normal order to face order, which fixes the order in which points are
        // collected and normals summed.
        std::sort(group.begin(), group.end());
        const auto [aFirst, aEnd] = vertices(a);
        points.assign(aFirst, aEnd);
        btVector3 normal = a.normal;
        const bool grouped = !group.empty();
        for (uint32_t g : group) {
            const Face& b = faces[g];
            // Neighbouring faces share vertices; each index enters the list once.
            for (auto [v, end] = vertices(b); v != end; ++v)
                if (std::find(points.begin(), points.end(), *v) == points.end())
                    points.push_back(*v);
            normal += b.normal;
            taken[g] = 1;
        }
        if (grouped)
            normal.normalize();
        // Sized down, not cleared, so their storage serves every face.
        original.resizeNoInitialize(0);
        outline.resizeNoInitialize(0);
        // The vertex index travels with the point, because the scan reorders its input and
        // m_orgIndex is the way back.
        for (int v : points)
            original.push_back(GrahamVector3(hull.vertices[v], v));
        GrahamScanConvexHull2D(original, outline, normal);
        for (int i = 0; i < outline.size(); ++i)
            used[static_cast<size_t>(outline[i].m_orgIndex)] = 1;
    }
    // Goes down from the end, so the vertex swapped into the gap has already been checked. With 5
    // vertices and number 2 unused, number 4 moves to place 2, the count becomes 4 and the loop
    // continues at 1. The marks are swapped along to stay matched.
    for (int v = hull.vertices.size() - 1; v >= 0; --v) {
        if (used[static_cast<size_t>(v)] != 0)
            continue;
        const int last = hull.vertices.size() - 1;
        hull.vertices.swap(v, last);
        std::swap(used[static_cast<size_t>(v)], used[static_cast<size_t>(last)]);
        hull.vertices.pop_back();
    }
}

bool Bt2ConvexHullCooking::build(uint32_t pointCount, const float* points, Hull& out)
{
    std::vector<Point3> kept = withoutDuplicates<Point3>(pointCount, [points](size_t i) {
        return Point3{points[3 * i], points[3 * i + 1], points[3 * i + 2]};
    });
    if (kept.size() < 3)
        return false;
    const int count = static_cast<int>(kept.size());
    btConvexHullComputer exact;
    // The stride is 12 bytes, three packed floats. No shrink is applied, so the mass properties
    // describe the full shape.
    exact.compute(kept.data()->data(), 12, count, 0, 0);
    Hull result;
    massProperties(exact, result);

    btConvexHullComputer shrunk;
    const btScalar applied = shrunk.compute(kept.data()->data(), 12, count, Shrink, ShrinkClamp);
    // compute returns the distance the faces really moved, which may be less than asked for; the
    // floor keeps the margin above zero.
    result.margin = std::max(static_cast<float>(applied), MinMargin);
    pruneHullVertices(shrunk);
    if (shrunk.vertices.size() <= 3)
        return false;
    // Shrinking can bring corners closer together than the duplicate distance, hence a second
    // pass.
    const std::vector<btVector3> corners = withoutDuplicates<btVector3>(
        static_cast<size_t>(shrunk.vertices.size()), [&shrunk](size_t i) { return shrunk.vertices[static_cast<int>(i)]; });
    result.pointCount = static_cast<uint32_t>(corners.size());
    result.points.reset(new btVector3[corners.size()]);
    std::copy(corners.begin(), corners.end(), result.points.get());
    // The only write to out, so a failed build leaves the caller's hull as it was.
    out = std::move(result);
    return true;
}

std::vector<uint32_t> Bt2ConvexHullCooking::keptPoints(uint32_t pointCount, const float* points)
{
    // Points into the caller's array and remembers the position, so the shared duplicate test can
    // read coordinates while the index survives. The array must outlive the call only.
    struct Indexed
    {
        const float* at;
        uint32_t index;
        float operator[](size_t k) const { return at[k]; }
    };
    const std::vector<Indexed> kept = withoutDuplicates<Indexed>(
        pointCount, [points](size_t i) { return Indexed{points + 3 * i, static_cast<uint32_t>(i)}; });
    std::vector<uint32_t> indices;
    indices.reserve(kept.size());
    for (const Indexed& k : kept)
        indices.push_back(k.index);
    return indices;
}

bool Bt2ConvexHullCooking::copyPositions(const TriangleSet& set, std::unique_ptr<float[]>& out, uint32_t& count)
{
    const float* positions = set.getPositions();
    if (positions == nullptr || set.getNumVertices() < 3)
        return false;
    count = set.getNumVertices();
    // Widened before multiplying: 2,000,000,000 vertices times 3 would not fit into 32 bits.
    out.reset(new float[3 * static_cast<size_t>(count)]);
    std::copy_n(positions, 3 * static_cast<size_t>(count), out.get());
    return true;
}

bool Bt2ConvexHullCooking::buildFromTriangleSet(const TriangleSet& set, Hull& out)
{
    std::unique_ptr<float[]> positions;
    uint32_t count = 0;
    // The && matters: positions and count are filled by the first call and read only if it
    // succeeded.
    return copyPositions(set, positions, count) && build(count, positions.get(), out);
}
