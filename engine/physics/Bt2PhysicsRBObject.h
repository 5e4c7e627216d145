#pragma once

#include "base/math/Vector3.h"
#include "engine/physics/Bt2ContextPhysicsObject.h"
#include "engine/physics/IWorldTransformListener.h"

#include <cstdint>

class btCollisionShape;
class btRigidBody;
class IPhysicsNode;

// The rigid-body settings of a node. Every setter records what changed in the
// pending-change mask; the body takes the changes over in one batch.
class Bt2PhysicsRBObject : public Bt2ContextPhysicsObject, public WorldTransformationDirtyListener
{
public:
    // Pending-change bits; the type, collision and trigger bits equal their flag bits.
    enum ChangeBits : uint32_t
    {
        CHANGED_TYPE = STATIC | DYNAMIC | KINEMATIC,
        CHANGED_COLLISION = COLLISION,
        CHANGED_TRIGGER = TRIGGER,
        CHANGED_TRIGGER_OPTION = TRIGGER_OPTION,
        CHANGED_COLLISION_MASK = 0x80000,
        CHANGED_RESTITUTION = 0x100000,
        CHANGED_FRICTION = 0x200000,
        CHANGED_DAMPING = 0x400000,
        CHANGED_DENSITY = 0x800000,
        CHANGED_MASS = 0x1000000,
        CHANGED_CENTER_OF_MASS = 0x2000000,
        CHANGED_SOLVER_ITERATIONS = 0x4000000,
        CHANGED_NODE_MOVED = 0x8000000,
        CHANGED_COMPOUND_CHILD = 0x10000000,
        CHANGED_FRICTION_VELOCITY = 0x20000000,
    };

    // The source of a body's own convex hulls (the split-mesh geometry): reference counted,
    // and deleted by itself when the last reference goes.
    class CollisionDataProvider
    {
    public:
        virtual void release() = 0;
        virtual void addRef() = 0;
        virtual uint32_t getNumHulls() const = 0;
        virtual uint16_t getHullPointCount(uint32_t hull) const = 0;
        virtual uint32_t getHullId(uint32_t hull) const = 0;
        // Writes 3 floats per point.
        virtual void getHullPoints(uint32_t hull, float* points) const = 0;

    protected:
        ~CollisionDataProvider() = default;
    };

    // Collision enabled, rigid body, context object; no type bit yet.
    explicit Bt2PhysicsRBObject(IPhysicsNode* node);
    ~Bt2PhysicsRBObject() override;

    // A new body for the node with the source's kind and option bits (state, explicit
    // mass cleared) and its settings; mass and pending changes start fresh.
    std::unique_ptr<PhysicsObject> clone(IPhysicsNode* node) const override;
    // Leaves the world; the body's shape references stay with the object until a new body
    // is attached, so that adding the node again finds its shapes cached.
    void removeFromContext() override;
    void onWorldTransformationDirty(ScenegraphNode* node, uint32_t source) override;

    // Right after the context built the body, for the root and each compound child of it.
    void attachBody(Bt2ScenegraphPhysicsContext* context, btRigidBody* body);
    // The batch of pending changes, applied to the body.
    void applyChanges();
    // The next move teleports the body even when it is kinematic.
    void markTransformReset() { m_flags |= TRANSFORM_RESET; }
    btRigidBody* getBody() const { return m_body; }
    // The shared body of a compound child is gone with its root.
    void forgetBody()
    {
        m_body = nullptr;
        m_linearVelocity = nullptr;
    }
    static Bt2PhysicsRBObject* findByBody(const btRigidBody* body);

    // ORs bits into the pending mask; the first bits of a batch hand the body to its
    // context.
    void markChanged(uint32_t bits);
    uint32_t getPendingChanges() const { return m_pendingChanges; }

