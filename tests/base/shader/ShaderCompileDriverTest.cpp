// The compile driver: uniforms into constant buffers, predefined layouts, pruned buffers,
// the position output, entry functions, parse errors and the dump.
#include "base/shader/ShaderCompileDriver.h"
#include "base/shader/frontend/ShaderFrontEnd.h"
#include "base/shader/ir/ShaderCodeEmitter.h"
#include "base/string/ChunkedTextBuffer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// program() puts these in front of every source it builds, so the stage bodies can rely on
// In.position, Out.position and the color passed between the stages.
const char* const Structs = "struct VS_INPUT { float4 position : BX_ATTR_POSITION; };\n"
                            "struct VS_OUTPUT { float4 position : BX_OUT_POSITION; float4 color : TEXCOORD0; };\n";

// Wraps the two bodies into a complete source. The vertex body must fill Out but not return it,
// since the return is appended here. The fragment body sees the vertex output as In. Uniform
// declarations stand between the structures and the functions, so both stages can use them.
std::string program(const std::string& uniforms, const std::string& vertexBody, const std::string& fragmentBody)
{
    return std::string(Structs) + uniforms + "VS_OUTPUT main_vp(VS_INPUT In) { VS_OUTPUT Out; " + vertexBody +
           " return Out; }\nvoid main_fp(VS_OUTPUT In) { " + fragmentBody + " }\n";
}

struct Result
{
    bool ok = false;
    // Both texts start with a marker instead of an empty string, so a test can tell that a failed
    // compile never touched them.
    std::string vertex = "unchanged";
    std::string fragment = "unchanged";
    // May hold entries even when ok is false: the driver adds layouts as it goes, and one test
    // below counts them after a failure.
    std::vector<ConstantBufferLayout> layouts;
    uint32_t attributes = 0;
};

// Runs the driver with the defaults most tests want: no predefined layouts and no dump. The driver
// insists on reporting its parse time, which is dropped here because it differs from run to run.
Result compile(const std::string& source, ShaderTargetKind kind = SHADER_TARGET_NONE,
               const ConstantBufferLayoutMap& predefined = {}, ChunkedTextBuffer* dump = nullptr)
{
    Result r;
    uint64_t parseUs = 0;
    r.ok = ShaderCompileDriver::compileWithDump(source.c_str(), kind, predefined, r.vertex, r.fragment, r.layouts,
                                                r.attributes, dump, parseUs);
    return r;
}

// Prints a block with the emitter itself, so the tests search for the exact text the driver should
// contain without spelling out each target's syntax. Layout, number and kind all have to match the
// compile, or the search finds nothing.
std::string block(const ConstantBufferLayout& layout, uint32_t number, ShaderTargetKind kind)
{
    ChunkedTextBuffer sink;
    ShaderCodeEmitter::emitConstantBufferBlock(layout, number, kind, sink);
    std::string text;
    sink.toString(text);
    return text;
}

class ShaderCompileDriverTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The front end's built-ins belong to the whole process, so another suite may have set
        // them up already. Checking first avoids a second initialisation.
        if (ShaderFrontEnd::getBuiltIns() == nullptr)
            ShaderFrontEnd::initialize();
    }
    // Each test gets its own capture, but inside one test the lines pile up. Loops that look at
    // the errors of a single case therefore clear it first.
    test::LogCapture log;
};

// The layout that programs are held against. The numbers are rows, columns and array count: 4, 4,
// 0 is a float4x4, 0, 4, 0 a float4, and 0, 4, 4 an array of four float4. finalize() comes after
// the last entry and before anything reads the offsets.
ConstantBufferLayout predefinedView()
{
    ConstantBufferLayout layout("ViewConstants");
    layout.addEntry("viewProj", 4, 4, 0);
    layout.addEntry("cameraPos", 0, 4, 0);
    layout.addEntry("fogColor", 0, 4, 0);
    layout.addEntry("lights", 0, 4, 4);
    layout.finalize();
    return layout;
}
} // namespace

