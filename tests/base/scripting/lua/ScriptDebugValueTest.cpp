/*
 * Checks the values and keys a script debugger works with: their ordering, the condition operators
 * built on it, and deep copying and freeing. Small builders make table and function values by
 * filling in the fields directly. Values in the ordering tests borrow stack arrays and literals
 * and are not freed, while the path and copy tests hand over heap data that is freed at the end.
 */
#include "base/scripting/lua/ScriptDebugValue.h"

#include "base/scripting/lua/ScriptDebugVariable.h"

#include <gtest/gtest.h>

namespace
{
// Reduces a comparison result to -1, 0 or 1, so the tests rely on its sign and not on its size.
int sign(int32_t value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

// The count and the entries are separate: a table with a count but null entries is one that has
// not been expanded. The array is stored as a pointer and not copied.
ScriptDebugValue table(uint32_t count, ScriptDebugVariable* entries = nullptr)
{
    ScriptDebugValue value;
    value.kind = ScriptDebugValue::TableValue;
    value.payload.count = count;
    value.child.entries = entries;
    return value;
}

ScriptDebugValue function(int32_t sourceKind, int32_t firstLine, const char* source)
{
    ScriptDebugValue value;
    value.kind = ScriptDebugValue::FunctionValue;
    value.payload.function = {sourceKind, firstLine};
    // The cast is needed because the field is not const. A literal may be stored as long as the
    // value is not freed. The copy test passes a heap copy for that reason.
    value.child.source = const_cast<char*>(source);
    return value;
}

TEST(ScriptDebugValueTest, CompareOrdersByKindThenContent)
{
    // The first two arrays share the key and differ in the value, 5 against 6. They must compare
    // equal, so expanded tables are ordered by their keys here.
    ScriptDebugVariable leftEntries[1] = {{ScriptDebugKey::makeNumber(1), ScriptDebugValue::makeNumber(5)}};
    ScriptDebugVariable sameKeys[1] = {{ScriptDebugKey::makeNumber(1), ScriptDebugValue::makeNumber(6)}};
    ScriptDebugVariable otherKeys[1] = {{ScriptDebugKey::makeNumber(2), ScriptDebugValue::makeNumber(5)}};
    ScriptDebugValue listedA;
    listedA.kind = ScriptDebugValue::ListedTableValue;
    listedA.payload.listingId = 1;
    ScriptDebugValue listedB = listedA;
    listedB.payload.listingId = 3;
    struct Case
    {
        const char* name;
        ScriptDebugValue a;
        ScriptDebugValue b;
        bool caseSensitive;
        int expected;
    };
    const Case cases[] = {
        {"table and number by kind", table(1), ScriptDebugValue::makeNumber(1), true, 1},
        {"nil and nil", ScriptDebugValue{}, ScriptDebugValue{}, true, 0},
        {"smaller number", ScriptDebugValue::makeNumber(1), ScriptDebugValue::makeNumber(2), true, -1},
        {"equal numbers", ScriptDebugValue::makeNumber(2), ScriptDebugValue::makeNumber(2), true, 0},
        {"booleans", ScriptDebugValue::makeBoolean(true), ScriptDebugValue::makeBoolean(false), true, 1},
        {"strings with case", ScriptDebugValue::makeString("abc"), ScriptDebugValue::makeString("ABC"), true, 1},
        {"strings without case", ScriptDebugValue::makeString("abc"), ScriptDebugValue::makeString("ABC"), false, 0},
        {"unexpanded tables of equal count", table(3), table(3), true, 0},
        {"tables of different count", table(2), table(3), true, -1},
        {"expanded with the same keys", table(1, leftEntries), table(1, sameKeys), true, 0},
        {"expanded with other keys", table(1, leftEntries), table(1, otherKeys), true, -1},
        {"function source kinds", function(0, 5, "a"), function(2, 0, "a"), true, -1},
        {"function first lines", function(0, 5, "a"), function(0, 3, "a"), true, 1},
        {"function sources", function(0, 5, "a"), function(0, 5, "b"), true, -1},
        {"listed ids", listedA, listedB, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sign(ScriptDebugValue::compare(c.a, c.b, true, c.caseSensitive)), c.expected);
        // Swapping the operands must flip the sign, which sorting relies on. Rows that expect 0
        // stay at 0.
        EXPECT_EQ(sign(ScriptDebugValue::compare(c.b, c.a, true, c.caseSensitive)), -c.expected);
    }
    // An expanded and an unexpanded table never compare equal.
    EXPECT_NE(ScriptDebugValue::compare(table(1, leftEntries), table(1), true, true), 0);
}

TEST(ScriptDebugValueTest, ConditionOperators)
{
    const ScriptDebugValue two = ScriptDebugValue::makeNumber(2);
    struct Case
    {
        int32_t op;
        bool below;
        bool equal;
        bool above;
    };
    // Each row gives the results for 1, 2 and 3 on the left against 2 on the right. The values 0
    // and 7 are not operators, and a condition with them does not hold for any operand.
    const Case cases[] = {
        {ScriptDebugValue::OperatorEqual, false, true, false},
        {ScriptDebugValue::OperatorNotEqual, true, false, true},
        {ScriptDebugValue::OperatorGreater, false, false, true},
        {ScriptDebugValue::OperatorGreaterOrEqual, false, true, true},
        {ScriptDebugValue::OperatorLess, true, false, false},
        {ScriptDebugValue::OperatorLessOrEqual, true, true, false},
        {0, false, false, false},
        {7, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        EXPECT_EQ(ScriptDebugValue::testCondition(ScriptDebugValue::makeNumber(1), two, true, true, c.op), c.below);
        EXPECT_EQ(ScriptDebugValue::testCondition(ScriptDebugValue::makeNumber(2), two, true, true, c.op), c.equal);
        EXPECT_EQ(ScriptDebugValue::testCondition(ScriptDebugValue::makeNumber(3), two, true, true, c.op), c.above);
    }
}

TEST(ScriptDebugValueTest, KeysComparePathsElementByElement)
{
    // The arrays come from new[] and pass to the path keys, so freeing a key also releases its
    // elements and the test does not delete them itself.
    ScriptDebugKey* left = new ScriptDebugKey[2]{ScriptDebugKey::makeString("a"), ScriptDebugKey::makeString("b")};
    ScriptDebugKey* right = new ScriptDebugKey[2]{ScriptDebugKey::makeString("a"), ScriptDebugKey::makeString("B")};
    ScriptDebugKey a = ScriptDebugKey::makePath(left, 2);
    ScriptDebugKey b = ScriptDebugKey::makePath(right, 2);
    // The first elements are equal, so the second ones decide: 'b' is 98 and 'B' is 66. Without
    // case they are the same.
    EXPECT_GT(ScriptDebugKey::compare(a, b, true), 0);
    EXPECT_EQ(ScriptDebugKey::compare(a, b, false), 0);
    ScriptDebugKey number = ScriptDebugKey::makeNumber(1);
    // Keys of different kinds are ordered by kind, with a number before a path.
    EXPECT_LT(ScriptDebugKey::compare(number, a, true), 0);
    ScriptDebugKey::free(a);
    ScriptDebugKey::free(b);
    EXPECT_EQ(a.kind, ScriptDebugKey::NoKey);
}

TEST(ScriptDebugValueTest, CopiesAreDeepAndFreeIndependently)
{
    // Under AddressSanitizer a shared text or array shows as a double free.
    ScriptDebugVariable* entries = new ScriptDebugVariable[2];
    // The text of the value is a heap copy because free releases it later, which a literal would
    // not survive.
    entries[0] = {ScriptDebugKey::makeString("name"), ScriptDebugValue::makeString(ScriptDebugKey::copyText("v"))};
    entries[1] = {ScriptDebugKey::makeNumber(2), function(0, 1, ScriptDebugKey::copyText("src"))};
    ScriptDebugValue original = table(2, entries);
    // The assignment copies the pointers alone, so both values share one array at this point. The
    // call to copy then gives the second value its own array and texts. Freeing both without that
    // call would release the same memory twice.
    ScriptDebugValue copy = original;
    ScriptDebugValue::copy(copy);
    ASSERT_NE(copy.child.entries, original.child.entries);
    EXPECT_STREQ(copy.child.entries[0].key.payload.text, "name");
    EXPECT_NE(copy.child.entries[0].value.payload.text, original.child.entries[0].value.payload.text);
    EXPECT_EQ(ScriptDebugValue::compare(copy, original, true, true), 0);
    ScriptDebugValue::free(original, true);
    // Read after the original is gone, so the text must belong to the copy.
    EXPECT_STREQ(copy.child.entries[1].value.child.source, "src");
    ScriptDebugValue::free(copy, true);
    // Freeing also resets the value to nil, so no pointer to the released data is left in use.
    EXPECT_EQ(copy.kind, ScriptDebugValue::NilValue);
}
} // namespace
