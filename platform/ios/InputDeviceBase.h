#pragma once

#include <cstdint>

// The touch side of an input device: what the platform view hands over for each touch.
// Coordinates are normalised to the view, (0, 0) bottom-left; timestamps in seconds.
class InputDeviceBase
{
public:
    virtual ~InputDeviceBase() = default;

    virtual void touchBegan(int32_t id, float x, float y, double timestamp) = 0;
    virtual void touchMoved(int32_t id, float x, float y, double timestamp) = 0;
    virtual void touchEnded(int32_t id, bool doubleTap, float x, float y, double timestamp) = 0;
    // Reaches the listeners as a touch-up at (-1, -1).
    virtual void touchCancelled(int32_t id) = 0;
};
