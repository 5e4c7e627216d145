/*
 * Writes the parts of a shader text that depend on the stage interface: the structure definitions,
 * the GLSL stage variables with their main, and the Metal output structure with its entry
 * function. The caller first has scanOutputUsage record which outputs a program writes, then
 * passes that record to the methods that declare them. Semantics are looked up in two tables here,
 * and member names go through targetName so that they agree wherever they are printed. The main
 * and entry functions call the program's own function by name, so that function must be declared
 * earlier in the text.
 */
#include "base/shader/ir/ShaderCodeEmitter.h"

#include "base/render/ConstantBufferLayout.h"
#include "base/shader/frontend/ShaderType.h"
#include "base/shader/ir/IRProgram.h"
#include "base/shader/ir/IRTargetText.h"
#include "base/shader/ir/SemanticLinkTable.h"
#include "base/shader/ir/ShaderCodeEmitterText.h"
#include "base/string/ChunkedTextBuffer.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string_view>

using namespace emitter_text;

namespace
{
// One row per system value, with its spelling for each target. A null type means that the member
// keeps its declared type, as the position does; the vertex and instance ids replace it, for
// example with "uint" in HLSL.
constexpr SystemValueInfo SystemValues[] = {
    {"BX_OUT_POSITION", "SV_POSITION", nullptr, "S_POSITION", nullptr, "position", nullptr, false,
     "gl_FragCoord", "gl_Position", nullptr, "gl_FragCoord", "gl_Position", nullptr, "POSITION"},
    {"BX_SYSTEM_VERTEXID", "SV_VERTEXID", "uint", "S_VERTEX_ID", "uint", "vertex_id", "uint", true,
     "gl_VertexID", "gl_VertexID", "int", "gl_VertexIndex", "gl_VertexIndex", "int", "VERTEXID"},
    {"BX_SYSTEM_INSTANCEID", "SV_INSTANCEID", "uint", "S_INSTANCE_ID", "uint", "instance_id", "uint", true,
     "gl_InstanceID", "gl_InstanceID", "int", "gl_InstanceIndex", "gl_InstanceIndex", "int", "INSTANCEID"},
};

// The position in this list is the attribute location, and also the bit in the mask that
// emitStructDefinitions returns. Reordering it renumbers the vertex attributes: BX_ATTR_NORMAL is
// location 2, BX_ATTR_TANGENT location 9.
constexpr const char* AttributeSemantics[] = {
    "BX_ATTR_POSITION",  "BX_ATTR_BLENDWEIGHT", "BX_ATTR_NORMAL",    "BX_ATTR_COLOR0",
    "BX_ATTR_BLENDINDICES", "BX_ATTR_TEXCOORD0", "BX_ATTR_TEXCOORD1", "BX_ATTR_TEXCOORD2",
    "BX_ATTR_TEXCOORD3", "BX_ATTR_TANGENT",
};
} // namespace

const SystemValueInfo* ShaderCodeEmitter::findSystemValue(const char* semantic)
{
    // The prefix test turns away null and ordinary semantics such as "TEXCOORD0" before the table
    // is searched. An attribute semantic passes the test but matches no row, so it also answers
    // null.
    if (semantic == nullptr || std::strncmp(semantic, "BX_", 3) != 0)
        return nullptr;
    for (const SystemValueInfo& row : SystemValues)
        if (std::strcmp(row.name, semantic) == 0)
            return &row;
    return nullptr;
}

// Answers 0 to 9 for a known attribute. The value 10, one past the list, means none, so callers
// must test for it before shifting or indexing.
uint32_t ShaderCodeEmitter::attributeLocation(const char* semantic)
{
    if (semantic == nullptr)
        return 10;
    for (uint32_t i = 0; i < 10; ++i)
        if (std::strcmp(AttributeSemantics[i], semantic) == 0)
            return i;
    return 10;
}

// ---- output usage ----

