/*
 * Lays the counters out as eighteen consecutive 32-bit words, because
 * SceneRenderer::accumulateStats copies the whole struct into an array and sums it word by word.
 */
#pragma once

#include <cstdint>

// The frame's render counters, zeroed each frame and added into totals.
struct RenderStats
{
    uint32_t objects = 0;
    uint32_t pointLights = 0;
    uint32_t spotLights = 0;
    uint32_t shadowedSpotLights = 0;
    uint32_t directionalLights = 0;
    uint32_t shadowedDirectionalLights = 0;
    uint32_t lightGridFills = 0;
    uint32_t renderTargets = 0;
    uint32_t renderQueues = 0;
    uint32_t renderPasses = 0;
    uint32_t vertexBuffers = 0;
    uint32_t triangles = 0;
    uint32_t vertices = 0;
    uint32_t detailCells = 0;
    uint32_t foliageCells = 0;
    // Part of the eighteen words that accumulateStats asserts.
    uint32_t reserved[3] = {0, 0, 0};
};
