// Constructs that outside compilers used to reject, each in a small program compiled to every
// judged kind (GLSL, GLSL ES, Vulkan GLSL with spirv-val, HLSL, Metal over the stand-in's
// standard library) and judged by the language's own compiler, with the text checks that show
// what each construct must become.

#include "tests/support/ShaderEmitHarness.h"
#include "tests/support/ShaderTextJudge.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The list that most loops below run over. The level query test spells out its own shorter list,
// so a kind added here has to be considered there as well.
const ShaderTargetKind JudgedKinds[] = {SHADER_TARGET_GLSL, SHADER_TARGET_GLSL_ES, SHADER_TARGET_VULKAN_GLSL,
                                        SHADER_TARGET_HLSL, SHADER_TARGET_METAL};

struct JudgedProgram
{
    const char* name;
    // Holds only the fragment side and its helpers; Interface must be put in front to make a whole
    // program.
    const char* source;
};

// The shared vertex stage passes uv through unchanged. Programs joined to it can read In.uv, and
// they must not declare VS_INPUT, VS_OUTPUT or main_vp again.
const char* const Interface = "struct VS_INPUT { float4 pos : BX_ATTR_POSITION; float2 uv : BX_ATTR_TEXCOORD0; };\n"
                              "struct VS_OUTPUT { float4 pos : BX_OUT_POSITION; float2 uv : TEXCOORDn; };\n"
                              "VS_OUTPUT main_vp(VS_INPUT In) { VS_OUTPUT Out; Out.pos = In.pos; Out.uv = In.uv;"
                              " return Out; }\n";

// Tests below pick rows by position: 0 for the returned colour, 2 for the nested structures and 3
// for the bit casts. Add new rows at the end, or change those indices too.
const JudgedProgram Programs[] = {
    {"a returned colour, discard and clip of vectors",
     "float4 main_fp(VS_OUTPUT In) : BX_OUT_COLOR0 { if (In.uv.x > 0.5) discard; clip(float3(In.uv, 1.0));"
     " clip(In.uv); clip(float4(In.uv, In.uv)); return float4(In.uv, 0.0, 1.0); }\n"},
    {"initialised globals",
     "static const float weights[4] = {0.1, 0.2, 0.3, 0.4};\nstatic float scale = 5.0;\n"
     "static const float3 tint = float3(1.0, 0.5, 0.25);\n"
     "float4 main_fp(VS_OUTPUT In) : BX_OUT_COLOR0 { float s = 0.0;"
     " for (int i = 0; i < 4; i++) s = s + weights[i] * In.uv.x;"
     " return float4(tint * s * scale, weights[int(In.uv.y * 3.0)]); }\n"},
    {"a structure inside another",
     "struct Light { float3 dir; float3 colour; };\nstruct Rig { Light key; Light fill; float ambient; };\n"
     "Rig makeRig(float2 uv) { Rig r; r.key.dir = float3(uv, 1.0); r.key.colour = float3(1.0, 0.9, 0.8);"
     " r.fill.dir = float3(-uv, 1.0); r.fill.colour = float3(0.2, 0.2, 0.3); r.ambient = 0.1; return r; }\n"
     "float4 main_fp(VS_OUTPUT In) : BX_OUT_COLOR0 { Rig r = makeRig(In.uv);"
     " float3 c = r.key.colour * r.key.dir.z + r.fill.colour * r.fill.dir.x + r.ambient;"
     " return float4(c, 1.0); }\n"},
    {"bit casts, bit scans and angles",
     "float4 main_fp(VS_OUTPUT In) : BX_OUT_COLOR0 { int2 bits = floatBitsToInt(In.uv);"
     " int one = floatBitsToInt(In.uv.x); float back = intBitsToFloat(one) + uintBitsToFloat(bits.y);"
     " int2 low = findLSB(bits); int2 high = findMSB(bits); int lowOne = findLSB(one);"
     " float2 angles = degrees(In.uv) + radians(In.uv);"
     " return float4(back, float(low.x + high.y + lowOne), angles); }\n"},
    {"target keywords as names",
     "struct Surface { float4 sample; float3 texture; float packed_x; };\n"
     "float filter(float2 output) { return output.x * 2.0; }\n"
     "float4 main_fp(VS_OUTPUT In) : BX_OUT_COLOR0 { Surface s; s.sample = float4(In.uv, 0.0, 1.0);"
     " s.texture = float3(In.uv, 1.0); s.packed_x = 2.0; float input = filter(In.uv);"
     " float smooth = input * 0.5; float patch = smooth + s.packed_x; float common = patch;"
     " float precise = common; float centroid = precise; float uniform_ = centroid; float device = uniform_;"
     " float constant = device; float thread = constant; float kernel = thread; float vertex = kernel;"
     " float fragment = vertex; float buffer = fragment; float shared = buffer; float varying = shared;"
     " float attribute = varying; float noperspective = attribute; float flat = noperspective;"
     " float superp = flat; float active = superp; float discard_fragment = active; float lowp = discard_fragment;"
     " float highp = lowp; float mediump = highp; float precision = mediump; float invariant = precision;"
     " float layout = invariant; float subroutine = layout; float line = subroutine; float point = line;"
     " float triangle = point; float snorm = triangle; float unorm = snorm; float typedef_ = unorm;"
     " float goto_ = typedef_; float namespace_ = goto_; float using_ = namespace_; float class_ = using_;"
     " float template_ = class_; float this_ = template_; float operator_ = this_; float union_ = operator_;"
     " float enum_ = union_; float sizeof_ = enum_; float cast_x = sizeof_; float coherent = cast_x;"
     " float restrict = coherent; float readonly = restrict; float writeonly = readonly; float volatile_ = writeonly;"
     " return s.sample * s.texture.x * volatile_; }\n"},
};

