#pragma once

#include "base/math/BoundingSphere.h"
#include "engine/scene/CullingGrid2D.h"
#include "engine/scene/TransformGroup.h"

class LODTransformGroup;

// The positional audio node. For now it is the part the culling world needs: a range
// around its world position, the active bit, and its entry in the audio-source grid,
// refreshed through the culling world's queue. Samples and playback come later.
class AudioSource : public TransformGroup, public CullingGrid2D::CullingEntity
{
public:
    // Node state bits of this class.
    static constexpr uint32_t Active = 0x4000;
    static constexpr uint32_t TickInaudible = 0x10000;
    static constexpr uint32_t AutoPlay = 0x20000;

    AudioSource(const char* name, float range);
    // Leaves the refresh queue and the audio-source grid.
    ~AudioSource() override;

    void notifyStateChanged(uint32_t change, uint32_t source) override;

    float getRange() const { return m_range; }
    // A new range moves the culling sphere.
    void setRange(float range);
    // An inactive node leaves the grid at its next refresh.
    void setActive(bool active);

    // Marks the entry stale and queues the node when it is entered, or active and
    // effectively visible.
    void requestCullingUpdate();
    // Run by the culling world for a queued node.
    void updateCullingState();

    const BoundingSphere& getCullingSphere() const { return m_cullingSphere; }

private:
    float m_range;
    BoundingSphere m_cullingSphere;
    uint32_t m_lodChildIndex = 0;
    LODTransformGroup* m_lodGroup = nullptr;
};
