/*
 * Finds the resources that a shader stage uses and writes their declarations, and those of
 * constant buffers, in the syntax of each target. collectStageResources walks the IR from the
 * first section through nested blocks and turns the global variables referenced there into
 * ShaderResourceBinding entries. From that list emitResourceDeclarations prints global
 * declarations and emitMetalResources prints function parameters. Collection and emission must be
 * given the same target kind, since the type names are already chosen at collection.
 * emitConstantBufferBlock works from a ConstantBufferLayout instead.
 */
#include "base/shader/ir/ShaderCodeEmitter.h"

#include "base/render/ConstantBufferLayout.h"
#include "base/shader/frontend/SymbolTable.h"
#include "base/shader/ir/IRProgram.h"
#include "base/shader/ir/IRTargetText.h"
#include "base/shader/ir/ShaderCodeEmitterText.h"
#include "base/string/ChunkedTextBuffer.h"

#include <algorithm>

using namespace emitter_text;

namespace
{
// Texture and sampler type names of the sampler kinds 5 to 22; null: no sampler entry.
struct SamplerTypeNames
{
    const char* hlslTexture;
    const char* hlslSampler;
    const char* consoleTexture;
    const char* consoleSampler;
    const char* metalTexture;
    const char* metalSampler;
    const char* glsl;
    const char* glslEs;
};

// Indexed by sampler kind minus 5, so kind 7 is the third row, and the rows must follow the kind
// numbers. Kinds 7, 8 and 9 share their HLSL names; they part ways in GLSL ES, where 8 and 9 ask
// for highp, and in Metal, where 9 is a depth2d. Kinds 17 to 19 repeat that pattern for
// multisampled textures. The last two rows are buffers and have no sampler.
constexpr SamplerTypeNames SamplerTypes[] = {
    {"Texture1D", "SamplerState", "Texture1D", "SamplerState", "texture1d<float>", "sampler", "sampler1D", "sampler1D"},
    {"Texture1D<int4>", "SamplerState", "Texture1D<int4>", "SamplerState", "texture1d<int>", "sampler", "isampler1D",
     "isampler1D"},
    {"Texture2D", "SamplerState", "Texture2D", "SamplerState", "texture2d<float>", "sampler", "sampler2D", "sampler2D"},
    {"Texture2D", "SamplerState", "Texture2D", "SamplerState", "texture2d<float>", "sampler", "sampler2D",
     "highp sampler2D"},
    {"Texture2D", "SamplerState", "Texture2D", "SamplerState", "depth2d<float>", "sampler", "sampler2D",
     "highp sampler2D"},
    {"Texture2D<int4>", "SamplerState", "Texture2D<int4>", "SamplerState", "texture2d<int>", "sampler", "isampler2D",
     "isampler2D"},
    {"Texture2D<uint4>", "SamplerState", "Texture2D<uint4>", "SamplerState", "texture2d<uint>", "sampler",
     "usampler2D", "usampler2D"},
    {"Texture3D", "SamplerState", "Texture3D", "SamplerState", "texture3d<float>", "sampler", "sampler3D", "sampler3D"},
    {"Texture3D<int4>", "SamplerState", "Texture3D<int4>", "SamplerState", "texture3d<int>", "sampler", "isampler3D",
     "isampler3D"},
    {"TextureCube", "SamplerState", "TextureCube", "SamplerState", "texturecube<float>", "sampler", "samplerCube",
     "samplerCube"},
    {"TextureCube<int4>", "SamplerState", "TextureCube<int4>", "SamplerState", "texturecube<int>", "sampler",
     "isamplerCube", "isamplerCube"},
    {"Texture2D", "SamplerComparisonState", "Texture2D", "SamplerComparisonState", "depth2d<float>", "sampler",
     "sampler2DShadow", "sampler2DShadow"},
    {"Texture2DMS<float4>", "SamplerState", "MS_Texture2D<float4>", "SamplerState", "texture2d_ms<float>", "sampler",
     "sampler2DMS", "sampler2DMS"},
    {"Texture2DMS<float4>", "SamplerState", "MS_Texture2D<float4>", "SamplerState", "texture2d_ms<float>", "sampler",
     "sampler2DMS", "highp sampler2DMS"},
    {"Texture2DMS<float4>", "SamplerState", "MS_Texture2D<float4>", "SamplerState", "depth2d_ms<float>", "sampler",
     "sampler2DMS", "highp sampler2DMS"},
    {"Texture2DArray<float4>", "SamplerState", "Texture2D_Array<float4>", "SamplerState", "texture2d_array<float>",
     "sampler", "sampler2DArray", "sampler2DArray"},
    {"Buffer<float4>", nullptr, "DataBuffer<float4>", nullptr, "texture2d<float, access::read>", nullptr,
     "samplerBuffer", "samplerBuffer"},
    {"Buffer<int4>", nullptr, "DataBuffer<int4>", nullptr, "texture2d<int, access::read>", nullptr, "isamplerBuffer",
     "isamplerBuffer"},
};
// Kinds 5 to 22 make 18 rows. This checks their number, not their order, so two swapped rows would
// still compile.
static_assert(std::size(SamplerTypes) == 18);

struct ResourceWalk
{
    ShaderTargetKind kind;
    std::vector<ShaderResourceBinding>& resources;
    // Symbols already recorded, compared by address, so a variable referenced many times yields
    // one set of entries and uses one number.
    std::vector<const void*> handled;
    // Next sampler number. It advances once per sampler variable, not per entry, and plain
    // uniforms leave it alone.
    uint32_t binding = 0;
};

// For GLSL a sampler becomes one entry; for the other targets it becomes a texture entry and then
// a sampler entry with the same name and number. Other variables become a uniform or uniform
// array. The caller must have consulted handled first, as duplicates are not looked for here.
void addResourceBinding(ResourceWalk& walk, const TVariable& variable, IRTypeRegistry* registry)
{
    const std::string name(variable.getName().data(), variable.getName().size());
    const TypeWord word = variable.getType().word;
    const uint32_t kind = word.basicType();
    if (isSamplerKind(kind) && !word.isArray()) {
        // Without a target there is no type name to choose, so the sampler is dropped and takes no
        // number.
        if (walk.kind == SHADER_TARGET_NONE)
            return;
        const SamplerTypeNames& names = SamplerTypes[kind - 5];
        ShaderResourceBinding entry;
        entry.name = name;
        entry.binding = walk.binding;
        if (isGlslKind(walk.kind)) {
            entry.kind = SHADER_RESOURCE_SAMPLER;
            entry.typeText = walk.kind == SHADER_TARGET_GLSL_ES ? names.glslEs : names.glsl;
            walk.resources.push_back(entry);
        } else {
            const bool console = walk.kind == SHADER_TARGET_CONSOLE_HLSL;
            const bool metal = walk.kind == SHADER_TARGET_METAL;
            entry.kind = SHADER_RESOURCE_TEXTURE;
            entry.typeText = metal ? names.metalTexture : console ? names.consoleTexture : names.hlslTexture;
            walk.resources.push_back(entry);
            const char* sampler = metal ? names.metalSampler : console ? names.consoleSampler : names.hlslSampler;
            // The vector holds a copy of the texture entry, so the same object can be altered and
            // pushed again as the sampler.
            if (sampler != nullptr) {
                entry.kind = SHADER_RESOURCE_SAMPLER;
                entry.typeText = sampler;
                walk.resources.push_back(entry);
            }
        }
        // Buffers take a number too: for a texture, a buffer and a texture in that order, the
        // textures get 0, 1 and 2 and the samplers 0 and 2.
        ++walk.binding;
        return;
    }
    const IRType* type = registry != nullptr ? registry->typeOf(variable.getType()) : nullptr;
    ShaderResourceBinding entry;
    entry.name = name;
    // Strips one array level, because the length is printed after the name: an array of 8 float4
    // keeps the element type as text and 8 as arrayCount.
    if (type != nullptr && type->category == IRTC_Array) {
        entry.kind = SHADER_RESOURCE_UNIFORM_ARRAY;
        entry.arrayCount = type->count;
        type = type->element;
    }
    entry.typeText = typeName(type, typeFlavour(walk.kind));
    walk.resources.push_back(entry);
}

// Blocks inside an instruction are visited before the instruction itself. This order decides the
// binding numbers, so changing it renumbers the samplers. Blocks nested deeper than MaxBlockDepth
// are passed over, which bounds the recursion.
void collectResourceBindings(ResourceWalk& walk, const IRSection& section, uint32_t depth)
{
    if (depth > MaxBlockDepth)
        return;
    const IRProgram* program = section.getOwner();
    for (const uint32_t* instruction : section.getInstructions()) {
        forEachNestedBlock(section, instruction,
                           [&](const IRSection& inner) { collectResourceBindings(walk, inner, depth + 1); });
        const uint32_t* sources = irSources(instruction);
        // The source count is tested before sources[0] is read, and the index is checked against
        // the constant table before getConstant uses it.
        if (instruction[0] != IROp::GLOBALREF || irSourceCount(instruction) < 1 || !isConstantOperand(sources[0]) ||
            constantIndex(sources[0]) >= program->getConstantCount())
            continue;
        const IRConstant& global = program->getConstant(constantIndex(sources[0]));
        if (global.kind != IRCK_Symbol || global.payload.pointer == nullptr)
            continue;
        const auto* symbol = static_cast<const TSymbol*>(global.payload.pointer);
        if (!symbol->isVariable() || std::find(walk.handled.begin(), walk.handled.end(), symbol) != walk.handled.end())
            continue;
        walk.handled.push_back(symbol);
        addResourceBinding(walk, *static_cast<const TVariable*>(symbol), program->getRegistry());
    }
}
} // namespace

