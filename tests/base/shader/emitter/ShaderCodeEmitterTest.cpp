/*
 * Checks the shader text that ShaderCodeEmitter prints for the HLSL, console HLSL, Metal, GLSL,
 * GLSL ES, Vulkan GLSL and None kinds. Tests reach the emitter by two routes: shader source goes
 * through test::EmitHarness, whose stage texts are searched for pieces, or a small IR program or
 * type registry is built by hand and given straight to emitProgram or emitStructDefinitions. The
 * hand-built route suits exact comparisons, because the test picks the register names and the
 * order of instructions. Failure tests start a log capture just before the emitter call, then
 * check both the false result and the logged message.
 */
#include "EmitterCorpus.h"

#include "tests/base/shader/ir/IROptimiserSupport.h"
#include "tests/base/shader/ir/IRTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ShaderEmitHarness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <regex>
#include <string>

namespace
{
// Finds a corpus program by its exact name. An unknown name is not reported here: the fallback
// string goes on to the harness like any other program, so the names in the tests must match the
// corpus to the letter.
const char* source(const char* name)
{
    for (const emitter_corpus::Program& program : emitter_corpus::programs())
        if (std::strcmp(program.name, name) == 0)
            return program.source;
    return "";
}

// Runs one corpus program through a harness of its own, so no state passes from one case to the
// next. The check on ok is an EXPECT because gtest's ASSERT macros need a function that returns
// void; after a failed emission the caller therefore goes on and compares whatever text came back.
test::EmittedProgram emit(const char* program, ShaderTargetKind kind)
{
    test::EmitHarness h;
    test::EmittedProgram out = h.emit(source(program), kind);
    EXPECT_TRUE(out.ok) << out.why;
    return out;
}

// The text from the line that starts with `head` up to its closing "};\n".
std::string block(const std::string& text, const std::string& head)
{
    // The first occurrence counts, wherever it stands in a line, so the head has to be specific
    // enough not to match an earlier use of the same name.
    const size_t start = text.find(head);
    // The marker takes the place of the block, so a comparison with the expected text fails and
    // its message names the head that was missing.
    if (start == std::string::npos)
        return "<no " + head + ">";
    const size_t end = text.find("};\n", start);
    // The closing three characters belong to the result: with start 10 and end 50 the length is
    // 43. Without a closing line the block runs to the end of the text.
    return text.substr(start, end == std::string::npos ? std::string::npos : end + 3 - start);
}

// "tmp#" in a piece stands for any register number: the simplifier decides which survive.
bool contains(const std::string& text, const std::string& piece)
{
    // Pieces without the placeholder are compared as plain text, so they may hold brackets, stars
    // and line breaks without escaping.
    if (piece.find("tmp#") == std::string::npos)
        return text.find(piece) != std::string::npos;
    // The piece is turned into a regular expression: "(tmp# < tmp#)" becomes "\(tmp[0-9]+ <
    // tmp[0-9]+\)". Each placeholder matches on its own, so two of them in one piece may stand for
    // different registers or for the same one.
    std::string pattern;
    for (size_t i = 0; i < piece.size(); ++i) {
        if (piece.compare(i, 4, "tmp#") == 0) {
            pattern += "tmp[0-9]+";
            // Together with the loop's own increment this steps over the four characters of the
            // placeholder.
            i += 3;
        } else if (std::strchr("\\^$.|?*+()[]{}", piece[i]) != nullptr) {
            // Shader text is full of characters that mean something in a regular expression, such
            // as parentheses, stars and dots. Without the backslash "(tmp#)" would be a group and
            // would match text that has no parentheses.
            pattern += '\\';
            pattern += piece[i];
        } else {
            pattern += piece[i];
        }
    }
    return std::regex_search(text, std::regex(pattern));
}

// One program printed for one kind, with pieces that one stage's text must and must not hold.
// Pieces are looked up separately, so their order in the list says nothing about their order in
// the text.
struct TextCase
{
    const char* what;
    const char* program;
    ShaderTargetKind kind;
    // Selects the fragment text when true and the vertex text when false; the other stage is not
    // looked at in that case.
    bool fragment;
    std::vector<const char*> present;
    // These go through the same matching as the present pieces, so they must be narrow enough not
    // to occur in unrelated code: " vid " has its spaces because "SysVar_vid" is expected in the
    // same text.
    std::vector<const char*> absent;
};

TEST(ShaderCodeEmitter, StageTextsHoldTheirPieces)
{
    // Neighbouring string literals without a comma join into one piece. That is how a row pins the
    // order of whole lines: the HLSL row with two samplers holds four declarations in one piece,
    // so each texture must be followed directly by its sampler, and the diffuse pair by the detail
    // pair. Where a comma separates the literals, the pieces may lie anywhere in the text.
    const TextCase cases[] = {
        {"attribute semantic, HLSL", "packed varyings and two samplers", SHADER_TARGET_HLSL, false,
         {"    float2 uv1 : TEXCOORD1;\n"}, {}},
        {"attribute semantic, Metal", "packed varyings and two samplers", SHADER_TARGET_METAL, false,
         {"    float2 uv1 [[ attribute(6) ]];\n"}, {}},
        {"attribute semantic, GLSL", "packed varyings and two samplers", SHADER_TARGET_GLSL, false,
         {"layout(location=6) in vec2 BXSC_Attribute_BX_ATTR_TEXCOORD1;\n"}, {}},
        {"vertex id, Metal: an entry argument, read under its argument name", "branches, loops and outputs",
         SHADER_TARGET_METAL, false, {", uint SysVar_vid [[vertex_id]]", " = SysVar_vid;\n", ",SysVar_vid);\n"},
         {" vid "}},
        {"vertex id, GLSL", "branches, loops and outputs", SHADER_TARGET_GLSL, false, {", gl_VertexID);\n"}, {}},
        {"freely named stage structures, GLSL vertex: members reached as their parameters",
         "stage structures named freely", SHADER_TARGET_GLSL, false,
         {"out vec4 Out_pos", "in vec3 In_pos", " = In_pos;\n", "Out_pos = tmp#;\n"},
         {"In.", "Out.", "DebugVertexOutput Out;"}},
        {"freely named stage structures, Vulkan fragment", "stage structures named freely",
         SHADER_TARGET_VULKAN_GLSL, true, {"in vec4 In_clipPosition", " = In_clipPosition.w;\n"}, {"In."}},
        {"fixed TEXCOORD1 varying at its location", "stage structures named freely", SHADER_TARGET_VULKAN_GLSL,
         false, {"layout(location=1) out vec4 BXSC_Interp_TEXCOORD1;\n"}, {}},
        {"freely named stage structures, Metal keeps the structure", "stage structures named freely",
         SHADER_TARGET_METAL, false, {"In.pos", "Out.pos"}, {"In_pos"}},
        {"vertex id, Vulkan", "branches, loops and outputs", SHADER_TARGET_VULKAN_GLSL, false,
         {", gl_VertexIndex);\n"}, {"gl_VertexID"}},
        {"two samplers, HLSL: texture first, one binding each", "packed varyings and two samplers",
         SHADER_TARGET_HLSL, true,
         {"uniform Texture2D diffuseMap_Texture : register(t[0]);\n"
          "uniform SamplerState diffuseMap_Sampler : register(s[0]);\n"
          "uniform Texture2D detailMap_Texture : register(t[1]);\n"
          "uniform SamplerState detailMap_Sampler : register(s[1]);\n",
          "tex2D(diffuseMap_Texture, diffuseMap_Sampler, "},
         {}},
        {"two samplers, console HLSL", "packed varyings and two samplers", SHADER_TARGET_CONSOLE_HLSL, true,
         {"uniform Texture2D detailMap_Texture : register(t1);\nuniform SamplerState detailMap_Sampler : register(s1);\n"},
         {}},
        {"sample buffer, Metal: one argument, no sampler", "vertex textures and system values", SHADER_TARGET_METAL,
         false, {", texture2d<float, access::read> instanceData [[texture(1)]]", "bufferFetch(instanceData, "},
         {"Sampler_instanceData"}},
        {"lone sample buffer, Metal", "buffer fetch", SHADER_TARGET_METAL, true,
         {", texture2d<float, access::read> palette [[texture(0)]])\n", "bufferFetch(palette, "}, {"Sampler_"}},
        {"lone sample buffer, HLSL: a texture without sampler", "buffer fetch", SHADER_TARGET_HLSL, true,
         {"uniform Buffer<float4> palette_Texture : register(t[0]);\n", "bufferFetch(palette_Texture, "},
         {"palette_Sampler"}},
        {"blocks A and B, Metal vertex", "named blocks and three-vectors", SHADER_TARGET_METAL, false,
         {", constant CB_A& A [[buffer(4)]], constant CB_B& B [[buffer(5)]]", "(In,A,B);\n",
          ", constant CB_A& A, constant CB_B& B) \n"},
         {}},
        {"blocks A and B, Metal fragment", "named blocks and three-vectors", SHADER_TARGET_METAL, true,
         {", constant CB_A& A [[buffer(4)]], constant CB_B& B [[buffer(5)]]", "return main_fp(In,A,B);\n"}, {}},
        {"two 3-vectors, Metal", "named blocks and three-vectors", SHADER_TARGET_METAL, false,
         {"    packed_float3 ambient;\n    float padding1;\n    packed_float3 diffuse;\n",
          "float3((A.ambient))"},
         {}},
        {"Metal arrays and two-column matrices as float4 rows", "named blocks and three-vectors",
         SHADER_TARGET_METAL, false,
         {"struct CB_B\n{\n    float4 skew[4];\n    float4 weights[2];\n};\n",
          "float4x2((B.skew)[0].xy, (B.skew)[1].xy, (B.skew)[2].xy, (B.skew)[3].xy)", " = (B.weights)[1].xy;\n"},
         {"float2 weights", "float4x2 skew"}},
        {"Metal float arrays as float4 rows, indexed by a register", "branches, loops and outputs",
         SHADER_TARGET_METAL, false,
         {"    float4 offsets[4];\n    float4 scales[3];\n    float count;\n", " = (UserConstants.scales)[tmp#].x;\n",
          " = (UserConstants.offsets)[tmp#];\n"},
         {"padding"}},
        {"HLSL blocks keep the plain arrays", "named blocks and three-vectors", SHADER_TARGET_HLSL, false,
         {"cbuffer B : register(b1)\n{\n    row_major float4x2 skew;\n    float2 weights[2];\n};\n"}, {}},
        {"GLSL matrices by rows and columns", "named blocks and three-vectors", SHADER_TARGET_GLSL, false,
         {"    mat4 viewProj;\n", "    mat4x2 skew;\n    vec2 weights[2];\n"}, {}},
        {"samplers in their Vulkan sets, vertex", "vertex textures and system values", SHADER_TARGET_VULKAN_GLSL,
         false, {"layout(set = 2, binding = 0) uniform sampler2D heightMap;\n",
                 "layout(set = 2, binding = 1) uniform samplerBuffer instanceData;\n"},
         {}},
        {"samplers in their Vulkan sets, fragment", "vertex textures and system values", SHADER_TARGET_VULKAN_GLSL,
         true, {"layout(set = 1, binding = 0) uniform sampler2D heightMap;\n"}, {}},
        {"Vulkan block head", "textured", SHADER_TARGET_VULKAN_GLSL, false,
         {"layout (std140, column_major, set = 0, binding = 0) uniform UserConstants\n{\n"}, {}},
        {"GLSL sampler at its list position", "packed varyings and two samplers", SHADER_TARGET_GLSL, true,
         {"layout(binding = 0) uniform sampler2D diffuseMap;\nlayout(binding = 1) uniform sampler2D detailMap;\n"},
         {}},
        {"GLSL ES omits interpolant locations and bindings", "textured", SHADER_TARGET_GLSL_ES, true,
         {" in vec2 BXSC_Interp_TEXCOORD0;\n", "uniform sampler2D baseMap;\n"}, {"layout(location=0) in vec2"}},
        {"Metal normalize expands in the vertex stage", "vertex textures and system values", SHADER_TARGET_METAL,
         false, {" * rsqrt(dot("}, {"normalize("}},
        {"Metal normalize stays a call in the fragment stage", "vertex textures and system values",
         SHADER_TARGET_METAL, true, {" = normalize("}, {"rsqrt"}},
        {"Metal tex2D stays a call with its sampler", "textured", SHADER_TARGET_METAL, true,
         {"tex2D(baseMap, Sampler_baseMap, "}, {}},
        {"GLSL mul swaps its operands", "textured", SHADER_TARGET_GLSL, false, {" = ((tmp#) * (tmp#));\n"}, {}},
        {"GLSL vector comparison", "branches, loops and outputs", SHADER_TARGET_GLSL, false,
         {" = (greaterThan("}, {}},
        {"GLSL scalar comparison", "branches, loops and outputs", SHADER_TARGET_GLSL, false, {" = (tmp# < tmp#);\n"},
         {}},
        {"GLSL depth output", "branches, loops and outputs", SHADER_TARGET_GLSL, true, {"gl_FragDepth = "}, {}},
        {"HLSL outputs as parameters", "branches, loops and outputs", SHADER_TARGET_HLSL, true,
         {"void main_fp(in VS_OUTPUT In, out float4 BX_COLOR_OUTPUT_0 : SV_Target0, out float4 BX_COLOR_OUTPUT_2 : "
          "SV_Target2, out float BX_DEPTH_OUTPUT : SV_Depth) \n{\n"},
         {}},
        {"None prints no resources, blocks or wrapper", "textured", SHADER_TARGET_NONE, true,
         {"void main_fp(in VS_OUTPUT In, out float4 BX_COLOR_OUTPUT_0 : SV_Target0) \n"},
         {"cbuffer", "register(", "tex2D(Texture2D", "void main(void)"}},
    };
    for (const TextCase& c : cases) {
        // A failed piece doesn't stop the loop, so the trace label is what tells which row a
        // message belongs to.
        SCOPED_TRACE(c.what);
        const test::EmittedProgram out = emit(c.program, c.kind);
        const std::string& text = c.fragment ? out.fragment : out.vertex;
        for (const char* piece : c.present)
            EXPECT_TRUE(contains(text, piece)) << "missing:\n" << piece << "\nin:\n" << text;
        for (const char* piece : c.absent)
            EXPECT_FALSE(contains(text, piece)) << "unexpected:\n" << piece << "\nin:\n" << text;
    }
}

// Follows a program that writes colours 0 and 2 and the depth, from the usage flags to the struct,
// the entry function and the returned value.
TEST(ShaderCodeEmitter, MetalFragmentOutputStructHoldsJustTheWrittenOutputs)
{
    const test::EmittedProgram out = emit("branches, loops and outputs", SHADER_TARGET_METAL);
    // The flags are checked first because the struct's members follow from them: if a flag is
    // wrong, the text comparison below fails as a consequence.
    EXPECT_TRUE(out.fragmentUsage.color[0] && out.fragmentUsage.color[2] && out.fragmentUsage.depth);
    EXPECT_FALSE(out.fragmentUsage.color[1] || out.fragmentUsage.color[3] || out.fragmentUsage.sampleMask);
    // An output keeps the number of its slot. Colour 1 is not written, yet the next member is
    // still BX_COLOR_OUTPUT_2 with color(2); closing the gap would send the value to another
    // render target.
    const char* expected = "struct BXSC_FS_OUTPUT\n{\n    float4 BX_COLOR_OUTPUT_0 [[color(0)]];\n"
                           "    float4 BX_COLOR_OUTPUT_2 [[color(2)]];\n    float BX_DEPTH_OUTPUT [[depth(any)]];\n};\n";
    EXPECT_EQ(block(out.fragment, "struct BXSC_FS_OUTPUT"), expected);
    // The vertex text has to hold the same struct as the fragment text, although only fragment
    // code returns it.
    EXPECT_EQ(block(out.vertex, "struct BXSC_FS_OUTPUT"), expected);
    // The piece stops before the closing parenthesis, as does the call below, because further
    // arguments such as blocks and textures may follow the stage input.
    EXPECT_TRUE(contains(out.fragment, "fragment BXSC_FS_OUTPUT _main(VS_OUTPUT In [[stage_in]]"));
    EXPECT_TRUE(contains(out.fragment, "    return main_fp(In"));
    EXPECT_TRUE(contains(out.fragment, "    return _BXSC_FS_OUTPUT;\n}\n"));
}

// Covers the smallest output struct twice: printed alone from a default usage, then as part of a
// program whose fragment stage only clips.
TEST(ShaderCodeEmitter, MetalFragmentWithoutColourOutputsStillReturnsTheStruct)
{
    ChunkedTextBuffer sink;
    ShaderCodeEmitter::emitMetalOutputStruct(ShaderOutputUsage(), sink);
    // The comparison is exact, so the blank line after the struct is part of what is expected.
    EXPECT_EQ(irtest::text(sink), "struct BXSC_FS_OUTPUT\n{\n};\n\n");
    test::EmitHarness h;
    // The fragment function sets no colour or depth. The entry function must still declare its
    // local output and return it, since its return type is the struct whether or not the struct
    // has members.
    const test::EmittedProgram out =
        h.emit("struct VS_OUTPUT { float4 pos : BX_OUT_POSITION; };\n"
               "VS_OUTPUT main_vp(VS_OUTPUT In) { VS_OUTPUT Out; Out.pos = In.pos; return Out; }\n"
               "void main_fp(VS_OUTPUT In) { clip(In.pos.x); }\n",
               SHADER_TARGET_METAL);
    ASSERT_TRUE(out.ok) << out.why;
    EXPECT_TRUE(contains(out.fragment, "    BXSC_FS_OUTPUT _BXSC_FS_OUTPUT;\n"));
    EXPECT_TRUE(contains(out.fragment, "    return _BXSC_FS_OUTPUT;\n}\n"));
    // The clip call in the source needs a function of that name in the Metal text, where it is not
    // built in, so the definition is looked for along with the call's program.
    EXPECT_TRUE(contains(out.fragment, "static void clip(float x)\n"));
}

// A bit's position is the attribute's number: texture coordinate 1 has bit 6, hence 64, which
// agrees with attribute(6) and location=6 in the stage texts. The first program thus gives 1 + 4 +
// 32 + 64 = 101, the last one 1 + 8 = 9.
TEST(ShaderCodeEmitter, AttributeMaskHasABitPerAttributeSemantic)
{
    // Position, normal, texture coordinates 0 and 1.
    EXPECT_EQ(emit("packed varyings and two samplers", SHADER_TARGET_GLSL).attributeMask, 1u | 4u | 32u | 64u);
    // The same program gives the same mask for another kind, because the mask depends on the
    // semantics and not on how they are spelled.
    EXPECT_EQ(emit("packed varyings and two samplers", SHADER_TARGET_METAL).attributeMask, 1u | 4u | 32u | 64u);
    // Position and colour: the vertex id is no attribute.
    EXPECT_EQ(emit("branches, loops and outputs", SHADER_TARGET_HLSL).attributeMask, 1u | 8u);
}

// Registers structs with chosen names and prints the registry directly, which shows which of them
// GLSL leaves out. GLSL has no semantics on struct members, so stage inputs and outputs cannot be
// declared as such structs.
TEST(ShaderCodeEmitter, GlslDeclaresNoStageStructs)
{
    PoolAllocator pool;
    IRTypeRegistry registry;
    // The first four names must vanish from the GLSL text and the last three must stay. FS_GLOBALS
    // begins like FS_IN but is kept, so the beginning of the name alone does not decide.
    const char* names[] = {"VS_IN", "VP_OUT", "FS_IN", "FP_X", "FS_GLOBALS", "Light", "Empty"};
    for (const char* name : names) {
        irtest::StructBuilder b(pool, name);
        // Empty gets no member, and only VS_IN gets an attribute semantic, so the mask returned
        // below can come from that struct alone.
        if (std::strcmp(name, "Empty") != 0)
            b.add("value", irtest::vector(BasicFloat, 4), std::strcmp(name, "VS_IN") == 0 ? "BX_ATTR_TEXCOORD1" : nullptr);
        // Asking for the type enters the struct in the registry, and the definitions are expected
        // in this order of entry.
        registry.typeOf(b.type());
    }
    ChunkedTextBuffer sink;
    // 64 is the bit of texture coordinate 1. It must be reported even though the struct that
    // carries it, VS_IN, is not printed for GLSL.
    EXPECT_EQ(ShaderCodeEmitter::emitStructDefinitions(registry, sink, SHADER_TARGET_GLSL), 64u);
    // GLSL does not allow a struct without members, so Empty is given a filler float; the HLSL
    // text further down leaves it empty.
    EXPECT_EQ(irtest::text(sink), "struct FS_GLOBALS\n{\n    vec4 value;\n};\n\n"
                                  "struct Light\n{\n    vec4 value;\n};\n\n"
                                  "struct Empty\n{\n    float empty;\n};\n\n");
    // The same registry is printed again into a buffer of its own, so the GLSL text cannot satisfy
    // the HLSL checks. Here VS_IN appears, with its semantic written in HLSL's form.
    ChunkedTextBuffer hlsl;
    ShaderCodeEmitter::emitStructDefinitions(registry, hlsl, SHADER_TARGET_HLSL);
    const std::string text = irtest::text(hlsl);
    EXPECT_TRUE(contains(text, "struct VS_IN\n{\n    float4 value : TEXCOORD1;\n};\n\n")) << text;
    EXPECT_TRUE(contains(text, "struct Empty\n{\n};\n\n")) << text;
}

// Prints a struct with one member m for each pair of semantic and kind, and looks for the line
// that declares the member.
TEST(ShaderCodeEmitter, StructMembersBySemantic)
{
    struct Case
    {
        const char* semantic;
        ShaderTargetKind kind;
        const char* line;
    };
    // The member is always built as a float4, so a different type in the expected line comes from
    // the semantic: the instance id turns into uint for both HLSL kinds and int for GLSL. For
    // Metal the expected struct is empty, because there the id is an argument of the entry
    // function. COLOR0 is no attribute semantic, and Metal prints nothing for it but the space
    // before the semicolon.
    const Case cases[] = {
        {"BX_ATTR_BLENDWEIGHT", SHADER_TARGET_HLSL, "    float4 m : BLENDWEIGHT;\n"},
        {"BX_ATTR_BLENDWEIGHT", SHADER_TARGET_CONSOLE_HLSL, "    float4 m : BLENDWEIGHTS;\n"},
        {"BX_ATTR_BLENDWEIGHT", SHADER_TARGET_NONE, "    float4 m : BLENDWEIGHT;\n"},
        {"BX_ATTR_TANGENT", SHADER_TARGET_METAL, "    float4 m [[ attribute(9) ]];\n"},
        {"BX_OUT_POSITION", SHADER_TARGET_HLSL, "    float4 m : SV_POSITION;\n"},
        {"BX_OUT_POSITION", SHADER_TARGET_CONSOLE_HLSL, "    float4 m : S_POSITION;\n"},
        {"BX_OUT_POSITION", SHADER_TARGET_METAL, "    float4 m [[ position ]];\n"},
        {"BX_OUT_POSITION", SHADER_TARGET_NONE, "    float4 m : POSITION;\n"},
        {"BX_SYSTEM_INSTANCEID", SHADER_TARGET_HLSL, "    uint m : SV_INSTANCEID;\n"},
        {"BX_SYSTEM_INSTANCEID", SHADER_TARGET_CONSOLE_HLSL, "    uint m : S_INSTANCE_ID;\n"},
        {"BX_SYSTEM_INSTANCEID", SHADER_TARGET_METAL, "struct Holder\n{\n};\n"},
        {"BX_SYSTEM_INSTANCEID", SHADER_TARGET_GLSL, "    int m;\n"},
        {"COLOR0", SHADER_TARGET_METAL, "    float4 m ;\n"},
        {nullptr, SHADER_TARGET_HLSL, "    float4 m;\n"},
    };
    for (const Case& c : cases) {
        // The last row has a null semantic, and a std::string must not be built from a null
        // pointer, so the label is chosen first.
        SCOPED_TRACE(std::string(c.semantic != nullptr ? c.semantic : "no semantic") + " kind " +
                     std::to_string(c.kind));
        // Pool and registry are new for each row; with a shared registry the Holder structs of
        // earlier rows would be in it too.
        PoolAllocator pool;
        IRTypeRegistry registry;
        irtest::StructBuilder b(pool, "Holder");
        b.add("m", irtest::vector(BasicFloat, 4), c.semantic);
        registry.typeOf(b.type());
        ChunkedTextBuffer sink;
        ShaderCodeEmitter::emitStructDefinitions(registry, sink, c.kind);
        const std::string text = irtest::text(sink);
        EXPECT_TRUE(contains(text, c.line)) << text;
    }
}

// Pins the whole text of a small function, to show how registers get their printed names and which
// of them are declared at the head of the body.
TEST(ShaderCodeEmitter, RegistersAreNamedOnceAndDeclaredInTheHead)
{
    irtest::ProgramBuilder p;
    // The return value is an ordinary register with a reserved name. It is printed as rv, and its
    // out parameter does not appear in the parameter list but gives the function its float return
    // type.
    const uint32_t rv = p.reg("$rv");
    const uint32_t a = p.reg("a");
    const uint32_t b = p.reg("b");
    // A register without a name is called after its index: it is the fourth one added, after $rv,
    // a and b, so it prints as tmp3.
    const uint32_t sum = p.reg(nullptr);
    // Three separate registers share one name. The first keeps it and the others become x_2 and
    // x_3; printed alike, they would be one variable declared three times.
    const uint32_t x1 = p.reg("x");
    const uint32_t x2 = p.reg("x");
    const uint32_t x3 = p.reg("x");
    p.program.addParameter("$rv", p.registry.basicType(BasicFloat), QualOut);
    p.program.addParameter("a", p.registry.basicType(BasicFloat), QualIn);
    p.program.addParameter("b", p.registry.basicType(BasicFloat), QualIn);
    IRSection* body = p.section(IRS_SEQUENCE);
    // INPUT lists a and b as its results, which makes them the values that come in from outside.
    // They are declared in the parameter list and so are missing from the declarations in the
    // body.
    irtest::ProgramBuilder::op(*body, IROp::INPUT, {a, b}, {});
    body->emit(IROp::ADDf, sum, a, b);
    body->emit(IROp::MULf, x1, sum, a);
    body->emit(IROp::MULf, x2, x1, b);
    body->emit(IROp::MOV, x3, x2);
    body->emit(IROp::MOV, rv, x3);
    body->emitSources(IROp::RETURN, rv);
    ChunkedTextBuffer out, reserved;
    const std::vector<ConstantBufferLayout> buffers;
    const std::vector<ShaderResourceBinding> resources;
    ASSERT_TRUE(ShaderCodeEmitter::emitProgram(p.program, out, reserved, buffers, SHADER_TARGET_HLSL, resources,
                                               ShaderOutputUsage(), true));
    // Declarations come in the order of register creation except for rv, which is the first
    // register but is declared last. A plain move prints its source in parentheses, as in x_3 =
    // (x_2).
    EXPECT_EQ(irtest::text(out), "float f(in float a, in float b) \n{\n"
                                 "    float tmp3;\n    float x;\n    float x_2;\n    float x_3;\n    float rv;\n"
                                 "\n"
                                 "    tmp3 = (a + b);\n    x = (tmp3 * a);\n    x_2 = (x * b);\n    x_3 = (x_2);\n"
                                 "    rv = (x_3);\n    return rv;\n}\n\n");
}

// The fragment text must not declare a temporary of a texture or sampler type. The call has to
// name the texture and sampler of baseMap directly, and only the coordinate may come from a
// temporary.
TEST(ShaderCodeEmitter, SamplerRegistersAreAliasesOfTheirTexture)
{
    const test::EmittedProgram out = emit("textured", SHADER_TARGET_HLSL);
    EXPECT_FALSE(contains(out.fragment, "Texture2D tmp")) << out.fragment;
    EXPECT_FALSE(contains(out.fragment, "sampler2D")) << out.fragment;
    EXPECT_TRUE(contains(out.fragment, "tex2D(baseMap_Texture, baseMap_Sampler, tmp#)")) << out.fragment;
}

// Feeds the emitter three programs it cannot print: an isConst that is still in the code, a colour
// output whose index is no constant, and a program to which no section was added.
TEST(ShaderCodeEmitter, UnprintableCodeFailsWithALogLine)
{
    irtest::ProgramBuilder p;
    const uint32_t r = p.reg("r");
    IRSection* body = p.section(IRS_SEQUENCE);
    irtest::ProgramBuilder::op(*body, IROp::INPUT, {}, {});
    // This instruction stands before the colour output, which has a register as its index too, so
    // the first logged error must be the one about isConst.
    body->emit(IROp::ISCONST, r, p.f(1.0f));
    body->emitSources(IROp::SETCOLOROUTPUT, r, r);
    body->emit(IROp::RETURN);
    ChunkedTextBuffer out, reserved;
    test::LogCapture log;
    EXPECT_FALSE(ShaderCodeEmitter::emitProgram(p.program, out, reserved, {}, SHADER_TARGET_GLSL, {},
                                                ShaderOutputUsage(), false));
    ASSERT_FALSE(log.errors.empty());
    EXPECT_EQ(log.errors[0], "Error: isConst in 'f' was not resolved before printing\n");

    // A second program without isConst, so that the colour index is the first thing to fail.
    irtest::ProgramBuilder q;
    const uint32_t v = q.reg("v");
    IRSection* top = q.section(IRS_SEQUENCE);
    irtest::ProgramBuilder::op(*top, IROp::INPUT, {v}, {});
    // The index operand is the input register v. Its value is unknown when the text is printed,
    // while the output variable's name needs a number from 0 to 3.
    top->emitSources(IROp::SETCOLOROUTPUT, v, v);
    top->emit(IROp::RETURN);
    ChunkedTextBuffer out2;
    test::LogCapture log2;
    EXPECT_FALSE(ShaderCodeEmitter::emitProgram(q.program, out2, reserved, {}, SHADER_TARGET_HLSL, {},
                                                ShaderOutputUsage(), false));
    ASSERT_FALSE(log2.errors.empty());
    EXPECT_EQ(log2.errors[0], "Error: Colour output of 'f' needs a constant index from 0 to 3\n");

    // The program borrows the registry of q, which is declared earlier and so outlives it. Only
    // the number of messages is checked below, not the wording.
    IRProgram empty(&q.registry, "main_fp", "main_fp$", nullptr);
    // A new capture starts with no errors, so the count of one belongs to this call alone.
    test::LogCapture log3;
    EXPECT_FALSE(ShaderCodeEmitter::emitProgram(empty, out2, reserved, {}, SHADER_TARGET_HLSL, {},
                                                ShaderOutputUsage(), false));
    EXPECT_EQ(log3.errors.size(), 1u);
}

// Printing nested blocks by recursion costs stack for each level, so the emitter must stop at its
// limit of 512 and log an error. The 2000 levels built here lie well past that limit.
TEST(ShaderCodeEmitter, DeepNestingFailsInsteadOfOverflowingTheStack)
{
    irtest::ProgramBuilder p;
    const uint32_t c = p.boolReg("c");
    IRSection* top = p.section(IRS_SEQUENCE);
    irtest::ProgramBuilder::op(*top, IROp::INPUT, {c}, {});
    IRSection* current = top;
    // Each round puts a COND into the current section, with a new section as its first branch and
    // none as its second, then moves into that new section. The result is one chain of 2000
    // conditions, not 2000 conditions side by side.
    for (int depth = 0; depth < 2000; ++depth) {
        IRSection* inner = p.section(IRS_COND);
        irtest::ProgramBuilder::op(*current, IROp::COND, {}, {c, p.sec(inner), p.sec(nullptr)});
        current = inner;
    }
    // The return goes into the outermost section, after the first COND. The innermost section
    // stays empty.
    top->emit(IROp::RETURN);
    ChunkedTextBuffer out, reserved;
    test::LogCapture log;
    EXPECT_FALSE(ShaderCodeEmitter::emitProgram(p.program, out, reserved, {}, SHADER_TARGET_GLSL, {},
                                                ShaderOutputUsage(), false));
    ASSERT_FALSE(log.errors.empty());
    EXPECT_EQ(log.errors[0], "Error: Shader function 'f' nests blocks deeper than 512\n");
}
} // namespace