TEST_F(ShaderCompileDriverTest, LooseUniformsMakeOneUserConstantsBlockNumberedZero)
{
    for (ShaderTargetKind kind : {SHADER_TARGET_NONE, SHADER_TARGET_GLSL, SHADER_TARGET_METAL}) {
        SCOPED_TRACE(kind);
        const Result r = compile(program("uniform float4 tint;\nuniform float4x4 mvp;\n",
                                         "Out.position = mul(In.position, mvp); Out.color = tint;",
                                         "setColorOutput(0, In.color);"),
                                 kind);
        ASSERT_TRUE(r.ok) << (log.errors.empty() ? "" : log.errors[0]);
        // Uniforms without a buffer name are gathered into one buffer, so two declarations must
        // give one layout and not two.
        ASSERT_EQ(r.layouts.size(), 1u);
        const ConstantBufferLayout& layout = r.layouts[0];
        EXPECT_EQ(layout.getName(), "UserConstants");
        ASSERT_EQ(layout.getNumEntries(), 2u);
        uint32_t index = 0;
        EXPECT_TRUE(layout.findEntry("tint", index));
        // This second lookup replaces the index of "tint", so the row check that follows looks at
        // the matrix.
        EXPECT_TRUE(layout.findEntry("mvp", index));
        EXPECT_EQ(layout.getEntry(index).rows, 4u);
        const std::string printed = block(layout, 0, kind);
        EXPECT_NE(r.vertex.find(printed), std::string::npos);
        // The fragment body uses neither uniform, yet its text must hold the same block under the
        // same number, so both stages agree on the buffer.
        EXPECT_NE(r.fragment.find(printed), std::string::npos);
        EXPECT_EQ(r.attributes & 1u, 1u); // the position attribute
    }
}

TEST_F(ShaderCompileDriverTest, PredefinedFieldsUsedInPartTakeThePredefinedOffsets)
{
    // The program declares two of the four fields, and in the opposite order. Offsets counted from
    // the declarations would differ from the predefined ones, which is what the loop below would
    // catch.
    const ConstantBufferLayout view = predefinedView();
    const Result r = compile(program("uniform float4 fogColor : ViewConstants;\nuniform float4x4 viewProj : ViewConstants;\n",
                                     "Out.position = mul(In.position, viewProj); Out.color = fogColor;",
                                     "setColorOutput(0, In.color);"),
                             SHADER_TARGET_NONE, {{"ViewConstants", view}});
    ASSERT_TRUE(r.ok) << (log.errors.empty() ? "" : log.errors[0]);
    ASSERT_EQ(r.layouts.size(), 1u);
    const ConstantBufferLayout& layout = r.layouts[0];
    ASSERT_EQ(layout.getNumEntries(), 2u);
    for (uint32_t i = 0; i < layout.getNumEntries(); ++i) {
        uint32_t index = 0;
        // Matched by name and not by position, since the order of the reported entries is not what
        // is tested here.
        ASSERT_TRUE(view.findEntry(layout.getEntry(i).name, index));
        EXPECT_EQ(layout.getEntry(i).offset, view.getEntry(index).offset) << layout.getEntry(i).name;
    }
    // The block lists every predefined field, also those the program does not use.
    EXPECT_NE(r.vertex.find(block(view, 0, SHADER_TARGET_NONE)), std::string::npos);
}

TEST_F(ShaderCompileDriverTest, FieldsThatDoNotMatchThePredefinedLayoutFail)
{
    struct Case
    {
        const char* uniforms;
        const char* use;
        const char* error;
    };
    // One case for each way to differ: a field the layout does not know, an array of 2 where 4 are
    // predefined, and a float3 where four columns are predefined. Each field is really used,
    // because the message speaks of used fields.
    const Case cases[] = {
        {"uniform float4 extra : ViewConstants;\n", "extra",
         "Error: Constant buffer 'ViewConstants' has to match predefined version, but used field 'extra' is not expected\n"},
        {"uniform float4 lights[2] : ViewConstants;\n", "lights[1]",
         "Error: Constant buffer 'ViewConstants' has to match predefined version, but type of field 'lights' is incorrect\n"},
        {"uniform float3 cameraPos : ViewConstants;\n", "cameraPos.xyzx",
         "Error: Constant buffer 'ViewConstants' has to match predefined version, but type of field 'cameraPos' is incorrect\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uniforms);
        // Without this, a case that logged nothing could pass on the line left by the case before
        // it.
        log.clear();
        const Result r = compile(program(c.uniforms, std::string("Out.position = In.position; Out.color = ") + c.use + ";",
                                         "setColorOutput(0, In.color);"),
                                 SHADER_TARGET_NONE, {{"ViewConstants", predefinedView()}});
        EXPECT_FALSE(r.ok);
        // A failed compile must leave the caller's texts alone, not cleared or half written.
        EXPECT_EQ(r.vertex, "unchanged");
        EXPECT_EQ(r.fragment, "unchanged");
        ASSERT_FALSE(log.errors.empty());
        EXPECT_EQ(log.errors.back(), c.error);
    }
}

TEST_F(ShaderCompileDriverTest, AScalarMatchesAPredefinedScalarOfNoColumnOrOneColumn)
{
    // A float is laid out alike with no columns or one; one row of one column is a whole row.
    struct Case
    {
        uint8_t rows;
        uint8_t columns;
        bool matches;
    };
    // Against "uniform float scale", 0x0 and 0x1 both describe a plain scalar. 1x1 has a row and
    // 0x2 is a two-component vector, so both must be refused.
    const Case cases[] = {{0, 0, true}, {0, 1, true}, {1, 1, false}, {0, 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.columns));
        log.clear();
        ConstantBufferLayout predefined("Params");
        predefined.addEntry("scale", c.rows, c.columns, 0);
        // Matches the program in every case, so the outcome depends on "scale" alone.
        predefined.addEntry("tint", 0, 4, 0);
        predefined.finalize();
        const Result r = compile(program("uniform float scale : Params;\nuniform float4 tint : Params;\n",
                                         "Out.position = In.position * scale; Out.color = tint;",
                                         "setColorOutput(0, In.color);"),
                                 SHADER_TARGET_NONE, {{"Params", predefined}});
        EXPECT_EQ(r.ok, c.matches) << (log.errors.empty() ? "" : log.errors.back());
    }
}