// Entries are appended to what the vector holds, while sampler numbers start at 0 on each call.
// For Metal the system values come first, taken from the members of struct parameters, and they
// use up no number.
void ShaderCodeEmitter::collectStageResources(const IRProgram& program, ShaderTargetKind kind,
                                              std::vector<ShaderResourceBinding>& resources)
{
    if (kind == SHADER_TARGET_METAL) {
        for (const IRParameter& parameter : program.getParameters()) {
            if (parameter.name == "$rv" || parameter.qualifier == QualOut || parameter.type == nullptr ||
                parameter.type->category != IRTC_Struct || parameter.type->structure == nullptr)
                continue;
            for (const IRStructMember& member : parameter.type->structure->members) {
                const SystemValueInfo* row = findSystemValue(member.getSemantic());
                if (row == nullptr || !row->metalArgument)
                    continue;
                ShaderResourceBinding entry;
                entry.kind = SHADER_RESOURCE_SYSTEM_VALUE;
                entry.name = member.name;
                entry.typeText = row->metalType;
                // Keeps a pointer to the row so that emitMetalResources can read its attribute
                // later; the row must outlive the list.
                entry.systemValue = row;
                resources.push_back(entry);
            }
        }
    }
    // Guards front() below. It stands after the Metal part, so a program without sections still
    // reports its system values.
    if (program.getSections().empty())
        return;
    ResourceWalk walk{kind, resources, {}, 0};
    collectResourceBindings(walk, *program.getSections().front(), 0);
}

