/*
 * Builds small indexed triangle sets and checks what their operations must preserve. A seeded
 * generator shuffles grid triangles, which makes reordering visible while keeping each run
 * repeatable. The optimize tests clone the set first and compare against the clone, reading
 * triangles through a form that ignores order. The other tests cover the switch between 16 and 32
 * bit indices, what survives releasing CPU data, tangents and bounds of a cloned grid, and the
 * geometry of the ready-made box.
 */
#include "engine/geometry/IndexedTriangleSet.h"

#include "base/math/BoundingSphere.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
using Triangle = std::array<float, 9>;

// The triangles as position triples, each rotated to start at its smallest corner, sorted:
// what must survive any reordering of triangles and vertices.
std::vector<Triangle> triangles(const IndexedTriangleSet& set, uint32_t firstIndex, uint32_t count)
{
    // firstIndex and count are measured in indices, not triangles, so the loop steps by 3 and
    // count has to be a multiple of 3.
    std::vector<Triangle> out;
    const float* p = set.getPositions();
    for (uint32_t t = firstIndex; t < firstIndex + count; t += 3) {
        std::array<std::array<float, 3>, 3> corners;
        for (uint32_t c = 0; c < 3; ++c) {
            const uint32_t v = set.getIndex(t + c);
            corners[c] = {p[v * 3], p[v * 3 + 1], p[v * 3 + 2]};
        }
        // Rotating keeps the winding: corners (B, C, A) become (A, B, C), while the flipped
        // triangle (B, A, C) becomes (A, C, B) and still compares as different. Sorting the
        // corners instead would hide a flip.
        const auto first = std::min_element(corners.begin(), corners.end()) - corners.begin();
        Triangle triangle;
        for (uint32_t c = 0; c < 3; ++c)
            for (uint32_t k = 0; k < 3; ++k)
                triangle[c * 3 + k] = corners[(static_cast<uint32_t>(first) + c) % 3][k];
        out.push_back(triangle);
    }
    // Triangle order inside a subset is free to change, so both sides are sorted before they are
    // compared.
    std::sort(out.begin(), out.end());
    return out;
}

// A grid of vertices per subset with shuffled triangles, so the cache order has work to do.
std::unique_ptr<IndexedTriangleSet> makeGrid(uint32_t subsets, uint32_t side, std::mt19937& rng)
{
    // A side of 6 gives 36 vertices and 5 * 5 * 2 = 50 triangles per subset, hence 150 indices.
    const uint32_t perSubset = side * side;
    const uint32_t trianglesPerSubset = (side - 1) * (side - 1) * 2;
    auto set = std::make_unique<IndexedTriangleSet>();
    set->allocateVertices(subsets * perSubset, TriangleSet::FormatNormals | TriangleSet::FormatTexCoords0);
    set->allocateIndices(subsets * trianglesPerSubset * 3);
    set->allocateSubsets(subsets);
    uint32_t index = 0;
    for (uint32_t s = 0; s < subsets; ++s) {
        const uint32_t base = s * perSubset;
        for (uint32_t v = 0; v < perSubset; ++v) {
            // Each subset lies in its own plane y = s, so triangles of different subsets never
            // share a position and a mix-up between subsets shows in the comparison.
            const Vector3 position(static_cast<float>(v % side), static_cast<float>(s), static_cast<float>(v / side));
            set->setPosition(position, base + v);
            // The z of the normal carries the vertex number over the whole set. It is deliberately
            // not unit length: the optimize test reads it back to learn where a vertex came from.
            set->setNormal(Vector3(0, 1, static_cast<float>(base + v)), base + v);
            const float uv[2] = {position.x, position.z};
            set->setTexCoord(0, uv, base + v);
        }
        std::vector<std::array<uint32_t, 3>> tris;
        for (uint32_t y = 0; y + 1 < side; ++y)
            for (uint32_t x = 0; x + 1 < side; ++x) {
                // The lower corner of a cell. With side 6 and a = 0 the cell becomes the triangles
                // (0, 1, 7) and (0, 7, 6), which share the diagonal and have the same winding.
                const uint32_t a = base + y * side + x;
                tris.push_back({a, a + 1, a + side + 1});
                tris.push_back({a, a + side + 1, a + side});
            }
        std::shuffle(tris.begin(), tris.end(), rng);
        IndexedTriangleSet::Subset subset;
        subset.firstVertex = base;
        subset.numVertices = perSubset;
        subset.firstIndex = index;
        subset.numIndices = trianglesPerSubset * 3;
        set->setSubset(subset, s);
        // The running index continues across subsets, so each subset's indices directly follow
        // those of the one before. The values written are numbers in the whole set, with base
        // already added.
        for (const auto& t : tris)
            for (uint32_t v : t)
                set->setIndex(v, index++);
    }
    return set;
}
} // namespace

