/*
 * Tests the reordering of triangles for a vertex cache and the numbering of vertices by first use.
 * An index list goes through the optimize and remap helpers, which convert it to 16-bit or 32-bit
 * indices and call the matching function, so both widths share the expected values. The order is
 * compared exactly with scanOrder, a slow brute-force reference; larger meshes are judged by acmr,
 * a simulated cache, and by sortedTriangles, which shows that no triangle was lost. The last tests
 * pass indices outside the vertex range and expect errors.
 */
#include "base/math/GeometryUtilVertexCache.h"

#include "../../support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace
{
// The reordering as a plain scan over every triangle at every step, with the 67-slot
// cache list updated slot by slot: the order the optimiser must reproduce exactly.
// Quadratic in the triangles: for meshes of a few thousand at most.
std::vector<uint32_t> scanOrder(const std::vector<uint32_t>& indices, uint32_t vertexCount)
{
    const size_t triangleCount = indices.size() / 3;
    // Counts corners of triangles still to be placed, so a triangle that names a vertex twice adds
    // two. The loop below takes off the same number when the triangle is placed.
    std::vector<uint32_t> valence(vertexCount, 0);
    for (uint32_t v : indices)
        ++valence[v];
    std::vector<int> position(vertexCount, -1);
    std::vector<float> score(vertexCount);
    // Past the three newest slots, which share 0.75, the cache part falls with age: slot 3 gives
    // 1, slot 63 about 0.002. The other part favours vertices that are nearly done: outside the
    // cache, one triangle to come gives 2 in all and four give 1. A vertex with none left gets -1,
    // which also keeps 0 out of the negative power.
    const auto scoreOf = [&](uint32_t v) {
        if (valence[v] == 0)
            return -1.0f;
        float cache = 0.0f;
        if (position[v] >= 0 && position[v] < 3)
            cache = 0.75f;
        else if (position[v] >= 3)
            cache = std::pow(static_cast<float>(position[v] - 3) * -0.016393442f + 1.0f, 1.5f);
        return cache + 2.0f * std::pow(static_cast<float>(valence[v]), -0.5f);
    };
    for (uint32_t v = 0; v < vertexCount; ++v)
        score[v] = scoreOf(v);
    std::vector<int> order(triangleCount, -1);
    // 64 cache slots and three more, which catch the vertices a new triangle pushes out, so that
    // they can be scored once more as uncached.
    int list[67];
    std::fill(std::begin(list), std::end(list), -1);
    const auto removeSlot = [&list](int slot) {
        for (int i = slot; i < 66; ++i)
            list[i] = list[i + 1];
    };
    for (size_t step = 0; step < triangleCount; ++step) {
        size_t best = triangleCount;
        float bestSum = 0.0f;
        for (size_t t = 0; t < triangleCount; ++t) {
            if (order[t] != -1)
                continue;
            const float sum = score[indices[3 * t]] + score[indices[3 * t + 1]] + score[indices[3 * t + 2]];
            // The strict comparison keeps the earlier of two equal triangles, so ties follow input
            // order.
            if (best == triangleCount || sum > bestSum)
                best = t, bestSum = sum;
        }
        order[best] = static_cast<int>(step);
        const uint32_t a = indices[3 * best], b = indices[3 * best + 1], c = indices[3 * best + 2];
        --valence[a], --valence[b], --valence[c];
        // Copied because the loop below clears position for the whole cache before the slots are
        // rebuilt.
        int pa = position[a], pb = position[b], pc = position[c];
        // Corners not yet cached lengthen the list; that many vertices move past slot 63 when it
        // is full and still need a new score.
        const int added = (pa == -1) + (pb == -1) + (pc == -1);
        for (int i = 0; i < 64; ++i)
            if (list[i] != -1)
                position[list[i]] = -1;
        if (pa != -1) {
            removeSlot(pa);
            // Removing slot pa moves later entries down by one. With pa = 2 and pb = 5, b now
            // stands in slot 4.
            pb -= pb > pa;
            pc -= pc > pa;
        }
        if (pb != -1) {
            removeSlot(pb);
            pc -= pc > pb;
        }
        if (pc != -1)
            removeSlot(pc);
        // Runs from the end so that no entry is overwritten before it has been moved. Slots 64 to
        // 66 take what was in 61 to 63.
        for (int i = 66; i >= 3; --i)
            list[i] = list[i - 3];
        list[0] = static_cast<int>(a), list[1] = static_cast<int>(b), list[2] = static_cast<int>(c);
        // Vertices found only in slots 64 to 66 keep the -1 set above, so scoreOf sees them as
        // uncached. A vertex listed twice within the cache ends with its higher slot.
        for (int i = 0; i < 64; ++i)
            if (list[i] != -1)
                position[list[i]] = i;
        // A vertex of more than 63 triangles to come keeps its score.
        for (int i = 0; i < 64 + added; ++i)
            if (list[i] != -1 && valence[list[i]] <= 63)
                score[list[i]] = scoreOf(static_cast<uint32_t>(list[i]));
    }
    // order says where a triangle goes, not which one comes next: order[0] = 1 puts the first
    // input triangle second. Corners keep their order within it.
    std::vector<uint32_t> out(indices.size());
    for (size_t t = 0; t < triangleCount; ++t)
        std::copy_n(indices.begin() + 3 * t, 3, out.begin() + 3 * static_cast<size_t>(order[t]));
    return out;
}

// Indices are expected from baseVertex to baseVertex + vertexCount - 1; the returned ones keep
// their original values.
template <typename Index>
std::vector<uint32_t> optimize(const std::vector<uint32_t>& indices, uint32_t baseVertex, uint32_t vertexCount)
{
    const std::vector<Index> in(indices.begin(), indices.end());
    std::vector<Index> out(in.size(), 0);
    bool ok;
    if constexpr (sizeof(Index) == 2)
        ok = GeometryUtil::optimizeVertexCache16(static_cast<uint32_t>(in.size() / 3), baseVertex, vertexCount,
                                                 in.data(), out.data());
    else
        ok = GeometryUtil::optimizeVertexCache32(static_cast<uint32_t>(in.size() / 3), baseVertex, vertexCount,
                                                 in.data(), out.data());
    EXPECT_TRUE(ok);
    return std::vector<uint32_t>(out.begin(), out.end());
}

template <typename Index>
std::vector<uint32_t> remap(const std::vector<uint32_t>& indices, uint32_t baseVertex, uint32_t vertexCount)
{
    const std::vector<Index> in(indices.begin(), indices.end());
    std::vector<uint32_t> out(vertexCount, 12345);
    bool ok;
    if constexpr (sizeof(Index) == 2)
        ok = GeometryUtil::buildVertexRemap16(static_cast<uint32_t>(in.size() / 3), baseVertex, vertexCount,
                                              in.data(), out.data());
    else
        ok = GeometryUtil::buildVertexRemap32(static_cast<uint32_t>(in.size() / 3), baseVertex, vertexCount,
                                              in.data(), out.data());
    EXPECT_TRUE(ok);
    return out;
}

std::vector<uint32_t> offset(std::vector<uint32_t> indices, uint32_t base)
{
    for (uint32_t& i : indices)
        i += base;
    return indices;
}

// A grid of quads, two triangles each, in row order.
std::vector<uint32_t> gridMesh(uint32_t size)
{
    std::vector<uint32_t> indices;
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            const uint32_t v = y * (size + 1) + x;
            indices.insert(indices.end(), {v, v + 1, v + size + 1, v + 1, v + size + 2, v + size + 1});
        }
    return indices;
}

