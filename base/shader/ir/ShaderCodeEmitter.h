#pragma once

#include "base/render/ShaderTargetDesc.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class ChunkedTextBuffer;
class ConstantBufferLayout;
class IRProgram;
class IRSection;
class IRTypeRegistry;
struct IRType;
struct IRStructType;

// One system value of the stage interfaces and its names in each target language. Null
// types mean the member's own declared type.
struct SystemValueInfo
{
    const char* name;
    const char* hlslSemantic;
    const char* hlslType;
    const char* consoleSemantic;
    const char* consoleType;
    const char* metalAttribute;
    const char* metalType;
    bool metalArgument;
    const char* glslInputName;
    const char* glslOutputName;
    const char* glslType;
    const char* vulkanInputName;
    const char* vulkanOutputName;
    const char* vulkanType;
    const char* suffix;
};

// The outputs a stage writes: colours 0 to 3, depth, sample mask.
struct ShaderOutputUsage
{
    bool color[4] = {false, false, false, false};
    bool depth = false;
    bool sampleMask = false;
};

enum ShaderResourceKind : uint32_t
{
    SHADER_RESOURCE_UNIFORM = 0,
    SHADER_RESOURCE_UNIFORM_ARRAY = 1,
    SHADER_RESOURCE_SAMPLER = 2,
    SHADER_RESOURCE_TEXTURE = 3,
    SHADER_RESOURCE_SYSTEM_VALUE = 4,
};

// One entry of a stage's resource list.
struct ShaderResourceBinding
{
    uint32_t kind = SHADER_RESOURCE_UNIFORM;
    std::string name;     // the global's name; a system value's struct member name
    std::string typeText; // in the target's words
    uint32_t binding = 0;    // textures and samplers
    uint32_t arrayCount = 0; // uniform arrays
    const SystemValueInfo* systemValue = nullptr;
};

// A built-in call printed as a replacement text: "%n" stands for argument n.
struct BuiltinFunctionMapping
{
    const char* name;
    uint32_t argumentCount;
    const char* replacement;
    bool vertexOnly;
};

// Prints the optimised intermediate code of a program's two stages ("main_vp", "main_fp") as
// the texts of one target language. The compile driver calls the operations in its order,
// each into its own buffer, and splices the buffers into the two stage texts.
class ShaderCodeEmitter
{
public:
    // The row of a "BX_" system semantic, or null.
    static const SystemValueInfo* findSystemValue(const char* semantic);
    // 0-9 for the "BX_ATTR_" semantics, 10 for any other text.
    static uint32_t attributeLocation(const char* semantic);
    // A source name as the target may print it: a word the target reserves (a keyword, a
    // built-in it calls, "gl_" in GLSL) gets a trailing "_".
    static std::string targetName(ShaderTargetKind kind, const std::string& name);

    // The built-in call table of a kind (empty for None) and its row count.
    static const BuiltinFunctionMapping* builtinTable(ShaderTargetKind kind, uint32_t& count);

    // An int constant operand, or a register written once from one.
    static bool constantInt(const IRProgram& program, uint32_t operand, int32_t& value);
    // The outputs the stage function writes, through every branch and loop body.
    static void scanOutputUsage(const IRProgram& program, ShaderOutputUsage& usage);

    // GLSL kinds: the in/out declarations of one stage.
    static void emitGlslInterface(const IRProgram& program, ChunkedTextBuffer& sink, bool vertex,
                                  const ShaderOutputUsage& usage, bool glslEs);
    // Every structure of the compilation, in order; returns the vertex attribute mask.
    static uint32_t emitStructDefinitions(const IRTypeRegistry& registry, ChunkedTextBuffer& sink,
                                          ShaderTargetKind kind);
    // One constant-buffer block with its number among the printed blocks.
    static void emitConstantBufferBlock(const ConstantBufferLayout& layout, uint32_t number, ShaderTargetKind kind,
                                        ChunkedTextBuffer& sink);
    // Metal: the fragment output struct from the fragment stage's usage.
    static void emitMetalOutputStruct(const ShaderOutputUsage& usage, ChunkedTextBuffer& sink);
    // The utility definitions of the called built-ins (usedBuiltins: 124 bytes by operator code).
    static void emitPrelude(const uint8_t* usedBuiltins, ShaderTargetKind kind, ChunkedTextBuffer& sink);

