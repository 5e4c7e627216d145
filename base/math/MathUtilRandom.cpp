#include "base/math/MathUtilRandom.h"

#include <cstdlib>

namespace
{
constexpr float TwoToMinus31 = 4.656612873077393e-10f;
}

float MathUtil::getRandomFloat()
{
    return static_cast<float>(rand()) * TwoToMinus31;
}

float MathUtil::getRandomFloatInRange(float min, float max)
{
    return min + (max - min) * (static_cast<float>(rand()) * TwoToMinus31);
}

int32_t MathUtil::getRandomIntInRange(int32_t min, int32_t max)
{
    // The span in 64 bits: a 32-bit one overflows for wide ranges and is 0 for the full one.
    const int64_t span = static_cast<int64_t>(max) - static_cast<int64_t>(min) + 1;
    if (span <= 0)
        return min;
    return static_cast<int32_t>(static_cast<int64_t>(min) + static_cast<int64_t>(rand()) % span);
}
