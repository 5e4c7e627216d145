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
    uint32_t subsetIndex = 0;
    ICommandBuffer* commandBuffer = nullptr;
    RenderStatistics* statistics = nullptr;
    // The level of detail the renderer chose for this item, and whether its pass draws
    // everything at the finest level (terrain patches).
    uint32_t lodLevel = 0;
    bool forceFinestLod = false;
};
