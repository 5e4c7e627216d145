// The emitter's built-in tables and preludes are data: their texts are checked against
// digests taken from the reviewed tables (md5sum), a few rows by eye, and the Metal rows
// that replace GLSL's bit functions against a model of what GLSL computes.

#include "base/shader/ir/ShaderCodeEmitter.h"
#include "base/string/ChunkedTextBuffer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

namespace
{
std::string md5(const std::string& text)
{
    test::TempDir dir;
    test::writeFile(dir.file("t"), text);
    const std::string out = test::runCommand("md5sum " + dir.file("t"));
    // The tool prints the 32 hex digits of the digest first and the file name after them. If it
    // prints nothing, the result is empty and matches no digest.
    return out.substr(0, 32);
}

std::string tableText(ShaderTargetKind kind, uint32_t& count)
{
    const BuiltinFunctionMapping* rows = ShaderCodeEmitter::builtinTable(kind, count);
    // Each row becomes one line of name, argument count, replacement and a 0 or 1 for vertexOnly,
    // split by bars. The digest thus changes with any edit to these fields and also with the order
    // of the rows.
    std::string text;
    for (uint32_t i = 0; i < count; ++i)
        text += std::string(rows[i].name) + "|" + std::to_string(rows[i].argumentCount) + "|" + rows[i].replacement +
                "|" + (rows[i].vertexOnly ? "1" : "0") + "\n";
    return text;
}

std::string prelude(ShaderTargetKind kind, std::initializer_list<int> codes)
{
    // One flag for each function code, all clear at first. A code is used directly as an index, so
    // it must be from 0 to 123.
    uint8_t used[124] = {};
    for (int code : codes)
        used[code] = 1;
    ChunkedTextBuffer sink;
    ShaderCodeEmitter::emitPrelude(used, kind, sink);
    std::string text;
    sink.toString(text);
    return text;
}

std::string fullPrelude(ShaderTargetKind kind)
{
    uint8_t used[124];
    // The flags are single bytes, so filling with 1 marks every code as called and brings out all
    // the definitions the kind has.
    std::memset(used, 1, sizeof(used));
    ChunkedTextBuffer sink;
    ShaderCodeEmitter::emitPrelude(used, kind, sink);
    std::string text;
    sink.toString(text);
    return text;
}

const BuiltinFunctionMapping* row(ShaderTargetKind kind, const char* name)
{
    uint32_t count = 0;
    const BuiltinFunctionMapping* rows = ShaderCodeEmitter::builtinTable(kind, count);
    for (uint32_t i = 0; i < count; ++i)
        if (std::strcmp(rows[i].name, name) == 0)
            return &rows[i];
    // The callers use the result without a check, so they may only ask for names that are in the
    // table. If a name has several rows, the first one is returned.
    return nullptr;
}

TEST(ShaderCodeEmitterTables, BuiltinTablesAreTheirRowsExactly)
{
    if (!test::haveTool("md5sum"))
        GTEST_SKIP() << "md5sum is not installed";
    struct Case
    {
        ShaderTargetKind kind;
        uint32_t rows;
        const char* digest;
    };
    // The three GLSL kinds share one digest, so their tables must stay identical.
    // SHADER_TARGET_NONE has no rows, and its digest is taken over an empty text.
    const Case cases[] = {
        {SHADER_TARGET_GLSL, 38, "094fda674614751130903dc6f5ebd017"},
        {SHADER_TARGET_GLSL_ES, 38, "094fda674614751130903dc6f5ebd017"},
        {SHADER_TARGET_VULKAN_GLSL, 38, "094fda674614751130903dc6f5ebd017"},
        {SHADER_TARGET_METAL, 16, "6b707464813ec41e4cd8deb0571d2fb4"},
        {SHADER_TARGET_HLSL, 7, "03948afe6b4600a306e1f45bd7bbef99"},
        {SHADER_TARGET_CONSOLE_HLSL, 6, "7342239cba1918bb8edff898b0d8834b"},
        {SHADER_TARGET_NONE, 0, "d41d8cd98f00b204e9800998ecf8427e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        uint32_t count = 0;
        const std::string text = tableText(c.kind, count);
        EXPECT_EQ(count, c.rows);
        // On a mismatch the whole table is printed, so the changed row can be found; the digest
        // alone would not show it.
        EXPECT_EQ(md5(text), c.digest) << text;
    }
    // %0 and %1 stand for the first and second argument, and the row swaps them: mul(a, b) becomes
    // ((b) * (a)). The inner brackets keep an argument such as x + y in one piece.
    EXPECT_STREQ(row(SHADER_TARGET_GLSL, "mul")->replacement, "((%1) * (%0))");
    // The compare value becomes the third coordinate, which is where GLSL's texture takes it for a
    // 2D shadow sampler.
    EXPECT_STREQ(row(SHADER_TARGET_GLSL, "tex2DShadowCmp")->replacement, "texture(%0, vec3(%1.x, %1.y, %2))");
    // Metal's bit casts name the type they make (vectors too, "%t"); degrees and radians,
    // which Metal lacks, are products.
    EXPECT_STREQ(row(SHADER_TARGET_METAL, "floatBitsToInt")->replacement, "as_type<%t>(%0)");
    EXPECT_STREQ(row(SHADER_TARGET_METAL, "floatBitsToUint")->replacement, "as_type<%t>(%0)");
    EXPECT_STREQ(row(SHADER_TARGET_METAL, "intBitsToFloat")->replacement, "as_type<%t>(%0)");
    // The factor is 180 divided by pi.
    EXPECT_STREQ(row(SHADER_TARGET_METAL, "degrees")->replacement, "((%0) * 57.295779513082321f)");
    EXPECT_TRUE(row(SHADER_TARGET_METAL, "normalize")->vertexOnly);
    // x >> 31 is 0 for a positive value and all ones for a negative one, so the exclusive or flips
    // negative values only. For -2 it gives 1, clz gives 31, and the result is bit 0.
    EXPECT_STREQ(row(SHADER_TARGET_METAL, "findMSB")->replacement, "(31 - clz(%0 ^ (%0 >> 31)))");
    // select returns its second argument where the condition holds, so zero gives -1 in place of
    // ctz's 32. It works on each component, which lets the row serve vectors as well.
    EXPECT_STREQ(row(SHADER_TARGET_METAL, "findLSB")->replacement, "select(ctz(%0), %t(-1), %0 == 0)");
    EXPECT_STREQ(row(SHADER_TARGET_METAL, "bitCount")->replacement, "popcount(%0)");
}

// Metal's clz, ctz and popcount on int (32 for clz(0) and ctz(0)), and GLSL's findMSB,
// findLSB and bitCount: the replacement texts are evaluated with the first three.
int32_t metalClz(int32_t x) { return std::countl_zero(static_cast<uint32_t>(x)); }
int32_t metalCtz(int32_t x) { return std::countr_zero(static_cast<uint32_t>(x)); }
int32_t metalPopcount(int32_t x) { return std::popcount(static_cast<uint32_t>(x)); }

int32_t glslFindMSB(int32_t x)
{
    // The highest bit that differs from the sign bit; -1 for 0 and -1.
    const uint32_t bits = static_cast<uint32_t>(x < 0 ? ~x : x);
    // Searching from the top makes the first set bit the answer. For 255 that is bit 7; for -1 the
    // flipped value is 0, so the loop finds nothing.
    for (int32_t bit = 31; bit >= 0; --bit)
        if ((bits >> bit) & 1u)
            return bit;
    return -1;
}
int32_t glslFindLSB(int32_t x)
{
    // The shift is done on the unsigned value, so bit 31 can be tested like the others: INT_MIN
    // gives 31.
    for (int32_t bit = 0; bit < 32; ++bit)
        if ((static_cast<uint32_t>(x) >> bit) & 1u)
            return bit;
    return -1;
}
int32_t glslBitCount(int32_t x)
{
    int32_t count = 0;
    for (int32_t bit = 0; bit < 32; ++bit)
        count += (static_cast<uint32_t>(x) >> bit) & 1u;
    return count;
}

TEST(ShaderCodeEmitterTables, MetalBitRowsComputeWhatGlslDoes)
{
    // The values cover zero, all ones, a single low bit, the highest bit of a positive int and the
    // sign bit alone. For INT_MIN the flipped value has bits 0 to 30 set, so both sides of the
    // findMSB check give 30.
    for (int32_t x : {0, 1, 255, 1 << 30, -1, -2, INT_MIN}) {
        SCOPED_TRACE(x);
        // "(31 - clz(%0 ^ (%0 >> 31)))"; >> of a negative int is arithmetic in Metal as in C++20.
        EXPECT_EQ(31 - metalClz(x ^ (x >> 31)), glslFindMSB(x));
        // "(%0 == 0 ? -1 : ctz(%0))"
        EXPECT_EQ(x == 0 ? -1 : metalCtz(x), glslFindLSB(x));
        // "popcount(%0)"
        EXPECT_EQ(metalPopcount(x), glslBitCount(x));
    }
    // The rows they replace: clz counts zeros, ctz(0) gives 32.
    EXPECT_NE(metalClz(1), glslFindMSB(1));
    // ctz gives 32 here while GLSL wants -1, so the plain function can't stand in for findLSB.
    EXPECT_NE(metalCtz(0), glslFindLSB(0));
}

TEST(ShaderCodeEmitterTables, PreludesAreTheirDefinitionsExactly)
{
    if (!test::haveTool("md5sum"))
        GTEST_SKIP() << "md5sum is not installed";
    // These digests cover the full preludes with every code marked, so an edit to a single
    // definition shows up here.
    EXPECT_EQ(md5(fullPrelude(SHADER_TARGET_HLSL)), "4fc9fb247eaefc7893cf549809e60f47");
    EXPECT_EQ(md5(fullPrelude(SHADER_TARGET_GLSL)), "f36e17c500bb29f7654e2baee65be8e6");
    EXPECT_EQ(md5(fullPrelude(SHADER_TARGET_GLSL_ES)), "f36e17c500bb29f7654e2baee65be8e6");
    EXPECT_EQ(md5(fullPrelude(SHADER_TARGET_VULKAN_GLSL)), "f36e17c500bb29f7654e2baee65be8e6");
    EXPECT_EQ(md5(fullPrelude(SHADER_TARGET_CONSOLE_HLSL)), "e9d1312551c976821700fa10cc0e392a");
    EXPECT_EQ(md5(fullPrelude(SHADER_TARGET_METAL)), "206156fe240ffeaecafecd7757247e03");
    // With no target there is nothing to define, even when every code is marked.
    EXPECT_EQ(fullPrelude(SHADER_TARGET_NONE), "");
}

TEST(ShaderCodeEmitterTables, PreludeHoldsOnlyWhatIsCalled)
{
    // The kinds are reached by number, 0 to 6, so a kind with a higher value needs a new limit
    // here.
    for (int kind = 0; kind <= 6; ++kind)
        EXPECT_EQ(prelude(static_cast<ShaderTargetKind>(kind), {}), "") << kind;
    // min and max (112, 113) have no definitions anywhere.
    EXPECT_EQ(prelude(SHADER_TARGET_HLSL, {112, 113}), "");

    // A single code brings out both overloads, the plain texture and the array. In the console
    // text the array overload rounds the layer in uv.z before sampling.
    const std::string console = prelude(SHADER_TARGET_CONSOLE_HLSL, {87});
    EXPECT_EQ(console, "float4 tex2Dlod(Texture2D t, SamplerState s, float2 uv, float lod)\n{\n"
                       "    return t.SampleLOD(s, uv, lod);\n}\n"
                       "float4 tex2Dlod(Texture2D_Array t, SamplerState s, float3 uv, float lod)\n{\n"
                       "    uv.z = round(uv.z);\n    return t.SampleLOD(s, uv, lod);\n}\n");
    // The same code for HLSL differs in the method called, in the name of the array type and in
    // leaving uv.z as it is.
    const std::string hlsl = prelude(SHADER_TARGET_HLSL, {87});
    EXPECT_EQ(hlsl, "float4 tex2Dlod(Texture2D t, SamplerState s, float2 uv, float lod)\n{\n"
                    "    return t.SampleLevel(s, uv, lod);\n}\n"
                    "float4 tex2Dlod(Texture2DArray t, SamplerState s, float3 uv, float lod)\n{\n"
                    "    return t.SampleLevel(s, uv, lod);\n}\n");
    // clip of a scalar and of each vector size, as the language declares it.
    EXPECT_EQ(prelude(SHADER_TARGET_GLSL, {50}),
              "void clip(float x)\n{\n#ifdef BX_FRAGMENT_SHADER\n    if (x < 0.0) discard;\n#endif\n}\n"
              "void clip(vec2 x)\n{\n#ifdef BX_FRAGMENT_SHADER\n    if (any(lessThan(x, vec2(0.0)))) discard;\n#endif\n}\n"
              "void clip(vec3 x)\n{\n#ifdef BX_FRAGMENT_SHADER\n    if (any(lessThan(x, vec3(0.0)))) discard;\n#endif\n}\n"
              "void clip(vec4 x)\n{\n#ifdef BX_FRAGMENT_SHADER\n    if (any(lessThan(x, vec4(0.0)))) discard;\n#endif\n}\n");
    // Order follows the table, not the codes.
    const std::string glsl = prelude(SHADER_TARGET_GLSL, {117, 114});
    // The codes are turned into flags before the emitter sees them, so the order in the list is
    // lost and can't affect the output.
    EXPECT_LT(glsl.find("sincos"), glsl.find("unpackUint4x8"));
}

TEST(ShaderCodeEmitterTables, MetalBufferFetchReadsTheTexelOfItsElement)
{
    const std::string text = prelude(SHADER_TARGET_METAL, {101});
    const char* line =
        "    uint2 uv = uint2((uint)(coord - floor(coord / 2048.0f) * 2048.0f), (uint)floor(coord / 2048.0f));\n";
    // The arithmetic below is a hand copy of this line. The exact match ties the two together: if
    // the emitted line changes, the copy must change with it.
    ASSERT_NE(text.find(line), std::string::npos) << text;
    // The line's arithmetic in float, as Metal runs it: element n at column n mod 2048, row n / 2048.
    struct Case
    {
        int coord;
        unsigned column;
        unsigned row;
    };
    // For 5000, 5000 / 2048 is about 2.44, so the row is 2 and the column is 5000 - 4096 = 904.
    // 2047 and 2048 lie on either side of a row's end, and (1 << 22) - 1 is the last texel of 2048
    // rows.
    for (const Case& c : {Case{5000, 904, 2}, Case{0, 0, 0}, Case{2047, 2047, 0}, Case{2048, 0, 1},
                          Case{1 << 20, 0, 512}, Case{(1 << 22) - 1, 2047, 2047}}) {
        // A float holds every whole number up to 1 << 24 exactly, so none of these coordinates is
        // rounded.
        const float coord = static_cast<float>(c.coord);
        // Dividing by 2048 and multiplying back only change the exponent, so the difference is an
        // exact whole number and the cast cuts nothing off.
        const auto column = static_cast<unsigned>(coord - std::floor(coord / 2048.0f) * 2048.0f);
        const auto row = static_cast<unsigned>(std::floor(coord / 2048.0f));
        EXPECT_EQ(column, c.column) << c.coord;
        EXPECT_EQ(row, c.row) << c.coord;
    }
}
} // namespace