TEST(IndexedTriangleSetTest, OptimizeKeepsEveryTriangleAndNumbersVerticesByFirstUse)
{
    std::mt19937 rng(12);
    std::unique_ptr<IndexedTriangleSet> set = makeGrid(2, 6, rng);
    // The clone has to be taken before optimize(), which rewrites the set in place.
    std::unique_ptr<TriangleSet> before = set->clone();
    const auto& original = static_cast<const IndexedTriangleSet&>(*before);
    set->optimize();
    EXPECT_TRUE(set->isOptimized());

    for (uint32_t s = 0; s < set->getNumSubsets(); ++s) {
        const IndexedTriangleSet::Subset& subset = set->getSubset(s);
        // The same index range is read from both sets, so a triangle that moved to another subset
        // fails here as well.
        EXPECT_EQ(triangles(*set, subset.firstIndex, subset.numIndices),
                  triangles(original, subset.firstIndex, subset.numIndices));
        // Within the subset, each new vertex is the next number.
        uint32_t next = subset.firstVertex;
        // From firstVertex 0 the sequence 0, 1, 2, 0, 2, 3 passes. A start of 0, 2 fails, because
        // 2 is larger than the next unused number 1.
        for (uint32_t i = subset.firstIndex; i < subset.firstIndex + subset.numIndices; ++i) {
            const uint32_t v = set->getIndex(i);
            ASSERT_GE(v, subset.firstVertex);
            ASSERT_LE(v, next);
            if (v == next)
                ++next;
        }
        // Reaching the end of the range shows that each vertex of the subset was used and
        // numbered.
        EXPECT_EQ(next, subset.firstVertex + subset.numVertices);
    }
    // The other streams moved with the positions: the normal's z names the old vertex.
    for (uint32_t v = 0; v < set->getNumVertices(); ++v) {
        // The numbers run from 0 to 71, which a float holds exactly, so the cast returns the old
        // vertex without rounding.
        const auto old = static_cast<uint32_t>(set->getNormals()[v * 3 + 2]);
        EXPECT_EQ(set->getPositions()[v * 3], original.getPositions()[old * 3]);
        EXPECT_EQ(set->getTexCoords(0)[v * 2 + 1], original.getTexCoords(0)[old * 2 + 1]);
    }

    // A second call changes nothing.
    std::unique_ptr<TriangleSet> once = set->clone();
    // After the first call the set is already optimized, so its index buffer must come out
    // identical, order included.
    set->optimize();
    EXPECT_EQ(std::vector<uint16_t>(set->getIndices16(), set->getIndices16() + set->getNumIndices()),
              std::vector<uint16_t>(static_cast<IndexedTriangleSet&>(*once).getIndices16(),
                                    static_cast<IndexedTriangleSet&>(*once).getIndices16() + set->getNumIndices()));
}

TEST(IndexedTriangleSetTest, IndicesOutsideTheirSubsetLeaveTheSetAsItIs)
{
    std::mt19937 rng(3);
    std::unique_ptr<IndexedTriangleSet> set = makeGrid(2, 3, rng);
    // With side 3, subset 0 owns vertices 0 to 8, which makes 9 the first vertex of subset 1.
    set->setIndex(9, 0); // a vertex of subset 1 inside subset 0
    std::unique_ptr<TriangleSet> before = set->clone();
    set->optimize();
    const auto& original = static_cast<const IndexedTriangleSet&>(*before);
    for (uint32_t i = 0; i < set->getNumIndices(); ++i)
        EXPECT_EQ(set->getIndex(i), original.getIndex(i));
}

