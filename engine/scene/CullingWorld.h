#pragma once

#include <atomic>

class RawTransformGroup;

// The one culling world. For now it holds the scene root: nodes are effectively visible
// only below it.
class CullingWorld
{
public:
    // Never destroyed, like the entity registry: nodes deleted by static owners during
    // exit still ask it whether they are the root.
    static CullingWorld& getInstance();

    RawTransformGroup* getSceneRoot() const { return m_sceneRoot.load(std::memory_order_acquire); }
    // When the root changes, the old and the new root recompute effective visibility so
    // that both trees switch.
    void setSceneRoot(RawTransformGroup* node);
    // A root that is destroyed stops being the root; nothing is notified.
    void forgetSceneRoot(const RawTransformGroup* node);

private:
    CullingWorld() = default;
    ~CullingWorld() = delete;

    std::atomic<RawTransformGroup*> m_sceneRoot{nullptr};
};
