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
