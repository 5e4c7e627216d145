/*
 * Checks the values a light derives from its settings, and then how lights enter, move within and
 * leave the light grid. Changes to a light in the scene queue it, processing the queue refreshes
 * its grid entry, and the tests read that entry back. Inserted lights hang in the scene graph as
 * raw pointers and are deleted either directly or along with a group. The last two tests apply
 * seeded random changes and compare the grid with the lights themselves and with a second grid.
 */
#include "base/math/MathUtil.h"
#include "engine/scene/CullingWorld.h"
#include "engine/scene/LODTransformGroup.h"
#include "engine/scene/LightSource.h"

#include "SceneTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace scenetest;

namespace
{
// Lets a test name just the settings it cares about. The defaults give a point light of range 10
// with one shadow split.
struct LightSettings
{
    uint32_t type = LightSource::Point;
    float range = 10.0f;
    float coneAngle = 60.0f;
    float dropOff = 0.0f;
    uint32_t splits = 1;
    int32_t decayRate = 2;
    bool scattering = false;
};

std::unique_ptr<LightSource> makeLight(const LightSettings& s, const char* name = "light")
{
    // Four distances are passed whatever the split count is, so stored distances can be read back
    // even for a light with one split.
    const float splits[4] = {1, 2, 3, 4};
    // The clone test compares against some of these literals: 1024 is the depth map resolution, 80
    // the shadow far distance and 200 the extrusion distance.
    return std::make_unique<LightSource>(name, s.type, Vector3(1, 0.5f, 0.25f), true, false, true, 1024, 0.005f,
                                         0.006f, 0.02f, s.range, s.coneAngle, s.dropOff, 80.0f, 200.0f, false,
                                         s.decayRate, s.splits, splits, s.scattering);
}

// The world sized as at start-up; every test leaves its grids empty and its queues drained.
class LightCulling : public ::testing::Test
{
protected:
    // The world is a singleton and a test may resize its grids, so the sizes are set again before
    // each one.
    void SetUp() override { sizeCullingWorld(); }
    // Runs after the test body's locals are destroyed. Giving up the scene root may queue lights
    // once more, and this drains them.
    void TearDown() override { world.processQueuedUpdates(); }

    uint32_t lightEntries() { return countEntries(world.getLightGrid()); }

    CullingWorld& world = CullingWorld::getInstance();
};
} // namespace

TEST(LightSource, ConeValuesFollowTheAngleAndTheHeldDropOff)
{
    struct Case
    {
        float coneAngle;
        float dropOff;
        float cosOuter;
        float cosInner;
        float innerAngle;
        float storedDropOff;
    };
    // The outer cosine is that of half the cone angle: 60 degrees gives cos 30 = 0.866. The
    // drop-off narrows the inner cone in proportion to its maximum of 5, so 2.5 halves 60 degrees
    // to 30, which is 0.5236 in radians with a cosine of cos 15 = 0.9659. Values outside 0 to 5
    // are held at the nearer end.
    const Case cases[] = {
        {60, 0, 0.8660254f, 0.8660254f, 1.0471976f, 0},
        {60, 5, 0.8660254f, 1.0f, 0.0f, 5},
        {60, 7, 0.8660254f, 1.0f, 0.0f, 5},
        {60, -2, 0.8660254f, 0.8660254f, 1.0471976f, 0},
        {60, 2.5f, 0.8660254f, 0.9659258f, 0.5235988f, 2.5f},
        {120, 0, 0.5f, 0.5f, 2.0943951f, 0},
        {60, std::nanf(""), 0.8660254f, 0.8660254f, 1.0471976f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.coneAngle) + " " + std::to_string(c.dropOff));
        LightSettings s;
        s.type = LightSource::Spot;
        s.coneAngle = c.coneAngle;
        s.dropOff = c.dropOff;
        std::unique_ptr<LightSource> light = makeLight(s);
        EXPECT_NEAR(light->getConeCosOuter(), c.cosOuter, 1e-5f);
        EXPECT_NEAR(light->getConeCosInner(), c.cosInner, 1e-5f);
        EXPECT_NEAR(light->getInnerConeAngle(), c.innerAngle, 1e-5f);
        // The held value is stored, not the one passed in. NaN compares false with any bound and
        // needs its own handling to end up as 0.
        EXPECT_EQ(light->getDropOff(), c.storedDropOff);
    }
}

