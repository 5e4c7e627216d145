/*
 * Checks the integer and text expression evaluator, first with tables of fixed results, then
 * against a second evaluator that is slow but simple. The calls mostly go through evaluate, which
 * turns a failure into an empty optional, so values and failures compare in one step. The limits
 * on nesting and the 32-bit wrapping have tests of their own, because the random texts are too
 * short to reach deep nesting.
 */
#include "base/shader/preprocessor/PreprocessorExpression.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>

namespace
{
// The range covers the whole string, with the end offset one past the last character. An untouched
// value is never returned: failure gives nullopt.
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

// Each binary operator has its own level, so 2 * 3 / 4 is 2 * 0. Minus is looser than times, which
// makes 2 * -3 split into "2 *" and "3" and fail on the missing operand. In 6 & 3 | 8 the & goes
// first: 2 | 8 is 10.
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

// Results keep their low 32 bits. 0x80000000 / 0xffffffff is -2147483648 / -1, whose 2147483648
// wraps back to INT32_MIN, and 0x100000001 leaves 1. The last case relies on a 64-bit long, whose
// largest value has 32 low one bits, hence -1.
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

// Dividing by zero counts as success with value 0, so the warning is the sole sign of it. A
// capture per case keeps the counts apart.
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
    // Offsets 3 to 8 cover "1 + 1" and leave out both 99s; the end is exclusive. The empty range
    // below fails just as an empty text does.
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
    // Each added term is 2 * 3 - 5 = 1, so the sum equals the number of terms, and groups side by
    // side must not add up as nesting.
    for (int i = 0; i < 50000; ++i)
        mixed += " + (2 * 3 - 5)";
    EXPECT_EQ(evaluate(mixed), 50000);

