/*
 * Builds small Bullet worlds inside a Bt2ScenegraphPhysicsContext and checks what its debug view
 * leaves in the DebugRenderer's buffers. ViewBody and CookedHull supply the user pointers the view
 * follows: from body to node, and from shape to the record whose key names a hull cache entry.
 * Tests run a whole pass with drawDebugView() or processCommands(), or call a single hull or
 * vehicle draw directly. Two states outlive a draw: the line and point buffers, emptied by
 * debug.clear(), and the hull cache, whose entries age by passes. Whatever a test registers in the
 * world or simulation by raw pointer must be taken out before it is destroyed.
 */
#include "engine/physics/Bt2D6Joint.h"
#include "engine/physics/Bt2DebugDraw.h"
#include "engine/physics/Bt2HeightfieldTerrainShape.h"
#include "engine/physics/Bt2PhysicsContextSimulation.h"
#include "engine/physics/Bt2RaycastVehicle.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/Bt2ShapeRecords.h"
#include "engine/render/DebugRenderer.h"
#include "engine/render/PhysicsDebugRendererAdapter.h"
#include "tests/engine/physics/PhysicsTestSupport.h"
#include "tests/support/FakeShaderManager.h"
#include "tests/support/RecordingRenderDevice.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btConvexPointCloudShape.h>
#include <BulletCollision/CollisionShapes/btTriangleMesh.h>
#include <LinearMath/btConvexHullComputer.h>
#include <LinearMath/btDefaultMotionState.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
using Context = Bt2ScenegraphPhysicsContext;
using physicstest::FakeNode;

// Two vertices of three position and four colour floats each; a point is one such vertex.
constexpr size_t FloatsPerLine = 14;
constexpr size_t FloatsPerPoint = 7;

// The corners of a unit cube about the origin.
btVector3 CubePoints[8] = {{-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {-0.5f, 0.5f, -0.5f}, {0.5f, 0.5f, -0.5f},
                           {-0.5f, -0.5f, 0.5f},  {0.5f, -0.5f, 0.5f},  {-0.5f, 0.5f, 0.5f},  {0.5f, 0.5f, 0.5f}};

// A cooked hull as the shape caches leave it: the unscaled shape with its record, and a
// scaled instance sharing its points.
struct CookedHull
{
    // Only the key varies between instances; a key of 0 makes a shape that has a record but cannot
    // be cached. The shapes point to members of the same object, so a copied CookedHull would
    // still refer to the records of the one it was copied from.
    explicit CookedHull(uint64_t key) : unscaled(CubePoints, 8, btVector3(1, 1, 1)), scaled(CubePoints, 8, btVector3(2, 1, 3))
    {
        info.entry.key = key;
        unscaled.setUserPointer(&info);
        // The scaled shape has no key of its own. It is reached through source, the unscaled shape
        // and that shape's record, which is how both come to share one cache entry.
        scaledInfo.source = &unscaled;
        scaled.setUserPointer(&scaledInfo);
    }
    btConvexPointCloudShape unscaled;
    btConvexPointCloudShape scaled;
    ConvexShapeInfo info;
    ScaledShapeInfo scaledInfo;
};

// A body of the context's world with its user data, as the context adds one.
struct ViewBody
{
    // withMotionState also decides the mass: 1 gives a dynamic body, while 0 gives what Bullet
    // treats as a static one.
    ViewBody(Context& owner, btCollisionShape* shape, const btVector3& position, bool withMotionState)
        : context(owner)
    {
        const btTransform transform(btQuaternion::getIdentity(), position);
        if (withMotionState)
            motionState = std::make_unique<btDefaultMotionState>(transform);
        body = std::make_unique<btRigidBody>(withMotionState ? 1.0f : 0.0f, motionState.get(), shape,
                                             btVector3(1, 1, 1));
        // A body built without a motion state starts at the identity transform, so the position
        // has to be set here, before the body enters the world.
        body->setWorldTransform(transform);
        userData.flags = Context::TransformUserData::HasNode;
        userData.node = &node;
        body->setUserPointer(&userData);
        context.getWorld()->addRigidBody(body.get());
    }
    // The world keeps a raw pointer, so the body leaves it before the members are destroyed. The
    // context must therefore outlive each ViewBody.
    ~ViewBody() { context.getWorld()->removeRigidBody(body.get()); }
    Context& context;
    FakeNode node;
    Context::TransformUserData userData;
    // Declared before body so that it is destroyed after it; the body holds a plain pointer to the
    // motion state.
    std::unique_ptr<btDefaultMotionState> motionState;
    std::unique_ptr<btRigidBody> body;
};

struct PhysicsDebugViewFixture : ::testing::Test
{
    test::FakeShaderManager shaders;
    test::RecordingRenderDevice device;
    DebugRenderer debug{&device};
    PhysicsDebugRendererAdapter adapter{debug};
    Context context;
    CookedHull hull{5};

    PhysicsDebugViewFixture()
    {
        debug.setCategoryMask(64);
        // A view box of ±100 around the origin.
        Matrix44 viewProjection;
        // A coordinate of 100 maps to 1, the edge of the clip box. Bodies at x = 500 therefore
        // land at 5, outside, and those at z = 10 at 0.1, well inside.
        viewProjection.m[0] = 0.01f;
        viewProjection.m[5] = 0.01f;
        viewProjection.m[10] = 0.01f;
        debug.setCamera(Matrix44(), viewProjection);
        context.setDebugRenderer(&adapter);
    }
    ~PhysicsDebugViewFixture() override { context.fetchResults(); }

    // Counts the depth-tested set only, over everything drawn since the last clear.
    size_t lineCount() const { return debug.getDepthTestedSet().lines.size() / FloatsPerLine; }
    size_t pointCount() const { return debug.getDepthTestedSet().points.size() / FloatsPerPoint; }
    // The colour of the first vertex of line i.
    const float* lineColor(size_t i) const { return &debug.getDepthTestedSet().lines[i * FloatsPerLine + 3]; }

    // Undirected edges of the hull Bullet computes for the cube.
    static size_t bulletHullEdges()
    {
        btConvexHullComputer computer;
        // The stride is that of btVector3, which carries a fourth padding float, and not three
        // floats. Both shrink arguments are zero, so the hull keeps its full size.
        computer.compute(&CubePoints[0].x(), sizeof(btVector3), 8, 0.0f, 0.0f);
        // The computer stores each edge as two half-edges, one per direction: 24 for the cube,
        // which makes 12 edges.
        return static_cast<size_t>(computer.edges.size()) / 2;
    }
};
} // namespace

