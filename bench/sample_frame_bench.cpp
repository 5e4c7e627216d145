// The sample farm on the Metal device over the stand-in, as the program runs it: a frame of
// it (the physics step with the tractor's wheels, the script's steering and sowing, the
// crops' growth and the frame drawn at the drawable's 2532 x 1170 by the compiled shaders,
// the GPU's work done before the next), the script's update alone as the engine's profiler
// times it, and one sowing executeSet over the farm's own maps. The program folder is
// copied aside with the farm's end pushed out, so that it runs for as long as the
// benchmark wants frames.
#include "engine/app/EngineApplication.h"
#include "engine/app/IosMain.h"

#include "base/os/FileUtil.h"
#include "base/profiler/Profiler.h"
#include "base/render/RenderDeviceManager.h"
#include "base/scripting/lua/LuaScriptSystem.h"
#include "platform/ios/render/IOSMetalRenderDevice.h"
#include "platform/linux/metal/MetalStandIn.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

namespace
{
// The laid-out program folder with a main script that never asks to end.
bool copySampleWithoutEnd(const std::filesystem::path& to)
{
    std::error_code error;
    std::filesystem::copy(BRAXEN_PROGRAM_DIR, to, std::filesystem::copy_options::recursive, error);
    if (error)
        return false;
    const std::filesystem::path script = to / "dataS/scripts/main.lua";
    std::stringstream text;
    text << std::ifstream(script).rdbuf();
    std::string lua = text.str();
    const std::string end = "local frames = 180\n";
    const size_t at = lua.find(end);
    if (at == std::string::npos)
        return false;
    lua.replace(at, end.size(), "local frames = math.huge\n");
    std::ofstream(script, std::ios::trunc) << lua;
    return true;
}

// The farm started in a copy of the program folder with a profile of its own, run past its
// load, the first screenshot and the shader cache's first compiles. draws: the stand-in
// compiles and runs the shaders (else it only encodes, and frames draw nothing).
class FarmRun
{
public:
    explicit FarmRun(bool draws)
        : m_work(std::filesystem::temp_directory_path() / ("sample_frame_bench." + std::to_string(::getpid())))
    {
        const std::filesystem::path program = m_work / "program";
        std::filesystem::create_directories(m_work / "profile");
        if (!copySampleWithoutEnd(program)) {
            m_error = "the laid-out sample game cannot be copied";
            return;
        }
        const std::string programDir = program.string() + "/";
        const std::string profileDir = (m_work / "profile").string() + "/";
        m_oldDirectory = std::filesystem::current_path();
        std::filesystem::current_path(program);
        FileUtil::setResourceDirectory(programDir.c_str());
        FileUtil::setProfileDirectory(profileDir.c_str());
        // As the program: the shipped programs' objects read from the game's shared/, the
        // others kept in the profile.
        RenderDeviceManager::getInstance().setMetalDeviceMaker([programDir, profileDir, draws] {
            mtl::standin::setShaderObjectFolders(profileDir + "shader_cache", {programDir + "shared"});
            mtl::standin::setShaderCompileEnabled(draws);
            return std::make_unique<IOSMetalRenderDevice>();
        });
        if (std::getenv("BENCH_ENGINE_LOG") != nullptr)
            IosMain::installLogSink();
        const char* arguments[] = {"braxen"};
        int32_t exitCode = 0;
        m_app = IosMain::createApplication(1, arguments, m_desc, m_texts, m_mutex, exitCode);
        if (!m_app) {
            m_error = "the sample game does not start";
            return;
        }
        m_app->startFrameTimer();
        for (int i = 0; i < 5; ++i)
            frame();
    }

    ~FarmRun()
    {
        if (m_app) {
            m_app->onTerminate();
            IosMain::destroyApplication(m_app, m_mutex);
        }
        mtl::standin::setShaderCompileEnabled(false);
        mtl::standin::setShaderObjectFolders("", {});
        FileUtil::setResourceDirectory(nullptr);
        FileUtil::setProfileDirectory(nullptr);
        if (!m_oldDirectory.empty())
            std::filesystem::current_path(m_oldDirectory);
        std::filesystem::remove_all(m_work);
    }

    // One frame at the display link's 30 ticks, its GPU work done.
    bool frame()
    {
        const bool ran = m_app->doFrame(1000.0f / 30.0f);
        mtl::standin::waitUntilGpuIdle();
        return ran;
    }

