#pragma once

#include "base/math/Matrix44.h"
#include "base/math/Vector3.h"

#include <cstdint>
#include <memory>

class IPhysicsGeometry;
class IPhysicsTerrain;
class PhysicsObject;
class WorldTransformationDirtyListener;

// What the physics layer needs of a scene-graph node; the scene's RawTransformGroup is
// the one implementation. The physics sits below the scene graph and reaches the nodes it
// is given only through this.
class IPhysicsNode
{
public:
    // The parent when it is a physics node, else null.
    virtual IPhysicsNode* getParentNode() const = 0;
    virtual uint32_t getNumChildNodes() const = 0;
    // Null for an index past the end or a child that is no physics node.
    virtual IPhysicsNode* getChildNode(uint32_t index) const = 0;
    virtual uint64_t getNodeClassMask() const = 0;
    virtual const char* getNodeName() const = 0;
    virtual uint32_t getNodeEntityId() const = 0;
    // Null only while the node is being destroyed.
    virtual PhysicsObject* getNodePhysicsObject() const = 0;
    virtual const Matrix44& getNodeLocalMatrix() const = 0;
    // Valid after updateNodeWorldMatrix, or while the node is not dirty.
    virtual const Matrix44& getNodeWorldMatrix() const = 0;
    virtual bool isNodeWorldMatrixDirty() const = 0;
    virtual void updateNodeWorldMatrix() = 0;
    // source 1 is the physics writing a pose back.
    virtual void setLocalMatrixAndNotify(const Matrix44& matrix, uint32_t source) = 0;
    // The local matrix's translation, told to the listeners as a change by hand.
    virtual void setTranslation(const Vector3& translation)
    {
        Matrix44 matrix = getNodeLocalMatrix();
        matrix.setTranslation(translation);
        setLocalMatrixAndNotify(matrix, 0);
    }
    virtual void addNodeTransformListener(WorldTransformationDirtyListener* listener) = 0;
    virtual void removeNodeTransformListener(WorldTransformationDirtyListener* listener) = 0;
    // Replaces the node's physics object, deleting the old one.
    virtual void setNodePhysicsObject(std::unique_ptr<PhysicsObject> object) = 0;
    // A shape node's geometry; null for every other node.
    virtual IPhysicsGeometry* getNodeGeometry() const = 0;
    // The height field of a terrain node; null for every other node.
    virtual IPhysicsTerrain* getNodeTerrain() { return nullptr; }

protected:
    // Nodes are never deleted through the interface.
    ~IPhysicsNode() = default;
};
