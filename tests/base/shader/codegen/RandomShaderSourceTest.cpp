/*
 * Tests the random shader generator from end to end: its text must compile, reach the IR and give
 * finite numbers when evaluated. One helper does that work for text made from seeds, from raw
 * bytes and from the fuzz corpus, and it prints the source on failure so that a bad program can be
 * reproduced. Other tests check that equal input gives equal text.
 */
#include "tests/support/IREvaluator.h"
#include "tests/support/RandomShaderSource.h"
#include "tests/support/ShaderCodegenHarness.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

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
    // The first two columns are halved and passed as floats, the last two as integers: the second
    // row becomes 1.5, -1.0, 7 and 25. The rows mix zero, negative and larger values to reach
    // different branches and loop counts.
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
        // With vectors switched off no two-component type may appear, so the option is checked in
        // the text itself as well as by running it.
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
    // A small linear congruential step makes the same bytes on every platform, since unsigned
    // 32-bit arithmetic wraps. Bits 16 to 23 are used because the low bits of such a sequence
    // repeat after short periods.
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 16);
    const std::string text = test::randomShaderSourceFromBytes(bytes.data(), bytes.size());
    EXPECT_EQ(text, test::randomShaderSourceFromBytes(bytes.data(), bytes.size()));
    expectRunsFinitely(text);
    // The state carries on from the first fill, so the buffer gets new bytes and the text should
    // change with them.
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 16);
    EXPECT_NE(text, test::randomShaderSourceFromBytes(bytes.data(), bytes.size()));
}
// The IR fuzz target reads a seed as source when its first byte is even, as word indices when
// it is odd, and as generator choices after '@': its source seeds must reach the generator.
TEST(RandomShaderSource, FuzzSeedsReachTheCodeGenerator)
{
    const std::filesystem::path corpus = std::filesystem::path(ENGINE_SOURCE_DIR) / "fuzz/corpus/shader_ir_fuzz";
    size_t sources = 0, generated = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        const std::string bytes = test::readFile(entry.path().string());
        ASSERT_FALSE(bytes.empty()) << entry.path();
        SCOPED_TRACE(entry.path().string());
        // '@' is 64, an even number, so it has to be recognised before the parity check or it
        // would count as source. The marker itself is not passed to the generator.
        if (bytes[0] == '@') {
            ++generated;
            expectRunsFinitely(test::randomShaderSourceFromBytes(reinterpret_cast<const uint8_t*>(bytes.data()) + 1,
                                                                 bytes.size() - 1));
            continue;
        }
        // Source beginning directly with "struct" would fail here, as 's' is 115 and odd; a
        // leading space, 32, or newline, 10, makes it even.
        ASSERT_EQ(bytes[0] & 1, 0) << "a source seed read as word indices";
        ++sources;
        test::CodegenHarness h;
        ASSERT_TRUE(h.compile(bytes)) << h.infoLog();
        EXPECT_FALSE(h.programs.empty());
        for (const auto& [name, program] : h.programs)
            EXPECT_NE(program, nullptr) << name;
    }
    // Minimum counts keep the test from passing on an empty directory, where the loop would check
    // nothing.
    EXPECT_GE(sources, 4u);
    EXPECT_GE(generated, 2u);
}
} // namespace
