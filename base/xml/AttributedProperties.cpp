#include "base/xml/AttributedProperties.h"

#include "base/string/StringUtil.h"

#include <string>

const char* AttributedProperties::findAttribute(const char* elementPath, const char* fallbackPath,
                                                const char* attribute) const
{
    std::string path;
    for (const char* element : {elementPath, fallbackPath}) {
        if (element == nullptr)
            continue;
        path.assign(element);
        path.push_back('#');
        path.append(attribute != nullptr ? attribute : "");
        if (const char* value = getValue(path.c_str(), false))
            return value;
    }
    return nullptr;
}

const char* AttributedProperties::getAttributeString(const char* elementPath, const char* fallbackPath,
                                                     const char* attribute, const char* defaultValue) const
{
    const char* value = findAttribute(elementPath, fallbackPath, attribute);
    return value != nullptr ? value : defaultValue;
}

int32_t AttributedProperties::getAttributeInt(const char* elementPath, const char* fallbackPath,
                                              const char* attribute, int32_t defaultValue) const
{
    const char* value = findAttribute(elementPath, fallbackPath, attribute);
    return value != nullptr ? StringUtil::parseInt(value) : defaultValue;
}

float AttributedProperties::getAttributeFloat(const char* elementPath, const char* fallbackPath,
                                              const char* attribute, float defaultValue) const
{
    const char* value = findAttribute(elementPath, fallbackPath, attribute);
    return value != nullptr ? parseFloat(value) : defaultValue;
}

bool AttributedProperties::getAttributeBool(const char* elementPath, const char* fallbackPath,
                                            const char* attribute, bool defaultValue) const
{
    const char* value = findAttribute(elementPath, fallbackPath, attribute);
    return value != nullptr ? parseBool(value) : defaultValue;
}