void ShaderCodeEmitter::emitResourceDeclarations(const std::vector<ShaderResourceBinding>& resources,
                                                 ShaderTargetKind kind, bool vertex, ChunkedTextBuffer& sink)
{
    for (size_t position = 0; position < resources.size(); ++position) {
        const ShaderResourceBinding& entry = resources[position];
        const char* type = entry.typeText.c_str();
        const char* name = entry.name.c_str();
        switch (entry.kind) {
        case SHADER_RESOURCE_SAMPLER:
            // HLSL and Vulkan use the number counted at collection, whereas plain GLSL uses the
            // entry's place in the whole list: with a uniform followed by two samplers, GLSL
            // writes bindings 1 and 2, Vulkan 0 and 1. Reordering the list therefore changes the
            // GLSL text. Vulkan puts samplers in set 2 for the vertex stage and set 1 otherwise,
            // apart from the constant buffers in set 0.
            if (kind == SHADER_TARGET_HLSL)
                sink.appendFormatted("uniform %s %s_Sampler : register(s[%u]);\n", type, name, entry.binding);
            else if (kind == SHADER_TARGET_CONSOLE_HLSL)
                sink.appendFormatted("uniform %s %s_Sampler : register(s%u);\n", type, name, entry.binding);
            else if (kind == SHADER_TARGET_GLSL)
                sink.appendFormatted("layout(binding = %d) uniform %s %s;\n", static_cast<int>(position), type, name);
            else if (kind == SHADER_TARGET_GLSL_ES)
                sink.appendFormatted("uniform %s %s;\n", type, name);
            else if (kind == SHADER_TARGET_VULKAN_GLSL)
                sink.appendFormatted("layout(set = %d, binding = %d) uniform %s %s;\n", vertex ? 2 : 1,
                                     static_cast<int>(entry.binding), type, name);
            break;
        case SHADER_RESOURCE_TEXTURE:
            if (kind == SHADER_TARGET_HLSL)
                sink.appendFormatted("uniform %s %s_Texture : register(t[%u]);\n", type, name, entry.binding);
            else if (kind == SHADER_TARGET_CONSOLE_HLSL)
                sink.appendFormatted("uniform %s %s_Texture : register(t%u);\n", type, name, entry.binding);
            break;
        case SHADER_RESOURCE_UNIFORM:
            sink.appendFormatted("%s %s;\n", type, name);
            break;
        case SHADER_RESOURCE_UNIFORM_ARRAY:
            sink.appendFormatted("%s %s[%u];\n", type, name, entry.arrayCount);
            break;
        default:
            break;
        }
    }
}