// Moves triangles whole, so corner order survives. std::shuffle may give another order with
// another standard library even for the same seed, so tests must not expect a particular one.
std::vector<uint32_t> shuffledTriangles(std::vector<uint32_t> indices, uint32_t seed)
{
    std::vector<std::array<uint32_t, 3>> triangles;
    for (size_t i = 0; i < indices.size(); i += 3)
        triangles.push_back({indices[i], indices[i + 1], indices[i + 2]});
    std::mt19937 rng(seed);
    std::shuffle(triangles.begin(), triangles.end(), rng);
    indices.clear();
    for (const auto& t : triangles)
        indices.insert(indices.end(), t.begin(), t.end());
    return indices;
}

// Average cache miss ratio (transformed vertices per triangle) of a FIFO cache.
double acmr(const std::vector<uint32_t>& indices, size_t cacheSize)
{
    std::deque<uint32_t> cache;
    size_t misses = 0;
    for (uint32_t v : indices) {
        // A hit leaves the cache as it is, unlike the list in scanOrder, which brings used
        // vertices to the front. For 0, 1, 2, 2, 1, 3 there are 4 misses in 2 triangles, a ratio
        // of 2.
        if (std::find(cache.begin(), cache.end(), v) != cache.end())
            continue;
        ++misses;
        cache.push_back(v);
        if (cache.size() > cacheSize)
            cache.pop_front();
    }
    return static_cast<double>(misses) / static_cast<double>(indices.size() / 3);
}