TEST_F(PhysicsDebugViewFixture, HullEdgesAreCachedOncePerCookedShapeAndDrawnAsMarginQuads)
{
    ViewBody awake(context, &hull.unscaled, btVector3(0, 0, 10), true);
    context.debugDrawConvexShape(awake.body->getWorldTransform(), awake.body.get(), &hull.unscaled);
    const size_t edges = bulletHullEdges();
    ASSERT_EQ(context.getDebugHullCache().entries.size(), 1u);
    // An entry holds four vectors per edge, the two end points and the normals of the two
    // adjoining faces. Drawing makes four lines of them, so the cube gives 48 vectors and also 48
    // lines.
    EXPECT_EQ(static_cast<size_t>(context.getDebugHullCache().entries.at(5).edges.size()), 4 * edges);
    EXPECT_EQ(lineCount(), 4 * edges);
    ASSERT_EQ(pointCount(), 1u);
    // The single point is the body's centre: float 2 is its z and float 6 its alpha.
    EXPECT_FLOAT_EQ(debug.getDepthTestedSet().points[2], 10.0f);
    EXPECT_FLOAT_EQ(debug.getDepthTestedSet().points[6], 0.4f);
    EXPECT_FLOAT_EQ(lineColor(0)[0], 1.0f);
    EXPECT_FLOAT_EQ(lineColor(0)[1], 0.217f);
    EXPECT_FLOAT_EQ(lineColor(0)[2], 0.047f);
    // Every line end lies on the cube pushed out by the margin along one face normal.
    const float margin = hull.unscaled.getMargin();
    // This is a reference, so after the clear and the second draw below it shows the new lines.
    const DebugRenderer::Floats& lines = debug.getDepthTestedSet().lines;
    for (size_t i = 0; i < lineCount(); ++i)
        for (size_t end = 0; end < 2; ++end) {
            const float* p = &lines[i * FloatsPerLine + end * 7];
            // Taking the largest coordinate avoids having to know which face pushed the end out.
            // The corner (0.5, 0.5, 0.5) moved along +x has 0.5 + margin in x and 0.5 elsewhere.
            // The 10 removes the body's own position.
            const float extent = std::max({std::fabs(p[0]), std::fabs(p[1]), std::fabs(p[2] - 10.0f)});
            EXPECT_NEAR(extent, 0.5f + margin, 1e-4f);
        }

    // The scaled instance shares the entry; a sleeping body draws in the dim colour.
    debug.clear();
    awake.body->setActivationState(ISLAND_SLEEPING);
    // The shape drawn is the one passed in, although the body itself still carries the unscaled
    // hull.
    context.debugDrawConvexShape(awake.body->getWorldTransform(), awake.body.get(), &hull.scaled);
    EXPECT_EQ(context.getDebugHullCache().entries.size(), 1u);
    EXPECT_EQ(lineCount(), 4 * edges);
    EXPECT_FLOAT_EQ(lineColor(0)[0], 0.4f);
    float maxX = 0.0f;
    for (size_t i = 0; i < lineCount(); ++i)
        maxX = std::max(maxX, lines[i * FloatsPerLine]);
    // The margin is added after scaling and is not scaled itself: 0.5 * 2 gives 1.0, and the
    // margin comes on top.
    EXPECT_NEAR(maxX, 1.0f + hull.scaled.getMargin(), 1e-4f);
}

