#pragma once

#include <cstdint>
#include <memory>

// One named, typed user value of a scene-graph node. A string or script-callback
// attribute owns its text; the other kinds own nothing.
class UserAttribute
{
public:
    enum Type : uint32_t
    {
        Boolean = 0,
        Integer = 1,
        Float = 2,
        String = 3,
        // The text names a script function.
        ScriptCallback = 4,
    };

    // The given type with a zero value and no text.
    explicit UserAttribute(uint32_t type);
    ~UserAttribute();
    UserAttribute(const UserAttribute&) = delete;
    UserAttribute& operator=(const UserAttribute&) = delete;

    void setBool(bool value);
    void setInt(int32_t value);
    void setFloat(float value);
    // Null is stored as no text.
    void setString(const char* text);
    void setScriptCallback(const char* functionName);

    uint32_t getType() const { return m_type; }
    // The value read as that kind, whatever the type.
    bool getBool() const { return m_value.boolValue; }
    int32_t getInt() const { return m_value.intValue; }
    float getFloat() const { return m_value.floatValue; }
    // The text of a string or script-callback attribute, null for the other kinds.
    const char* getString() const { return hasText() ? m_value.text : nullptr; }
    const char* getScriptCallback() const { return getString(); }

    std::unique_ptr<UserAttribute> clone() const;

private:
    bool hasText() const { return m_type == String || m_type == ScriptCallback; }
    void freeText();
    void storeText(uint32_t type, const char* text);

    union Value {
        bool boolValue;
        int32_t intValue;
        float floatValue;
        char* text;
    } m_value;
    uint32_t m_type;
};