TEST(LightSource, SplitCountsAndFlagsFollowTheType)
{
    struct Case
    {
        uint32_t type;
        uint32_t requested;
        bool scattering;
        uint32_t splits;
        uint32_t flags;
    };
    // These are the flags that the fixed arguments of makeLight produce.
    const uint32_t base = LightSource::LightOn | LightSource::EmitDiffuse | LightSource::CastShadowMap;
    // Directional lights hold the requested count to 1 to 4, so 0 becomes 1 and 6 becomes 4. Spot
    // and point lights get one split whatever is asked, and a scattering request on a spot light
    // sets no flag.
    const Case cases[] = {
        {LightSource::Directional, 0, false, 1, base},
        {LightSource::Directional, 3, true, 3, base | LightSource::Scattering},
        {LightSource::Directional, 6, false, 4, base},
        {LightSource::Spot, 3, true, 1, base},
        {LightSource::Point, 4, false, 1, base},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.requested));
        LightSettings s;
        s.type = c.type;
        s.splits = c.requested;
        s.scattering = c.scattering;
        std::unique_ptr<LightSource> light = makeLight(s);
        EXPECT_EQ(light->getNumShadowMapSplits(), c.splits);
        EXPECT_EQ(light->getLightFlags(), c.flags);
    }
    LightSettings s;
    // A decay rate of 0 is raised to 1.
    s.decayRate = 0;
    std::unique_ptr<LightSource> light = makeLight(s);
    EXPECT_EQ(light->getDecayRate(), 1);
    EXPECT_EQ(light->getScatteringColor(), light->getColor());
    EXPECT_EQ(light->getShadowMapSplitDistance(3), 4.0f);
    // Index 4 lies past the four stored distances and gives 0 instead of reading beyond them.
    EXPECT_EQ(light->getShadowMapSplitDistance(4), 0.0f);
    EXPECT_TRUE(light->isOfClass(EntityClassId::LightSource));
    // A new light is marked as needing a refresh but is not queued, since it is not part of a
    // scene yet.
    EXPECT_TRUE(light->hasState(ScenegraphNode::CullingEntryStale | ScenegraphNode::WorldBoundsDirty));
    EXPECT_FALSE(light->hasState(ScenegraphNode::CullingQueued));
}

