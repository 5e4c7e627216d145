/*
 * Turns a parallelogram on a texel grid into a range of rows and, for a given row, a half-open
 * span of columns. initScan must run first: it sorts the corners, takes two edge slopes and stores
 * the rounding offsets in the scan. getRowRange reads that state and overwrites only the row span,
 * so rows can be asked for in any order.
 */
#include "engine/densitymap/DensityMapParallelogram.h"

#include <cmath>
#include <cstdint>

namespace
{
// (low, high) offsets per rounding mode.
constexpr float RoundingOffsets[4][2] = {{0.0f, 0.0f}, {0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}};

// Floor into a signed 32-bit value, saturating; NaN counts as the lowest value, so that
// it can never widen a span.
int64_t floorSaturated(float v)
{
    // Negated so that NaN, which fails every ordered comparison, lands here too.
    if (!(v > -2147483648.0f))
        return INT32_MIN;
    // As a float the constant is 2147483648; the next lower float is 2147483520, so what passes
    // fits in 32 bits.
    if (v >= 2147483647.0f)
        return INT32_MAX;
    return int64_t(std::floor(v));
}

uint32_t clampFirst(float v, uint32_t limit)
{
    const int64_t f = floorSaturated(v);
    return f < 0 ? 0 : f > int64_t(limit) ? limit : uint32_t(f);
}

// Exclusive end: the texel holding v is still covered, so 3.0 and 3.7 both give 4. The 64-bit sum
// keeps the saturated maximum plus one from overflowing.
uint32_t clampEnd(float v, uint32_t limit)
{
    const int64_t f = floorSaturated(v) + 1;
    return f < 0 ? 0 : f > int64_t(limit) ? limit : uint32_t(f);
}

float raiseThenLower(float v, float low, float high)
{
    if (v < low)
        v = low;
    if (v > high)
        v = high;
    return v;
}

// Columns per row. A nearly flat edge gets a steep slope with the sign of dx instead of a division
// by almost zero; getRowRange clamps the result to the edge's corners.
float slopeOf(float dx, float dy)
{
    if (std::fabs(dy) <= 0.0001f)
        return dx >= 0.0f ? 10000.0f : -10000.0f;
    return dx / dy;
}
} // namespace

void DensityMapParallelogram::initScan(DensityMapParallelogramScan& scan, uint32_t width, uint32_t height,
                                       uint32_t roundingMode, float startX, float startY, float widthX, float widthY,
                                       float heightX, float heightY)
{
    scan.width = width;
    scan.height = height;
    const uint32_t mode = roundingMode < 4 ? roundingMode : 0;
    scan.lowOffset = RoundingOffsets[mode][0];
    scan.highOffset = RoundingOffsets[mode][1];

    float* X = scan.cornerX;
    float* Y = scan.cornerY;
    // The corners follow the outline, so (k + 2) & 3 is opposite corner k.
    X[0] = startX;
    X[1] = startX + widthX;
    X[2] = X[1] + heightX;
    X[3] = startX + heightX;
    Y[0] = startY;
    Y[1] = startY + widthY;
    Y[2] = Y[1] + heightY;
    Y[3] = startY + heightY;

    uint32_t top = 0;
    for (uint32_t k = 1; k < 4; ++k) {
        if (Y[k] < Y[top])
            top = k;
    }
    scan.topCorner = top;
    scan.bottomCorner = (top + 2) & 3;
    const uint32_t next = (top + 1) & 3;
    const uint32_t previous = (top + 3) & 3;
    // The sign tells which neighbour is on the right, whichever way the outline runs. Start (0,0),
    // width (4,0), height (0,4) gives 0 * 0 - 4 * 4 = -16, so next, at (4,0), is the right corner.
    const float cross = (Y[next] - Y[top]) * (X[previous] - X[top]) - (X[next] - X[top]) * (Y[previous] - Y[top]);
    if (cross > 0.0f) {
        scan.rightCorner = previous;
        scan.leftCorner = next;
    } else {
        scan.rightCorner = next;
        scan.leftCorner = previous;
    }
    scan.rightSlope = slopeOf(X[scan.rightCorner] - X[top], Y[scan.rightCorner] - Y[top]);
    scan.leftSlope = slopeOf(X[scan.leftCorner] - X[top], Y[scan.leftCorner] - Y[top]);

    scan.rowFirstColumn = scan.rowEndColumn = 0;
    bool finite = true;
    for (uint32_t k = 0; k < 4; ++k)
        finite = finite && std::isfinite(X[k]) && std::isfinite(Y[k]);
    if (!finite) {
        scan.firstRow = scan.endRow = scan.firstColumn = scan.endColumn = 0;
        return;
    }

    // With corners from y 0 to 4 and a height of 8, mode 0 gives rows [0, 5); mode 1 gives
    // floor(0.5) = 0 and floor(3.5) + 1 = 4, so [0, 4).
    scan.firstRow = clampFirst(Y[top] + scan.lowOffset, height);
    scan.endRow = clampEnd(Y[scan.bottomCorner] + scan.highOffset, height);
    uint32_t leftmost = 0;
    for (uint32_t k = 1; k < 4; ++k) {
        if (X[k] < X[leftmost])
            leftmost = k;
    }
    scan.firstColumn = clampFirst(X[leftmost] + scan.lowOffset, width);
    scan.endColumn = clampEnd(X[(leftmost + 2) & 3] + scan.highOffset, width);
}

