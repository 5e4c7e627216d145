#pragma once

#include <cstdint>

class IPhysicsNode;
class Vector3;

// Told of the contacts of bodies whose contact report is on.
class IContactReport
{
public:
    static constexpr uint32_t ContactStarts = 1;

    virtual ~IContactReport() = default;
    virtual void onContact(IPhysicsNode* node, IPhysicsNode* other, uint32_t flags, const Vector3& point,
                           const Vector3& normalForce, const Vector3& tangentialForce) = 0;
};
