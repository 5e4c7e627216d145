#pragma once

#include <cstdint>

// What the input device delivers its events to, in list order. Each returns 0.
class IInputEventListener
{
public:
    virtual ~IInputEventListener() = default;

    virtual int32_t keyEvent(uint16_t unicode, uint32_t key, uint32_t modifiers, bool isDown, bool suppress) = 0;
    virtual int32_t mouseEvent(bool isDown, bool isUp, int32_t button, float x, float y) = 0;
    virtual int32_t touchEvent(bool isDown, bool isUp, int32_t id, float x, float y) = 0;
    virtual int32_t inputHook() = 0;
};
