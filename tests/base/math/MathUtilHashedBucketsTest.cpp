/*
 * Checks the bucket weights that addBilinearToHashedBuckets adds for a point against a Python
 * script that works out the same hash and rounding. The random test writes its cases and the
 * script to a temporary directory, runs the script once, and then reads the printed weights back
 * in the order the cases were written, maxIndex + 1 words for each. The second test needs no
 * Python: it checks the sum of the weights for ordinary, huge and non-finite points.
 */
#include "base/math/MathUtil.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
struct Case
{
    // Highest bucket index, so a case uses maxIndex + 1 buckets; 0 means a single one.
    uint32_t maxIndex;
    int32_t seed;
    float x, z, weight;
};

// Rounds every float step to 32 bits and wraps every integer step, as the engine does.
const char* const Oracle = R"(import struct, sys, math
def f(v): return struct.unpack('f', struct.pack('f', v))[0]
M = 0xFFFFFFFF
def bucket(n, mx):
    h = (n ^ (n << 13)) & M
    v = ((h * (((h * h) & M) * 15731 + 789221) & M) + 1376312589) & M & 0x7FFFFFFF
    noise = f(1.0 - f(f(v) / 1073741824.0))
    s = f(f(f(noise * 0.5) + 0.5) * f(mx + 1))
    return min(mx, int(s))
for line in open(sys.argv[1]):
    mx, seed, x, z, w = line.split()
    mx = int(mx); seed = int(seed); x = float.fromhex(x); z = float.fromhex(z); w = float.fromhex(w)
    ix = math.floor(x); iz = math.floor(z)
    fx = f(x - ix); fz = f(z - iz)
    base = ((iz * 57) + (seed * 97)) & M
    n = (base + ix) & M
    out = [0.0] * (mx + 1)
    for corner, wt in ((n, f(f(w * f(1 - fx)) * f(1 - fz))), ((n + 57) & M, f(f(w * f(1 - fx)) * fz)),
                       ((n + 1) & M, f(f(w * fx) * f(1 - fz))), ((n + 58) & M, f(f(w * fx) * fz))):
        b = bucket(corner, mx)
        out[b] = f(out[b] + wt)
    print(' '.join(v.hex() for v in out))
)";

// %a prints the exact binary value, which float.fromhex reads back without a rounding step; a
// short decimal text could shift the last bit.
std::string hexFloat(float v)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%a", double(v));
    return text;
}
} // namespace

TEST(MathUtilHashedBuckets, AgreesWithPythonOnRandomPoints)
{
    if (!test::haveTool(test::python()))
        GTEST_SKIP() << "python3 missing";
    std::mt19937 rng(8110);
    // Below 40 the fractions are fine-grained; near 3e6 neighbouring floats lie 0.25 apart, so few
    // distinct fractions remain.
    std::uniform_real_distribution<float> near(-40.0f, 40.0f), far(-3.0e6f, 3.0e6f);
    std::vector<Case> cases;
    for (int i = 0; i < 2000; ++i) {
        const bool large = i % 4 == 0;
        // The seeds reach both signs and the wrapping range of seed x 97.
        const int32_t seed = i % 3 == 0 ? 123912039 : int32_t(rng());
        // Braces evaluate left to right, so the draws keep one order. The remainder keeps maxIndex
        // in 0 to 3, which fits buckets[4].
        cases.push_back({uint32_t(rng() % 4), seed, large ? far(rng) : near(rng), large ? far(rng) : near(rng),
                         std::uniform_real_distribution<float>(0.1f, 2.0f)(rng)});
    }
    test::TempDir dir;
    std::ostringstream lines;
    for (const Case& c : cases)
        lines << c.maxIndex << ' ' << c.seed << ' ' << hexFloat(c.x) << ' ' << hexFloat(c.z) << ' '
              << hexFloat(c.weight) << '\n';
    ASSERT_TRUE(test::writeFile(dir.file("in.txt"), lines.str()));
    ASSERT_TRUE(test::writeFile(dir.file("oracle.py"), Oracle));
    std::istringstream expected(
        test::runCommand(test::python() + " " + dir.file("oracle.py") + " " + dir.file("in.txt")));
    uint32_t spread = 0;
    for (const Case& c : cases) {
        float buckets[4] = {};
        MathUtil::addBilinearToHashedBuckets(buckets, c.maxIndex, c.seed, c.x, c.z, c.weight);
        uint32_t used = 0;
        for (uint32_t b = 0; b <= c.maxIndex; ++b) {
            std::string word;
            ASSERT_TRUE(expected >> word);
            // Exact equality holds only while both sides round at the same steps.
            EXPECT_EQ(buckets[b], std::strtof(word.c_str(), nullptr))
                << "bucket " << b << " of " << c.maxIndex << " seed " << c.seed << " at " << c.x << ", " << c.z;
            used += buckets[b] != 0.0f ? 1 : 0;
        }
        // Slots above maxIndex must stay untouched.
        for (uint32_t b = c.maxIndex + 1; b < 4; ++b)
            EXPECT_EQ(buckets[b], 0.0f);
        spread += used > 1 ? 1 : 0;
    }
    EXPECT_GT(spread, 500u); // the noise really spreads points over several buckets
}

TEST(MathUtilHashedBuckets, AddsTheWholeWeightAndIgnoresPointsThatAreNotFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // 1e30 is finite but far outside the 32-bit integer range, and still has to deliver its whole
    // weight.
    const struct
    {
        float x, z;
        float total;
    } cases[] = {
        {0.25f, 0.75f, 1.5f}, {-3.5f, 7.0f, 1.5f}, {1.0e30f, -1.0e30f, 1.5f},
        {nan, 0.0f, 0.0f},    {0.0f, inf, 0.0f},   {-inf, nan, 0.0f},
    };
    for (const auto& c : cases) {
        // Starting at 0.5 shows that weights are added, not stored: the four starts sum to 2, and
        // a finite point raises that to 3.5.
        float buckets[4] = {0.5f, 0.5f, 0.5f, 0.5f};
        MathUtil::addBilinearToHashedBuckets(buckets, 3, 123912039, c.x, c.z, 1.5f);
        EXPECT_FLOAT_EQ(buckets[0] + buckets[1] + buckets[2] + buckets[3] - 2.0f, c.total) << c.x << ", " << c.z;
    }
    // With one bucket everything lands in it.
    float single = 0.0f;
    MathUtil::addBilinearToHashedBuckets(&single, 0, 5, 12.3f, -4.6f, 2.0f);
    EXPECT_FLOAT_EQ(single, 2.0f);
}