// The lines go out in packed pairs and the normals are normalised four at a time; a start 8
// bytes off a 16-byte boundary (after an odd count of lines), a last unpaired line or edge and a
// normal too short to normalise are handled one by one. Wherever the lines start, they are the
// margin quads of the cached edges to the bit, and the lines before them stay as they were.
TEST_F(PhysicsDebugViewFixture, HullLinesAreTheMarginQuadsWhereverTheyStartInTheRenderersLines)
{
    ViewBody awake(context, &hull.scaled, btVector3(1, 2, 10), true);
    // The hull is placed by this rotated pose, passed to the draw call, and not by the body's own
    // unrotated transform; the body supplies the state that picks the colour.
    const btTransform pose(btQuaternion(btVector3(1, 2, 3).normalized(), 0.7f), btVector3(1, 2, 10));
    // A triangular prism has three edges at each end and three along its length, nine in all, so
    // one is left over when edges are taken in pairs.
    const std::vector<btVector3> prism = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
    const std::vector<btVector3> cube(std::begin(CubePoints), std::end(CubePoints));
    struct Case
    {
        const char* what;
        const std::vector<btVector3>& points;
        btVector3 scale;
        size_t edges;
    };
    const Case cases[] = {
        {"scaled cube", cube, btVector3(2, 1, 3), 12},
        {"prism, an odd count of edges", prism, btVector3(1, 1, 1), 9},
        {"cube flattened to normals along x too short to normalise", cube, btVector3(1e-20f, 1, 1), 12},
    };
    // Each case gets a fresh key, 101 to 103, so none can pick up the cached edges of another case
    // or of the fixture's hull with key 5.
    uint64_t key = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Bullet takes a non-const pointer and keeps it without copying the points, so the vectors
        // have to outlive the shapes.
        btConvexPointCloudShape unscaled(const_cast<btVector3*>(c.points.data()), int(c.points.size()),
                                         btVector3(1, 1, 1));
        btConvexPointCloudShape scaled(const_cast<btVector3*>(c.points.data()), int(c.points.size()), c.scale);
        ConvexShapeInfo info;
        info.entry.key = ++key;
        unscaled.setUserPointer(&info);
        ScaledShapeInfo scaledInfo;
        scaledInfo.source = &unscaled;
        scaled.setUserPointer(&scaledInfo);
        // Unit scale draws the shape that owns the record, other scales an instance that finds it
        // through its source, so both routes to the cache are covered.
        btConvexPointCloudShape* drawn = c.scale == btVector3(1, 1, 1) ? &unscaled : &scaled;

        const float before[3] = {7, 8, 9};
        const float grey[4] = {0.5f, 0.5f, 0.5f, 0.5f};
        // Returns a copy of the hull's floats alone, after checking that the filler lines in front
        // still read 7, 8, 9 and four times 0.5 per vertex. A line takes 56 bytes, so one or three
        // fillers (56 or 168 bytes) move the start 8 bytes off a 16-byte boundary, while two (112
        // bytes) keep it on one.
        const auto draw = [&](size_t linesBefore) {
            debug.clear();
            for (size_t i = 0; i < linesBefore; ++i)
                debug.addLine(before, grey, before, grey, 64);
            context.debugDrawConvexShape(pose, awake.body.get(), drawn);
            const DebugRenderer::Floats& lines = debug.getDepthTestedSet().lines;
            for (size_t i = 0; i < FloatsPerLine * linesBefore; ++i)
                EXPECT_EQ(lines[i], i % 7 < 3 ? 7.0f + float(i % 7) : 0.5f) << linesBefore << " " << i;
            return std::vector<float>(lines.begin() + std::ptrdiff_t(FloatsPerLine * linesBefore), lines.end());
        };
        const std::vector<float> first = draw(0);
        const btAlignedObjectArray<btVector4>& edges = context.getDebugHullCache().entries.at(key).edges;
        ASSERT_EQ(size_t(edges.size()), 4 * c.edges);
        ASSERT_EQ(first.size(), FloatsPerLine * size_t(edges.size()));
        const float margin = drawn->getMargin();
        std::vector<float> expected;
        const auto put = [&](const btVector3& from, const btVector3& to) {
            for (const btVector3* end : {&from, &to})
                expected.insert(expected.end(), {end->x(), end->y(), end->z(), 1.0f, 0.217f, 0.047f, 1.0f});
        };
        bool shortNormal = false;
        // Computes the same lines one edge at a time as the reference. The comparison below is
        // exact, so the order of operations counts: scale, then rotate, normalise, multiply by the
        // margin and add. Regrouping these steps could change the last bits.
        for (int i = 0; i < edges.size(); i += 4) {
            const btVector3 p1 = pose * (c.scale * edges[i]);
            const btVector3 p2 = pose * (c.scale * edges[i + 1]);
            const btVector3 rA = pose.getBasis() * (c.scale * edges[i + 2]);
            const btVector3 rB = pose.getBasis() * (c.scale * edges[i + 3]);
            shortNormal = shortNormal || rA.length2() < SIMD_EPSILON * SIMD_EPSILON;
            // safeNormalize() changes the vector it is called on, so it works on a copy and rA
            // stays as it was.
            const btVector3 nA = btVector3(rA).safeNormalize() * margin;
            const btVector3 nB = btVector3(rB).safeNormalize() * margin;
            // The four lines outline one quad: the edge pushed out along each of the two normals,
            // then a connecting line at either end. Their order is part of what is checked.
            put(p1 + nA, p2 + nA);
            put(p1 + nB, p2 + nB);
            put(p1 + nA, p1 + nB);
            put(p2 + nA, p2 + nB);
        }
        // Makes sure the flattened cube really reaches the short-normal case and the others do
        // not. Scaled by 1e-20, a normal along x has a squared length far below the square of
        // SIMD_EPSILON.
        EXPECT_EQ(shortNormal, c.scale.x() < 1e-10f);
        for (size_t i = 0; i < first.size(); ++i)
            ASSERT_EQ(first[i], expected[i]) << "float " << i;
        for (size_t linesBefore = 1; linesBefore <= 3; ++linesBefore)
            EXPECT_EQ(draw(linesBefore), first) << linesBefore;
    }
}

