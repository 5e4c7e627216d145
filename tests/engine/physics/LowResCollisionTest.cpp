#include "engine/entity/Entity.h"
#include "engine/physics/Bt2PhysicsContextSimulation.h"
#include "engine/physics/Bt2PhysicsRBObject.h"
#include "engine/physics/LowResCollisionHandler.h"
#include "engine/physics/LowResHeightWindow.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/terrain/BaseTerrain.h"
#include "tests/support/LogCapture.h"

#include "PhysicsTestSupport.h"

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

using Context = Bt2ScenegraphPhysicsContext;
using physicstest::FakeNode;

namespace
{
constexpr float Cone = 0.49999997f;

// Static boxes in a context's world, found by every mask they share a bit with.
struct Boxes
{
    explicit Boxes(Context& owner) : context(owner) {}
    ~Boxes()
    {
        for (auto& body : bodies)
            context.getWorld()->removeRigidBody(body.get());
    }
    void add(const btVector3& halfExtents, const btVector3& centre, uint32_t mask = 0xFF)
    {
        shapes.push_back(std::make_unique<btBoxShape>(halfExtents));
        auto body = std::make_unique<btRigidBody>(0.0f, nullptr, shapes.back().get());
        body->setWorldTransform(btTransform(btQuaternion::getIdentity(), centre));
        context.getWorld()->addRigidBody(body.get(), static_cast<int16_t>(mask & 0xFFFF),
                                         static_cast<int16_t>(mask >> 16));
        bodies.push_back(std::move(body));
    }
    // A slab whose top lies at the height, wide enough for any window here.
    void addFloor(float top, uint32_t mask = 0xFF) { add(btVector3(2000, 0.5f, 2000), btVector3(0, top - 0.5f, 0), mask); }
    Context& context;
    std::vector<std::unique_ptr<btBoxShape>> shapes;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
};

// Every vertex of the window at that height.
void fill(LowResHeightWindow& window, float height)
{
    for (uint32_t r = 0; r < window.getVerticesZ(); ++r)
        for (uint32_t c = 0; c < window.getVerticesX(); ++c)
            window.refreshVertex(c, r, height);
}

std::vector<std::pair<uint32_t, uint32_t>> validVertices(const LowResHeightWindow& window)
{
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (uint32_t r = 0; r < window.getVerticesZ(); ++r)
        for (uint32_t c = 0; c < window.getVerticesX(); ++c)
            if (window.getVertex(c, r).valid)
                out.emplace_back(c, r);
    return out;
}
} // namespace

