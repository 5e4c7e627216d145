#pragma once

#include "base/math/Vector3.h"

#include <atomic>
#include <cstdint>

class RawTransformGroup;

// The one culling world. For now it holds the scene root (nodes are effectively visible
// only below it) and the size of the world's culling grid.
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

    // The grid's cells along x, y and z and the bounds it divides.
    void setWorldProperties(uint32_t cellsX, uint32_t cellsY, uint32_t cellsZ, const Vector3& minimum,
                            const Vector3& maximum);
    void getNumCells(uint32_t& x, uint32_t& y, uint32_t& z) const;
    const Vector3& getWorldMinimum() const { return m_worldMinimum; }
    const Vector3& getWorldMaximum() const { return m_worldMaximum; }

private:
    CullingWorld() = default;
    ~CullingWorld() = delete;

    std::atomic<RawTransformGroup*> m_sceneRoot{nullptr};
    uint32_t m_cells[3] = {1, 1, 1};
    Vector3 m_worldMinimum;
    Vector3 m_worldMaximum;
};
