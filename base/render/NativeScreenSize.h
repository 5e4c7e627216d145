#pragma once

#include <cstdint>

// The drawable size of a screen in pixels, landscape: the larger side of the bounds in points
// as the width, each side times the native scale truncated to a whole number first (2.6
// counts as 2), the products truncated. The caller reads the screen's bounds and scale.
struct NativeScreenSize
{
    uint32_t width = 0;
    uint32_t height = 0;

    // Sides or scales that are negative or not finite count as 0.
    static NativeScreenSize fromBounds(float boundsWidth, float boundsHeight, float nativeScale);
};
