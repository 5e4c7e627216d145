#include "base/io/ScopedFile.h"

#include "base/io/FileManager.h"

ScopedFile::ScopedFile(const char* path) : m_file(FileManager::getInstance().openFile(path, FileAccessMode::Read))
{
}

bool ScopedFile::readAll(std::vector<uint8_t>& out)
{
    out.clear();
    if (m_file == nullptr || !m_file->seek(0))
        return false;
    const int64_t size = m_file->getSize();
    if (size < 0 || size > INT32_MAX)
        return false;
    out.resize(static_cast<size_t>(size));
    if (size > 0 && m_file->read(out.data(), static_cast<uint32_t>(size)) != static_cast<int32_t>(size)) {
        out.clear();
        return false;
    }
    return true;
}
