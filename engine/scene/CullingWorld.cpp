#include "engine/scene/CullingWorld.h"

#include "engine/scene/LightSource.h"

#include <algorithm>
#include <new>

namespace
{
void refreshLight(RawTransformGroup* node) { static_cast<LightSource*>(node)->updateCulling(); }

void prefetchLightEntry(RawTransformGroup* node)
{
    CullingWorld::getInstance().getLightGrid().prefetchEntry(static_cast<LightSource*>(node));
}
} // namespace

CullingWorld& CullingWorld::getInstance()
{
    alignas(CullingWorld) static unsigned char storage[sizeof(CullingWorld)];
    static CullingWorld* instance = new (storage) CullingWorld();
    return *instance;
}

CullingWorld::CullingWorld() { m_lightQueue.refresh.store(refreshLight, std::memory_order_relaxed); }

void CullingWorld::setWorldProperties(uint32_t audioSourceGridSize, uint32_t lightGridSize, uint32_t shapeGridSize,
                                      float minX, float minY, float minZ, float maxX, float maxY, float maxZ)
{
    m_audioSourceGrid.setWorldProperties(audioSourceGridSize, minX, minY, minZ, maxX, maxY, maxZ);
    m_lightGrid.setWorldProperties(lightGridSize, minX, minY, minZ, maxX, maxY, maxZ);
    m_shapeGrid.setWorldProperties(shapeGridSize, minX, minY, minZ, maxX, maxY, maxZ);
}

void CullingWorld::queueLightUpdate(LightSource* node) { m_lightQueue.nodes.push_back(node); }

void CullingWorld::unqueueLight(LightSource* node) { unqueue(m_lightQueue, node); }

void CullingWorld::unqueue(RefreshQueue& queue, RawTransformGroup* node)
{
    const auto it = std::find(queue.nodes.begin(), queue.nodes.end(), node);
    if (it == queue.nodes.end())
        return;
    *it = queue.nodes.back();
    queue.nodes.pop_back();
}

void CullingWorld::process(RefreshQueue& queue, size_t nodeBytes, CullingRefresh prefetchEntry)
{
    const CullingRefresh refresh = queue.refresh.load(std::memory_order_acquire);
    // The queued nodes lie anywhere in memory: nodes further ahead are fetched while the
    // current one is refreshed, and nearer ones (already fetched) have their grid entries
    // fetched, instead of each refresh waiting for its node and then for its entry.
    constexpr size_t NodeAhead = 16;
    constexpr size_t EntryAhead = 8;
    constexpr size_t Line = 64;
    // By index: a refresh may queue another node.
    for (size_t i = 0; refresh != nullptr && i < queue.nodes.size(); ++i) {
        if (i + NodeAhead < queue.nodes.size()) {
            const char* ahead = reinterpret_cast<const char*>(queue.nodes[i + NodeAhead]);
            for (size_t offset = 0; offset < nodeBytes; offset += Line)
                __builtin_prefetch(ahead + offset);
        }
        if (prefetchEntry != nullptr && i + EntryAhead < queue.nodes.size())
            prefetchEntry(queue.nodes[i + EntryAhead]);
        refresh(queue.nodes[i]);
    }
    queue.nodes.clear();
}

void CullingWorld::processQueuedUpdates()
{
    process(m_shapeQueue, sizeof(RawTransformGroup), nullptr);
    process(m_lightQueue, sizeof(LightSource), prefetchLightEntry);
    process(m_audioSourceQueue, sizeof(RawTransformGroup), nullptr);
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
