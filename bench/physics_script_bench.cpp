// The physics script functions from Lua against the same work without the script interface:
// 10^4 raycastClosest per frame over 1,000 static boxes against raw btCollisionWorld::rayTest
// with Bullet's closest callback on a stock world of the same boxes; raycastAll with a Lua
// callback per hit against the stock all-hits ray test with a lua_pcall of the same function
// from C per hit; and 10^6 getLinearVelocity and addForce on a dynamic body against bare
// lua_CFunctions that find the body in an unordered_map. Each pair must find the same hits
// (or read the same velocity), which is checked before timing.
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/scripting/lua/LuaScriptSystem.h"
#include "engine/app/ScriptInterfaceList.h"
#include "engine/entity/EntityManager.h"
#include "engine/physics/Bt2PhysicsContextSimulation.h"
#include "engine/physics/Bt2PhysicsRBObject.h"
#include "engine/physics/IPhysicsNode.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/scene/RawTransformGroup.h"

#include "BenchCheck.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <lua.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <unistd.h>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
using Context = Bt2ScenegraphPhysicsContext;

constexpr int BoxCount = 1000;
// Also the number of rays that Input makes. AllRays takes the first rays of the same list, so it
// must not be larger than this.
constexpr int ClosestRays = 10000;
constexpr int AllRays = 1000;
// Long enough for every ray to reach its target: the farthest one is 28, 39 and 28 away along the
// axes, about 55.6.
constexpr float RayLength = 60.0f;
constexpr int BodyCalls = 1000000;

// A node that has nothing but an entity id and a matrix that stays as constructed. The body's own
// transform, set in EngineScene, places the box.
class Node : public IPhysicsNode
{
public:
    IPhysicsNode* getParentNode() const override { return nullptr; }
    uint32_t getNumChildNodes() const override { return 0; }
    IPhysicsNode* getChildNode(uint32_t) const override { return nullptr; }
    uint64_t getNodeClassMask() const override { return 0; }
    const char* getNodeName() const override { return "bench"; }
    uint32_t getNodeEntityId() const override { return id; }
    PhysicsObject* getNodePhysicsObject() const override { return nullptr; }
    const Matrix44& getNodeLocalMatrix() const override { return matrix; }
    const Matrix44& getNodeWorldMatrix() const override { return matrix; }
    bool isNodeWorldMatrixDirty() const override { return false; }
    void updateNodeWorldMatrix() override {}
    void setLocalMatrixAndNotify(const Matrix44&, uint32_t) override {}
    void addNodeTransformListener(WorldTransformationDirtyListener*) override {}
    void removeNodeTransformListener(WorldTransformationDirtyListener*) override {}
    IPhysicsGeometry* getNodeGeometry() const override { return nullptr; }
    void setNodePhysicsObject(std::unique_ptr<PhysicsObject>) override {}
    Matrix44 matrix;
    uint32_t id = 0;
};

// Shared by both worlds, so both sides test their rays against the same geometry.
btBoxShape& boxShape()
{
    static btBoxShape shape(btVector3(0.5f, 0.5f, 0.5f));
    return shape;
}

// A 10 x 10 x 10 lattice of boxes 3 apart, and rays from outside it through it.
struct Input
{
    Input()
    {
        // The index's decimal digits are the lattice coordinates: box 234 has x digit 4, y digit 3
        // and z digit 2, so its centre is (-1.5, -4.5, -7.5). The centres run from -13.5 to 13.5,
        // and with the half extent the faces end at ±14.
        for (int i = 0; i < BoxCount; ++i)
            boxes.emplace_back(3.0f * (i % 10) - 13.5f, 3.0f * ((i / 10) % 10) - 13.5f, 3.0f * (i / 100) - 13.5f);
        std::mt19937 random(11);
        std::uniform_real_distribution<float> spread(-14.0f, 14.0f);
        for (int i = 0; i < ClosestRays; ++i) {
            const btVector3 target(spread(random), spread(random), spread(random));
            // The start lies at y = 25, above the top faces at 14, so no ray begins inside a box.
            const btVector3 from(spread(random), 25.0f, spread(random));
            origins.push_back(from);
            // Normalised so that a hit fraction times RayLength is the distance.
            directions.push_back((target - from).normalized());
        }
    }
    std::vector<btVector3> boxes;
    std::vector<btVector3> origins;
    std::vector<btVector3> directions;
};

