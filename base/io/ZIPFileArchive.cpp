#include "base/io/ZIPFileArchive.h"

#include "base/io/ZIPFile.h"
#include "base/log/LogManager.h"

#include <minizip/unzip.h>

#include <cstring>
#include <memory>

// The file functions handed to minizip; the stream is the archive itself.
struct ZIPFileFunctions
{
    static voidpf open(voidpf opaque, const void*, int) { return opaque; }

    static uLong read(voidpf, voidpf stream, void* buffer, uLong count)
    {
        ZIPFileArchive& a = *static_cast<ZIPFileArchive*>(stream);
        uint8_t* out = static_cast<uint8_t*>(buffer);
        uLong copied = 0;
        while (copied < count) {
            if (a.m_bufferPosition >= a.m_bufferFill) {
                // Damaged headers make minizip read past the end byte by byte, many times over.
                if (a.m_filePosition >= a.m_fileEnd)
                    break;
                if (!a.m_file.seek(a.m_filePosition)) {
                    a.m_error = true;
                    break;
                }
                const int32_t n = a.m_file.read(a.m_buffer, ZIPFileArchive::ReadBufferSize);
                if (n < 0) {
                    a.m_error = true;
                    break;
                }
                a.m_bufferPosition = 0;
                a.m_bufferFill = uint32_t(n);
                if (uint32_t(n) < ZIPFileArchive::ReadBufferSize)
                    a.m_fileEnd = a.m_filePosition + uint32_t(n);
                if (n == 0)
                    break;
            }
            uLong chunk = a.m_bufferFill - a.m_bufferPosition;
            if (chunk > count - copied)
                chunk = count - copied;
            memcpy(out + copied, a.m_buffer + a.m_bufferPosition, chunk);
            a.m_bufferPosition += uint32_t(chunk);
            a.m_filePosition += chunk;
            copied += chunk;
        }
        return copied;
    }

    static uLong write(voidpf, voidpf, const void*, uLong) { return 0; }

    static ZPOS64_T tell(voidpf, voidpf stream) { return static_cast<ZIPFileArchive*>(stream)->m_filePosition; }

    static long seek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
    {
        ZIPFileArchive& a = *static_cast<ZIPFileArchive*>(stream);
        uint64_t position;
        switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET: position = offset; break;
        case ZLIB_FILEFUNC_SEEK_CUR: position = a.m_filePosition + offset; break;
        case ZLIB_FILEFUNC_SEEK_END: {
            // minizip seeks from the end only with offset 0.
            const int64_t size = a.m_file.getSize();
            if (size < 0 || offset > uint64_t(size))
                return -1;
            position = uint64_t(size) - offset;
            break;
        }
        default: return -1;
        }
        // A position inside the buffered range keeps the buffer.
        const uint64_t bufferStart = a.m_filePosition - a.m_bufferPosition;
        if (position >= bufferStart && position < bufferStart + a.m_bufferFill) {
            a.m_bufferPosition = uint32_t(position - bufferStart);
        } else {
            a.m_bufferPosition = 0;
            a.m_bufferFill = 0;
        }
        a.m_filePosition = position;
        return 0;
    }

    static int close(voidpf, voidpf) { return 0; }

    static int error(voidpf, voidpf stream) { return static_cast<ZIPFileArchive*>(stream)->m_error ? 1 : 0; }
};

ZIPFileArchive::ZIPFileArchive(const char* zipPath, bool buildIndexFlag) : m_path(zipPath != nullptr ? zipPath : "")
{
    if (!m_file.isOpen() && !m_file.open(m_path.c_str(), FileAccessMode::Read))
        return;
    // minizip keeps its own copy of the table.
    zlib_filefunc64_def functions;
    functions.zopen64_file = ZIPFileFunctions::open;
    functions.zread_file = ZIPFileFunctions::read;
    functions.zwrite_file = ZIPFileFunctions::write;
    functions.ztell64_file = ZIPFileFunctions::tell;
    functions.zseek64_file = ZIPFileFunctions::seek;
    functions.zclose_file = ZIPFileFunctions::close;
    functions.zerror_file = ZIPFileFunctions::error;
    functions.opaque = this;
    m_zip = unzOpen2_64(m_path.c_str(), &functions);
    if (m_zip == nullptr)
        LogManager::getInstance().printError("Error: Failed to open zip archive '%s'.\n", m_path.c_str());
    if (buildIndexFlag && m_zip != nullptr)
        buildIndex();
}

ZIPFileArchive::~ZIPFileArchive()
{
    if (m_zip != nullptr)
        unzClose(m_zip);
}

void ZIPFileArchive::buildIndex()
{
    m_indexed = true;
    char name[MaxNameLength + 1];
    for (int status = unzGoToFirstFile(m_zip); status == UNZ_OK; status = unzGoToNextFile(m_zip)) {
        if (unzOpenCurrentFile(m_zip) != UNZ_OK)
            continue;
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(m_zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0) == UNZ_OK &&
            info.size_filename > 0 && info.size_filename <= MaxNameLength &&
            name[info.size_filename - 1] != '/') {
            name[info.size_filename] = '\0';
            unz64_file_pos position;
            if (unzGetFilePos64(m_zip, &position) == UNZ_OK)
                m_index.emplace(std::string(name, info.size_filename),
                                EntryPosition{position.pos_in_zip_directory, position.num_of_file});
        }
        unzCloseCurrentFile(m_zip);
    }
}

bool ZIPFileArchive::reopenFile()
{
    return m_file.isOpen() || m_file.open(m_path.c_str(), FileAccessMode::Read);
}

bool ZIPFileArchive::findEntryPosition(const char* entryPath, EntryPosition& position) const
{
    if (!m_indexed || entryPath == nullptr)
        return false;
    const auto found = m_index.find(entryPath);
    if (found == m_index.end())
        return false;
    position = found->second;
    return true;
}

File* ZIPFileArchive::openFile(const char* entryPath)
{
    if (!reopenFile() || m_zip == nullptr || entryPath == nullptr)
        return nullptr;
    EntryPosition position;
    const bool found = findEntryPosition(entryPath, position);
    if (m_indexed && !found)
        return nullptr;
    auto file = std::make_unique<ZIPFile>(m_zip, entryPath, found ? &position : nullptr);
    return file->isOpen() ? file.release() : nullptr;
}

bool ZIPFileArchive::fileExists(const char* entryPath)
{
    if (m_zip == nullptr || entryPath == nullptr)
        return false;
    if (m_indexed)
        return m_index.count(entryPath) != 0;
    return reopenFile() && unzLocateFile(m_zip, entryPath, 1) == UNZ_OK;
}
