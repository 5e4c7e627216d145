#include "engine/scene/CullingWorld.h"

#include "engine/scene/RawTransformGroup.h"

#include <new>

CullingWorld& CullingWorld::getInstance()
{
    alignas(CullingWorld) static unsigned char storage[sizeof(CullingWorld)];
    static CullingWorld* instance = new (storage) CullingWorld();
    return *instance;
}

void CullingWorld::setSceneRoot(RawTransformGroup* node)
{
    RawTransformGroup* old = m_sceneRoot.load(std::memory_order_acquire);
    if (old == node)
        return;
    m_sceneRoot.store(node, std::memory_order_release);
    if (old != nullptr)
        old->notifyStateChanged(ScenegraphNode::ChangedVisibility, 0);
    if (node != nullptr)
        node->notifyStateChanged(ScenegraphNode::ChangedVisibility, 0);
}

void CullingWorld::forgetSceneRoot(const RawTransformGroup* node)
{
    RawTransformGroup* expected = const_cast<RawTransformGroup*>(node);
    m_sceneRoot.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

void CullingWorld::setWorldProperties(uint32_t cellsX, uint32_t cellsY, uint32_t cellsZ, const Vector3& minimum,
                                      const Vector3& maximum)
{
    m_cells[0] = cellsX;
    m_cells[1] = cellsY;
    m_cells[2] = cellsZ;
    m_worldMinimum = minimum;
    m_worldMaximum = maximum;
}

void CullingWorld::getNumCells(uint32_t& x, uint32_t& y, uint32_t& z) const
{
    x = m_cells[0];
    y = m_cells[1];
    z = m_cells[2];
}
