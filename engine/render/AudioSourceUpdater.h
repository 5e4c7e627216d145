#pragma once

#include "base/math/Vector3.h"
#include "engine/scene/CullingGrid2D.h"

#include <cstdint>
#include <vector>

class CullingGrid2D;
struct RenderContext;

// Which positional audio sources the camera hears: those coming into range start, those
// leaving it stop, and the playing ones hand their position and velocity to their sample.
class AudioSourceUpdater
{
public:
    static constexpr uint32_t Capacity = 64;
    // Milliseconds between velocity updates, at the least.
    static constexpr float VelocityInterval = 100.0f;
    // The debug renderer's category of audio sources.
    static constexpr uint32_t DebugCategory = 4;

    struct ActiveAudioSource
    {
        uint32_t id;
        Vector3 position;
    };

    explicit AudioSourceUpdater(RenderContext* renderContext);

    // One frame of frameTimeMs milliseconds over the grid (the culling world's audio grid
    // when null).
    void update(float frameTimeMs, const CullingGrid2D* grid = nullptr);
    const std::vector<ActiveAudioSource>& getActiveSources() const { return m_activeSources; }
    float getTimeSinceVelocity() const { return m_timeSinceVelocity; }

private:
    std::vector<ActiveAudioSource> m_activeSources;
    float m_timeSinceVelocity = 0.0f;
    RenderContext* m_renderContext;
    CullingGrid2D::QueryResult m_queryResults[Capacity] = {};
};
