#include "tests/support/IREvaluator.h"
#include "tests/support/RandomShaderSource.h"
#include "tests/support/ShaderCodegenHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using test::EvalValue;

// Every generated program checks, generates, and returns a finite value on any arguments.
void expectRunsFinitely(const std::string& source)
{
    test::CodegenHarness h;
    ASSERT_TRUE(h.compile(source)) << h.infoLog() << "\n" << source;
    for (const auto& [name, program] : h.programs)
        ASSERT_NE(program, nullptr) << name << "\n" << source;
    IRProgram* entry = h.program(test::RandomShaderSource::EntryName);
    ASSERT_NE(entry, nullptr) << source;
    test::IREvaluator evaluator(h.registry);
    const int arguments[][4] = {{0, 0, 0, 0}, {3, -2, 7, 25}, {-9, 5, -4, 2}, {100, -100, 20, -20}};
    for (const auto& row : arguments) {
        const test::EvalResult result = evaluator.run(
            *entry, {EvalValue::of(IRValue::makeFloat(row[0] * 0.5f)), EvalValue::of(IRValue::makeFloat(row[1] * 0.5f)),
                     EvalValue::of(IRValue::makeInt(row[2])), EvalValue::of(IRValue::makeInt(row[3]))});
        ASSERT_TRUE(result.ok) << result.error << "\n" << source;
        ASSERT_EQ(result.returned.size(), 1u);
        ASSERT_FALSE(result.returned[0].isUndefined()) << source;
        EXPECT_TRUE(std::isfinite(result.returned[0].asFloat())) << source;
    }
}

TEST(RandomShaderSource, SeededProgramsCheckAndRunFinitely)
{
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        expectRunsFinitely(test::randomShaderSource(seed));
    }
    test::RandomShaderOptions scalars;
    scalars.vectors = false;
    scalars.helpers = 0;
    test::RandomShaderOptions large;
    large.helpers = 4;
    large.statements = 8;
    large.depth = 4;
    large.expressionDepth = 3;
    for (uint32_t seed = 1; seed <= 5; ++seed) {
        SCOPED_TRACE(seed);
        const std::string text = test::randomShaderSource(seed, scalars);
        EXPECT_EQ(text.find("float2"), std::string::npos);
        expectRunsFinitely(text);
        expectRunsFinitely(test::randomShaderSource(seed, large));
    }
}

TEST(RandomShaderSource, TheSeedFixesTheText)
{
    EXPECT_EQ(test::randomShaderSource(7), test::randomShaderSource(7));
    EXPECT_NE(test::randomShaderSource(7), test::randomShaderSource(8));
}

TEST(RandomShaderSource, BytesDriveTheChoices)
{
    // No bytes at all still make a whole program; so do arbitrary ones.
    expectRunsFinitely(test::randomShaderSourceFromBytes(nullptr, 0));
    std::vector<uint8_t> bytes(600);
    uint32_t state = 12345;
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 16);
    const std::string text = test::randomShaderSourceFromBytes(bytes.data(), bytes.size());
    EXPECT_EQ(text, test::randomShaderSourceFromBytes(bytes.data(), bytes.size()));
    expectRunsFinitely(text);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 16);
    EXPECT_NE(text, test::randomShaderSourceFromBytes(bytes.data(), bytes.size()));
}
} // namespace
