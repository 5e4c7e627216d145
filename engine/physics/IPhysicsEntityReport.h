#pragma once

#include <cstdint>

class IPhysicsNode;

// Hears the bodies an overlap query finds; false ends the query.
class IPhysicsEntityReport
{
public:
    virtual ~IPhysicsEntityReport() = default;
    virtual bool onPhysicsEntity(IPhysicsNode* node, uint32_t subShapeIndex) = 0;
};