TEST(LowResHeightWindowTest, TheWindowCentresOnTheViewerAndKeepsWhatBothWindowsCover)
{
    LowResHeightWindow window(32, 32, 0xFF, 1, 4.0f);
    window.move(Vector3(1.9f, 7.0f, 1.9f));
    EXPECT_EQ(window.getOriginX(), -16);
    EXPECT_EQ(window.getOriginZ(), -16);
    // Each vertex carries its world column and row in its height.
    const auto tag = [](int64_t x, int64_t z) { return float(x * 1000 + z); };
    for (uint32_t r = 0; r < 33; ++r)
        for (uint32_t c = 0; c < 33; ++c)
            window.refreshVertex(c, r, tag(int64_t(window.getOriginX()) + c, int64_t(window.getOriginZ()) + r));

    struct Move
    {
        Vector3 viewer;
        int32_t originX, originZ;
    } moves[] = {
        {{2.1f, 7.0f, 1.9f}, -15, -16}, // one column to the right
        {{2.1f, 7.0f, -2.1f}, -15, -17}, // one row back: the rows are read from the far end
        {{-4.1f, 7.0f, 3.9f}, -17, -15}, // two back in x, two on in z
    };
    for (const Move& move : moves) {
        const int32_t oldX = window.getOriginX();
        const int32_t oldZ = window.getOriginZ();
        window.move(move.viewer);
        ASSERT_EQ(window.getOriginX(), move.originX);
        ASSERT_EQ(window.getOriginZ(), move.originZ);
        for (uint32_t r = 0; r < 33; ++r) {
            for (uint32_t c = 0; c < 33; ++c) {
                const int64_t x = int64_t(move.originX) + c;
                const int64_t z = int64_t(move.originZ) + r;
                // Only what lay inside the old window and was valid there survives.
                const bool kept = x >= oldX && x <= oldX + 32 && z >= oldZ && z <= oldZ + 32 &&
                                  x >= -16 && x <= 16 && z >= -16 && z <= 16;
                const LowResHeightWindow::Vertex& vertex = window.getVertex(c, r);
                ASSERT_EQ(vertex.valid, kept) << c << ", " << r;
                if (kept) {
                    EXPECT_EQ(vertex.height, tag(x, z));
                }
            }
        }
        // Every cell still valid has the largest height of its valid corners.
        for (uint32_t r = 0; r < 32; ++r) {
            for (uint32_t c = 0; c < 32; ++c) {
                float best = -1e30f;
                for (uint32_t k = 0; k < 4; ++k) {
                    const LowResHeightWindow::Vertex& v = window.getVertex(c + (k & 1), r + (k >> 1));
                    if (v.valid)
                        best = std::max(best, v.height);
                }
                if (best > -1e30f) {
                    ASSERT_TRUE(window.getCell(c, r).valid) << c << ", " << r;
                    EXPECT_EQ(window.getCell(c, r).maxHeight, best);
                }
            }
        }
    }
    // The first move kept 31 columns of cells and lost one column of vertices.
    LowResHeightWindow single(32, 32, 0xFF, 1, 4.0f);
    single.move(Vector3(1.9f, 0.0f, 1.9f));
    fill(single, 3.0f);
    single.move(Vector3(2.1f, 0.0f, 1.9f));
    uint32_t invalidVertices = 0;
    for (uint32_t r = 0; r < 33; ++r)
        for (uint32_t c = 0; c < 33; ++c)
            invalidVertices += single.getVertex(c, r).valid ? 0 : 1;
    EXPECT_EQ(invalidVertices, 33u);
    for (uint32_t r = 0; r < 33; ++r)
        EXPECT_FALSE(single.getVertex(32, r).valid);
    // The new column of cells still reads its kept left corners.
    for (uint32_t r = 0; r < 32; ++r)
        EXPECT_TRUE(single.getCell(31, r).valid);

    // Without overlap every vertex goes and every cell is recomputed, to nothing.
    single.move(Vector3(1000.0f, 0.0f, 0.0f));
    EXPECT_TRUE(validVertices(single).empty());
    for (uint32_t r = 0; r < 32; ++r)
        for (uint32_t c = 0; c < 32; ++c)
            ASSERT_FALSE(single.getCell(c, r).valid);
}

TEST(LowResHeightWindowTest, AnEmptyCellTakesTheCornersOfItsLevelTwoBlockThenOfItsLevelFourBlock)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<std::pair<uint32_t, uint32_t>, float>> vertices;
        uint32_t column, row;
        bool valid;
        float maxHeight;
    } cases[] = {
        {"a level-2 block corner", {{{2, 2}, 7.0f}}, 3, 3, true, 7.0f},
        {"the far level-2 block corner", {{{4, 4}, 7.0f}}, 2, 2, true, 7.0f},
        {"an own corner before a higher block corner", {{{2, 2}, 7.0f}, {{3, 3}, 1.0f}}, 3, 3, true, 1.0f},
        {"level 4 when the level-2 block is empty", {{{4, 4}, 9.0f}}, 5, 6, true, 9.0f},
        {"the highest of the level-4 corners", {{{4, 4}, 9.0f}, {{8, 8}, 12.0f}}, 5, 6, true, 12.0f},
        {"a level-2 corner before a level-4 corner", {{{4, 4}, 9.0f}, {{4, 6}, 2.0f}}, 5, 6, true, 2.0f},
        {"a level-1 vertex is no block corner", {{{3, 3}, 5.0f}}, 5, 6, false, 0.0f},
        {"nothing near", {{{0, 0}, 5.0f}}, 5, 6, false, 0.0f},
    };
    for (const Case& c : cases) {
        LowResHeightWindow window(8, 8, 0xFF, 1, 1.0f);
        for (const auto& [at, height] : c.vertices)
            window.refreshVertex(at.first, at.second, height);
        EXPECT_EQ(window.getCell(c.column, c.row).valid, c.valid) << c.what;
        EXPECT_EQ(window.getCell(c.column, c.row).maxHeight, c.maxHeight) << c.what;
    }
}

