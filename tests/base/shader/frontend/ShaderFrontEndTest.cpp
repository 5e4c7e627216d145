/*
 * Tests the front end from its built-in declarations up to whole sources: the declarations are
 * generated as text, parsed into a symbol table, related to operator numbers by name, and shared
 * with compilations as the bottom level of their tables. The first tests work on a local text or
 * table and need no set-up. The fixture's tests go through static state in ShaderFrontEnd, so they
 * initialize it before they compile, and the fixture clears it after each one. Outcomes are judged
 * by return value, log text and failure flag together, because a parse can return success and
 * still be marked failed.
 */
#include "base/shader/frontend/ShaderFrontEnd.h"
#include "base/shader/frontend/ShaderSyntax.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Counts matches by searching again one character after each hit, so overlapping matches count
// too: "aa" occurs twice in "aaa". The loop ends when find returns npos.
size_t countOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(ShaderBuiltInText, OneLineOfPrototypesThatParses)
{
    std::string text;
    buildBuiltInText(text);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find('\n'), text.size() - 1);
    EXPECT_EQ(text[text.size() - 2], ';');
    EXPECT_EQ(text.find(";;"), std::string::npos);

    PoolAllocator pool;
    ParseContext context(pool);
    // A new table has no level, so one is pushed here to receive the declarations;
    // FrontEndCompilation brings its own levels, but this test uses a bare context.
    context.symbolTable.push();
    context.setSource(text.data(), text.size());
    // Zero means the grammar accepted the text. The log and the flag are checked as well, since an
    // unknown character can end the text early and still leave a result of 0.
    EXPECT_EQ(parseShaderSource(context), 0);
    EXPECT_EQ(context.infoLog, "");
    EXPECT_EQ(context.failed, 0);
}

TEST(ShaderBuiltInText, MulSetAndFamilies)
{
    std::string text;
    buildBuiltInText(text);
    // 57 generated products, and the square 2x2 one a second time after the matrix functions.
    EXPECT_EQ(countOf(text, " mul("), 58u);
    EXPECT_EQ(countOf(text, "float2x2 mul(float2x2 x, float2x2 y);"), 2u);
    // A whole prototype with its semicolon pins one overload, while a bare name such as " min("
    // counts all overloads, its leading space keeping out longer names that end the same way. A
    // count of 0 asserts absence: "float mul(" doesn't match "float2 mul(" because the digit comes
    // between. The newline after setSampleMaskOutput makes it the last declaration, as the text's
    // only newline is its final character.
    const struct
    {
        const char* prototype;
        size_t count;
    } expected[] = {
        {"float2 mul(float2 x, float2x2 y);", 1},      // row vector times matrix, the first of the set
        {"float4 mul(float4x3 x, float3 y);", 1},
        {"float3x4 mul(float3 x, float4 y);", 1},      // vector times vector gives a matrix
        {"float4x2 mul(float4x3 x, float3x2 y);", 1},
        {"float mul(", 0},
        {"float4x4 radians(float4x4 degrees);", 1},
        {"float3 modf(float3 x, out int3 ip);", 1},
        {"void sincos(float2x2 x, out float2x2 s, out float2x2 c);", 1},
        {"bool all(bool4 x);", 1},
        {"float4 tex2D(sampler2DArray s, float3 coord);", 1},
        {"int2 tex2DSize(usampler2D t, int mipLevel);", 1},
        {"float4 tex2DGatherBlue(sampler2DHighP t, float2 uv);", 1},
        {"int4 floatBitsToInt(float4 x);", 1},
        {"void setSampleMaskOutput(int value);\n", 1},
        {" min(", 7},
        {" clip(", 4},
    };
    for (const auto& e : expected)
        EXPECT_EQ(countOf(text, e.prototype), e.count) << e.prototype;
    // The texts of the tex2DGather family keep their order: red, green, blue, depth, then
    // the high-precision three.
    EXPECT_LT(text.find("tex2DGatherBlue(sampler2D t"), text.find("tex2DGatherDepth("));
    EXPECT_LT(text.find("tex2DGatherDepth("), text.find("tex2DGatherRed(sampler2DHighP"));
}