namespace
{
// Collects the outputs written in this section and in the blocks nested in it. A write inside a
// branch counts like any other, because the output has to be declared even if the branch is not
// taken.
void scanSection(const IRSection& section, ShaderOutputUsage& usage, uint32_t depth)
{
    // Bounds the recursion: sections deeper than MaxBlockDepth add nothing to the usage.
    if (depth > MaxBlockDepth)
        return;
    const IRProgram* program = section.getOwner();
    for (const uint32_t* instruction : section.getInstructions()) {
        forEachNestedBlock(section, instruction,
                           [&](const IRSection& inner) { scanSection(inner, usage, depth + 1); });
        const uint32_t* sources = irSources(instruction);
        const uint32_t count = irSourceCount(instruction);
        switch (instruction[0]) {
        case IROp::SETCOLOROUTPUT: {
            // Only an index that can be resolved to a constant from 0 to 3 marks a color output.
            // The start value -1 fails the range test.
            int32_t index = -1;
            if (count >= 1 && ShaderCodeEmitter::constantInt(*program, sources[0], index) && index >= 0 && index < 4)
                usage.color[index] = true;
            break;
        }
        case IROp::SETDEPTHOUTPUT:
            usage.depth = true;
            break;
        case IROp::SETSAMPLEMASKOUTPUT:
            usage.sampleMask = true;
            break;
        default:
            break;
        }
    }
}

const IRStructType* structOf(const IRType* type)
{
    // Parameters may be passed by reference, so references are peeled off first. An array of
    // structures is not looked into and answers null.
    while (type != nullptr && type->category == IRTC_Reference)
        type = type->element;
    return type != nullptr && type->category == IRTC_Struct ? type->structure : nullptr;
}

// The struct-typed input parameter and the struct of the return value.
const IRParameter* structInput(const IRProgram& program)
{
    // The first match wins. The return value, which is listed among the parameters as "$rv", and
    // pure outputs are passed over.
    for (const IRParameter& parameter : program.getParameters())
        if (parameter.name != "$rv" && parameter.qualifier != QualOut && structOf(parameter.type) != nullptr)
            return &parameter;
    return nullptr;
}

const IRStructType* returnStruct(const IRProgram& program)
{
    // The return value is recognised only in first place. Null means either that there is none or
    // that it is not a structure, which hasReturnValue tells apart.
    const std::vector<IRParameter>& parameters = program.getParameters();
    return !parameters.empty() && parameters[0].name == "$rv" ? structOf(parameters[0].type) : nullptr;
}

bool hasReturnValue(const IRProgram& program)
{
    const std::vector<IRParameter>& parameters = program.getParameters();
    return !parameters.empty() && parameters[0].name == "$rv";
}
} // namespace

// Finds the integer behind an operand, which is either a constant itself or a register filled by a
// single move from one. On failure it answers false and leaves the value untouched.
bool ShaderCodeEmitter::constantInt(const IRProgram& program, uint32_t operand, int32_t& value)
{
    uint32_t constant = operand;
    if (!isConstantOperand(operand)) {
        // The optimiser may leave the index in a register written once from a constant.
        uint32_t writes = 0;
        std::vector<const IRSection*> pending;
        for (const std::unique_ptr<IRSection>& section : program.getSections())
            pending.push_back(section.get());
        // Every write in the program's section list is counted, whatever the instruction, because
        // a second write could give the register another value.
        for (const IRSection* section : pending)
            for (const uint32_t* instruction : section->getInstructions())
                for (uint32_t d = 0; d < irDestinationCount(instruction); ++d)
                    if (irDestinations(instruction)[d] == operand) {
                        ++writes;
                        if (instruction[0] == IROp::MOV && irSourceCount(instruction) == 1)
                            constant = irSources(instruction)[0];
                    }
        // A single write by something other than a move leaves "constant" as the register, and a
        // move from another register is not followed further; both fail the test below.
        if (writes != 1)
            return false;
    }
    if (!isConstantOperand(constant) || constantIndex(constant) >= program.getConstantCount())
        return false;
    const IRConstant& entry = program.getConstant(constantIndex(constant));
    // Float and bool constants are refused rather than converted.
    if (entry.kind != IRCK_Int)
        return false;
    value = entry.payload.i;
    return true;
}

void ShaderCodeEmitter::scanOutputUsage(const IRProgram& program, ShaderOutputUsage& usage)
{
    // The record is cleared first, so one object can serve several programs. The scan starts at
    // the first section and reaches the others through the blocks nested in it.
    usage = ShaderOutputUsage();
    if (!program.getSections().empty())
        scanSection(*program.getSections().front(), usage, 0);
}

// ---- struct definitions ----

