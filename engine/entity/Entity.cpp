#include "engine/entity/Entity.h"

#include "engine/entity/EntityManager.h"

#include <cstring>

namespace
{
char* copyText(const char* text)
{
    if (text == nullptr)
        text = "";
    const size_t length = std::strlen(text) + 1;
    char* copy = new char[length];
    std::memcpy(copy, text, length);
    return copy;
}
} // namespace

Entity::Entity(const char* name, bool registered)
    : m_name(copyText(name)), m_id(EntityManager::getInstance().createId()), m_registered(registered)
{
    if (m_registered)
        EntityManager::getInstance().addEntity(this);
}

Entity::~Entity()
{
    if (m_registered)
        EntityManager::getInstance().removeEntity(this);
    delete[] m_name;
}

void Entity::setName(const char* name)
{
    char* copy = copyText(name);
    delete[] m_name;
    m_name = copy;
}
