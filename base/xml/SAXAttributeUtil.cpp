/*
 * Finds attributes by name in a flat array and converts their text. The search is done in
 * getString alone, and the other public functions go through it, so its null becomes false, the
 * default or a count of 0. The tryGet functions leave out alone when the attribute is missing, so
 * a caller can preset it. The list readers fill at most capacity slots and return how many they
 * wrote.
 */
#include "base/xml/SAXAttributeUtil.h"

#include "base/string/StringUtil.h"

#include <cstring>
#include <strings.h>

namespace
{
bool isTrue(const char* value) { return strcasecmp(value, "true") == 0; }

// Shared walk of the two number lists: parse, then skip to the next separator.
template <typename T, typename Parse>
uint32_t getNumberArray(const char* value, T* out, uint32_t capacity, char separator, Parse parse)
{
    // The loop writes out[0] before it compares count with capacity, so a capacity of 0 has to be
    // caught here. An empty value gives no numbers, not a single 0.
    if (value == nullptr || *value == '\0' || capacity == 0)
        return 0;
    uint32_t count = 0;
    const char* p = value;
    for (;;) {
        p = parse(p, out[count]);
        ++count;
        if (*p == '\0')
            return count;
        // Skips whatever the parser left in front of the separator.
        while (*p != '\0' && *p != separator)
            ++p;
        if (*p == '\0')
            return count;
        ++p;
        // A separator at the end adds no entry: "1,2," gives 2. With capacity 2, "1,2,3" also
        // stops here, before out[2] is touched.
        if (*p == '\0' || count == capacity)
            return count;
    }
}
} // namespace

namespace SAXAttributeUtil
{
const char* getString(const char* name, Attributes attributes)
{
    // Loaders ask for many names an element does not have: the first letter settles most,
    // and the short names they do have compare faster here than through a call.
    const char first = name[0];
    for (Attributes a = attributes; a[0] != nullptr; a += 2) {
        const char* candidate = a[0];
        if (candidate[0] != first)
            continue;
        // Both names are empty. Stepping to name + 1 would go past the terminator.
        if (first == '\0')
            return a[1];
        const char* wanted = name + 1;
        ++candidate;
        while (*wanted != '\0' && *candidate == *wanted)
            ++candidate, ++wanted;
        // The loop stops at the end of wanted or at the first difference, so equal characters here
        // mean that both names ended. For "id" against "idx", '\0' meets 'x' and the search goes
        // on.
        if (*candidate == *wanted)
            return a[1];
    }
    return nullptr;
}

bool tryGetFloat(const char* name, float& out, Attributes attributes)
{
    const char* value = getString(name, attributes);
    if (value == nullptr)
        return false;
    StringUtil::parseFloat(value, out);
    return true;
}

bool tryGetInt(const char* name, int32_t& out, Attributes attributes)
{
    const char* value = getString(name, attributes);
    if (value == nullptr)
        return false;
    out = StringUtil::parseInt(value);
    return true;
}

bool tryGetUInt(const char* name, uint32_t& out, Attributes attributes)
{
    const char* value = getString(name, attributes);
    if (value == nullptr)
        return false;
    out = StringUtil::parseUInt(value);
    return true;
}

bool tryGetBool(const char* name, bool& out, Attributes attributes)
{
    const char* value = getString(name, attributes);
    if (value == nullptr)
        return false;
    out = isTrue(value);
    return true;
}

bool getBool(const char* name, bool defaultValue, Attributes attributes)
{
    const char* value = getString(name, attributes);
    return value != nullptr ? isTrue(value) : defaultValue;
}

uint32_t getFloatArray(const char* name, float* out, uint32_t capacity, char separator, Attributes attributes)
{
    return getNumberArray(getString(name, attributes), out, capacity, separator,
                          [](const char* p, float& v) { return StringUtil::parseFloat(p, v); });
}

uint32_t getUIntArray(const char* name, uint32_t* out, uint32_t capacity, char separator, Attributes attributes)
{
    return getNumberArray(getString(name, attributes), out, capacity, separator,
                          [](const char* p, uint32_t& v) { return StringUtil::parseUIntAdvance(p, v); });
}

uint32_t getStringArray(const char* name, std::string* out, uint32_t capacity, char separator,
                        Attributes attributes)
{
    const char* value = getString(name, attributes);
    if (value == nullptr || capacity == 0)
        return 0;
    const char* p = value;
    for (uint32_t slot = 0; slot < capacity; ++slot) {
        // Only blanks in front of an item go: "a , b" gives "a " and "b".
        while (*p == ' ')
            ++p;
        const char* next = strchr(p, separator);
        // strchr finds the terminator when asked for '\0', so that separator needs its own test,
        // or p would move past the end. The last item may be empty: "a," fills two slots, and an
        // empty value fills one.
        if (next == nullptr || separator == '\0') {
            out[slot].assign(p);
            return slot + 1;
        }
        out[slot].assign(p, next);
        p = next + 1;
    }
    // Items beyond the last slot are dropped: "a,b,c" with capacity 2 gives "a" and "b".
    return capacity;
}
} // namespace SAXAttributeUtil