TEST_F(PhysicsDebugViewFixture, ShapesWithoutRecordOrKeyDrawNothingAtAll)
{
    CookedHull keyless(0);
    // This shape has no user pointer at all. keyless.unscaled has a record with key 0, and
    // keyless.scaled leads to that same record.
    btConvexPointCloudShape bare(CubePoints, 8, btVector3(1, 1, 1));
    ViewBody body(context, &bare, btVector3(0, 0, 10), true);
    for (const btCollisionShape* shape : {static_cast<const btCollisionShape*>(&bare), 
                                          static_cast<const btCollisionShape*>(&keyless.unscaled),
                                          static_cast<const btCollisionShape*>(&keyless.scaled)})
        context.debugDrawConvexShape(body.body->getWorldTransform(), body.body.get(), shape);
    EXPECT_EQ(lineCount(), 0u);
    // The body has a motion state, yet even its centre point is missing: a shape that cannot be
    // cached is skipped entirely.
    EXPECT_EQ(pointCount(), 0u);
    EXPECT_TRUE(context.getDebugHullCache().entries.empty());
}

TEST_F(PhysicsDebugViewFixture, AnEntryNotDrawnForTenPassesIsGoneAtTheEleventh)
{
    auto body = std::make_unique<ViewBody>(context, &hull.unscaled, btVector3(0, 0, 10), false);
    context.drawDebugView();
    ASSERT_EQ(context.getDebugHullCache().entries.size(), 1u);
    // Without a motion state there is no centre point.
    EXPECT_EQ(pointCount(), 0u);
    EXPECT_EQ(lineCount(), 4 * bulletHullEdges());
    // Takes the body out of the world, but its cache entry stays behind and only begins to age.
    body.reset();
    for (int pass = 1; pass <= 10; ++pass)
        context.drawDebugView();
    // The pass that drew the hull left the age at 0 and each pass without it adds one. Ten passes
    // therefore make 10, which is still kept, and the next one drops the entry.
    EXPECT_EQ(context.getDebugHullCache().entries.at(5).age, 10);
    context.drawDebugView();
    EXPECT_TRUE(context.getDebugHullCache().entries.empty());
    // Drawn again, the hull is computed again.
    ViewBody again(context, &hull.unscaled, btVector3(0, 0, 10), false);
    context.drawDebugView();
    EXPECT_EQ(context.getDebugHullCache().entries.at(5).age, 0);
}

