/*
 * Checks how CommandLine answers for flags, text values, integers and the joined remainder, on
 * argument arrays built by ArgumentList. The first test runs lookups against one long command
 * line, the second compares joined text over a table of word lists, and the third covers a missing
 * array. The argument lists stay alive as long as the CommandLine that was built on their
 * pointers.
 */
#include "engine/app/CommandLine.h"

#include "tests/support/ArgumentList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
TEST(CommandLineTest, FlagsValuesAndIntegers)
{
    const test::ArgumentList args({"/bin/game", "-server", "-name", "Farm", "-n", "  -42", "-p", "+7", "-x", "12ab",
                          "-bad", "abc", "-name", "Second", "-last"});
    const CommandLine commandLine(args.count(), args.data());

    EXPECT_TRUE(commandLine.hasFlag("-server"));
    EXPECT_STREQ(commandLine.getProgramPath(), "/bin/game");
    EXPECT_TRUE(commandLine.hasFlag("/bin/game")); // the program path counts as well
    EXPECT_FALSE(commandLine.hasFlag("-Server"));  // case-sensitive
    EXPECT_FALSE(commandLine.hasFlag("-serv"));
    EXPECT_FALSE(commandLine.hasFlag(nullptr));

    EXPECT_STREQ(commandLine.getValue("-name", "none"), "Farm"); // the first occurrence
    EXPECT_STREQ(commandLine.getValue("-last", "none"), "none"); // nothing after it
    EXPECT_STREQ(commandLine.getValue("-missing", "none"), "none");
    EXPECT_EQ(commandLine.getValue("-missing", nullptr), nullptr);

    // The default stands in only for an option with no value. Leading blanks and a sign are
    // accepted, digits are read up to the first other character ("12ab" gives 12), and a value
    // without digits gives 0, not the default 5.
    EXPECT_EQ(commandLine.getIntValue("-n", 5), -42);
    EXPECT_EQ(commandLine.getIntValue("-p", 5), 7);
    EXPECT_EQ(commandLine.getIntValue("-x", 5), 12);
    EXPECT_EQ(commandLine.getIntValue("-bad", 5), 0);
    EXPECT_EQ(commandLine.getIntValue("-last", 5), 5);
    EXPECT_EQ(commandLine.getIntValue("-missing", -1), -1);
}

TEST(CommandLineTest, RemainingArguments)
{
    struct Case
    {
        std::vector<std::string> words;
        std::string expected;
    };
    // Words after the program path are joined by single blanks. An empty word still gets its
    // separator, so "" and "b" give " b".
    const Case cases[] = {
        {{}, ""},
        {{"/bin/game"}, ""},
        {{"/bin/game", "-server"}, "-server"},
        {{"/bin/game", "-name", "Farm", "-x"}, "-name Farm -x"},
        {{"/bin/game", "", "b"}, " b"},
    };
    for (const Case& c : cases) {
        const test::ArgumentList args(c.words);
        const CommandLine commandLine(args.count(), args.data());
        // The prefix shows that the text is appended and that earlier contents stay.
        std::string out = "kept:";
        commandLine.getRemainingArguments(out);
        EXPECT_EQ(out, "kept:" + c.expected) << c.expected;
    }
}

TEST(CommandLineTest, NoArgumentsAtAll)
{
    const CommandLine commandLine(0, nullptr);
    EXPECT_FALSE(commandLine.hasFlag("-server"));
    EXPECT_STREQ(commandLine.getValue("-name", "d"), "d");
    EXPECT_STREQ(commandLine.getProgramPath(), "");
    // A count without an array reads as no arguments rather than a crash.
    const CommandLine broken(3, nullptr);
    EXPECT_FALSE(broken.hasFlag("-server"));
    EXPECT_STREQ(broken.getProgramPath(), "");
    std::string out;
    broken.getRemainingArguments(out);
    EXPECT_EQ(out, "");
}
} // namespace
