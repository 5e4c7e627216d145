#pragma once

#include <cstdint>
#include <string>

// Lookups in the attribute arrays that expat hands a start-element handler
// (name, value, name, value, ..., null). Names compare exactly; the first match wins;
// a null value counts as missing.
namespace SAXAttributeUtil
{
using Attributes = const char* const*;

const char* getString(const char* name, Attributes attributes);
bool tryGetFloat(const char* name, float& out, Attributes attributes);
bool tryGetInt(const char* name, int32_t& out, Attributes attributes);
bool tryGetUInt(const char* name, uint32_t& out, Attributes attributes);
// out = (value is "true" in any case); untouched when the attribute is missing. True when
// the attribute is present.
bool tryGetBool(const char* name, bool& out, Attributes attributes);
bool getBool(const char* name, bool defaultValue, Attributes attributes);

uint32_t getFloatArray(const char* name, float* out, uint32_t capacity, char separator, Attributes attributes);
uint32_t getUIntArray(const char* name, uint32_t* out, uint32_t capacity, char separator, Attributes attributes);
uint32_t getStringArray(const char* name, std::string* out, uint32_t capacity, char separator,
                        Attributes attributes);
} // namespace SAXAttributeUtil