TEST_F(PhysicsDebugViewFixture, ThePassDrawsOnlyLiveRigidBodiesInsideTheView)
{
    btTriangleMesh triangles;
    triangles.addTriangle(btVector3(0, 0, 10), btVector3(1, 0, 10), btVector3(0, 1, 10));
    btBvhTriangleMeshShape mesh(&triangles, true);
    // The triangle's own vertices lie at z = 10, so a body at the origin shows it there. Its three
    // edges give the three lines.
    ViewBody meshBody(context, &mesh, btVector3(0, 0, 0), false);
    context.drawDebugView();
    ASSERT_EQ(lineCount(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(lineColor(i)[0], 1.0f);
        EXPECT_FLOAT_EQ(lineColor(i)[1], 0.0f);
        EXPECT_FLOAT_EQ(lineColor(i)[3], 1.0f);
    }

    // Removed, without node flag, without physics object, outside the view (a hull and a
    // mesh), or a ghost.
    ViewBody outside(context, &hull.unscaled, btVector3(500, 0, 10), true);
    ViewBody meshOutside(context, &mesh, btVector3(500, 0, 0), false);
    ViewBody removed(context, &hull.unscaled, btVector3(0, 0, 10), true);
    // HasNode stays set, so the Removed flag alone must keep this body out. It lies inside the
    // view, as do the next two, so its position is not the reason.
    removed.userData.flags = Context::TransformUserData::HasNode | Context::TransformUserData::Removed;
    ViewBody nodeless(context, &hull.unscaled, btVector3(0, 0, 10), true);
    nodeless.userData.flags = 0;
    ViewBody objectless(context, &hull.unscaled, btVector3(0, 0, 10), true);
    objectless.node.object.reset();
    btGhostObject ghost;
    ghost.setCollisionShape(&hull.unscaled);
    Context::TransformUserData ghostData;
    FakeNode ghostNode;
    ghostData.flags = Context::TransformUserData::HasNode;
    ghostData.node = &ghostNode;
    // The ghost has complete user data and a drawable hull; only its not being a rigid body
    // excludes it.
    ghost.setUserPointer(&ghostData);
    context.getWorld()->addCollisionObject(&ghost);
    debug.clear();
    context.drawDebugView();
    // Just the first mesh body's three lines remain.
    EXPECT_EQ(lineCount(), 3u);
    EXPECT_EQ(pointCount(), 0u);
    // Meshes make no entries, so an empty cache shows that no hull was even computed for the
    // skipped objects.
    EXPECT_TRUE(context.getDebugHullCache().entries.empty());
    // The ghost has no ViewBody to take it out, so this must happen before it and its user data go
    // out of scope.
    context.getWorld()->removeCollisionObject(&ghost);
}

TEST_F(PhysicsDebugViewFixture, TheViewRunsOnlyWithThePhysicsCategoryAndAttachesBulletsDrawerForItsPass)
{
    // Two overlapping boxes give Bullet contact points to draw.
    btBoxShape box(btVector3(0.5f, 0.5f, 0.5f));
    ViewBody lower(context, &box, btVector3(0, 0, 10), false);
    // The centres are 0.9 apart and the boxes 1 high, so they overlap by 0.1. One of the two has
    // to be dynamic, because Bullet by default does not collide static bodies with each other.
    ViewBody upper(context, &box, btVector3(0, 0.9f, 10), true);
    ViewBody hullBody(context, &hull.unscaled, btVector3(5, 0, 10), false);
    // Fills the contact manifolds without advancing time, so the boxes keep their places for the
    // drawing.
    context.getWorld()->performDiscreteCollisionDetection();
    ASSERT_GT(context.getWorld()->getDispatcher()->getNumManifolds(), 0);

    context.processCommands();
    ASSERT_EQ(context.getDebugHullCache().entries.size(), 1u);
    const size_t drawn = lineCount();
    // Boxes have no outline in this view, so the lines beyond those of the hull come from the
    // contact points.
    EXPECT_GT(drawn, 4 * bulletHullEdges());
    EXPECT_EQ(context.getDebugDraw().getDebugMode(), 0x1808);
    EXPECT_EQ(context.getWorld()->getDebugDrawer(), nullptr);

    // Category off: nothing drawn and nothing ages; no renderer likewise.
    debug.clear();
    debug.setCategoryMask(2 | 4);
    context.processCommands();
    context.setDebugRenderer(nullptr);
    context.processCommands();
    EXPECT_EQ(lineCount(), 0u);
    EXPECT_EQ(context.getDebugHullCache().entries.at(5).age, 0);
}

TEST_F(PhysicsDebugViewFixture, SixAxisJointsDrawTheirFramesAndRotationLimitsBySize)
{
    btBoxShape box(btVector3(0.5f, 0.5f, 0.5f));
    ViewBody a(context, &box, btVector3(0, 0, 10), true);
    ViewBody b(context, &box, btVector3(2, 0, 10), true);
    Bt2D6Joint joint(*a.body, *b.body, btTransform::getIdentity(), btTransform::getIdentity());
    context.getWorld()->addConstraint(&joint, true);
    struct Case
    {
        float size;
        float lo;
        float hi;
    };
    // Only the first angular axis changes between calls, so the difference between two results
    // with the same size is the number of lines that axis's limit takes.
    auto linesOf = [&](const Case& c) {
        joint.setDbgDrawSize(c.size);
        joint.angular[0].loLimit = c.lo;
        joint.angular[0].hiLimit = c.hi;
        debug.clear();
        context.drawDebugView();
        return lineCount();
    };
    // A draw size of 0 switches the joint off altogether, frames included.
    const size_t skipped = linesOf({0.0f, 0.0f, 0.0f});
    const size_t noArc = linesOf({1.0f, 0.5f, 0.5f});
    // A lower limit above the upper one means a free axis in Bullet's convention, hence the full
    // circle. Equal limits, as in the call before, draw no arc and serve as the baseline.
    const size_t circle = linesOf({1.0f, 1.0f, -1.0f});
    const size_t arc = linesOf({1.0f, 0.0f, SIMD_HALF_PI});

    EXPECT_EQ(skipped, 0u);
    // The two frames alone take six lines, three axes each; the joint draws more than that even
    // without an arc.
    EXPECT_GT(noArc, 6u);
    // A full circle of 36 segments; a quarter arc of 9 with its two sector lines.
    EXPECT_EQ(circle - noArc, 36u);
    // Segments are 10 degrees each, so 90 degrees take nine, and the two lines closing the sector
    // make 11.
    EXPECT_EQ(arc - noArc, 11u);
    // The frames come first: A's x axis in (0.7, 0, 0) from its origin.
    linesOf({1.0f, 0.5f, 0.5f});
    EXPECT_FLOAT_EQ(lineColor(0)[0], 0.7f);
    EXPECT_FLOAT_EQ(lineColor(1)[1], 0.7f);
    EXPECT_FLOAT_EQ(lineColor(2)[2], 0.7f);

    // Outside the view the joint is skipped.
    joint.calculateTransforms(btTransform(btQuaternion::getIdentity(), btVector3(500, 0, 10)),
                              btTransform(btQuaternion::getIdentity(), btVector3(502, 0, 10)));
    // Only the joint's computed frames were moved; both bodies are still in view. The joint is
    // thus judged by its own frames, here at x = 500 and 502.
    EXPECT_EQ(linesOf({1.0f, 0.5f, 0.5f}), 0u);
    // The joint is a local variable and the world keeps a pointer to it, so it is removed before
    // it goes out of scope.
    context.getWorld()->removeConstraint(&joint);
}

TEST_F(PhysicsDebugViewFixture, VehiclesDrawTheirWheelsOnlyWithABodyInsideTheView)
{
    btCompoundShape chassisShape;
    btBoxShape box(btVector3(1, 0.5f, 2));
    chassisShape.addChildShape(btTransform::getIdentity(), &box);
    ViewBody chassis(context, &chassisShape, btVector3(0, 0, 10), true);
    Bt2RaycastVehicle vehicle(chassis.body.get());
    // addWheel() also adds a wheel shape to the chassis compound, behind the box at index 0; the
    // loop at the end depends on that order.
    ASSERT_GE(vehicle.addWheel(chassis.body.get()), 0);
    context.getSimulation().vehicles.push_back(&vehicle);

    context.drawDebugView();
    // Two sides, the 21-segment circle, the 3-segment spin marker and two suspension lines;
    // without contact the circles are orange and the sides white.
    ASSERT_EQ(lineCount(), 28u);
    EXPECT_EQ(pointCount(), 0u);
    EXPECT_FLOAT_EQ(lineColor(0)[1], 1.0f);
    EXPECT_FLOAT_EQ(lineColor(2)[0], 1.0f);
    EXPECT_FLOAT_EQ(lineColor(2)[1], 0.217f);
    EXPECT_FLOAT_EQ(lineColor(2)[3], 1.0f);

    debug.clear();
    // Moving the chassis body is enough to hide the wheels, though the vehicle itself is not
    // updated.
    chassis.body->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(500, 0, 10)));
    context.drawDebugView();
    EXPECT_EQ(lineCount(), 0u);
    // The simulation holds a plain pointer to the local vehicle, so the list is emptied before the
    // vehicle is destroyed.
    context.getSimulation().vehicles.clear();
    // The wheel shape is the body owner's to free.
    for (int i = chassisShape.getNumChildShapes() - 1; i > 0; --i) {
        // Child 0 is the box on the stack and must not be deleted, so the loop stops above it.
        // Counting down removes the last child each time, which leaves the remaining indices
        // valid, and the cast holds because the later children came from addWheel().
        auto* wheelShape = static_cast<Bt2WheelShape*>(chassisShape.getChildShape(i));
        chassisShape.removeChildShapeByIndex(i);
        delete wheelShape;
    }
}

