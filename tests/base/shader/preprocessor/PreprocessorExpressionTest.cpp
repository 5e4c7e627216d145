#include "base/shader/preprocessor/PreprocessorExpression.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

namespace
{
std::optional<int32_t> evaluate(const std::string& text)
{
    int32_t value = 0;
    if (!StringUtil::evaluateExpression(text.c_str(), 0, static_cast<uint32_t>(text.size()), value))
        return std::nullopt;
    return value;
}

struct Case
{
    const char* text;
    std::optional<int32_t> expected;
};

TEST(PreprocessorExpressionTest, ValuesFailuresAndWords)
{
    const Case cases[] = {
        // Precedence, one level per operator, left association.
        {"1 + 2 * 3", 7},
        {"(1 + 2) * 3", 9},
        {"2 * 3 / 4", 0}, // the division binds first: 2 * (3 / 4)
        {"7 - 2 - 1", 4},
        {"-3 + 5", 2},
        {"0x10", 16},
        {"010", 8},
        {"length(abc)", 3},
        {"length()", 0},
        {"length(a+b) + 1", 4},
        {"1 || 0 && 0", 1},
        {"6 & 3 | 8", 10},
        {"6 ^ 3", 5},
        {"~0", -1},
        {"!0 + !5", 1},
        {"-7 / 2", -3},
        {"-7 % 2", -1},
        {" \t\n 42 \n", 42},
        {"((((5))))", 5},
        // Failures.
        {"2 * -3", std::nullopt},
        {"12abc", std::nullopt},
        {"length(abc", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"1 +", std::nullopt},
        {"(1 + 2", std::nullopt},
        {"1) + (2", std::nullopt},
        {"0x", std::nullopt},
        {"08", std::nullopt},
        {"+5", std::nullopt},
        {"\r5", std::nullopt},
        // Words compare as text.
        {"abc == abc", 1},
        {"abc == abd", 0},
        {"abc != abcd", 1},
        {"abc == abcd", 0},
        {"abc < abd", 1},
        {"ab < abc", 1},
        {"abc > ab", 1},
        {"abc <= abc", 1},
        {"b >= a", 1},
        {"x == x && 1 < 2", 1},
        // Numbers compare as numbers, not as text.
        {"10 > 9", 1},
        {"010 == 8", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(evaluate(c.text), c.expected) << '"' << c.text << '"';
}

TEST(PreprocessorExpressionTest, WrapsInThirtyTwoBits)
{
    // Clean under UBSan: the arithmetic is two's complement, not undefined overflow.
    const Case cases[] = {
        {"0x7fffffff + 1", INT32_MIN},
        {"0x80000000 / 0xffffffff", INT32_MIN},
        {"0x80000000 % 0xffffffff", 0},
        {"0x7fffffff * 2", -2},
        {"-0x80000000", INT32_MIN},
        {"0x100000001", 1},
        {"99999999999999999999", -1}, // stops at the largest long, as the C reader does
    };
    for (const Case& c : cases)
        EXPECT_EQ(evaluate(c.text), c.expected) << c.text;
}

TEST(PreprocessorExpressionTest, DivisionByZeroWarnsAndGivesZero)
{
    const struct
    {
        const char* text;
        const char* warning;
    } cases[] = {
        {"5 / 0", "Warning: Dividing by zero in string arithmetic evaluation.\n"},
        {"5 % 0", "Warning: Modulo with zero in string arithmetic evaluation.\n"},
    };
    for (const auto& c : cases) {
        test::LogCapture log;
        EXPECT_EQ(evaluate(c.text), 0) << c.text;
        ASSERT_EQ(log.warnings.size(), 1u) << c.text;
        EXPECT_EQ(log.warnings[0], c.warning);
        EXPECT_TRUE(log.errors.empty());
    }
}

TEST(PreprocessorExpressionTest, EvaluatesOnlyTheGivenRange)
{
    const char* text = "99 1 + 1 99";
    int32_t value = 0;
    ASSERT_TRUE(StringUtil::evaluateExpression(text, 3, 8, value));
    EXPECT_EQ(value, 2);
    EXPECT_FALSE(StringUtil::evaluateExpression(text, 3, 3, value));
}

TEST(PreprocessorExpressionTest, LongChainsWorkAndDeepNestingFails)
{
    // A long sum is one chain, not a recursion per term.
    std::string sum = "1";
    for (int i = 0; i < 200000; ++i)
        sum += " + 1";
    EXPECT_EQ(evaluate(sum), 200001);

    std::string mixed = "0";
    for (int i = 0; i < 50000; ++i)
        mixed += " + (2 * 3 - 5)";
    EXPECT_EQ(evaluate(mixed), 50000);

    auto nested = [](int depth) {
        return std::string(static_cast<size_t>(depth), '(') + "7" + std::string(static_cast<size_t>(depth), ')');
    };
    EXPECT_EQ(evaluate(nested(256)), 7);
    EXPECT_EQ(evaluate(nested(257)), std::nullopt);
    EXPECT_EQ(evaluate(nested(100000)), std::nullopt);
    // Prefix operators nest as well.
    EXPECT_EQ(evaluate(std::string(256, '!') + "0"), 0);
    EXPECT_EQ(evaluate(std::string(300000, '~') + "0"), std::nullopt);
    // A failed deep side makes the comparison fail too, rather than compare texts.
    EXPECT_EQ(evaluate("a == " + nested(300)), std::nullopt);
}
} // namespace