// Each side is sampled where the edge reaches furthest out within the row: at r - hi or at r - lo
// + 1. In mode 1 both are r + 0.5, in mode 2 they are r - 0.5 and r + 1.5. That point can lie past
// the end of the edge, hence the clamp to its two corners.
void DensityMapParallelogram::getRowRange(DensityMapParallelogramScan& scan, uint32_t row)
{
    const float* X = scan.cornerX;
    const float* Y = scan.cornerY;
    const uint32_t t = scan.topCorner;
    const uint32_t l = scan.leftCorner;
    const uint32_t rc = scan.rightCorner;
    const uint32_t b = scan.bottomCorner;
    const float lo = scan.lowOffset;
    const float hi = scan.highOffset;
    const float r = float(row);

    float left;
    if (Y[l] > r) {
        const float s = scan.leftSlope;
        if (s >= 0.0f)
            left = raiseThenLower(X[t] + s * (r - Y[t] - hi), X[t], X[l]);
        else
            left = raiseThenLower(X[t] + s * (r - Y[t] - lo + 1.0f), X[l], X[t]);
    } else {
        // Below the left corner the outline runs parallel to the edge from top to right corner, so
        // that slope serves again; the right side does the same with leftSlope.
        const float s = scan.rightSlope;
        if (s >= 0.0f)
            left = raiseThenLower(X[l] + s * (r - Y[l] - hi), X[l], X[b]);
        else
            left = raiseThenLower(X[l] + s * (r - Y[l] - lo + 1.0f), X[b], X[l]);
    }
    float right;
    if (Y[rc] > r) {
        const float s = scan.rightSlope;
        if (s >= 0.0f)
            right = raiseThenLower(X[t] + s * (r - Y[t] - lo + 1.0f), X[t], X[rc]);
        else
            right = raiseThenLower(X[t] + s * (r - Y[t] - hi), X[rc], X[t]);
    } else {
        const float s = scan.leftSlope;
        if (s >= 0.0f)
            right = raiseThenLower(X[rc] + s * (r - Y[rc] - lo + 1.0f), X[rc], X[b]);
        else
            right = raiseThenLower(X[rc] + s * (r - Y[rc] - hi), X[b], X[rc]);
    }
    scan.rowFirstColumn = clampFirst(left + lo, scan.width);
    scan.rowEndColumn = clampEnd(right + hi, scan.width);
}
