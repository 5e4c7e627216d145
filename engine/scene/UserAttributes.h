#pragma once

#include "engine/scene/UserAttribute.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

// A node's user values by name; names compare byte-wise and with case.
class UserAttributes
{
public:
    using Map = std::map<std::string, std::unique_ptr<UserAttribute>>;

    UserAttributes() = default;
    UserAttributes(const UserAttributes&) = delete;
    UserAttributes& operator=(const UserAttributes&) = delete;

    // Null when the name is not there.
    UserAttribute* find(const char* name) const;
    // The existing attribute whatever its type, or a new zero one of the given type.
    UserAttribute* getOrCreate(const char* name, uint32_t type);
    // Replaces everything by clones of the source's attributes.
    void copyFrom(const UserAttributes& source);
    void clear() { m_attributes.clear(); }

    size_t size() const { return m_attributes.size(); }
    // In name order.
    const Map& getAll() const { return m_attributes; }

private:
    Map m_attributes;
};