TEST(LightSource, ShadowSplitsBlendUniformAndLogarithmicSchemes)
{
    struct Case
    {
        uint32_t count;
        float nearDistance, farDistance, weight;
        float expected[4];
    };
    // Weight 0 spaces the splits evenly: from 1 to 101 in four steps gives 26, 51, 76, 101. Weight
    // 1 spaces them by ratio: from 1 to 100 in two steps gives 10 and 100. For the first case the
    // schemes give 26.767 and 1.216, and 0.6 x 26.767 + 0.4 x 1.216 = 16.547. Slots past the count
    // hold the far distance.
    const Case cases[] = {
        {3, 0.15f, 80, 0.4f, {16.547f, 35.976f, 80, 80}},
        {1, 0.15f, 80, 0.4f, {80, 80, 80, 80}},
        {4, 1, 101, 0, {26, 51, 76, 101}},
        {2, 1, 100, 1, {10, 100, 100, 100}},
        // Counts outside 1 to 4 are brought into range rather than written past the end.
        {0, 1, 100, 1, {100, 100, 100, 100}},
        {9, 1, 101, 0, {26, 51, 76, 101}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        // The fifth element is a guard behind the four slots. It must still be -7 afterwards, even
        // for a requested count of 9.
        float out[5] = {-1, -1, -1, -1, -7};
        LightSource::computeShadowSplitDistances(c.count, out, c.nearDistance, c.farDistance, c.weight);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(out[i], c.expected[i], 2e-3f) << i;
        EXPECT_EQ(out[4], -7.0f);
    }
}

TEST(LightSource, ScatteringDirectionFallsBackToTheWorldZAxis)
{
    std::unique_ptr<LightSource> light = makeLight({});
    // The rotation turns the z axis away from its default, so a hard-coded (0, 0, 1) would fail.
    light->setRotation(Vector3(MathUtil::HalfPi, 0, 0));
    light->setScale(Vector3(3, 3, 3));
    light->updateWorldTransformation();
    Vector3 direction;
    light->getScatteringDirection(direction);
    // The matrix row carries the scale of 3. The fallback direction has unit length, so the
    // expected axis is divided by 3.
    const Vector3 z = light->getWorldMatrix().getRow(2) * (1.0f / 3.0f);
    EXPECT_NEAR(direction.x, z.x, 1e-6f);
    EXPECT_NEAR(direction.y, z.y, 1e-6f);
    EXPECT_NEAR(direction.z, z.z, 1e-6f);
    EXPECT_NEAR(direction.length(), 1.0f, 1e-6f);
    light->setScatteringDirection(Vector3(0, 0, 2));
    light->getScatteringDirection(direction);
    // A direction that was set comes back as given, with its length of 2, and no longer follows
    // the rotation.
    EXPECT_EQ(direction, Vector3(0, 0, 2));
}

TEST(LightSource, CloneCopiesTheSettingsButNotTheScattering)
{
    LightSettings s;
    s.type = LightSource::Directional;
    s.splits = 3;
    s.dropOff = 2;
    s.range = 33;
    std::unique_ptr<LightSource> light = makeLight(s, "sun");
    // Raw bits that differ from the constructor's result, so the check for 0x85 shows that the
    // flags are copied and not built anew.
    light->setLightFlags(0x1 | 0x4 | 0x80);
    light->setScatteringColor(Vector3(9, 9, 9));
    light->setScatteringDirection(Vector3(0, 1, 0));
    light->setTranslation(Vector3(1, 2, 3));
    std::unique_ptr<LightSource> copy = light->clone();
    EXPECT_STREQ(copy->getName(), "sun");
    EXPECT_NE(copy->getId(), light->getId());
    EXPECT_EQ(copy->getType(), light->getType());
    EXPECT_EQ(copy->getColor(), light->getColor());
    // The clone's scattering colour is the light's own colour, not the (9, 9, 9) set on the
    // source.
    EXPECT_EQ(copy->getScatteringColor(), light->getColor());
    EXPECT_EQ(copy->getLightFlags(), 0x85u);
    EXPECT_EQ(copy->getRange(), 33.0f);
    EXPECT_EQ(copy->getConeAngle(), light->getConeAngle());
    EXPECT_EQ(copy->getDropOff(), 2.0f);
    EXPECT_EQ(copy->getInnerConeAngle(), light->getInnerConeAngle());
    EXPECT_EQ(copy->getDepthMapResolution(), 1024);
    EXPECT_EQ(copy->getDepthMapBias(), light->getDepthMapBias());
    EXPECT_EQ(copy->getDepthMapSlopeScaleBias(), light->getDepthMapSlopeScaleBias());
    EXPECT_EQ(copy->getDepthMapSlopeClamp(), light->getDepthMapSlopeClamp());
    EXPECT_EQ(copy->getShadowFarDistance(), 80.0f);
    EXPECT_EQ(copy->getShadowExtrusionDistance(), 200.0f);
    EXPECT_EQ(copy->getDecayRate(), 2);
    EXPECT_EQ(copy->getNumShadowMapSplits(), 3u);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(copy->getShadowMapSplitDistance(i), light->getShadowMapSplitDistance(i));
    EXPECT_EQ(copy->getTranslation(), Vector3(1, 2, 3));
    copy->updateWorldTransformation();
    Vector3 direction;
    copy->getScatteringDirection(direction);
    // No direction was copied, so the clone falls back to its own z axis, which is unrotated here.
    EXPECT_EQ(direction, Vector3(0, 0, 1));
}

TEST_F(LightCulling, AVisibleLightEntersTheGridWithItsSphere)
{
    TransformGroup scene("scene");
    ScopedSceneRoot root(&scene);
    LightSettings s;
    s.range = 12;
    auto* light = makeLight(s).release();
    scene.insertChild(light, Node::InvalidIndex);
    light->setTranslation(Vector3(100, 5, -40));
    light->setClipDistance(700);
    EXPECT_TRUE(light->hasState(ScenegraphNode::CullingQueued));
    // Inserting, moving and changing the clip distance are three changes, but the light stands in
    // the queue once. The queued state is what prevents duplicates.
    EXPECT_EQ(world.getNumQueuedLights(), 1u);
    world.processQueuedUpdates();
    EXPECT_EQ(world.getNumQueuedLights(), 0u);
    EXPECT_TRUE(light->hasState(ScenegraphNode::InCullingGrid));
    EXPECT_FALSE(light->hasState(ScenegraphNode::CullingQueued | ScenegraphNode::CullingEntryStale));
    const CullingGrid2D::Entry* entry = world.getLightGrid().findEntry(light);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->centre, Vector3(100, 5, -40));
    EXPECT_EQ(entry->radius, 12.0f);
    // Outside an LOD group the reference point is the light's position and the extra value is its
    // range.
    EXPECT_EQ(entry->refPoint, Vector3(100, 5, -40));
    EXPECT_EQ(entry->extra, 12.0f);
    EXPECT_EQ(entry->maxDistance, 700.0f);
    EXPECT_EQ(entry->minDistance, 0.0f);

    // Moving it moves the entry; a cull override enters it without a sphere.
    light->setCullOverride(true);
    light->setTranslation(Vector3(-500, 0, 500));
    world.processQueuedUpdates();
    entry = world.getLightGrid().findEntry(light);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->radius, CullingGrid2D::NoSphereRadius);
    // The low three bits of the handle are the first part of the cell location, and an entry
    // without a sphere goes to 0 there.
    EXPECT_EQ(light->getCullingHandle() & 7u, 0u);
    EXPECT_EQ(entry->refPoint, Vector3(-500, 0, 500));

    // Hidden, it leaves the grid; destroyed while queued, it leaves the queue.
    light->setVisibility(false);
    world.processQueuedUpdates();
    EXPECT_FALSE(light->hasState(ScenegraphNode::InCullingGrid));
    EXPECT_EQ(lightEntries(), 0u);
    light->setVisibility(true);
    EXPECT_EQ(world.getNumQueuedLights(), 1u);
    // The queue holds raw pointers, so the destructor has to take the light out. Otherwise the
    // next processing would touch freed memory.
    delete light;
    EXPECT_EQ(world.getNumQueuedLights(), 0u);
}