// Two meshes compare equal here when they hold the same triangles the same number of times, in
// whatever order. Corners are not sorted, so a rotated triangle counts as different.
std::vector<std::array<uint32_t, 3>> sortedTriangles(const std::vector<uint32_t>& indices)
{
    std::vector<std::array<uint32_t, 3>> triangles;
    for (size_t i = 0; i < indices.size(); i += 3)
        triangles.push_back({indices[i], indices[i + 1], indices[i + 2]});
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}

template <typename Index>
class GeometryUtilVertexCache : public ::testing::Test
{
};
using IndexTypes = ::testing::Types<uint16_t, uint32_t>;
TYPED_TEST_SUITE(GeometryUtilVertexCache, IndexTypes);

// Vertices of one triangle score 2, those of two about 1.41. The separate triangle sums to 6 and
// goes first; the other two tie at 4.83 and stay in input order. In the remap, vertex 3 is met
// first and becomes 0, while vertex 0 becomes 3.
TYPED_TEST(GeometryUtilVertexCache, IsolatedTriangleComesFirstAndTiesKeepInputOrder)
{
    const std::vector<uint32_t> mesh{0, 1, 2, 3, 4, 5, 2, 1, 6};
    const std::vector<uint32_t> expected{3, 4, 5, 0, 1, 2, 2, 1, 6};
    EXPECT_EQ(optimize<TypeParam>(mesh, 0, 7), expected);
    EXPECT_EQ(remap<TypeParam>(expected, 0, 7), (std::vector<uint32_t>{3, 4, 5, 0, 1, 2, 6}));

    // Offset index values give the same order and keep their values.
    EXPECT_EQ(optimize<TypeParam>(offset(mesh, 100), 100, 7), offset(expected, 100));
    EXPECT_EQ(remap<TypeParam>(offset(expected, 100), 100, 7), (std::vector<uint32_t>{3, 4, 5, 0, 1, 2, 6}));
}

TYPED_TEST(GeometryUtilVertexCache, NoTrianglesAndUnusedVertices)
{
    std::vector<TypeParam> untouched{7, 7, 7};
    const TypeParam none[1] = {0};
    if constexpr (sizeof(TypeParam) == 2)
        EXPECT_TRUE(GeometryUtil::optimizeVertexCache16(0, 0, 5, none, untouched.data()));
    else
        EXPECT_TRUE(GeometryUtil::optimizeVertexCache32(0, 0, 5, none, untouched.data()));
    EXPECT_EQ(untouched, (std::vector<TypeParam>{7, 7, 7}));
    EXPECT_EQ(remap<TypeParam>({}, 0, 4), std::vector<uint32_t>(4, 0xFFFFFFFFu));
    // Vertex 2 is never used.
    EXPECT_EQ(remap<TypeParam>({4, 0, 1, 1, 3, 4}, 0, 6),
              (std::vector<uint32_t>{1, 2, 0xFFFFFFFFu, 3, 0, 0xFFFFFFFFu}));
}