namespace
{
// The link prunes members the fragment stage never reads; the selectors of the members that
// stay still name them (they pointed into the pruned member list once).
TEST(ShaderCodeEmitter, PrunedMembersLeaveTheOtherSelectorsReadable)
{
    // The harness is kept here instead of using emit(), because its listing is read after the
    // program has been emitted.
    test::EmitHarness h;
    // The vertex stage writes unread, but the fragment stage reads only color and lastOne. This
    // makes unread the member to prune, and it sits in front of the two that stay, so their places
    // in the member list change.
    const test::EmittedProgram out =
        h.emit("struct VS_INPUT { float4 pos : BX_ATTR_POSITION; float4 c : BX_ATTR_COLOR0; };\n"
               "struct VS_OUTPUT { float4 pos : BX_OUT_POSITION; float4 unread : TEXCOORDn;"
               " float4 color : TEXCOORDn; float4 lastOne : TEXCOORDn; };\n"
               "VS_OUTPUT main_vp(VS_INPUT In) { VS_OUTPUT Out; Out.pos = In.pos; Out.unread = In.c;"
               " Out.color = In.c * 2.0; Out.lastOne = In.pos; return Out; }\n"
               "void main_fp(VS_OUTPUT In) { setColorOutput(0, In.color + In.lastOne); }\n",
               SHADER_TARGET_HLSL);
    ASSERT_TRUE(out.ok) << out.why;
    // No trace of the name may remain in the vertex text, so the assignment has to go together
    // with the member.
    EXPECT_FALSE(contains(out.vertex, "unread")) << out.vertex;
    // The emitted text calls a varying by its semantic, as in texcoord0 below, so the source names
    // color and lastOne have to be looked up in the listing instead.
    const std::string listing = h.listing(true);
    EXPECT_TRUE(contains(listing, ",color")) << listing;
    EXPECT_TRUE(contains(listing, ",lastOne")) << listing;
    EXPECT_TRUE(contains(out.vertex, "Out.texcoord0.xyzw = ")) << out.vertex;

    IRTypeRegistry registry;
    // The std::string is a temporary that is gone after this statement, so the registry has to
    // hand out a pointer to characters of its own. The second call must give the same address for
    // equal text, and the last check reads the characters through the first pointer.
    const char* a = registry.internName(std::string("color"));
    EXPECT_EQ(registry.internName("color"), a);
    EXPECT_STREQ(a, "color");
}
} // namespace

