/*
 * Advances two independent 32-bit halves and derives floats and ranged integers from the combined
 * value; each draw uses exactly one step.
 */
#include "base/math/RandomGenerator.h"

void RandomGenerator::setSeed(uint64_t seed)
{
    m_z = static_cast<uint32_t>(seed >> 32);
    m_w = static_cast<uint32_t>(seed & 0xffffffffu);
}

uint32_t RandomGenerator::next()
{
    m_z = 36969u * (m_z & 0xffffu) + (m_z >> 16);
    m_w = 18000u * (m_w & 0xffffu) + (m_w >> 16);
    return (m_z << 16) + m_w;
}

float RandomGenerator::getFloat()
{
    return static_cast<float>(static_cast<double>(next()) * 2.328306435996595e-10);
}

int32_t RandomGenerator::getIntInRange(int32_t min, int32_t max)
{
    // Unsigned arithmetic wraps instead of overflowing: -2..3 gives 6, and the full range gives 0,
    // which must not reach the modulo.
    const uint32_t span = static_cast<uint32_t>(max) - static_cast<uint32_t>(min) + 1u;
    const uint32_t r = next();
    const uint32_t offset = span == 0 ? r : r % span;
    return static_cast<int32_t>(static_cast<uint32_t>(min) + offset);
}

float RandomGenerator::getFloatInRange(float min, float max)
{
    return min + (max - min) * getFloat();
}