TEST_F(LightCulling, ASpotLightsSphereSitsInFrontAlongItsCone)
{
    TransformGroup scene("scene");
    ScopedSceneRoot root(&scene);
    LightSettings s;
    s.type = LightSource::Spot;
    s.range = 20;
    s.coneAngle = 60;
    auto* light = makeLight(s).release();
    scene.insertChild(light, Node::InvalidIndex);
    light->setTranslation(Vector3(10, 0, 10));
    world.processQueuedUpdates();
    const CullingGrid2D::Entry* entry = world.getLightGrid().findEntry(light);
    ASSERT_NE(entry, nullptr);
    // -0.5 x range / cos 30 degrees along the z axis.
    EXPECT_NEAR(entry->centre.z, 10 - 10 / 0.8660254f, 1e-4f);
    EXPECT_NEAR(entry->centre.x, 10, 1e-6f);
    EXPECT_EQ(entry->radius, 20.0f);
    // A new range moves it and is picked up at the next refresh.
    light->setRange(40);
    // The range alone, without a move, is enough to queue the light. The offset doubles to 23.094
    // and the radius follows the range to 40.
    world.processQueuedUpdates();
    EXPECT_NEAR(world.getLightGrid().findEntry(light)->centre.z, 10 - 20 / 0.8660254f, 1e-4f);
    EXPECT_EQ(world.getLightGrid().findEntry(light)->radius, 40.0f);
}

// Made directly or cloned, only a spot light's sphere is pushed along its cone; the others
// keep the light's position.
TEST_F(LightCulling, OnlySpotLightsMoveTheirSphereOffThePosition)
{
    TransformGroup scene("scene");
    ScopedSceneRoot root(&scene);
    struct Case
    {
        uint32_t type;
        bool cloned;
    };
    const Case cases[] = {{LightSource::Directional, false}, {LightSource::Point, false}, {LightSource::Spot, false},
                          {LightSource::Directional, true},  {LightSource::Point, true},  {LightSource::Spot, true}};
    std::vector<LightSource*> lights;
    for (const Case& c : cases) {
        LightSettings s;
        s.type = c.type;
        s.range = 20;
        s.coneAngle = 60;
        std::unique_ptr<LightSource> light = makeLight(s);
        // Assigning the clone destroys the source light, so the clone has to carry by itself what
        // its sphere is computed from.
        if (c.cloned)
            light = light->clone();
        lights.push_back(light.get());
        scene.insertChild(light.release(), Node::InvalidIndex);
        // The size already includes the new light, so the first one stands at x = 110 and the next
        // at 210. This is why the check below uses i + 1.
        lights.back()->setTranslation(Vector3(10.0f + 100.0f * static_cast<float>(lights.size()), 0, 10));
    }
    world.processQueuedUpdates();
    for (size_t i = 0; i < lights.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "type " << cases[i].type << " cloned " << cases[i].cloned);
        const CullingGrid2D::Entry* entry = world.getLightGrid().findEntry(lights[i]);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->centre.x, 10.0f + 100.0f * static_cast<float>(i + 1));
        // -0.5 x range / cos 30 degrees along the z axis for a spot light.
        if (cases[i].type == LightSource::Spot)
            EXPECT_NEAR(entry->centre.z, 10 - 10 / 0.8660254f, 1e-4f);
        else
            EXPECT_EQ(entry->centre.z, 10.0f);
        EXPECT_EQ(entry->radius, 20.0f);
    }
}

// What the culling refresh reads of a light itself, from the grid's handle word to the
// sphere, lies on one line wherever the light was made.
TEST(LightSource, TheHandleWordAndTheSphereShareALine)
{
    // Sixteen lights kept alive at once have different addresses, so an alignment that holds by
    // chance for one allocation does not pass for all.
    std::vector<std::unique_ptr<LightSource>> lights;
    for (int i = 0; i < 16; ++i)
        lights.push_back(makeLight({}));
    // The cast moves the pointer to the part of the light that begins with the grid's handle. The
    // end is one past the sphere, so end - 1 is its last byte, and dividing both addresses by 64
    // compares their cache lines.
    for (const std::unique_ptr<LightSource>& light : lights) {
        const auto begin =
            reinterpret_cast<uintptr_t>(static_cast<const CullingGrid2D::CullingEntity*>(light.get()));
        const auto end = reinterpret_cast<uintptr_t>(&light->getWorldBoundingSphere() + 1);
        EXPECT_EQ(begin / 64, (end - 1) / 64);
    }
}

