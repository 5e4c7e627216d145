/*
 * Covers the navigation mesh from its fixed-size storage to the Detour query built on it and the
 * scenegraph node that holds both. NavigationMesh is filled by addVertex and addNode, which drop
 * what exceeds the capacities given to the constructor. DetourNavigationMeshQuery reads the mesh
 * when it is constructed, so filling must come first, and isReady tells whether that worked. A new
 * mesh starts with a reference count of 0: its first owner adds a reference, and the release of
 * the last one deletes it.
 */
#include "engine/ai/DetourNavigationMeshQuery.h"
#include "engine/ai/NavigationMesh.h"
#include "engine/scene/NavigationMeshScenegraphNode.h"
#include "engine/scene/ScenegraphUtil.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Two unit-cell squares side by side on the ground: 0-1-4-3 and 1-2-5-4, sharing the
// edge 1-4.
NavigationMesh* makeTwoSquares(uint32_t nodeCapacity = 2)
{
    // Room for 6 vertices and 8 corner entries, exactly two polygons of 4. No reference is added
    // here; the caller or the node that receives the mesh takes the first.
    auto* mesh = new NavigationMesh(Vector3(0, 0, 0), Vector3(20, 2, 10), 6, nodeCapacity, 8, 0.5f, 0.25f);
    const float corners[6][3] = {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {0, 0, 10}, {10, 0, 10}, {20, 0, 10}};
    for (const auto& c : corners)
        mesh->addVertex(c[0], c[1], c[2]);
    const int16_t left[4] = {0, 3, 4, 1};
    // Entry i is the neighbour across the edge from corner i to the next corner, with -1 for a
    // free edge. The third edge of the left square runs from 4 to 1, so leftLinks[2] is node 1; in
    // the right square 1 to 4 is the first edge, so rightLinks[0] is node 0.
    const int16_t leftLinks[4] = {-1, -1, 1, -1};
    const int16_t right[4] = {1, 4, 5, 2};
    const int16_t rightLinks[4] = {0, -1, -1, -1};
    // The link to node 1 is stored before that node exists; links are checked when a query is
    // built.
    mesh->addNode(4, left, leftLinks, 0.0f);
    mesh->addNode(4, right, rightLinks, 0.0f);
    return mesh;
}
} // namespace

TEST(NavigationMesh, FillsUpToItsCapacities)
{
    auto* mesh = new NavigationMesh(Vector3(-1, -2, -3), Vector3(1, 2, 3), 2, 2, 7, 0.3f, 0.2f);
    mesh->addReference();
    mesh->addVertex(1, 2, 3);
    mesh->addVertex(4, 5, 6);
    mesh->addVertex(7, 8, 9);
    EXPECT_EQ(mesh->getNumVertices(), 2u);
    // Vertices lie as x, y, z triples, so index 5 is the z of the second one.
    EXPECT_EQ(mesh->getVertices()[5], 6.0f);
    const int16_t indices[7] = {0, 1, 0, 1, 0, 1, 0};
    const int16_t links[7] = {-1, -1, -1, -1, -1, -1, -1};
    test::LogCapture log;
    // Seven entries would fit the capacity, so this warning concerns the size of the polygon.
    mesh->addNode(7, indices, links, 0); // too many corners for a polygon
    EXPECT_EQ(log.warnings.size(), 1u);
    mesh->addNode(0, indices, links, 0);
    EXPECT_EQ(log.warnings.size(), 2u);
    mesh->addNode(4, indices, links, 1.0f);
    mesh->addNode(4, indices, links, 1.0f); // entries: 4 + 4 > 7
    // The refused nodes used up no entries: 4 + 3 fills the capacity of 7 exactly. Starting at
    // indices + 1 makes the first corner 1, which identifies this node below.
    mesh->addNode(3, indices + 1, links, 2.0f);
    mesh->addNode(3, indices, links, 3.0f); // nodes: capacity 2
    ASSERT_EQ(mesh->getNumNodes(), 2u);
    EXPECT_EQ(mesh->getNode(0)->getCount(), 4u);
    EXPECT_EQ(mesh->getNode(1)->getCount(), 3u);
    EXPECT_EQ(mesh->getNode(1)->getVertexIndices()[0], 1);
    EXPECT_EQ(mesh->getNode(1)->getValue(), 2.0f);
    EXPECT_EQ(mesh->getNode(2), nullptr);
    EXPECT_EQ(mesh->getGridMaxBound(), Vector3(1, 2, 3));
    EXPECT_EQ(mesh->getCellSize(), 0.3f);
    EXPECT_EQ(mesh->getCellHeight(), 0.2f);
    NavigationMesh::release(mesh);
}

