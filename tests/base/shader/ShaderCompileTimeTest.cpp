// Compile time over inputs shaped to be slow: custom shaders come from mods, so deep nesting,
// huge names and long call chains are outside input and must compile in bounded time. The
// bounds are generous for the checked sanitizer build; the cases grew cubically (ifs, calls)
// or quadratically (names) before. The compile runs on the calling thread, so its own CPU
// time is measured: other work on a loaded machine does not count against it.
#include "base/shader/ShaderCompileDriver.h"
#include "base/shader/ShaderManager.h"
#include "base/shader/frontend/ShaderFrontEnd.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ShaderStressSources.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace
{
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct TimeCase
{
    const char* name;
    std::function<std::string()> source;
    double boundSeconds; // preprocessing and one target's compile
};

TEST(ShaderCompileTime, SlowShapedProgramsCompileWithinTheirBounds)
{
    const bool builtIns = ShaderFrontEnd::getBuiltIns() != nullptr || ShaderFrontEnd::initialize();
    ASSERT_TRUE(builtIns);
    const TimeCase cases[] = {
        {"400 nested ifs", [] { return test::deepIfProgram(400); }, 20.0},
        {"a 4 MB identifier", [] { return test::longIdentifierProgram(4u << 20); }, 15.0},
        {"a chain of 1000 calls", [] { return test::callChainProgram(1000); }, 15.0},
        {"16 nested loops", [] { return test::deepLoopProgram(16); }, 10.0},
    };
    for (const TimeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = c.source();
        test::LogCapture log;
        const double start = threadSeconds();
        std::string preprocessed;
        ASSERT_TRUE(ShaderManager::preprocess(source.data(), uint32_t(source.size()), preprocessed));
        std::string vertex, fragment;
        std::vector<ConstantBufferLayout> layouts;
        uint32_t attributes = 0;
        uint64_t parseUs = 0;
        const bool compiled = ShaderCompileDriver::compile(preprocessed.c_str(), SHADER_TARGET_GLSL, {}, vertex,
                                                           fragment, layouts, attributes, nullptr, parseUs);
        const double seconds = threadSeconds() - start;
        EXPECT_TRUE(compiled) << (log.errors.empty() ? "" : log.errors[0]);
        EXPECT_LT(seconds, c.boundSeconds);
    }
}
} // namespace
