// Collision shapes of a 20,000-triangle static mesh: from cooked data (read, then the shape
// over the read tree and info map) against building the tree and the internal-edge map at
// run time with Bullet alone; and the run-time hull of a rock's vertices against one bare
// hull computation of the same points.
#include "bench/BenchCheck.h"
#include "engine/physics/Bt2ConvexHullCooking.h"
#include "engine/physics/Bt2TriangleMeshCooking.h"
#include "tests/engine/physics/CookedDataTestSupport.h"

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <LinearMath/btConvexHullComputer.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Holds the input of both mesh benchmarks: 16-bit indices for cooking, the same indices widened to
// int for Bullet, and the cooked bytes. BulletMesh points into these vectors, so they must outlive
// it unchanged.
struct Mesh
{
    Mesh()
    {
        cookedtest::gridMesh(100, vertices, indices);
        ints.assign(indices.begin(), indices.end());
        cooked = cookedtest::cookedTriangleMesh(vertices, indices);
    }
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    std::vector<int> ints;
    std::string cooked;
};

const Mesh& mesh()
{
    // Made on the first call, which both benchmarks reach before their timed loops, so the cooking
    // is never part of a result.
    static const Mesh m;
    return m;
}

struct Hits : btTriangleRaycastCallback
{
    Hits(const btVector3& from, const btVector3& to) : btTriangleRaycastCallback(from, to) {}
    btScalar reportHit(const btVector3&, btScalar fraction, int, int triangle) override
    {
        hits.emplace_back(triangle, fraction);
        // Bullet takes the returned value as the new limit of the ray. 1 keeps its full length
        // open, so hits behind the first are reported too, whatever order the tree is walked in.
        return 1;
    }
    std::vector<std::pair<int, float>> hits;
};

std::vector<std::pair<int, float>> rays(btBvhTriangleMeshShape& shape)
{
    std::vector<std::pair<int, float>> all;
    for (int r = 0; r < 64; ++r) {
        const btVector3 from(1.5f * r + 0.3f, 5, 0.7f * r + 2.1f);
        const btVector3 to(99.0f - 1.3f * r, -5, 1.4f * r + 0.9f);
        Hits hits(from, to);
        shape.performRaycast(&hits, from, to);
        // Two trees may visit the same triangles in different orders, so the hits of each ray are
        // sorted by triangle before the lists are compared.
        std::sort(hits.hits.begin(), hits.hits.end());
        all.insert(all.end(), hits.hits.begin(), hits.hits.end());
    }
    return all;
}

btBvhTriangleMeshShape* readCooked(const std::string& bytes)
{
    Bt2TriangleMeshCooking::Cooked cooked;
    if (!Bt2TriangleMeshCooking::read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), cooked))
        return nullptr;
    // The three parts are released to the shape here, and a caller gives the result back through
    // destroyMeshShape.
    return Bt2TriangleMeshCooking::createMeshShape(cooked.mesh.release(), cooked.tree.release(), cooked.map.release());
}

struct BulletMesh
{
    // The stride of 12 bytes is three ints per triangle and three floats per vertex. Bullet keeps
    // the pointers without copying and takes them as non-const, hence the casts.
    explicit BulletMesh(const Mesh& m)
        : array(static_cast<int>(m.ints.size() / 3), const_cast<int*>(m.ints.data()), 12,
                static_cast<int>(m.vertices.size() / 3), const_cast<float*>(m.vertices.data()), 12),
          shape(&array, true)
    {
        btGenerateInternalEdgeInfo(&shape, &map);
    }
    // shape holds the address of array, and btGenerateInternalEdgeInfo stores the address of map
    // in shape, so array must stay declared before shape and the object must not be copied or
    // moved.
    btTriangleIndexVertexArray array;
    btBvhTriangleMeshShape shape;
    btTriangleInfoMap map;
};

// Both paths give the same ray hits and the same edge flags.
bool sameMeshes()
{
    btBvhTriangleMeshShape* cooked = readCooked(mesh().cooked);
    if (cooked == nullptr)
        return false;
    BulletMesh bullet(mesh());
    // The hits are compared exactly, fractions included. Two shapes that the rays both miss would
    // also compare equal, so an empty list counts as a failure.
    bool same = rays(*cooked) == rays(bullet.shape) && !rays(*cooked).empty();
    const BtTriangleInfoMap* map = findTriangleInfoMap(cooked);
    for (int t = 0; same && t < map->numEntries; ++t) {
        // Bullet keys its map by part and triangle number; with a single part 0 the key is the
        // triangle number itself.
        const btTriangleInfo* theirs = bullet.map.find(btHashInt(t));
        // The low six bits are Bullet's convex and swapped-normal flags of the three edges; the
        // edge angles are not compared. A triangle absent from Bullet's map counts as a
        // difference.
        same = theirs != nullptr && (theirs->m_flags & 0x3F) == (map->entries[t].flags & 0x3F);
    }
    Bt2TriangleMeshCooking::destroyMeshShape(cooked);
    return same;
}

