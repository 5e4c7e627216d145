/*
 * Builds, orders, deep-copies and releases tagged keys, where kind decides which payload member is
 * live. A path owns its element array, so copying and releasing recurse through it. Plain
 * assignment only shares the pointers, so copy() has to follow before both records can be freed.
 */
#include "base/scripting/lua/ScriptDebugKey.h"

#include <cstring>
#include <strings.h>

ScriptDebugKey ScriptDebugKey::makeNumber(double number)
{
    ScriptDebugKey key;
    key.kind = NumberKey;
    key.payload.number = number;
    return key;
}

ScriptDebugKey ScriptDebugKey::makeString(const char* text)
{
    ScriptDebugKey key;
    key.kind = StringKey;
    key.payload.text = copyText(text);
    return key;
}

ScriptDebugKey ScriptDebugKey::makePath(ScriptDebugKey* elements, uint32_t count)
{
    ScriptDebugKey key;
    key.kind = PathKey;
    key.payload.count = count;
    key.elements = elements;
    return key;
}

int32_t ScriptDebugKey::compare(const ScriptDebugKey& a, const ScriptDebugKey& b, bool caseSensitive)
{
    if (a.kind != b.kind)
        return a.kind - b.kind;
    switch (a.kind) {
    case NumberKey:
        return a.payload.number == b.payload.number ? 0 : (a.payload.number < b.payload.number ? -1 : 1);
    case BooleanKey:
        return a.payload.boolean - b.payload.boolean;
    case StringKey: {
        // A null text compares as an empty one.
        const char* left = a.payload.text != nullptr ? a.payload.text : "";
        const char* right = b.payload.text != nullptr ? b.payload.text : "";
        return caseSensitive ? strcmp(left, right) : strcasecmp(left, right);
    }
    case TableKey:
    case FunctionKey:
        return a.payload.reference - b.payload.reference;
    case PathKey: {
        // Length decides before content: a path of 2 elements against one of 3 gives -1, whatever
        // the elements are.
        if (a.payload.count != b.payload.count)
            return static_cast<int32_t>(a.payload.count - b.payload.count);
        for (uint32_t i = 0; i < a.payload.count; ++i) {
            const int32_t result = compare(a.elements[i], b.elements[i], caseSensitive);
            if (result != 0)
                return result;
        }
        return 0;
    }
    default:
        return 0;
    }
}

void ScriptDebugKey::copy(ScriptDebugKey& key)
{
    if (key.kind == StringKey) {
        key.payload.text = copyText(key.payload.text);
    } else if (key.kind == PathKey) {
        // The record still points at the shared array here; it is kept as the source while a new
        // array takes its place, and each element is then assigned and deepened in turn.
        const ScriptDebugKey* source = key.elements;
        key.elements = key.payload.count > 0 ? new ScriptDebugKey[key.payload.count] : nullptr;
        for (uint32_t i = 0; i < key.payload.count; ++i) {
            key.elements[i] = source[i];
            copy(key.elements[i]);
        }
    }
}

void ScriptDebugKey::free(ScriptDebugKey& key)
{
    if (key.kind == StringKey) {
        freeText(key.payload.text);
    } else if (key.kind == PathKey) {
        for (uint32_t i = 0; i < key.payload.count && key.elements != nullptr; ++i)
            free(key.elements[i]);
        delete[] key.elements;
    }
    // Clearing kind and pointers makes a second free() of the same record harmless.
    key.payload = Payload{};
    key.elements = nullptr;
    key.kind = NoKey;
}

char* ScriptDebugKey::copyText(const char* text)
{
    if (text == nullptr)
        return nullptr;
    const size_t length = strlen(text);
    // The extra byte holds the terminator, which the memcpy brings along.
    char* result = new char[length + 1];
    memcpy(result, text, length + 1);
    return result;
}

void ScriptDebugKey::freeText(char* text)
{
    delete[] text;
}