namespace
{
// Sorted. Words of GLSL 4.50 and ES 3.20 (keywords and reserved), with the built-in functions
// the GLSL texts call, which a variable of the name would hide.
constexpr std::string_view GlslReserved[] = {
    "active", "asm", "atomic_uint", "attribute", "bool", "break", "buffer", "bvec2", "bvec3", "bvec4", "case", "cast",
    "centroid", "clamp", "class", "coherent", "common", "const", "continue", "dFdx", "dFdy", "default", "discard",
    "dmat2", "dmat3", "dmat4", "do", "double", "dvec2", "dvec3", "dvec4", "else", "enum", "equal", "extern",
    "external", "false", "filter", "fixed", "flat", "float", "for", "fract", "fvec2", "fvec3", "fvec4", "goto",
    "greaterThan", "greaterThanEqual", "half", "highp", "hvec2", "hvec3", "hvec4", "if", "iimage2D", "image2D", "in",
    "inline", "inout", "input", "int", "intBitsToFloat", "interface", "invariant", "inversesqrt", "isampler2D",
    "isampler3D", "isamplerCube", "ivec2", "ivec3", "ivec4", "layout", "lessThan", "lessThanEqual", "long", "lowp",
    "main", "mat2", "mat2x2", "mat2x3", "mat2x4", "mat3", "mat3x2", "mat3x3", "mat3x4", "mat4", "mat4x2", "mat4x3",
    "mat4x4", "mediump", "mix", "namespace", "noinline", "noperspective", "not", "notEqual", "out", "output",
    "partition", "patch", "precise", "precision", "public", "readonly", "resource", "restrict", "return", "sample",
    "sampler1D", "sampler2D", "sampler2DArray", "sampler2DMS", "sampler2DShadow", "sampler3D", "sampler3DRect",
    "samplerBuffer", "samplerCube", "shared", "short", "sizeof", "smooth", "static", "struct", "subroutine", "superp",
    "switch", "template", "texelFetch", "texture", "textureGather", "textureGrad", "textureLod", "textureProj",
    "textureQueryLevels", "textureQueryLod", "textureSize", "this", "true", "typedef", "uint", "uniform", "union",
    "unsigned", "usampler2D", "using", "uvec2", "uvec3", "uvec4", "varying", "vec2", "vec3", "vec4", "void",
    "volatile", "while", "writeonly",
};
// HLSL keywords and reserved words.
constexpr std::string_view HlslReserved[] = {
    "AppendStructuredBuffer", "BlendState", "Buffer", "ByteAddressBuffer", "CompileShader", "ComputeShader",
    "ConsumeStructuredBuffer", "DepthStencilState", "DepthStencilView", "DomainShader", "GeometryShader",
    "Hullshader", "InputPatch", "LineStream", "NULL", "OutputPatch", "PixelShader", "PointStream",
    "RWBuffer", "RWByteAddressBuffer", "RWStructuredBuffer", "RWTexture1D", "RWTexture2D", "RWTexture3D",
    "RasterizerState", "RenderTargetView", "SamplerComparisonState", "SamplerState", "StructuredBuffer",
    "Texture1D", "Texture2D", "Texture2DArray", "Texture2DMS", "Texture3D", "TextureCube", "TriangleStream",
    "VertexShader", "asm", "asm_fragment", "auto", "bool", "break", "case", "catch", "cbuffer", "centroid", "char",
    "class", "column_major", "compile", "compile_fragment", "const", "const_cast", "continue", "default", "delete",
    "discard", "do", "double", "dword", "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false",
    "float", "for", "friend", "fxgroup", "goto", "groupshared", "half", "if", "in", "inline", "inout", "int",
    "interface", "line", "lineadj", "linear", "long", "matrix", "min10float", "min12int", "min16float", "min16int",
    "min16uint", "mutable", "namespace", "new", "nointerpolation", "noperspective", "operator", "out",
    "packoffset", "pass", "pixelfragment", "point", "precise", "private", "protected", "public", "register",
    "reinterpret_cast", "return", "row_major", "sample", "sampler", "shared", "short", "signed", "sizeof", "snorm",
    "stateblock", "stateblock_state", "static", "static_cast", "string", "struct", "switch", "tbuffer",
    "technique", "technique10", "technique11", "template", "texture", "this", "throw", "triangle", "triangleadj",
    "true", "try", "typedef", "typename", "uint", "uniform", "union", "unorm", "unsigned", "using", "vector",
    "vertexfragment", "virtual", "void", "volatile", "while",
};
// C++ keywords, Metal's own words and the library names a Metal text uses unqualified.
constexpr std::string_view MetalReserved[] = {
    "alignas", "alignof", "and", "and_eq", "as_type", "asm", "auto", "bitand", "bitor", "bool", "break", "case",
    "catch", "char", "char16_t", "char32_t", "class", "compl", "const", "const_cast", "constant", "constexpr",
    "continue", "decltype", "default", "delete", "depth2d", "device", "discard_fragment", "do", "double",
    "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false", "float", "for", "fragment", "friend",
    "goto", "half", "if", "inline", "int", "kernel", "level", "long", "metal", "mutable", "namespace", "new",
    "noexcept", "not", "not_eq", "nullptr", "operator", "or", "or_eq", "private", "protected", "public", "register",
    "reinterpret_cast", "return", "sampler", "select", "short", "signed", "sizeof", "static", "static_assert",
    "static_cast", "struct", "switch", "template", "texture2d", "this", "thread", "thread_local", "threadgroup",
    "throw", "true", "try", "typedef", "typeid", "typename", "uchar", "uint", "union", "unsigned", "ushort", "using",
    "vertex", "virtual", "void", "volatile", "wchar_t", "while", "xor", "xor_eq",
};

// Binary search needs each list in byte order, where capitals come before underscores and those
// before small letters. A word added out of place may be missed, or may hide others.
template <size_t N>
bool reserved(const std::string_view (&words)[N], const std::string& name)
{
    return std::binary_search(std::begin(words), std::end(words), std::string_view(name));
}
} // namespace

