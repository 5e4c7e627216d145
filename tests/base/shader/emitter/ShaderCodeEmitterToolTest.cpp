// The emitted texts of the corpus checked by outside tools: glslangValidator compiles the
// GLSL kinds, spirv-cross reflects the Vulkan blocks' offsets.

#include "EmitterCorpus.h"

#include "tests/support/ShaderEmitHarness.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace
{
// One GLSL flavour to compile. The prologue goes in front of the emitted text, which carries no
// version line of its own, and the flag chooses whether glslangValidator is asked for SPIR-V.
struct ToolCase
{
    ShaderTargetKind kind;
    const char* prologue;
    bool vulkan;
};

// The ES texts declare the precisions they need themselves: only the version line goes first.
const char* const EsPrologue = "#version 320 es\n";

// Writes one stage to a file, runs glslangValidator on it and returns what the tool printed, with
// its exit status in code. A Vulkan run also leaves stem.spv in the directory, which the
// reflection test reads afterwards. The stem has to be new for each call, since the same stem and
// stage would overwrite the earlier file.
std::string validate(const test::TempDir& dir, const std::string& text, bool fragment, bool vulkan,
                     const std::string& stem, int& code)
{
    // glslangValidator takes the shader stage from the file extension, so the suffix must agree
    // with the text.
    const std::string path = dir.file(stem + (fragment ? ".frag" : ".vert"));
    test::writeFile(path, text);
    // With -V the tool compiles under Vulkan rules and writes SPIR-V. Standard error is joined to
    // standard output so that a failed expectation can show the whole log.
    std::string command = "glslangValidator " + std::string(vulkan ? "-V -o " + dir.file(stem + ".spv") + " " : "") +
                          path + " 2>&1";
    return test::runCommand(command, &code);
}

TEST(ShaderCodeEmitterTools, GlslangAcceptsEveryGlslText)
{
    if (!test::haveTool("glslangValidator"))
        GTEST_SKIP() << "glslangValidator is not installed";
    const ToolCase cases[] = {
        {SHADER_TARGET_GLSL, "#version 450\n", false},
        {SHADER_TARGET_VULKAN_GLSL, "#version 450\n", true},
        {SHADER_TARGET_GLSL_ES, EsPrologue, false},
    };
    test::TempDir dir;
    // Counts over all kinds, programs and stages, so no two texts share a file name.
    int index = 0;
    for (const ToolCase& c : cases)
        for (const emitter_corpus::Program& program : emitter_corpus::programs()) {
            // A program not marked for ES is left out of the ES kind only; the other two kinds
            // still compile it.
            if (c.kind == SHADER_TARGET_GLSL_ES && !program.glslEs)
                continue;
            SCOPED_TRACE(std::string(program.name) + ", kind " + std::to_string(c.kind));
            test::EmitHarness h;
            const test::EmittedProgram out = h.emit(program.source, c.kind);
            ASSERT_TRUE(out.ok) << out.why;
            for (bool fragment : {false, true}) {
                // The version directive has to come before everything but comments and blanks, so
                // the prologue leads and the define follows it.
                const std::string text = std::string(c.prologue) + (fragment ? "#define BX_FRAGMENT_SHADER\n" : "") +
                                         (fragment ? out.fragment : out.vertex);
                int code = 0;
                const std::string log = validate(dir, text, fragment, c.vulkan, "s" + std::to_string(index++), code);
                EXPECT_EQ(code, 0) << log << "\n" << text;
            }
        }
}

// Where a block member lies and how far its rows (array elements, matrix columns) step.
struct Placement
{
    uint32_t offset = 0;
    uint32_t rowStride = 0; // 0 for a member without rows
};

// The bytes between rows the layout expects: every array element and matrix row takes 16.
uint32_t layoutRowStride(const ConstantBufferEntry& entry)
{
    return entry.arrayCount > 0 || entry.rows > 0 ? 16u : 0u;
}

// Follows each program through a chain of tools: emitted text to SPIR-V, SPIR-V to reflection
// JSON, JSON to plain lines by a small script, and those lines to a map that is compared with the
// layouts. Each step reads the file the previous one wrote, so a tool failure ends the test at
// once.
TEST(ShaderCodeEmitterTools, SpirvCrossFindsEveryVulkanBlockMemberAtItsLayoutOffset)
{
    if (!test::haveTool("glslangValidator") || !test::haveTool("spirv-cross"))
        GTEST_SKIP() << "glslangValidator or spirv-cross is not installed";
    test::TempDir dir;
    const std::string script = dir.file("members.py");
    // Prints four blank-separated words for each member: block, member, offset and stride. The
    // array stride is preferred to the matrix stride, so an array of matrices reports the step
    // between whole matrices. A member without an offset prints -1, which turns into 4294967295
    // below and can't equal a multiple of 4.
    test::writeFile(script, "import json, sys\n"
                            "d = json.load(open(sys.argv[1]))\n"
                            "for t in d.get('types', {}).values():\n"
                            "    for m in t.get('members', []):\n"
                            "        print(t['name'], m['name'], m.get('offset', -1),\n"
                            "              m.get('array_stride', m.get('matrix_stride', 0)))\n");
    int index = 0;
    uint32_t checked = 0;
    for (const emitter_corpus::Program& program : emitter_corpus::programs()) {
        SCOPED_TRACE(program.name);
        test::EmitHarness h;
        const test::EmittedProgram out = h.emit(program.source, SHADER_TARGET_VULKAN_GLSL);
        ASSERT_TRUE(out.ok) << out.why;
        // Filled from both stages before the comparison, so a block that only one of them declares
        // is still found.
        std::map<std::string, Placement> reflected;
        for (bool fragment : {false, true}) {
            const std::string text = std::string("#version 450\n") + (fragment ? "#define BX_FRAGMENT_SHADER\n" : "") +
                                     (fragment ? out.fragment : out.vertex);
            const std::string stem = "v" + std::to_string(index++);
            int code = 0;
            const std::string log = validate(dir, text, fragment, true, stem, code);
            ASSERT_EQ(code, 0) << log;
            const std::string json = dir.file(stem + ".json");
            test::runCommand("spirv-cross " + dir.file(stem + ".spv") + " --reflect --output " + json, &code);
            ASSERT_EQ(code, 0);
            std::istringstream lines(test::runCommand(test::python() + " " + script + " " + json));
            std::string block, member;
            long offset = 0, stride = 0;
            // Extraction fails at the end of the script's output and ends the loop. Blocks and
            // members are joined with a dot, the same form as the lookup key below.
            while (lines >> block >> member >> offset >> stride)
                reflected[block + "." + member] = {static_cast<uint32_t>(offset), static_cast<uint32_t>(stride)};
        }
        for (const ConstantBufferLayout& layout : out.layouts)
            for (uint32_t e = 0; e < layout.getNumEntries(); ++e) {
                const ConstantBufferEntry& entry = layout.getEntry(e);
                const std::string key = layout.getName() + "." + entry.name;
                ASSERT_TRUE(reflected.count(key)) << key;
                // Layout offsets count 4-byte units while the reflection counts bytes: entry
                // offset 4 must appear as 16.
                EXPECT_EQ(reflected[key].offset, 4u * entry.offset) << key;
                // A matrix array reports its element stride: rows of 16 bytes each.
                const uint32_t rows = entry.rows > 0 && entry.arrayCount > 0 ? entry.rows : 1u;
                // For an array of float4x4 this expects 16 * 4 = 64, for a single float4x4 16 * 1,
                // and for a plain vector 0.
                EXPECT_EQ(reflected[key].rowStride, layoutRowStride(entry) * rows) << key;
                ++checked;
            }
    }
    // Keeps the test from passing on nothing, for instance when the corpus yields no layouts.
    EXPECT_GE(checked, 10u);
}

// Metal's sizes and alignments of the block members the emitter prints: every member line of
// a "struct CB_" block, placed one after the other.
bool metalPlacements(const std::string& text, const std::string& block, std::map<std::string, Placement>& placed,
                     std::string& why)
{
    // The newline after the name is part of the search, so block "T" doesn't match a longer name
    // such as "CB_T2".
    const size_t start = text.find("struct CB_" + block + "\n{\n");
    if (start == std::string::npos) {
        why = "no block " + block;
        return false;
    }
    std::istringstream lines(text.substr(start, text.find("};", start) - start));
    std::string line;
    // The first two lines, the struct header and the opening brace, are read and dropped; members
    // start on the third.
    std::getline(lines, line);
    std::getline(lines, line);
    uint32_t offset = 0;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string type, name;
        words >> type >> name;
        if (type.empty() || name.empty() || name.back() != ';') {
            why = "cannot read: " + line;
            return false;
        }
        name.pop_back();
        uint32_t count = 0;
        if (const size_t bracket = name.find('['); bracket != std::string::npos) {
            // stoul stops at the closing bracket, so "w[2]" gives count 2 and, after the cut, the
            // name "w".
            count = static_cast<uint32_t>(std::stoul(name.substr(bracket + 1)));
            name = name.substr(0, bracket);
        }
        uint32_t size = 0, align = 0, rowStride = 0;
        auto vector = [](uint32_t n, uint32_t& s, uint32_t& a) {
            // A float3 falls into the last case: in Metal it takes 16 bytes and aligns to 16, just
            // like a float4.
            s = a = n == 1 ? 4 : n == 2 ? 8 : 16;
        };
        if (type == "float") {
            vector(1, size, align);
        } else if (type == "packed_float3") {
            // Unlike float3, the packed form is 12 bytes aligned to 4, so a following float can
            // sit directly at +12.
            size = 12;
            align = 4;
        } else if (type.size() == 6 && type.compare(0, 5, "float") == 0) {
            vector(static_cast<uint32_t>(type[5] - '0'), size, align);
        } else if (type.size() == 8 && type.compare(0, 5, "float") == 0 && type[6] == 'x') {
            // floatNxM: N columns of floatM.
            uint32_t columnSize = 0;
            // For float4x2 the column is a float2 of 8 bytes, so the matrix takes 8 * 4 = 32
            // bytes, steps 8 and aligns to 8.
            vector(static_cast<uint32_t>(type[7] - '0'), columnSize, align);
            size = columnSize * static_cast<uint32_t>(type[5] - '0');
            rowStride = columnSize;
        } else {
            why = "unknown type " + type;
            return false;
        }
        // Rounds up to the member's alignment: a float4 after a single float moves from 4 to (4 +
        // 15) / 16 * 16 = 16.
        offset = (offset + align - 1) / align * align;
        // In an array the step is the whole element, which replaces the column step a matrix type
        // has set.
        if (count > 0)
            rowStride = size;
        placed[name] = {offset, rowStride};
        offset += count > 0 ? size * count : size;
    }
    return true;
}

