/*
 * Builds, orders, tests, deep-copies and releases tagged values, where kind selects the live
 * member of payload and child. A condition runs through compare(), and holds() turns the sign of
 * the result into a yes or no. Copying and releasing recurse through table entries, leaving each
 * key to ScriptDebugKey. A copied value owns its string text, so it has to be freed with
 * freeStrings set.
 */
#include "base/scripting/lua/ScriptDebugValue.h"

#include "base/scripting/lua/ScriptDebugVariable.h"

#include <cstring>
#include <strings.h>

namespace
{
template <typename T> int32_t order(T a, T b)
{
    // Compares rather than subtracts, so fractions and wide types keep their order: 0.25 against
    // 0.5 gives -1, where a difference cut to int32_t would give 0.
    return a == b ? 0 : (a < b ? -1 : 1);
}

int32_t compareTables(const ScriptDebugValue& a, const ScriptDebugValue& b, bool equalWhenUnexpanded,
                      bool caseSensitive)
{
    if (a.payload.count != b.payload.count)
        return static_cast<int32_t>(a.payload.count - b.payload.count);
    const ScriptDebugVariable* left = a.child.entries;
    const ScriptDebugVariable* right = b.child.entries;
    // With neither table expanded there are no keys to look at. Unless the caller wants such
    // tables equal, the addresses of the two records decide, so distinct records differ and a
    // record equals itself.
    if (left == nullptr && right == nullptr)
        return equalWhenUnexpanded ? 0 : order(reinterpret_cast<uintptr_t>(&a), reinterpret_cast<uintptr_t>(&b));
    if (left == nullptr || right == nullptr)
        return order(reinterpret_cast<uintptr_t>(left), reinterpret_cast<uintptr_t>(right));
    for (uint32_t i = 0; i < a.payload.count; ++i) {
        // Entries are paired by position, so the same keys in another order make the tables
        // differ, while x = 1 and x = 2 under the same key compare equal.
        const int32_t result = ScriptDebugKey::compare(left[i].key, right[i].key, caseSensitive);
        if (result != 0)
            return result;
    }
    return 0;
}

int32_t compareFunctions(const ScriptDebugValue& a, const ScriptDebugValue& b)
{
    if (a.payload.function.sourceKind != b.payload.function.sourceKind)
        return order(a.payload.function.sourceKind, b.payload.function.sourceKind);
    // The unsigned cast puts a first line of -1 after all real lines, as it becomes 4294967295.
    if (a.payload.function.firstLine != b.payload.function.firstLine)
        return order(static_cast<uint32_t>(a.payload.function.firstLine),
                     static_cast<uint32_t>(b.payload.function.firstLine));
    return strcmp(a.child.source != nullptr ? a.child.source : "", b.child.source != nullptr ? b.child.source : "");
}
} // namespace

ScriptDebugValue ScriptDebugValue::makeNumber(double number)
{
    ScriptDebugValue value;
    value.kind = NumberValue;
    value.payload.number = number;
    return value;
}

ScriptDebugValue ScriptDebugValue::makeBoolean(bool flag)
{
    ScriptDebugValue value;
    value.kind = BooleanValue;
    value.payload.boolean = flag ? 1 : 0;
    return value;
}

ScriptDebugValue ScriptDebugValue::makeString(const char* text)
{
    ScriptDebugValue value;
    value.kind = StringValue;
    value.payload.text = text;
    return value;
}

int32_t ScriptDebugValue::compare(const ScriptDebugValue& a, const ScriptDebugValue& b, bool equalWhenUnexpanded,
                                  bool caseSensitive)
{
    // Values of different kinds are never equal: the number 3 against the string "3" gives 1 - 3 =
    // -2, which also satisfies the "less" operators.
    if (a.kind != b.kind)
        return a.kind - b.kind;
    switch (a.kind) {
    case NumberValue:
        return order(a.payload.number, b.payload.number);
    case BooleanValue:
        return a.payload.boolean - b.payload.boolean;
    case StringValue: {
        const char* left = a.payload.text != nullptr ? a.payload.text : "";
        const char* right = b.payload.text != nullptr ? b.payload.text : "";
        return caseSensitive ? strcmp(left, right) : strcasecmp(left, right);
    }
    case AddressValue:
        return order(a.payload.address, b.payload.address);
    case TableValue:
        return compareTables(a, b, equalWhenUnexpanded, caseSensitive);
    case FunctionValue:
        return compareFunctions(a, b);
    case ListedTableValue:
        return a.payload.listingId - b.payload.listingId;
    default:
        return 0;
    }
}

bool ScriptDebugValue::holds(int32_t comparison, int32_t op)
{
    switch (op) {
    case OperatorEqual:
        return comparison == 0;
    case OperatorNotEqual:
        return comparison != 0;
    case OperatorGreater:
        return comparison > 0;
    case OperatorGreaterOrEqual:
        return comparison >= 0;
    case OperatorLess:
        return comparison < 0;
    case OperatorLessOrEqual:
        return comparison <= 0;
    default:
        return false;
    }
}

bool ScriptDebugValue::testCondition(const ScriptDebugValue& a, const ScriptDebugValue& b, bool equalWhenUnexpanded,
                                     bool caseSensitive, int32_t op)
{
    // For example, 7 against 5 compares as 1, so OperatorGreater holds and OperatorLessOrEqual
    // does not.
    return holds(compare(a, b, equalWhenUnexpanded, caseSensitive), op);
}

void ScriptDebugValue::copy(ScriptDebugValue& value)
{
    if (value.kind == StringValue) {
        value.payload.text = ScriptDebugKey::copyText(value.payload.text);
    } else if (value.kind == FunctionValue) {
        value.child.source = ScriptDebugKey::copyText(value.child.source);
    } else if (value.kind == TableValue && value.child.entries != nullptr) {
        const ScriptDebugVariable* source = value.child.entries;
        value.child.entries = new ScriptDebugVariable[value.payload.count];
        for (uint32_t i = 0; i < value.payload.count; ++i) {
            // The assignment brings over the source's pointers; the two copies after it replace
            // them with owned ones and leave the source table as it was.
            value.child.entries[i] = source[i];
            ScriptDebugKey::copy(value.child.entries[i].key);
            copy(value.child.entries[i].value);
        }
    }
}

void ScriptDebugValue::free(ScriptDebugValue& value, bool freeStrings)
{
    // Borrowed text is left alone. The flag travels down to nested values, but entry keys and
    // function sources are released regardless of it.
    if (value.kind == StringValue && freeStrings) {
        ScriptDebugKey::freeText(const_cast<char*>(value.payload.text));
    } else if (value.kind == FunctionValue) {
        ScriptDebugKey::freeText(value.child.source);
    } else if (value.kind == TableValue && value.child.entries != nullptr) {
        for (uint32_t i = 0; i < value.payload.count; ++i) {
            ScriptDebugKey::free(value.child.entries[i].key);
            free(value.child.entries[i].value, freeStrings);
        }
        delete[] value.child.entries;
    }
    // Has to come after the loop, which reads its bound from the payload; the nil value left
    // behind can be freed again.
    value.payload = Payload{};
    value.child.entries = nullptr;
    value.kind = NilValue;
}
