/*
 * Checks a file that reads from a block of memory: reads and seeks are held at the end of the
 * data, writes are refused, and a file without data answers as not open. The last constructor
 * argument says whether the file releases the block.
 */
#include "base/io/MemoryBufferedFile.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Each byte is the digit of its own offset, so a byte read shows where it came from.
const uint8_t TenBytes[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
} // namespace

TEST(MemoryBufferedFile, ReadsClampToTheEnd)
{
    // A read delivers the smaller of the count and the bytes left. For position 8 and count
    // 0xFFFFFFFF a 32-bit sum would wrap to 7 and look as if it fitted; the right answer is the 2
    // bytes left.
    const struct
    {
        uint32_t position;
        uint32_t count;
        int32_t delivered;
        uint32_t positionAfter;
    } cases[] = {
        {8, 5, 2, 10},           {0, 10, 10, 10}, {0, 3, 3, 3}, {10, 1, 0, 10}, {3, 0, 0, 3},
        {8, 0xFFFFFFFFu, 2, 10}, // a count that wraps position + count in 32 bits
        {1, 0xFFFFFFFFu, 9, 10}, {9, 0xFFFFFFF8u, 1, 10}, {0, 0x80000000u, 10, 10},
    };
    for (const auto& c : cases) {
        // The array is static, so the file must not release it.
        MemoryBufferedFile file(TenBytes, 10, c.position, false);
        uint8_t out[16] = {};
        EXPECT_EQ(file.read(out, c.count), c.delivered) << c.position << " " << c.count;
        EXPECT_EQ(file.tell(), c.positionAfter) << c.position << " " << c.count;
        EXPECT_EQ(memcmp(out, TenBytes + c.position, static_cast<size_t>(c.delivered)), 0);
    }
}

TEST(MemoryBufferedFile, EndSeekAndWrite)
{
    uint8_t* data = new uint8_t[10];
    memcpy(data, TenBytes, 10);
    MemoryBufferedFile file(data, 10, 8, true); // released by the file
    uint8_t out[8];
    EXPECT_FALSE(file.isEof());
    EXPECT_EQ(file.read(out, 5), 2);
    EXPECT_EQ(file.read(out, 5), 0);
    EXPECT_TRUE(file.isEof());

    // Seeking past the end succeeds and stops at the size, 10, instead of failing.
    EXPECT_TRUE(file.seek(1000));
    EXPECT_EQ(file.tell(), 10);
    EXPECT_TRUE(file.seek(4));
    EXPECT_EQ(file.read(out, 1), 1);
    EXPECT_EQ(out[0], '4');

    // Memory files take no writes: 0 bytes go in, the data is untouched and the position stays at
    // 5, where the read after the seek to 4 left it.
    EXPECT_EQ(file.write("zz", 2), 0);
    EXPECT_EQ(memcmp(data, TenBytes, 10), 0);
    EXPECT_EQ(file.tell(), 5);
    EXPECT_EQ(file.getSize(), 10);
    EXPECT_EQ(file.getModificationTime(), 0);
    EXPECT_TRUE(file.isBuffered());
    EXPECT_FALSE(file.isNativeFile());
    EXPECT_FALSE(file.isEncrypted());
}

TEST(MemoryBufferedFile, WithoutData)
{
    MemoryBufferedFile file;
    uint8_t out[4];
    EXPECT_FALSE(file.isOpen());
    // Without data a read fails with -1, unlike the 0 that a file with data gives at its end.
    EXPECT_EQ(file.read(out, 4), -1);
    EXPECT_EQ(file.tell(), 0);
    EXPECT_TRUE(file.isEof());
    EXPECT_EQ(file.getSize(), 0);
    EXPECT_TRUE(file.seek(3));
}

TEST(MemoryBufferedFile, StartPositionBeyondTheSizeIsHeldAtTheEnd)
{
    // The start position is held at 10, so size minus position cannot fall below zero in the read.
    MemoryBufferedFile file(TenBytes, 10, 50, false);
    uint8_t out[4];
    EXPECT_EQ(file.tell(), 10);
    EXPECT_EQ(file.read(out, 4), 0);
    EXPECT_TRUE(file.isEof());
}