TEST(ShaderCodeEmitterTools, MetalBlockModelFindsTheTightArraysOfThePlainForm)
{
    // The plain form of a float2 array and a two-column matrix steps 8 bytes a row.
    std::map<std::string, Placement> placed;
    std::string why;
    ASSERT_TRUE(metalPlacements("struct CB_T\n{\n    float4x4 m;\n    float2 w[2];\n    float4x2 s;\n"
                                "    packed_float3 a;\n    float padding1;\n    packed_float3 b;\n};\n",
                                "T", placed, why))
        << why;
    // Worked through: m fills 0 to 64, w takes 2 * 8 bytes to 80, and s takes 4 * 8 to 112. Then a
    // ends at 124, padding1 fills the gap to 128, and b starts there.
    EXPECT_EQ(placed["m"].offset, 0u);
    EXPECT_EQ(placed["m"].rowStride, 16u);
    EXPECT_EQ(placed["w"].offset, 64u);
    EXPECT_EQ(placed["w"].rowStride, 8u);
    EXPECT_EQ(placed["s"].offset, 80u);
    EXPECT_EQ(placed["s"].rowStride, 8u);
    EXPECT_EQ(placed["a"].offset, 112u);
    EXPECT_EQ(placed["b"].offset, 128u);
}

TEST(ShaderCodeEmitterTools, MetalBlocksPlaceEveryMemberWhereTheLayoutDoes)
{
    uint32_t checked = 0;
    for (const emitter_corpus::Program& program : emitter_corpus::programs()) {
        SCOPED_TRACE(program.name);
        test::EmitHarness h;
        const test::EmittedProgram out = h.emit(program.source, SHADER_TARGET_METAL);
        ASSERT_TRUE(out.ok) << out.why;
        for (const ConstantBufferLayout& layout : out.layouts) {
            std::map<std::string, Placement> placed;
            std::string why;
            // Blocks are looked up in the vertex text alone, so each layout of the program has to
            // be printed there.
            ASSERT_TRUE(metalPlacements(out.vertex, layout.getName(), placed, why)) << why;
            for (uint32_t e = 0; e < layout.getNumEntries(); ++e) {
                const ConstantBufferEntry& entry = layout.getEntry(e);
                SCOPED_TRACE(layout.getName() + "." + entry.name);
                ASSERT_TRUE(placed.count(entry.name));
                EXPECT_EQ(placed[entry.name].offset, 4u * entry.offset);
                // Rows must step 16 bytes here, so a float2 array printed as plain float2
                // elements, stepping 8, would fail.
                EXPECT_EQ(placed[entry.name].rowStride, layoutRowStride(entry));
                ++checked;
            }
        }
    }
    EXPECT_GE(checked, 10u);
}
} // namespace
