#pragma once

#include <cstdint>

// A small reproducible generator (two-halves multiply-with-carry) with its own 64-bit
// state. Copies continue the same sequence independently. Not locked: one owner, one thread.
class RandomGenerator
{
public:
    RandomGenerator() = default;

    // z takes the high half of the seed, w the low half. A zero seed stays at zero.
    void setSeed(uint64_t seed);
    // In [0, 1]; the 126 largest raw values give exactly 1.
    float getFloat();
    // In [min, max]; the full 32-bit span gives min + the raw value. For max < min the
    // span wraps and the result is min plus a value below that span.
    int32_t getIntInRange(int32_t min, int32_t max);
    // min + (max - min) * getFloat().
    float getFloatInRange(float min, float max);

    // One step of the generator: the raw 32-bit value.
    uint32_t next();


private:
    uint32_t m_z = 0x0a8dc1edu;
    uint32_t m_w = 0x1fd3f0f5u;
};
