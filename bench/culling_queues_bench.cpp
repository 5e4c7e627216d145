// The culling world's queues of moved shapes and audio sources: 20,000 of each nudged within
// their cells, then processQueuedUpdates refreshes each queued node through the queue's
// hooks; against a plain vector of the moved nodes' ids, filled as they move, and the same
// refresh called on each (what the queues cost beside the refreshes themselves). Both must
// leave the same grid entries.
#include "base/math/BoundingSphere.h"
#include "engine/scene/BxShape.h"
#include "engine/scene/CullingWorld.h"
#include "engine/scene/Geometry.h"
#include "engine/sound/AudioSource.h"

#include "bench/BenchCheck.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr size_t NodeCount = 20000;
constexpr float WorldHalf = 1025.0f;

// A drawable-looking geometry with nothing but its bounding sphere.
class SphereGeometry : public Geometry
{
public:
    explicit SphereGeometry(float radius) : Geometry("sphere", true)
    {
        setBoundingVolume(std::make_unique<BoundingSphere>(Vector3(), radius));
    }
    void draw(const GeometryDrawArgs&) override {}
};

struct World
{
    std::unique_ptr<TransformGroup> root;
    std::vector<BxShape*> shapes;
    std::vector<AudioSource*> sources;
    std::vector<Vector3> positions;
    // What the moves queue in the baseline: indices into shapes and sources.
    std::vector<uint32_t> movedShapes, movedSources;
    float step = 0.0f;
};

World& world()
{
    static World w = [] {
        World s;
        CullingWorld::getInstance().setWorldProperties(16, 64, 64, -WorldHalf, -100, -WorldHalf, WorldHalf, 400,
                                                       WorldHalf);
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> coordinate(-WorldHalf + 10, WorldHalf - 10), size(1.0f, 8.0f);
        s.root = std::make_unique<TransformGroup>("root");
        CullingWorld::getInstance().setSceneRoot(s.root.get());
        TransformGroup* group = nullptr;
        for (size_t i = 0; i < 2 * NodeCount; ++i) {
            if (i % 1000 == 0) {
                group = new TransformGroup("group");
                s.root->insertChild(group, Node::InvalidIndex);
            }
            TransformGroup* node = nullptr;
            if (i % 2 == 0) {
                auto* shape = new BxShape("shape", new SphereGeometry(size(rng)));
                s.shapes.push_back(shape);
                node = shape;
            } else {
                auto* source = new AudioSource("source", {}, 0, {}, 0, nullptr, 20.0f * size(rng), 5.0f, 1.0f, 0, 0);
                s.sources.push_back(source);
                node = source;
            }
            group->insertChild(node, Node::InvalidIndex);
            s.positions.emplace_back(coordinate(rng), 0.0f, coordinate(rng));
            node->setTranslation(s.positions.back());
        }
        CullingWorld::getInstance().processQueuedUpdates();
        return s;
    }();
    return w;
}

// Every node nudged within its cell, back and forth; with ids, the moved ones are listed.
void nudge(World& w, bool listIds)
{
    w.step = w.step == 0.0f ? 0.01f : 0.0f;
    const Vector3 offset(w.step, 0, w.step);
    w.movedShapes.clear();
    w.movedSources.clear();
    for (size_t i = 0; i < NodeCount; ++i) {
        w.shapes[i]->setTranslation(w.positions[2 * i] + offset);
        w.sources[i]->setTranslation(w.positions[2 * i + 1] + offset);
        if (listIds) {
            w.movedShapes.push_back(static_cast<uint32_t>(i));
            w.movedSources.push_back(static_cast<uint32_t>(i));
        }
    }
}

void refreshListed(World& w)
{
    for (uint32_t id : w.movedShapes)
        w.shapes[id]->updateCulling();
    for (uint32_t id : w.movedSources)
        w.sources[id]->updateCullingState();
}

std::vector<CullingGrid2D::Entry> entries(World& w)
{
    std::vector<CullingGrid2D::Entry> out;
    for (size_t i = 0; i < NodeCount; ++i) {
        const CullingGrid2D::Entry* shape = CullingWorld::getInstance().getShapeGrid().findEntry(w.shapes[i]);
        const CullingGrid2D::Entry* source =
            CullingWorld::getInstance().getAudioSourceGrid().findEntry(w.sources[i]);
        out.push_back(shape != nullptr ? *shape : CullingGrid2D::Entry{});
        out.push_back(source != nullptr ? *source : CullingGrid2D::Entry{});
    }
    return out;
}

bool sameEntry(const CullingGrid2D::Entry& a, const CullingGrid2D::Entry& b)
{
    return a.handle == b.handle && a.centre == b.centre && a.radius == b.radius && a.maxDistance == b.maxDistance &&
           a.minDistance == b.minDistance && a.refPoint == b.refPoint && a.extra == b.extra;
}

// The queues and the listed refresh leave the same entries after the same moves.
bool sameEntries(World& w)
{
    static const bool same = [&w] {
        nudge(w, false);
        CullingWorld::getInstance().processQueuedUpdates();
        const std::vector<CullingGrid2D::Entry> queued = entries(w);
        nudge(w, false);
        CullingWorld::getInstance().processQueuedUpdates();
        nudge(w, true);
        refreshListed(w);
        CullingWorld::getInstance().processQueuedUpdates();
        const std::vector<CullingGrid2D::Entry> listed = entries(w);
        bool all = queued.size() == listed.size();
        for (size_t i = 0; all && i < queued.size(); ++i)
            all = queued[i].handle != nullptr && sameEntry(queued[i], listed[i]);
        return all;
    }();
    return same;
}

void BM_ShapeAndAudioQueues(benchmark::State& state)
{
    World& w = world();
    if (!benchCheck(state, sameEntries(w), "the listed refresh leaves other grid entries"))
        return;
    for (auto _ : state) {
        state.PauseTiming();
        nudge(w, false);
        state.ResumeTiming();
        CullingWorld::getInstance().processQueuedUpdates();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(2 * NodeCount));
}
BENCHMARK(BM_ShapeAndAudioQueues)->Unit(benchmark::kMicrosecond);

void BM_MovedIdVector(benchmark::State& state)
{
    World& w = world();
    if (!benchCheck(state, sameEntries(w), "the listed refresh leaves other grid entries"))
        return;
    for (auto _ : state) {
        state.PauseTiming();
        nudge(w, true);
        state.ResumeTiming();
        refreshListed(w);
        state.PauseTiming();
        // The nodes queued themselves as well; their refresh has been done.
        CullingWorld::getInstance().processQueuedUpdates();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(2 * NodeCount));
}
BENCHMARK(BM_MovedIdVector)->Unit(benchmark::kMicrosecond);
} // namespace