// Appends an underscore to a name the target language reserves, so "sample" becomes "sample_" in
// GLSL and HLSL but stays as it is for Metal. Declarations and uses must both come through here,
// or they would differ.
std::string ShaderCodeEmitter::targetName(ShaderTargetKind kind, const std::string& name)
{
    bool taken = false;
    // GLSL keeps the whole "gl_" prefix for itself, so names that begin with it are changed too.
    if (isGlslKind(kind))
        taken = reserved(GlslReserved, name) || name.compare(0, 3, "gl_") == 0;
    else if (kind == SHADER_TARGET_METAL)
        taken = reserved(MetalReserved, name);
    else
        taken = reserved(HlslReserved, name);
    return taken ? name + "_" : name;
}

// Prints the registry's structures in the target's syntax and returns a mask of the vertex
// attribute locations they use. A structure with BX_ATTR_POSITION and BX_ATTR_NORMAL gives bits 0
// and 2, so 5.
uint32_t ShaderCodeEmitter::emitStructDefinitions(const IRTypeRegistry& registry, ChunkedTextBuffer& sink,
                                                  ShaderTargetKind kind)
{
    const bool glsl = isGlslKind(kind);
    const bool metal = kind == SHADER_TARGET_METAL;
    const uint32_t flavour = typeFlavour(kind);
    uint32_t mask = 0;
    for (const IRStructType* structure : registry.getStructTypes()) {
        // The GLSL kinds pass stage data through separate variables, so the stage structures are
        // not printed. Their members are still visited, because the returned mask must include
        // their attributes.
        const bool printed = !(glsl && isStageStructName(structure->name));
        if (printed) {
            sink.appendFormatted("struct %s\n{\n", structure->name.c_str());
            sink.changeIndent(4);
        }
        uint32_t lines = 0;
        for (uint32_t index = 0; index < structure->members.size(); ++index) {
            const IRStructMember& member = structure->members[index];
            const char* semantic = member.getSemantic();
            std::string semanticText;
            const char* systemType = nullptr;
            bool skip = false;
            if (semantic != nullptr && std::strncmp(semantic, "BX_ATTR_", 8) == 0) {
                const uint32_t location = attributeLocation(semantic);
                if (location < 10)
                    mask |= 1u << location;
                if (metal) {
                    semanticText = "[[ attribute(" + std::to_string(location < 10 ? location : 0) + ") ]]";
                } else if (std::strcmp(semantic, "BX_ATTR_BLENDWEIGHT") == 0) {
                    const bool plural = kind == SHADER_TARGET_GLSL || kind == SHADER_TARGET_CONSOLE_HLSL ||
                                        kind == SHADER_TARGET_VULKAN_GLSL;
                    semanticText = plural ? "BLENDWEIGHTS" : "BLENDWEIGHT";
                } else {
                    // Drops the 8 characters of "BX_ATTR_", so BX_ATTR_TEXCOORD1 is printed as
                    // TEXCOORD1.
                    semanticText = semantic + 8;
                }
            } else if (const SystemValueInfo* row = findSystemValue(semantic)) {
                if (kind == SHADER_TARGET_HLSL) {
                    semanticText = row->hlslSemantic;
                    systemType = row->hlslType;
                } else if (kind == SHADER_TARGET_CONSOLE_HLSL) {
                    semanticText = row->consoleSemantic;
                    systemType = row->consoleType;
                } else if (metal) {
                    // Metal takes the vertex and instance ids as arguments of the entry function,
                    // so the structure gets no line for them.
                    skip = row->metalArgument;
                    semanticText = std::string("[[ ") + row->metalAttribute + " ]]";
                    systemType = row->metalType;
                } else {
                    semanticText = row->suffix;
                    systemType = kind == SHADER_TARGET_VULKAN_GLSL ? row->vulkanType : glsl ? row->glslType : nullptr;
                }
            } else if (semantic != nullptr && !glsl && !metal) {
                // The HLSL kinds take any other semantic as written (TEXCOORD0, COLOR0, ...).
                semanticText = semantic;
            }
            // This comes after the semantic is handled, so that attributes of unprinted structures
            // have already reached the mask.
            if (skip || !printed)
                continue;
            const SemanticLinkEntry* link =
                structure->linkTable != nullptr ? structure->linkTable->findEntry(index) : nullptr;
            // A member packed into another's location travels inside that member's line.
            if (link != nullptr && link->shares != nullptr)
                continue;
            const std::string memberName = targetName(kind, member.name);
            const std::string declaration = declarationText(member.type, memberName, flavour);
            // A packed location is printed as one vector wide enough for everything in it, under a
            // name made from the location instead of the member's. If a 3-component member at
            // location 2 shares it with a scalar, packedCount is 4 and the line is "vec4
            // texcoord2;" in GLSL and "float4 texcoord2 : TEXCOORD2;" in HLSL.
            if (link != nullptr && link->packedCount > 0) {
                const uint32_t n = link->packedCount;
                if (glsl)
                    n == 1 ? sink.appendFormatted("float texcoord%u;\n", link->location)
                           : sink.appendFormatted("vec%u texcoord%u;\n", n, link->location);
                else if (metal)
                    n == 1 ? sink.appendFormatted("float texcoord%u %s;\n", link->location, semanticText.c_str())
                           : sink.appendFormatted("float%u texcoord%u %s;\n", n, link->location, semanticText.c_str());
                else
                    sink.appendFormatted("float%u texcoord%u : TEXCOORD%u;\n", n, link->location, link->location);
            } else if (link != nullptr) {
                // A member with whole locations of its own keeps its name and type; in HLSL its
                // semantic carries the first location.
                if (glsl)
                    sink.appendFormatted("%s;\n", declaration.c_str());
                else if (metal)
                    sink.appendFormatted("%s %s;\n", declaration.c_str(), semanticText.c_str());
                else
                    sink.appendFormatted("%s : TEXCOORD%u;\n", declaration.c_str(), link->location);
            } else if (systemType != nullptr) {
                // The type from the table replaces the declared one, so an HLSL vertex id is
                // printed as "uint name : SV_VERTEXID;".
                if (glsl)
                    sink.appendFormatted("%s %s;\n", systemType, memberName.c_str());
                else if (metal)
                    sink.appendFormatted("%s %s %s;\n", systemType, memberName.c_str(), semanticText.c_str());
                else
                    sink.appendFormatted("%s %s : %s;\n", systemType, memberName.c_str(), semanticText.c_str());
            } else if (semantic != nullptr && !semanticText.empty() && !glsl && !metal) {
                sink.appendFormatted("%s : %s;\n", declaration.c_str(), semanticText.c_str());
            } else if (metal) {
                sink.appendFormatted("%s %s;\n", declaration.c_str(), semanticText.c_str());
            } else {
                sink.appendFormatted("%s;\n", declaration.c_str());
            }
            ++lines;
        }
        if (!printed)
            continue;
        // GLSL does not allow a structure without members, so one that printed no line gets a
        // placeholder.
        if (glsl && lines == 0)
            sink.appendFormatted("float empty;\n");
        sink.changeIndent(-4);
        sink.appendFormatted("};\n\n");
    }
    return mask;
}