TEST(LowResHeightWindowTest, ProbesGoDownFromFortyAboveTheViewerOverEighty)
{
    struct Case
    {
        float floorTop;
        uint32_t floorMask;
        float height;
    } cases[] = {
        {39.5f, 0xFF, 39.5f},
        {-39.5f, 0xFF, -39.5f},
        {-40.5f, 0xFF, -40.0f},   // out of reach: 40 below the viewer
        {0.0f, 0xFF00, -40.0f},   // not in the window's mask
    };
    for (const Case& c : cases) {
        Context context;
        Boxes boxes(context);
        boxes.addFloor(100.0f + c.floorTop, c.floorMask);
        LowResHeightWindow window(32, 32, 0xFF, 1, 4.0f);
        window.update(context, Vector3(1.9f, 100.0f, 1.9f), Vector3(0, 0, -1), Cone);
        // The first refresh of a fresh window probes the centre vertex, world (0, 0).
        ASSERT_EQ(validVertices(window), (std::vector<std::pair<uint32_t, uint32_t>>{{16, 16}}));
        EXPECT_NEAR(window.getVertex(16, 16).height, 100.0f + c.height, 1e-3f);
        EXPECT_EQ(window.getVertex(16, 16).stamp, 0u);
        EXPECT_EQ(window.getUpdateCounter(), 1u);
        // A level-4 vertex: the cells within four of it take its height through their blocks.
        for (uint32_t r = 0; r < 32; ++r) {
            for (uint32_t col = 0; col < 32; ++col) {
                const bool near = col >= 12 && col < 20 && r >= 12 && r < 20;
                ASSERT_EQ(window.getCell(col, r).valid, near) << col << ", " << r;
                if (near) {
                    EXPECT_EQ(window.getCell(col, r).maxHeight, window.getVertex(16, 16).height);
                }
            }
        }
    }
}

TEST(LowResHeightWindowTest, InvalidVerticesAheadAndNearComeFirstAndTiesGoInScanOrder)
{
    struct Case
    {
        Vector3 direction;
        std::vector<std::pair<uint32_t, uint32_t>> picks;
    } cases[] = {
        // Ahead along +z: the level-1 vertex in front, the two beside it and the level-2 one
        // two ahead all score 2, taken row by row.
        {{0, 0, 1}, {{16, 16}, {16, 17}, {15, 17}, {17, 17}, {16, 18}}},
        {{0, 0, -1}, {{16, 16}, {16, 15}, {16, 14}, {15, 15}, {17, 15}}},
        {{1, -5, 0}, {{16, 16}, {17, 16}, {17, 15}, {18, 16}, {17, 17}}},
        // Straight down there is no cone: every vertex costs 16 times its distance.
        {{0, -1, 0}, {{16, 16}, {16, 15}, {15, 16}, {17, 16}, {16, 17}}},
    };
    for (const Case& c : cases) {
        Context context;
        LowResHeightWindow window(32, 32, 0xFF, 1, 4.0f);
        std::vector<std::pair<uint32_t, uint32_t>> picks;
        for (size_t i = 0; i < c.picks.size(); ++i) {
            const auto before = validVertices(window);
            window.update(context, Vector3(1.9f, 0.0f, 1.9f), c.direction, Cone);
            ASSERT_EQ(window.getLastRefreshCount(), 1u);
            for (const auto& v : validVertices(window))
                if (std::find(before.begin(), before.end(), v) == before.end())
                    picks.push_back(v);
        }
        EXPECT_EQ(picks, c.picks) << c.direction.x << " " << c.direction.y << " " << c.direction.z;
    }
}

// When all are valid the stalest go first, the coarse levels aging at a half and a quarter
// of the pace; a vertex refreshed in this update is not stale, so even an endless refresh
// count probes each vertex at most once per update.
TEST(LowResHeightWindowTest, AHugeRefreshCountProbesEachVertexAtMostOncePerUpdate)
{
    Context context;
    Boxes boxes(context);
    boxes.addFloor(1.0f);
    LowResHeightWindow window(4, 4, 0xFF, 0xFFFFFFFFu, 1.0f);
    // World indices -2 .. 2: one level-4 vertex, eight of level 2 and sixteen of level 1.
    const uint32_t probes[] = {25, 16, 24, 16, 25, 16};
    for (uint32_t expected : probes) {
        window.update(context, Vector3(0.0f, 5.0f, 0.0f), Vector3(0, 0, 1), Cone);
        EXPECT_EQ(window.getLastRefreshCount(), expected);
    }
    EXPECT_EQ(window.getOriginX(), -2);
    EXPECT_NEAR(window.getVertex(2, 2).height, 1.0f, 1e-4f);

}

