/*
 * Gives an entity its id, its name and its place in the registry; the destructor takes it out of
 * the registry before it frees the name.
 */
#include "engine/entity/Entity.h"

#include "engine/entity/EntityManager.h"

#include <cstring>

Entity::Entity(const char* name, bool registered)
    : m_id(EntityManager::getInstance().createId()), m_registered(registered)
{
    assignName(name);
    if (m_registered)
        EntityManager::getInstance().addEntity(this);
}

Entity::~Entity()
{
    if (m_registered)
        EntityManager::getInstance().removeEntity(this);
    if (m_name != m_shortName)
        delete[] m_name;
}

void Entity::setName(const char* name) { assignName(name); }

void Entity::assignName(const char* text)
{
    if (text == nullptr)
        text = "";
    const size_t length = std::strlen(text) + 1;
    char* const old = m_name;
    if (length <= ShortNameSize) {
        // The text may be the current short name itself, or its tail.
        std::memmove(m_shortName, text, length);
        m_name = m_shortName;
    } else {
        char* copy = new char[length];
        std::memcpy(copy, text, length);
        m_name = copy;
    }
    // Freed only after the copy, because text may point into the old heap name, as in
    // setName(getName()).
    if (old != nullptr && old != m_shortName)
        delete[] old;
}
