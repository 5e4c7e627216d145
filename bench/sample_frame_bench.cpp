// One frame of the sample game on the Metal device over the stand-in, as the program runs it:
// the sample scene loaded and in view through its camera, shadows on, the logo overlay and
// the frame's text, drawn at the drawable's size (2532 x 1170) by the compiled shaders, with
// the GPU's work for the frame done before the next. The sample's folder is copied aside
// with its ten-frame end pushed out, so the game runs for as long as the benchmark wants
// frames.
#include "engine/app/EngineApplication.h"
#include "engine/app/IosMain.h"

#include "base/os/FileUtil.h"
#include "base/render/RenderDeviceManager.h"
#include "platform/ios/render/IOSMetalRenderDevice.h"
#include "platform/linux/metal/MetalStandIn.h"

#include <benchmark/benchmark.h>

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
    const std::string end = "local frames = 10\n";
    const size_t at = lua.find(end);
    if (at == std::string::npos)
        return false;
    lua.replace(at, end.size(), "local frames = math.huge\n");
    std::ofstream(script, std::ios::trunc) << lua;
    return true;
}

void BM_SampleFrameOnStandIn(benchmark::State& state)
{
    const std::filesystem::path work =
        std::filesystem::temp_directory_path() / ("sample_frame_bench." + std::to_string(::getpid()));
    const std::filesystem::path program = work / "program";
    std::filesystem::create_directories(work / "profile");
    if (!copySampleWithoutEnd(program)) {
        state.SkipWithError("the laid-out sample game cannot be copied");
        std::filesystem::remove_all(work);
        return;
    }
    const std::string programDir = program.string() + "/";
    const std::string profileDir = (work / "profile").string() + "/";
    const std::filesystem::path oldDirectory = std::filesystem::current_path();
    std::filesystem::current_path(program);
    FileUtil::setResourceDirectory(programDir.c_str());
    FileUtil::setProfileDirectory(profileDir.c_str());
    // As the program: the shaders compile and draw, the shipped programs' objects read from
    // the game's shared/, the others kept in the profile.
    RenderDeviceManager::getInstance().setMetalDeviceMaker([programDir, profileDir] {
        mtl::standin::setShaderObjectFolders(profileDir + "shader_cache", {programDir + "shared"});
        mtl::standin::setShaderCompileEnabled(true);
        return std::make_unique<IOSMetalRenderDevice>();
    });

    const char* arguments[] = {"braxen"};
    EngineApplicationDesc desc;
    IosMain::CreationTexts texts;
    std::unique_ptr<NamedProcessMutex> mutex;
    int32_t exitCode = 0;
    std::unique_ptr<EngineApplication> app = IosMain::createApplication(1, arguments, desc, texts, mutex, exitCode);
    if (!app) {
        state.SkipWithError("the sample game does not start");
    } else {
        app->startFrameTimer();
        const float dt = 1000.0f / 60.0f;
        // Past the load, the first screenshot and the shader cache's first compiles.
        for (int i = 0; i < 5; ++i)
            app->doFrame(dt);
        mtl::standin::waitUntilGpuIdle();
        for (auto _ : state) {
            benchmark::DoNotOptimize(app->doFrame(dt));
            mtl::standin::waitUntilGpuIdle();
        }
        app->onTerminate();
        IosMain::destroyApplication(app, mutex);
    }
    mtl::standin::setShaderCompileEnabled(false);
    mtl::standin::setShaderObjectFolders("", {});
    FileUtil::setResourceDirectory(nullptr);
    FileUtil::setProfileDirectory(nullptr);
    std::filesystem::current_path(oldDirectory);
    std::filesystem::remove_all(work);
}
BENCHMARK(BM_SampleFrameOnStandIn)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