TEST_F(LightCulling, ALightUnderAnLodGroupTakesTheGroupsDistances)
{
    TransformGroup scene("scene");
    ScopedSceneRoot root(&scene);
    // Level i is shown from its own distance up to the next one: 0 to 30, 30 to 60, and from 60 on
    // without an upper bound of its own.
    const float distances[3] = {0, 30, 60};
    auto* lod = new LODTransformGroup("lod", distances, 3, false);
    scene.insertChild(lod, Node::InvalidIndex);
    lod->setTranslation(Vector3(7, 8, 9));
    TransformGroup* levels[3] = {addChild(*lod, "near"), addChild(*lod, "middle"), addChild(*lod, "far")};
    struct Case
    {
        uint32_t level;
        float clip;
        float minDistance;
        float maxDistance;
    };
    // The maximum is the smaller of the level's end and the light's clip distance: on level 1 a
    // clip of 50 gives 30 to 50, while a clip of 60 changes nothing. The last level has the clip
    // distance alone. Level 0 uses the special no-minimum value and not 0.
    const Case cases[] = {
        {0, 1000000, CullingGrid2D::NoMinimumDistance, 30},
        {1, 1000000, 30, 60},
        {2, 1000000, 60, 1000000},
        {0, 20, CullingGrid2D::NoMinimumDistance, 20},
        {1, 60, 30, 60},
        {1, 50, 30, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + " " + std::to_string(c.clip));
        auto* light = makeLight({}).release();
        // The extra group between level and light makes sure that the LOD group is also found
        // further up than the direct parent's parent.
        TransformGroup* holder = addChild(*levels[c.level], "holder");
        holder->insertChild(light, Node::InvalidIndex);
        light->setTranslation(Vector3(100, 0, 100));
        light->setClipDistance(c.clip);
        world.processQueuedUpdates();
        EXPECT_EQ(light->getLodGroup(), lod);
        EXPECT_EQ(light->getLodIndex(), c.level);
        const CullingGrid2D::Entry* entry = world.getLightGrid().findEntry(light);
        ASSERT_NE(entry, nullptr);
        // Distances are measured from the LOD group, so that a light switches together with its
        // level. The sphere still sits at the light's world position, (7, 8, 9) + (100, 0, 100).
        EXPECT_EQ(entry->refPoint, Vector3(7, 8, 9));
        EXPECT_EQ(entry->minDistance, c.minDistance);
        EXPECT_EQ(entry->maxDistance, c.maxDistance);
        // A light outside an LOD group has its range here.
        EXPECT_EQ(entry->extra, 0.0f);
        EXPECT_EQ(entry->centre, Vector3(107, 8, 109));
        // The light goes with its holder and leaves the grid, so the next case starts empty.
        delete holder;
    }
    EXPECT_EQ(lightEntries(), 0u);
}

TEST_F(LightCulling, ALightThatLeftItsLodGroupForgetsIt)
{
    TransformGroup scene("scene");
    ScopedSceneRoot root(&scene);
    const float distances[2] = {0, 30};
    auto* lod = new LODTransformGroup("lod", distances, 2, false);
    scene.insertChild(lod, Node::InvalidIndex);
    TransformGroup* level = addChild(*lod, "level");
    auto* light = makeLight({}).release();
    level->insertChild(light, Node::InvalidIndex);
    // This refresh makes the light remember its LOD group by pointer, which is the state that
    // could go stale below.
    world.processQueuedUpdates();
    ASSERT_EQ(light->getLodGroup(), lod);

    // Moved out and the group destroyed: the next refresh must not reach for it.
    scene.insertChild(light, Node::InvalidIndex);
    // The light must be moved out before this line, since deleting the group takes its children
    // along.
    delete lod;
    light->setTranslation(Vector3(3, 0, 3));
    world.processQueuedUpdates();
    EXPECT_EQ(light->getLodGroup(), nullptr);
    EXPECT_FALSE(light->hasState(ScenegraphNode::InLodGroup));
    const CullingGrid2D::Entry* entry = world.getLightGrid().findEntry(light);
    ASSERT_NE(entry, nullptr);
    // The light counts as free again: the extra value is back to its range of 10, and the
    // reference point is its own position.
    EXPECT_EQ(entry->extra, 10.0f);
    EXPECT_EQ(entry->refPoint, Vector3(3, 0, 3));
    delete light;
    EXPECT_EQ(lightEntries(), 0u);
}

TEST_F(LightCulling, ALightSwitchedOffLeavesAtTheNextQueuedRefresh)
{
    TransformGroup scene("scene");
    ScopedSceneRoot root(&scene);
    auto* light = makeLight({}).release();
    scene.insertChild(light, Node::InvalidIndex);
    world.processQueuedUpdates();
    ASSERT_TRUE(light->hasState(ScenegraphNode::InCullingGrid));
    // Changing the flags does not queue the light, so it is still in the grid after the next
    // processing. The move further down queues it, and that refresh sees it switched off.
    light->setLightFlags(light->getLightFlags() & ~LightSource::LightOn);
    world.processQueuedUpdates();
    EXPECT_TRUE(light->hasState(ScenegraphNode::InCullingGrid));
    light->setTranslation(Vector3(1, 0, 0));
    world.processQueuedUpdates();
    EXPECT_FALSE(light->hasState(ScenegraphNode::InCullingGrid));
    EXPECT_EQ(lightEntries(), 0u);
    // A light that is neither visible nor entered is not queued by a change.
    light->setTranslation(Vector3(2, 0, 0));
    light->setVisibility(false);
    world.processQueuedUpdates();
    // The light is hidden and has no entry, so a refresh would have nothing to do and the move
    // leaves the queue empty.
    light->setTranslation(Vector3(3, 0, 0));
    EXPECT_EQ(world.getNumQueuedLights(), 0u);
}

