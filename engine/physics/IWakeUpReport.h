#pragma once

class IPhysicsNode;

// Told when a body whose wake-up report is on starts moving again.
class IWakeUpReport
{
public:
    virtual ~IWakeUpReport() = default;
    virtual void onWakeUp(IPhysicsNode* node) = 0;
};