TEST_F(PhysicsDebugViewFixture, WheelCirclesTakeTheBodyAndContactColourAndSuspensionLinesBlend)
{
    btCompoundShape chassisShape;
    btBoxShape box(btVector3(1, 0.5f, 2));
    chassisShape.addChildShape(btTransform::getIdentity(), &box);
    ViewBody chassis(context, &chassisShape, btVector3(0, 0, 10), true);
    // It is never added to the world; the wheel needs only a non-null contact object.
    btCollisionObject ground;
    Bt2RaycastVehicle vehicle(chassis.body.get());
    ASSERT_GE(vehicle.addWheel(chassis.body.get()), 0);
    struct Case
    {
        int state;
        bool contact;
        float circle[3];
    };
    // Contact turns the circle white only while the body is awake. In the two sleeping rows the
    // dim colour wins whether there is contact or not.
    const Case cases[] = {
        {ACTIVE_TAG, false, {1.0f, 0.217f, 0.047f}},
        {ACTIVE_TAG, true, {1.0f, 1.0f, 1.0f}},
        {ISLAND_SLEEPING, true, {0.4f, 0.217f, 0.047f}},
        {ISLAND_SLEEPING, false, {0.4f, 0.217f, 0.047f}},
    };
    const DebugRenderer::Floats& lines = debug.getDepthTestedSet().lines;
    // The end colour starts at float 10, after the first vertex's seven floats and the end's three
    // position floats.
    auto endColor = [&](size_t i) { return &lines[i * FloatsPerLine + 10]; };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.state << " " << c.contact);
        // Unlike setActivationState(), this takes effect even on a body whose deactivation has
        // been disabled.
        chassis.body->forceActivationState(c.state);
        vehicle.getWheel(0).contactObject = c.contact ? &ground : nullptr;
        vehicle.getWheel(0).contactPoint = btVector3(0, -1, 10);
        debug.clear();
        // Draws the vehicle directly, with no pass around it, so it does not have to be registered
        // in the simulation.
        vehicle.debugDraw(&adapter);
        ASSERT_EQ(lineCount(), 28u);
        // Sides, then the 21-segment circle and the 3-segment marker, then the suspension.
        for (size_t i = 0; i < 2; ++i)
            for (const float* color : {lineColor(i), endColor(i)})
                EXPECT_EQ(std::vector<float>(color, color + 4), (std::vector<float>{1, 1, 1, 1})) << i;
        for (size_t i = 2; i < 26; ++i)
            for (const float* color : {lineColor(i), endColor(i)})
                EXPECT_EQ(std::vector<float>(color, color + 4),
                          (std::vector<float>{c.circle[0], c.circle[1], c.circle[2], 1}))
                    << i;
        EXPECT_EQ(std::vector<float>(lineColor(26), lineColor(26) + 4), (std::vector<float>{1, 1, 1, 1}));
        // The suspension lines both start white; the first fades to red and the second to blue.
        EXPECT_EQ(std::vector<float>(endColor(26), endColor(26) + 4), (std::vector<float>{1, 0, 0, 1}));
        EXPECT_EQ(std::vector<float>(lineColor(27), lineColor(27) + 4), (std::vector<float>{1, 1, 1, 1}));
        EXPECT_EQ(std::vector<float>(endColor(27), endColor(27) + 4), (std::vector<float>{0, 0, 1, 1}));
    }
    vehicle.getWheel(0).contactObject = nullptr;
    for (int i = chassisShape.getNumChildShapes() - 1; i > 0; --i) {
        auto* wheelShape = static_cast<Bt2WheelShape*>(chassisShape.getChildShape(i));
        chassisShape.removeChildShapeByIndex(i);
        delete wheelShape;
    }
}