namespace
{
// The fragment function returns its colour instead of calling setColorOutput. Its semantic belongs
// after the parameter list for HLSL and None, while GLSL prints the same function without it.
TEST(ShaderCodeEmitter, ReturnSemanticsAndPlainReturns)
{
    const char* program = "struct VS_OUTPUT { float4 pos : BX_OUT_POSITION; float2 uv : TEXCOORDn; };\n"
                          "VS_OUTPUT main_vp(VS_OUTPUT In) { VS_OUTPUT Out; Out.pos = In.pos; Out.uv = In.uv;"
                          " return Out; }\n"
                          "float4 main_fp(VS_OUTPUT In) : COLOR0 { return float4(In.uv, 0.0, 1.0); }\n";
    struct Case
    {
        ShaderTargetKind kind;
        const char* head;
        const char* end;
    };
    // For GLSL the stage structure is split into parameters, In_pos and In_texcoord0, and a space
    // stands where the semantic would be. The end of the function is matched with a placeholder,
    // because the number of the returned register is not fixed.
    const Case cases[] = {
        {SHADER_TARGET_HLSL, "float4 main_fp(in VS_OUTPUT In) : COLOR0\n{\n", "    return tmp#;\n}\n"},
        {SHADER_TARGET_NONE, "float4 main_fp(in VS_OUTPUT In) : COLOR0\n{\n", "    return tmp#;\n}\n"},
        // GLSL and Metal carry no return semantic; GLSL keeps a plain return value.
        {SHADER_TARGET_GLSL, "vec4 main_fp(in vec4 In_pos, in vec2 In_texcoord0) \n{\n", "    return tmp#;\n}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        test::EmitHarness h;
        const test::EmittedProgram out = h.emit(program, c.kind);
        ASSERT_TRUE(out.ok) << out.why;
        EXPECT_TRUE(contains(out.fragment, c.head)) << out.fragment;
        EXPECT_TRUE(contains(out.fragment, c.end)) << out.fragment;
    }
}
} // namespace

namespace
{
// One operation on inputs a, b, c of the given shapes, printed for one kind: the statement
// that gives the result its value.
struct ExpressionCase
{
    const char* what;
    uint32_t opcode;
    ShaderTargetKind kind;
    uint32_t resultSize; // 1 scalar, 2-4 vector, 0x33 a 3x3 and 0x44 a 4x4 matrix
    // Given apart from the inputs' kind, since comparisons turn floats or ints into bools and
    // conversions turn ints into floats.
    uint32_t resultKind;
    std::vector<uint32_t> sizes; // the inputs' shapes, same code
    // One kind serves for all inputs of a row, so in the select rows the condition is a float like
    // the two values.
    uint32_t inputKind;
    // The complete statement without its indentation. It is compared for equality, so spaces and
    // parentheses count.
    const char* statement;
};

// Turns a shape code into a type of the given kind. A matrix code holds its two dimensions in its
// two hex digits: 0x33 is 51, which gives 51 >> 4 = 3 and 51 & 15 = 3. Scalars and vectors use 1
// to 4, well below the limit tested first.
const IRType* shape(IRTypeRegistry& registry, uint32_t kind, uint32_t size)
{
    if (size > 0x10)
        return registry.matrixType(kind, size >> 4, size & 15);
    return size > 1 ? registry.vectorType(kind, size) : registry.basicType(kind);
}

// Builds a function with the single instruction of the case, prints it and cuts out the assignment
// to r. Registers keep their given names, so the expected statements can speak of a, b, c and r.
std::string printed(const ExpressionCase& c)
{
    irtest::ProgramBuilder p;
    const char* names[] = {"a", "b", "c"};
    std::vector<uint32_t> inputs;
    // There are three names, so a case may have at most three inputs.
    for (size_t i = 0; i < c.sizes.size(); ++i) {
        inputs.push_back(p.program.addRegister(shape(p.registry, c.inputKind, c.sizes[i]), names[i]));
        p.program.addParameter(names[i], shape(p.registry, c.inputKind, c.sizes[i]), QualIn);
    }
    const uint32_t r = p.program.addRegister(shape(p.registry, c.resultKind, c.resultSize), "r");
    IRSection* body = p.section(IRS_SEQUENCE);
    // The two counts announce how many results and sources follow. INPUT has the inputs as results
    // and no sources, and as many operands must be added as announced before the instruction is
    // ended.
    body->beginInstruction(IROp::INPUT, static_cast<uint32_t>(inputs.size()), 0);
    for (uint32_t input : inputs)
        body->addOperand(input);
    body->endInstruction();
    // The operation itself has one result, which is added first, and then its sources in the order
    // of the case.
    body->beginInstruction(c.opcode, 1, static_cast<uint32_t>(inputs.size()));
    body->addOperand(r);
    for (uint32_t input : inputs)
        body->addOperand(input);
    body->endInstruction();
    body->emit(IROp::RETURN);
    ChunkedTextBuffer out, reserved;
    if (!ShaderCodeEmitter::emitProgram(p.program, out, reserved, {}, c.kind, {}, ShaderOutputUsage(), true))
        return "<failed>";
    const std::string text = irtest::text(out);
    // The indentation keeps the search from hitting the declaration of r or another name that ends
    // in r. For "    r = (-a);" found at 40 the line ends at 53, so 53 - 40 - 4 = 9 characters are
    // taken, "r = (-a);". If there is no such line, the whole text is returned and shows up in the
    // failure message.
    const size_t start = text.find("    r = ");
    return start == std::string::npos ? text : text.substr(start + 4, text.find('\n', start) - start - 4);
}

// Runs the same operations through different kinds, to pin where their syntax differs.
TEST(ShaderCodeEmitter, ExpressionsByKind)
{
    using namespace IROp;
    const ShaderTargetKind G = SHADER_TARGET_GLSL, H = SHADER_TARGET_HLSL, M = SHADER_TARGET_METAL;
    const uint32_t F = BasicFloat, I = BasicInt, B = BasicBool;
    // In GLSL == on vectors gives a single bool, so the componentwise forms are calls such as
    // equal and lessThanEqual. GLSL also gets scalars widened by a constructor where HLSL takes
    // them as they are: min(a, vec4(b)) against max(a, b). The vector selects mix(c, b, a) and
    // select(c, b, a) name the value for a false condition first, the reverse of a ? b : c. To
    // narrow a 4x4 matrix, Metal takes three components from each of its first three columns.
    const ExpressionCase cases[] = {
        {"vector equality, GLSL", CMPEQf, G, 3, B, {3, 3}, F, "r = (equal(a, b));"},
        {"scalar equality, GLSL", CMPEQf, G, 1, B, {1, 1}, F, "r = (a == b);"},
        {"vector equality, HLSL", CMPEQf, H, 3, B, {3, 3}, F, "r = (a == b);"},
        {"vector not-equal, GLSL", CMPNEi, G, 2, B, {2, 2}, I, "r = (notEqual(a, b));"},
        {"less-equal, GLSL", CMPLEf, G, 4, B, {4, 4}, F, "r = (lessThanEqual(a, b));"},
        {"greater-equal, Metal", CMPGEf, M, 4, B, {4, 4}, F, "r = (a >= b);"},
        {"vector not, GLSL", NOTb, G, 2, B, {2}, B, "r = (not(a));"},
        {"vector not, HLSL", NOTb, H, 2, B, {2}, B, "r = (!a);"},
        {"bool xor, GLSL", XORb, G, 1, B, {1, 1}, B, "r = (a ^^ b);"},
        {"bool xor, Metal", XORb, M, 1, B, {1, 1}, B, "r = (a ^ b);"},
        {"negation", NEGf, H, 1, F, {1}, F, "r = (-a);"},
        {"bit not", NOTi, G, 1, I, {1}, I, "r = (~a);"},
        {"modulo", MODi, M, 1, I, {1, 1}, I, "r = (a % b);"},
        {"scalar shifted by a vector, GLSL", SHLi, G, 3, I, {1, 3}, I, "r = (ivec3(a) << b);"},
        {"shift, HLSL", SHRi, H, 3, I, {1, 3}, I, "r = (a >> b);"},
        {"min with a scalar, GLSL", MIN, G, 4, F, {4, 1}, F, "r = (min(a, vec4(b)));"},
        {"max, HLSL", MAX, H, 4, F, {4, 1}, F, "r = (max(a, b));"},
        {"scalar select", SELECT, M, 1, F, {1, 1, 1}, F, "r = (a ? b : c);"},
        {"vector select, Metal", SELECT, M, 4, F, {4, 4, 4}, F, "r = (select(c , b , a));"},
        {"vector select, HLSL", SELECT, H, 4, F, {4, 4, 4}, F, "r = (a ? b : c);"},
        {"vector select, GLSL", SELECT, G, 4, F, {4, 4, 4}, F, "r = (mix(c, b, a));"},
        {"scalar condition, GLSL", SELECT, G, 4, F, {1, 4, 1}, F, "r = (a ? b : vec4(c));"},
        {"conversion, GLSL", CVTI2F, G, 3, F, {3}, I, "r = (vec3(a));"},
        {"conversion, HLSL", CVTI2F, H, 3, F, {3}, I, "r = ((float3)a);"},
        {"scalar into a vector, GLSL", MOV, G, 4, F, {1}, F, "r = (vec4(a));"},
        {"scalar into a vector, HLSL", MOV, H, 4, F, {1}, F, "r = (a);"},
        {"narrowing, GLSL", RESTRICT, G, 0x33, F, {0x44}, F, "r = mat3(a);"},
        {"narrowing, HLSL", RESTRICT, H, 0x33, F, {0x44}, F, "r = (float3x3)a;"},
        {"narrowing, Metal matrix", RESTRICT, M, 0x33, F, {0x44}, F, "r = float3x3(a[0].xyz,a[1].xyz,a[2].xyz);"},
        {"narrowing, Metal vector", RESTRICT, M, 2, F, {4}, F, "r = a.xy;"},
        {"narrowing, Metal scalar", RESTRICT, M, 1, F, {3}, F, "r = a.x;"},
        {"narrowing, Metal matrix to scalar", RESTRICT, M, 1, F, {0x33}, F, "r = a.xx;"},
        {"construct", CONSTRUCT, G, 3, F, {1, 1, 1}, F, "r = vec3(a, b, c);"},
    };
    for (const ExpressionCase& c : cases)
        EXPECT_EQ(printed(c), c.statement) << c.what;
}

// Metal builds a matrix from column vectors, so the four scalars of the construction are grouped
// in twos: 1 and 2 form the first column, 3 and 4 the second.
TEST(ShaderCodeEmitter, MetalMatricesAreBuiltColumnByColumn)
{
    irtest::ProgramBuilder p;
    const uint32_t m = p.program.addRegister(p.registry.matrixType(BasicFloat, 2, 2), "m");
    IRSection* body = p.section(IRS_SEQUENCE);
    irtest::ProgramBuilder::op(*body, IROp::INPUT, {}, {});
    irtest::ProgramBuilder::op(*body, IROp::CONSTRUCT, {m}, {p.f(1.0f), p.f(2.0f), p.f(3.0f), p.f(4.0f)});
    body->emit(IROp::RETURN);
    ChunkedTextBuffer out, reserved;
    ASSERT_TRUE(ShaderCodeEmitter::emitProgram(p.program, out, reserved, {}, SHADER_TARGET_METAL, {},
                                               ShaderOutputUsage(), true));
    EXPECT_TRUE(contains(irtest::text(out), "    m = float2x2(float2(1.0f, 2.0f), float2(3.0f, 4.0f));\n"));
}

// A float constant is a float in each target's text. Metal has no double, so its unsuffixed
// literal is a float, but a C++ compiler (the stand-in's) reads one as a double and would work
// the arithmetic around it in double: the Metal text says "f". GLSL and HLSL stay unsuffixed.
TEST(ShaderCodeEmitter, FloatConstantsAreFloatLiteralsInEveryTarget)
{
    struct Case
    {
        ShaderTargetKind kind;
        float value;
        uint32_t size;
        const char* statement;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The rows with size 3 hold one number in a vector type; it is printed once inside a
    // constructor, as float3(-0.5f). Whole numbers keep a decimal point, as in 2048.0f, because
    // the suffix cannot follow a bare integer.
    const Case cases[] = {
        {SHADER_TARGET_METAL, 0.1f, 1, "    r = (0.1f * a);\n"},
        {SHADER_TARGET_METAL, 2048.0f, 1, "    r = (2048.0f * a);\n"},
        {SHADER_TARGET_METAL, 1e-4f, 1, "    r = (1e-04f * a);\n"},
        {SHADER_TARGET_METAL, -0.5f, 3, "    r = (float3(-0.5f) * a);\n"},
        // No literal spells these: the text's own quotients stand for them.
        {SHADER_TARGET_METAL, nan, 1, "    r = ((0.0/0.0) * a);\n"},
        {SHADER_TARGET_METAL, -std::numeric_limits<float>::infinity(), 1, "    r = ((-1.0/0.0) * a);\n"},
        {SHADER_TARGET_GLSL, 0.1f, 1, "    r = (0.1 * a);\n"},
        {SHADER_TARGET_GLSL, -0.5f, 3, "    r = (vec3(-0.5) * a);\n"},
        {SHADER_TARGET_HLSL, 0.1f, 1, "    r = (0.1 * a);\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.value));
        irtest::ProgramBuilder p;
        const IRType* type = c.size > 1 ? p.registry.vectorType(BasicFloat, c.size) : p.registry.basicType(BasicFloat);
        const uint32_t a = p.program.addRegister(type, "a");
        p.program.addParameter("a", type, QualIn);
        const uint32_t r = p.program.addRegister(type, "r");
        IRConstant constant;
        // The cast assigns only the value part of the constant. The type is set afterwards, so
        // that a vector type replaces the scalar one; it has to be complete before the constant is
        // added to the program.
        static_cast<IRValue&>(constant) = IRValue::makeFloat(c.value);
        constant.type = type;
        const uint32_t k = constantOperand(p.program.addConstant(constant));
        IRSection* body = p.section(IRS_SEQUENCE);
        irtest::ProgramBuilder::op(*body, IROp::INPUT, {a}, {});
        // The constant is the left operand, so the literal is printed before a, also where it is
        // negative.
        irtest::ProgramBuilder::op(*body, IROp::MULf, {r}, {k, a});
        body->emit(IROp::RETURN);
        ChunkedTextBuffer out, reserved;
        ASSERT_TRUE(ShaderCodeEmitter::emitProgram(p.program, out, reserved, {}, c.kind, {}, ShaderOutputUsage(),
                                                   true));
        const std::string text = irtest::text(out);
        EXPECT_TRUE(contains(text, c.statement)) << text;
    }
}

// The IR builds the array with one CONSTRUCT, but the text must declare arr and then assign each
// element in a statement of its own, with the index counting up from 0 in the order of the
// operands.
TEST(ShaderCodeEmitter, ArrayConstructionsAssignElementByElement)
{
    irtest::ProgramBuilder p;
    const uint32_t a = p.program.addRegister(p.registry.arrayType(p.registry.basicType(BasicFloat), 3), "arr");
    IRSection* body = p.section(IRS_SEQUENCE);
    irtest::ProgramBuilder::op(*body, IROp::INPUT, {}, {});
    irtest::ProgramBuilder::op(*body, IROp::CONSTRUCT, {a}, {p.f(1.0f), p.f(2.5f), p.f(-3.0f)});
    body->emit(IROp::RETURN);
    ChunkedTextBuffer out, reserved;
    ASSERT_TRUE(ShaderCodeEmitter::emitProgram(p.program, out, reserved, {}, SHADER_TARGET_HLSL, {},
                                               ShaderOutputUsage(), true));
    const std::string text = irtest::text(out);
    EXPECT_TRUE(contains(text, "    float arr[3];\n")) << text;
    EXPECT_TRUE(contains(text, "    arr[0] = 1.0;\n    arr[1] = 2.5;\n    arr[2] = -3.0;\n")) << text;
}
} // namespace

namespace
{
// The vertex input nests its attributes in a member and has the vertex id beside it. Metal takes
// the id as a separate argument, so only the inner struct VS_ATTR can be the stage input.
TEST(ShaderCodeEmitter, MetalStageInMayBeAMemberOfTheParameter)
{
    test::EmitHarness h;
    const test::EmittedProgram out =
        h.emit("struct VS_ATTR { float4 pos : BX_ATTR_POSITION; };\n"
               "struct VS_INPUT { VS_ATTR attr; int vid : BX_SYSTEM_VERTEXID; };\n"
               "struct VS_OUTPUT { float4 pos : BX_OUT_POSITION; };\n"
               "VS_OUTPUT main_vp(VS_INPUT In) { VS_OUTPUT Out; Out.pos = In.attr.pos * float(In.vid); return Out; }\n"
               "void main_fp(VS_OUTPUT In) { setColorOutput(0, In.pos); }\n",
               SHADER_TARGET_METAL);
    ASSERT_TRUE(out.ok) << out.why;
    // The entry function puts the outer struct together again: it declares In, copies attr into
    // its member and passes the id on as an argument of its own. The id is a uint there, although
    // the source declares it as int.
    EXPECT_TRUE(contains(out.vertex, "vertex VS_OUTPUT _main(VS_ATTR attr [[stage_in]], uint SysVar_vid [[vertex_id]])\n"
                                     "{\n    VS_INPUT In;\n    In.attr = attr;\n    return main_vp(In,SysVar_vid);\n}\n"))
        << out.vertex;
}
} // namespace
