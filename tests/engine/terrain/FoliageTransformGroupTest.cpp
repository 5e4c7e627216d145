#include "engine/terrain/FoliageTransformGroup.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

namespace
{
TEST(FoliageRandomTableTest, HoldsTheDefaultGeneratorsFirstFloats)
{
    const std::array<float, FoliageRandomTableSize>& table = foliageRandomTable();
    EXPECT_EQ(&table, &foliageRandomTable());
    const struct
    {
        uint32_t index;
        float value;
    } cases[] = {
        {0, 0.15210596f},   {1, 0.49289817f},   {2, 0.80605000f},   {3, 0.91809130f},
        // Cell (1, 0) starts at (0 ^ (1 << 8)) = 256.
        {256, 0.24627942f}, {257, 0.73359513f}, {258, 0.24551725f}, {259, 0.60166425f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(table[c.index], c.value, 1e-7f) << c.index;
    // Shape and tile picks multiply by counts: no value may reach 1.
    for (float value : table) {
        EXPECT_GE(value, 0.0f);
        EXPECT_LT(value, 1.0f);
    }
}

TEST(FoliageRandomTableTest, AgreesBitForBitWithAnIndependentGenerator)
{
    test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string script = dir.file("table.py");
    ASSERT_TRUE(test::writeFile(script, R"PY(
import struct, sys
z, w = 0x0a8dc1ed, 0x1fd3f0f5
out = []
for _ in range(2048):
    z = (36969 * (z & 0xffff) + (z >> 16)) & 0xffffffff
    w = (18000 * (w & 0xffff) + (w >> 16)) & 0xffffffff
    raw = ((z << 16) + w) & 0xffffffff
    out.append(struct.unpack('<I', struct.pack('<f', raw * 2.328306435996595e-10))[0])
sys.stdout.write(' '.join('%08x' % v for v in out))
)PY"));
    int code = -1;
    const std::string printed = test::runCommand(test::python() + " '" + script + "'", &code);
    ASSERT_EQ(code, 0);
    std::istringstream in(printed);
    const std::array<float, FoliageRandomTableSize>& table = foliageRandomTable();
    for (uint32_t i = 0; i < FoliageRandomTableSize; ++i) {
        std::string word;
        ASSERT_TRUE(in >> word) << i;
        uint32_t bits = 0;
        std::memcpy(&bits, &table[i], sizeof bits);
        EXPECT_EQ(static_cast<uint32_t>(std::stoul(word, nullptr, 16)), bits) << i;
    }
}
} // namespace
