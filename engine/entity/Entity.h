#pragma once

#include "engine/entity/EntityClassId.h"

#include <cstddef>
#include <cstdint>

// Everything the game scripts can address. Scripts hold the 32-bit id, never a pointer,
// and find the entity again through the EntityManager.
class Entity
{
public:
    // Copies the name (null counts as empty). A registered entity is in the registry
    // from the end of this constructor to the start of the destructor.
    Entity(const char* name, bool registered);
    virtual ~Entity();
    Entity(const Entity&) = delete;
    Entity& operator=(const Entity&) = delete;

    const char* getName() const { return m_name; }
    // Keeps id, mask and registration.
    void setName(const char* name);

    uint32_t getId() const { return m_id; }
    EntityClassMask getClassMask() const { return m_classMask; }
    bool isOfClass(uint32_t classId) const { return EntityClassId::has(m_classMask, classId); }
    bool isRegistered() const { return m_registered; }

protected:
    // Every constructor of the class chain adds its own bit.
    void addClassId(uint32_t classId) { m_classMask |= EntityClassId::bit(classId); }
    // A destructor whose part is gone takes back the bits of the classes above it.
    void keepClassIds(EntityClassMask mask) { m_classMask &= mask; }

private:
    // Copies text (null counts as empty) into the entity's own buffer when it fits, else into
    // a heap copy, and drops the name before.
    void assignName(const char* text);

    static constexpr size_t ShortNameSize = 16;
    // m_shortName or a heap copy: most names are short, and an entity made in bulk (the
    // nodes of a scene file) then costs no allocation for its name.
    char* m_name = nullptr;
    char m_shortName[ShortNameSize];
    EntityClassMask m_classMask = 0;
    uint32_t m_id;
    bool m_registered;
};