TEST_F(PhysicsDebugViewFixture, AHullWithoutEdgesDrawsOnlyTheCentreOfABodyWithMotionState)
{
    // Eight copies of one point: Bullet finds a hull of a single vertex.
    btVector3 same[8];
    for (btVector3& p : same)
        p = btVector3(0.25f, 0.5f, 0.75f);
    btConvexPointCloudShape dot(same, 8, btVector3(1, 1, 1));
    ConvexShapeInfo info;
    info.entry.key = 9;
    dot.setUserPointer(&info);
    // The second round meets the entry cached by the first, since neither the end of a body nor
    // debug.clear() touches the cache.
    for (bool withMotionState : {true, false}) {
        SCOPED_TRACE(withMotionState);
        ViewBody body(context, &dot, btVector3(0, 0, 10), withMotionState);
        debug.clear();
        context.drawDebugView();
        EXPECT_EQ(lineCount(), 0u);
        EXPECT_EQ(pointCount(), withMotionState ? 1u : 0u);
        ASSERT_EQ(context.getDebugHullCache().entries.count(9), 1u);
        // The result is cached even though it holds fewer than the four vectors that one edge
        // needs.
        EXPECT_LT(context.getDebugHullCache().entries.at(9).edges.size(), 4);
    }
}

TEST_F(PhysicsDebugViewFixture, CompoundsDrawTheirHullChildrenAtTheChildTransform)
{
    btCompoundShape compound;
    btBoxShape box(btVector3(1, 1, 1));
    compound.addChildShape(btTransform::getIdentity(), &box);
    // With the child at x = 3 the cube reaches from about 2.5 to 3.5, less or plus the margin. The
    // check for x above 2 would fail if the child transform were ignored, as the hull would then
    // end near 0.5.
    compound.addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(3, 0, 0)), &hull.unscaled);
    ViewBody body(context, &compound, btVector3(0, 0, 10), false);
    context.drawDebugView();
    ASSERT_EQ(lineCount(), 4 * bulletHullEdges());
    const DebugRenderer::Floats& lines = debug.getDepthTestedSet().lines;
    for (size_t i = 0; i < lineCount(); ++i)
        EXPECT_GT(lines[i * FloatsPerLine], 2.0f);
}

