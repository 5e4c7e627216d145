#pragma once

#include <cstdint>
#include <memory>

class Bt2PhysicsRBObject;
class Bt2ScenegraphPhysicsContext;
class IPhysicsNode;

// What the physics layer makes of a scene-graph node. Every RawTransformGroup owns one;
// the plain kind is an empty object whose flag word starts at 0.
class PhysicsObject
{
public:
    // The flag word: bits 0 and 1 the state, 2 to 5 the kind, the rest by kind.
    enum Flags : uint32_t
    {
        ADDED = 0x1,
        QUEUED = 0x2,
        CONTEXT_OBJECT = 0x4,
        RIGID_BODY = 0x8,
        JOINT = 0x10,
        DESTRUCTION = 0x20,
        // Rigid bodies.
        STATIC = 0x40,
        DYNAMIC = 0x80,
        KINEMATIC = 0x100,
        COMPOUND = 0x200,
        COMPOUND_CHILD = 0x400,
        COLLISION = 0x800,
        TRIGGER = 0x1000,
        TRIGGER_OPTION = 0x2000,
        CENTER_OF_MASS = 0x8000,
        MASS = 0x10000,
        TRANSFORM_RESET = 0x20000,
        WAKE_UP_REPORTS = 0x40000,
        // Joints.
        PROJECTION = 0x40,
        X_AXIS_DRIVE = 0x80,
        Y_AXIS_DRIVE = 0x100,
        Z_AXIS_DRIVE = 0x200,
        DRIVE_POSITION = 0x400,
        BREAKABLE = 0x800,
    };
    static constexpr uint32_t StateMask = ADDED | QUEUED;
    static constexpr uint32_t RigidBodyTypeMask = STATIC | DYNAMIC | KINEMATIC;

    PhysicsObject() = default;
    explicit PhysicsObject(uint32_t flags) : m_flags(flags) {}
    virtual ~PhysicsObject() = default;
    PhysicsObject(const PhysicsObject&) = delete;
    PhysicsObject& operator=(const PhysicsObject&) = delete;

    // A new object of the same kind for the node: the plain kind copies the flag word bit
    // for bit.
    virtual std::unique_ptr<PhysicsObject> clone(IPhysicsNode* node) const;
    virtual void setContext(Bt2ScenegraphPhysicsContext* context);
    virtual void markAdded(Bt2ScenegraphPhysicsContext* context);
    virtual void removeFromContext();
    // The rigid-body settings when this object is one, else null: the per-call script
    // functions ask this instead of paying for a dynamic_cast or a virtual call.
    Bt2PhysicsRBObject* asRigidBodyObject() const { return m_rigidBody; }

    uint32_t getFlags() const { return m_flags; }
    void setFlags(uint32_t flags) { m_flags = flags; }
    bool hasFlags(uint32_t flags) const { return (m_flags & flags) == flags; }
    bool isRigidBody() const { return (m_flags & RIGID_BODY) != 0; }
    bool isJoint() const { return (m_flags & JOINT) != 0; }

protected:
    uint32_t m_flags = 0;
    // Set by the rigid-body kind to itself.
    Bt2PhysicsRBObject* m_rigidBody = nullptr;
};