TEST_F(ShaderCompileDriverTest, AMemberThatCannotBeLaidOutFailsAfterTheLayoutsBuiltSoFar)
{
    // The float4 in "First" can be laid out, while the int in "Second" cannot. The order matters:
    // the good buffer comes first, so that a layout has already been built when the failure
    // occurs.
    const Result r = compile(program("uniform float4 tint : First;\nuniform int count : Second;\n",
                                     "Out.position = In.position * float(count); Out.color = tint;",
                                     "setColorOutput(0, In.color);"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.vertex, "unchanged");
    ASSERT_FALSE(log.errors.empty());
    // This line carries no "Error:" prefix, unlike the mismatch messages of the predefined
    // layouts.
    EXPECT_EQ(log.errors.back(), "Unsupported basic type for constant 'count'\n");
    // The caller discards them; the first buffer was complete, the second not.
    ASSERT_EQ(r.layouts.size(), 2u);
    EXPECT_EQ(r.layouts[0].getName(), "First");
    EXPECT_EQ(r.layouts[1].getName(), "Second");
}

TEST_F(ShaderCompileDriverTest, AnAllPrunedBufferIsNeitherPrintedNorListedAndTheNextTakesItsNumber)
{
    // Only "used" is read by a stage, so the whole first buffer falls away.
    const Result r = compile(program("uniform float4 unused : FirstBuffer;\nuniform float4 used : SecondBuffer;\n",
                                     "Out.position = In.position; Out.color = used;",
                                     "setColorOutput(0, In.color);"));
    ASSERT_TRUE(r.ok) << (log.errors.empty() ? "" : log.errors[0]);
    ASSERT_EQ(r.layouts.size(), 1u);
    EXPECT_EQ(r.layouts[0].getName(), "SecondBuffer");
    // The block is looked for under number 0. Had the pruned buffer kept its number, the text
    // would hold number 1 and this search would fail.
    EXPECT_NE(r.vertex.find(block(r.layouts[0], 0, SHADER_TARGET_NONE)), std::string::npos);
    // Searching for the bare names also rules out leftovers outside a block, such as a lone
    // declaration.
    EXPECT_EQ(r.vertex.find("FirstBuffer"), std::string::npos);
    EXPECT_EQ(r.vertex.find("unused"), std::string::npos);
}

TEST_F(ShaderCompileDriverTest, EntryFunctionsMustExistOnce)
{
    struct Case
    {
        std::string source;
        const char* error;
    };
    // Both functions are valid by themselves, so each case below fails only because one is missing
    // or doubled.
    const std::string vp = "VS_OUTPUT main_vp(VS_INPUT In) { VS_OUTPUT Out; Out.position = In.position; "
                           "Out.color = In.position; return Out; }\n";
    const std::string fp = "void main_fp(VS_OUTPUT In) { setColorOutput(0, In.color); }\n";
    const Case cases[] = {
        {std::string(Structs) + fp, "Error: BXSL program needs exactly one function 'main_vp'.\n"},
        {std::string(Structs) + vp, "Error: BXSL program needs exactly one function 'main_fp'.\n"},
        {std::string(Structs) + vp + fp + "void main_fp(float4 x) { setColorOutput(0, x); }\n",
         "Error: BXSL program needs exactly one function 'main_fp'.\n"},
    };
    for (const Case& c : cases) {
        log.clear();
        const Result r = compile(c.source);
        EXPECT_FALSE(r.ok);
        // One line only: the driver must stop at the first entry function that does not fit and
        // not add follow-up errors.
        ASSERT_EQ(log.errors.size(), 1u) << c.source;
        EXPECT_EQ(log.errors[0], c.error);
    }
}

TEST_F(ShaderCompileDriverTest, StageParametersOutsideAStructureFailWithALogLine)
{
    // Their semantics would reach no stage interface: the texts would not compile.
    const std::string vp = "VS_OUTPUT main_vp(VS_INPUT In) { VS_OUTPUT Out; Out.position = In.position; "
                           "Out.color = In.position; return Out; }\n";
    const std::string fp = "void main_fp(VS_OUTPUT In) { setColorOutput(0, In.color); }\n";
    // The first case has a single loose parameter with a semantic. The second also takes a
    // structure, which shows that one loose parameter next to a proper one is enough to fail.
    const struct
    {
        std::string source;
        const char* error;
    } cases[] = {
        {std::string(Structs) +
             "VS_OUTPUT main_vp(float4 position : BX_ATTR_POSITION) { VS_OUTPUT Out; Out.position = position; "
             "Out.color = position; return Out; }\n" + fp,
         "Error: Stage function 'main_vp' takes 'position' outside a structure; stage inputs are structure members.\n"},
        {std::string(Structs) + vp + "void main_fp(VS_OUTPUT In, float4 tint : TEXCOORD5) "
                                     "{ setColorOutput(0, In.color * tint); }\n",
         "Error: Stage function 'main_fp' takes 'tint' outside a structure; stage inputs are structure members.\n"},
    };
    for (const auto& c : cases) {
        // The rule is checked for three targets, and the message must be the same for each.
        for (ShaderTargetKind kind : {SHADER_TARGET_GLSL, SHADER_TARGET_METAL, SHADER_TARGET_HLSL}) {
            log.clear();
            const Result r = compile(c.source, kind);
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.vertex, "unchanged");
            ASSERT_FALSE(log.errors.empty()) << c.source;
            EXPECT_EQ(log.errors.back(), c.error);
        }
    }
}