// ---- GLSL interface and main ----

void ShaderCodeEmitter::emitGlslInterface(const IRProgram& program, ChunkedTextBuffer& sink, bool vertex,
                                          const ShaderOutputUsage& usage, bool glslEs)
{
    // ES has no default precision for float in fragment texts nor for most sampler types.
    if (glslEs)
        sink.append("precision highp float;\nprecision highp int;\nprecision highp sampler2D;\n"
                    "precision highp sampler3D;\nprecision highp samplerCube;\nprecision highp sampler2DShadow;\n"
                    "precision highp sampler2DArray;\nprecision highp sampler2DMS;\nprecision highp samplerBuffer;\n"
                    "precision highp isampler2D;\nprecision highp isampler3D;\nprecision highp isamplerCube;\n"
                    "precision highp isamplerBuffer;\nprecision highp usampler2D;\n");
    // A vertex input is an attribute, a fragment input an interpolated value. The vertex output
    // below uses the same "BXSC_Interp_" prefix as the fragment input, since the two stages are
    // matched through these declarations.
    if (const IRParameter* input = structInput(program))
        emitGlslInterfaceDeclarations(*structOf(input->type), sink, true,
                                      vertex ? "BXSC_Attribute_" : "BXSC_Interp_", false, glslEs);
    if (vertex)
        if (const IRStructType* output = returnStruct(program))
            emitGlslInterfaceDeclarations(*output, sink, false, "BXSC_Interp_", false, glslEs);
    // Only the color outputs the program writes are declared, each at the location of its index.
    for (uint32_t i = 0; i < 4; ++i)
        if (usage.color[i])
            sink.appendFormatted("layout(location = %u) out vec4 BX_COLOR_OUTPUT_%u;\n", i, i);
}

