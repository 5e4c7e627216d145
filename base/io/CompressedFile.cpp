/*
 * Serves one pak entry from memory: the first read calls load, which checks the entry against the
 * pak's size, reads its stored bytes and unpacks them if needed. m_state moves once from Unloaded
 * to Loaded or Failed and stays there. Size and position come from the directory entry, so seek,
 * tell and getSize work before anything is loaded.
 */
#include "base/io/CompressedFile.h"

#include "base/io/FileReadUtil.h"
#include "base/io/LZMAUtil.h"
#include "base/io/ZlibUtil.h"
#include "base/log/LogManager.h"

#include <cstring>
#include <memory>
#include <new>

CompressedFile::CompressedFile(std::shared_ptr<CompressedFileArchive::Source> source,
                               const CompressedFileArchive::Entry& entry)
    : m_source(std::move(source)), m_entry(entry), m_size(entry.plainSize)
{
}

CompressedFile::~CompressedFile()
{
    delete[] m_data;
}

// Answers false so that load can report, mark the entry Failed and return in one statement.
bool CompressedFile::fail(const char* reason)
{
    LogManager::getInstance().printError("Error: Failed to load '%s' from pak archive '%s': %s.\n",
                                         m_entry.path.c_str(), m_source->getPath().c_str(), reason);
    m_state = State::Failed;
    return false;
}

bool CompressedFile::load()
{
    NativeFile* file = m_source->getThreadFile();
    if (file == nullptr)
        return fail("the archive cannot be opened");
    // The offset is compared first, so the subtraction cannot wrap: in a pak of 1000 bytes, offset
    // 900 leaves 100, and a stored size of 200 is refused.
    const int64_t fileSize = m_source->getFileSize();
    if (fileSize < 0 || m_entry.dataOffset > uint64_t(fileSize) ||
        m_entry.storedSize > uint64_t(fileSize) - m_entry.dataOffset)
        return fail("its data lies outside the archive");
    const bool compressed = (m_entry.flags & CompressedFileArchive::FlagCompressed) != 0;
    // A stored entry serves its stored bytes and nothing beyond them.
    if (!compressed && m_entry.plainSize > m_entry.storedSize)
        return fail("its size exceeds its stored bytes");

    std::unique_ptr<uint8_t[]> stored(new (std::nothrow) uint8_t[m_entry.storedSize > 0 ? m_entry.storedSize : 1]);
    if (!stored)
        return fail("out of memory");
    if (!file->seek(m_entry.dataOffset))
        return fail("seek failed");
    if (!FileReadUtil::readExactly(*file, stored.get(), m_entry.storedSize))
        return fail("read failed");
    if (!compressed) {
        // The stored buffer itself becomes the data; m_size may be smaller than it, and reads stop
        // at m_size.
        m_data = stored.release();
        m_state = State::Loaded;
        return true;
    }

    std::unique_ptr<uint8_t[]> plain(new (std::nothrow) uint8_t[m_size > 0 ? m_size : 1]);
    if (!plain)
        return fail("out of memory");
    bool ok;
    if (m_entry.flags & CompressedFileArchive::FlagZlib) {
        // The output buffer starts uninitialized, so a stream that yields fewer than m_size bytes
        // must fail or its tail would be served as data.
        uint32_t produced = 0;
        ok = ZlibUtil::uncompress(stored.get(), m_entry.storedSize, plain.get(), m_size, produced) &&
             produced == m_size;
    } else {
        ok = LZMAUtil::uncompress(stored.get(), m_entry.storedSize, plain.get(), m_size);
    }
    if (!ok)
        return fail("decompression failed");
    m_data = plain.release();
    m_state = State::Loaded;
    return true;
}

int32_t CompressedFile::read(void* buffer, uint32_t count)
{
    if (buffer == nullptr && count > 0)
        return -1;
    // Even a read of 0 bytes triggers the load; a Failed entry is not tried again.
    if (m_state == State::Unloaded)
        load();
    if (m_state != State::Loaded)
        return -1;
    // seek and read both keep m_position at or below m_size, so this cannot wrap.
    const uint32_t left = m_size - m_position;
    if (count > left)
        count = left;
    if (count > uint32_t(INT32_MAX))
        count = uint32_t(INT32_MAX);
    if (count > 0) {
        memcpy(buffer, m_data + m_position, count);
        m_position += count;
    }
    return int32_t(count);
}

int32_t CompressedFile::write(const void*, uint32_t)
{
    return -1;
}

bool CompressedFile::seek(uint64_t position)
{
    // A position past the end is clamped to it, and the next read then delivers 0 bytes.
    m_position = position < m_size ? uint32_t(position) : m_size;
    return true;
}