TYPED_TEST(GeometryUtilVertexCache, MatchesTheFullScanOnAwkwardMeshes)
{
    std::mt19937 rng(1234);
    std::vector<std::vector<uint32_t>> meshes;
    std::vector<uint32_t> vertexCounts;
    // Few vertices and many triangles (lots of equal scores, repeated corners, a cache
    // that fills with duplicates), sparse random meshes that overflow the cache, grids.
    for (uint32_t vertices : {3u, 8u, 40u, 300u}) {
        std::vector<uint32_t> mesh;
        // 400 triangles: on average 400 corners per vertex with 3 vertices but 4 with 300, so both
        // scores that stay put above 63 and ordinary ones are met.
        for (int i = 0; i < 3 * 400; ++i)
            mesh.push_back(rng() % vertices);
        meshes.push_back(mesh);
        vertexCounts.push_back(vertices);
    }
    meshes.push_back(gridMesh(16));
    vertexCounts.push_back(17 * 17);
    meshes.push_back(shuffledTriangles(gridMesh(20), 9));
    vertexCounts.push_back(21 * 21);
    // A strip written as a list, (i, i+1, i+2), as exported meshes often are.
    std::vector<uint32_t> strip;
    for (uint32_t f = 0; f < 398; ++f)
        strip.insert(strip.end(), {f, f + 1, f + 2});
    meshes.push_back(strip);
    vertexCounts.push_back(400);
    for (size_t m = 0; m < meshes.size(); ++m) {
        const std::vector<uint32_t> expected = scanOrder(meshes[m], vertexCounts[m]);
        EXPECT_EQ(optimize<TypeParam>(meshes[m], 0, vertexCounts[m]), expected) << "mesh " << m;
        // Guards the reference itself: it must neither lose nor repeat a triangle.
        EXPECT_EQ(sortedTriangles(expected), sortedTriangles(meshes[m]));
    }
}

// A fan of count triangles around vertex 0, its rim from vertex 1 on.
std::vector<uint32_t> fanMesh(uint32_t count)
{
    std::vector<uint32_t> indices;
    for (uint32_t t = 0; t < count; ++t)
        indices.insert(indices.end(), {0, t + 1, t + 2});
    return indices;
}

// Vertices shared by hundreds of triangles: their scores stay put until few are left, and
// the order is still the scan's.
TYPED_TEST(GeometryUtilVertexCache, VerticesOfManyTrianglesMatchTheFullScan)
{
    std::vector<uint32_t> degenerate(3 * 700, 5);
    std::vector<uint32_t> fanAndGrid = fanMesh(600);
    // The fan takes vertices 0 to 601, so the grid starts at 602 and shares none of them.
    for (uint32_t i : offset(gridMesh(12), 602))
        fanAndGrid.push_back(i);
    // Two hubs of 400 triangles each among strays, the hubs' corners in every position.
    std::mt19937 rng(77);
    std::vector<uint32_t> twoHubs;
    for (uint32_t t = 0; t < 800; ++t) {
        std::array<uint32_t, 3> corners = {t % 2, 2 + static_cast<uint32_t>(rng() % 200), 2 + static_cast<uint32_t>(rng() % 200)};
        // Turning by t % 3 puts the hub in corner 0, 2 or 1. As the hub alternates with t % 2,
        // both hubs reach all three.
        std::rotate(corners.begin(), corners.begin() + t % 3, corners.end());
        twoHubs.insert(twoHubs.end(), corners.begin(), corners.end());
    }
    // The two small fans sit at the limit: after its first triangle the hub of 64 has 63 to come,
    // the largest count that is still rescored.
    const std::vector<std::pair<std::vector<uint32_t>, uint32_t>> meshes = {
        {degenerate, 6}, {fanAndGrid, 602 + 13 * 13}, {twoHubs, 202}, {fanMesh(63), 65}, {fanMesh(64), 66}};
    for (size_t m = 0; m < meshes.size(); ++m) {
        const std::vector<uint32_t> expected = scanOrder(meshes[m].first, meshes[m].second);
        EXPECT_EQ(optimize<TypeParam>(meshes[m].first, 0, meshes[m].second), expected) << "mesh " << m;
    }
}