    void setCollisionMask(uint32_t mask);
    void setMass(float mass);
    void setRestitution(float value);
    void setStaticFriction(float value);
    void setDynamicFriction(float value);
    void setLinearDamping(float value);
    void setAngularDamping(float value);
    void setRollingFriction(float value);
    void setDensity(float value);
    void setSolverIterationCount(uint32_t count);
    void setCenterOfMass(const Vector3& center);
    void setFrictionVelocity(float velocity);
    // The body's last written-back velocities; zero without a body. The linear one inline:
    // scripts read it by the million.
    Vector3 getLinearVelocity() const
    {
        return m_linearVelocity != nullptr ? Vector3(m_linearVelocity[0], m_linearVelocity[1], m_linearVelocity[2])
                                           : Vector3();
    }
    // The same three floats in place, null without a body: a caller that hands them on one
    // by one keeps no copy.
    const float* getLinearVelocityInPlace() const { return m_linearVelocity; }
    Vector3 getAngularVelocity() const;
    Vector3 getVelocityAtWorldPos(const Vector3& point) const;
    Vector3 getVelocityAtLocalPos(const Vector3& point) const;
    bool isSleeping() const;
    // The unscaled volumes of the body's convex hulls.
    float getVolume() const;

    // The mass properties of a compound: the children placed in the principal frame, the
    // offset of that frame from the node returned. Children are the node's own shape when
    // the list is null; an empty slot skips its child. False when the root cannot be inverted.
    struct MassProperties;
    static bool computeCompoundMassProperties(IPhysicsNode* root, IPhysicsNode* const* children,
                                              btCollisionShape* compound, MassProperties& result);
    static void placeKinematicCompoundChildren(IPhysicsNode* root, IPhysicsNode* const* children,
                                               btCollisionShape* compound);
    static uint32_t getCombinedCollisionMask(const Bt2PhysicsRBObject& object, const btRigidBody& body);
    static void applyCollisionMask(const Bt2PhysicsRBObject& object, btRigidBody& body, uint32_t mask);
    static void applyFrictionVelocity(const Bt2PhysicsRBObject& object, btRigidBody& body, float velocity);
    // Recomputes a moving body's compound; false when there is nothing to recompute.
    static bool updateCompound(btRigidBody& body);

    // Takes a reference on the new provider and drops the one on the old.
    void setCollisionDataProvider(CollisionDataProvider* provider);
    CollisionDataProvider* getCollisionDataProvider() const { return m_collisionDataProvider; }

    IPhysicsNode* getNode() const { return m_node; }
    const Vector3& getCenterOfMass() const { return m_centerOfMass; }
    float getFrictionVelocity() const { return m_frictionVelocity; }
    // Only the mass computation writes them back.
    void storeComputedMass(float mass, const Vector3& center)
    {
        m_mass = mass;
        m_centerOfMass = center;
    }
    uint32_t getCollisionMask() const { return m_collisionMask; }
    float getMass() const { return m_mass; }
    float getRestitution() const { return m_restitution; }
    float getStaticFriction() const { return m_staticFriction; }
    float getDynamicFriction() const { return m_dynamicFriction; }
    // -1 while unset.
    float getRollingFriction() const { return m_rollingFriction; }
    float getLinearDamping() const { return m_linearDamping; }
    float getAngularDamping() const { return m_angularDamping; }
    float getDensity() const { return m_density; }
    uint32_t getSolverIterationCount() const { return m_solverIterationCount; }

private:
    // Stores a float and reports the change unless it compares equal.
    void setIfChanged(float& field, float value, uint32_t bit);

    void unregisterListener();
    // A compound child leaving its root's body is no longer named by it.
    void leaveSharedBody();

    uint32_t m_pendingChanges = 0;
    IPhysicsNode* m_node;
    btRigidBody* m_body = nullptr;
    // The written-back linear velocity in the body's motion state; null with no body or a
    // body without one. Set and cleared with m_body.
    const float* m_linearVelocity = nullptr;
    bool m_listening = false;
    Bt2ScenegraphPhysicsContext* m_keptShapeContext = nullptr;
    btCollisionShape* m_keptShape = nullptr;
    btCollisionShape* m_keptChildShape = nullptr;
    uint32_t m_collisionMask = 255;
    float m_restitution = 0.0f;
    float m_staticFriction = 0.5f;
    float m_dynamicFriction = 0.5f;
    float m_rollingFriction = -1.0f;
    float m_linearDamping = 0.0f;
    float m_angularDamping = 0.01f;
    float m_density = 1.0f;
    float m_mass = 1.0f;
    Vector3 m_centerOfMass;
    float m_frictionVelocity = 0.0f;
    uint32_t m_solverIterationCount = 4;
    CollisionDataProvider* m_collisionDataProvider = nullptr;
};
