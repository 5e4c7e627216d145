/*
 * Checks what a camera's projection, aiming and cloning yield, and how a level-of-detail group
 * fills its distances and marks the nodes below it. Each test builds its own nodes, so no state
 * passes from one to the next. A child given to insertChild belongs to its parent from then on.
 * World matrices are read only after updateWorldTransformation has run.
 */
#include "base/math/MathUtil.h"
#include "engine/scene/Camera.h"
#include "engine/scene/LODTransformGroup.h"

#include "SceneTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

using namespace scenetest;

TEST(Camera, FrustumExtentsOfBothProjections)
{
    struct Case
    {
        bool orthographic;
        float fovY;
        float height;
        float aspect;
        float offsetX, offsetY;
        float left, right, bottom, top;
    };
    // An orthographic view ignores the offset. A perspective view is measured at distance 1, not
    // at the near plane of 0.1, and the offset shifts it by that share of its full size: in the
    // fourth case the width is 4, so 0.25 moves -2 and 2 to -1 and 3.
    const Case cases[] = {
        {true, 1.0f, 10, 2, 0, 0, -10, 10, -5, 5},
        {true, 1.0f, 10, 2, 0.3f, -0.2f, -10, 10, -5, 5},
        {false, MathUtil::HalfPi, 0, 2, 0, 0, -2, 2, -1, 1},
        {false, MathUtil::HalfPi, 0, 2, 0.25f, 0.5f, -1, 3, 0, 2},
        {false, 2 * std::atan(0.5f), 0, 1, -0.5f, 0, -1, 0, -0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.orthographic) + " " + std::to_string(c.offsetX));
        Camera camera("camera", c.orthographic, c.fovY, 0.1f, 1000, c.height);
        camera.setProjectionOffset(c.offsetX, c.offsetY);
        float left, right, bottom, top;
        camera.getFrustumExtents(left, right, bottom, top, c.aspect);
        EXPECT_NEAR(left, c.left, 1e-5f);
        EXPECT_NEAR(right, c.right, 1e-5f);
        EXPECT_NEAR(bottom, c.bottom, 1e-5f);
        EXPECT_NEAR(top, c.top, 1e-5f);
    }
}

TEST(Camera, AimingFromFarAwayLandsAtTheTargetPushedBackAlongZ)
{
    for (bool withParent : {false, true}) {
        SCOPED_TRACE(withParent);
        TransformGroup parent("parent");
        parent.setTransformation(Vector3(5, -3, 2), Vector3(0.3f, -0.7f, 0.2f), Vector3(2, 2, 2));
        auto* camera = new Camera("camera", false, 1.0f, 0.1f, 1000, 1);
        // A parent takes over the camera, so the unique_ptr stays empty in that case; two owners
        // would delete it twice.
        std::unique_ptr<Camera> owned(withParent ? nullptr : camera);
        if (withParent)
            parent.insertChild(camera, Node::InvalidIndex);
        camera->setTransformation(Vector3(400, 300, -200), Vector3(0.4f, 1.1f, -0.5f), Vector3(1, 1, 1));
        camera->updateWorldTransformation();
        // A copy by value, so that it still holds the old axes once aim has changed the camera.
        const Matrix44 before = camera->getWorldMatrix();
        const Vector3 target(10, 20, 30);
        camera->aim(target, 5, 1, 1);
        camera->updateWorldTransformation();
        const Matrix44& after = camera->getWorldMatrix();
        // The parent's scale of 2 gives the world axes a length of 2; without normalizing, the
        // distance 5 would come out as 10.
        Vector3 z = before.getRow(2);
        z.normalizeIfNotTiny();
        const Vector3 expected = target + z * 5;
        const Vector3 position = after.getTranslation();
        EXPECT_NEAR(position.x, expected.x, 1e-2f);
        EXPECT_NEAR(position.y, expected.y, 1e-2f);
        EXPECT_NEAR(position.z, expected.z, 1e-2f);
        // The first twelve elements hold the axes. They must stay as they were, since aim changes
        // the position and leaves orientation and scale alone.
        for (int i = 0; i < 12; ++i)
            EXPECT_NEAR(after.m[i], before.m[i], 1e-4f) << i;
    }
}