TEST(NavigationMesh, CapacitiesPastSixteenBitIndicesLeaveAnEmptyMesh)
{
    struct Case
    {
        uint32_t vertices, nodes, entries;
        bool fits;
    };
    // The first row sits on the limits: 65536 vertices have indices 0 to 65535, 65535 nodes leave
    // the 16-bit pattern of -1 free for edges without a neighbour, and 65535 * 6 = 393210 entries.
    // The next three rows go one past a single limit, and the last exceeds all three but must
    // still log just one error.
    const Case cases[] = {{0x10000, 0xffff, 0xffff * 6, true}, {0x10001, 1, 3, false}, {3, 0x10000, 3, false},
                          {3, 1, 0xffff * 6 + 1, false}, {0xffffffff, 0xffffffff, 0xffffffff, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vertices);
        test::LogCapture log;
        auto* mesh = new NavigationMesh(Vector3(), Vector3(1, 1, 1), c.vertices, c.nodes, c.entries, 1, 1);
        mesh->addReference();
        EXPECT_EQ(log.errors.size(), c.fits ? 0u : 1u);
        mesh->addVertex(1, 2, 3);
        const int16_t indices[3] = {0, 0, 0};
        mesh->addNode(3, indices, indices, 0);
        EXPECT_EQ(mesh->getNumVertices(), c.fits ? 1u : 0u);
        EXPECT_EQ(mesh->getNumNodes(), c.fits ? 1u : 0u);
        NavigationMesh::release(mesh);
    }
}

TEST(DetourNavigationMeshQuery, BuildsTheLibraryMeshAndFindsPointsOnIt)
{
    NavigationMesh* mesh = makeTwoSquares();
    mesh->addReference();
    DetourNavigationMeshQuery query(*mesh);
    ASSERT_TRUE(query.isReady());
    // The points are random, so fifty draws are held against the bounds of both squares together.
    // The height may be off by a little more than one cell height of 0.25.
    for (int i = 0; i < 50; ++i) {
        Vector3 p;
        ASSERT_TRUE(query.findRandomPoint(p));
        EXPECT_GE(p.x, -1e-3f);
        EXPECT_LE(p.x, 20.001f);
        EXPECT_GE(p.z, -1e-3f);
        EXPECT_LE(p.z, 10.001f);
        EXPECT_NEAR(p.y, 0.0f, 0.3f);
    }
    NavigationMesh::release(mesh);
}

