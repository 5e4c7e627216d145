#pragma once

#include "engine/scene/TransformGroup.h"

#include <memory>

// A group whose children are levels of detail: child i is meant for view distances from
// getLodDistance(i) up to getLodDistance(i + 1). Its whole subtree, the group itself
// included, carries InLodGroup.
class LODTransformGroup : public TransformGroup
{
public:
    static constexpr uint32_t MaxLevels = 4;

    // Fewer than two distances give 0, 100, 100, 100; otherwise the first four are copied
    // and the last copied one fills the rest.
    LODTransformGroup(const char* name, const float* distances, uint32_t count, bool blending);

    // 0 for an index above 3.
    float getLodDistance(uint32_t index) const { return index < MaxLevels ? m_lodDistances[index] : 0.0f; }
    bool isBlending() const { return m_blending; }

    std::unique_ptr<LODTransformGroup> clone();

    // The nearest LOD group above node and the index of its child whose subtree holds
    // node; null when there is none.
    static LODTransformGroup* findEnclosing(const RawTransformGroup& node, uint32_t& childIndex);

    // The view-distance band of the child at childIndex for a node whose effective clip
    // distance is clipDistance: from its own distance (no minimum for the first child) up
    // to the next child's, or to the clip distance when that is nearer or there is no next
    // child.
    void getDistanceBand(uint32_t childIndex, float clipDistance, float& minDistance, float& maxDistance) const;

private:
    float m_lodDistances[MaxLevels];
    bool m_blending;
};
