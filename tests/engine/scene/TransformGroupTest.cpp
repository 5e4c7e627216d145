/*
 * Checks transform nodes from outside: how matrices are built from translation, rotation and scale
 * and split into them again, what a clone takes along, what deleting a trigger logs, and how
 * visibility and change notices travel down a tree. Matrix products are compared with glm, the
 * tree tests with states, counters or a log of calls. A world matrix is read only after
 * updateWorldTransformation on that very node. The scene root and the managers are singletons
 * shared between tests, so a test that sets a root also leaves the scene without one.
 */
#include "base/math/MathUtil.h"
#include "engine/app/EngineManager.h"
#include "engine/physics/Bt2PhysicsRBObject.h"
#include "engine/scene/CullingWorld.h"
#include "engine/entity/EntityManager.h"
#include "engine/scene/TransformGroup.h"

#include "SceneTestSupport.h"
#include "tests/support/LogCapture.h"

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/ext/matrix_transform.hpp>
#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/gtx/euler_angles.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace scenetest;

namespace
{
// glm is column-major with column vectors: its memory is the engine's row-major matrix
// for row vectors, element for element.
glm::mat4 referenceLocal(const Vector3& t, const Vector3& r, const Vector3& s)
{
    // The rightmost factor acts first on a column vector: scale, then the turns about x, y and z
    // in that order, then the translation.
    return glm::translate(glm::mat4(1.0f), glm::vec3(t.x, t.y, t.z)) * glm::eulerAngleZYX(r.z, r.y, r.x) *
           glm::scale(glm::mat4(1.0f), glm::vec3(s.x, s.y, s.z));
}

::testing::AssertionResult sameMatrix(const Matrix44& m, const glm::mat4& reference, float tolerance)
{
    const float* r = glm::value_ptr(reference);
    // The tolerance is relative for entries above 1 and absolute below. At 1e-5 an entry of 50 may
    // be off by 5e-4 but one of 0.2 only by 1e-5, so large translations do not fail on float
    // rounding.
    for (int i = 0; i < 16; ++i)
        if (std::fabs(m.m[i] - r[i]) > tolerance * std::max(1.0f, std::fabs(r[i])))
            return ::testing::AssertionFailure() << "element " << i << ": " << m.m[i] << " vs " << r[i];
    return ::testing::AssertionSuccess();
}

Vector3 randomVector(std::mt19937& rng, float lo, float hi)
{
    std::uniform_real_distribution<float> d(lo, hi);
    // C++ leaves the order of these three draws open, so another compiler may hand the same
    // numbers to other components.
    return Vector3(d(rng), d(rng), d(rng));
}

// Creates the engine manager before a test makes its nodes. There is no destructor, so callbacks
// registered meanwhile are not removed when the scope ends.
class ScopedTriggerCallbacks
{
public:
    ScopedTriggerCallbacks() { EngineManager::getInstance(); }
};
} // namespace

TEST(TransformGroupMatrices, LocalWorldAndInverseMatchGlm)
{
    // The fixed seed repeats the same draws on every run, so a failing case can be reproduced.
    std::mt19937 rng(5);
    for (int i = 0; i < 200; ++i) {
        // The lower bound of 0.2 keeps scales away from zero. One node's determinant is then at
        // least 0.2 cubed, or 0.008, so the product of two nodes can still be inverted as the last
        // check needs.
        const Vector3 t0 = randomVector(rng, -50, 50), r0 = randomVector(rng, -3, 3), s0 = randomVector(rng, 0.2f, 3);
        const Vector3 t1 = randomVector(rng, -50, 50), r1 = randomVector(rng, -3, 3), s1 = randomVector(rng, 0.2f, 3);
        TransformGroup parent("parent");
        parent.setTransformation(t0, r0, s0);
        TransformGroup* child = addChild(parent, "child");
        child->setTransformation(t1, r1, s1);

        const glm::mat4 parentLocal = referenceLocal(t0, r0, s0);
        const glm::mat4 childLocal = referenceLocal(t1, r1, s1);
        ASSERT_TRUE(sameMatrix(parent.getLocalMatrix(), parentLocal, 1e-5f));
        ASSERT_TRUE(sameMatrix(child->getLocalMatrix(), childLocal, 1e-5f));

        // The parent is never updated explicitly, so the child's refresh has to take in the
        // parent's transformation by itself. The local matrices above need no such call.
        child->updateWorldTransformation();
        const glm::mat4 world = parentLocal * childLocal;
        // Each further step adds rounding, so the tolerance grows from 1e-5 for a local matrix to
        // 1e-4 for the product and 1e-3 for the inverse.
        ASSERT_TRUE(sameMatrix(child->getWorldMatrix(), world, 1e-4f));
        Matrix44 inverse;
        ASSERT_TRUE(MathUtil::invertAffineMatrix(inverse, child->getWorldMatrix()));
        ASSERT_TRUE(sameMatrix(inverse, glm::affineInverse(world), 1e-3f));
    }
}