// Writes a main that does nothing but call the program's function with the stage variables as
// arguments. Those of the returned structure come first, then the inputs, so the function must
// take its parameters in that order.
void ShaderCodeEmitter::emitGlslMain(const IRProgram& program, ChunkedTextBuffer& sink, ShaderTargetKind kind,
                                     bool vertex)
{
    sink.appendFormatted("void main(void)\n{\n");
    sink.changeIndent(4);
    std::string outputs;
    std::string inputs;
    bool first = true;
    if (const IRStructType* output = returnStruct(program))
        appendInterfaceArgumentList(*output, outputs, false, kind, "BXSC_Interp_", first);
    // The flag is reset because the two lists are built separately; the comma between them is
    // added below, and only when neither is empty.
    first = true;
    if (const IRParameter* input = structInput(program))
        appendInterfaceArgumentList(*structOf(input->type), inputs, true, kind,
                                    vertex ? "BXSC_Attribute_" : "BXSC_Interp_", first);
    // The call is indented in both cases, so the text reads as one body.
    sink.appendFormatted("%s", "");
    sink.changeIndent(-4);
    std::string call = program.getName() + "(" + outputs;
    if (!outputs.empty() && !inputs.empty())
        call += ", ";
    call += inputs + ");\n}\n\n";
    sink.append(call.c_str());
}

// ---- Metal output struct and entry ----

void ShaderCodeEmitter::emitMetalOutputStruct(const ShaderOutputUsage& usage, ChunkedTextBuffer& sink)
{
    // The fields follow the usage record, so a program that writes color 0 and depth gets
    // BX_COLOR_OUTPUT_0 and BX_DEPTH_OUTPUT and no others. The entry function of a fragment
    // program returns this structure.
    sink.appendFormatted("struct BXSC_FS_OUTPUT\n{\n");
    sink.changeIndent(4);
    for (uint32_t i = 0; i < 4; ++i)
        if (usage.color[i])
            sink.appendFormatted("float4 BX_COLOR_OUTPUT_%u [[color(%u)]];\n", i, i);
    if (usage.depth)
        sink.appendFormatted("float BX_DEPTH_OUTPUT [[depth(any)]];\n");
    if (usage.sampleMask)
        sink.appendFormatted("uint BX_SAMPLE_MASK_OUTPUT [[sample_mask]];\n");
    sink.changeIndent(-4);
    sink.appendFormatted("};\n\n");
}