void BM_CookedTriangleMeshShape(benchmark::State& state)
{
    if (!benchCheck(state, sameMeshes(), "cooked and run-time meshes differ"))
        return;
    const std::string& bytes = mesh().cooked;
    for (auto _ : state) {
        btBvhTriangleMeshShape* shape = readCooked(bytes);
        benchmark::DoNotOptimize(shape);
        // Destruction is timed here, as it is in the run-time benchmark, where the unique_ptr ends
        // with each iteration.
        Bt2TriangleMeshCooking::destroyMeshShape(shape);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 20000);
}

void BM_BulletTriangleMeshAtRunTime(benchmark::State& state)
{
    const Mesh& m = mesh();
    for (auto _ : state) {
        auto bullet = std::make_unique<BulletMesh>(m);
        benchmark::DoNotOptimize(bullet->map.size());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 20000);
}

// A rock: 600 vertices on a bumpy ellipsoid.
std::vector<float> rockPoints()
{
    std::vector<float> points;
    for (int i = 0; i < 600; ++i) {
        const float u = static_cast<float>(i) * 2.39996f;
        // The half step keeps z off the poles: it runs from 0.99833 at i = 0 to -0.99833 at i =
        // 599, so r stays above zero.
        const float z = 1.0f - 2.0f * (static_cast<float>(i) + 0.5f) / 600.0f;
        const float r = std::sqrt(1.0f - z * z);
        const float bump = 1.0f + 0.08f * std::sin(7.0f * u) * std::cos(5.0f * z);
        points.push_back(1.6f * r * std::cos(u) * bump);
        points.push_back(1.1f * r * std::sin(u) * bump);
        points.push_back(0.8f * z * bump);
    }
    return points;
}

double bulletHullVolume(const std::vector<float>& points)
{
    btConvexHullComputer hull;
    hull.compute(points.data(), 12, static_cast<int>(points.size() / 3), 0, 0);
    double volume6 = 0;
    for (int f = 0; f < hull.faces.size(); ++f) {
        const btConvexHullComputer::Edge* first = &hull.edges[hull.faces[f]];
        const btVector3 a = hull.vertices[first->getSourceVertex()];
        // Fans the face from a and adds six times the signed volume of each tetrahedron with the
        // origin. For a face a, b, c, d the edges b-c and c-d give two triangles, and d-a adds
        // zero.
        for (const btConvexHullComputer::Edge* e = first->getNextEdgeOfFace(); e != first; e = e->getNextEdgeOfFace())
            volume6 += a.dot((hull.vertices[e->getSourceVertex()] - a).cross(hull.vertices[e->getTargetVertex()] - a));
    }
    return volume6 / 6;
}

void BM_RunTimeHullCooking(benchmark::State& state)
{
    const std::vector<float> points = rockPoints();
    Bt2ConvexHullCooking::Hull check;
    const bool built = Bt2ConvexHullCooking::build(600, points.data(), check);
    // The tolerance is relative: a volume of 5 may differ by 0.0005. A failed build ends the test
    // before volume is read.
    if (!benchCheck(state, built && std::fabs(check.volume - bulletHullVolume(points)) < 1e-4 * check.volume,
                    "hull volumes differ"))
        return;
    for (auto _ : state) {
        Bt2ConvexHullCooking::Hull hull;
        benchmark::DoNotOptimize(Bt2ConvexHullCooking::build(600, points.data(), hull));
    }
}

void BM_BulletHullCompute(benchmark::State& state)
{
    const std::vector<float> points = rockPoints();
    for (auto _ : state) {
        btConvexHullComputer hull;
        hull.compute(points.data(), 12, 600, 0, 0);
        benchmark::DoNotOptimize(hull.vertices.size());
    }
}
} // namespace

BENCHMARK(BM_CookedTriangleMeshShape)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulletTriangleMeshAtRunTime)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunTimeHullCooking)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BulletHullCompute)->Unit(benchmark::kMicrosecond);
