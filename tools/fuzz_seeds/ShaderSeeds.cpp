// Whole shading-language programs for the compile target, and shader caches written by the
// shader manager itself (empty, and holding compiled programs) for the cache target.
#include "tools/fuzz_seeds/FuzzSeeds.h"

#include "base/render/ConstantBufferLayout.h"
#include "base/render/NullShaderCompiler.h"
#include "base/render/NullShaderCreator.h"
#include "base/shader/ShaderManager.h"
#include "tests/support/ShaderProgramCorpus.h"
#include "tests/support/TestSupport.h"

#include <filesystem>
#include <string>

namespace fuzzseeds
{
namespace
{
void writeCaches(Corpus& corpus)
{
    const std::string profile = corpus.scratchPath("profile") + "/";
    std::filesystem::create_directories(profile);
    NullShaderCompiler compiler;
    NullShaderCreator creator;
    ShaderManager manager;
    if (!manager.init(&compiler, &creator, nullptr)) {
        corpus.fail("shader manager init");
        return;
    }
    manager.initShaderCache(false, nullptr, profile.c_str(), "1_2_3", "", "");
    manager.writeArchive(false);
    corpus.add("shader_cache_fuzz", "empty.sharc", test::readFile(manager.getArchivePath()));

    const ConstantBufferLayoutMap layouts = test::shaderCorpusLayouts();
    for (const test::ShaderProgramText& text : test::shaderProgramCorpus()) {
        const std::string& source = text.source;
        IProgramObject* program = nullptr;
        uint32_t count = 0;
        const ConstantBufferLayout* stored = nullptr;
        uint32_t attributes = 0;
        const std::string id = std::string(text.name) + ":0";
        manager.createProgram(uint32_t(id.size()), reinterpret_cast<const uint8_t*>(id.data()),
                              uint32_t(source.size()), source.c_str(), layouts, program, count, stored, attributes);
    }
    manager.writeArchive(false);
    corpus.add("shader_cache_fuzz", "programs.sharc", test::readFile(manager.getArchivePath()));
    manager.shutdown();
}
} // namespace

void writeShaderSeeds(Corpus& corpus)
{
    for (const test::ShaderProgramText& text : test::shaderProgramCorpus())
        corpus.add("shader_compile_fuzz", text.name, text.source);
    writeCaches(corpus);
}
} // namespace fuzzseeds
