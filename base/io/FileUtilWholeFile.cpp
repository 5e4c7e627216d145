#include "base/io/FileUtilWholeFile.h"

#include "base/io/NativeFile.h"

#include <new>

namespace FileUtil
{
bool readFile(const char* path, uint8_t*& data, uint32_t& length, uint32_t extraBytes)
{
    data = nullptr;
    length = 0;
    NativeFile file;
    if (!file.open(path, FileAccessMode::Read))
        return false;
    const int64_t size = file.getSize();
    if (size < 0 || size > INT32_MAX)
        return false;
    const uint32_t bytes = static_cast<uint32_t>(size);
    // The extra bytes must not wrap the allocation below the file's size.
    if (extraBytes > UINT32_MAX - bytes)
        return false;
    uint8_t* buffer = new (std::nothrow) uint8_t[static_cast<size_t>(bytes) + extraBytes];
    if (buffer == nullptr)
        return false;
    if (bytes > 0 && file.read(buffer, bytes) != static_cast<int32_t>(bytes)) {
        delete[] buffer;
        return false;
    }
    data = buffer;
    length = bytes;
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
