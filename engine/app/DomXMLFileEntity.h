#pragma once

#include "base/xml/DomXMLFile.h"
#include "engine/entity/Entity.h"

// A script's XML file object: an entity so that scripts hold only its id, around one
// document. Deleting it drops unsaved changes.
class DomXMLFileEntity : public Entity
{
public:
    explicit DomXMLFileEntity(const char* name);
    ~DomXMLFileEntity() override;

    DomXMLFile& getFile() { return m_file; }

private:
    DomXMLFile m_file;
};