TEST(TransformGroupComponents, RotationsReadBackFromTheMatrix)
{
    // With y at a quarter turn, x and z turn about the same axis and the matrix holds only their
    // difference. For (0.3, HalfPi, 0.2) that reads back as x = 0.3 - 0.2 = 0.1 with z = 0. Away
    // from that angle the rotation comes back as it was set.
    const struct
    {
        Vector3 rotation;
        Vector3 expected;
    } cases[] = {
        {Vector3(0, MathUtil::HalfPi, 0), Vector3(0, MathUtil::HalfPi, 0)}, // the gimbal branch: z is 0
        {Vector3(0.3f, MathUtil::HalfPi, 0.2f), Vector3(0.1f, MathUtil::HalfPi, 0)},
        {Vector3(0.1f, 0.2f, 0.3f), Vector3(0.1f, 0.2f, 0.3f)},
        {Vector3(-1, 0.5f, 2), Vector3(-1, 0.5f, 2)},
    };
    for (const auto& c : cases) {
        TransformGroup source("source");
        source.setRotation(c.rotation);
        // A second node receives nothing but the matrix. Asking the source would not test the
        // decomposition, since it was given the angles directly.
        TransformGroup node("node");
        node.setLocalMatrix(source.getLocalMatrix());
        // This has to come before getRotation: the first read works out the components from the
        // matrix and clears the bit.
        EXPECT_TRUE(node.hasState(ScenegraphNode::TransformComponentsStale));
        const Vector3 r = node.getRotation();
        EXPECT_FALSE(node.hasState(ScenegraphNode::TransformComponentsStale));
        EXPECT_NEAR(r.x, c.expected.x, 2e-3f) << c.rotation.x << " " << c.rotation.y << " " << c.rotation.z;
        EXPECT_NEAR(r.y, c.expected.y, 2e-3f);
        EXPECT_NEAR(r.z, c.expected.z, 2e-3f);
    }
}

TEST(TransformGroupComponents, ScalesAreRowLengthsSnappedToOne)
{
    // The snapping range lies between the rows: 1.000005 and 0.999995 are 5e-6 away from 1 and
    // become 1, while 1.00002 is 2e-5 away and stays. EXPECT_FLOAT_EQ allows only about 5e-7 here,
    // so a value that was not snapped would fail.
    const struct
    {
        float row0, expected;
    } cases[] = {{1.000005f, 1.0f}, {0.999995f, 1.0f}, {1.00002f, 1.00002f}, {0.5f, 0.5f}, {3, 3}};
    for (const auto& c : cases) {
        TransformGroup node("node");
        Matrix44 m;
        // A new matrix is the identity, so each row has just its diagonal entry and that entry is
        // the row's length. Row 2 is left alone and must give exactly 1.
        m.m[0] = c.row0;
        m.m[5] = 2;
        node.setLocalMatrix(m);
        EXPECT_FLOAT_EQ(node.getScale().x, c.expected) << c.row0;
        EXPECT_FLOAT_EQ(node.getScale().y, 2);
        EXPECT_EQ(node.getScale().z, 1.0f);
    }
}

TEST(TransformGroupComponents, SettingTheTranslationKeepsWhatTheMatrixHeld)
{
    TransformGroup source("source");
    source.setTransformation(Vector3(1, 2, 3), Vector3(0.4f, -0.3f, 1.1f), Vector3(2, 3, 4));
    TransformGroup node("node");
    node.setLocalMatrix(source.getLocalMatrix());
    // The components are still stale at this point. If the setter rebuilt the matrix without
    // reading them back first, the rotation and scale held in the matrix would be lost.
    node.setTranslation(Vector3(-5, 6, 7));
    EXPECT_NEAR(node.getRotation().x, 0.4f, 1e-5f);
    EXPECT_NEAR(node.getRotation().y, -0.3f, 1e-5f);
    EXPECT_NEAR(node.getRotation().z, 1.1f, 1e-5f);
    EXPECT_NEAR(node.getScale().y, 3, 1e-5f);
    // Elements 0 to 11 are the three rotation and scale rows. The translation starts at element 12
    // and is checked separately.
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(node.getLocalMatrix().m[i], source.getLocalMatrix().m[i], 1e-5f) << i;
    EXPECT_EQ(node.getLocalMatrix().getTranslation(), Vector3(-5, 6, 7));
}