// Tens of thousands of triangles on one vertex (a fan, a run of one repeated index) once
// took minutes: the whole mesh comes back reordered at the cost of an ordinary one.
TYPED_TEST(GeometryUtilVertexCache, AVertexOfTensOfThousandsOfTrianglesStaysCheap)
{
    // 65533 triangles use 65535 vertices, so the largest index, 65534, still fits in 16 bits.
    // scanOrder would need over four billion triangle visits here, so the set of triangles and,
    // for the fan, the miss ratio are compared instead.
    const std::vector<uint32_t> fan = fanMesh(65533);
    const std::vector<uint32_t> repeated(3 * 65535, 0);
    for (const std::vector<uint32_t>* mesh : {&fan, &repeated}) {
        const uint32_t vertices = mesh == &fan ? 65535 : 1;
        const std::vector<uint32_t> optimized = optimize<TypeParam>(*mesh, 0, vertices);
        EXPECT_EQ(sortedTriangles(optimized), sortedTriangles(*mesh));
        if (mesh == &fan) {
            // Each fan triangle brings one new rim vertex, and a 16-entry FIFO drops the hub about
            // once per 16 triangles, giving a ratio near 1.06.
            EXPECT_LT(acmr(optimized, 16), 1.1);
        }
    }
}

TYPED_TEST(GeometryUtilVertexCache, GridMeshNeedsFewerVertexTransforms)
{
    const uint32_t size = 60; // 7200 triangles, 3721 vertices
    for (const std::vector<uint32_t>& mesh : {gridMesh(size), shuffledTriangles(gridMesh(size), 3)}) {
        const std::vector<uint32_t> optimized = optimize<TypeParam>(mesh, 0, (size + 1) * (size + 1));
        EXPECT_EQ(sortedTriangles(optimized), sortedTriangles(mesh));
        for (size_t cache : {16u, 32u}) {
            EXPECT_LT(acmr(optimized, cache), acmr(mesh, cache)) << cache;
            // Each vertex has to be loaded at least once, so no order gets below 3721 / 7200,
            // about 0.52.
            EXPECT_LT(acmr(optimized, cache), cache == 16 ? 0.8 : 0.7) << cache;
        }
        // After renumbering by first use, the vertices come in the order the triangles
        // need them: every index is at most one above the largest before it.
        const std::vector<uint32_t> numbers = remap<TypeParam>(optimized, 0, (size + 1) * (size + 1));
        uint32_t largest = 0;
        for (size_t i = 0; i < optimized.size(); ++i) {
            const uint32_t renumbered = numbers[optimized[i]];
            EXPECT_LE(renumbered, i == 0 ? 0 : largest + 1);
            largest = std::max(largest, renumbered);
        }
        EXPECT_EQ(largest, (size + 1) * (size + 1) - 1);
    }
}