    auto nested = [](int depth) {
        return std::string(static_cast<size_t>(depth), '(') + "7" + std::string(static_cast<size_t>(depth), ')');
    };
    // 256 levels are accepted and 257 are refused. The much deeper text has to fail in the same
    // orderly way instead of exhausting the stack.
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

namespace
{
// The evaluation as plainly written: split at the rightmost lowest-precedence operator at
// depth 0, evaluate both sides by recursion, read numbers with strtol. The evaluator must
// give the same results on any short text.
std::string trimBlanks(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\n");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

// The table runs from loosest to tightest, and its index is the operator's number below. Scanning
// from the right gives left association: 7 - 2 - 1 splits at the last minus into 7 - 2 and 1,
// which is 4. Two-character operators come before their one-character beginnings, so || is tried
// before | and >= before >.
std::optional<int32_t> splitting(const std::string& raw)
{
    static const char* operators[] = {"||", "&&", "|", "^", "&", "!=", "==", ">=", ">", "<=", "<", "+", "-", "*", "/", "%"};
    const std::string t = trimBlanks(raw);
    if (t.empty())
        return std::nullopt;
    const size_t n = t.size();
    for (int op = 0; op < 16; ++op) {
        const std::string name = operators[op];
        int depth = 0;
        for (size_t k = n; k-- > 0;) {
            if (t[k] == ')') {
                ++depth;
                continue;
            }
            if (t[k] == '(') {
                // Going right to left, a closing parenthesis enters a group and an opening one
                // leaves it. An opening one at depth 0 has no partner on its right, so this
                // operator's search ends.
                if (depth == 0)
                    break;
                --depth;
                continue;
            }
            if (depth != 0 || t.compare(k, name.size(), name) != 0 || (name.size() == 2 && k == n - 1))
                continue;
            // A minus in front is a sign and waits for the prefix step, after the tighter
            // operators. So -7 / 2 splits at the slash into -7 and 2 and gives -3.
            if (name == "-" && k == 0)
                break;
            const std::string leftText = t.substr(0, k);
            const std::string rightText = t.substr(k + name.size());
            // Both sides are evaluated even for || and &&, so a bad right side fails the text
            // although the left already decides it.
            const std::optional<int32_t> l = splitting(leftText);
            const std::optional<int32_t> r = splitting(rightText);
            if (op >= 5 && op <= 10) {
                int c;
                // Two numbers compare by value, so 010 == 8 holds. If either side fails to
                // evaluate, both are compared as trimmed text, so a comparison yields 1 or 0 here
                // and never fails.
                if (l && r) {
                    c = *l < *r ? -1 : (*l > *r ? 1 : 0);
                } else {
                    const int bytes = trimBlanks(leftText).compare(trimBlanks(rightText));
                    c = bytes < 0 ? -1 : (bytes > 0 ? 1 : 0);
                }
                // Same order as operators 5 to 10 in the table; changing one list means changing
                // the other.
                const bool truth[] = {c != 0, c == 0, c >= 0, c > 0, c <= 0, c < 0};
                return truth[op - 5] ? 1 : 0;
            }
            if (!l || !r)
                return std::nullopt;
            // In 64 bits no operation on two 32-bit values overflows, not even INT32_MIN / -1.
            const int64_t a = *l;
            const int64_t b = *r;
            int64_t v = 0;
            switch (op) {
            case 0: v = (a != 0 || b != 0); break;
            case 1: v = (a != 0 && b != 0); break;
            case 2: v = a | b; break;
            case 3: v = a ^ b; break;
            case 4: v = a & b; break;
            case 11: v = a + b; break;
            case 12: v = a - b; break;
            case 13: v = a * b; break;
            case 14: v = b == 0 ? 0 : a / b; break;
            // This is the remainder. By -1 it is 0 for any left side, so that case needs no
            // division.
            default: v = b == 0 ? 0 : (b == -1 ? 0 : a % b); break;
            }
            return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
        }
    }
    if (t[0] == '!' || t[0] == '-' || t[0] == '~') {
        const std::optional<int32_t> v = splitting(t.substr(1));
        if (!v)
            return std::nullopt;
        const int64_t x = *v;
        const int64_t r = t[0] == '!' ? (x == 0) : (t[0] == '-' ? -x : ~x);
        return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(r)));
    }
    // The inside is counted, not evaluated: length(abc) has 11 characters, less the 8 of "length("
    // and ")", which leaves 3.
    if (t.compare(0, 7, "length(") == 0)
        return t.back() == ')' && n >= 8 ? std::optional<int32_t>(static_cast<int32_t>(n - 8)) : std::nullopt;
    if (t[0] == '(')
        return t.back() == ')' && n >= 2 ? splitting(t.substr(1, n - 2)) : std::nullopt;
    char* end = nullptr;
    // Base 0 reads 0x as hexadecimal and a leading 0 as octal. The number must use up the text: 08
    // stops after the 0 and 12abc after the 12, so both fail.
    const long value = strtol(t.c_str(), &end, 0);
    if (end != t.c_str() + n)
        return std::nullopt;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long>(value)));
}

TEST(PreprocessorExpressionTest, AgreesWithThePlainSplitOnRandomTexts)
{
    // Parentheses and blanks are listed more than once to come up more often. Pieces join without
    // a gap, so two single bars can form ||.
    static const char* pieces[] = {"1", "7", "0", "12", "0x1f", "010", "2147483647", "0x80000000", "abc", "ab",
                                   "length(", "(", ")", "(", ")", "||", "&&", "|", "^", "&", "!=", "==", ">=",
                                   ">", "<=", "<", "+", "-", "*", "/", "%", "!", "~", " ", " ", "\t", "-1",
                                   "=", "99999999999999999999"};
    std::mt19937 rng(11);
    test::LogCapture quiet; // division warnings
    for (int round = 0; round < 30000; ++round) {
        std::string text;
        // At most 12 pieces keep the nesting far below the evaluator's limit of 256, which the
        // plain version does not have.
        const int count = 1 + static_cast<int>(rng() % 12);
        for (int i = 0; i < count; ++i)
            text += pieces[rng() % (sizeof(pieces) / sizeof(pieces[0]))];
        ASSERT_EQ(evaluate(text), splitting(text)) << '"' << text << '"';
    }
}
} // namespace
