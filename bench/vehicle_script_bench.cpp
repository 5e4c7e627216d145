// The vehicle script functions from Lua against the same reads and writes without the script
// interface: a frame of 50 four-wheeled vehicles driven from Lua (per vehicle
// setWheelShapeProps x 4, controlVehicle, getWheelShapePosition x 4, getWheelShapeContactPoint
// x 4 and getLinearVelocity), repeated to 10^6 calls, against bare lua_CFunctions that return
// as many numbers from an unordered_map holding the engine's values (the two sums of what the
// reads return must agree, checked before timing). Beside it, the physics step of the 50
// vehicles against 50 stock btRaycastVehicles on a stock world.
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/scripting/lua/LuaScriptSystem.h"
#include "engine/app/ScriptInterfaceList.h"
#include "engine/physics/Bt2PhysicsContextSimulation.h"
#include "engine/physics/PhysicsManager.h"

#include "BenchCheck.h"

#include <BulletDynamics/Vehicle/btRaycastVehicle.h>
#include <btBulletDynamicsCommon.h>
#include <benchmark/benchmark.h>

extern "C" {
#include <lua.h>
}

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace
{
// Runs one Lua loop over the engine's functions and over bare ones that answer from two global
// maps, and separately times physics steps. ScriptVehicles sets things up in a fixed order: it
// writes the scene file, starts Lua, lets a chunk load the scene and create the wheels, runs some
// frames, then copies the engine's reads into the maps. No step may run between that copy and the
// comparison of the loops, or the two sums drift apart.
constexpr int Vehicles = 50;
// Per vehicle 4 property calls, 1 control call, 4 position reads, 4 contact reads and 1 velocity
// read make 14, so a frame has 700.
constexpr int CallsPerFrame = Vehicles * 14;
// Integer division gives 1428 frames, which is 999600 calls rather than a full million.
constexpr int Frames = 1000000 / CallsPerFrame;
// The row runs from -150 to 144 in x, with 4 units free between chassis that are 2 wide.
constexpr float Spacing = 6.0f;

std::string box(const char* name, int id, float hx, float hy, float hz)
{
    std::string text = "<IndexedTriangleSet name=\"" + std::string(name) + "\" shapeId=\"" + std::to_string(id) +
                       "\"><Vertices count=\"8\">";
    // The bits of i choose the signs of x, y and z; corner 5 is (hx, -hy, hz). The triangle table
    // below relies on this numbering.
    for (int i = 0; i < 8; ++i) {
        char v[96];
        std::snprintf(v, sizeof(v), "<v p=\"%g %g %g\"/>", (i & 1) ? hx : -hx, (i & 2) ? hy : -hy, (i & 4) ? hz : -hz);
        text += v;
    }
    static const int t[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                                 {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
    text += "</Vertices><Triangles count=\"12\">";
    for (const auto& tri : t)
        text += "<t vi=\"" + std::to_string(tri[0]) + " " + std::to_string(tri[1]) + " " + std::to_string(tri[2]) +
                "\"/>";
    return text + "</Triangles><Subsets count=\"1\"><Subset firstVertex=\"0\" numVertices=\"8\" firstIndex=\"0\""
                  " numIndices=\"36\"/></Subsets></IndexedTriangleSet>";
}

// A ground box and 50 chassis of 2 x 1 x 4 on it, in a row.
struct VehicleScene
{
    VehicleScene()
    {
        FileManager::getInstance().addLoader(loader = new NativeFileLoader("", "", 5));
        // The process id keeps two runs at the same time from writing the same file.
        path = "/tmp/vehicle_script_bench_" + std::to_string(::getpid()) + ".u3m";
        std::string scene = "<u3M version=\"1.6\"><Materials><Material materialId=\"1\" name=\"plain\"/></Materials>"
                            "<Shapes>" + box("ground", 1, 400.0f, 0.5f, 20.0f) + box("chassis", 2, 1.0f, 0.5f, 2.0f) +
                            "</Shapes><Scene><Shape name=\"ground\" shapeId=\"1\" materialIds=\"1\""
                            " translation=\"0 -0.5 0\" static=\"true\"/>";
        for (int i = 0; i < Vehicles; ++i)
            scene += "<Shape name=\"v" + std::to_string(i) + "\" shapeId=\"2\" materialIds=\"1\" translation=\"" +
                     std::to_string(Spacing * float(i) - 150.0f) + " 0.6 0\" static=\"false\" dynamic=\"true\"/>";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // Lua loads it.
        std::ofstream(path) << scene << "</Scene></u3M>\n";
    }
    ~VehicleScene()
    {
        PhysicsManager::getInstance().waitForSimulation();
        std::remove(path.c_str());
        FileManager::getInstance().removeLoader(loader);
        delete loader;
    }
    NativeFileLoader* loader = nullptr;
    std::string path;
};

// One step of a sixtieth of a second, waited for, so that reads after it see finished results and
// a timed frame includes the whole step.
void frame()
{
    PhysicsManager::getInstance().update(16.666666f);
    PhysicsManager::getInstance().waitForSimulation();
}

// What the bare functions answer: per vehicle its velocity, per wheel its position and contact.
struct WheelRecord
{
    float position[5];
    float contact[4];
};
struct VehicleRecord
{
    float velocity[3];
};
std::unordered_map<uint32_t, WheelRecord> g_wheels;
std::unordered_map<uint32_t, VehicleRecord> g_vehicles;

// Combines body id and wheel index into one key. Wheels 1 to 4 stay below 32, so different bodies
// do not meet as long as the id times 32 fits in 32 bits. Id 7, wheel 3 gives 227. fillMaps builds
// its keys the same way.
uint32_t wheelKey(lua_State* state)
{
    return static_cast<uint32_t>(lua_tointeger(state, 1)) * 32u + static_cast<uint32_t>(lua_tointeger(state, 2));
}

int pushFloats(lua_State* state, const float* values, int count)
{
    for (int i = 0; i < count; ++i)
        lua_pushnumber(state, values[i]);
    return count;
}

int rawSetWheelShapeProps(lua_State* state)
{
    const auto it = g_wheels.find(wheelKey(state));
    // Every argument is read, as the engine takes each one.
    if (it != g_wheels.end())
        benchmark::DoNotOptimize(lua_tonumber(state, 3) + lua_tonumber(state, 4) + lua_tonumber(state, 5) +
                                 lua_tonumber(state, 6));
    return 0;
}

int rawControlVehicle(lua_State* state)
{
    const auto it = g_vehicles.find(static_cast<uint32_t>(lua_tointeger(state, 1)));
    if (it != g_vehicles.end()) {
        double sum = 0.0;
        // Stack slots 2 to 11 are the ten arguments after the vehicle id.
        for (int i = 2; i <= 11; ++i)
            sum += lua_tonumber(state, i);
        benchmark::DoNotOptimize(sum);
    }
    return 0;
}

int rawGetWheelShapePosition(lua_State* state)
{
    const auto it = g_wheels.find(wheelKey(state));
    return it != g_wheels.end() ? pushFloats(state, it->second.position, 5) : 0;
}

int rawGetWheelShapeContactPoint(lua_State* state)
{
    const auto it = g_wheels.find(wheelKey(state));
    return it != g_wheels.end() ? pushFloats(state, it->second.contact, 4) : 0;
}

int rawGetLinearVelocity(lua_State* state)
{
    const auto it = g_vehicles.find(static_cast<uint32_t>(lua_tointeger(state, 1)));
    return it != g_vehicles.end() ? pushFloats(state, it->second.velocity, 3) : 0;
}

// The frame loop over the named functions; it returns the sum of everything read.
std::string loopChunk(const std::string& prefix)
{
    // The prefix selects the engine's functions or the raw_ ones; the Lua around them is
    // identical, so a difference in time comes from the functions. The test of px leaves out a
    // contact read that gives nil, which could not be added.
    return "function loop() local s = 0 for f = 1, " + std::to_string(Frames) +
           " do for i = 1, #vs do local v = vs[i] for w = 1, 4 do " + prefix +
           "setWheelShapeProps(v, w, 10, 0, 0.05, 0) end " + prefix +
           "controlVehicle(v, 0.5, 10, 1, 0, 300, 10, 1, 10, 0, 0) for w = 1, 4 do"
           " local x, y, z, r, l = " + prefix + "getWheelShapePosition(v, w) s = s + x + y + z + r + l"
           " local px, py, pz, pw = " + prefix + "getWheelShapeContactPoint(v, w)"
           " if px then s = s + px + py + pz + pw end end"
           " local vx, vy, vz = " + prefix + "getLinearVelocity(v) s = s + vx + vy + vz end end return s end\n";
}

double callLoop(lua_State* state)
{
    lua_getglobal(state, "loop");
    lua_pcall(state, 0, 1, 0);
    // If the loop raises an error, its message on the stack reads as 0, which sameSums rejects as
    // an engine sum.
    const double sum = lua_tonumber(state, -1);
    lua_pop(state, 1);
    return sum;
}

// The scene, its 50 vehicles with four wheels each, settled for a few frames; the maps hold
// the values the engine's reads give.
struct ScriptVehicles
{
    ScriptVehicles()
    {
        PhysicsManager::getInstance().waitForSimulation();
        PhysicsManager::getInstance().destroyContext();
        system = LuaScriptSystem::createInstance(LuaScriptSystem::getInstanceHolder(), 0);
        ScriptInterfaceList::registerScriptFunctions();
        system->registerFunction(&rawSetWheelShapeProps, "raw_setWheelShapeProps");
        system->registerFunction(&rawControlVehicle, "raw_controlVehicle");
        system->registerFunction(&rawGetWheelShapePosition, "raw_getWheelShapePosition");
        system->registerFunction(&rawGetWheelShapeContactPoint, "raw_getWheelShapeContactPoint");
        system->registerFunction(&rawGetLinearVelocity, "raw_getLinearVelocity");
        state = system->getLuaState();
        // Both loop chunks define the global loop, so the first is saved as engineLoop before the
        // second replaces it. Wheels get indices 1 to 4 from ipairs, the same that the loops and
        // fillMaps use. The function read gathers both wheel reads into nine results.
        const std::string chunk =
            "scene = loadU3MFile('" + scene.path + "') vs = {} for i = 0, " + std::to_string(Vehicles - 1) +
            " do local v = getChild(scene, 'v' .. i) vs[#vs + 1] = v"
            " for w, p in ipairs({{-1, 1.5}, {1, 1.5}, {-1, -1.5}, {1, -1.5}}) do"
            " createWheelShape(v, p[1], 0, p[2], 0.5, 0.5, 400, 40, 40, 0.1, 40, 40, 0.1, 0.5, 4294967295, w) end end\n" +
            loopChunk("") + "engineLoop = loop\n" + loopChunk("raw_") +
            "rawLoop = loop\n function read(v, w) local x, y, z, r, l = getWheelShapePosition(v, w)"
            " local px, py, pz, pw = getWheelShapeContactPoint(v, w) return x, y, z, r, l, px, py, pz, pw end";
        system->executeString(chunk.data(), static_cast<uint32_t>(chunk.size()), "bench", nullptr, 0);
        // Half a second of steps lets the chassis settle on their wheels before the maps are
        // filled from them.
        for (int i = 0; i < 30; ++i)
            frame();
        fillMaps();
    }
    // The order matters: the scene is deleted through Lua, so the Lua system must still live, and
    // the context goes last, once no step is running. The member scene removes its file and loader
    // after this body.
    ~ScriptVehicles()
    {
        g_wheels.clear();
        g_vehicles.clear();
        const char* done = "delete(scene)";
        system->executeString(done, static_cast<uint32_t>(std::strlen(done)), "bench", nullptr, 0);
        PhysicsManager::getInstance().waitForSimulation();
        LuaScriptSystem::destroyInstance(LuaScriptSystem::getInstanceHolder());
        PhysicsManager::getInstance().destroyContext();
    }
    // Reads 0 where Lua holds nil, so a contact that came back as nil is stored as zeros and adds
    // nothing to the raw sum, just as the engine loop skips it.
    float number(int index) const { return static_cast<float>(lua_tonumber(state, index)); }
    void fillMaps()
    {
        g_wheels.clear();
        g_vehicles.clear();
        for (int i = 1; i <= Vehicles; ++i) {
            lua_getglobal(state, "vs");
            lua_rawgeti(state, -1, i);
            const uint32_t id = static_cast<uint32_t>(lua_tointeger(state, -1));
            // An empty stack makes the results of the next call start at index 1, which the reads
            // below rely on.
            lua_settop(state, 0);
            for (uint32_t w = 1; w <= 4; ++w) {
                lua_getglobal(state, "read");
                lua_pushinteger(state, id);
                lua_pushinteger(state, w);
                // Asks for exactly nine results, with nil for missing ones: 1 to 5 are the
                // position, 6 to 9 the contact.
                lua_pcall(state, 2, 9, 0);
                WheelRecord record{};
                for (int k = 0; k < 5; ++k)
                    record.position[k] = number(k + 1);
                for (int k = 0; k < 4; ++k)
                    record.contact[k] = number(k + 6);
                g_wheels[id * 32u + w] = record;
                lua_settop(state, 0);
            }
            lua_getglobal(state, "getLinearVelocity");
            lua_pushinteger(state, id);
            lua_pcall(state, 1, 3, 0);
            g_vehicles[id] = VehicleRecord{{number(1), number(2), number(3)}};
            lua_settop(state, 0);
        }
        // Misses in the map's buckets, as a game with more bodies has them.
        for (uint32_t other = 1; other < 512; ++other)
            g_vehicles[900000u + other * 7919u] = VehicleRecord{};
    }
    // One run of the named loop; the values read do not change while no step runs.
    double run(const char* loop)
    {
        // callLoop calls whatever the global loop holds, so the chosen function is put there
        // first.
        lua_getglobal(state, loop);
        lua_setglobal(state, "loop");
        return callLoop(state);
    }
    VehicleScene scene;
    LuaScriptSystem* system = nullptr;
    lua_State* state = nullptr;
};

// Both loops must give the same sum to one part in a million, which leaves room for the maps
// holding floats. NaN, infinity and 0 are rejected, so a loop that failed or read nothing does not
// pass.
bool sameSums(ScriptVehicles& vehicles)
{
    const double engine = vehicles.run("engineLoop");
    const double raw = vehicles.run("rawLoop");
    return std::isfinite(engine) && engine != 0.0 && std::fabs(engine - raw) <= 1e-6 * std::fabs(raw);
}

void runLoop(benchmark::State& benchState, const char* loop)
{
    ScriptVehicles vehicles;
    if (!benchCheck(benchState, sameSums(vehicles), "the same sums of the wheel and body reads"))
        return;
    for (auto _ : benchState)
        benchmark::DoNotOptimize(vehicles.run(loop));
    // Calls per iteration, 999600; dividing the reported time by it gives the average per call,
    // loop overhead included.
    benchState.counters["calls"] = double(Frames) * CallsPerFrame;
}

void BM_VehicleFrameFromLua(benchmark::State& benchState)
{
    runLoop(benchState, "engineLoop");
}

void BM_VehicleFrameBareMapLookup(benchmark::State& benchState)
{
    runLoop(benchState, "rawLoop");
}

// The physics step of the 50 engine vehicles, driven.
void BM_VehicleStep(benchmark::State& benchState)
{
    ScriptVehicles vehicles;
    const char* drive = "for i = 1, #vs do controlVehicle(vs[i], 0.5, 10, 1, 0, 300, 10, 1, 10, 0, 0)"
                        " for w = 1, 4 do setWheelShapeProps(vs[i], w, 10, 0, 0.05, 0) end end";
    // The controls are given once before timing, so the timed loop contains the step and no script
    // calls.
    vehicles.system->executeString(drive, static_cast<uint32_t>(std::strlen(drive)), "bench", nullptr, 0);
    for (auto _ : benchState)
        frame();
}

// 50 stock raycast vehicles of the same size on a stock world's ground box, driven alike.
void BM_RawRaycastVehicleStep(benchmark::State& benchState)
{
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    world.setGravity(btVector3(0, -9.81f, 0));
    btBoxShape groundShape(btVector3(400.0f, 0.5f, 20.0f));
    btRigidBody ground(0.0f, nullptr, &groundShape);
    ground.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, -0.5f, 0)));
    world.addRigidBody(&ground);
    btBoxShape chassisShape(btVector3(1.0f, 0.5f, 2.0f));
    btVector3 inertia;
    chassisShape.calculateLocalInertia(8.0f, inertia);
    btDefaultVehicleRaycaster raycaster(&world);
    btRaycastVehicle::btVehicleTuning tuning;
    tuning.m_suspensionStiffness = 50.0f;
    // The bodies point to the states and the vehicles to the bodies; unique_ptr keeps the
    // addresses fixed while the vectors grow, and reverse destruction frees the vehicles first.
    std::vector<std::unique_ptr<btDefaultMotionState>> states;
    std::vector<std::unique_ptr<btRigidBody>> chassis;
    std::vector<std::unique_ptr<btRaycastVehicle>> vehicles;
    for (int i = 0; i < Vehicles; ++i) {
        states.push_back(std::make_unique<btDefaultMotionState>(
            btTransform(btQuaternion::getIdentity(), btVector3(Spacing * float(i) - 150.0f, 0.6f, 0))));
        chassis.push_back(std::make_unique<btRigidBody>(8.0f, states.back().get(), &chassisShape, inertia));
        // Without this, chassis at rest could go to sleep and later steps would measure less work.
        chassis.back()->setActivationState(DISABLE_DEACTIVATION);
        world.addRigidBody(chassis.back().get());
        vehicles.push_back(std::make_unique<btRaycastVehicle>(tuning, chassis.back().get(), &raycaster));
        vehicles.back()->setCoordinateSystem(0, 1, 2);
        // Rest length and radius are 0.5 each, so a wheel's ray reaches 1.0 down from the chassis
        // centre at 0.6 and meets the ground at 0 from the start.
        for (const auto& p : {btVector3(-1, 0, 1.5f), btVector3(1, 0, 1.5f), btVector3(-1, 0, -1.5f),
                              btVector3(1, 0, -1.5f)})
            vehicles.back()->addWheel(p, btVector3(0, -1, 0), btVector3(-1, 0, 0), 0.5f, 0.5f, tuning, p.z() > 0);
        world.addVehicle(vehicles.back().get());
        for (int w = 0; w < 4; ++w) {
            // Force and steering stay set on the wheel, so giving them once drives every later
            // step.
            vehicles.back()->applyEngineForce(10.0f, w);
            vehicles.back()->setSteeringValue(0.05f, w);
        }
    }
    // The time passed equals the fixed step, so each iteration runs one substep.
    for (auto _ : benchState)
        world.stepSimulation(1.0f / 60.0f, 1, 1.0f / 60.0f);
    // The vehicles and bodies are declared after the world and destroyed before it, so they are
    // taken out first; vehicles go before the bodies they act on.
    for (auto& vehicle : vehicles)
        world.removeVehicle(vehicle.get());
    for (auto& body : chassis)
        world.removeRigidBody(body.get());
    world.removeRigidBody(&ground);
}
} // namespace

BENCHMARK(BM_VehicleFrameFromLua)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VehicleFrameBareMapLookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VehicleStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawRaycastVehicleStep)->Unit(benchmark::kMicrosecond);
