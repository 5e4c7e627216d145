// The bytes as the shader cache a profile holds: start-up names and loads it, every stored
// id is looked up, one program compiles, the cache is written at exit, and what was written
// loads again at the next start with every id it held.
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/render/NullShaderCompiler.h"
#include "base/render/NullShaderCreator.h"
#include "base/shader/ShaderManager.h"
#include "base/shader/ShaderProgramStore.h"
#include "tests/support/ShaderProgramCorpus.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
const char* const Variant = "1_2_3";
// A profile folder of the process's own, made once and removed at exit.
struct Profile
{
    Profile()
    {
        FileManager::getInstance().addLoader(new NativeFileLoader("", "", 10));
        char pattern[] = "/tmp/shader-cache-fuzz-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            std::abort();
        path = std::string(pattern) + "/";
    }
    ~Profile()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

const std::string& profile()
{
    static const Profile folder;
    return folder.path;
}

void start(ShaderManager& manager, NullShaderCompiler& compiler, NullShaderCreator& creator)
{
    if (!manager.init(&compiler, &creator, nullptr))
        __builtin_trap();
    manager.initShaderCache(false, nullptr, profile().c_str(), Variant, "", "");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NullShaderCompiler compiler;
    NullShaderCreator creator;
    // The cache's name depends on the capabilities only: found once.
    static const std::string path = [&] {
        ShaderManager probe;
        start(probe, compiler, creator);
        return probe.getArchivePath();
    }();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    const bool written = std::fwrite(data, 1, size, file) == size;
    std::fclose(file);
    if (!written)
        return 0;

    std::vector<std::string> ids;
    {
        ShaderManager manager;
        start(manager, compiler, creator);
        for (const std::string& id : manager.getStore()->getProgramIds()) {
            IProgramObject* program = nullptr;
            uint32_t count = 0;
            const ConstantBufferLayout* layouts = nullptr;
            if (manager.getProgramById(uint32_t(id.size()), reinterpret_cast<const uint8_t*>(id.data()), program,
                                       count, layouts) &&
                (program == nullptr || (count > 0 && layouts == nullptr)))
                __builtin_trap();
        }
        IProgramObject* program = nullptr;
        uint32_t count = 0;
        const ConstantBufferLayout* layouts = nullptr;
        uint32_t attributes = 0;
        const std::string id = "fuzz.cg:1";
        const std::string& source = test::shaderProgramCorpus().front().source;
        // The compiled stages may match a cached program whose layout set is damaged: the
        // link then fails with its error line, which is a result, not a fault.
        manager.createProgram(uint32_t(id.size()), reinterpret_cast<const uint8_t*>(id.data()),
                              uint32_t(source.size()), source.c_str(), {}, program, count, layouts, attributes);
        manager.writeArchive(false);
        ids = manager.getStore()->getProgramIds();
    }
    ShaderManager again;
    start(again, compiler, creator);
    if (again.getStore()->getProgramIds() != ids)
        __builtin_trap();
    return 0;
}