TEST(ShaderBuiltInText, OperatorsRelateByName)
{
    PoolAllocator pool;
    SymbolTable table(pool);
    table.push();
    TShaderType floatType;
    floatType.word = TypeWord::make(BasicFloat, QualTemporary);
    const char* const names[] = {"min", "tex2DGetNumMipLevels", "setDepthOutput", "clip", "isConst", "sin", "length"};
    // The functions take no parameters, so their keys are just the name and a "$", as in "min$".
    // They must be in the table before the operators are registered, because registration works on
    // what it finds there.
    for (const char* name : names)
        table.insert(new (pool) TFunction(newPoolString(pool, name), floatType, 0, pool));
    registerBuiltInOperators(table);
    const struct
    {
        const char* key;
        int32_t op;
    } expected[] = {{"min$", 112}, {"tex2DGetNumMipLevels$", 111}, {"setDepthOutput$", 122}, {"clip$", 50},
                    {"isConst$", 120}, {"sin$", 0}, {"length$", 0}};
    for (const auto& e : expected) {
        // The cast is valid because only TFunction objects were inserted. A failed lookup stays
        // null through the cast and is caught by the next line before it is dereferenced.
        auto* function = static_cast<TFunction*>(table.find(e.key));
        ASSERT_NE(function, nullptr) << e.key;
        EXPECT_EQ(function->getOperator(), e.op) << e.key;
    }
    SymbolTable empty(pool);
    registerBuiltInOperators(empty); // no level: nothing to do
}

// ShaderFrontEnd keeps its built-in table and text override in static state, which would otherwise
// leak from one test into the next. TearDown also runs when an ASSERT leaves a test early, so the
// reset can't be skipped that way.
class ShaderFrontEndTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        ShaderFrontEnd::setBuiltInTextOverride(nullptr);
        ShaderFrontEnd::finalize();
    }
};

TEST_F(ShaderFrontEndTest, InitializeAndFinalize)
{
    test::LogCapture log;
    EXPECT_TRUE(ShaderFrontEnd::initialize());
    ASSERT_NE(ShaderFrontEnd::getBuiltIns(), nullptr);
    EXPECT_EQ(ShaderFrontEnd::getBuiltIns()->getLevelCount(), 1u);
    // Keys join the function name and its parameter types, each closed by "$": mf3x4 stands for
    // float3x4 and vf3 for float3, so this finds the overload mul(float3x4, float3).
    EXPECT_NE(ShaderFrontEnd::getBuiltIns()->getLevel(0).find("mul$mf3x4$vf3$"), nullptr);
    EXPECT_TRUE(log.errors.empty());

    {
        FrontEndCompilation compilation;
        EXPECT_EQ(compilation.getSymbolTable().getLevelCount(), 3u);
        // Comparing addresses shows that level 0 is the shared object itself and not a copy; the
        // compilation adds two levels of its own above it. The inner block destroys the
        // compilation before the shared table is checked again.
        EXPECT_EQ(&compilation.getSymbolTable().getLevel(0), &ShaderFrontEnd::getBuiltIns()->getLevel(0));
    }
    // The shared level outlives the compilation.
    EXPECT_EQ(ShaderFrontEnd::getBuiltIns()->getLevelCount(), 1u);
    EXPECT_TRUE(ShaderFrontEnd::initialize()); // again: the old table is released first

    EXPECT_TRUE(ShaderFrontEnd::finalize());
    EXPECT_EQ(ShaderFrontEnd::getBuiltIns(), nullptr);
    EXPECT_TRUE(ShaderFrontEnd::finalize());
}

TEST_F(ShaderFrontEndTest, BrokenBuiltInTextFailsLoudly)
{
    test::LogCapture log;
    // The override has to be set before initialize, which parses it. The declaration of f is
    // complete and is kept, while g breaks off at the semicolon inside its parameter list.
    ShaderFrontEnd::setBuiltInTextOverride("float f(float x);float g(;\n");
    EXPECT_FALSE(ShaderFrontEnd::initialize());
    EXPECT_TRUE(log.contains("INTERNAL ERROR: Unable to parse built-ins\n"));
    EXPECT_TRUE(log.contains("ERROR: ';' : syntax error"));
    // The table is still there for compilations to use, with what came before the error.
    ASSERT_NE(ShaderFrontEnd::getBuiltIns(), nullptr);
    EXPECT_NE(ShaderFrontEnd::getBuiltIns()->getLevel(0).find("f$f$"), nullptr);
    FrontEndCompilation compilation;
    EXPECT_EQ(compilation.getSymbolTable().getLevelCount(), 3u);
}

