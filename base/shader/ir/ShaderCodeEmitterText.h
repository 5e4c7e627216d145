#pragma once

// Small text rules the emitter's files share.

#include "base/render/ConstantBufferLayout.h"
#include "base/render/ShaderTargetDesc.h"
#include "base/shader/ir/IRProgram.h"

#include <cstdint>
#include <string>

namespace emitter_text
{
inline bool isGlslKind(ShaderTargetKind kind)
{
    return kind == SHADER_TARGET_GLSL || kind == SHADER_TARGET_GLSL_ES || kind == SHADER_TARGET_VULKAN_GLSL;
}

// The type printer's flavour of a kind: GLSL names, Metal's, or HLSL's.
inline uint32_t typeFlavour(ShaderTargetKind kind)
{
    if (isGlslKind(kind))
        return 1;
    return kind == SHADER_TARGET_METAL ? 2 : 0;
}

// The shading language's sampler kinds (sampler1D to isamplerBuffer).
inline bool isSamplerKind(uint32_t kind) { return kind >= 5 && kind <= 22; }
inline bool isBufferSamplerKind(uint32_t kind) { return kind == 21 || kind == 22; }

// A texture global as an operand: texture and sampler on the HLSL and Metal targets.
inline std::string textureOperandText(const std::string& name, uint32_t kind, ShaderTargetKind target)
{
    if (target == SHADER_TARGET_HLSL || target == SHADER_TARGET_CONSOLE_HLSL)
        return isBufferSamplerKind(kind) ? name + "_Texture" : name + "_Texture, " + name + "_Sampler";
    if (target == SHADER_TARGET_METAL)
        return isBufferSamplerKind(kind) ? name : name + ", Sampler_" + name;
    return name;
}

// Metal lays arrays of scalars, 2- and 3-vectors and 2-column matrices out tighter than the
// layout's 16-byte rows; such entries are printed and read as float4 rows.
inline bool metalRowArray(const ConstantBufferEntry& entry)
{
    if (entry.rows > 0)
        return entry.columns == 2;
    return entry.arrayCount > 0 && entry.columns < 4;
}
// Deeper nesting than any printable program; the walks stop there.
constexpr uint32_t MaxBlockDepth = 512;

// Calls visit for the blocks an instruction runs: both branches of a COND, a LOOP's body.
template <typename Visit>
void forEachNestedBlock(const IRSection& section, const uint32_t* instruction, Visit visit)
{
    const uint32_t* sources = irSources(instruction);
    const uint32_t count = irSourceCount(instruction);
    if (instruction[0] == IROp::COND) {
        for (uint32_t s = 1; s <= 2 && s < count; ++s)
            if (const IRSection* inner = section.sectionOperand(sources[s]))
                visit(*inner);
    } else if (instruction[0] == IROp::LOOP && count >= 2) {
        if (const IRSection* inner = section.sectionOperand(sources[1]))
            visit(*inner);
    }
}
} // namespace emitter_text
