/*
 * Turns float positions, radii and slopes into small integers for pixel and level arithmetic, with
 * checks before the conversions so that NaN or huge input gives a bounded result or a refusal. The
 * functions keep no state, so they can be called in any order.
 */
#include "engine/terrain/DensityMapHeightGrid.h"

#include <algorithm>

namespace
{
// round(v) = trunc(v + 0.5), kept within what a 10-bit level step can use.
uint16_t roundLevels(float v)
{
    const float r = std::trunc(v + 0.5f);
    // The negated test also catches NaN, which becomes 0.
    if (!(r > 0.0f))
        return 0;
    return static_cast<uint16_t>(std::min(r, 1024.0f));
}
} // namespace

bool DensityMapHeightGrid::mapPointToPixel(float px, float py, uint32_t width, int32_t& x, int32_t& y)
{
    const float rx = px + 0.5f;
    const float ry = py + 0.5f;
    // Off the int32 range (or NaN) the conversion would be undefined.
    if (!(rx > -2147483648.0f && rx < 2147483648.0f && ry > -2147483648.0f && ry < 2147483648.0f))
        return false;
    x = static_cast<int32_t>(rx);
    y = static_cast<int32_t>(ry);
    // A negative pixel wraps to a huge unsigned value, so one comparison per axis rejects both
    // sides. Truncation still takes -1.2 to pixel 0.
    return static_cast<uint32_t>(x) < width && static_cast<uint32_t>(y) < width;
}

uint32_t DensityMapHeightGrid::pixelRadius(float radius, uint32_t width, float unitsPerPixel, uint32_t heightMapSize)
{
    const float worldSize = unitsPerPixel * static_cast<float>(heightMapSize - 1);
    const float r = std::ceil(static_cast<float>(width) * radius / worldSize);
    if (!(r >= 0.0f && r < static_cast<float>(MaxPixelRadius)))
        return MaxPixelRadius;
    return static_cast<uint32_t>(r);
}

DensityMapHeightGrid::SlopeParams DensityMapHeightGrid::slopeParams(float maxSlope, SlopeMode mode)
{
    constexpr float sqrt2 = 1.4142135f;
    SlopeParams p{};
    // At least 1, because the Remove case subtracts 1 and would otherwise wrap to 65535.
    p.slopeStraight = std::max<uint16_t>(roundLevels(maxSlope), 1);
    p.slopeDiagonal = std::max<uint16_t>(roundLevels(maxSlope * sqrt2), 1);
    switch (mode) {
    case SlopeMode::Add:
        p.spreadStraight = 1;
        p.spreadDiagonal = 1;
        break;
    case SlopeMode::Remove:
        // Stays below the slope limit: a maxSlope of 10 gives 8 against 10 straight and 11 against
        // 14 diagonally.
        p.spreadStraight = std::min<uint16_t>(roundLevels(0.8f * maxSlope), p.slopeStraight - 1);
        p.spreadDiagonal = std::min<uint16_t>(roundLevels(0.8f * maxSlope * sqrt2), p.slopeDiagonal - 1);
        break;
    case SlopeMode::Smooth:
        p.spreadStraight = 0;
        p.spreadDiagonal = 0;
        break;
    }
    return p;
}
