#pragma once

#include <cstdint>

// A table key or a variable path as the debugger names it. Texts and element arrays are
// owned (new[]); copy() deep-copies in place, free() releases and leaves kind 0.
struct ScriptDebugKey
{
    enum Kind : int32_t
    {
        NoKey = 0,
        NumberKey = 1,
        BooleanKey = 2,
        StringKey = 3,
        TableKey = 4,
        FunctionKey = 5,
        PathKey = 6,
    };

    union Payload
    {
        double number;
        uint8_t boolean;
        char* text;
        int32_t reference;
        uint32_t count;
    };

    Payload payload{};
    // Path elements (PathKey).
    ScriptDebugKey* elements = nullptr;
    int32_t kind = NoKey;

    static ScriptDebugKey makeNumber(double number);
    static ScriptDebugKey makeString(const char* text);
    // Takes over the elements: count keys made with new[].
    static ScriptDebugKey makePath(ScriptDebugKey* elements, uint32_t count);

    static int32_t compare(const ScriptDebugKey& a, const ScriptDebugKey& b, bool caseSensitive);
    static void copy(ScriptDebugKey& key);
    static void free(ScriptDebugKey& key);

    // The owned-text helpers every record uses.
    static char* copyText(const char* text);
    static void freeText(char* text);
};
