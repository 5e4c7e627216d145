#include "base/scripting/lua/LuaScriptSystem.h"
#include "base/scripting/lua/MethodInvocation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// Text results are copies the caller owns; releaseResults frees them (LeakSanitizer
// watches) and leaves void slots, also where a result was not a text.
TEST(LuaScriptSystemResultsTest, TextResultsAreFreedAndTheSlotsCleared)
{
    LuaScriptSystem system(0);
    const std::string chunk = "function three() return 'first', 2, string.rep('x', 4096) end";
    ASSERT_TRUE(system.executeString(chunk.data(), static_cast<uint32_t>(chunk.size()), "results", nullptr, 0));
    for (int round = 0; round < 3; ++round) {
        MethodInvocation invocation;
        invocation.clearTypes();
        ASSERT_TRUE(system.callFunction("three", invocation, 0, 3, nullptr));
        ASSERT_EQ(invocation.ret[0].m_type, Value::StringType);
        EXPECT_STREQ(invocation.ret[0].s, "first");
        EXPECT_EQ(invocation.ret[1].m_type, Value::FloatType);
        ASSERT_EQ(invocation.ret[2].m_type, Value::StringType);
        EXPECT_EQ(strlen(invocation.ret[2].s), 4096u);
        LuaScriptSystem::releaseResults(invocation, 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(invocation.ret[i].m_type, Value::VoidType) << i;
        EXPECT_EQ(invocation.ret[0].s, nullptr);
    }
    // Counts beyond the block are bounded.
    MethodInvocation empty;
    empty.clearTypes();
    LuaScriptSystem::releaseResults(empty, 100);
}
} // namespace