TYPED_TEST(GeometryUtilVertexCache, BadIndicesAreReported)
{
    test::LogCapture log;
    const std::vector<TypeParam> in{100, 101, 102, 103, 99, 100};
    std::vector<TypeParam> out(6, 0);
    std::vector<uint32_t> numbers(4, 0);
    if constexpr (sizeof(TypeParam) == 2) {
        EXPECT_FALSE(GeometryUtil::optimizeVertexCache16(2, 100, 4, in.data(), out.data()));
        EXPECT_FALSE(GeometryUtil::buildVertexRemap16(2, 100, 4, in.data(), numbers.data()));
        // Base 99 with five vertices covers all the indices, so this call fails for its null
        // output and the one below for output that overlaps the input.
        EXPECT_FALSE(GeometryUtil::optimizeVertexCache16(2, 99, 5, in.data(), nullptr));
        std::vector<TypeParam> same = in;
        EXPECT_FALSE(GeometryUtil::optimizeVertexCache16(2, 99, 5, same.data(), same.data() + 3));
    } else {
        EXPECT_FALSE(GeometryUtil::optimizeVertexCache32(2, 100, 4, in.data(), out.data()));
        EXPECT_FALSE(GeometryUtil::buildVertexRemap32(2, 100, 4, in.data(), numbers.data()));
        EXPECT_FALSE(GeometryUtil::optimizeVertexCache32(2, 99, 5, in.data(), nullptr));
        std::vector<TypeParam> same = in;
        EXPECT_FALSE(GeometryUtil::optimizeVertexCache32(2, 99, 5, same.data(), same.data() + 3));
    }
    // The input order is kept; no vertex gets a number.
    EXPECT_EQ(out, in);
    EXPECT_EQ(numbers, std::vector<uint32_t>(4, 0xFFFFFFFFu));
    // Stops the test on a wrong count, since errors[0] is read next.
    ASSERT_EQ(log.errors.size(), 4u);
    EXPECT_NE(log.errors[0].find("index 99"), std::string::npos) << log.errors[0];
}

// The vertices from 100 to 103: the last one is in, one past it and one before the first are
// out wherever they stand, and the first stray index is the one named.
TYPED_TEST(GeometryUtilVertexCache, IndicesAreCheckedAtBothEdgesOfTheRange)
{
    // Positions count indices, not triangles. The trailing space in the expected text keeps
    // position 4 from matching 40 and the like.
    const struct
    {
        std::vector<uint32_t> indices;
        const char* named; // null: all in range
    } cases[] = {
        {{100, 101, 103, 103, 102, 100}, nullptr},
        {{100, 101, 103, 103, 104, 100}, "index 104 at position 4 "},
        {{104, 101, 103, 100, 101, 99}, "index 104 at position 0 "},
        {{100, 101, 102, 103, 102, 99}, "index 99 at position 5 "},
        {{100, 101, 102, 65535, 102, 100}, "index 65535 at position 3 "},
    };
    for (const auto& c : cases) {
        // New for each case, so the error count below belongs to that case's two calls alone.
        test::LogCapture log;
        const std::vector<TypeParam> in(c.indices.begin(), c.indices.end());
        std::vector<TypeParam> out(in.size(), 0);
        std::vector<uint32_t> numbers(4, 0);
        bool optimized;
        bool remapped;
        if constexpr (sizeof(TypeParam) == 2) {
            optimized = GeometryUtil::optimizeVertexCache16(2, 100, 4, in.data(), out.data());
            remapped = GeometryUtil::buildVertexRemap16(2, 100, 4, in.data(), numbers.data());
        } else {
            optimized = GeometryUtil::optimizeVertexCache32(2, 100, 4, in.data(), out.data());
            remapped = GeometryUtil::buildVertexRemap32(2, 100, 4, in.data(), numbers.data());
        }
        const std::vector<uint32_t> got(out.begin(), out.end());
        if (c.named == nullptr) {
            EXPECT_TRUE(optimized && remapped);
            EXPECT_TRUE(log.errors.empty());
            EXPECT_EQ(sortedTriangles(got), sortedTriangles(c.indices));
            continue;
        }
        EXPECT_FALSE(optimized) << c.named;
        EXPECT_FALSE(remapped) << c.named;
        // A failed call leaves the triangles in input order instead of partly reordered.
        EXPECT_EQ(got, c.indices) << c.named;
        ASSERT_EQ(log.errors.size(), 2u) << c.named;
        for (const std::string& error : log.errors)
            EXPECT_NE(error.find(c.named), std::string::npos) << error;
    }
}
} // namespace
