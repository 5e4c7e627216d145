/*
 * Checks how a transform group's physics object changes with its rigid body type, its mass and
 * mask, its parent's moves and outright replacement. The nodes are driven through their own
 * setters, and the outcome is read from the node, from its physics object and from the one physics
 * context all the tests share. Because that context outlives each test, what it holds for a node
 * has to be cleared before a check can tell what a single call added.
 */
#include "base/math/MathUtil.h"
#include "engine/physics/Bt2PhysicsRBObject.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/scene/TransformGroup.h"

#include "SceneTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

using namespace scenetest;

namespace
{
// The manager must already have a context, as the pointer is dereferenced unchecked.
Bt2ScenegraphPhysicsContext& context() { return *PhysicsManager::getInstance().getContext(); }

// Null when the node's physics object is not a rigid body, which is how the tests tell an empty
// object from a body.
Bt2PhysicsRBObject* body(RawTransformGroup& node) { return dynamic_cast<Bt2PhysicsRBObject*>(node.getPhysicsObject()); }
} // namespace

TEST(RigidBodyType, ChangesBetweenTypesReplaceTheBodyOnlyAcrossTheStaticBorder)
{
    using R = RawTransformGroup;
    const struct
    {
        // A change into or out of StaticBody needs a new body; dynamic and kinematic swap on the
        // same one, and setting the same type again replaces nothing.
        uint32_t from, to;
        bool replaced;
    } cases[] = {
        {R::StaticBody, R::DynamicBody, true},     {R::DynamicBody, R::StaticBody, true},
        {R::KinematicBody, R::StaticBody, true},   {R::StaticBody, R::KinematicBody, true},
        {R::DynamicBody, R::KinematicBody, false}, {R::KinematicBody, R::DynamicBody, false},
        {R::StaticBody, R::StaticBody, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        TransformGroup node("body");
        EXPECT_EQ(node.setRigidBodyType(c.from, false), R::NoRigidBody);
        // A marker value: finding 0.25 again after the change shows that the settings were carried
        // over to a new body.
        body(node)->setRestitution(0.25f);
        const PhysicsObject* before = node.getPhysicsObject();
        // Setting the first type has already added the node, so it is forgotten here; otherwise
        // isAdded below would be true in every case.
        context().forgetNode(&node);

        EXPECT_EQ(node.setRigidBodyType(c.to, false), c.from);
        EXPECT_EQ(node.getRigidBodyType(), c.to);
        EXPECT_EQ(node.getPhysicsObject() != before, c.replaced);
        EXPECT_EQ(context().isAdded(&node), c.replaced); // only a new body is added anew
        ASSERT_NE(body(node), nullptr);
        EXPECT_EQ(body(node)->getRestitution(), 0.25f);
        EXPECT_EQ(body(node)->getNode(), &node);
        if (!c.replaced) {
            // A body that stays gets the whole type mask as pending, not just the bit of the new
            // type, and this holds even for static to static.
            EXPECT_EQ(body(node)->getPendingChanges() & PhysicsObject::RigidBodyTypeMask,
                      PhysicsObject::RigidBodyTypeMask);
        }
    }
}

TEST(RigidBodyType, ANodeWithoutBodyGetsOneAndLosingItReturnsTheOldType)
{
    using R = RawTransformGroup;
    TransformGroup node("node");
    EXPECT_EQ(node.getRigidBodyType(), R::NoRigidBody);
    EXPECT_EQ(node.setRigidBodyType(R::NoRigidBody, false), R::NoRigidBody);
    EXPECT_EQ(node.getCollisionMask(), 0u);
    // Without a body the setters return 0 and the values are dropped: the body made below starts
    // with its own mask and mass, not with 3 and 4.
    EXPECT_EQ(node.setCollisionMask(3), 0u);
    EXPECT_EQ(node.setMass(4), 0.0f);

    // Set on the empty object so that the change to a body has a flag to carry over.
    node.getPhysicsObject()->setFlags(PhysicsObject::COMPOUND_CHILD);
    EXPECT_EQ(node.setRigidBodyType(R::DynamicBody, false), R::NoRigidBody);
    ASSERT_NE(body(node), nullptr);
    // The old flags are taken over and reported.
    EXPECT_TRUE(body(node)->hasFlags(PhysicsObject::COMPOUND_CHILD | PhysicsObject::DYNAMIC));
    // The carried flag must also be pending on the new body, not merely set in its flags.
    EXPECT_NE(body(node)->getPendingChanges() & PhysicsObject::COMPOUND_CHILD, 0u);
    EXPECT_TRUE(context().isAdded(&node));

    // The old value 255 is the new body's default mask; the old mass of 1 below is likewise its
    // default.
    EXPECT_EQ(node.setCollisionMask(0x11), 255u);
    EXPECT_EQ(node.getCollisionMask(), 0x11u);
    EXPECT_EQ(node.setMass(4), 1.0f);
    EXPECT_EQ(node.getMass(), 4.0f);

    // Keeping the properties keeps a body without a type.
    EXPECT_EQ(node.setRigidBodyType(R::NoRigidBody, false), R::DynamicBody);
    ASSERT_NE(body(node), nullptr);
    EXPECT_EQ(body(node)->getFlags() & PhysicsObject::RigidBodyTypeMask, 0u);
    EXPECT_EQ(node.getCollisionMask(), 0x11u);
    EXPECT_FALSE(context().isAdded(&node));
    // Discarding them leaves an empty object.
    EXPECT_EQ(node.setRigidBodyType(R::NoRigidBody, true), R::KinematicBody);
    // The call above returned KinematicBody although no type bit was set: a body without type bits
    // reads as kinematic, while a node without a body reads as NoRigidBody.
    EXPECT_EQ(body(node), nullptr);
    EXPECT_EQ(node.getPhysicsObject()->getFlags(), 0u);

    // An unknown type such as 7 is refused with a single logged error, and the returned type is
    // still the current one.
    test::LogCapture log;
    EXPECT_EQ(node.setRigidBodyType(7, false), R::NoRigidBody);
    EXPECT_EQ(log.errors.size(), 1u);
}

TEST(RigidBodyType, StaticBodiesKeepTheirMass)
{
    TransformGroup node("node");
    node.setRigidBodyType(RawTransformGroup::StaticBody, false);
    // For a static body setMass returns 0, as it does without a body, and the mass stays at 1
    // instead of becoming 9.
    EXPECT_EQ(node.setMass(9), 0.0f);
    EXPECT_EQ(node.getMass(), 1.0f);
}

TEST(RigidBodyType, AJointParentKeepsItsDynamicChildsPoseForSimulatedMoves)
{
    // The first row meets all three conditions: source 1, a joint as parent and a dynamic child.
    // Every other row breaks exactly one of them, and the child then moves along with its parent.
    const struct
    {
        uint32_t source;
        bool parentIsJoint;
        bool childDynamic;
        bool childKeepsPose;
    } cases[] = {
        {1, true, true, true},
        {0, true, true, false},
        {1, false, true, false},
        {1, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << c.parentIsJoint << c.childDynamic);
        TransformGroup joint("joint");
        joint.setTranslation(Vector3(1, 0, 0));
        if (c.parentIsJoint)
            joint.setPhysicsObject(std::make_unique<PhysicsObject>(PhysicsObject::JOINT | PhysicsObject::CONTEXT_OBJECT));
        TransformGroup* child = addChild(joint, "child");
        child->setRigidBodyType(c.childDynamic ? RawTransformGroup::DynamicBody : RawTransformGroup::KinematicBody,
                                false);
        child->setTranslation(Vector3(0, 2, 0));
        child->updateWorldTransformation();
        // A copy, because getWorldMatrix refers to the node's own matrix, which the move below may
        // rewrite. The pose here is (1, 0, 0) + (0, 2, 0) = (1, 2, 0).
        const Matrix44 poseBefore = child->getWorldMatrix();

        joint.setLocalMatrixAndNotify(translation(5, 0, 0), c.source);
        child->updateWorldTransformation();
        const Vector3 pose = child->getWorldMatrix().getTranslation();
        if (c.childKeepsPose) {
            EXPECT_EQ(pose, poseBefore.getTranslation());
            // The local matrix makes up for the parent's move: x is 1 - 5 = -4, so that under the
            // joint at 5 the child still stands at x = 1.
            EXPECT_EQ(child->getLocalMatrix().getTranslation(), Vector3(-4, 2, 0));
        } else {
            // The local translation is untouched, so the child ends at (5, 0, 0) + (0, 2, 0).
            EXPECT_EQ(pose, Vector3(5, 2, 0));
        }
    }
}

// A node without physics settings holds an empty object of its own: every reader sees a
// fresh one after a replacement, and the context's add, queue and removal work on it.
TEST(RigidBodyType, TheEmptyObjectOfANodeIsFreshAfterEveryReplacement)
{
    using R = RawTransformGroup;
    TransformGroup a("a");
    TransformGroup b("b");
    ASSERT_NE(a.getPhysicsObject(), nullptr);
    EXPECT_NE(a.getPhysicsObject(), b.getPhysicsObject());
    EXPECT_EQ(a.getPhysicsObject(), a.getNodePhysicsObject());
    EXPECT_EQ(a.getPhysicsObject()->getFlags(), 0u);
    EXPECT_EQ(a.getPhysicsObject()->asRigidBodyObject(), nullptr);

    // Added and taken out again, keeping the object or not.
    context().addToPhysics(&a);
    EXPECT_TRUE(context().isAdded(&a));
    EXPECT_TRUE(a.getPhysicsObject()->hasFlags(PhysicsObject::ADDED));
    context().removeFromPhysics(&a, true);
    EXPECT_FALSE(context().isAdded(&a));
    // With the object kept, only the state bits have to be gone; the removal with false below must
    // leave no flag at all.
    EXPECT_EQ(a.getPhysicsObject()->getFlags() & PhysicsObject::StateMask, 0u);
    context().addToPhysics(&a);
    context().removeFromPhysics(&a, false);
    EXPECT_FALSE(context().isAdded(&a));
    EXPECT_EQ(a.getPhysicsObject()->getFlags(), 0u);

    // Null gives a fresh empty object whatever the one before held.
    a.getPhysicsObject()->setFlags(PhysicsObject::QUEUED | PhysicsObject::COLLISION);
    a.setPhysicsObject(nullptr);
    EXPECT_EQ(a.getPhysicsObject()->getFlags(), 0u);
    a.setPhysicsObject(std::make_unique<PhysicsObject>(PhysicsObject::COLLISION));
    EXPECT_EQ(a.getPhysicsObject()->getFlags(), PhysicsObject::COLLISION);
    {
        std::unique_ptr<TransformGroup> copy = a.clone();
        // A clone takes over the flags but gets an object of its own, so a later change to one
        // node does not reach the other.
        EXPECT_EQ(copy->getPhysicsObject()->getFlags(), PhysicsObject::COLLISION);
        EXPECT_NE(copy->getPhysicsObject(), a.getPhysicsObject());
    }
    a.setPhysicsObject(nullptr);
    EXPECT_EQ(a.getPhysicsObject()->getFlags(), 0u);
    {
        std::unique_ptr<TransformGroup> copy = a.clone();
        EXPECT_EQ(copy->getPhysicsObject()->getFlags(), 0u);
    }

    // A body and back to nothing, and a node that dies with a body.
    EXPECT_EQ(a.setRigidBodyType(R::DynamicBody, false), R::NoRigidBody);
    ASSERT_NE(body(a), nullptr);
    EXPECT_EQ(a.setRigidBodyType(R::NoRigidBody, true), R::DynamicBody);
    EXPECT_EQ(body(a), nullptr);
    EXPECT_EQ(a.getPhysicsObject()->getFlags(), 0u);
    // This node is destroyed while it still holds a static body; the destructor has to cope with
    // that, and the other node must be unaffected.
    auto dying = std::make_unique<TransformGroup>("dying");
    dying->setRigidBodyType(R::StaticBody, false);
    dying.reset();
    EXPECT_EQ(a.getRigidBodyType(), R::NoRigidBody);
}
