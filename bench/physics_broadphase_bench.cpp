// 10,000 boxes moving through the broadphase, one frame per iteration: every bounding box is
// set to its new place, then the overlapping pairs are computed. The engine's locked
// broadphase with its mask-filtering pair cache against a stock btDbvtBroadphase with a
// btHashedOverlappingPairCache stepped raw through the same moves; all masks are all-ones,
// so both must hold the same pairs, which is checked.
#include "engine/physics/Bt2PhysicsContextManager.h"
#include "engine/physics/Bt2PhysicsWorld.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace
{
constexpr int BoxCount = 10000;
constexpr int FrameCount = 64;

// The boxes sway around fixed places, so the frames repeat after FrameCount.
struct Moves
{
    // Works out every position of every box in advance, 640,000 corners, so no sine or random
    // number is computed while a frame is timed. Both broadphases read this one table and so see
    // identical moves.
    Moves()
    {
        std::mt19937 random(11);
        std::uniform_real_distribution<float> place(-60.0f, 60.0f);
        std::uniform_real_distribution<float> height(0.0f, 8.0f);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        mins.resize(static_cast<size_t>(BoxCount) * FrameCount);
        for (int i = 0; i < BoxCount; ++i) {
            const btVector3 centre(place(random), height(random), place(random));
            const float amplitude = 0.5f + unit(random) * 1.5f;
            const float phase = unit(random) * 6.2831853f;
            for (int f = 0; f < FrameCount; ++f) {
                // The angle advances by a 64th of a turn per frame. Frame 64 would equal frame 0,
                // so going from 63 back to 0 is a step like any other.
                const float t = phase + 6.2831853f * static_cast<float>(f) / FrameCount;
                // The table is ordered by frame and then by box, so one frame's corners lie
                // together: frame 2, box 5 is entry 20005. Each box circles its centre
                // horizontally, and taking off 0.5 per axis turns the centre of the unit box into
                // its lower corner.
                mins[static_cast<size_t>(f) * BoxCount + i] =
                    centre + btVector3(amplitude * std::sin(t), 0.0f, amplitude * std::cos(t)) - btVector3(0.5f, 0.5f, 0.5f);
            }
        }
    }
    const btVector3& min(int frame, int i) const { return mins[static_cast<size_t>(frame) * BoxCount + i]; }
    std::vector<btVector3> mins;
};

const Moves& moves()
{
    static const Moves instance;
    return instance;
}

struct Scene
{
    // The objects are allocated at full size at once, because the proxies keep pointers to them
    // and the vector must not reallocate later.
    explicit Scene(bool engine) : dispatcher(&configuration), objects(BoxCount)
    {
        if (engine) {
            // The pair cache is made first because the broadphase is handed a raw pointer to it,
            // while the scene keeps ownership.
            pairCache = std::make_unique<Bt2PhysicsContextManager::Bt2PairCache>();
            broadphase = std::make_unique<Bt2PhysicsContextManager::Bt2Broadphase>(pairCache.get());
        } else {
            pairCache = std::make_unique<btHashedOverlappingPairCache>();
            broadphase = std::make_unique<btDbvtBroadphase>(pairCache.get());
        }
        const btVector3 size(1, 1, 1);
        for (int i = 0; i < BoxCount; ++i) {
            btCollisionObject& object = objects[static_cast<size_t>(i)];
            // The box number is what makes pairs comparable between two scenes, whose objects have
            // different addresses.
            object.setUserIndex(i);
            const btVector3& min = moves().min(0, i);
            // All-ones masks: the engine's two 16-bit words, the library's default filter.
            proxies.push_back(broadphase->createProxy(min, min + size, BOX_SHAPE_PROXYTYPE, &object,
                                                      engine ? 0xFFFF : 1, engine ? 0xFFFF : -1, &dispatcher));
        }
    }
    // The proxies are returned through the broadphase and dispatcher, which are still alive here;
    // members are destroyed after this body has run.
    ~Scene()
    {
        for (btBroadphaseProxy* proxy : proxies)
            broadphase->destroyProxy(proxy, &dispatcher);
    }
    // All boxes are moved before the pairs are computed, so the pairs reflect one complete frame.
    // Frames act on the scene's present state, as the proxies keep their places from the call
    // before.
    void frame(int f)
    {
        const btVector3 size(1, 1, 1);
        for (int i = 0; i < BoxCount; ++i) {
            const btVector3& min = moves().min(f, i);
            broadphase->setAabb(proxies[static_cast<size_t>(i)], min, min + size, &dispatcher);
        }
        broadphase->calculateOverlappingPairs(&dispatcher);
    }
    // The two broadphases may list pairs in another order or with the proxies swapped. Sorting
    // each pair and collecting them in a set removes both differences: (7, 3) and (3, 7) both
    // become (3, 7).
    std::set<std::pair<int, int>> pairs()
    {
        std::set<std::pair<int, int>> result;
        for (int i = 0; i < pairCache->getNumOverlappingPairs(); ++i) {
            const btBroadphasePair& pair = pairCache->getOverlappingPairArray()[i];
            const int a = static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject)->getUserIndex();
            const int b = static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject)->getUserIndex();
            result.insert({std::min(a, b), std::max(a, b)});
        }
        return result;
    }

    // Declaration order matters: the dispatcher is built from the configuration, and destruction
    // runs backwards, so the broadphase goes before the pair cache it uses.
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    std::vector<btCollisionObject> objects;
    std::unique_ptr<btOverlappingPairCache> pairCache;
    std::unique_ptr<btBroadphaseInterface> broadphase;
    std::vector<btBroadphaseProxy*> proxies;
};

// Both broadphases hold the same pairs after every frame of a cycle.
void checkSamePairs()
{
    // The library may call each benchmark function several times, and this comparison builds sets
    // for 64 frames, so it runs once per process.
    static bool checked = false;
    if (checked)
        return;
    Scene engine(true);
    Scene stock(false);
    for (int f = 0; f < FrameCount; ++f) {
        engine.frame(f);
        stock.frame(f);
        // Two empty sets would compare equal and prove nothing, so having no pairs counts as a
        // failure as well.
        if (engine.pairs() != stock.pairs() || engine.pairs().empty()) {
            std::fprintf(stderr, "physics_broadphase_bench: the pairs of frame %d differ\n", f);
            std::abort();
        }
    }
    checked = true;
}

void run(benchmark::State& state, bool engine)
{
    // The check uses scenes of its own and runs before the timed scene is built, so it neither
    // adds to the timing nor changes the boxes' state.
    checkSamePairs();
    Scene scene(engine);
    int f = 0;
    for (auto _ : state) {
        scene.frame(f);
        f = (f + 1) % FrameCount;
    }
    // The count is that of the last frame stepped, not an average over the cycle.
    state.counters["pairs"] = static_cast<double>(scene.pairCache->getNumOverlappingPairs());
}

void BM_Bt2BroadphaseFrame(benchmark::State& state) { run(state, true); }
void BM_BulletDbvtBroadphaseFrame(benchmark::State& state) { run(state, false); }
} // namespace

// Timing goes by the wall clock instead of the thread's CPU time, for both cases alike.
BENCHMARK(BM_Bt2BroadphaseFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BulletDbvtBroadphaseFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