TEST_F(LightCulling, SwitchingTheSceneRootMovesLightsInAndOut)
{
    TransformGroup first("first"), second("second");
    auto* a = makeLight({}, "a").release();
    auto* b = makeLight({}, "b").release();
    // Both lights are inserted before either group is the scene root, so being part of a group
    // alone does not enter them.
    first.insertChild(a, Node::InvalidIndex);
    second.insertChild(b, Node::InvalidIndex);
    {
        ScopedSceneRoot root(&first);
        world.processQueuedUpdates();
        EXPECT_TRUE(a->hasState(ScenegraphNode::InCullingGrid));
        EXPECT_FALSE(b->hasState(ScenegraphNode::InCullingGrid));
        // The same root again changes nothing.
        world.setSceneRoot(&first);
        EXPECT_EQ(world.getNumQueuedLights(), 0u);
        // Changing the root queues the lights on both sides: those under the old one leave and
        // those under the new one enter.
        world.setSceneRoot(&second);
        world.processQueuedUpdates();
        EXPECT_FALSE(a->hasState(ScenegraphNode::InCullingGrid));
        EXPECT_TRUE(b->hasState(ScenegraphNode::InCullingGrid));
    }
    // Leaving the block gave up the root, and this pass carries out the removal of b.
    world.processQueuedUpdates();
    EXPECT_EQ(lightEntries(), 0u);
}

TEST_F(LightCulling, ARebuiltGridKeepsTheLightsFindable)
{
    TransformGroup scene("scene");
    ScopedSceneRoot root(&scene);
    auto* light = makeLight({}).release();
    scene.insertChild(light, Node::InvalidIndex);
    light->setTranslation(Vector3(300, 0, 300));
    world.processQueuedUpdates();
    // Resizing builds new cells while the light is entered. Its handle must be rewritten to match,
    // or the move below would look for the entry in a cell of the old layout.
    world.setWorldProperties(16, 128, 64, -2000, -100, -2000, 2000, 400, 2000);
    ASSERT_NE(world.getLightGrid().findEntry(light), nullptr);
    light->setTranslation(Vector3(-300, 0, 300));
    world.processQueuedUpdates();
    EXPECT_EQ(world.getLightGrid().findEntry(light)->centre, Vector3(-300, 0, 300));
    // Exactly one entry shows that neither the rebuild nor the move left a copy behind.
    EXPECT_EQ(lightEntries(), 1u);
    delete light;
    EXPECT_EQ(lightEntries(), 0u);
}