TEST(TransformGroupClone, KeepsTheSettingsWithANewId)
{
    // The source sits between a parent and a child so that the test can show that neither link is
    // carried over to the clone.
    TransformGroup parent("parent");
    TransformGroup* source = addChild(parent, "source");
    addChild(*source, "child");
    source->setTransformation(Vector3(1, 2, 3), Vector3(0.1f, 0.2f, 0.3f), Vector3(1, 2, 1));
    source->setClipDistance(300);
    source->setMinClipDistance(20);
    source->setObjectMask(0x42);
    parent.setClipDistance(100); // effective values are not what a clone copies
    source->setVisibility(false);
    source->setCullOverride(true);
    source->setLockedGroup(true);
    source->setReferenceFilename("shared/reference.u3m");
    VisibilityCondition condition;
    condition.weatherFlags = 3;
    condition.dayOfYearEnd = 200;
    source->setVisibilityCondition(&condition);
    source->setRigidBodyType(RawTransformGroup::DynamicBody, false);
    source->setCollisionMask(0x7);

    std::unique_ptr<TransformGroup> clone = source->clone();
    EXPECT_NE(clone->getId(), source->getId());
    // The new id must already lead to the clone in the entity manager, not to the source.
    EXPECT_EQ(EntityManager::getInstance().findEntity(clone->getId()), clone.get());
    EXPECT_STREQ(clone->getName(), "source");
    EXPECT_EQ(clone->getTranslation(), source->getTranslation());
    EXPECT_EQ(clone->getRotation(), source->getRotation());
    EXPECT_EQ(clone->getScale(), source->getScale());
    EXPECT_EQ(clone->getLocalMatrix(), source->getLocalMatrix());
    EXPECT_EQ(clone->getClipDistance(), 300);
    // The clone has no parent, so the 100 set above the source does not limit it and its own 300
    // takes effect.
    EXPECT_EQ(clone->getEffectiveClipDistance(), 300);
    EXPECT_EQ(clone->getMinClipDistance(), 20);
    EXPECT_EQ(clone->getObjectMask(), 0x42u);
    EXPECT_FALSE(clone->hasState(ScenegraphNode::Visible));
    EXPECT_TRUE(clone->hasState(ScenegraphNode::CullOverride | ScenegraphNode::LockedGroup));
    EXPECT_EQ(clone->getReferenceFilename(), "shared/reference.u3m");
    ASSERT_NE(clone->getVisibilityCondition(), nullptr);
    EXPECT_EQ(*clone->getVisibilityCondition(), condition);
    // Equal contents at a different address: each node holds its own condition, so changing or
    // dropping one leaves the other alone.
    EXPECT_NE(clone->getVisibilityCondition(), source->getVisibilityCondition());
    // Culling reads the condition only behind this bit.
    EXPECT_TRUE(source->hasState(ScenegraphNode::HasVisibilityCondition));
    EXPECT_TRUE(clone->hasState(ScenegraphNode::HasVisibilityCondition));
    EXPECT_NE(clone->getPhysicsObject(), source->getPhysicsObject());
    EXPECT_EQ(clone->getRigidBodyType(), RawTransformGroup::DynamicBody);
    EXPECT_EQ(clone->getCollisionMask(), 0x7u);
    // The copied body has to point back at the clone. A pointer taken over from the source would
    // tie the clone's physics to the wrong node.
    EXPECT_EQ(static_cast<Bt2PhysicsRBObject*>(clone->getPhysicsObject())->getNode(), clone.get());
    EXPECT_EQ(clone->getParent(), nullptr);
    // Cloning takes the node alone, as the source does have a child.
    EXPECT_EQ(clone->getNumChildren(), 0u);

    // Without a condition the clone has none.
    source->setVisibilityCondition(nullptr);
    EXPECT_FALSE(source->hasState(ScenegraphNode::HasVisibilityCondition));
    const std::unique_ptr<TransformGroup> plain = source->clone();
    EXPECT_EQ(plain->getVisibilityCondition(), nullptr);
    EXPECT_FALSE(plain->hasState(ScenegraphNode::HasVisibilityCondition));
    // A clone over a node that had a condition drops it, bit and all.
    clone->copyFrom(*source);
    EXPECT_EQ(clone->getVisibilityCondition(), nullptr);
    EXPECT_FALSE(clone->hasState(ScenegraphNode::HasVisibilityCondition));
}