// Built on first use and kept, so the C++ loops and the Lua tables written by startScripts hold
// the same rays.
const Input& input()
{
    static const Input instance;
    return instance;
}

// The boxes in the engine's one context, as static bodies of nodes.
struct EngineScene
{
    // nodes and userData are sized at once and never grow, because the bodies hold pointers to
    // their elements.
    EngineScene() : nodes(BoxCount), userData(BoxCount)
    {
        Context& context = *PhysicsManager::getInstance().getContext();
        for (int i = 0; i < BoxCount; ++i) {
            auto body = std::make_unique<btRigidBody>(0.0f, nullptr, &boxShape());
            body->setWorldTransform(btTransform(btQuaternion::getIdentity(), input().boxes[static_cast<size_t>(i)]));
            // Ids start at 1 and equal the user index of the same box in StockScene, so the Lua
            // callback gets the same id from either side.
            nodes[static_cast<size_t>(i)].id = static_cast<uint32_t>(i + 1);
            userData[static_cast<size_t>(i)].flags = Context::TransformUserData::HasNode;
            userData[static_cast<size_t>(i)].node = &nodes[static_cast<size_t>(i)];
            body->setUserPointer(&userData[static_cast<size_t>(i)]);
            // A mask of 0 leaves the boxes without collision pairs under Bullet's default filter.
            context.getWorld()->addRigidBody(body.get(), 0xFF, 0);
            bodies.push_back(std::move(body));
        }
    }
    // The context belongs to PhysicsManager and outlives this scene. Bodies left in it would
    // dangle and would also be there for the benchmarks that follow.
    ~EngineScene()
    {
        Context& context = *PhysicsManager::getInstance().getContext();
        for (auto& body : bodies)
            context.getWorld()->removeRigidBody(body.get());
    }
    std::vector<Node> nodes;
    std::vector<Context::TransformUserData> userData;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
};

// The same boxes in a plain Bullet world. The members the world points to are declared before it,
// and boxes has its full size before any element's address is handed over.
struct StockScene
{
    StockScene() : dispatcher(&configuration), world(&dispatcher, &broadphase, &configuration), boxes(BoxCount)
    {
        for (int i = 0; i < BoxCount; ++i) {
            boxes[static_cast<size_t>(i)].setCollisionShape(&boxShape());
            boxes[static_cast<size_t>(i)].setWorldTransform(
                btTransform(btQuaternion::getIdentity(), input().boxes[static_cast<size_t>(i)]));
            boxes[static_cast<size_t>(i)].setUserIndex(i + 1);
            world.addCollisionObject(&boxes[static_cast<size_t>(i)]);
        }
    }
    // Done before the members go: boxes is destroyed ahead of the world, whose destructor still
    // visits the objects left in it.
    ~StockScene()
    {
        for (auto& box : boxes)
            world.removeCollisionObject(&box);
    }
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btCollisionWorld world;
    std::vector<btCollisionObject> boxes;
};

// The script system with the interface registered, the rays as Lua tables and the callback
// that adds up what it is given.
LuaScriptSystem* startScripts()
{
    // The new system is kept in the global instance holder, which is how stopScripts can destroy
    // it without being given a pointer.
    LuaScriptSystem* system = LuaScriptSystem::createInstance(LuaScriptSystem::getInstanceHolder(), 0);
    ScriptInterfaceList::registerScriptFunctions();
    // hit() names only the first five of the ten arguments that stockAllWithPcall passes; Lua
    // drops the rest. It returns true so that the remaining hits of the ray are reported too.
    std::string chunk = "count, total = 0, 0 function hit(id, x, y, z, d) count = count + 1 total = total + d"
                        " return true end ox, oy, oz, dx, dy, dz = {}, {}, {}, {}, {}, {}\n";
    // Ample: with five-digit indices and nine-digit numbers, a line stays under 200 characters.
    char line[512];
    for (size_t i = 0; i < input().origins.size(); ++i) {
        const btVector3& o = input().origins[i];
        const btVector3& d = input().directions[i];
        // Nine significant digits bring a float back exactly, so the script casts the very rays
        // that the stock side does. The indices are shifted by one because the Lua loops count
        // from 1.
        std::snprintf(line, sizeof(line), "ox[%zu], oy[%zu], oz[%zu], dx[%zu], dy[%zu], dz[%zu] = %.9g, %.9g, %.9g, %.9g, %.9g, %.9g\n",
                      i + 1, i + 1, i + 1, i + 1, i + 1, i + 1, o.x(), o.y(), o.z(), d.x(), d.y(), d.z());
        chunk += line;
    }
    // Both functions reset count and total first, so the globals hold the result of the last call
    // alone. The loop over the rays runs in Lua, and the callback is passed by its name.
    chunk += "function closest() count, total = 0, 0 for i = 1, " + std::to_string(ClosestRays) +
             " do raycastClosest(ox[i], oy[i], oz[i], dx[i], dy[i], dz[i], 'hit', " + std::to_string(RayLength) +
             ") end end\n"
             "function all() count, total = 0, 0 for i = 1, " + std::to_string(AllRays) +
             " do raycastAll(ox[i], oy[i], oz[i], dx[i], dy[i], dz[i], 'hit', " + std::to_string(RayLength) + ") end end\n";
    system->executeString(chunk.data(), static_cast<uint32_t>(chunk.size()), "bench", nullptr, 0);
    return system;
}

