#pragma once

#include <cstdint>

class IPhysicsNode;

// Told after a step which bodies entered, left or stay in a trigger.
class ITriggerReport
{
public:
    static constexpr uint32_t Enter = 1;
    static constexpr uint32_t Leave = 2;
    static constexpr uint32_t Stay = 4;

    virtual ~ITriggerReport() = default;
    // value: the other rigid body's number, -1 for a compound child shape. True ends the
    // asking of further listeners.
    virtual bool onTrigger(IPhysicsNode* trigger, IPhysicsNode* other, IPhysicsNode* otherShape,
                           uint32_t flags, int32_t value) = 0;
};
