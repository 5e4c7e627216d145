#pragma once

#include "engine/scene/CullingGrid2D.h"

#include <atomic>
#include <vector>

class LightSource;
class RawTransformGroup;

// The one culling world: the shape, light and audio-source grids, the nodes queued for a
// refresh of their grid entry, and the scene root under which nodes are effectively
// visible. Nodes never touch the grids when they change; they queue themselves here and
// processQueuedUpdates refreshes each queued node once per frame.
class CullingWorld
{
public:
    // The culling refresh of a node kind that lives above the scene graph, installed by
    // the folder that owns it.
    using CullingRefresh = void (*)(RawTransformGroup* node);

    // Never destroyed, like the entity registry: nodes deleted by static owners during
    // exit still ask it whether they are the root.
    static CullingWorld& getInstance();

    // Sizes the three grids over one box.
    void setWorldProperties(uint32_t audioSourceGridSize, uint32_t lightGridSize, uint32_t shapeGridSize, float minX,
                            float minY, float minZ, float maxX, float maxY, float maxZ);

    CullingGrid2D& getShapeGrid() { return m_shapeGrid; }
    CullingGrid2D& getAudioSourceGrid() { return m_audioSourceGrid; }
    CullingGrid2D& getLightGrid() { return m_lightGrid; }

    // The callers set CullingQueued first and queue only when it was clear.
    void queueShapeUpdate(RawTransformGroup* node) { m_shapeQueue.nodes.push_back(node); }
    void queueLightUpdate(LightSource* node);
    void queueAudioSourceUpdate(RawTransformGroup* node) { m_audioSourceQueue.nodes.push_back(node); }
    // The first occurrence gives way to the queue's last node.
    void unqueueShape(RawTransformGroup* node) { unqueue(m_shapeQueue, node); }
    void unqueueLight(LightSource* node);
    void unqueueAudioSource(RawTransformGroup* node) { unqueue(m_audioSourceQueue, node); }
    uint32_t getNumQueuedShapes() const { return static_cast<uint32_t>(m_shapeQueue.nodes.size()); }
    uint32_t getNumQueuedLights() const { return static_cast<uint32_t>(m_lightQueue.nodes.size()); }
    uint32_t getNumQueuedAudioSources() const { return static_cast<uint32_t>(m_audioSourceQueue.nodes.size()); }

    // Atomic: a node that installs its hook may be built on the streaming thread.
    void setShapeRefresh(CullingRefresh refresh) { m_shapeQueue.refresh.store(refresh, std::memory_order_release); }
    void setAudioSourceRefresh(CullingRefresh refresh)
    {
        m_audioSourceQueue.refresh.store(refresh, std::memory_order_release);
    }

    // Shapes, then lights, then audio sources, each in queue order; then the queues are
    // empty. The renderer calls it before it walks the grids.
    void processQueuedUpdates();

    RawTransformGroup* getSceneRoot() const { return m_sceneRoot.load(std::memory_order_acquire); }
    // When the root changes, the old and the new root recompute effective visibility so
    // that both trees switch.
    void setSceneRoot(RawTransformGroup* node);
    // A root that is destroyed stops being the root; nothing is notified.
    void forgetSceneRoot(const RawTransformGroup* node);

private:
    struct RefreshQueue
    {
        std::vector<RawTransformGroup*> nodes;
        std::atomic<CullingRefresh> refresh{nullptr};
    };

    CullingWorld();
    ~CullingWorld() = delete;

    static void unqueue(RefreshQueue& queue, RawTransformGroup* node);
    // nodeBytes: how much of each queued node a refresh reads.
    static void process(RefreshQueue& queue, size_t nodeBytes);
    // The light queue, with the lights' grid entries fetched ahead as well.
    void processLights();

    CullingGrid2D m_shapeGrid;
    CullingGrid2D m_audioSourceGrid;
    CullingGrid2D m_lightGrid;
    RefreshQueue m_shapeQueue;
    RefreshQueue m_lightQueue;
    RefreshQueue m_audioSourceQueue;
    std::atomic<RawTransformGroup*> m_sceneRoot{nullptr};
};
