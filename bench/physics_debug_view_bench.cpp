// The physics debug view over 1,000 cooked hulls of 48 points each, one hull per body, with
// the edge cache warm, against computing each body's hull with a bare btConvexHullComputer
// (what the view would do without its cache); the view draws four lines per hull edge, and
// both sides are checked to find the same edges. And a frame of the same bodies with the
// debug renderer set but the view's category off, against one without a renderer, the two
// scenes' frames taken in turns.
#include "bench/BenchCheck.h"
#include "engine/physics/Bt2DebugDraw.h"
#include "engine/physics/Bt2PhysicsContextSimulation.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/Bt2ShapeRecords.h"
#include "engine/render/DebugRenderer.h"
#include "engine/render/PhysicsDebugRendererAdapter.h"
#include "engine/scene/TransformGroup.h"

#include <BulletCollision/CollisionShapes/btConvexPointCloudShape.h>
#include <LinearMath/btConvexHullComputer.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Context = Bt2ScenegraphPhysicsContext;

constexpr int BodyCount = 1000;
constexpr int GridSide = 10;
constexpr int PointsPerHull = 48;
constexpr uint32_t ViewCategory = 64;
constexpr size_t FloatsPerLine = 14;
constexpr float FrameMs = 16.67f;

// A rock: points on a lumpy ellipsoid, different for every body.
std::vector<btVector3> rockPoints(int body)
{
    std::vector<btVector3> points;
    uint32_t seed = 2654435761u * static_cast<uint32_t>(body + 1);
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    for (int i = 0; i < PointsPerHull; ++i) {
        const float z = next() * 2.0f - 1.0f;
        const float a = next() * 6.2831853f;
        const float r = std::sqrt(1.0f - z * z) * (0.8f + 0.4f * next());
        points.emplace_back(r * std::cos(a) * 0.6f, z * 0.4f, r * std::sin(a) * 0.5f);
    }
    return points;
}

btTransform bodyPose(int i)
{
    const float x = static_cast<float>(i % GridSide) * 4.0f - 18.0f;
    const float y = static_cast<float>((i / GridSide) % GridSide) * 4.0f - 18.0f;
    const float z = static_cast<float>(i / (GridSide * GridSide)) * 4.0f + 10.0f;
    return btTransform(btQuaternion::getIdentity(), btVector3(x, y, z));
}

struct Hulls
{
    Hulls()
    {
        for (int i = 0; i < BodyCount; ++i) {
            points.push_back(rockPoints(i));
            auto info = std::make_unique<ConvexShapeInfo>();
            info->entry.key = static_cast<uint64_t>(i + 1);
            auto shape = std::make_unique<btConvexPointCloudShape>(points.back().data(), PointsPerHull,
                                                                   btVector3(1, 1, 1));
            shape->setUserPointer(info.get());
            infos.push_back(std::move(info));
            shapes.push_back(std::move(shape));
        }
    }
    std::vector<std::vector<btVector3>> points;
    std::vector<std::unique_ptr<ConvexShapeInfo>> infos;
    std::vector<std::unique_ptr<btConvexPointCloudShape>> shapes;
};

Hulls& hulls()
{
    static Hulls instance;
    return instance;
}

// The bare library's work: every body's hull, computed again. Returns the undirected edges.
size_t computeAllHulls(btConvexHullComputer& computer)
{
    size_t edges = 0;
    for (const std::vector<btVector3>& points : hulls().points) {
        computer.compute(&points[0].x(), sizeof(btVector3), PointsPerHull, 0.0f, 0.0f);
        edges += static_cast<size_t>(computer.edges.size()) / 2;
    }
    return edges;
}

// The context's world with the hull bodies, each on a node of its own, held still.
struct ViewScene
{
    // Without bodies, the caller adds them.
    ViewScene(bool withRenderer, bool viewOn, bool withBodies = true) : root("root")
    {
        debug.setCategoryMask(viewOn ? ViewCategory : 0);
        Matrix44 viewProjection;
        // A view box of ±100 about the origin: every body inside.
        viewProjection.m[0] = viewProjection.m[5] = viewProjection.m[10] = 0.01f;
        debug.setCamera(Matrix44(), viewProjection);
        if (withRenderer)
            context.setDebugRenderer(&adapter);
        context.getWorld()->setGravity(btVector3(0, 0, 0));
        for (int i = 0; withBodies && i < BodyCount; ++i)
            addBody(i);
    }
    void addBody(int i)
    {
        auto* node = new TransformGroup("rock");
        root.insertChild(node, static_cast<uint32_t>(i));
        btConvexPointCloudShape* shape = hulls().shapes[static_cast<size_t>(i)].get();
        btVector3 inertia(0, 0, 0);
        shape->calculateLocalInertia(1, inertia);
        auto body = std::make_unique<btRigidBody>(1, nullptr, shape, inertia);
        body->setWorldTransform(bodyPose(i));
        body->setActivationState(DISABLE_DEACTIVATION);
        auto userData = std::make_unique<Context::TransformUserData>();
        userData->flags = Context::TransformUserData::HasNode;
        userData->node = node;
        body->setUserPointer(userData.get());
        context.getWorld()->addRigidBody(body.get());
        bodies.push_back(std::move(body));
        userDatas.push_back(std::move(userData));
    }
    ~ViewScene()
    {
        context.fetchResults();
        for (auto& body : bodies)
            context.getWorld()->removeRigidBody(body.get());
    }
    size_t lineCount() const { return debug.getDepthTestedSet().lines.size() / FloatsPerLine; }

