/*
 * Pins the exact output of a seedable generator and of the helpers that draw from the C library's
 * rand(). Two RandomGenerator objects in the same state yield the same sequence, so many tests run
 * one through a range method and replay the raw values on the other. That works because each range
 * or float call consumes one raw value. The rand() helpers share global state, so their test
 * reseeds with srand before it compares.
 */
#include "base/math/MathUtilRandom.h"
#include "base/math/RandomGenerator.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <set>

// Expected values come from an independent implementation of the generator (Python).

TEST(RandomGeneratorTest, TheDefaultSequence)
{
    const uint32_t raw[] = {0x26f06a63u, 0x7e2e931eu, 0xce594a98u, 0xeb0807e8u, 0x8ec9fcfdu};
    // Each float is the raw value in the same position divided by 2^32: 0x26f06a63 / 2^32 is about
    // 0.1521.
    const float floats[] = {0.15210595726966858f, 0.492898166179657f, 0.8060500025749207f, 0.9180912971496582f,
                            0.5577695965766907f};
    RandomGenerator values;
    RandomGenerator unitFloats;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(values.next(), raw[i]) << i;
        EXPECT_EQ(unitFloats.getFloat(), floats[i]) << i;
    }
}

TEST(RandomGeneratorTest, SetSeedPutsTheHighHalfIntoZ)
{
    RandomGenerator standard;
    RandomGenerator seeded;
    // This seed reproduces the state of a default-constructed generator. The swapped halves must
    // give another sequence, which shows that the order of the halves matters.
    seeded.setSeed(0x0a8dc1ed1fd3f0f5ull);
    RandomGenerator swapped;
    swapped.setSeed(0x1fd3f0f50a8dc1edull);
    bool differs = false;
    for (int i = 0; i < 1000; ++i) {
        const uint32_t value = standard.next();
        EXPECT_EQ(seeded.next(), value) << i;
        differs = differs || swapped.next() != value;
    }
    EXPECT_TRUE(differs);
}

TEST(RandomGeneratorTest, AZeroSeedStaysAtZero)
{
    RandomGenerator zero;
    // With a raw value of 0 at every step, the float is 0 and the integer range returns its
    // minimum.
    zero.setSeed(0);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(zero.getFloat(), 0.0f);
        EXPECT_EQ(zero.getIntInRange(-5, 5), -5);
    }
}

TEST(RandomGeneratorTest, TheLargestRawValueGivesExactlyOne)
{
    RandomGenerator top;
    // z = 0xffff0000, w = 11535 << 16 | 3: the first step yields 0xffffffff.
    top.setSeed(0xffff00002d0f0003ull);
    // Both objects start from the same state, so the raw value and the float come from the same
    // step. 0xffffffff has no exact float and rounds up to 2^32, hence exactly 1.0: the upper end
    // of getFloat is inclusive.
    RandomGenerator copy = top;
    EXPECT_EQ(copy.next(), 0xffffffffu);
    EXPECT_EQ(top.getFloat(), 1.0f);
}

TEST(RandomGeneratorTest, IntegerRangesUseTheRawValueModuloTheSpan)
{
    RandomGenerator g;
    std::set<int32_t> seen;
    for (int i = 0; i < 2000; ++i) {
        // Copied before the draw, so that next() returns the raw value which getIntInRange is
        // about to use. The first one, 0x26f06a63, leaves 5 modulo 7, so the first result is -3 +
        // 5 = 2.
        RandomGenerator before = g;
        const int32_t value = g.getIntInRange(-3, 3);
        EXPECT_EQ(value, -3 + static_cast<int32_t>(before.next() % 7u));
        seen.insert(value);
    }
    EXPECT_EQ(seen.size(), 7u);

    // A span of one still advances the state.
    RandomGenerator single;
    // Advances in step with single; if a one-value range skipped its draw, the next() calls after
    // the loop would differ.
    RandomGenerator reference;
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(single.getIntInRange(5, 5), 5);
        reference.next();
    }
    EXPECT_EQ(single.next(), reference.next());

    // The full 32-bit span gives min + the raw value.
    const struct
    {
        // In each pair max - min + 1 wraps to 0 in 32 bits, which cannot serve as a divisor. {7,
        // 6} is an empty range that lands in the same case. The sums are compared as unsigned,
        // where wrapping is well defined.
        int32_t min, max;
    } full[] = {{0, -1}, {INT_MIN, INT_MAX}, {7, 6}};
    for (const auto& c : full) {
        RandomGenerator a;
        RandomGenerator b;
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(static_cast<uint32_t>(a.getIntInRange(c.min, c.max)), static_cast<uint32_t>(c.min) + b.next());
    }
}

TEST(RandomGeneratorTest, FloatRangesAndIndependentCopies)
{
    RandomGenerator g;
    RandomGenerator reference;
    for (int i = 0; i < 100; ++i) {
        const float u = reference.getFloat();
        EXPECT_EQ(g.getFloatInRange(2.0f, 6.0f), 2.0f + 4.0f * u);
    }
    // The copy owns its state: two further draws from g do not move it, so it repeats the first of
    // them.
    RandomGenerator copy = g;
    const float next = g.getFloat();
    g.getFloat();
    EXPECT_EQ(copy.getFloat(), next);
}

TEST(MathUtilRandomTest, DrawsFromTheSharedRandState)
{
    srand(7);
    const int first = rand();
    const int second = rand();
    // Reseeding replays the two values read above. The factor 4.656612873077393e-10 is 2^-31, and
    // each helper call must use up one rand() value for the second check to match.
    srand(7);
    EXPECT_EQ(MathUtil::getRandomFloat(), static_cast<float>(first) * 4.656612873077393e-10f);
    EXPECT_EQ(MathUtil::getRandomFloatInRange(-1.0f, 1.0f),
              -1.0f + 2.0f * (static_cast<float>(second) * 4.656612873077393e-10f));

    srand(11);
    std::set<int32_t> seen;
    for (int i = 0; i < 2000; ++i) {
        const float f = MathUtil::getRandomFloat();
        EXPECT_GE(f, 0.0f);
        EXPECT_LE(f, 1.0f);
        const int32_t v = MathUtil::getRandomIntInRange(-3, 3);
        EXPECT_GE(v, -3);
        EXPECT_LE(v, 3);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 7u);
    EXPECT_EQ(MathUtil::getRandomIntInRange(5, 5), 5);
    // Spans that overflow 32 bits or are empty must not trap.
    const int32_t wide = MathUtil::getRandomIntInRange(INT_MIN, INT_MAX);
    EXPECT_GE(wide, INT_MIN);
    EXPECT_EQ(MathUtil::getRandomIntInRange(3, -3), 3);
}