TEST_F(ShaderCompileDriverTest, AParseErrorPrintsTheInfoLog)
{
    // The parameter list is never closed, so parsing fails before any entry function can be looked
    // for.
    const Result r = compile("float4 main_vp( { }");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.vertex, "unchanged");
    ASSERT_EQ(log.errors.size(), 1u);
    const std::string& error = log.errors[0];
    // rfind with start position 0 can match only at the very beginning, so this tests for a prefix
    // without searching the whole string.
    EXPECT_EQ(error.rfind("Error: Could not parse BXSL program.\n", 0), 0u) << error;
    // Longer than the heading and one more line break, so some of the parser's own log must have
    // been added.
    EXPECT_GT(error.size(), std::string("Error: Could not parse BXSL program.\n\n").size());
    EXPECT_NE(error.find("ERROR: "), std::string::npos) << error;
    EXPECT_EQ(error.back(), '\n');
}

TEST_F(ShaderCompileDriverTest, TheDumpChangesNoTextAndHoldsInputCodeAndTexts)
{
    const std::string source = program("uniform float4 tint;\n", "Out.position = In.position; Out.color = tint;",
                                       "setColorOutput(0, In.color);");
    for (ShaderTargetKind kind : {SHADER_TARGET_NONE, SHADER_TARGET_GLSL, SHADER_TARGET_METAL}) {
        // The same source is compiled twice, without and with a dump, so any influence of the dump
        // on the result would show as a difference in the texts.
        const Result plain = compile(source, kind);
        ChunkedTextBuffer dump;
        const Result dumped = compile(source, kind, {}, &dump);
        ASSERT_TRUE(plain.ok);
        ASSERT_TRUE(dumped.ok);
        EXPECT_EQ(plain.vertex, dumped.vertex);
        EXPECT_EQ(plain.fragment, dumped.fragment);
        std::string text;
        dump.toString(text);
        EXPECT_EQ(text.rfind("// INPUT PROGRAM\n\n" + source + "\n\n\n", 0), 0u);
        // Searching for the heading together with the whole text proves that the dump holds the
        // final vertex text and not an earlier stage of it.
        const size_t vertexAt = text.find("// VERTEX SHADER\n\n" + plain.vertex + "\n");
        ASSERT_NE(vertexAt, std::string::npos);
        // The search starts at the vertex section, so a fragment section placed before it would
        // not count.
        EXPECT_NE(text.find("// FRAGMENT SHADER\n\n" + plain.fragment + "\n", vertexAt), std::string::npos);
        // The intermediate code of both stages lies between input and texts.
        EXPECT_GT(vertexAt, source.size() + 21);
    }
}
TEST_F(ShaderCompileDriverTest, ThePositionOutputStaysWhenNoStageReadsIt)
{
    ChunkedTextBuffer dump;
    // The fragment stage writes a constant and reads nothing from In, so neither vertex output has
    // a reader.
    const Result r = compile(program("", "Out.position = In.position; Out.color = In.position;",
                                     "setColorOutput(0, float4(1, 1, 1, 1));"),
                             SHADER_TARGET_NONE, {}, &dump);
    ASSERT_TRUE(r.ok);
    std::string text;
    dump.toString(text);
    // The space before the bracket matters: the source in the dump writes "main_vp(" without one,
    // so this finds the function in the intermediate code and not in the input program.
    const size_t vertexAt = text.find("main_vp (");
    const size_t fragmentAt = text.find("main_fp (");
    ASSERT_NE(vertexAt, std::string::npos);
    ASSERT_NE(fragmentAt, std::string::npos);
    // Cuts out the vertex function alone, so that names in the fragment function or the final
    // texts cannot affect the two checks below. It relies on the vertex code being dumped first.
    const std::string vertexCode = text.substr(vertexAt, fragmentAt - vertexAt);
    // The unread colour output is written no more; the position is.
    EXPECT_NE(vertexCode.find("Out},position"), std::string::npos) << vertexCode;
    // The counterpart to the check above: it shows that pruning did run, so the position was kept
    // by rule and not because nothing was removed.
    EXPECT_EQ(vertexCode.find("Out},color"), std::string::npos) << vertexCode;
}
// The GLSL texts of whole compiles go through glslangValidator as one linked program each:
// desktop GLSL as it is, VulkanGlsl to SPIR-V (interpolants without a location are mapped).
TEST_F(ShaderCompileDriverTest, GlslTextsPassGlslangValidator)
{
    if (!test::haveTool("glslangValidator"))
        GTEST_SKIP() << "glslangValidator is not installed";
    // The three programs cover different parts of the emitter: a matrix and a vector in one
    // uniform block, a sampler next to an indexed uniform array, and a sampler with a branch and a
    // loop.
    const std::string sources[] = {
        program("uniform float4 tint;\nuniform float4x4 mvp;\n",
                "Out.position = mul(In.position, mvp); Out.color = tint;", "setColorOutput(0, In.color);"),
        program("uniform sampler2D baseMap;\nuniform float4 scale[3];\n",
                "Out.position = In.position * scale[1]; Out.color = In.position;",
                "float4 c = tex2D(baseMap, In.color.xy); setColorOutput(0, c * In.color.z + In.color);"),
        program("uniform sampler2D baseMap;\n", "Out.position = In.position; Out.color = In.position;",
                "float4 c = tex2D(baseMap, In.color.xy); if (c.w < 0.5) { c = c * 2.0; } "
                "for (int i = 0; i < 3; i++) { c = c + float4(0.1, 0.1, 0.1, 0.0); } setColorOutput(0, c);"),
    };
    // One folder serves all rounds. The file names repeat, so each round overwrites both stage
    // files before the tool runs.
    test::TempDir dir;
    for (const std::string& source : sources) {
        for (ShaderTargetKind kind : {SHADER_TARGET_GLSL, SHADER_TARGET_VULKAN_GLSL}) {
            SCOPED_TRACE(kind);
            const Result r = compile(source, kind);
            ASSERT_TRUE(r.ok) << (log.errors.empty() ? "" : log.errors[0]);
            // The device compiler puts the version line in front.
            const bool vulkan = kind == SHADER_TARGET_VULKAN_GLSL;
            // The texts come without a version line, and the validator needs one to choose its
            // rules, so the test adds what suits each target.
            const std::string version = vulkan ? "#version 450\n" : "#version 430\n";
            ASSERT_TRUE(test::writeFile(dir.file("s.vert"), version + r.vertex));
            ASSERT_TRUE(test::writeFile(dir.file("s.frag"), version + r.fragment));
            int exitCode = -1;
            // Both files go into one call with -l, so mismatched interfaces between the stages are
            // reported as well as errors within one. -V asks for SPIR-V, and --aml assigns the
            // missing locations. Error output is merged into the normal one, so that a failure
            // shows it.
            const std::string output = test::runCommand(
                "glslangValidator -l " + std::string(vulkan ? "-V --aml -o " + dir.file("s.spv") + " " : "") +
                    dir.file("s.vert") + " " + dir.file("s.frag") + " 2>&1",
                &exitCode);
            EXPECT_EQ(exitCode, 0) << output << "\n" << r.vertex << "\n" << r.fragment;
        }
    }
}
