/*
 * Holds one value in a union beside a type tag, and the tag alone decides whether the union holds
 * an owned heap string. Each setter therefore frees the old text under the old tag first and only
 * then writes the new value and tag.
 */
#include "engine/scene/UserAttribute.h"

#include <cstring>

UserAttribute::UserAttribute(uint32_t type) : m_type(type)
{
    // Zero every byte so that each reading of the union gives zero.
    std::memset(&m_value, 0, sizeof(m_value));
}

UserAttribute::~UserAttribute() { freeText(); }

void UserAttribute::freeText()
{
    if (hasText())
        delete[] m_value.text;
    // The tag still says text until the setter changes it, so the pointer must be cleared too; a
    // repeated call then deletes null, which does nothing.
    std::memset(&m_value, 0, sizeof(m_value));
}

void UserAttribute::setBool(bool value)
{
    freeText();
    m_value.boolValue = value;
    m_type = Boolean;
}

void UserAttribute::setInt(int32_t value)
{
    freeText();
    m_value.intValue = value;
    m_type = Integer;
}

void UserAttribute::setFloat(float value)
{
    freeText();
    m_value.floatValue = value;
    m_type = Float;
}

void UserAttribute::storeText(uint32_t type, const char* text)
{
    // Copied before the old text goes: the argument may be that text.
    char* copy = nullptr;
    if (text != nullptr) {
        const size_t length = std::strlen(text) + 1;
        copy = new char[length];
        std::memcpy(copy, text, length);
    }
    freeText();
    m_value.text = copy;
    m_type = type;
}

void UserAttribute::setString(const char* text) { storeText(String, text); }

void UserAttribute::setScriptCallback(const char* functionName) { storeText(ScriptCallback, functionName); }

std::unique_ptr<UserAttribute> UserAttribute::clone() const
{
    auto copy = std::make_unique<UserAttribute>(m_type);
    // Text needs its own allocation: with the union copied as it is, both attributes would delete
    // the same pointer.
    if (hasText())
        copy->storeText(m_type, m_value.text);
    else
        copy->m_value = m_value;
    return copy;
}
