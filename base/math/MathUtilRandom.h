#pragma once

#include <cstdint>

// Random numbers from the C library's shared rand() state, which nothing here seeds or
// guards. For reproducible sequences use a RandomGenerator.
namespace MathUtil
{
// float(rand()) * 2^-31: in [0, 1], the largest values rounding to exactly 1.
float getRandomFloat();
float getRandomFloatInRange(float min, float max);
// In [min, max]. For max < min (no caller passes it) the result is min.
int32_t getRandomIntInRange(int32_t min, int32_t max);
} // namespace MathUtil
