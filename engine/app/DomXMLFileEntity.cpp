/*
 * Marks each new entity with the DomXMLFile class id.
 */
#include "engine/app/DomXMLFileEntity.h"

DomXMLFileEntity::DomXMLFileEntity(const char* name) : Entity(name, true)
{
    addClassId(EntityClassId::DomXMLFile);
}

DomXMLFileEntity::~DomXMLFileEntity() = default;