TEST(Camera, CloneKeepsTheProjectionButNotTheOffset)
{
    Camera camera("eye", true, 0.8f, 0.5f, 900, 12);
    camera.setProjectionOffset(0.1f, 0.2f);
    camera.setTranslation(Vector3(1, 2, 3));
    std::unique_ptr<Camera> copy = camera.clone();
    EXPECT_STREQ(copy->getName(), "eye");
    EXPECT_TRUE(copy->isOfClass(EntityClassId::Camera));
    EXPECT_TRUE(copy->orthographic);
    EXPECT_EQ(copy->orthographicHeight, 12.0f);
    EXPECT_EQ(copy->getFovY(), 0.8f);
    EXPECT_EQ(copy->getNearClip(), 0.5f);
    EXPECT_EQ(copy->getFarClip(), 900.0f);
    EXPECT_EQ(copy->getProjectionOffset().x, 0.0f);
    EXPECT_EQ(copy->getProjectionOffset().y, 0.0f);
    EXPECT_EQ(copy->getTranslation(), Vector3(1, 2, 3));
}

TEST(LODTransformGroup, DistancesFromTheGivenValues)
{
    struct Case
    {
        std::vector<float> given;
        float expected[4];
    };
    // Fewer than two values leave the defaults 0 and 100 in place, even for the 50 given alone.
    // From two on, the last given value fills the remaining levels, as 30 does here, and a fifth
    // value is dropped.
    const Case cases[] = {
        {{}, {0, 100, 100, 100}},
        {{50}, {0, 100, 100, 100}},
        {{0, 30}, {0, 30, 30, 30}},
        {{0, 10, 20}, {0, 10, 20, 20}},
        {{0, 10, 20, 40}, {0, 10, 20, 40}},
        {{5, 10, 20, 40, 80}, {5, 10, 20, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given.size());
        LODTransformGroup lod("lod", c.given.data(), static_cast<uint32_t>(c.given.size()), true);
        std::unique_ptr<LODTransformGroup> copy = lod.clone();
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(lod.getLodDistance(i), c.expected[i]) << i;
            EXPECT_EQ(copy->getLodDistance(i), c.expected[i]) << i;
        }
        // An index past the four levels gives 0 instead of reading beyond the array.
        EXPECT_EQ(lod.getLodDistance(4), 0.0f);
        EXPECT_EQ(lod.getLodDistance(0xffffffff), 0.0f);
        EXPECT_TRUE(copy->isBlending());
        EXPECT_TRUE(copy->hasState(ScenegraphNode::InLodGroup));
    }
}

TEST(LODTransformGroup, ItsSubtreeIsInsideTheGroupAndKnowsItsBranch)
{
    TransformGroup root("root");
    auto* lod = new LODTransformGroup("lod", nullptr, 0, false);
    root.insertChild(lod, Node::InvalidIndex);
    EXPECT_TRUE(lod->hasState(ScenegraphNode::InLodGroup));
    EXPECT_FALSE(root.hasState(ScenegraphNode::InLodGroup));
    TransformGroup* first = addChild(*lod, "first");
    TransformGroup* second = addChild(*lod, "second");
    TransformGroup* deep = addChild(*addChild(*second, "between"), "deep");
    EXPECT_TRUE(deep->hasState(ScenegraphNode::InLodGroup));
    // Starts at a value no branch has, so the 1 below must come from the call. The index is that
    // of the group's direct child on the way down: deep lies two levels under second, which is
    // child 1.
    uint32_t index = 99;
    EXPECT_EQ(LODTransformGroup::findEnclosing(*deep, index), lod);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(LODTransformGroup::findEnclosing(*first, index), lod);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(LODTransformGroup::findEnclosing(root, index), nullptr);
    // Leaving the group clears the bit.
    root.insertChild(deep, Node::InvalidIndex);
    EXPECT_FALSE(deep->hasState(ScenegraphNode::InLodGroup));
    EXPECT_EQ(LODTransformGroup::findEnclosing(*deep, index), nullptr);
}