// Writes the function Metal starts the stage with. It receives the stage input, constant buffers
// and resources as arguments and hands them on to the program's function.
void ShaderCodeEmitter::emitMetalEntry(const IRProgram& program, ChunkedTextBuffer& sink,
                                       const std::vector<ConstantBufferLayout>& constantBuffers,
                                       const std::vector<ShaderResourceBinding>& resources, bool vertex)
{
    const IRParameter* input = structInput(program);
    const IRStructType* parameterStruct = input != nullptr ? structOf(input->type) : nullptr;
    const IRStructType* stageIn = parameterStruct;
    std::string argumentName = input != nullptr ? input->name : std::string();
    bool nested = false;
    // The input may be a wrapper that holds the real stage structure as a member. Then the inner
    // structure becomes the [[stage_in]] argument, named like the member; with several such
    // members the last one is taken.
    if (parameterStruct != nullptr)
        for (const IRStructMember& member : parameterStruct->members)
            if (const IRStructType* inner = structOf(member.type)) {
                stageIn = inner;
                argumentName = targetName(SHADER_TARGET_METAL, member.name);
                nested = true;
            }
    // A fragment entry returns the output structure whatever the program declares; a vertex entry
    // returns the program's own type, or void without a return value.
    std::string returnType = "void";
    if (!vertex)
        returnType = "BXSC_FS_OUTPUT";
    else if (hasReturnValue(program))
        returnType = typeName(program.getParameters()[0].type, 2);
    std::string head = std::string(vertex ? "vertex" : "fragment") + " " + returnType + " _main(";
    if (stageIn != nullptr)
        head += stageIn->name + " " + argumentName + " [[stage_in]]";
    sink.append(head.c_str());
    // The resource list goes into a buffer of its own because its start may have to be cut. It is
    // written to follow another argument, so without a stage input the two leading characters, its
    // separator, are removed.
    ChunkedTextBuffer arguments;
    emitMetalResources(constantBuffers, resources, true, arguments);
    std::string text;
    arguments.toString(text);
    if (stageIn == nullptr && text.size() >= 2)
        text.erase(0, 2);
    sink.append(text.c_str());
    sink.append(")\n{\n");
    sink.changeIndent(4);
    // The program's function expects the wrapper, so it is rebuilt as a local variable and the
    // received inner structure is assigned to its member.
    if (nested) {
        sink.appendFormatted("%s %s;\n", parameterStruct->name.c_str(), input->name.c_str());
        sink.appendFormatted("%s.%s = %s;\n", input->name.c_str(), argumentName.c_str(), argumentName.c_str());
    }
    // The condition mirrors the choice of return type above: only a vertex entry of type void
    // calls without returning.
    if (!vertex || hasReturnValue(program))
        sink.appendFormatted("return ");
    else
        sink.appendFormatted("%s", "");
    sink.changeIndent(-4);
    // The arguments go in a fixed order: the input, the constant buffers, then the resources in
    // list order. The program's function must declare its parameters in the same order.
    std::string call = program.getName() + "(";
    bool any = false;
    if (input != nullptr) {
        call += input->name;
        any = true;
    }
    for (const ConstantBufferLayout& layout : constantBuffers) {
        call += (any ? "," : "") + layout.getName();
        any = true;
    }
    for (const ShaderResourceBinding& resource : resources) {
        // The prefix keeps a sampler apart from a texture of the same name: a texture "diffuse" is
        // passed as diffuse, its sampler as Sampler_diffuse. Null marks the kinds that are not
        // passed, unlike the empty prefix of textures.
        const char* prefix = resource.kind == SHADER_RESOURCE_SAMPLER        ? "Sampler_"
                             : resource.kind == SHADER_RESOURCE_SYSTEM_VALUE ? "SysVar_"
                             : resource.kind == SHADER_RESOURCE_TEXTURE      ? ""
                                                                             : nullptr;
        if (prefix == nullptr)
            continue;
        // The flag puts a comma before each argument except the first, whichever of the three
        // groups that one comes from.
        call += (any ? "," : "") + std::string(prefix) + resource.name;
        any = true;
    }
    call += ");\n}\n\n";
    sink.append(call.c_str());
}