void stopScripts()
{
    LuaScriptSystem::destroyInstance(LuaScriptSystem::getInstanceHolder());
}

// Reads a global as a number, 0 if it is missing or not a number, and leaves the stack as it was.
double global(lua_State* state, const char* name)
{
    lua_getglobal(state, name);
    const double value = lua_tonumber(state, -1);
    lua_pop(state, 1);
    return value;
}

// The functions called this way take and return nothing; what they found is left in the globals
// count and total.
void callGlobal(lua_State* state, const char* name)
{
    lua_getglobal(state, name);
    lua_pcall(state, 0, 0, 0);
}

struct Hits
{
    int count = 0;
    double total = 0.0;
};

// The stock counterpart of the script's closest(), over the same rays and the same length.
Hits stockClosest(StockScene& scene)
{
    Hits hits;
    for (int i = 0; i < ClosestRays; ++i) {
        const btVector3& from = input().origins[static_cast<size_t>(i)];
        const btVector3 to = from + input().directions[static_cast<size_t>(i)] * RayLength;
        btCollisionWorld::ClosestRayResultCallback closest(from, to);
        scene.world.rayTest(from, to, closest);
        // A miss leaves the fraction at 1, which would count as a hit at distance 60.
        if (closest.hasHit()) {
            ++hits.count;
            hits.total += closest.m_closestHitFraction * RayLength;
        }
    }
    return hits;
}

// Every hit sorted nearest first, each handed to the Lua function with a lua_pcall.
Hits stockAllWithPcall(StockScene& scene, lua_State* state)
{
    lua_getglobal(state, "count");
    lua_pop(state, 1);
    // The same reset that all() does in Lua, since hit() adds to whatever the globals hold.
    lua_pushnumber(state, 0);
    lua_setglobal(state, "count");
    lua_pushnumber(state, 0);
    lua_setglobal(state, "total");
    std::vector<int> order;
    for (int i = 0; i < AllRays; ++i) {
        const btVector3& from = input().origins[static_cast<size_t>(i)];
        const btVector3 to = from + input().directions[static_cast<size_t>(i)] * RayLength;
        btCollisionWorld::AllHitsRayResultCallback all(from, to);
        scene.world.rayTest(from, to, all);
        // The vector is declared outside the loop so that its memory serves all rays; a ray
        // without hits makes it empty and skips both the sort and the calls.
        order.resize(static_cast<size_t>(all.m_hitFractions.size()));
        for (size_t k = 0; k < order.size(); ++k)
            order[k] = static_cast<int>(k);
        // Sorts indices and not the hits, because fractions, points, normals and objects are
        // parallel arrays that must stay in step.
        std::sort(order.begin(), order.end(), [&](int a, int b) { return all.m_hitFractions[a] < all.m_hitFractions[b]; });
        for (int k : order) {
            lua_getglobal(state, "hit");
            const btVector3& p = all.m_hitPointWorld[k];
            const btVector3& n = all.m_hitNormalWorld[k];
            // Ten arguments go on the stack: id, point, distance, normal, -1 and the id again.
            // Their number must match the 10 given to lua_pcall.
            lua_pushinteger(state, all.m_collisionObjects[k]->getUserIndex());
            lua_pushnumber(state, p.x());
            lua_pushnumber(state, p.y());
            lua_pushnumber(state, p.z());
            lua_pushnumber(state, all.m_hitFractions[k] * RayLength);
            lua_pushnumber(state, n.x());
            lua_pushnumber(state, n.y());
            lua_pushnumber(state, n.z());
            lua_pushinteger(state, -1);
            lua_pushinteger(state, all.m_collisionObjects[k]->getUserIndex());
            lua_pcall(state, 10, 1, 0);
            // Only an explicit false ends the ray. A callback that returns nothing yields nil
            // here, which is no boolean, and the loop goes on.
            const bool goOn = !lua_isboolean(state, -1) || lua_toboolean(state, -1) != 0;
            lua_pop(state, 1);
            if (!goOn)
                break;
        }
    }
    // hit() did the counting inside Lua, so the result is read back from its globals.
    return Hits{static_cast<int>(global(state, "count")), global(state, "total")};
}

