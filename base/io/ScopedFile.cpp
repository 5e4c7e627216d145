#include "base/io/ScopedFile.h"

#include "base/io/FileManager.h"

ScopedFile::ScopedFile(const char* path) : m_file(FileManager::getInstance().openFile(path, FileAccessMode::Read))
{
}
