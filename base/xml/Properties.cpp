/*
 * Builds the typed getters and setters on the two virtual calls getValue and setValue. Each getter
 * asks for the text without emptyIfNoText, so an element that has no text counts as missing, just
 * like an absent path, and gives the default or clears found. Setters work the other way round:
 * they turn the value into text and hand that to setValue.
 */
#include "base/xml/Properties.h"

#include "base/string/StringUtil.h"

#include <cstdio>
#include <strings.h>

bool Properties::parseBool(const char* text) { return strcasecmp(text, "true") == 0; }

float Properties::parseFloat(const char* text)
{
    float value = 0.0f;
    StringUtil::parseFloat(text, value);
    return value;
}

const char* Properties::getString(const char* path, const char* defaultValue) const
{
    const char* value = getValue(path, false);
    return value != nullptr ? value : defaultValue;
}

int32_t Properties::getInt(const char* path, int32_t defaultValue) const
{
    const char* value = getValue(path, false);
    return value != nullptr ? StringUtil::parseInt(value) : defaultValue;
}

int32_t Properties::tryGetInt(const char* path, bool& found) const
{
    const char* value = getValue(path, false);
    // Tells only that a text is there, not that it parsed: "abc" gives found = true and a result
    // of 0.
    found = value != nullptr;
    return found ? StringUtil::parseInt(value) : 0;
}

uint32_t Properties::getUInt(const char* path, uint32_t defaultValue) const
{
    const char* value = getValue(path, false);
    return value != nullptr ? StringUtil::parseUInt(value) : defaultValue;
}

uint32_t Properties::tryGetUInt(const char* path, bool& found) const
{
    const char* value = getValue(path, false);
    found = value != nullptr;
    return found ? StringUtil::parseUInt(value) : 0u;
}

float Properties::getFloat(const char* path, float defaultValue) const
{
    const char* value = getValue(path, false);
    return value != nullptr ? parseFloat(value) : defaultValue;
}

float Properties::tryGetFloat(const char* path, bool& found) const
{
    const char* value = getValue(path, false);
    found = value != nullptr;
    return found ? parseFloat(value) : 0.0f;
}

bool Properties::getBool(const char* path, bool defaultValue) const
{
    const char* value = getValue(path, false);
    return value != nullptr ? parseBool(value) : defaultValue;
}

bool Properties::tryGetBool(const char* path, bool& found) const
{
    const char* value = getValue(path, false);
    found = value != nullptr;
    // The short circuit keeps a null from reaching strcasecmp.
    return found && parseBool(value);
}

void Properties::setBool(const char* path, bool value) { setValue(path, value ? "true" : "false"); }

void Properties::setInt(const char* path, int32_t value)
{
    // The longest value, -2147483648, needs 11 characters and the terminator.
    char text[16];
    snprintf(text, sizeof(text), "%d", value);
    setValue(path, text);
}

void Properties::setFloat(const char* path, float value)
{
    // The largest float prints 39 digits before the point, so sign, point and six decimals make 47
    // characters. Small values lose digits: 0.0000001 is stored as "0.000000".
    char text[64];
    snprintf(text, sizeof(text), "%f", static_cast<double>(value));
    setValue(path, text);
}
