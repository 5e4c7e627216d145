// The preprocessor against the C preprocessor on generated sources both read alike.
#include "tests/base/shader/preprocessor/PreprocessorTestSupport.h"
#include "tests/support/ShaderSourceGenerator.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
// The flags drop line markers, predefined macros and the standard include directories, so what
// remains comes from the source itself. A failing exit code is recorded with the path, but the
// output is still returned.
std::string runCpp(const std::string& path)
{
    int code = -1;
    const std::string output = test::runCommand("cpp -P -undef -nostdinc " + path + " 2>/dev/null", &code);
    EXPECT_EQ(code, 0) << path;
    return output;
}

TEST(PreprocessorCppTest, GeneratedSourcesGiveTheSameTokens)
{
    if (!test::haveTool("cpp"))
        GTEST_SKIP() << "cpp is not installed";
    test::TempDir dir;
    // Fixed seeds make a failure repeatable from its message. Every fourth seed asks for 20000
    // instead of 1500, giving ten large sources in forty.
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        test::ShaderSourceGenerator generator(seed);
        const std::string source = generator.generate(seed % 4 == 0 ? 20000 : 1500);
        const std::string path = dir.file("source" + std::to_string(seed) + ".txt");
        ASSERT_TRUE(test::writeFile(path, source));
        const test::PreprocessResult ours = test::preprocess(source);
        ASSERT_TRUE(ours.ok) << "seed " << seed << ": " << (ours.errors.empty() ? "" : ours.errors[0]);
        const std::vector<std::string> expected = test::cTokens(runCpp(path));
        const std::vector<std::string> actual = test::cTokens(ours.output);
        // Without this, two empty token lists would count as agreement.
        ASSERT_FALSE(expected.empty());
        if (actual == expected)
            continue;
        // Finds the first difference. It may lie at the end of the shorter list, which is then
        // shown as <end>.
        size_t first = 0;
        while (first < actual.size() && first < expected.size() && actual[first] == expected[first])
            ++first;
        ADD_FAILURE() << "seed " << seed << ": tokens differ from " << first << " on ("
                      << (first < actual.size() ? actual[first] : "<end>") << " vs "
                      << (first < expected.size() ? expected[first] : "<end>") << ")";
    }
}
} // namespace
