/*
 * The constructor takes over the opened file and adds the File class id.
 */
#include "engine/app/FileEntity.h"

#include "base/io/File.h"

FileEntity::FileEntity(const char* fileName, std::unique_ptr<File> file)
    : Entity(fileName, true), m_file(std::move(file))
{
    addClassId(EntityClassId::File);
}

// Defined here because unique_ptr needs the complete File type to delete it.
FileEntity::~FileEntity() = default;
