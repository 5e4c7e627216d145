#pragma once

// The four byte counters of the null device.
enum class NullMemoryCounter
{
    RenderTargets,
    Textures,
    VertexBuffers,
    IndexBuffers,
    None // not counted (constant buffers)
};
