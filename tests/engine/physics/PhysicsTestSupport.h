/*
 * Keeps a node's state in public fields that tests set and read directly, while the IPhysicsNode
 * overrides show the same fields to the physics. Poses from the physics arrive through
 * setLocalMatrixAndNotify, which counts them; moveTo is the test's own way to move a node and
 * tells the listeners instead. World matrices are worked out on request in updateNodeWorldMatrix,
 * so world is out of date until that is called. Apart from its PhysicsObject a node owns nothing
 * it points to.
 */
#pragma once

// A scene-graph node as the physics sees it, without the scene graph: matrices, parent and
// physics object, and a count of the poses written back into it.

#include "base/math/MathUtil.h"
#include "engine/physics/IPhysicsNode.h"
#include "engine/physics/IWorldTransformListener.h"
#include "engine/physics/PhysicsObject.h"

#include <memory>
#include <vector>

namespace physicstest
{
class FakeNode : public IPhysicsNode
{
public:
    // The parent is read again in updateNodeWorldMatrix, so it has to outlive the child.
    explicit FakeNode(FakeNode* parentNode = nullptr) : parent(parentNode)
    {
        if (parent != nullptr)
            parent->children.push_back(this);
    }
    virtual ~FakeNode() = default;

    IPhysicsNode* getParentNode() const override { return parent; }
    uint32_t getNumChildNodes() const override { return static_cast<uint32_t>(children.size()); }
    IPhysicsNode* getChildNode(uint32_t index) const override
    {
        return index < children.size() ? children[index] : nullptr;
    }
    uint64_t getNodeClassMask() const override { return classMask; }
    const char* getNodeName() const override { return name; }
    uint32_t getNodeEntityId() const override { return 0; }
    PhysicsObject* getNodePhysicsObject() const override { return object.get(); }
    const Matrix44& getNodeLocalMatrix() const override { return local; }
    const Matrix44& getNodeWorldMatrix() const override { return world; }
    bool isNodeWorldMatrixDirty() const override { return dirty; }
    // Goes up to the root first and does not look at dirty, so worldUpdates counts calls: one call
    // on a child raises its own count and its parent's by one.
    void updateNodeWorldMatrix() override
    {
        if (parent != nullptr) {
            parent->updateNodeWorldMatrix();
            MathUtil::multiplyAffineMatrix(world, parent->world, local);
        } else {
            world = local;
        }
        dirty = false;
        ++worldUpdates;
    }
    // Records the write without calling the listeners, and marks this node alone as dirty, not its
    // children.
    void setLocalMatrixAndNotify(const Matrix44& matrix, uint32_t source) override
    {
        local = matrix;
        dirty = true;
        lastSource = source;
        ++writes;
    }
    void addNodeTransformListener(WorldTransformationDirtyListener* listener) override
    {
        listeners.push_back(listener);
    }
    void removeNodeTransformListener(WorldTransformationDirtyListener* listener) override
    {
        std::erase(listeners, listener);
    }
    IPhysicsGeometry* getNodeGeometry() const override { return geometry; }
    // A null replacement becomes an empty PhysicsObject, so the getter has an object to return
    // afterwards too.
    void setNodePhysicsObject(std::unique_ptr<PhysicsObject> replacement) override
    {
        object = replacement ? std::move(replacement) : std::make_unique<PhysicsObject>();
    }
    // Tells the listeners as the scene graph does after a move.
    void moveTo(const Matrix44& matrix, uint32_t source = 0)
    {
        local = matrix;
        dirty = true;
        // Goes by index and reads the size again in each round, because a listener may add or
        // remove listeners while it is being told.
        for (size_t i = 0; i < listeners.size(); ++i)
            listeners[i]->onWorldTransformationDirty(nullptr, source);
    }

    FakeNode* parent;
    std::vector<FakeNode*> children;
    std::vector<WorldTransformationDirtyListener*> listeners;
    uint64_t classMask = 0;
    const char* name = "fake";
    IPhysicsGeometry* geometry = nullptr;
    std::unique_ptr<PhysicsObject> object = std::make_unique<PhysicsObject>();
    Matrix44 local;
    Matrix44 world;
    bool dirty = true;
    uint32_t writes = 0;
    uint32_t worldUpdates = 0;
    uint32_t lastSource = 0;
};
} // namespace physicstest
