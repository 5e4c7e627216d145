#include "base/io/FileUtilWholeFile.h"

#include "base/io/FileReadUtil.h"
#include "base/io/NativeFile.h"

namespace FileUtil
{
bool readFile(const char* path, uint8_t*& data, uint32_t& length, uint32_t extraBytes)
{
    data = nullptr;
    length = 0;
    NativeFile file;
    if (!file.open(path, FileAccessMode::Read))
        return false;
    std::unique_ptr<uint8_t[]> buffer;
    int64_t size = 0;
    if (FileReadUtil::readWholeFile(file, INT32_MAX, extraBytes, buffer, size) != FileReadUtil::WholeFileResult::Read)
        return false;
    data = buffer.release();
    length = static_cast<uint32_t>(size);
    return true;
}

bool writeFile(const char* path, const void* data, uint32_t length)
{
    NativeFile file;
    if (!file.open(path, FileAccessMode::Write))
        return false;
    return file.write(data, length) == static_cast<int32_t>(length);
}
} // namespace FileUtil