// Each item begins with a comma, so the text must follow a parameter already in the list. Without
// withAttributes the same parameters come in the same order, but bare.
void ShaderCodeEmitter::emitMetalResources(const std::vector<ConstantBufferLayout>& constantBuffers,
                                           const std::vector<ShaderResourceBinding>& resources, bool withAttributes,
                                           ChunkedTextBuffer& sink)
{
    for (size_t position = 0; position < constantBuffers.size(); ++position) {
        const char* name = constantBuffers[position].getName().c_str();
        // Constant buffers take buffer indices from 4 upward, so the third gets [[buffer(6)]]. The
        // type name must match the CB_ struct that emitConstantBufferBlock writes.
        if (withAttributes)
            sink.appendFormatted(", constant CB_%s& %s [[buffer(%d)]]", name, name, static_cast<int>(4 + position));
        else
            sink.appendFormatted(", constant CB_%s& %s", name, name);
    }
    for (const ShaderResourceBinding& entry : resources) {
        // This compares enum positions, so the order of the enumerators matters: a kind moved
        // between these two would be printed as a parameter.
        if (entry.kind < SHADER_RESOURCE_SAMPLER || entry.kind > SHADER_RESOURCE_SYSTEM_VALUE)
            continue;
        // A texture and its sampler have the same name in the list, and the prefix keeps the two
        // parameters distinct, as in Diffuse and Sampler_Diffuse.
        const char* prefix = entry.kind == SHADER_RESOURCE_SAMPLER        ? "Sampler_"
                             : entry.kind == SHADER_RESOURCE_SYSTEM_VALUE ? "SysVar_"
                                                                          : "";
        std::string attribute;
        if (withAttributes) {
            if (entry.kind == SHADER_RESOURCE_SYSTEM_VALUE)
                attribute = std::string("[[") + (entry.systemValue != nullptr ? entry.systemValue->metalAttribute : "") +
                            "]]";
            else
                attribute = (entry.kind == SHADER_RESOURCE_SAMPLER ? "[[sampler(" : "[[texture(") +
                            std::to_string(entry.binding) + ")]]";
        }
        sink.appendFormatted(", %s %s%s %s", entry.typeText.c_str(), prefix, entry.name.c_str(), attribute.c_str());
    }
}

