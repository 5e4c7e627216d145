#pragma once

// Values taken in turn from a fuzz input: bytes, little-endian words, floats of those
// words, and zeros once the input is used up.

#include "base/math/Matrix44.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzz
{
class Reader
{
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_at >= m_size; }
    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    uint32_t word()
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= uint32_t(byte()) << (8 * i);
        return value;
    }
    float number()
    {
        const uint32_t bits = word();
        float value;
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    }
    void vector(float out[3])
    {
        for (int i = 0; i < 3; ++i)
            out[i] = number();
    }
    void colour(float out[4])
    {
        for (int i = 0; i < 4; ++i)
            out[i] = number();
    }
    Matrix44 matrix()
    {
        Matrix44 m;
        for (float& value : m.m)
            value = number();
        return m;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};
} // namespace fuzz
