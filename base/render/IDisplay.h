/*
 * Lets the renderer work with a display without knowing its kind. Size, aspect ratio, output mode
 * and target binding are asked per view index, whereas the position and orientation calls take no
 * view.
 */
#pragma once

#include "base/math/Matrix44.h"

#include <cstdint>

class IRenderDevice;

// What the scene renderer draws a frame for: one or more views with their size, aspect ratio
// and pose.
class IDisplay
{
public:
    virtual ~IDisplay() = default;

    virtual uint32_t displayQueryA() const = 0;
    virtual uint32_t displayQueryB() const = 0;
    virtual bool displayQueryC() const = 0;
    virtual void beginFrame(IRenderDevice& device) = 0;
    virtual void endFrame(IRenderDevice& device) = 0;
    virtual uint32_t getViewCount() const = 0;
    virtual bool isViewActive(uint32_t view) const = 0;
    // Separate from isViewActive: Display2D answers this one from its disabled flag but calls its
    // view active regardless.
    virtual bool isViewEnabled(uint32_t view) const = 0;
    // DisplayMonitor asks its window on each call, so the answer can change between calls.
    virtual uint32_t getOutputMode(uint32_t view) const = 0;
    virtual void displayHookA() = 0;
    virtual void displayHookB() = 0;
    virtual float getAspectRatio(uint32_t view, bool flag) const = 0;
    // The caller provides room for four floats; the array size in the parameter is not checked.
    virtual void getViewPosition(float out[4]) const = 0;
    virtual void getViewOrientation(Matrix44& out) const = 0;
    virtual void getEyeOffset(float value, float out[4]) const = 0;
    virtual void displayHookC() = 0;
    virtual uint32_t getWidth(uint32_t view) const = 0;
    virtual uint32_t getHeight(uint32_t view) const = 0;
    virtual void displayHookD() = 0;
    virtual void bindView(IRenderDevice& device, uint32_t view, int32_t loadAction) = 0;
    virtual void endView(IRenderDevice& device, uint32_t view) = 0;
};