TEST_F(LightCulling, ManyLightsMovedHiddenAndReplacedKeepTheirOwnEntries)
{
    // Long queues, so that the refresh's look-ahead fetches run over real lights, with
    // small moves, jumps across cells, moved parents, hidden and shown lights, deletions
    // and new lights between refreshes.
    TransformGroup scene("scene");
    ScopedSceneRoot root(&scene);
    // The fixed seed lets a failing round be repeated with the same build.
    std::mt19937 rng(31);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto anywhere = [&] { return Vector3(-1100 + 2200 * unit(rng), 10 * unit(rng), -1100 + 2200 * unit(rng)); };
    std::vector<TransformGroup*> groups;
    for (int g = 0; g < 6; ++g)
        groups.push_back(addChild(scene, "group"));
    std::vector<LightSource*> lights;
    auto create = [&] {
        LightSettings s;
        s.type = unit(rng) < 0.3f ? LightSource::Spot : LightSource::Point;
        s.range = 0.5f + 40 * unit(rng);
        auto* light = makeLight(s).release();
        groups[rng() % groups.size()]->insertChild(light, Node::InvalidIndex);
        light->setTranslation(anywhere());
        lights.push_back(light);
    };
    for (int i = 0; i < 400; ++i)
        create();
    const CullingGrid2D& grid = world.getLightGrid();
    for (int round = 0; round < 12; ++round) {
        world.processQueuedUpdates();
        ASSERT_EQ(world.getNumQueuedLights(), 0u);
        uint32_t entered = 0;
        for (LightSource* light : lights) {
            // The effective state includes the parents, so a light in a hidden group counts as
            // hidden whatever its own flag says.
            const bool visible = light->hasState(ScenegraphNode::EffectivelyVisible);
            ASSERT_EQ(light->hasState(ScenegraphNode::InCullingGrid), visible) << round;
            if (!visible) {
                ASSERT_EQ(grid.findEntry(light), nullptr) << round;
                continue;
            }
            ++entered;
            const CullingGrid2D::Entry* entry = grid.findEntry(light);
            ASSERT_NE(entry, nullptr) << round;
            ASSERT_EQ(entry->handle, light);
            const BoundingSphere& sphere = light->getWorldBoundingSphere();
            // Exact comparison is intended, as the entry holds a copy of the light's sphere.
            ASSERT_EQ(entry->centre, sphere.getCenter()) << round;
            ASSERT_EQ(entry->radius, sphere.getRadius());
            // Brings the matrix up to date independently of the refresh. If the refresh had used
            // an old transform after a parent moved, the position would now differ. A spot light's
            // sphere is off its position, so it is compared with itself.
            light->updateWorldTransformation();
            const Vector3 expected = light->getType() == LightSource::Spot ? sphere.getCenter()
                                                                            : light->getWorldMatrix().getTranslation();
            ASSERT_EQ(entry->centre, expected) << round;
            const CullingGrid2D::CellLocation cell = grid.findCell(&sphere);
            const uint32_t h = light->getCullingHandle();
            // The handle packs the cell location: three bits for the first part and seven for each
            // of the other two. A handle of 2089 = 1 + 5 x 8 + 2 x 1024 stands for {1, 5, 2}.
            ASSERT_EQ(cell, (CullingGrid2D::CellLocation{h & 7, (h >> 3) & 0x7f, (h >> 10) & 0x7f})) << round;
        }
        // The loop above finds missing entries. The total finds surplus ones, such as those left
        // by a deleted light or in a former cell.
        ASSERT_EQ(lightEntries(), entered) << round;

        for (size_t i = 0; i < lights.size(); ++i) {
            LightSource* light = lights[i];
            // Of the lights, about 35% move by a hair, 25% jump, 8% toggle their visibility, 4%
            // change range, 4% are replaced and the remaining 24% stay unqueued unless their group
            // moves.
            const float roll = unit(rng);
            if (roll < 0.35f)
                light->setTranslation(light->getTranslation() + Vector3(0.01f, 0, -0.01f));
            else if (roll < 0.6f)
                light->setTranslation(anywhere());
            else if (roll < 0.68f)
                light->setVisibility(!light->hasState(ScenegraphNode::Visible));
            else if (roll < 0.72f)
                light->setRange(0.5f + 300 * unit(rng));
            else if (roll < 0.76f) {
                delete light;
                // The last light fills the gap and the new one is appended, so the list stays at
                // 400. The light moved into this slot is not changed further in this round.
                lights[i] = lights.back();
                lights.pop_back();
                create();
            }
        }
        // Moving a group has to refresh the lights below it although none of them was touched
        // directly.
        groups[round % groups.size()]->setTranslation(Vector3(30.0f * round, 0, -20.0f * round));
        if (round == 6)
            groups[1]->setVisibility(false);
    }
    for (LightSource* light : lights)
        delete light;
    world.processQueuedUpdates();
    EXPECT_EQ(lightEntries(), 0u);
}

