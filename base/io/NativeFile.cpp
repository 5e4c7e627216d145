#include "base/io/NativeFile.h"

#include "base/os/FileUtil.h"
#include "base/os/PathUtil.h"

#include <cstdint>
#include <sys/stat.h>
#include <sys/types.h>

namespace
{
// Large requests are cut so that the count still fits the signed result.
uint32_t clampCount(uint32_t count)
{
    return count > static_cast<uint32_t>(INT32_MAX) ? static_cast<uint32_t>(INT32_MAX) : count;
}
} // namespace

NativeFile::~NativeFile()
{
    close();
}

void NativeFile::close()
{
    if (m_handle != nullptr) {
        fclose(m_handle);
        m_handle = nullptr;
    }
}

bool NativeFile::open(const char* path, FileAccessMode mode)
{
    m_path = path != nullptr ? path : "";
    close();

    // "e" keeps the descriptor out of child processes. CreateNew opens exclusively ("x"),
    // so two writers racing for the same new file cannot both succeed.
    const char* stdioMode = "rbe";
    switch (mode) {
    case FileAccessMode::CreateNew:
        if (FileUtil::getFileType(m_path.c_str()) == FileUtil::FileTypeRegular)
            return false;
        stdioMode = "wbxe";
        break;
    case FileAccessMode::Write:
        stdioMode = "wbe";
        break;
    case FileAccessMode::Append:
        stdioMode = "abe";
        break;
    default:
        break;
    }
    if (m_path.empty())
        return false;

    m_handle = fopen(PathUtil::toNativePath(m_path.c_str()), stdioMode);
    if (m_handle == nullptr)
        return false;

    // stdio opens a directory for reading without complaint; it is not a file.
    struct stat info;
    if (fstat(fileno(m_handle), &info) != 0 || S_ISDIR(info.st_mode)) {
        close();
        return false;
    }
    return true;
}

int32_t NativeFile::read(void* buffer, uint32_t count)
{
    if (m_handle == nullptr || (buffer == nullptr && count > 0))
        return -1;
    if (count == 0)
        return 0;
    // Only this read's own failure counts, not one left over from an earlier call. One
    // thread uses a File at a time, so the stream's own lock is skipped: taking it three
    // times per read cost as much as the copy for small reads.
    clearerr_unlocked(m_handle);
    const size_t done = fread_unlocked(buffer, 1, clampCount(count), m_handle);
    if (ferror_unlocked(m_handle))
        return -1;
    return static_cast<int32_t>(done);
}

int32_t NativeFile::write(const void* buffer, uint32_t count)
{
    if (m_handle == nullptr || (buffer == nullptr && count > 0))
        return -1;
    if (count == 0)
        return 0;
    const size_t done = fwrite(buffer, 1, clampCount(count), m_handle);
    // A full disk often shows only when the stream's buffer goes out: bytes that never
    // reached the file are not written.
    if (fflush(m_handle) != 0)
        return -1;
    return static_cast<int32_t>(done);
}

bool NativeFile::seek(uint64_t position)
{
    if (m_handle == nullptr || position > static_cast<uint64_t>(INT64_MAX))
        return false;
    return fseeko(m_handle, static_cast<off_t>(position), SEEK_SET) == 0;
}

int64_t NativeFile::tell()
{
    if (m_handle == nullptr)
        return -1;
    return static_cast<int64_t>(ftello(m_handle));
}

int64_t NativeFile::getSize()
{
    if (m_handle == nullptr)
        return -1;
    const off_t position = ftello(m_handle);
    if (position < 0 || fseeko(m_handle, 0, SEEK_END) != 0)
        return -1;
    const off_t size = ftello(m_handle);
    if (fseeko(m_handle, position, SEEK_SET) != 0)
        return -1;
    return static_cast<int64_t>(size);
}

bool NativeFile::isEof()
{
    return m_handle != nullptr && feof(m_handle) != 0;
}

int64_t NativeFile::getModificationTime()
{
    return FileUtil::getFileModificationTime(m_path.c_str());
}