    // The stage's textures, samplers, uniforms and (Metal) system-value arguments.
    static void collectStageResources(const IRProgram& program, ShaderTargetKind kind,
                                      std::vector<ShaderResourceBinding>& resources);
    static void emitResourceDeclarations(const std::vector<ShaderResourceBinding>& resources, ShaderTargetKind kind,
                                         bool vertex, ChunkedTextBuffer& sink);
    // Metal: the constant buffers and resources as arguments, with or without attributes.
    static void emitMetalResources(const std::vector<ConstantBufferLayout>& constantBuffers,
                                   const std::vector<ShaderResourceBinding>& resources, bool withAttributes,
                                   ChunkedTextBuffer& sink);

    // The stage function. constantBuffers are the printed blocks, in their order; reserved is
    // the driver's empty section, left as it is. False, with a log line, when the code holds
    // something no target text can express.
    static bool emitProgram(const IRProgram& program, ChunkedTextBuffer& output, ChunkedTextBuffer& reserved,
                            const std::vector<ConstantBufferLayout>& constantBuffers, ShaderTargetKind kind,
                            const std::vector<ShaderResourceBinding>& resources, const ShaderOutputUsage& usage,
                            bool vertex);
    // GLSL kinds: "void main(void)" calling the stage function.
    static void emitGlslMain(const IRProgram& program, ChunkedTextBuffer& sink, ShaderTargetKind kind, bool vertex);
    // Metal: the "vertex"/"fragment" entry function calling the stage function.
    static void emitMetalEntry(const IRProgram& program, ChunkedTextBuffer& sink,
                               const std::vector<ConstantBufferLayout>& constantBuffers,
                               const std::vector<ShaderResourceBinding>& resources, bool vertex);

private:
    struct RegisterText
    {
        std::string text;
        bool named = false;
    };

    ShaderCodeEmitter(const IRProgram& program, const std::vector<ConstantBufferLayout>& constantBuffers,
                      ShaderTargetKind kind, const std::vector<ShaderResourceBinding>& resources,
                      const ShaderOutputUsage& usage, bool vertex);

    bool emitFunctionBody(const IRSection& section);
    void emitInstruction(const uint32_t* instruction);
    void emitHeader(const uint32_t* instruction);
    void emitReturn(const uint32_t* instruction);
    void emitCall(const uint32_t* instruction);
    void assignRegister(uint32_t reg, const std::string* value);
    std::string accessPath(const uint32_t* instruction, uint32_t baseSource, uint32_t selectorCount);
    std::string operandText(uint32_t operand) const;
    std::string globalText(uint32_t index) const;
    std::string restrictMetal(const std::string& value, const IRType* from, const IRType* to) const;
    std::string promoteScalar(const std::string& value, const IRType* operandType, const IRType* resultType) const;
    std::string uniqueName(const std::string& base);
    std::string constantBufferMember(const std::string& member, const uint32_t* selectors, uint32_t count,
                                     uint32_t& used) const;
    const IRType* operandType(uint32_t operand) const;
    bool isGlsl() const;
    bool isSpreadStruct(const IRStructType* structure) const;

    const IRProgram& m_program;
    const std::vector<ConstantBufferLayout>& m_constantBuffers;
    ShaderTargetKind m_kind;
    const std::vector<ShaderResourceBinding>& m_resources;
    const ShaderOutputUsage& m_usage;
    bool m_vertex;
    std::vector<RegisterText> m_registers;
    std::unordered_set<std::string> m_usedNames;
    std::unordered_map<std::string, uint32_t> m_nextSuffix; // per base: the first suffix to try
    std::vector<uint32_t> m_inputs; // registers of the in and inout parameters
    const IRStructType* m_inputStruct = nullptr;
    const IRStructType* m_outputStruct = nullptr;
    ChunkedTextBuffer* m_head = nullptr;
    ChunkedTextBuffer* m_body = nullptr;
    uint32_t m_depth = 0;
    bool m_failed = false;
};
