/*
 * Serves reads from a byte array through a cursor that the constructor, read and seek keep between
 * 0 and the size, so the count of bytes left cannot wrap.
 */
#include "base/io/MemoryBufferedFile.h"

#include <cstdint>
#include <cstring>

MemoryBufferedFile::MemoryBufferedFile(const uint8_t* data, uint32_t size, uint32_t position, bool ownsData)
    : m_data(data), m_ownsData(ownsData), m_size(size), m_position(position < size ? position : size)
{
}

MemoryBufferedFile::~MemoryBufferedFile()
{
    if (m_ownsData)
        delete[] m_data;
}

int32_t MemoryBufferedFile::read(void* buffer, uint32_t count)
{
    if (m_data == nullptr || (buffer == nullptr && count > 0))
        return -1;
    // Compared against the bytes left, so that a huge count cannot wrap past the end.
    const uint32_t left = m_size - m_position;
    if (count > left)
        count = left;
    // The result is signed, so a larger request is cut and the next read goes on from there.
    if (count > static_cast<uint32_t>(INT32_MAX))
        count = static_cast<uint32_t>(INT32_MAX);
    if (count > 0)
        memcpy(buffer, m_data + m_position, count);
    m_position += count;
    return static_cast<int32_t>(count);
}

int32_t MemoryBufferedFile::write(const void*, uint32_t)
{
    return 0;
}

bool MemoryBufferedFile::seek(uint64_t position)
{
    // Compared in 64 bits before narrowing: with size 100, position 2^32 + 5 lands at 100, not at
    // 5.
    m_position = position < m_size ? static_cast<uint32_t>(position) : m_size;
    return true;
}

int64_t MemoryBufferedFile::tell()
{
    return m_data != nullptr ? m_position : 0;
}
