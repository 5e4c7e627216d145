#pragma once

#include "engine/entity/Entity.h"

#include <memory>

class File;

// A script's file object: an entity named after its file, owning the file opened for
// writing. Deleting the object closes the file.
class FileEntity : public Entity
{
public:
    FileEntity(const char* fileName, std::unique_ptr<File> file);
    ~FileEntity() override;

    File& getFile() { return *m_file; }

private:
    std::unique_ptr<File> m_file;
};