    DebugRenderer debug{nullptr};
    PhysicsDebugRendererAdapter adapter{debug};
    Context context;
    TransformGroup root;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<Context::TransformUserData>> userDatas;
};

// Four lines per edge in the view, one hull per body in the cache.
bool checkViewEdges(benchmark::State& state, const ViewScene& scene)
{
    btConvexHullComputer computer;
    const size_t edges = computeAllHulls(computer);
    return benchCheck(state, scene.lineCount() == 4 * edges && scene.context.getDebugHullCache().entries.size() ==
                                                                        static_cast<size_t>(BodyCount),
                      "view lines " + std::to_string(scene.lineCount()) + ", hull edges " + std::to_string(edges));
}

void BM_PhysicsDebugViewWarmHulls(benchmark::State& state)
{
    ViewScene scene(true, true);
    scene.context.drawDebugView();
    if (!checkViewEdges(state, scene))
        return;
    for (auto _ : state) {
        scene.debug.clear();
        scene.context.drawDebugView();
        benchmark::DoNotOptimize(scene.debug.getDepthTestedSet().lines.data());
    }
    state.SetItemsProcessed(state.iterations() * BodyCount);
}

void BM_BulletHullComputePerBody(benchmark::State& state)
{
    {
        ViewScene scene(true, true);
        scene.context.drawDebugView();
        if (!checkViewEdges(state, scene))
            return;
    }
    btConvexHullComputer computer;
    for (auto _ : state)
        benchmark::DoNotOptimize(computeAllHulls(computer));
    state.SetItemsProcessed(state.iterations() * BodyCount);
}

// A frame's cost is the processor time of the process, the physics thread's step with it:
// time spent waiting for a core on a loaded machine is not the frame's.
double processSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// The same frame of two scenes, one with the debug renderer set but the view's category off
// and one without a renderer, taken in turns (which one goes first alternates), each frame
// timed on its own: both sides see the same moments of a shared machine, whose load swings
// a frame's time by half within seconds. A frame hands over and waits for its step, so that
// no scene's step runs while the other one's frame is timed.
void BM_PhysicsFramesViewOffAndNoRenderer(benchmark::State& state)
{
    // The scenes' bodies are made in turns too, and which scene is made first alternates from
    // one repetition to the next: the first-made scene measured up to a few per cent apart
    // from the other, whichever side it was.
    static bool viewOffMadeFirst = false; // one call a repetition: see the registration
    viewOffMadeFirst = !viewOffMadeFirst;
    std::unique_ptr<ViewScene> first = std::make_unique<ViewScene>(viewOffMadeFirst, false, false);
    std::unique_ptr<ViewScene> second = std::make_unique<ViewScene>(!viewOffMadeFirst, false, false);
    for (int i = 0; i < BodyCount; ++i) {
        first->addBody(i);
        second->addBody(i);
    }
    ViewScene& viewOff = viewOffMadeFirst ? *first : *second;
    ViewScene& noRenderer = viewOffMadeFirst ? *second : *first;
    for (ViewScene* scene : {&viewOff, &noRenderer}) {
        for (int i = 0; i < 3; ++i)
            scene->context.update(FrameMs);
        scene->context.fetchResults();
    }
    // Set but off: nothing drawn and nothing cached.
    if (!benchCheck(state, viewOff.lineCount() == 0 && viewOff.context.getDebugHullCache().entries.empty(),
                    "a view that is off drew"))
        return;
    const auto frame = [](ViewScene& scene) {
        const double start = processSeconds();
        scene.context.update(FrameMs);
        scene.context.fetchResults();
        return processSeconds() - start;
    };
    double viewOffSeconds = 0.0, noRendererSeconds = 0.0;
    bool viewOffFirst = true;
    for (auto _ : state) {
        if (viewOffFirst) {
            viewOffSeconds += frame(viewOff);
            noRendererSeconds += frame(noRenderer);
        } else {
            noRendererSeconds += frame(noRenderer);
            viewOffSeconds += frame(viewOff);
        }
        viewOffFirst = !viewOffFirst;
    }
    state.SetItemsProcessed(state.iterations());
    // Nanoseconds a frame of each side, which the table pairs.
    state.counters["viewOffNs"] = benchmark::Counter(viewOffSeconds * 1e9, benchmark::Counter::kAvgIterations);
    state.counters["noRendererNs"] =
        benchmark::Counter(noRendererSeconds * 1e9, benchmark::Counter::kAvgIterations);
}
} // namespace

BENCHMARK(BM_PhysicsDebugViewWarmHulls)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BulletHullComputePerBody)->Unit(benchmark::kMicrosecond);
// The view-off test itself is one flag check, so the pair compares two equal frames: about half
// a second a repetition averages their noise over hundreds of frames on both sides. A fixed
// count makes each repetition one call, so that the scenes' order alternates between them.
BENCHMARK(BM_PhysicsFramesViewOffAndNoRenderer)->Unit(benchmark::kMillisecond)->Iterations(400);
