#pragma once

#include "base/xml/Properties.h"

// Properties with getters for an attribute of an element, looked up first at the element
// path and then, when given, at a fallback element path. An element without the
// attribute counts as missing.
class AttributedProperties : public Properties
{
public:
    AttributedProperties() = default;
    ~AttributedProperties() override = default;

    const char* getAttributeString(const char* elementPath, const char* fallbackPath, const char* attribute,
                                   const char* defaultValue) const;
    int32_t getAttributeInt(const char* elementPath, const char* fallbackPath, const char* attribute,
                            int32_t defaultValue) const;
    float getAttributeFloat(const char* elementPath, const char* fallbackPath, const char* attribute,
                            float defaultValue) const;
    bool getAttributeBool(const char* elementPath, const char* fallbackPath, const char* attribute,
                          bool defaultValue) const;

private:
    const char* findAttribute(const char* elementPath, const char* fallbackPath, const char* attribute) const;
};
