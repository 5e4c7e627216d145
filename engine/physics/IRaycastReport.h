#pragma once

#include "base/math/Vector3.h"

#include <cstdint>

class IPhysicsNode;

// Hears the hits of a ray cast, nearest first; false stops the walk over further hits.
class IRaycastReport
{
public:
    virtual ~IRaycastReport() = default;
    // The sub-shape index is 1 on a terrain's height layer, 0 elsewhere on a terrain and
    // all bits set on other bodies; the shape node is the hit compound child's node.
    virtual bool onRaycastHit(IPhysicsNode* node, const Vector3& point, const Vector3& normal, uint32_t subShapeIndex,
                              IPhysicsNode* shapeNode, float distance) = 0;
};