TEST(DetourNavigationMeshQuery, MeshesTheLibraryCannotTakeLeaveItNotReady)
{
    struct Case
    {
        const char* name;
        int16_t corner;
        int16_t link;
        bool noVertices;
        const char* error;
    };
    // The mesh has 3 vertices at most and a single node, so corner 9 and link 5 point past the
    // end, and -3 is not the -1 that marks a free edge. Without vertices corner 0 is missing too,
    // but the vertex check comes first and logs the only error.
    const Case cases[] = {
        {"no vertices", 0, -1, true, "Error: No vertices to create navigation mesh.\n"},
        {"missing vertex", 9, -1, false, "Error: Navigation mesh node 0 refers to a missing vertex or node.\n"},
        {"missing neighbour", 0, 5, false, "Error: Navigation mesh node 0 refers to a missing vertex or node.\n"},
        {"negative neighbour", 0, -3, false, "Error: Navigation mesh node 0 refers to a missing vertex or node.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* mesh = new NavigationMesh(Vector3(), Vector3(10, 1, 10), 3, 1, 3, 0.5f, 0.5f);
        mesh->addReference();
        if (!c.noVertices) {
            mesh->addVertex(0, 0, 0);
            mesh->addVertex(0, 0, 10);
            mesh->addVertex(10, 0, 0);
        }
        const int16_t indices[3] = {c.corner, 1, 2};
        const int16_t links[3] = {c.link, -1, -1};
        mesh->addNode(3, indices, links, 0);
        // Starts after the mesh is filled, so the single error comes from the query's constructor.
        test::LogCapture log;
        DetourNavigationMeshQuery query(*mesh);
        EXPECT_FALSE(query.isReady());
        ASSERT_EQ(log.errors.size(), 1u);
        EXPECT_EQ(log.errors[0], c.error);
        // The marker value shows that a failed search leaves the output untouched.
        Vector3 p(7, 7, 7);
        EXPECT_FALSE(query.findRandomPoint(p));
        EXPECT_EQ(p, Vector3(7, 7, 7));
        NavigationMesh::release(mesh);
    }
    // Vertices but no polygons: the library refuses the data.
    auto* mesh = new NavigationMesh(Vector3(), Vector3(10, 1, 10), 3, 1, 3, 0.5f, 0.5f);
    mesh->addReference();
    for (int i = 0; i < 3; ++i)
        mesh->addVertex(static_cast<float>(i), 0, 0);
    test::LogCapture log;
    DetourNavigationMeshQuery query(*mesh);
    EXPECT_FALSE(query.isReady());
    EXPECT_TRUE(log.contains("Error: Could not ceate navigation mesh.\n"));
    NavigationMesh::release(mesh);
}

TEST(NavigationMeshScenegraphNode, HoldsTheMeshAndItsOwnQuery)
{
    NavigationMesh* mesh = makeTwoSquares();
    mesh->addReference(); // the test's own
    auto node = std::make_unique<NavigationMeshScenegraphNode>("navmesh", mesh);
    EXPECT_TRUE(node->isOfClass(EntityClassId::NavigationMesh));
    EXPECT_EQ(node->getNavigationMesh(), mesh);
    EXPECT_EQ(mesh->getReferenceCount(), 2u);
    ASSERT_NE(node->getQuery(), nullptr);
    EXPECT_TRUE(node->getQuery()->isReady());

    // The clone shares the mesh and adds a reference to it, but builds a query of its own.
    std::unique_ptr<NavigationMeshScenegraphNode> copy = node->clone();
    EXPECT_EQ(copy->getNavigationMesh(), mesh);
    EXPECT_EQ(mesh->getReferenceCount(), 3u);
    ASSERT_NE(copy->getQuery(), nullptr);
    EXPECT_NE(copy->getQuery(), node->getQuery());
    EXPECT_TRUE(copy->getQuery()->isReady());

    // Subtree cloning takes the same path.
    ScenegraphUtil::CloneMap cloneMap, shapeMap;
    ScenegraphUtil::CloneList cloneList, meshSplitClones;
    std::unique_ptr<TransformGroup> subtree =
        ScenegraphUtil::cloneSubtree(*node, cloneMap, cloneList, shapeMap, meshSplitClones);
    ASSERT_NE(subtree, nullptr);
    EXPECT_EQ(static_cast<NavigationMeshScenegraphNode*>(subtree.get())->getNavigationMesh(), mesh);
    EXPECT_EQ(mesh->getReferenceCount(), 4u);
    subtree.reset();
    copy.reset();
    EXPECT_EQ(mesh->getReferenceCount(), 2u);

    // The same mesh again, while the node holds the only other reference.
    NavigationMesh::release(mesh);
    // The count is 1 here, so the setter must not release the old mesh before it holds the new
    // one: as both are the same, that would delete it in between.
    node->setNavigationMesh(mesh);
    EXPECT_EQ(mesh->getReferenceCount(), 1u);
    EXPECT_NE(node->getQuery(), nullptr);
    node->setNavigationMesh(nullptr);
    EXPECT_EQ(node->getNavigationMesh(), nullptr);
    EXPECT_EQ(node->getQuery(), nullptr);
    // The mesh went with its last reference; the leak check would see it otherwise.
    node->setNavigationMesh(makeTwoSquares());
    EXPECT_EQ(node->getNavigationMesh()->getReferenceCount(), 1u);
}
