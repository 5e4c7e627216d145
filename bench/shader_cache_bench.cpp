// Start-up of the shader cache with the archive that ships (initShaderCache loading it, and
// again with every program the renderers ask for taken from it) against compiling the same
// programs from their sources, on the Metal device over the stand-in. The archive and the sources
// come from the archive tool bringing the renderers up over the sample game's programs.
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/shader/ShaderManager.h"
#include "platform/ios/render/IOSMetalRenderDevice.h"
#include "tools/shader_archive/ShaderArchiveBuilder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// The archive, the programs in it and an empty profile, made once and removed at exit.
struct ShippedArchive
{
    ShippedArchive()
    {
        char pattern[] = "/tmp/engine-bench-shaders-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        folder = pattern;
        archive = folder + "/shader_metal_ios.sharc";
        profile = folder + "/profile/";
        std::filesystem::create_directories(profile);
        ready = ShaderArchiveBuilder::buildArchive(std::string(ENGINE_SOURCE_DIR) + "/sample/", folder + "/work",
                                                   archive, &programs) &&
                !programs.empty();
        device = std::make_unique<IOSMetalRenderDevice>();
        ready = ready && device->init(false);
        // The archive is read through the file manager, as the game reads it.
        loader = std::make_unique<NativeFileLoader>((folder + "/").c_str(), "", 0);
        FileManager::getInstance().addLoader(loader.get());
    }
    ~ShippedArchive()
    {
        if (loader != nullptr)
            FileManager::getInstance().removeLoader(loader.get());
        device.reset();
        if (!folder.empty()) {
            std::error_code error;
            std::filesystem::remove_all(folder, error);
        }
    }

    std::string folder;
    std::string archive;
    std::string profile;
    std::vector<RecordedProgram> programs;
    std::unique_ptr<IOSMetalRenderDevice> device;
    std::unique_ptr<NativeFileLoader> loader;
    bool ready = false;
};

ShippedArchive& shipped()
{
    static ShippedArchive instance;
    return instance;
}

// The archive loaded; with `fetch` also every program taken from it, which creates its
// device shaders from the stored blobs.
void initShaderCache(benchmark::State& state, bool fetch)
{
    ShippedArchive& s = shipped();
    if (!s.ready) {
        state.SkipWithError("the archive could not be built");
        return;
    }
    for (auto _ : state) {
        // Both sides time only the programs' way in: the front end's set-up is not counted.
        state.PauseTiming();
        ShaderManager manager;
        manager.init(s.device->getShaderCompiler(), s.device->getShaderCreator(), nullptr);
        state.ResumeTiming();
        manager.initShaderCache(false, s.device.get(), s.profile.c_str(), "", s.archive.c_str(), "");
        for (size_t i = 0; fetch && i < s.programs.size(); ++i) {
            const std::string& id = s.programs[i].id;
            IProgramObject* object = nullptr;
            uint32_t count = 0;
            const ConstantBufferLayout* layouts = nullptr;
            if (!manager.getProgramById(uint32_t(id.size()), reinterpret_cast<const uint8_t*>(id.data()), object,
                                        count, layouts) ||
                object == nullptr) {
                state.SkipWithError(("missing from the archive: " + id).c_str());
                return;
            }
        }
        state.PauseTiming();
        manager.shutdown();
        state.ResumeTiming();
    }
    state.counters["programs"] = double(s.programs.size());
}

void BM_InitShaderCacheShippedArchive(benchmark::State& state) { initShaderCache(state, false); }
void BM_InitShaderCacheThenEveryProgram(benchmark::State& state) { initShaderCache(state, true); }

void BM_CompileSamePrograms(benchmark::State& state)
{
    ShippedArchive& s = shipped();
    if (!s.ready) {
        state.SkipWithError("the archive could not be built");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        ShaderManager manager;
        manager.init(s.device->getShaderCompiler(), s.device->getShaderCreator(), nullptr);
        state.ResumeTiming();
        for (const RecordedProgram& program : s.programs) {
            IProgramObject* object = nullptr;
            uint32_t count = 0;
            const ConstantBufferLayout* layouts = nullptr;
            uint32_t attributes = 0;
            if (!manager.createProgram(uint32_t(program.id.size()), reinterpret_cast<const uint8_t*>(program.id.data()),
                                       uint32_t(program.source.size()), program.source.c_str(), program.sharedLayouts,
                                       object, count, layouts, attributes)) {
                state.SkipWithError("a program did not compile");
                return;
            }
        }
        state.PauseTiming();
        manager.shutdown();
        state.ResumeTiming();
    }
    state.counters["programs"] = double(s.programs.size());
}
} // namespace

BENCHMARK(BM_InitShaderCacheShippedArchive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InitShaderCacheThenEveryProgram)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileSamePrograms)->Unit(benchmark::kMillisecond);