// Two empty results don't pass: a script that failed to run leaves a count of 0 and must not agree
// with anything. The distance totals may differ by one part in a thousand, 200 in 200,000.
bool same(const Hits& a, const Hits& b)
{
    return a.count == b.count && a.count > 0 && std::fabs(a.total - b.total) <= 1e-3 * std::fabs(b.total);
}

// Runs one whole frame of the script and reads its result before another call can reset the
// globals.
Hits scriptHits(lua_State* state, const char* function)
{
    callGlobal(state, function);
    return Hits{static_cast<int>(global(state, "count")), global(state, "total")};
}

void BM_RaycastClosestFromLua(benchmark::State& benchState)
{
    EngineScene engine;
    StockScene stock;
    LuaScriptSystem* system = startScripts();
    lua_State* state = system->getLuaState();
    // The check runs one untimed frame on both sides. There is no early return, so stopScripts is
    // reached whether or not the hits agree.
    if (benchCheck(benchState, same(scriptHits(state, "closest"), stockClosest(stock)), "closest hits")) {
        for (auto _ : benchState)
            callGlobal(state, "closest");
    }
    stopScripts();
}

// Needs no script system, since nothing of Lua takes part in this side.
void BM_RawRayTestClosest(benchmark::State& benchState)
{
    StockScene stock;
    for (auto _ : benchState)
        benchmark::DoNotOptimize(stockClosest(stock));
}

void BM_RaycastAllLuaCallback(benchmark::State& benchState)
{
    EngineScene engine;
    StockScene stock;
    LuaScriptSystem* system = startScripts();
    lua_State* state = system->getLuaState();
    // Both arguments use the same Lua globals, and C++ leaves open which is evaluated first. That
    // does no harm, because each function resets count and total and reads them back before it
    // returns.
    if (benchCheck(benchState, same(scriptHits(state, "all"), stockAllWithPcall(stock, state)), "all hits")) {
        for (auto _ : benchState)
            callGlobal(state, "all");
    }
    stopScripts();
}

void BM_RawRayTestAllWithPcall(benchmark::State& benchState)
{
    StockScene stock;
    // Started here only for the Lua state and the hit function that the stock loop calls; the
    // engine's boxes aren't needed.
    LuaScriptSystem* system = startScripts();
    for (auto _ : benchState)
        benchmark::DoNotOptimize(stockAllWithPcall(stock, system->getLuaState()));
    stopScripts();
}