// A texture level query, which Metal asks of the texture.
const char* const LodProgram =
    "sampler2D baseMap;\n"
    "float4 main_fp(VS_OUTPUT In) : BX_OUT_COLOR0 { float lod = tex2DCalcLod(baseMap, In.uv);"
    " return tex2D(baseMap, In.uv) * lod; }\n";

test::EmittedProgram emitted(const std::string& source, ShaderTargetKind kind)
{
    // Each call gets a new harness, so no program sees the state of an earlier one. The harness is
    // gone when the result is used, so the result has to hold its own texts.
    test::EmitHarness h;
    return h.emit(source, kind);
}

TEST(ShaderCodeEmitterJudge, EveryJudgeAcceptsTheTexts)
{
    // Checked before any text is emitted: a missing compiler is a failure here, not a skip,
    // because without it some kinds would go unjudged.
    ASSERT_EQ(test::ShaderTextJudge::missingTools(), "");
    // One judge gathers the texts of the whole test. Its problems are read once, after the last
    // add.
    test::ShaderTextJudge judge;
    for (const JudgedProgram& program : Programs)
        for (ShaderTargetKind kind : JudgedKinds) {
            // The kind shows up in failure messages as its enum number.
            SCOPED_TRACE(std::string(program.name) + ", kind " + std::to_string(kind));
            const test::EmittedProgram out = emitted(std::string(Interface) + program.source, kind);
            // A program that fails to emit ends the test at once, so the texts gathered up to then
            // are not reported on.
            ASSERT_TRUE(out.ok) << out.why;
            // The flag tells the stages apart: false for the vertex text, true for the fragment
            // text.
            judge.add(program.name, kind, false, out.vertex);
            judge.add(program.name, kind, true, out.fragment);
        }
    // GLSL ES has no level query.
    for (ShaderTargetKind kind : {SHADER_TARGET_GLSL, SHADER_TARGET_VULKAN_GLSL, SHADER_TARGET_HLSL,
                                  SHADER_TARGET_METAL}) {
        const test::EmittedProgram out = emitted(std::string(Interface) + LodProgram, kind);
        ASSERT_TRUE(out.ok) << out.why;
        // Only the fragment text is added, since the vertex stage comes from the same Interface
        // that the loop above has already had judged for these kinds.
        judge.add("level query", kind, true, out.fragment);
    }
    // Each problem becomes a failure of its own, so a single run lists them all and does not stop
    // at the first.
    for (const std::string& problem : judge.problems())
        ADD_FAILURE() << problem;
}