TEST_F(LightCulling, AQueuedRefreshLeavesEveryCellAsPlainUpdatesInQueueOrderDo)
{
    // The refresh fetches ahead and moves entries between cells in its own steps; the cells
    // must end up entry for entry as the grid's plain updates leave them, applied to a
    // second grid in the queue's order. Lights jump across many cells, go back and forth
    // between two cells, stay in their cell, leave the grid's rectangle and come back, and
    // are hidden and shown.
    TransformGroup scene("scene");
    ScopedSceneRoot root(&scene);
    TransformGroup* group = addChild(scene, "group");
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto anywhere = [&] { return Vector3(-1500 + 3000 * unit(rng), 5 * unit(rng), -1500 + 3000 * unit(rng)); };
    constexpr size_t Count = 300;
    std::vector<LightSource*> lights;
    // Two fixed places per light, used in turn, so that entries return to cells they were in
    // before.
    std::vector<Vector3> homes[2];
    for (size_t i = 0; i < Count; ++i) {
        LightSettings s;
        s.type = i % 7 == 0 ? LightSource::Spot : LightSource::Point;
        // Each eleventh light can be as large as 400, so very different sphere sizes are mixed in
        // one refresh.
        s.range = i % 11 == 0 ? 400.0f * unit(rng) : 0.5f + 20.0f * unit(rng);
        auto* light = makeLight(s).release();
        group->insertChild(light, Node::InvalidIndex);
        light->setTranslation(anywhere());
        lights.push_back(light);
        homes[0].push_back(anywhere());
        homes[1].push_back(anywhere());
    }
    world.processQueuedUpdates();

    const CullingGrid2D& grid = world.getLightGrid();
    CullingGrid2D plain;
    // Cells can be compared by index only if both grids have the same size and bounds.
    plain.setWorldProperties(grid.getSize(), grid.getMinX(), grid.getMinY(), grid.getMinZ(), grid.getMaxX(),
                             grid.getMaxY(), grid.getMaxZ());
    std::vector<CullingGrid2D::CullingEntity> mirrors(Count);
    // Stores the lights as the base type that the grid's entries point to, so the search compares
    // like with like.
    std::vector<const CullingGrid2D::CullingEntity*> owners;
    for (LightSource* light : lights)
        owners.push_back(light);
    auto lightIndex = [&](const CullingGrid2D::CullingEntity* e) {
        return static_cast<size_t>(std::find(owners.begin(), owners.end(), e) - owners.begin());
    };
    auto mirrorIndex = [&](const CullingGrid2D::CullingEntity* e) { return static_cast<size_t>(e - mirrors.data()); };
    // Repeats the refresh's update with the light's current sphere and distances. It must run
    // after the world has been processed, when these values are up to date.
    auto place = [&](size_t i, bool entered) {
        const BoundingSphere& sphere = lights[i]->getWorldBoundingSphere();
        if (entered)
            return plain.updateEntity(&mirrors[i], &sphere, sphere.getCenter(), false, sphere.getRadius(),
                                      lights[i]->getEffectiveClipDistance(),
                                      lights[i]->getEffectiveMinClipDistance());
        return plain.addEntity(&mirrors[i], &sphere, sphere.getCenter(), false, sphere.getRadius(),
                               lights[i]->getEffectiveClipDistance(), lights[i]->getEffectiveMinClipDistance());
    };
    // The plain grid starts as a copy of the refreshed one, cell by cell in order.
    for (uint32_t c = 0; c < grid.getCellCount(); ++c)
        for (uint32_t k = 0; k < grid.getCell(c).count; ++k)
            ASSERT_TRUE(place(lightIndex(grid.getCell(c).entries[k].handle), false));
    // No light has been hidden so far, and the copy above has placed a mirror for each.
    std::vector<bool> entered(Count, true);

    for (int round = 0; round < 16; ++round) {
        // Every light is changed once, in index order, which is the queue's order.
        for (size_t i = 0; i < Count; ++i) {
            LightSource* light = lights[i];
            // Drawn even when a branch below does not use it, so which rule applies to a light
            // does not depend on short-circuiting this draw.
            const float roll = unit(rng);
            // The rounds repeat in fours: free moves, a trip to one of the two homes, tiny nudges,
            // and a jump outside the grid. Rounds 1 and 9 use the first home, rounds 5 and 13 the
            // second. Lights not picked by their round's rule toggle visibility with a chance of
            // 6% or jump anywhere.
            if (round % 4 == 1 && i % 3 != 0)
                light->setTranslation(homes[round % 8 < 4 ? 0 : 1][i]);
            else if (round % 4 == 2 && i % 2 == 0)
                light->setTranslation(light->getTranslation() + Vector3(0.001f, 0, -0.001f));
            else if (round % 4 == 3 && i % 5 == 0)
                light->setTranslation(Vector3(i % 2 == 0 ? 5000.0f : -5000.0f, 0, 3000.0f - 20.0f * i));
            else if (roll < 0.06f)
                light->setVisibility(!light->hasState(ScenegraphNode::Visible));
            else
                light->setTranslation(anywhere());
        }
        world.processQueuedUpdates();
        // The same calls in a refresh of the plain grid's own, which leaves the same layout.
        plain.beginRefresh();
        for (size_t i = 0; i < Count; ++i) {
            // A visible light is updated if it had an entry and added if not, and a hidden one is
            // removed if it had an entry. A light that was hidden and stays so needs no call.
            const bool visible = lights[i]->hasState(ScenegraphNode::EffectivelyVisible);
            if (visible) {
                ASSERT_TRUE(place(i, entered[i])) << round << " " << i;
            } else if (entered[i]) {
                ASSERT_TRUE(plain.removeEntity(&mirrors[i])) << round << " " << i;
            }
            // The next round chooses between adding and updating by this, so it has to follow the
            // real grid.
            entered[i] = visible;
        }
        plain.endRefresh();
        for (uint32_t c = 0; c < grid.getCellCount(); ++c) {
            const CullingGrid2D::Cell& cell = grid.getCell(c);
            const CullingGrid2D::Cell& expected = plain.getCell(c);
            ASSERT_EQ(cell.count, expected.count) << round << " " << c;
            // Entries are compared position by position, so two cells with the same lights in a
            // different order also fail.
            for (uint32_t k = 0; k < cell.count; ++k) {
                const CullingGrid2D::Entry& e = cell.entries[k];
                const CullingGrid2D::Entry& f = expected.entries[k];
                ASSERT_EQ(lightIndex(e.handle), mirrorIndex(f.handle)) << round << " " << c << " " << k;
                ASSERT_EQ(e.centre, f.centre);
                ASSERT_EQ(e.radius, f.radius);
                ASSERT_EQ(e.extra, f.extra);
                // Equal handles show that light and mirror would be looked up in the same cell the
                // next time.
                ASSERT_EQ(lights[lightIndex(e.handle)]->getCullingHandle(),
                          mirrors[mirrorIndex(f.handle)].getCullingHandle());
            }
        }
    }
    for (LightSource* light : lights)
        delete light;
}
