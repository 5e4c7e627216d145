/*
 * Pins the exact text of compile messages and the way source text is handed to the scanner. The
 * log helpers only append to a string; ParseContext::report builds on the same form, adding the
 * token, the reason and a printf-style extra, and counts errors. The log, the error count and the
 * failed flag are separate state: clearing the log leaves the other two as they were.
 */
#include "base/shader/frontend/InfoLog.h"
#include "base/shader/frontend/ParseContext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
TEST(InfoLog, PrefixesAndLocations)
{
    const std::vector<std::pair<int32_t, const char*>> prefixes = {
        {0, ""}, {1, "WARNING: "}, {2, "ERROR: "}, {3, "INTERNAL ERROR: "}, {7, "UNKOWN ERROR: "}, {-1, "UNKOWN ERROR: "},
    };
    for (const auto& [type, prefix] : prefixes) {
        // Starts non-empty to show that the prefix is appended and doesn't replace what is there.
        std::string log = "x";
        appendInfoPrefix(log, type);
        EXPECT_EQ(log, std::string("x") + prefix) << type;
    }

    std::string log;
    appendInfoLine(log, 1, "careful");
    appendInfoMessage(log, 2, "broken", "main.cg", 12);
    appendInfoMessage(log, 3, "lost", nullptr, 0);
    // A line of zero or below prints as "?", and a null file name leaves just the bracketed line.
    appendLocation(log, "a.cg", -4);
    appendLocation(log, nullptr, 2);
    EXPECT_EQ(log, "WARNING: careful\n"
                   "main.cg(12): ERROR: broken\n"
                   "(?): INTERNAL ERROR: lost\n"
                   "a.cg(?): (2): ");
}

TEST(ParseContextReport, MessageFormAndExtraTextLimit)
{
    PoolAllocator pool;
    ParseContext context(pool);
    EXPECT_EQ(context.currentLocation.line, 1);
    context.report({"s.cg", 4}, "reason", "tok", "n=%d", 5);
    context.report({nullptr, 0}, "", "", "%s", "");
    // A null token or reason prints as empty text.
    context.report({nullptr, -3}, nullptr, nullptr, "%s", "x");
    EXPECT_EQ(context.infoLog, "s.cg(4): ERROR: 'tok' : reason n=5\n"
                               "(?): ERROR: '' :  \n"
                               "(?): ERROR: '' :  x\n");
    EXPECT_EQ(context.errorCount, 3);
    // An ordinary report counts as an error without setting failed; the reserved word below sets
    // it.
    EXPECT_EQ(context.failed, 0);

    // The extra text stops at 399 characters; token and reason are not cut.
    context.infoLog.clear();
    const std::string longText(1000, 'e');
    const std::string longToken(600, 't');
    context.report({nullptr, 1}, "r", longToken.c_str(), "%s", longText.c_str());
    EXPECT_EQ(context.infoLog, "(1): ERROR: '" + longToken + "' : r " + std::string(399, 'e') + "\n");

    context.currentLocation = {"x.cg", 9};
    context.infoLog.clear();
    context.reportReservedWord("goto");
    EXPECT_EQ(context.infoLog, "x.cg(9): ERROR: 'goto' : Reserved word. \n");
    EXPECT_EQ(context.failed, 1);
    // Three reports, the long one and the reserved word make five, although the log was cleared
    // twice.
    EXPECT_EQ(context.errorCount, 5);
}

TEST(ParseContextReport, ReadInputHandsOutTheSourceInPieces)
{
    PoolAllocator pool;
    ParseContext context(pool);
    const std::string source = "0123456789";
    context.setSource(source.data(), source.size());
    char buffer[16] = {};
    EXPECT_EQ(context.readInput(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    // Asks for 16 with 6 left: a short read returns the rest, and the next call returns 0 for the
    // end.
    EXPECT_EQ(context.readInput(buffer, 16), 6u);
    EXPECT_EQ(std::string(buffer, 6), "456789");
    EXPECT_EQ(context.readInput(buffer, 16), 0u);

    // A new source starts again from its first character, even after the previous one was read to
    // the end.
    context.setSource(source.data(), 3);
    EXPECT_EQ(context.readInput(buffer, 16), 3u);
    // A null source reads as empty, whatever size comes with it.
    context.setSource(nullptr, 5);
    EXPECT_EQ(context.readInput(buffer, 16), 0u);
}
} // namespace