// One dynamic box node loaded from a scene file, added to the physics.
struct BodyScene
{
    BodyScene()
    {
        // The pointer is kept while registering the loader, because this scene also has to remove
        // and delete it.
        FileManager::getInstance().addLoader(loader = new NativeFileLoader("", "", 5));
        // The process id keeps two runs at the same time from sharing a file.
        path = "/tmp/physics_script_bench_" + std::to_string(::getpid()) + ".u3m";
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete on disk before a script loads it.
        std::ofstream(path) << "<u3M version=\"1.6\"><Shapes><IndexedTriangleSet name=\"box\" shapeId=\"1\">"
                               "<Vertices count=\"8\"><v p=\"-1 -1 -1\"/><v p=\"1 -1 -1\"/><v p=\"-1 1 -1\"/>"
                               "<v p=\"1 1 -1\"/><v p=\"-1 -1 1\"/><v p=\"1 -1 1\"/><v p=\"-1 1 1\"/><v p=\"1 1 1\"/>"
                               "</Vertices><Triangles count=\"2\"><t vi=\"0 2 3\"/><t vi=\"4 5 7\"/></Triangles>"
                               "<Subsets count=\"1\"><Subset firstVertex=\"0\" numVertices=\"8\" firstIndex=\"0\""
                               " numIndices=\"6\"/></Subsets></IndexedTriangleSet></Shapes><Scene>"
                               "<Shape name=\"crate\" shapeId=\"1\" static=\"false\" dynamic=\"true\"/></Scene></u3M>\n";
    }
    ~BodyScene()
    {
        // A step may still be running on the physics thread, so it is waited for before anything
        // is taken down.
        PhysicsManager::getInstance().waitForSimulation();
        std::remove(path.c_str());
        // Unregistered first, so that the file manager never holds a deleted loader.
        FileManager::getInstance().removeLoader(loader);
        delete loader;
    }
    NativeFileLoader* loader = nullptr;
    std::string path;
};

// Global because the two plain C functions below receive nothing but the Lua state. runBodyLoop
// fills it and clears it again; the pointers aren't owned.
std::unordered_map<uint32_t, btRigidBody*> g_bodies;

// The bare counterpart of getLinearVelocity: one map lookup, three numbers pushed. An unknown id
// returns no values, which the script sees as nil. An id stored with a null body must not be asked
// for.
int rawGetLinearVelocity(lua_State* state)
{
    const auto it = g_bodies.find(static_cast<uint32_t>(lua_tointeger(state, 1)));
    if (it == g_bodies.end())
        return 0;
    const btVector3& v = it->second->getLinearVelocity();
    lua_pushnumber(state, v.x());
    lua_pushnumber(state, v.y());
    lua_pushnumber(state, v.z());
    return 3;
}

// Arguments are the id, the force (2 to 4), the point (5 to 7) and the flag for the point's frame
// (8).
int rawAddForce(lua_State* state)
{
    const auto it = g_bodies.find(static_cast<uint32_t>(lua_tointeger(state, 1)));
    if (it == g_bodies.end())
        return 0;
    const btVector3 force(static_cast<btScalar>(lua_tonumber(state, 2)), static_cast<btScalar>(lua_tonumber(state, 3)),
                          static_cast<btScalar>(lua_tonumber(state, 4)));
    const btVector3 at(static_cast<btScalar>(lua_tonumber(state, 5)), static_cast<btScalar>(lua_tonumber(state, 6)),
                       static_cast<btScalar>(lua_tonumber(state, 7)));
    // The last argument picks the frame of the point, as addForce's does.
    const btTransform& centerOfMass = it->second->getCenterOfMassTransform();
    // applyForce wants the arm from the centre of mass in world axes. A local point only needs
    // rotating; a world point needs the centre subtracted: body at (1, 0, 0) and point (1, 2, 0)
    // give the arm (0, 2, 0).
    const btVector3 arm = lua_toboolean(state, 8) != 0 ? centerOfMass.getBasis() * at : at - centerOfMass.getOrigin();
    it->second->applyForce(force, arm);
    return 0;
}