    // Empty once the farm runs.
    const char* error() const { return m_error; }

private:
    std::filesystem::path m_work;
    std::filesystem::path m_oldDirectory;
    EngineApplicationDesc m_desc;
    IosMain::CreationTexts m_texts;
    std::unique_ptr<NamedProcessMutex> m_mutex;
    std::unique_ptr<EngineApplication> m_app;
    const char* m_error = "";
};

// One farm for the process: a second application started after the first has gone does not
// get its farm back, so every benchmark here shares the first, drawing one. It ends at exit,
// before the engine's singletons made while it started.
FarmRun* g_farm = nullptr;

FarmRun& sharedFarm()
{
    if (g_farm == nullptr) {
        g_farm = new FarmRun(true);
        std::atexit([] {
            delete g_farm;
            g_farm = nullptr;
        });
    }
    return *g_farm;
}

void BM_SampleFrameOnStandIn(benchmark::State& state)
{
    FarmRun& farm = sharedFarm();
    if (*farm.error() != '\0') {
        state.SkipWithError(farm.error());
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(farm.frame());
}
BENCHMARK(BM_SampleFrameOnStandIn)->Unit(benchmark::kMillisecond)->UseRealTime();

// The script's update of each frame, as the profiler's scripting section took it: the
// steering, the wheels, the sowing, the camera and, every 30th, the line with its counts.
// Thirty frames, a second of the farm with one line.
void BM_FarmScriptUpdate(benchmark::State& state)
{
    FarmRun& farm = sharedFarm();
    if (*farm.error() != '\0') {
        state.SkipWithError(farm.error());
        return;
    }
    for (auto _ : state) {
        farm.frame();
        state.SetIterationTime(double(Profiler::getInstance().getEntry(Profiler::ScriptingUpdate).totalTime) * 1e-6);
    }
}
BENCHMARK(BM_FarmScriptUpdate)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

// The sowing of one frame from Lua: the 3 x 1 strip set in world units and executeSet with
// the empty-pixel filter and the field's mask, on the farm's wheat and ground. The strip
// moves a texel a call along lanes across the field's north half, away from the tractor's
// route, so that it sows fresh ground.
const char* const SowingChunk = R"lua(
local function find(node, name, depth)
    local found = getChild(node, name)
    for i = 0, getNumOfChildren(node) - 1 do
        if found ~= 0 or depth == 0 then break end
        found = find(getChildAt(node, i), name, depth - 1)
    end
    return found
end
local terrain = find(getRootNode(), 'terrain', 3)
local wheat, ground = getTerrainDetailByName(terrain, 'wheat'), getTerrainDetailByName(terrain, 'ground')
local sower = DensityMapModifier:new(wheat, 0, 4)
local empty = DensityMapFilter:new(sower)
empty:setValueCompareParams('equal', 0)
local field = DensityMapFilter:new(ground, 0, 4)
field:setValueCompareParams('equal', 1)
local step = 0
function benchSow()
    local x, z = -31 + (step % 248) * 0.25, 2 + (math.floor(step / 248) % 9) * 3
    step = step + 1
    sower:setParallelogramWorldCoords(x, z, 0, 3, 1, 0)
    local _, passed, pixels = sower:executeSet(1, empty, field)
    return passed, pixels
end
)lua";

// A Lua number the call gave back, whatever the slot's type.
double resultNumber(const Value& v)
{
    switch (v.m_type) {
    case Value::IntType:
        return v.i;
    case Value::UIntType:
        return v.u;
    case Value::FloatType:
        return v.f;
    case Value::DoubleType:
        return v.d;
    default:
        return -1.0;
    }
}

void BM_FarmSowingExecuteSet(benchmark::State& state)
{
    FarmRun& farm = sharedFarm();
    LuaScriptSystem* scripts = LuaScriptSystem::getInstance();
    static bool chunkRan = false;
    if (*farm.error() != '\0' || scripts == nullptr) {
        state.SkipWithError(*farm.error() != '\0' ? farm.error() : "no script system");
        return;
    }
    if (!chunkRan) {
        chunkRan = true;
        if (!scripts->executeString(SowingChunk, static_cast<uint32_t>(std::strlen(SowingChunk)), "sowing", nullptr,
                                    0)) {
            state.SkipWithError("the sowing chunk does not run");
            return;
        }
    }
    MethodInvocation invocation{};
    invocation.clearTypes();
    // A strip on the field: 12 x 4 texels, with their edges 13 x 5.
    const bool called = scripts->callFunction("benchSow", invocation, 0, 2, nullptr);
    const double pixels = resultNumber(invocation.ret[1]);
    if (!called || pixels < 48.0 || pixels > 65.0) {
        state.SkipWithError(("a strip covers " + std::to_string(pixels) + " texels, not 48 to 65").c_str());
        return;
    }
    for (auto _ : state) {
        invocation.clearTypes();
        benchmark::DoNotOptimize(scripts->callFunction("benchSow", invocation, 0, 2, nullptr));
    }
}
BENCHMARK(BM_FarmSowingExecuteSet)->Unit(benchmark::kMicrosecond);
} // namespace
