#pragma once

#include <cstdint>

class ICommandBuffer;

// The frame's counters that every draw adds to.
struct RenderStatistics
{
    uint32_t drawCalls = 0;
    uint32_t primitives = 0;
    uint32_t vertices = 0;
};

// What the renderer hands a geometry to draw one subset.
struct GeometryDrawArgs
{
    uint32_t reserved = 0;
    // The subset, or a terrain patch's LOD.
    uint32_t subsetIndex = 0;
    ICommandBuffer* commandBuffer = nullptr;
    RenderStatistics* statistics = nullptr;
    // The render context's terrain flag: terrain patches draw at their finest LOD.
    uint8_t terrainFlag = 0;
};
