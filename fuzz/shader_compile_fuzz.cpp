// Any source through the whole compile the shader manager runs: preprocessing with its
// compaction, then the compile driver for the None, Glsl and Metal targets. Custom shaders
// come with scene content, so every text must end in two stage texts or a failure.
#include "base/render/ConstantBufferLayout.h"
#include "base/shader/ShaderCompileDriver.h"
#include "base/shader/ShaderManager.h"
#include "base/shader/frontend/ShaderFrontEnd.h"
#include "tests/support/ShaderProgramCorpus.h"

#include <cstdint>
#include <string>
#include <vector>


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool builtIns = ShaderFrontEnd::initialize();
    (void)builtIns;
    // Predefined layouts of the kind the material system hands over.
    static const ConstantBufferLayoutMap predefined = test::shaderCorpusLayouts();
    std::string preprocessed;
    if (!ShaderManager::preprocess(reinterpret_cast<const char*>(data), uint32_t(size), preprocessed))
        return 0;
    for (ShaderTargetKind kind : {SHADER_TARGET_NONE, SHADER_TARGET_GLSL, SHADER_TARGET_METAL}) {
        std::string vertex = "unchanged";
        std::string fragment = "unchanged";
        std::vector<ConstantBufferLayout> layouts;
        uint32_t attributes = 0;
        uint64_t parseUs = 0;
        const bool compiled = ShaderCompileDriver::compile(preprocessed.c_str(), kind, predefined, vertex, fragment,
                                                           layouts, attributes, nullptr, parseUs);
        // A failed compile leaves the texts alone.
        if (!compiled && (vertex != "unchanged" || fragment != "unchanged"))
            __builtin_trap();
    }
    return 0;
}