TEST_F(ShaderFrontEndTest, SourcesAndTheirLogs)
{
    ASSERT_TRUE(ShaderFrontEnd::initialize());
    {
        FrontEndCompilation compilation;
        // With no text there is no line to name, so the log shows "?" in place of the number.
        EXPECT_FALSE(compilation.parseSource(nullptr));
        EXPECT_EQ(compilation.getInfoLog(), "(?): ERROR: '' : Null shader source string \n");
        EXPECT_EQ(compilation.getContext().failed, 1);
    }
    {
        FrontEndCompilation compilation;
        // The grammar itself refuses an empty text with result 1, yet parseSource accepts one,
        // leaving no tree and an empty log.
        EXPECT_TRUE(compilation.parseSource(""));
        EXPECT_EQ(compilation.getContext().treeRoot, nullptr);
        EXPECT_EQ(compilation.getInfoLog(), "");
    }
    {
        FrontEndCompilation compilation;
        EXPECT_FALSE(compilation.parseSource("float s = \"text\";\n"));
        EXPECT_EQ(compilation.getInfoLog(), "(1): ERROR: '\"text\"' : syntax error syntax error\n");
    }
    {
        // A failure that left the log empty gets the summary line.
        FrontEndCompilation compilation;
        // Marking the context by hand fails the compilation without logging or counting an error,
        // which is why a valid source ends with a summary of 0 errors.
        compilation.getContext().markFailed();
        EXPECT_FALSE(compilation.parseSource("float x;\n"));
        EXPECT_EQ(compilation.getInfoLog(), "ERROR: 0 compilation errors.  No code generated.\n\n");
    }
    {
        // Without a shared table a compilation still has its three levels.
        ShaderFrontEnd::finalize();
        FrontEndCompilation compilation;
        EXPECT_EQ(compilation.getSymbolTable().getLevelCount(), 3u);
        EXPECT_TRUE(compilation.parseSource("float x;\n"));
    }
}

// What no target can print is refused with its line: every function is inlined into its
// stage, so none may call itself, and a sampler names a bound texture, so no local can be one.
TEST_F(ShaderFrontEndTest, RecursionAndLocalSamplersAreErrorsWithTheirLines)
{
    ASSERT_TRUE(ShaderFrontEnd::initialize());
    const struct
    {
        const char* source;
        const char* log;
    } cases[] = {
        {"float f(float x)\n{\n    return x > 1.0 ? f(x - 1.0) : x;\n}\n", "(3): ERROR: 'f' : recursive call \n"},
        {"float g(float x);\nfloat h(float x) { return g(x) + 1.0; }\n"
         "float g(float x)\n{\n    return h(x);\n}\n",
         "(2): ERROR: 'g' : recursive call \n"},
        {"sampler2D baseMap;\nfloat4 f(float2 uv)\n{\n    sampler2D s = baseMap;\n    return tex2D(s, uv);\n}\n",
         "(4): ERROR: 's' : samplers must be declared globally or as parameters \n"},
        {"float4 f(float2 uv)\n{\n    sampler2D s;\n    return float4(uv, 0.0, 1.0);\n}\n",
         "(3): ERROR: 's' : samplers must be declared globally or as parameters \n"},
        {"float4 f(float2 uv)\n{\n    sampler2D s[2];\n    return float4(uv, 0.0, 1.0);\n}\n",
         "(3): ERROR: 's' : samplers must be declared globally or as parameters \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        FrontEndCompilation compilation;
        const bool parsed = compilation.parseSource(c.source);
        EXPECT_FALSE(parsed && !compilation.getContext().reportRecursiveCalls());
        // Only the start of the log is compared, so lines that follow the first error don't
        // matter.
        EXPECT_EQ(compilation.getInfoLog().substr(0, std::string(c.log).size()), c.log);
    }
    // Calls that only look alike are fine: a chain, a diamond, samplers as globals and parameters.
    FrontEndCompilation fine;
    // Here b calls a twice and c calls both a and b, so a is reached by several routes but no
    // route leads back to its own start.
    EXPECT_TRUE(fine.parseSource("sampler2D baseMap;\nfloat4 look(sampler2D s, float2 uv) { return tex2D(s, uv); }\n"
                                 "float a(float x) { return x; }\nfloat b(float x) { return a(x) + a(x); }\n"
                                 "float c(float x) { return a(x) * b(x); }\n"
                                 "float4 f(float2 uv) { return look(baseMap, uv) * c(uv.x); }\n"))
        << fine.getInfoLog();
    EXPECT_FALSE(fine.getContext().reportRecursiveCalls()) << fine.getInfoLog();
}
} // namespace
