/*
 * Converts screen bounds in points to whole pixels, cleaning each input before the cast to an
 * integer.
 */
#include "base/render/NativeScreenSize.h"

#include <algorithm>
#include <cmath>

namespace
{
// Truncated to a whole number; out of range and NaN clamp rather than overflow.
float wholeOrZero(float value)
{
    return std::isfinite(value) && value > 0.0f ? std::trunc(value) : 0.0f;
}

uint32_t toPixels(float points, float scale)
{
    // Multiplied in double, since a float cannot hold every whole number above 2^24.
    const double pixels = std::trunc(double(std::isfinite(points) && points > 0.0f ? points : 0.0f) * scale);
    return pixels >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(pixels);
}
} // namespace

NativeScreenSize NativeScreenSize::fromBounds(float boundsWidth, float boundsHeight, float nativeScale)
{
    const float scale = wholeOrZero(nativeScale);
    NativeScreenSize size;
    // Bounds of 414 x 896 at scale 2.6 give 1792 x 828.
    size.width = toPixels(std::max(boundsWidth, boundsHeight), scale);
    size.height = toPixels(std::min(boundsWidth, boundsHeight), scale);
    return size;
}