// The number becomes the register or binding. Metal leaves it out, since there the index comes
// from the buffer's position in emitMetalResources. The members follow in layout order.
void ShaderCodeEmitter::emitConstantBufferBlock(const ConstantBufferLayout& layout, uint32_t number,
                                                ShaderTargetKind kind, ChunkedTextBuffer& sink)
{
    const std::string& name = layout.getName();
    const bool glsl = isGlslKind(kind);
    const bool metal = kind == SHADER_TARGET_METAL;
    switch (kind) {
    case SHADER_TARGET_HLSL:
        sink.append(("cbuffer " + name + " : register(b" + std::to_string(number) + ")\n{\n").c_str());
        break;
    case SHADER_TARGET_CONSOLE_HLSL:
        sink.append(("ConstantBuffer " + name + " : register(b" + std::to_string(number) + ")\n{\n").c_str());
        break;
    case SHADER_TARGET_METAL:
        sink.append(("struct CB_" + name + "\n{\n").c_str());
        break;
    case SHADER_TARGET_VULKAN_GLSL:
        sink.append(("layout (std140, column_major, set = 0, binding = " + std::to_string(number) + ") uniform " +
                     name + "\n{\n")
                        .c_str());
        break;
    case SHADER_TARGET_GLSL:
    case SHADER_TARGET_GLSL_ES:
        sink.append(
            ("layout (std140, column_major, binding = " + std::to_string(number) + ") uniform " + name + "\n{\n")
                .c_str());
        break;
    default:
        // Leaves before any text is written, so no members appear without a block header.
        return;
    }
    uint32_t padding = 1;
    bool previousThree = false;
    for (uint32_t index = 0; index < layout.getNumEntries(); ++index) {
        const ConstantBufferEntry& entry = layout.getEntry(index);
        const char* member = entry.name.c_str();
        std::string array;
        if (entry.arrayCount > 0)
            array = '[' + std::to_string(entry.arrayCount) + ']';
        const int rows = entry.rows;
        const int columns = entry.columns;
        bool three = false;
        if (metal && metalRowArray(entry)) {
            // One float4 per 16-byte row of the layout, so that Metal reads the bytes the CPU wrote.
            const uint32_t count = (entry.rows > 0 ? entry.rows : 1u) * (entry.arrayCount > 0 ? entry.arrayCount : 1u);
            // A zero row or array count is taken as 1. A 4-row matrix in an array of 3 becomes 4 *
            // 3 = 12 rows, so element 2 starts at index 8.
            sink.appendFormatted("    float4 %s[%u];\n", member, count);
        } else if (rows > 0) {
            // GLSL and Metal name the column count first, HLSL the row count. An entry of 3 rows
            // and 4 columns printed as mat3x4 thus has 3 columns of 4 floats, which matches the
            // bytes of row_major float3x4; shader code sees it transposed.
            if (glsl && rows == columns)
                sink.appendFormatted("    mat%d %s%s%s;\n", columns, "", member, array.c_str());
            else if (glsl)
                sink.appendFormatted("    mat%dx%d %s%s%s;\n", rows, columns, "", member, array.c_str());
            else if (metal)
                sink.appendFormatted("    float%dx%d %s%s%s;\n", rows, columns, "", member, array.c_str());
            else
                sink.appendFormatted("    row_major float%dx%d %s%s%s;\n", rows, columns, "", member, array.c_str());
        } else if (columns <= 1) {
            sink.appendFormatted("    float %s%s%s;\n", "", member, array.c_str());
        } else if (glsl) {
            sink.appendFormatted("    vec%d %s%s%s;\n", columns, "", member, array.c_str());
        } else if (metal && columns == 3) {
            // A Metal float3 takes 16 bytes, so packed_float3 with 12 is used to let a following
            // float fill the last 4. When another three-component vector follows instead, a filler
            // float takes that place: the first vector is at offset 0, padding1 at 12 and the
            // second at 16. The counter keeps the filler names distinct.
            if (previousThree)
                sink.appendFormatted("    float padding%u;\n", padding++);
            sink.appendFormatted("    packed_float%d %s%s%s;\n", 3, "", member, array.c_str());
            three = true;
        } else {
            sink.appendFormatted("    float%d %s%s%s;\n", columns, "", member, array.c_str());
        }
        // Any other kind of member clears the flag, so filler is added only between two directly
        // adjacent packed vectors.
        previousThree = three;
    }
    sink.append("};\n\n");
}
