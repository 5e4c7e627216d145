#include "base/io/FileUtilWholeFile.h"

#include "base/io/FileReadUtil.h"
#include "base/io/NativeFile.h"
#include "base/os/FileUtil.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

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

namespace
{
// Whether the bytes of path reached the disk: fsync fails on a device that lost them.
bool flushToDisk(const char* path)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool flushed = fsync(fd) == 0;
    return close(fd) == 0 && flushed;
}

// The rename itself lives in the folder's entry: flushed too, so the new name survives a
// power cut. A folder that cannot be opened (no read permission) loses only that guarantee.
void flushFolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}
} // namespace

bool writeFileAtomically(const char* path, const std::function<bool(const char* temporaryPath)>& write)
{
    if (path == nullptr || *path == '\0' || !write)
        return false;
    const std::string target(path);
    const std::string temporary = target + TemporarySuffix;
    const bool written = write(temporary.c_str()) && flushToDisk(temporary.c_str()) &&
                         rename(temporary.c_str(), target.c_str()) == 0;
    if (!written) {
        unlink(temporary.c_str());
        return false;
    }
    flushFolderOf(target);
    return true;
}
} // namespace FileUtil