TEST(LowResHeightWindowTest, RaysMarchThroughTheCellsToTheFirstTopTheyPass)
{
    // Eight by eight cells of size 1 from world (0, 0), every top at 10.
    LowResHeightWindow window(8, 8, 0xFF, 1, 1.0f);
    fill(window, 10.0f);
    const float s3 = std::sqrt(3.0f);
    const Vector3 diagonal = Vector3(1, -1, 1) * (1.0f / s3);
    struct Case
    {
        const char* what;
        Vector3 origin, direction;
        float maxDistance, distance;
    } cases[] = {
        {"straight down", {2.5f, 30, 2.5f}, {0, -1, 0}, 100, 20},
        {"straight down, too short", {2.5f, 30, 2.5f}, {0, -1, 0}, 15, 15},
        {"outside, pointing away", {-5, 30, 2.5f}, {-1, 0, 0}, 100, 100},
        {"outside, level below the tops: the entry", {-5, 5, 2.5f}, {1, 0, 0}, 100, 5},
        {"outside, the entry beyond the maximum", {-5, 5, 2.5f}, {1, 0, 0}, 4, 4},
        {"level above the tops", {-5, 15, 2.5f}, {1, 0, 0}, 100, 100},
        {"descending into the window through x", {-3, 15, -1}, diagonal, 100, 5 * s3},
        {"through x, then z", {-3, 16, -5}, diagonal, 100, 6 * s3},
        {"z advance past the maximum", {-3, 16, -5}, diagonal, 4.5f * s3, 4.5f * s3},
        {"starting below the top", {4.5f, 3, 4.5f}, {0, 1, 0}, 100, 0},
        {"leaving before the top", {0.5f, 14, 0.5f}, Vector3(1, -0.1f, 1) * (1.0f / std::sqrt(2.01f)), 100, 100},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(window.raycast(c.origin, c.direction, c.maxDistance), c.distance, 1e-4f) << c.what;

    // An empty window is hit nowhere; broken input gives the maximum.
    LowResHeightWindow empty(8, 8, 0xFF, 1, 1.0f);
    EXPECT_EQ(empty.raycast(Vector3(2.5f, 30, 2.5f), Vector3(0, -1, 0), 100), 100);
    EXPECT_EQ(window.raycast(Vector3(NAN, 30, 2.5f), Vector3(0, -1, 0), 100), 100);
    EXPECT_EQ(window.raycast(Vector3(2.5f, 30, 2.5f), Vector3(0, 0, 0), 100), 100);
}

TEST(LowResHeightWindowTest, OnlyWindowsOfOneTo1024CellsOfAFinitePositiveSizeAreValid)
{
    struct Case
    {
        int64_t x, z;
        float size;
        bool valid;
    } cases[] = {
        {32, 32, 4, true},   {1, 1024, 0.5f, true}, {0, 32, 4, false},        {-1, 32, 4, false},
        {1025, 32, 4, false}, {32, 4294967295, 4, false}, {32, 32, 0, false}, {32, 32, -4, false},
        {32, 32, NAN, false}, {32, 32, INFINITY, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LowResHeightWindow::isValidWindow(c.x, c.z, c.size), c.valid) << c.x << " " << c.z << " " << c.size;
    // A viewer far away over tiny cells, or not finite, breaks nothing.
    Context context;
    LowResHeightWindow window(4, 4, 0xFF, 4, 1e-30f);
    window.update(context, Vector3(1e30f, 0, -1e30f), Vector3(0, 0, 1), Cone);
    EXPECT_EQ(window.getLastRefreshCount(), 4u);
    window.update(context, Vector3(NAN, 0, 0), Vector3(0, 0, 1), Cone);
    EXPECT_EQ(window.getLastRefreshCount(), 0u);
}

namespace
{
// The engine's own terrain over samples made here.
struct SampleTerrain : BaseTerrain
{
    template <typename Height>
    SampleTerrain(uint32_t side, float heightScale, float unitsPerPixel, Height height)
    {
        m_heights = new uint16_t[size_t(side) * side];
        m_heightMapSize = side;
        m_halfHeightMapSize = float(side - 1) / 2.0f;
        setHeightScale(heightScale);
        setUnitsPerPixel(unitsPerPixel);
        for (uint32_t r = 0; r < side; ++r)
            for (uint32_t c = 0; c < side; ++c)
                m_heights[c + r * side] = uint16_t(std::lround(height(float(c), float(r)) / getHeightUnit()));
    }
};

// A terrain node that scripts can name: a registered entity holding the terrain.
struct TerrainNode : Entity, FakeNode
{
    template <typename Height>
    TerrainNode(uint32_t side, float heightScale, float unitsPerPixel, Height height)
        : Entity("terrain", true), terrain(side, heightScale, unitsPerPixel, height)
    {
        auto body = std::make_unique<Bt2PhysicsRBObject>(nullptr);
        body->setFlags(body->getFlags() | PhysicsObject::STATIC | PhysicsObject::COLLISION);
        body->setCollisionMask(0xFF);
        object = std::move(body);
    }
    uint32_t getNodeEntityId() const override { return getId(); }
    IPhysicsTerrain* getNodeTerrain() override { return &terrain; }
    SampleTerrain terrain;
};

// A registered node that holds no terrain.
struct PlainNode : Entity, FakeNode
{
    PlainNode() : Entity("plain", true) {}
    uint32_t getNodeEntityId() const override { return getId(); }
};

// A plane in samples, 0.1 per column and 0.01 per row.
float slope(float column, float row) { return 0.1f * column + 0.01f * row; }

// A terrain node turned a quarter about y and moved to (100, 0, 50): world x = local z + 100,
// world z = 50 - local x. Two units per sample, 129 samples.
std::unique_ptr<TerrainNode> turnedTerrain()
{
    auto node = std::make_unique<TerrainNode>(129, 65.535f, 2.0f, slope);
    Matrix44 m;
    m.m[0] = 0.0f, m.m[2] = -1.0f;
    m.m[8] = 1.0f, m.m[10] = 0.0f;
    m.m[12] = 100.0f, m.m[14] = 50.0f;
    node->local = m;
    return node;
}

float turnedTerrainHeight(float x, float z) { return slope((50.0f - z) / 2.0f + 64.0f, (x - 100.0f) / 2.0f + 64.0f); }
} // namespace

// Spheres under the viewer and one radius of sphere 0 away along +x, -x, +z, -z, from the
// terrain's height up to what the probe meets within 40 above it.
TEST(LowResCollisionHandlerTest, SpheresStandOnTheTerrainAroundTheViewer)
{
    Context context;
    Boxes boxes(context);
    boxes.add(btVector3(6, 5, 6), btVector3(110, 10, 40)); // its top at 15
    auto node = turnedTerrain();
    const float offsetX[] = {0, 1, -1, 0, 0};
    const float offsetZ[] = {0, 0, 0, 1, -1};
    struct Case
    {
        uint32_t count, built;
    } cases[] = {{5, 5}, {3, 3}, {9, 5}, {0, 0}};
    for (const Case& c : cases) {
        LowResCollisionHandler handler(8, 8, 0xFF, 0, 0xFF, c.count, 4.0f);
        EXPECT_EQ(handler.getSphereCount(), c.built);
        EXPECT_EQ(handler.getActiveSpheres(), 0u);
        handler.setTerrainRootNode(node.get());
        handler.update(context, Vector3(110, 30, 40), Vector3(0, 0, -1), Cone);
        ASSERT_EQ(handler.getActiveSpheres(), c.built);
        const float radius0 = (15.0f - turnedTerrainHeight(110, 40)) / 2.0f;
        for (uint32_t i = 0; i < LowResCollisionHandler::MaxSpheres; ++i) {
            const BoundingSphere& sphere = handler.getSphere(i);
            if (i >= c.built) {
                EXPECT_EQ(sphere.getRadius(), 0.0f);
                EXPECT_EQ(sphere.getCenter(), Vector3());
                continue;
            }
            const float x = 110 + radius0 * offsetX[i];
            const float z = 40 + radius0 * offsetZ[i];
            const float h = turnedTerrainHeight(x, z);
            EXPECT_NEAR(sphere.getCenter().x, x, 1e-4f) << i;
            EXPECT_NEAR(sphere.getCenter().z, z, 1e-4f) << i;
            EXPECT_NEAR(sphere.getCenter().y, (h + 15.0f) / 2.0f, 1e-3f) << i;
            EXPECT_NEAR(sphere.getRadius(), (15.0f - h) / 2.0f, 1e-3f) << i;
        }
    }
    // Away from the box the probe meets nothing: flat spheres on the terrain.
    LowResCollisionHandler open(8, 8, 0xFF, 0, 0xFF, 5, 4.0f);
    open.setTerrainRootNode(node.get());
    open.update(context, Vector3(80, 30, 60), Vector3(0, 0, -1), Cone);
    EXPECT_NEAR(open.getSphere(0).getRadius(), 0.0f, 1e-5f);
    EXPECT_NEAR(open.getSphere(0).getCenter().y, turnedTerrainHeight(80, 60), 1e-4f);
}

TEST(LowResCollisionHandlerTest, RaysStopAtSpheresAheadOrAroundTheOriginButNotBehindIt)
{
    Context context;
    Boxes boxes(context);
    boxes.add(btVector3(6, 5, 6), btVector3(110, 10, 40));
    auto node = turnedTerrain();
    // No window refreshes: the spheres alone answer.
    LowResCollisionHandler handler(8, 8, 0xFF, 0, 0xFF, 5, 4.0f);
    handler.setTerrainRootNode(node.get());
    handler.update(context, Vector3(110, 30, 40), Vector3(0, 0, -1), Cone);
    const BoundingSphere& sphere0 = handler.getSphere(0);
    const float top0 = sphere0.getCenter().y + sphere0.getRadius();
    struct Case
    {
        const char* what;
        Vector3 origin, direction;
        float distance;
    } cases[] = {
        {"down onto sphere 0", {110, 30, 40}, {0, -1, 0}, 30 - top0},
        {"sphere 0 behind the origin", {110, 30, 40}, {0, 1, 0}, 100},
        {"past every sphere", {110, 30, 40}, {1, 0, 0}, 100},
        {"inside sphere 0, upwards", sphere0.getCenter(), {0, 1, 0}, 0},
        {"inside sphere 0, sideways", sphere0.getCenter() + Vector3(0.5f, 0, 0), {-1, 0, 0}, 0},
        {"beside them all", {140, 30, 40}, {0, -1, 0}, 100},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(handler.raycast(c.origin, c.direction, 100), c.distance, 1e-3f) << c.what;
}

// The terrain is looked up by its entity id at each update: one that is gone, or none at
// all, leaves the spheres inactive and the window alone answers.
TEST(LowResCollisionHandlerTest, WithoutATerrainTheWindowAloneAnswers)
{
    Context context;
    Boxes boxes(context);
    boxes.add(btVector3(6, 5, 6), btVector3(110, 10, 40));
    // One update refreshes every vertex of the window.
    const auto makeHandler = [] { return std::make_unique<LowResCollisionHandler>(16, 16, 0xFF, 1000, 0xFF, 5, 1.0f); };
    const Vector3 viewer(110, 30, 40);
    const Vector3 down(0, -1, 0);
    // 1 beside the box's edge: a sphere would stop this drop, the window lets it fall.
    const Vector3 besideBox(117.0f, 30, 40);

    auto handler = makeHandler();
    handler->update(context, viewer, down, Cone);
    EXPECT_EQ(handler->getActiveSpheres(), 0u);
    EXPECT_NEAR(handler->raycast(Vector3(110, 30, 40), down, 100), 15, 1e-3f);
    EXPECT_NEAR(handler->raycast(besideBox, down, 100), 40, 1e-3f); // the probes' floor 40 below

    auto node = turnedTerrain();
    handler->setTerrainRootNode(node.get());
    handler->update(context, viewer, down, Cone);
    EXPECT_EQ(handler->getActiveSpheres(), 5u);
    EXPECT_LT(handler->raycast(besideBox, down, 100), 20.0f);
    node.reset();
    handler->update(context, viewer, down, Cone);
    EXPECT_EQ(handler->getActiveSpheres(), 0u);
    EXPECT_NEAR(handler->raycast(besideBox, down, 100), 40, 1e-3f);

    struct Case
    {
        const char* what;
        std::function<std::unique_ptr<FakeNode>()> make;
    } cases[] = {
        {"a node that is no terrain", [] { return std::unique_ptr<FakeNode>(new PlainNode); }},
        {"a node without an entity id",
         [] { return std::unique_ptr<FakeNode>(new physicstest::FakeNode); }},
        // A terrain scaled to nothing in x has no inverse.
        {"a terrain whose matrix cannot be inverted",
         [] {
             auto flat = turnedTerrain();
             flat->local.m[0] = flat->local.m[1] = flat->local.m[2] = 0.0f;
             return std::unique_ptr<FakeNode>(flat.release());
         }},
    };
    for (const Case& c : cases) {
        auto other = c.make();
        auto fresh = makeHandler();
        fresh->setTerrainRootNode(other.get());
        fresh->update(context, viewer, down, Cone);
        EXPECT_EQ(fresh->getActiveSpheres(), 0u) << c.what;
        EXPECT_NEAR(fresh->raycast(besideBox, down, 100), 40, 1e-3f) << c.what;
    }
}

// Script values reach the creation unchecked: a bad window leaves no handler, not even the
// one before it.
TEST(LowResCollisionHandlerTest, ThePhysicsManagerMakesHandlersOnlyForSoundWindows)
{
    PhysicsManager& physics = PhysicsManager::getInstance();
    ASSERT_TRUE(physics.createLowResCollisionHandler(32, 32, 0xFF, 4, 0xFF00, 9, 4.0f));
    const LowResCollisionHandler* handler = physics.getLowResCollisionHandler();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->getSphereCount(), 5u);
    EXPECT_EQ(handler->getSphereProbeMask(), 0xFF00u);
    EXPECT_EQ(handler->getWindow().getCellsX(), 32u);
    EXPECT_EQ(handler->getWindow().getVerticesZ(), 33u);
    EXPECT_EQ(handler->getWindow().getCellSize(), 4.0f);
    EXPECT_EQ(handler->getWindow().getProbeMask(), 0xFF);
    physics.updateLowResCollisionHandler(Vector3(2.1f, 0, 1.9f), Vector3(0, 0, -1), Cone);
    EXPECT_EQ(handler->getWindow().getOriginX(), -15);
    EXPECT_EQ(handler->getWindow().getOriginZ(), -16);
    EXPECT_EQ(handler->getWindow().getLastRefreshCount(), 4u);

    struct Case
    {
        int32_t x, z;
        float size;
    } cases[] = {{0, 32, 4}, {-1, 32, 4}, {1025, 32, 4}, {32, 0, 4}, {32, 32, 0}, {32, 32, -4}, {32, 32, NAN},
                 {32, 32, INFINITY}};
    for (const Case& c : cases) {
        ASSERT_TRUE(physics.createLowResCollisionHandler(32, 32, 0xFF, 4, 0xFF, 5, 4.0f));
        test::LogCapture log;
        EXPECT_FALSE(physics.createLowResCollisionHandler(c.x, c.z, 0xFF, 4, 0xFF, 5, c.size));
        EXPECT_EQ(physics.getLowResCollisionHandler(), nullptr) << c.x << " " << c.z << " " << c.size;
        EXPECT_TRUE(log.contains("Error (physics): Invalid low resolution collision window")) << c.x;
        physics.updateLowResCollisionHandler(Vector3(), Vector3(0, 0, -1), Cone);
    }
    // Negative counts are huge unsigned ones: every sphere, and refreshes bounded by the
    // window (of its nine vertices the two corners behind the viewer score no better than
    // the starting bound, so they wait until he turns).
    ASSERT_TRUE(physics.createLowResCollisionHandler(2, 2, 0xFF, -1, 0xFF, -1, 4.0f));
    EXPECT_EQ(physics.getLowResCollisionHandler()->getSphereCount(), 5u);
    physics.updateLowResCollisionHandler(Vector3(), Vector3(0, 0, -1), Cone);
    EXPECT_EQ(physics.getLowResCollisionHandler()->getWindow().getLastRefreshCount(), 7u);
    // Turned round: those two, then the six stale level-1 vertices (not the level-4 centre).
    physics.updateLowResCollisionHandler(Vector3(), Vector3(0, 0, 1), Cone);
    EXPECT_EQ(physics.getLowResCollisionHandler()->getWindow().getLastRefreshCount(), 8u);
    physics.destroyLowResCollisionHandler();
    EXPECT_EQ(physics.getLowResCollisionHandler(), nullptr);
    ASSERT_TRUE(physics.createLowResCollisionHandler(32, 32, 0xFF, 4, 0xFF, 5, 4.0f));
    physics.waitForSimulation();
    physics.destroyContext();
    EXPECT_EQ(physics.getLowResCollisionHandler(), nullptr);
}

namespace
{
// Gentle hills of at most 8 high over 257 samples, one unit apart, centred on the origin.
float hills(float column, float row) { return 5.0f + 3.0f * std::sin(0.05f * column) * std::cos(0.04f * row); }

struct BoxRecord
{
    btVector3 halfExtents, centre;
    float top() const { return centre.y() + halfExtents.y(); }
    // How far a point in x and z lies from the box's outline, inside or out.
    float outlineDistance(float x, float z) const
    {
        const float dx = std::fabs(x - centre.x()) - halfExtents.x();
        const float dz = std::fabs(z - centre.z()) - halfExtents.z();
        if (dx <= 0 && dz <= 0)
            return std::min(-dx, -dz);
        return std::sqrt(std::max(dx, 0.0f) * std::max(dx, 0.0f) + std::max(dz, 0.0f) * std::max(dz, 0.0f));
    }
};
} // namespace

// Bullet itself judges the approximation: on a fully refreshed static scene each drop lands
// within one cell of where a stock world of the same bodies, asked with a stock ray test,
// puts it, wherever the surface is smooth at the scale of a cell.
TEST(LowResCollisionHandlerTest, DropsLandWithinACellOfWhereBulletPutsThem)
{
    const BoxRecord records[] = {
        {{4, 6, 4}, {12, 6, 8}},
        {{5, 7.5f, 3}, {-14, 7.5f, -10}},
        {{3, 5, 6}, {6, 5, -18}},
    };
    TerrainNode terrain(257, 65.535f, 1.0f, hills);
    Context context;
    context.addTerrainBody(&terrain);
    Boxes boxes(context);
    for (const BoxRecord& record : records)
        boxes.add(record.halfExtents, record.centre);

    // The stock world: Bullet's heightfield of the same samples (centred between 0 and the
    // maximum height) and the same boxes.
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &configuration);
    const float maxHeight = terrain.terrain.getHeightScale();
    btHeightfieldTerrainShape field(257, 257, terrain.terrain.getHeights(), terrain.terrain.getHeightUnit(), 0.0f,
                                    maxHeight, 1, PHY_SHORT, false);
    btCollisionObject ground;
    ground.setCollisionShape(&field);
    ground.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, maxHeight / 2, 0)));
    world.addCollisionObject(&ground);
    std::vector<std::unique_ptr<btBoxShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> objects;
    for (const BoxRecord& record : records) {
        shapes.push_back(std::make_unique<btBoxShape>(record.halfExtents));
        objects.push_back(std::make_unique<btCollisionObject>());
        objects.back()->setCollisionShape(shapes.back().get());
        objects.back()->setWorldTransform(btTransform(btQuaternion::getIdentity(), record.centre));
        world.addCollisionObject(objects.back().get());
    }

    // 64 x 64 cells of 1 around a viewer on open ground, refreshed whole in one update.
    LowResCollisionHandler handler(64, 64, 0xFF, 100000, 0xFF, 5, 1.0f);
    handler.setTerrainRootNode(&terrain);
    handler.update(context, Vector3(0, 20, 0), Vector3(0, 0, -1), Cone);
    ASSERT_EQ(handler.getActiveSpheres(), 5u);
    ASSERT_EQ(handler.getWindow().getLastRefreshCount(), 65u * 65u);

    const float maxDistance = 60.0f;
    const Vector3 direction = Vector3(0.15f, -1.0f, 0.1f) * (1.0f / std::sqrt(1.0325f));
    uint32_t compared = 0;
    uint32_t onBoxes = 0;
    for (float z = -28.0f; z <= 28.0f; z += 1.75f) {
        for (float x = -28.0f; x <= 28.0f; x += 1.75f) {
            const Vector3 origin(x, 30.0f, z);
            const btVector3 from(origin.x, origin.y, origin.z);
            const btVector3 to = from + btVector3(direction.x, direction.y, direction.z) * maxDistance;
            btCollisionWorld::ClosestRayResultCallback stock(from, to);
            world.rayTest(from, to, stock);
            ASSERT_TRUE(stock.hasHit());
            const float expected = stock.m_closestHitFraction * maxDistance;
            // Smooth at cell scale: neither the hit nor where the ray sinks below a box's top
            // lies near that box's outline.
            bool smooth = true;
            bool onBox = false;
            for (const BoxRecord& record : records) {
                const Vector3 hit = origin + direction * expected;
                const Vector3 sink = origin + direction * ((origin.y - record.top()) / -direction.y);
                smooth = smooth && record.outlineDistance(hit.x, hit.z) > 1.5f &&
                         record.outlineDistance(sink.x, sink.z) > 1.5f;
                onBox = onBox || std::fabs(hit.y - record.top()) < 1e-3f;
            }
            if (!smooth)
                continue;
            ++compared;
            onBoxes += onBox ? 1 : 0;
            EXPECT_NEAR(handler.raycast(origin, direction, maxDistance), expected, 1.0f) << x << ", " << z;
        }
    }
    EXPECT_GT(compared, 700u) << onBoxes;
    EXPECT_GT(onBoxes, 15u) << compared;
    for (auto& object : objects)
        world.removeCollisionObject(object.get());
    world.removeCollisionObject(&ground);
}