TEST_F(PhysicsDebugViewFixture, TerrainTrianglesAroundTheCameraWithTheirNormals)
{
    const int size = 129;
    // All heights are equal, so the terrain is flat and its normals are vertical.
    std::vector<uint16_t> heights(static_cast<size_t>(size * size), 0);
    Bt2HeightfieldTerrainShape terrain(size, size, heights.data(), 0.01f, 0.0f, 100.0f);
    // At the origin, the box around the camera is the same in shape and world space.
    ViewBody body(context, &terrain, btVector3(0, 0, 0), false);
    Matrix44 camera;
    camera.setTranslation(Vector3(0.0f, 0.0f, 10.0f));
    Matrix44 viewProjection;
    viewProjection.m[0] = 0.01f;
    viewProjection.m[5] = 0.01f;
    viewProjection.m[10] = 0.01f;
    debug.setCamera(camera, viewProjection);

    // A heightfield on a node that is no terrain draws nothing.
    context.drawDebugView();
    EXPECT_EQ(lineCount(), 0u);

    // Bit 7 of the class mask is the only thing changed since the empty pass, so it is what marks
    // the node as terrain.
    body.node.classMask = uint64_t(1) << 7;
    context.drawDebugView();
    ASSERT_GT(lineCount(), 0u);
    // Each triangle gives four lines, its normal first and then its three edges. The 4 * 2 * 30 *
    // 30 = 7200 lines required at the end thus stand for 900 grid cells of two triangles each.
    ASSERT_EQ(lineCount() % 4, 0u);
    const DebugRenderer::Floats& lines = debug.getDepthTestedSet().lines;
    for (size_t i = 0; i < lineCount(); ++i) {
        const float* line = &lines[i * FloatsPerLine];
        const bool normal = i % 4 == 0;
        EXPECT_FLOAT_EQ(line[3], normal ? 1.0f : 0.8f);
        EXPECT_FLOAT_EQ(line[4], normal ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ(line[6], 1.0f);
        if (normal) {
            // A normal is one unit long and changes only in y; the absolute value accepts either
            // direction.
            EXPECT_NEAR(std::fabs(line[8] - line[1]), 1.0f, 1e-5f);
            EXPECT_NEAR(line[7], line[0], 1e-5f);
        }
        for (size_t end = 0; end < 2; ++end) {
            // Triangles at the rim may reach past the box of ±20, and the limit of 21 leaves one
            // unit for that. In z the distance is taken from the camera at 10.
            EXPECT_LE(std::fabs(line[end * 7]), 21.0f);
            EXPECT_LE(std::fabs(line[end * 7 + 2] - 10.0f), 21.0f);
        }
    }
    // The box reaches ±20 around the camera: the grid there is drawn, not only a corner.
    EXPECT_GT(lineCount(), 4u * 2u * 30u * 30u);
}