TEST(TransformGroupTriggers, DeletingATriggerWithACallbackWarnsFirst)
{
    ScopedTriggerCallbacks callbacks;
    EngineManager& engine = EngineManager::getInstance();
    // Only a node that is still a trigger and still has a callback gives a warning. The third row
    // registers the callback first and clears the flag afterwards.
    const struct
    {
        bool trigger;
        bool registered;
        size_t expectedWarnings;
    } cases[] = {{true, true, 1}, {true, false, 0}, {false, true, 0}};
    for (const auto& c : cases) {
        auto* node = new TransformGroup("gate");
        node->setRigidBodyType(RawTransformGroup::StaticBody, false);
        // Only triggers take a callback: a plain body keeps one it got while it was a trigger.
        PhysicsObject* body = node->getPhysicsObject();
        // The flag goes on in every case, before the registration, and is joined with the existing
        // flags so that the others are kept.
        body->setFlags(body->getFlags() | PhysicsObject::TRIGGER);
        if (c.registered)
            engine.addTriggerCallback(node, "onGate", nullptr);
        if (!c.trigger)
            body->setFlags(body->getFlags() & ~PhysicsObject::TRIGGER);
        // The id is saved now because the node no longer exists when the registration is looked
        // up.
        const uint32_t id = node->getId();
        // Capturing starts right before the delete, so messages from the setup are not counted.
        test::LogCapture log;
        delete node;
        // Stops the test on a wrong count, so warnings[0] below is read only when there is an
        // entry.
        ASSERT_EQ(log.warnings.size(), c.expectedWarnings) << c.trigger << c.registered;
        if (c.expectedWarnings != 0) {
            EXPECT_EQ(log.warnings[0], "Warning: Deleting object 'gate' before all triggers are removed.\n");
        }
        // A plain body keeps its registration: only triggers are looked up.
        EXPECT_EQ(engine.hasTriggerCallback(id), c.registered && !c.trigger);
    }
}

TEST(SceneRoot, SwitchingRootsSwitchesWhichTreeIsVisible)
{
    TransformGroup first("first");
    TransformGroup* firstChild = addChild(first, "firstChild");
    TransformGroup second("second");
    TransformGroup* secondChild = addChild(second, "secondChild");
    auto visible = [](const TransformGroup* n) { return n->hasState(ScenegraphNode::EffectivelyVisible); };
    EXPECT_FALSE(visible(&first) || visible(firstChild)); // a detached tree is never visible

    {
        // Making a tree the root reaches its children as well, not just the root node.
        ScopedSceneRoot scene(&first);
        EXPECT_TRUE(visible(&first) && visible(firstChild));
        CullingWorld::getInstance().setSceneRoot(&second);
        EXPECT_FALSE(visible(&first) || visible(firstChild));
        EXPECT_TRUE(visible(&second) && visible(secondChild));
        auto* counting = new CountingGroup("counting");
        second.insertChild(counting, 0);
        // Reset after the insertion, so that only visits caused by the next setSceneRoot are
        // counted.
        counting->visits = 0;
        CullingWorld::getInstance().setSceneRoot(&second); // the same root: nothing
        EXPECT_EQ(counting->visits, 0);
    }
    // The root was switched inside the scope, yet leaving it hides the second tree too: the scope
    // clears whichever root is set at its end.
    EXPECT_FALSE(visible(&second) || visible(secondChild));
}

TEST(SceneRoot, ADestroyedRootStopsBeingTheRoot)
{
    auto* root = new TransformGroup("root");
    CullingWorld::getInstance().setSceneRoot(root);
    delete root;
    EXPECT_EQ(CullingWorld::getInstance().getSceneRoot(), nullptr);
    TransformGroup next("next");
    CullingWorld::getInstance().setSceneRoot(&next); // must not touch the deleted root
    EXPECT_TRUE(next.hasState(ScenegraphNode::EffectivelyVisible));
    // The node lives on the stack, so the root is cleared before it goes out of scope.
    CullingWorld::getInstance().setSceneRoot(nullptr);
}

