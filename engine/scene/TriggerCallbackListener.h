#pragma once

class RawTransformGroup;

// Lets the layer that registers script trigger callbacks hear about trigger nodes that
// are deleted; the scene graph cannot call up into it directly.
class TriggerCallbackListener
{
public:
    virtual ~TriggerCallbackListener() = default;
    // Drops the callback registered for the node; true when there was one.
    virtual bool removeTriggerCallback(RawTransformGroup* node) = 0;
};
