#pragma once

#include <cstdint>

// A hierarchical store of text values addressed by property paths, with typed getters
// and setters over five virtual operations. Values are read with the engine's own
// number readers; a present value that does not parse reads as 0, not as the default.
class Properties
{
public:
    Properties() = default;
    virtual ~Properties() = default;
    Properties(const Properties&) = delete;
    Properties& operator=(const Properties&) = delete;

    // The text at the path (owned by the store, valid until it changes), or null. With
    // emptyIfNoText, an element without text gives "" instead of null.
    virtual const char* getValue(const char* path, bool emptyIfNoText = false) const = 0;
    // Creates whatever the path names and does not exist yet.
    virtual void setValue(const char* path, const char* value) = 0;
    virtual bool hasProperty(const char* path) const = 0;
    virtual bool removeProperty(const char* path) = 0;
    virtual bool save() = 0;

    const char* getString(const char* path, const char* defaultValue) const;
    int32_t getInt(const char* path, int32_t defaultValue) const;
    int32_t tryGetInt(const char* path, bool& found) const;
    uint32_t getUInt(const char* path, uint32_t defaultValue) const;
    uint32_t tryGetUInt(const char* path, bool& found) const;
    float getFloat(const char* path, float defaultValue) const;
    float tryGetFloat(const char* path, bool& found) const;
    // True only for "true" in any letter case ("1" and "yes" are false).
    bool getBool(const char* path, bool defaultValue) const;
    bool tryGetBool(const char* path, bool& found) const;

    void setBool(const char* path, bool value);
    void setInt(const char* path, int32_t value);
    // "%f": six digits after the point.
    void setFloat(const char* path, float value);

protected:
    // How every getter reads a present text.
    static bool parseBool(const char* text);
    static float parseFloat(const char* text);
};