namespace
{
// Appends what the change protocol does to a shared log: listener calls, and the work a
// subclass does after its subtree has been told.
struct ProtocolLog : ScenegraphNode::WorldTransformationDirtyListener {
    void onWorldTransformationDirty(ScenegraphNode* node, uint32_t) override
    {
        entries.push_back(std::string("dirty ") + node->getName());
    }
    std::vector<std::string> entries;
};

// Stands for a subclass that overrides the notification and so has work to do once its children
// are done.
class AfterSubtreeGroup : public TransformGroup
{
public:
    AfterSubtreeGroup(const char* name, ProtocolLog& log) : TransformGroup(name), m_log(log) {}
    void notifyStateChanged(uint32_t change, uint32_t source) override
    {
        // The base call comes first because it tells the whole subtree. Logging before it would
        // put the entry ahead of the children's.
        TransformGroup::notifyStateChanged(change, source);
        m_log.entries.push_back(std::string("after ") + getName());
    }

private:
    ProtocolLog& m_log;
};

// Depth first, each node before its children, a subclass's own work after its subtree.
void expectedOrder(TransformGroup& node, std::vector<std::string>& out)
{
    // Gives one entry per node however many listeners it has, which fits because the test adds at
    // most one to each.
    if (node.getNumWorldTransformationDirtyListeners() > 0)
        out.push_back(std::string("dirty ") + node.getName());
    for (uint32_t i = 0; i < node.getNumChildren(); ++i)
        expectedOrder(*static_cast<TransformGroup*>(node.getChild(i)), out);
    if (dynamic_cast<AfterSubtreeGroup*>(&node) != nullptr)
        out.push_back(std::string("after ") + node.getName());
}
} // namespace

// A chain deeper than the walk keeps on its own stack, with leaves beside every link and
// subclasses among the links: the walk tells everyone in the order of a recursion, and
// the world matrices below follow the moved root.
TEST(TransformGroupTest, DeepMixedTreesAreToldInDepthFirstOrder)
{
    // Declared before the root and therefore destroyed after it, as nodes in the tree keep
    // references to this log.
    ProtocolLog log;
    TransformGroup root("root");
    // Each string has an allocation of its own, so the pointers from c_str stay valid while the
    // vector grows.
    std::vector<std::unique_ptr<std::string>> names;
    const auto name = [&](const std::string& text) {
        return names.emplace_back(std::make_unique<std::string>(text))->c_str();
    };
    std::vector<TransformGroup*> all{&root};
    TransformGroup* link = &root;
    for (int depth = 1; depth <= 45; ++depth) {
        auto* leaf = new TransformGroup(name("leaf" + std::to_string(depth)));
        leaf->setTranslation(Vector3(0, 1, 0));
        link->insertChild(leaf, Node::InvalidIndex);
        // Links 7, 14, 21, 28, 35 and 42 are logging subclasses. Link 28 also has a listener, so
        // it logs once before its subtree and once after.
        TransformGroup* next = depth % 7 == 0 ? new AfterSubtreeGroup(name("link" + std::to_string(depth)), log)
                                              : new TransformGroup(name("link" + std::to_string(depth)));
        next->setTranslation(Vector3(1, 0, 0));
        link->insertChild(next, Node::InvalidIndex);
        if (depth % 3 == 0)
            leaf->addWorldTransformationDirtyListener(&log);
        if (depth % 4 == 0)
            next->addWorldTransformationDirtyListener(&log);
        all.push_back(leaf);
        all.push_back(next);
        link = next;
    }
    std::vector<std::string> expected;
    expectedOrder(root, expected);
    for (int pass = 0; pass < 2; ++pass) { // clean, then already dirty below the listeners
        // Only the first pass refreshes the nodes. In the second they are still dirty from the
        // first move, and the listeners must be told all the same.
        for (TransformGroup* node : all)
            if (pass == 0)
                node->updateWorldTransformation();
        // Drops what building the tree, refreshing it or the previous pass has logged.
        log.entries.clear();
        root.setTranslation(Vector3(0, 0, 10.0f + static_cast<float>(pass)));
        EXPECT_EQ(log.entries, expected) << "pass " << pass;
    }
    link->updateWorldTransformation();
    // The 45 links each move by 1 along x, which adds up to 45. The z of 11 is the root's position
    // from the second pass, 10 + 1.
    EXPECT_FLOAT_EQ(link->getWorldMatrix().m[12], 45.0f);
    EXPECT_FLOAT_EQ(link->getWorldMatrix().m[14], 11.0f);
    // Child 0 is the leaf beside the last link, since leaves are inserted first. Refreshing the
    // link does not cover its sibling, so the leaf gets its own update.
    static_cast<TransformGroup*>(link->getParent()->getChild(0))->updateWorldTransformation();
    EXPECT_FLOAT_EQ(static_cast<TransformGroup*>(link->getParent()->getChild(0))->getWorldMatrix().m[13], 1.0f);
}
