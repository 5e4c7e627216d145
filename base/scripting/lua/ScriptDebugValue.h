#pragma once

#include <cstdint>

struct ScriptDebugVariable;

// A Lua value as the debugger sees it. A string's text is owned only where the producer
// says so (free() takes the flag); a function's source text and a table's entries are owned.
struct ScriptDebugValue
{
    enum Kind : int32_t
    {
        NilValue = 0,
        NumberValue = 1,
        BooleanValue = 2,
        StringValue = 3,
        AddressValue = 4,
        TableValue = 5,
        FunctionValue = 6,
        ListedTableValue = 7,
    };

    // Source kinds of functions and stack entries.
    static constexpr int32_t SourceFile = 0;
    static constexpr int32_t SourceNative = 1;
    static constexpr int32_t SourceText = 2;

    // Operators of conditions and hit counts.
    static constexpr int32_t OperatorEqual = 1;
    static constexpr int32_t OperatorNotEqual = 2;
    static constexpr int32_t OperatorGreater = 3;
    static constexpr int32_t OperatorGreaterOrEqual = 4;
    static constexpr int32_t OperatorLess = 5;
    static constexpr int32_t OperatorLessOrEqual = 6;

    struct FunctionSource
    {
        int32_t sourceKind;
        int32_t firstLine;
    };

    union Payload
    {
        double number;
        uint8_t boolean;
        const char* text;
        uint64_t address;
        uint32_t count;
        FunctionSource function;
        int32_t listingId;
    };

    union Child
    {
        // TableValue: count entries, or none when the table was not expanded.
        ScriptDebugVariable* entries;
        // FunctionValue.
        char* source;
    };

    Payload payload{};
    Child child{nullptr};
    int32_t kind = NilValue;

    static ScriptDebugValue makeNumber(double number);
    static ScriptDebugValue makeBoolean(bool value);
    // The text is not copied.
    static ScriptDebugValue makeString(const char* text);

    // Three-way; table entries take part by their keys only.
    static int32_t compare(const ScriptDebugValue& a, const ScriptDebugValue& b, bool equalWhenUnexpanded,
                           bool caseSensitive);
    static bool testCondition(const ScriptDebugValue& a, const ScriptDebugValue& b, bool equalWhenUnexpanded,
                              bool caseSensitive, int32_t op);
    // "a op b" for the six operators; any other operator never holds.
    static bool holds(int32_t comparison, int32_t op);
    static void copy(ScriptDebugValue& value);
    static void free(ScriptDebugValue& value, bool freeStrings);
};
