#pragma once

#include <cstdint>

// A scan prepared by DensityMapParallelogram::initScan: the corners in texels, the two edge
// chains and the rounding offsets, the rows to walk and the span of the row last asked for.
struct DensityMapParallelogramScan
{
    float cornerX[4] = {};
    float cornerY[4] = {};
    uint32_t topCorner = 0;
    uint32_t rightCorner = 0;
    uint32_t bottomCorner = 0;
    uint32_t leftCorner = 0;
    float rightSlope = 0.0f;
    float leftSlope = 0.0f;
    float lowOffset = 0.0f;
    float highOffset = 0.0f;
    uint32_t width = 0;
    uint32_t height = 0;
    // Ends exclusive, all within the map.
    uint32_t firstRow = 0;
    uint32_t endRow = 0;
    uint32_t firstColumn = 0;
    uint32_t endColumn = 0;
    uint32_t rowFirstColumn = 0;
    uint32_t rowEndColumn = 0;
};

// An area of a density map: a start corner and two edge vectors, in UV units where the
// modifiers keep it (the default is the whole map), in texels when a scan is made of it.
struct DensityMapParallelogram
{
    float startX = 0.0f;
    float startY = 0.0f;
    float widthX = 1.0f;
    float widthY = 0.0f;
    float heightX = 0.0f;
    float heightY = 1.0f;

    // Rounding modes 0 inclusive, 1 nearest, 2 nearest-expand, 3 vertex operations (grid
    // points); another mode counts as 0. Every step is a 32-bit float operation in a fixed
    // order, so that each caller takes exactly the same texels. A corner that is not finite
    // gives an empty scan.
    static void initScan(DensityMapParallelogramScan& scan, uint32_t width, uint32_t height, uint32_t roundingMode,
                         float startX, float startY, float widthX, float widthY, float heightX, float heightY);
    // Sets the span [rowFirstColumn, rowEndColumn) of a row in [firstRow, endRow).
    static void getRowRange(DensityMapParallelogramScan& scan, uint32_t row);
};