TEST(IndexedTriangleSetTest, IndexWidthFollowsTheVertexCount)
{
    // The limit is the highest index, not the count: 65536 vertices end at index 65535, which
    // still fits in 16 bits, while 65537 vertices need index 65536.
    for (uint32_t vertices : {3u, 65536u, 65537u}) {
        IndexedTriangleSet set;
        set.allocateVertices(vertices, 0);
        set.allocateIndices(3);
        set.setIndex(vertices - 1, 2);
        EXPECT_EQ(set.getIndex(2), vertices - 1);
        EXPECT_EQ(set.has32BitIndices(), vertices > 65536);
        // Just one of the two typed getters returns a pointer; the other width gives null.
        EXPECT_EQ(set.getIndices16() != nullptr, vertices <= 65536);
        EXPECT_EQ(set.getIndices32() != nullptr, vertices > 65536);
    }
}

TEST(IndexedTriangleSetTest, ReleasingCpuDataKeepsWhatMustStayACpuMesh)
{
    struct Case
    {
        const char* name;
        uint32_t meshUsage;
        uint32_t flags;
        bool stays;
    };
    // The first four cases differ only by name. The last two keep the plain name and stay because
    // of the mesh usage or the flag.
    const Case cases[] = {{"rock", 0, 0, false},      {"emitterShape", 0, 0, true}, {"waterEmit", 0, 0, true},
                          {"fillVolumeShape", 0, 0, true}, {"rock", 1, 0, true},    {"rock", 0, 0x100, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IndexedTriangleSet set;
        set.allocateVertices(3, TriangleSet::FormatNormals);
        set.allocateIndices(3);
        set.addMeshUsage(c.meshUsage);
        set.setFlags(c.flags);
        EXPECT_EQ(set.mustStayCpuMesh(c.name), c.stays);

        // With true the data remains in place for now, and the set is only marked when it need not
        // stay.
        set.releaseCpuData(c.name, true);
        EXPECT_NE(set.getPositions(), nullptr);
        EXPECT_NE(set.getNormals(), nullptr);
        EXPECT_EQ(set.isMarkedGpuOnly(), !c.stays);

        // With false the data is really dropped. A mesh that must stay keeps its positions but
        // loses its normals too.
        set.releaseCpuData(c.name, false);
        EXPECT_EQ(set.getNormals(), nullptr);
        EXPECT_EQ(set.getPositions() != nullptr, c.stays);
    }
}

TEST(IndexedTriangleSetTest, CloneIsDeepAndTangentsFollowTheTexture)
{
    std::mt19937 rng(5);
    std::unique_ptr<IndexedTriangleSet> set = makeGrid(1, 3, rng);
    std::unique_ptr<TriangleSet> copy = set->clone();
    // Moving a vertex of the source must not reach the copy, whose vertex 0 stays at x = 0.
    set->setPosition(Vector3(100, 100, 100), 0);
    EXPECT_EQ(copy->getPositions()[0], 0.0f);
    EXPECT_NE(copy->getPositions(), set->getPositions());

    auto& indexed = static_cast<IndexedTriangleSet&>(*copy);
    // The grid has texture coordinates in set 0 only, so there is nothing to derive tangents from
    // in set 1.
    EXPECT_FALSE(indexed.generateTangents(1));
    ASSERT_TRUE(indexed.generateTangents(0));
    EXPECT_TRUE(indexed.hasFormat(TriangleSet::FormatTangents));
    // u runs along x, so every tangent is +x.
    for (uint32_t v = 0; v < indexed.getNumVertices(); ++v)
        EXPECT_NEAR(indexed.getTangents()[v * 4], 1.0f, 1e-5f);
    EXPECT_EQ(indexed.computeUvDensity(0, 0, 3), 0.0f);

    // The caller owns the returned sphere, so it goes straight into a unique_ptr.
    std::unique_ptr<BoundingSphere> sphere(indexed.computeBoundingVolume());
    EXPECT_NEAR(sphere->getCenter().x, 1.0f, 1e-4f);
    EXPECT_NEAR(sphere->getCenter().z, 1.0f, 1e-4f);
    // The copy still spans 0 to 2 in x and z, so the centre is (1, 0, 1) and a corner lies sqrt(1
    // + 1) away.
    EXPECT_NEAR(sphere->getRadius(), std::sqrt(2.0f), 1e-3f);
}

TEST(IndexedTriangleSetTest, BoxIsAUnitCubeWithOutwardTriangles)
{
    const Vector3 centre(0.0f, 0.5f, 0.0f);
    std::unique_ptr<IndexedTriangleSet> box = IndexedTriangleSet::createBox(centre);
    ASSERT_EQ(box->getNumVertices(), 8u);
    EXPECT_EQ(box->getVertexFormat(), TriangleSet::FormatTexCoords0);
    EXPECT_EQ(box->getFlags(), 0u);
    ASSERT_NE(box->getIndices16(), nullptr);
    ASSERT_EQ(box->getNumIndices(), 36u);
    ASSERT_EQ(box->getNumSubsets(), 1u);
    const IndexedTriangleSet::Subset& subset = box->getSubset(0);
    EXPECT_EQ(subset.firstVertex, 0u);
    EXPECT_EQ(subset.numVertices, 8u);
    EXPECT_EQ(subset.firstIndex, 0u);
    EXPECT_EQ(subset.numIndices, 36u);
    EXPECT_EQ(subset.uvDensities[0], 1.0f);

    const float* p = box->getPositions();
    const float* uv = box->getTexCoords(0);
    // The corner number holds one bit per axis: corner 5 is binary 101, so x = 0.5, y = 0, z = 0.5
    // and its uv is (1, 0).
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(p[i * 3], (i & 1) ? 0.5f : -0.5f) << i;
        EXPECT_EQ(p[i * 3 + 1], (i & 2) ? 1.0f : 0.0f) << i;
        EXPECT_EQ(p[i * 3 + 2], (i & 4) ? 0.5f : -0.5f) << i;
        EXPECT_EQ(uv[i * 2], static_cast<float>(i & 1)) << i;
        EXPECT_EQ(uv[i * 2 + 1], static_cast<float>((i >> 1) & 1)) << i;
    }
    // Every face pair covers one side, and each normal points away from the centre.
    std::array<int, 6> sides{};
    for (uint32_t t = 0; t < 12; ++t) {
        Vector3 v[3];
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t i = box->getIndex(t * 3 + k);
            v[k] = Vector3(p[i * 3], p[i * 3 + 1], p[i * 3 + 2]);
        }
        const Vector3 a = v[1] - v[0], b = v[2] - v[0];
        // The cross product of two edges follows the winding, so a reversed triangle would give a
        // normal pointing inwards.
        const Vector3 n(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
        const Vector3 out = (v[0] + v[1] + v[2]) / 3.0f - centre;
        EXPECT_GT(n.x * out.x + n.y * out.y + n.z * out.z, 0.0f) << "triangle " << t;
        // The edges lie in axis-aligned faces, so two components of n are exactly zero and the
        // comparison with 0 needs no tolerance.
        const int axis = std::fabs(n.x) > 0 ? 0 : (std::fabs(n.y) > 0 ? 1 : 2);
        const float comp = axis == 0 ? n.x : (axis == 1 ? n.y : n.z);
        // Slots pair the negative and positive side of an axis: -y lands in 1 * 2 + 0 = 2 and +z
        // in 2 * 2 + 1 = 5.
        ++sides[static_cast<size_t>(axis * 2 + (comp > 0 ? 1 : 0))];
    }
    for (int count : sides)
        EXPECT_EQ(count, 2);
}
