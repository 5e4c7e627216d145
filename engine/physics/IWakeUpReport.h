#pragma once

class RawTransformGroup;

// Told when a body whose wake-up report is on starts moving again.
class IWakeUpReport
{
public:
    virtual ~IWakeUpReport() = default;
    virtual void onWakeUp(RawTransformGroup* node) = 0;
};
