/*
 * Maps names to attributes that the map owns, so pointers from find and getOrCreate stay valid
 * while other names are added and die on clear or on copyFrom another set.
 */
#include "engine/scene/UserAttributes.h"

UserAttribute* UserAttributes::find(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    const auto it = m_attributes.find(name);
    return it != m_attributes.end() ? it->second.get() : nullptr;
}

UserAttribute* UserAttributes::getOrCreate(const char* name, uint32_t type)
{
    std::unique_ptr<UserAttribute>& slot = m_attributes[name != nullptr ? name : ""];
    if (!slot)
        slot = std::make_unique<UserAttribute>(type);
    return slot.get();
}

void UserAttributes::copyFrom(const UserAttributes& source)
{
    // Copying from itself would empty the source before the loop reads it.
    if (&source == this)
        return;
    m_attributes.clear();
    for (const auto& entry : source.m_attributes)
        m_attributes.emplace(entry.first, entry.second->clone());
}