TEST(ShaderCodeEmitterJudge, AReturnedColourIsWrittenToTheColourOutput)
{
    // Row 0 has a returned colour, a discard and clips of two, three and four components, so one
    // text can show all the parts looked for below.
    const std::string source = std::string(Interface) + Programs[0].source;
    const struct
    {
        ShaderTargetKind kind;
        // In order: the declaration of the output, the assignment to it, and the target's way of
        // dropping a pixel. Metal declares the colour as a structure member, so its assignment
        // goes through _BXSC_FS_OUTPUT. The search is for plain text, so spaces and punctuation
        // count.
        const char* parts[3];
    } cases[] = {
        {SHADER_TARGET_GLSL,
         {"layout(location = 0) out vec4 BX_COLOR_OUTPUT_0;", "BX_COLOR_OUTPUT_0 = ", "discard;"}},
        {SHADER_TARGET_HLSL, {"out float4 BX_COLOR_OUTPUT_0 : SV_Target0", "BX_COLOR_OUTPUT_0 = ", "clip("}},
        {SHADER_TARGET_METAL,
         {"float4 BX_COLOR_OUTPUT_0 [[color(0)]];", "_BXSC_FS_OUTPUT.BX_COLOR_OUTPUT_0 = ", "discard_fragment();"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const test::EmittedProgram out = emitted(source, c.kind);
        ASSERT_TRUE(out.ok) << out.why;
        // The usage record has to agree with the text: returning a value marked BX_OUT_COLOR0
        // counts as writing colour 0.
        EXPECT_TRUE(out.fragmentUsage.color[0]);
        for (const char* part : c.parts)
            EXPECT_NE(out.fragment.find(part), std::string::npos) << part << "\n" << out.fragment;
        // The engine's own semantic must not be left in the output. The emitted name
        // BX_COLOR_OUTPUT_0 does not contain this string, so the two can't be confused.
        EXPECT_EQ(out.fragment.find("BX_OUT_COLOR0"), std::string::npos) << out.fragment;
    }
}

TEST(ShaderCodeEmitterJudge, ExplicitTexcoordVaryingsKeepTheirSemantics)
{
    // This program brings its own structures because Interface uses the unnumbered TEXCOORDn. Here
    // the semantics carry numbers, and color, although it is a colour, sits in TEXCOORD0.
    const std::string source =
        "struct VS_INPUT { float4 pos : BX_ATTR_POSITION; float4 color : BX_ATTR_COLOR0; };\n"
        "struct VS_OUTPUT { float4 pos : BX_OUT_POSITION; float4 color : TEXCOORD0; float2 uv : TEXCOORD1; };\n"
        "VS_OUTPUT main_vp(VS_INPUT In) { VS_OUTPUT Out; Out.pos = In.pos; Out.color = In.color;"
        " Out.uv = In.pos.xy; return Out; }\n"
        "float4 main_fp(VS_OUTPUT In) : BX_OUT_COLOR0 { return In.color * In.uv.x; }\n";
    const test::EmittedProgram hlsl = emitted(source, SHADER_TARGET_HLSL);
    ASSERT_TRUE(hlsl.ok) << hlsl.why;
    // This is how a member would look if its semantic had been written out empty.
    EXPECT_EQ(hlsl.vertex.find(" : ;"), std::string::npos) << hlsl.vertex;
    // Both numbers must be the ones given in the source, each still on its own member.
    EXPECT_NE(hlsl.vertex.find("float4 color : TEXCOORD0;"), std::string::npos) << hlsl.vertex;
    EXPECT_NE(hlsl.vertex.find("float2 uv : TEXCOORD1;"), std::string::npos) << hlsl.vertex;

    test::ShaderTextJudge judge;
    // The text checks above cover HLSL alone; here the same source goes through the compilers of
    // every judged kind.
    for (ShaderTargetKind kind : JudgedKinds) {
        const test::EmittedProgram out = emitted(source, kind);
        ASSERT_TRUE(out.ok) << out.why;
        judge.add("explicit texcoords", kind, false, out.vertex);
        judge.add("explicit texcoords", kind, true, out.fragment);
    }
    for (const std::string& problem : judge.problems())
        ADD_FAILURE() << problem;
}

TEST(ShaderCodeEmitterJudge, NestedStructuresAreDefinedBeforeTheirUsers)
{
    // Row 2 is the program in which Rig holds two Light members.
    const std::string source = std::string(Interface) + Programs[2].source;
    for (ShaderTargetKind kind : JudgedKinds) {
        SCOPED_TRACE(kind);
        const test::EmittedProgram out = emitted(source, kind);
        ASSERT_TRUE(out.ok) << out.why;
        // The line break in the search text makes it match the line that opens the definition, not
        // a longer name or a use of the type within a line.
        const size_t light = out.fragment.find("struct Light\n");
        const size_t rig = out.fragment.find("struct Rig\n");
        // Both positions must be real before they are compared. npos is the largest size_t, so a
        // missing Rig would otherwise count as coming after Light.
        ASSERT_NE(light, std::string::npos) << out.fragment;
        ASSERT_NE(rig, std::string::npos) << out.fragment;
        // Rig contains Light by value, so a compiler needs the full definition of Light first.
        EXPECT_LT(light, rig) << out.fragment;
    }
}

TEST(ShaderCodeEmitterJudge, MetalBitCastsNameTheTypeTheyMake)
{
    // Row 3 casts both a whole float2 and single scalars, so the type name has to follow the
    // argument's size.
    const test::EmittedProgram out = emitted(std::string(Interface) + Programs[3].source, SHADER_TARGET_METAL);
    ASSERT_TRUE(out.ok) << out.why;
    // Comes from floatBitsToInt(In.uv): a float2 goes in, so the cast must name int2 and not int.
    EXPECT_NE(out.fragment.find("as_type<int2>("), std::string::npos) << out.fragment;
    EXPECT_NE(out.fragment.find("as_type<float>("), std::string::npos) << out.fragment;
    // None of the source names may remain anywhere in the text, not even inside a longer word. The
    // first entry would also be found within uintBitsToFloat.
    for (const char* missing : {"intBitsToFloat", "uintBitsToFloat", "degrees", "radians", "floatBitsToInt"})
        EXPECT_EQ(out.fragment.find(missing), std::string::npos) << missing << "\n" << out.fragment;
}
} // namespace
