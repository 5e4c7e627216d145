/*
 * Stores the switch distances of a detail group and tells a node below it which level it belongs
 * to (findEnclosing) and over which view distances that level applies (getDistanceBand).
 */
#include "engine/scene/LODTransformGroup.h"

#include "engine/scene/CullingGrid2D.h"

#include <algorithm>

namespace
{
constexpr float DefaultDistances[LODTransformGroup::MaxLevels] = {0.0f, 100.0f, 100.0f, 100.0f};
} // namespace

LODTransformGroup::LODTransformGroup(const char* name, const float* distances, uint32_t count, bool blending)
    : TransformGroup(name), m_blending(blending)
{
    addClassId(EntityClassId::LodTransform);
    if (distances == nullptr || count < 2) {
        std::copy(DefaultDistances, DefaultDistances + MaxLevels, m_lodDistances);
    } else {
        const uint32_t copied = std::min(count, MaxLevels);
        std::copy(distances, distances + copied, m_lodDistances);
        // Three given distances 0, 50, 120 end up as 0, 50, 120, 120.
        std::fill(m_lodDistances + copied, m_lodDistances + MaxLevels, distances[copied - 1]);
    }
    setStateBits(InLodGroup);
}

std::unique_ptr<LODTransformGroup> LODTransformGroup::clone()
{
    auto copy = std::make_unique<LODTransformGroup>(getName(), m_lodDistances, MaxLevels, m_blending);
    copy->copyFrom(*this);
    return copy;
}

LODTransformGroup* LODTransformGroup::findEnclosing(const RawTransformGroup& node, uint32_t& childIndex)
{
    // Trails parent by one step, so at a match it is the group's direct child on the way to node.
    // The walk starts above node, so an LOD group never finds itself.
    const Node* below = &node;
    for (Node* parent = node.getParent(); parent != nullptr; below = parent, parent = parent->getParent()) {
        if (parent->isOfClass(EntityClassId::LodTransform)) {
            childIndex = parent->getChildIndex(below);
            return static_cast<LODTransformGroup*>(parent);
        }
    }
    return nullptr;
}

void LODTransformGroup::getDistanceBand(uint32_t childIndex, float clipDistance, float& minDistance,
                                        float& maxDistance) const
{
    maxDistance = clipDistance;
    // With three children at 0, 50 and 120 and a clip distance of 100, child 0 ends at 50 and
    // child 1 at 100, as 120 lies past the clip.
    if (childIndex + 1 < getNumChildren() && getLodDistance(childIndex + 1) <= clipDistance)
        maxDistance = getLodDistance(childIndex + 1);
    minDistance = childIndex == 0 ? CullingGrid2D::NoMinimumDistance : getLodDistance(childIndex);
}
