#include "engine/scene/CullingWorld.h"

#include "engine/scene/LightSource.h"

#include <algorithm>
#include <new>

namespace
{
// The queued nodes lie anywhere in memory: nodes further ahead are fetched while the
// current one is refreshed, nearer ones (already fetched) have their grid cells fetched,
// and nearer still their entries, instead of each refresh waiting for its node, then for
// its cell, then for its entry.
constexpr size_t NodeAhead = 20;
// The line of a light's handle word is wanted first, by the cell stage: it comes some
// lights before the rest of the node.
constexpr size_t HandleAhead = 28;
constexpr size_t CellAhead = 15;
constexpr size_t EntryAhead = 11;
// A light whose entry changes cells also touches the new cell and the slot it takes there
// (one left empty by a light that went, during the refresh): the cell once the light's new
// sphere is known, the slot once the cell has arrived.
constexpr size_t PrepareAhead = 9;
constexpr size_t MoveAhead = 4;
// The slots of MoveGroup lights are fetched back to back, so that their address
// translations overlap.
constexpr size_t MoveGroup = 4;
} // namespace

CullingWorld& CullingWorld::getInstance()
{
    alignas(CullingWorld) static unsigned char storage[sizeof(CullingWorld)];
    static CullingWorld* instance = new (storage) CullingWorld();
    return *instance;
}

// Only the shape walks (the shadow views) test cells by their heights; the light and audio
// refreshes are spared the ranges' upkeep.
CullingWorld::CullingWorld() { m_shapeGrid.keepHeightRanges(true); }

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

void CullingWorld::process(RefreshQueue& queue, size_t nodeBytes)
{
    const CullingRefresh refresh = queue.refresh.load(std::memory_order_acquire);
    constexpr size_t Line = 64;
    // By index: a refresh may queue another node.
    for (size_t i = 0; refresh != nullptr && i < queue.nodes.size(); ++i) {
        if (i + NodeAhead < queue.nodes.size()) {
            const char* ahead = reinterpret_cast<const char*>(queue.nodes[i + NodeAhead]);
            for (size_t offset = 0; offset < nodeBytes; offset += Line)
                __builtin_prefetch(ahead + offset);
        }
        refresh(queue.nodes[i]);
    }
    queue.nodes.clear();
}

void CullingWorld::processLights()
{
    // Lights are refreshed by direct calls, in queue order, each fetching only what its
    // refresh reads; by index, as a refresh may queue another node.
    std::vector<RawTransformGroup*>& nodes = m_lightQueue.nodes;
    // The moves worked out for the lights from the prepare stage on: the cells they go to,
    // fetched in the move stages, and the plans their updates take instead of working the
    // cells out again.
    constexpr size_t MoveRing = 16;
    static_assert(PrepareAhead < MoveRing && MoveAhead + MoveGroup <= PrepareAhead);
    CullingGrid2D::MovePlan moves[MoveRing];
    // The cells fetched for the lights between the cell stage and their updates, which
    // start from them instead of decoding the handles again: an update that rewrites its
    // entry in place then reads the cell and the entry without waiting for the sphere's cell.
    constexpr size_t CellRing = 16;
    static_assert(CellAhead < CellRing && MoveGroup <= MoveAhead);
    uint32_t cells[CellRing];
    std::fill(std::begin(cells), std::end(cells), CullingGrid2D::NoMove);
    // Working out whether a light changes cells costs time that a light staying in its
    // cell never wins back: while none of the last 8 lights asked changed cells, only
    // every 8th light asks.
    constexpr size_t MoveSampling = 8;
    uint32_t recentMoves = 0xff;
    // One light's step. Full: the lights every stage looks ahead to are in the queue, so
    // that all but the last lights skip the stages' range checks.
    const auto step = [&]<bool Full>(size_t i) __attribute__((always_inline)) {
        // Read once a light: only the update at the end of the step may queue a node, and
        // the stages' calls would otherwise have the queue read again after each.
        RawTransformGroup* const* const queued = nodes.data();
        const size_t n = nodes.size();
        if (Full || i + HandleAhead < n)
            static_cast<const LightSource*>(queued[i + HandleAhead])->prefetchGridPart();
        if (Full || i + NodeAhead < n)
            static_cast<const LightSource*>(queued[i + NodeAhead])->prefetchForRefresh();
        if (Full || i + CellAhead < n)
            cells[(i + CellAhead) % CellRing] =
                m_lightGrid.prefetchCell(static_cast<const LightSource*>(queued[i + CellAhead]));
        if (Full || i + EntryAhead < n) {
            const uint32_t cell = cells[(i + EntryAhead) % CellRing];
            m_lightGrid.prefetchEntry(static_cast<const LightSource*>(queued[i + EntryAhead]), cell);
        }
        if (Full || i + PrepareAhead < n) {
            CullingGrid2D::MovePlan& move = moves[(i + PrepareAhead) % MoveRing];
            if (recentMoves != 0 || (i % MoveSampling) == 0) {
                LightSource* light = static_cast<LightSource*>(queued[i + PrepareAhead]);
                light->prepareCulling();
                // Writes the whole plan, a light that stays included.
                const uint32_t to = m_lightGrid.prefetchMove(light, &light->getWorldBoundingSphere(),
                                                             cells[(i + PrepareAhead) % CellRing], move);
                recentMoves = ((recentMoves << 1) | (to != CullingGrid2D::NoMove ? 1u : 0u)) & 0xff;
            } else {
                move.entity = nullptr;
                move.to = CullingGrid2D::NoMove;
            }
        }
        // While recentMoves is 0 every light asked in this window stays.
        if (i % MoveGroup == 0 && recentMoves != 0) {
            for (size_t k = i + MoveAhead; k < i + MoveAhead + MoveGroup && (Full || k < n); ++k) {
                const uint32_t to = moves[k % MoveRing].to;
                if (to != CullingGrid2D::NoMove)
                    m_lightGrid.prefetchMoveTargets(cells[k % CellRing], to);
            }
        }
        // Not yet written over: the cell stage writes this light's slot in the next step.
        static_cast<LightSource*>(queued[i])->updateCulling(m_lightGrid, &moves[i % MoveRing], cells[i % CellRing]);
    };
    static_assert(NodeAhead <= HandleAhead && CellAhead <= HandleAhead && MoveAhead + MoveGroup <= HandleAhead);
    m_lightGrid.beginRefresh();
    size_t i = 0;
    for (; i + HandleAhead < nodes.size(); ++i)
        step.template operator()<true>(i);
    for (; i < nodes.size(); ++i)
        step.template operator()<false>(i);
    m_lightGrid.endRefresh();
    nodes.clear();
}

void CullingWorld::processQueuedUpdates()
{
    process(m_shapeQueue, sizeof(RawTransformGroup));
    processLights();
    process(m_audioSourceQueue, sizeof(RawTransformGroup));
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
