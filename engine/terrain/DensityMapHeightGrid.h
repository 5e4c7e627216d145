#pragma once

#include <cmath>
#include <cstdint>

// Pixel arithmetic of the heaps of loose material kept on a layer's height channels.
namespace DensityMapHeightGrid
{
// The largest pixel radius of a heap operation or query.
inline constexpr uint32_t MaxPixelRadius = 7;

// The pixel of fractional map coordinates (rounded to the nearest, truncating toward zero).
// False when it is off a map of the given width; a coordinate that is not finite or lies
// beyond the integer range is off the map too.
bool mapPointToPixel(float px, float py, uint32_t width, int32_t& x, int32_t& y);

// ceil(width * radius / terrainWorldSize), limited to 7; NaN and negative results are 7 as well.
uint32_t pixelRadius(float radius, uint32_t width, float unitsPerPixel, uint32_t heightMapSize);

// Visits the cells that the segment from a to b crosses, from a's cell on, until it has passed
// b's cell or visit returns false. Both ends must be finite.
template <class Visit>
void walk(float xa, float ya, float xb, float yb, Visit&& visit);

// The largest steps (in levels) to a straight and a diagonal neighbour, and how much lower
// (adding) or higher (removing) a neighbour must be for a search to go on into it.
struct SlopeParams
{
    uint16_t slopeStraight;
    uint16_t slopeDiagonal;
    uint16_t spreadStraight;
    uint16_t spreadDiagonal;
};

enum class SlopeMode
{
    Add,
    Remove,
    Smooth,
};

SlopeParams slopeParams(float maxSlope, SlopeMode mode);

// Calls visit(x, y) for the ring of radius d around (x, y) in its fixed order (left side
// downwards, top, right, bottom); radius 0 is the pixel itself. Pixels are not checked
// against any map. Stops when visit returns false; returns false then.
template <class Visit>
bool walkRing(int32_t x, int32_t y, int32_t d, Visit&& visit);
} // namespace DensityMapHeightGrid

template <class Visit>
void DensityMapHeightGrid::walk(float xa, float ya, float xb, float yb, Visit&& visit)
{
    const float dx = xb - xa;
    const float dy = yb - ya;
    int32_t cellX = static_cast<int32_t>(std::floor(xa));
    int32_t cellY = static_cast<int32_t>(std::floor(ya));
    const int32_t sx = dx >= 0.0f ? 1 : -1;
    const int32_t sy = dy >= 0.0f ? 1 : -1;
    // The boundary crossed next is cell + 1 going up and the cell itself going down.
    const int32_t bx = sx > 0 ? 1 : 0;
    const int32_t by = sy > 0 ? 1 : 0;
    float tx = (static_cast<float>(cellX + bx) - xa) / dx;
    float ty = (static_cast<float>(cellY + by) - ya) / dy;
    // A bound on the cells of the segment keeps rounding from walking on for ever.
    const double limit = std::fabs(double(dx)) + std::fabs(double(dy)) + 4.0;
    for (double n = 0.0; n <= limit; n += 1.0) {
        if (!visit(cellX, cellY))
            return;
        if (tx < ty) {
            if (!(tx <= 1.0f))
                return;
            cellX += sx;
            tx = (static_cast<float>(cellX + bx) - xa) / dx;
        } else {
            if (!(ty <= 1.0f))
                return;
            cellY += sy;
            ty = (static_cast<float>(cellY + by) - ya) / dy;
        }
    }
}

template <class Visit>
bool DensityMapHeightGrid::walkRing(int32_t x, int32_t y, int32_t d, Visit&& visit)
{
    if (d == 0)
        return visit(x, y);
    for (int32_t s = 0; s < 2 * d; ++s) {
        if (!visit(x - d, y + d - 1 - s) || !visit(x - d + 1 + s, y - d) || !visit(x + d, y - d + 1 + s) ||
            !visit(x + d - 1 - s, y + d))
            return false;
    }
    return true;
}
