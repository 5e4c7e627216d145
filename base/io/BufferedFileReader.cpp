/*
 * Keeps a window of the wrapped file, from m_bufferStart up to m_bufferStart + m_valid, and a
 * logical position that callers see through tell and isEof. As long as calls succeed, the wrapped
 * file itself stands at the end of that window, so a read that runs off it continues without a
 * seek. readData drains the window first and then refills it or reads directly, while seek moves
 * inside the window or empties it and moves the wrapped file. Without buffering these calls are
 * forwarded and the window plays no part.
 */
#include "base/io/BufferedFileReader.h"

#include <algorithm>
#include <cstring>

namespace
{
// readData answers an unsigned count, so failure needs a value of its own; read caps its request
// at INT32_MAX and cannot confuse the two.
constexpr uint32_t ReadFailed = 0xFFFFFFFFu;
} // namespace

BufferedFileReader::BufferedFileReader(File* file, uint8_t* buffer, uint32_t capacity, bool ownsFile)
    : m_buffering(file != nullptr && !file->isBuffered() && buffer != nullptr && capacity > 0)
    , m_file(file)
    , m_ownsFile(ownsFile)
    , m_buffer(buffer)
    , m_capacity(capacity)
{
    if (m_file == nullptr)
        return;
    const int64_t position = m_file->tell();
    const int64_t size = m_file->getSize();
    // A negative answer from tell or getSize counts as 0, so an unknown size makes a buffered
    // reader start at its end.
    m_position = position > 0 ? static_cast<uint64_t>(position) : 0;
    m_size = size > 0 ? static_cast<uint64_t>(size) : 0;
    m_bufferStart = m_position;
}

BufferedFileReader::~BufferedFileReader()
{
    if (m_ownsFile)
        delete m_file;
}

bool BufferedFileReader::isOpen() const { return m_file != nullptr && m_file->isOpen(); }

bool BufferedFileReader::isEncrypted() const { return m_file != nullptr && m_file->isEncrypted(); }

int32_t BufferedFileReader::read(void* buffer, uint32_t count)
{
    // File::read answers a signed count.
    const uint32_t n = readData(buffer, std::min<uint32_t>(count, INT32_MAX));
    return n == ReadFailed ? -1 : static_cast<int32_t>(n);
}

int32_t BufferedFileReader::write(const void*, uint32_t) { return -1; }

// Leaves an empty window at the position; the wrapped file has to stand there, or be moved there,
// before the next block is read.
void BufferedFileReader::emptyBuffer(uint64_t position)
{
    m_valid = 0;
    m_bufferStart = position;
    m_position = position;
}

uint32_t BufferedFileReader::readData(void* destination, uint32_t length)
{
    if (m_file == nullptr)
        return ReadFailed;
    if (!m_buffering) {
        const int32_t n = m_file->read(destination, length);
        return n < 0 ? ReadFailed : static_cast<uint32_t>(n);
    }
    uint8_t* out = static_cast<uint8_t*>(destination);
    const uint64_t left = m_size > m_position ? m_size - m_position : 0;
    // Trimming to the known size means a read at the end delivers 0 bytes and is not a failure.
    uint32_t remaining = static_cast<uint32_t>(std::min<uint64_t>(length, left));
    uint32_t delivered = 0;

    const uint64_t bufferEnd = m_bufferStart + m_valid;
    if (m_position >= m_bufferStart && m_position < bufferEnd) {
        // With a window of 0 to 65536 and the position at 65000, a read of 1000 takes 536 bytes
        // here and leaves 464 for the next block.
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(remaining, bufferEnd - m_position));
        std::memcpy(out, m_buffer + (m_position - m_bufferStart), n);
        m_position += n;
        delivered += n;
        remaining -= n;
    }
    if (remaining == 0)
        return delivered;

    if (m_position != m_bufferStart + m_valid) {
        // The position left the buffered range by a seek: the next block starts there.
        if (!m_file->seek(m_position))
            return ReadFailed;
        emptyBuffer(m_position);
    }
    // With a capacity of 65536, 32767 remaining bytes refill the window and 32768 go directly to
    // the caller, which saves a second copy.
    if (uint64_t(remaining) * 2 < m_capacity) {
        const uint64_t newStart = m_bufferStart + m_valid;
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(m_capacity, m_size - newStart));
        const int32_t got = m_file->read(m_buffer, want);
        if (got < 0) {
            emptyBuffer(newStart);
            return ReadFailed;
        }
        m_bufferStart = newStart;
        // A short read makes a shorter window, and the caller then gets fewer bytes than asked
        // for.
        m_valid = static_cast<uint32_t>(got);
        const uint32_t n = std::min<uint32_t>(m_valid, remaining);
        std::memcpy(out + delivered, m_buffer, n);
        m_position += n;
        delivered += n;
        return delivered;
    }
    const int32_t got = m_file->read(out + delivered, remaining);
    if (got < 0) {
        emptyBuffer(m_position);
        return ReadFailed;
    }
    // The bytes went past the window, so it restarts empty where the wrapped file now stands.
    emptyBuffer(m_position + static_cast<uint32_t>(got));
    return delivered + static_cast<uint32_t>(got);
}

bool BufferedFileReader::seek(uint64_t position)
{
    if (m_file == nullptr)
        return false;
    if (!m_buffering)
        return m_file->seek(position);
    position = std::min(position, m_size);
    if (position >= m_bufferStart && position < m_bufferStart + m_valid) {
        m_position = position;
        return true;
    }
    emptyBuffer(position);
    return m_file->seek(position);
}

int64_t BufferedFileReader::tell()
{
    if (!m_buffering)
        return m_file != nullptr ? m_file->tell() : -1;
    return static_cast<int64_t>(m_position);
}

int64_t BufferedFileReader::getSize()
{
    if (!m_buffering)
        return m_file != nullptr ? m_file->getSize() : -1;
    return static_cast<int64_t>(m_size);
}

bool BufferedFileReader::isEof()
{
    if (!m_buffering)
        return m_file == nullptr || m_file->isEof();
    return m_position >= m_size;
}

int64_t BufferedFileReader::getModificationTime() { return m_file != nullptr ? m_file->getModificationTime() : 0; }
