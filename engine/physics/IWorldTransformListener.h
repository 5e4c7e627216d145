#pragma once

#include <cstdint>

class ScenegraphNode;

// Told when a node's world matrix becomes dirty; source 1 is the physics writing a
// simulated pose back, 0 every other change. The scene graph's nodes call it; rigid bodies
// use it to follow nodes moved by hand.
class WorldTransformationDirtyListener
{
public:
    virtual ~WorldTransformationDirtyListener() = default;
    virtual void onWorldTransformationDirty(ScenegraphNode* node, uint32_t source) = 0;
};