// Runs the same Lua loop for both sides; get and add name the script functions it calls, so those
// calls are all that differs. BodyScene comes first, because the chunk loads its file.
void runBodyLoop(benchmark::State& benchState, const char* get, const char* add)
{
    BodyScene scene;
    LuaScriptSystem* system = LuaScriptSystem::createInstance(LuaScriptSystem::getInstanceHolder(), 0);
    ScriptInterfaceList::registerScriptFunctions();
    system->registerFunction(&rawGetLinearVelocity, "rawGetLinearVelocity");
    system->registerFunction(&rawAddForce, "rawAddForce");
    lua_State* state = system->getLuaState();
    // Running the chunk loads the scene and keeps crate's id in a global. loop() then makes
    // BodyCalls pairs of calls, summing the velocities so that the reads are used, and applies a
    // zero force so that the calls don't change the motion.
    const std::string chunk = "crate = getChild(loadU3MFile('" + scene.path + "'), 'crate')"
                              " function loop() local s = 0 for i = 1, " + std::to_string(BodyCalls) +
                              " do local x, y, z = " + get + "(crate) s = s + x + y + z " + add +
                              "(crate, 0, 0, 0, 0, 0, 0, false) end return s end"
                              " function velocity() return " + get + "(crate) end";
    system->executeString(chunk.data(), static_cast<uint32_t>(chunk.size()), "bench", nullptr, 0);
    lua_getglobal(state, "crate");
    const uint32_t id = static_cast<uint32_t>(lua_tointeger(state, -1));
    lua_pop(state, 1);
    // The script only has an id, so the node is looked up by it, and from there the body. Each
    // step may come up empty, which the checks below turn into a failed benchmark.
    auto* node = static_cast<RawTransformGroup*>(EntityManager::getInstance().findEntity(id));
    auto* object = node != nullptr ? dynamic_cast<Bt2PhysicsRBObject*>(node->getPhysicsObject()) : nullptr;
    g_bodies.clear();
    // Fills the map with 63 other ids, so that the bare lookup searches 64 entries and not a
    // single one. Counting from 1 keeps the crate's own id out of the loop.
    for (uint32_t other = 1; other < 64; ++other)
        g_bodies[id + other * 7919u] = nullptr;
    if (object != nullptr && object->getBody() != nullptr) {
        g_bodies[id] = object->getBody();
        // Gives the check below a velocity that isn't zero to read.
        object->getBody()->setLinearVelocity(btVector3(1.0f, 2.0f, 3.0f));
        // The second hand-over publishes what the first step did.
        for (int frame = 0; frame < 2; ++frame) {
            // Each update is followed by a wait, so no step is still running when the script
            // starts to read the velocity.
            PhysicsManager::getInstance().update(16.666666f);
            PhysicsManager::getInstance().waitForSimulation();
        }
    }
    lua_getglobal(state, "velocity");
    lua_pcall(state, 0, 3, 0);
    // Index -3 is x, the first of the three results, which was set to 1. Nil or zero there means
    // that the script doesn't see the moving body, and nothing is timed.
    const bool read = lua_isnumber(state, -3) && lua_tonumber(state, -3) != 0.0;
    // Clears whatever the call left, so the timed loop starts with an empty stack.
    lua_settop(state, 0);
    if (benchCheck(benchState, object != nullptr && object->getBody() != nullptr && read, "a moving dynamic body")) {
        for (auto _ : benchState) {
            // One iteration is one call from C with a million pairs inside it, so the cost of this
            // lua_pcall vanishes in the total.
            lua_getglobal(state, "loop");
            lua_pcall(state, 0, 1, 0);
            benchmark::DoNotOptimize(lua_tonumber(state, -1));
            lua_pop(state, 1);
        }
    }
    // Cleared before the node is deleted, since the map holds a plain pointer to its body.
    g_bodies.clear();
    // Deletes the crate's parent from the loaded scene, not the crate alone, and does so while the
    // script system and the file loader still exist.
    if (node != nullptr)
        delete node->getParent();
    LuaScriptSystem::destroyInstance(LuaScriptSystem::getInstanceHolder());
}

// The pair to BM_BareVelocityAndForceMapLookup: the gap between the two is what the engine's
// script functions cost beyond a map lookup and the Bullet call.
void BM_GetLinearVelocityAndAddForce(benchmark::State& benchState)
{
    runBodyLoop(benchState, "getLinearVelocity", "addForce");
}

void BM_BareVelocityAndForceMapLookup(benchmark::State& benchState)
{
    runBodyLoop(benchState, "rawGetLinearVelocity", "rawAddForce");
}
} // namespace

// The time is for a whole frame of 10,000 rays, so 1 ms means 100 ns a ray.
BENCHMARK(BM_RaycastClosestFromLua)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawRayTestClosest)->Unit(benchmark::kMillisecond);
// A frame of 1,000 rays here, so these times don't compare with those of the closest-hit pair.
BENCHMARK(BM_RaycastAllLuaCallback)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawRayTestAllWithPcall)->Unit(benchmark::kMillisecond);
// With a million pairs of calls in an iteration, the milliseconds shown equal the nanoseconds per
// pair: 100 ms is 100 ns for one read and one force.
BENCHMARK(BM_GetLinearVelocityAndAddForce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareVelocityAndForceMapLookup)->Unit(benchmark::kMillisecond);
