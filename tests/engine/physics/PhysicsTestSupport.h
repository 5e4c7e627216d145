#pragma once

// A scene-graph node as the physics sees it, without the scene graph: matrices, parent and
// physics object, and a count of the poses written back into it.

#include "base/math/MathUtil.h"
#include "engine/physics/IPhysicsNode.h"
#include "engine/physics/PhysicsObject.h"

#include <memory>
#include <vector>

namespace physicstest
{
class FakeNode : public IPhysicsNode
{
public:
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
    uint64_t getNodeClassMask() const override { return 0; }
    const char* getNodeName() const override { return "fake"; }
    uint32_t getNodeEntityId() const override { return 0; }
    PhysicsObject* getNodePhysicsObject() const override { return object.get(); }
    const Matrix44& getNodeLocalMatrix() const override { return local; }
    const Matrix44& getNodeWorldMatrix() const override { return world; }
    bool isNodeWorldMatrixDirty() const override { return dirty; }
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
    void setLocalMatrixAndNotify(const Matrix44& matrix, uint32_t source) override
    {
        local = matrix;
        dirty = true;
        lastSource = source;
        ++writes;
    }

    FakeNode* parent;
    std::vector<FakeNode*> children;
    std::unique_ptr<PhysicsObject> object = std::make_unique<PhysicsObject>();
    Matrix44 local;
    Matrix44 world;
    bool dirty = true;
    uint32_t writes = 0;
    uint32_t worldUpdates = 0;
    uint32_t lastSource = 0;
};
} // namespace physicstest
