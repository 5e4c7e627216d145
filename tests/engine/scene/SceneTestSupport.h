#pragma once

// Small trees and a recording listener for the scene-graph tests.

#include "engine/scene/CullingWorld.h"
#include "engine/scene/TransformGroup.h"

#include <memory>
#include <vector>

namespace scenetest
{
class RecordingListener : public ScenegraphNode::WorldTransformationDirtyListener
{
public:
    void onWorldTransformationDirty(ScenegraphNode* node, uint32_t source) override
    {
        calls.push_back({node, source});
    }
    struct Call
    {
        ScenegraphNode* node;
        uint32_t source;
    };
    std::vector<Call> calls;
};

// Counts how often the protocol visits a node: each visit with a transformation change
// marks the world matrix dirty.
class CountingGroup : public TransformGroup
{
public:
    explicit CountingGroup(const char* name) : TransformGroup(name) {}
    void notifyStateChanged(uint32_t change, uint32_t source) override
    {
        ++visits;
        TransformGroup::notifyStateChanged(change, source);
    }
    int visits = 0;
};

inline TransformGroup* addChild(TransformGroup& parent, const char* name)
{
    auto* child = new TransformGroup(name);
    parent.insertChild(child, Node::InvalidIndex);
    return child;
}

// Makes the tree the scene root for the test's lifetime.
class ScopedSceneRoot
{
public:
    explicit ScopedSceneRoot(RawTransformGroup* root) { CullingWorld::getInstance().setSceneRoot(root); }
    ~ScopedSceneRoot() { CullingWorld::getInstance().setSceneRoot(nullptr); }
    ScopedSceneRoot(const ScopedSceneRoot&) = delete;
    ScopedSceneRoot& operator=(const ScopedSceneRoot&) = delete;
};

// The culling world as the application sizes it at start-up.
inline void sizeCullingWorld()
{
    CullingWorld::getInstance().setWorldProperties(16, 16, 64, -1025, -100, -1025, 1025, 400, 1025);
}

inline uint32_t countEntries(const CullingGrid2D& grid)
{
    uint32_t n = 0;
    for (uint32_t c = 0; c < grid.getCellCount(); ++c)
        n += grid.getCell(c).count;
    return n;
}

inline Matrix44 translation(float x, float y, float z)
{
    Matrix44 m;
    m.setTranslation(Vector3(x, y, z));
    return m;
}
} // namespace scenetest
