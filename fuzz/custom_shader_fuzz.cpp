// Custom shader files come with mods and downloaded content: any bytes must load or fail
// without harm, and what loads must be consistent: a variation list that starts with the
// base, every level with one id per variation, and level look-ups inside the levels.
#include "engine/material/CustomShader.h"

#include <cmath>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Exactly the fuzzer's bytes, so that any read past them is seen.
    std::vector<char> text(data, data + size);
    CustomShader shader("fuzz/shader.xml");
    const bool loaded = shader.loadFromMemory(text.empty() ? nullptr : text.data(), text.size());
    if (shader.getNumVariations() < 1)
        __builtin_trap();
    if (!loaded && shader.getNumLodLevels() != 0)
        __builtin_trap();
    for (uint32_t level = 0; level < shader.getNumLodLevels(); ++level)
        if (shader.getLodLevelDesc(level).customMaterialIds.size() != shader.getNumVariations())
            __builtin_trap();
    const float distances[] = {-1.0f, 0.0f, 50.0f, 1e30f, std::nanf("")};
    for (float distance : distances)
        if (shader.getNumLodLevels() > 0 ? shader.getLodLevel(distance) >= shader.getNumLodLevels()
                                         : shader.getLodLevel(distance) != 0)
            __builtin_trap();
    for (uint32_t v = 0; v < shader.getNumVariations(); ++v) {
        const CustomShader::Variation& variation = *shader.getVariation(v);
        for (uint32_t i = 0; i < variation.parameters.size(); ++i) {
            uint32_t index = ~0u;
            if (!shader.getParameterIndex(v, variation.parameters[i].name.c_str(), index) || index > i)
                __builtin_trap();
        }
    }
    return 0;
}
