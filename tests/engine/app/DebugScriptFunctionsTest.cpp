/*
 * Runs small Lua chunks through the script fixture and reads their effect from captured log lines
 * and script globals. The trace and sampling functions are checked for their warnings and for
 * returning nothing, and printCallstack for the form of its text.
 */
#include "engine/app/DebugScriptFunctions.h"
#include "tests/engine/app/ScriptObjectTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using DebugScriptFunctionsTest = test::ScriptObjectTest;
} // namespace

TEST_F(DebugScriptFunctionsTest, TraceAndSamplingAreAcceptedAndDoNothing)
{
    struct Case
    {
        const char* chunk;
        std::vector<std::string> warnings;
    };
    const std::string trace = "WARNING: Lua trace is not compiled in\n";
    const Case cases[] = {
        {"traceOn()", {trace}},
        {"traceOn(1) traceOn('a') traceOn({})", {trace, trace, trace}},
        {"traceOff()", {}},
        {"profilerSamplingBegin('frame') profilerSamplingEnd()", {}},
        {"profilerSamplingBegin()",
         {"Warning (script): Function 'profilerSamplingBegin' called with invalid number of arguments. 0 instead of "
          "1.\n"}},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        // The appended select('#', ...) counts what traceOff() returns, so 0 means no value at
        // all, not even nil. It also shows that traceOff() adds no warning to those the chunk
        // expects.
        ASSERT_TRUE(run(std::string(c.chunk) + " results = select('#', traceOff())")) << c.chunk;
        EXPECT_EQ(log.warnings, c.warnings) << c.chunk;
        EXPECT_EQ(number("results"), 0.0) << c.chunk;
    }
}

TEST_F(DebugScriptFunctionsTest, PrintCallstackNamesItselfOnTheInnermostLine)
{
    test::LogCapture log;
    ASSERT_TRUE(runFile("stack.lua", "function inner()\n  printCallstack()\nend\ninner()\n"));
    ASSERT_EQ(log.infos.size(), 1u);
    const std::string& text = log.infos[0];
    EXPECT_EQ(text.rfind("LUA call stack:\n", 0), 0u) << text;
    // The heading with its line end is 16 characters long, so the innermost entry starts at 16 and
    // runs to the next line end.
    const std::string firstLine = text.substr(16, text.find('\n', 16) - 16);
    EXPECT_NE(firstLine.find("stack.lua"), std::string::npos) << firstLine;
    // The call stands on the second line of the chunk, which is the 2 expected here.
    EXPECT_NE(firstLine.find("(2) : printCallstack"), std::string::npos) << firstLine;
}
