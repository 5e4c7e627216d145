#pragma once

#include "base/io/FileReadUtil.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

// A bounds-checked walk over bytes in memory, reading little-endian numbers: every read
// fails, and moves nothing, once it would pass the end. Binary records are parsed with it.
class ByteReader
{
public:
    ByteReader(const uint8_t* data, uint64_t size) : m_data(data), m_size(data != nullptr ? size : 0) {}

    uint64_t left() const { return m_size - m_position; }
    uint64_t position() const { return m_position; }
    // count elements of width bytes fit in what is left.
    bool fits(uint64_t count, uint64_t width) const { return width == 0 || count <= left() / width; }

    // The next count bytes, or null when fewer are left.
    const uint8_t* take(uint64_t count)
    {
        if (count > left())
            return nullptr;
        const uint8_t* p = m_data + m_position;
        m_position += count;
        return p;
    }
    bool skip(uint64_t count) { return take(count) != nullptr; }
    // Back to a position this walk has passed.
    void rewind(uint64_t position) { m_position = position < m_position ? position : m_position; }

    bool u8(uint8_t& value)
    {
        const uint8_t* p = take(1);
        if (p != nullptr)
            value = *p;
        return p != nullptr;
    }
    bool u16(uint16_t& value)
    {
        const uint8_t* p = take(2);
        if (p != nullptr)
            value = FileReadUtil::getUInt16LE(p);
        return p != nullptr;
    }
    bool u32(uint32_t& value)
    {
        const uint8_t* p = take(4);
        if (p != nullptr)
            value = FileReadUtil::getUInt32LE(p);
        return p != nullptr;
    }
    bool f32(float& value)
    {
        uint32_t bits = 0;
        if (!u32(bits))
            return false;
        value = std::bit_cast<float>(bits);
        return true;
    }
    bool floats(float* values, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
            if (!f32(values[i]))
                return false;
        return true;
    }
    // A u32 length, that many bytes, and padding to a multiple of 4.
    bool paddedString(std::string& out)
    {
        const uint64_t start = m_position;
        uint32_t length = 0;
        const uint8_t* text = u32(length) ? take(length) : nullptr;
        if (text == nullptr || !skip((4 - length % 4) % 4)) {
            m_position = start;
            return false;
        }
        out.assign(reinterpret_cast<const char*>(text), length);
        return true;
    }
    // Text up to a NUL byte, which is passed too.
    bool nulTerminatedString(std::string& out)
    {
        if (left() == 0)
            return false;
        const void* end = std::memchr(m_data + m_position, 0, left());
        if (end == nullptr)
            return false;
        const uint64_t length = static_cast<uint64_t>(static_cast<const uint8_t*>(end) - (m_data + m_position));
        out.assign(reinterpret_cast<const char*>(m_data + m_position), length);
        m_position += length + 1;
        return true;
    }

private:
    const uint8_t* m_data;
    uint64_t m_size;
    uint64_t m_position = 0;
};
