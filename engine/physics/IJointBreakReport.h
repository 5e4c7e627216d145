#pragma once

#include <cstdint>

// Asked when a joint's breaking force is exceeded.
class IJointBreakReport
{
public:
    virtual ~IJointBreakReport() = default;
    // True makes the context break and remove the joint.
    virtual bool onJointBreak(uint32_t jointId, float breakingForce) = 0;
};
