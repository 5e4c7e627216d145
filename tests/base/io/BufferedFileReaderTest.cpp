/*
 * Checks BufferedFileReader over an in-memory file that counts its reads, which shows whether a
 * request came from the reader's block or went to the file. Each byte's value follows from its
 * offset, so expectBytes can verify any range without a second copy. The block belongs to the
 * test; the reader's last constructor argument decides whether it deletes the file.
 */
#include "base/io/BufferedFileReader.h"

#include "base/io/MemoryBufferedFile.h"
#include "tests/support/MemoryFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// An unbuffered stream over numbered bytes (byte i is i * 7) that counts its reads and can
// fail them.
struct CountingFile : test::MemoryFile
{
    // Since 7 is odd, 256 consecutive offsets give 256 different values, so data from a wrong
    // offset nearby is noticed. buffered has to be false, because a buffered file is passed
    // through without using the block.
    explicit CountingFile(uint32_t size)
    {
        for (uint32_t i = 0; i < size; ++i)
            data += static_cast<char>(static_cast<uint8_t>(i * 7));
        buffered = false;
        modificationTime = 42;
    }
};

void expectBytes(const uint8_t* got, uint32_t from, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        ASSERT_EQ(got[i], static_cast<uint8_t>((from + i) * 7)) << from + i;
}

TEST(BufferedFileReaderTest, SmallReadsComeFromOneBlockAndLargeOnesPassStraightThrough)
{
    CountingFile file(1000);
    uint8_t block[64];
    BufferedFileReader reader(&file, block, sizeof(block), false);
    uint8_t out[200];
    // 16 reads of 4 bytes use up exactly the 64-byte block, so one file read serves them all.
    for (uint32_t i = 0; i < 16; ++i) {
        ASSERT_EQ(reader.read(out, 4), 4);
        expectBytes(out, 4 * i, 4);
    }
    EXPECT_EQ(file.reads, 1u);
    // 10 left in the buffer, then 30 more: the buffer is refilled once.
    ASSERT_EQ(reader.read(out, 10), 10);
    // The block is used up, so this read loads bytes 64 to 127. The next 30 bytes, 74 to 103, come
    // from the same block.
    EXPECT_EQ(file.reads, 2u);
    ASSERT_EQ(reader.read(out, 30), 30);
    expectBytes(out, 74, 30);
    EXPECT_EQ(file.reads, 2u);
    // Half the buffer or more goes to the file directly, after what the buffer still holds.
    ASSERT_EQ(reader.read(out, 100), 100);
    // The block still holds 24 bytes, 104 to 127; the other 76 are over half its size and come
    // from one direct read.
    expectBytes(out, 104, 100);
    EXPECT_EQ(file.reads, 3u);
    EXPECT_EQ(reader.tell(), 204);
    // Clamped to the end.
    ASSERT_TRUE(reader.seek(990));
    ASSERT_EQ(reader.read(out, 50), 10);
    expectBytes(out, 990, 10);
    EXPECT_EQ(reader.read(out, 5), 0);
    EXPECT_TRUE(reader.isEof());
    EXPECT_EQ(reader.getSize(), 1000);
    EXPECT_EQ(reader.getModificationTime(), 42);
    EXPECT_EQ(reader.write(out, 1), -1);
}

TEST(BufferedFileReaderTest, SeeksInsideTheBlockOnlyMoveThePosition)
{
    CountingFile file(300);
    uint8_t block[64];
    BufferedFileReader reader(&file, block, sizeof(block), false);
    uint8_t out[8];
    ASSERT_EQ(reader.read(out, 8), 8);
    ASSERT_TRUE(reader.seek(40));
    ASSERT_EQ(reader.read(out, 8), 8);
    expectBytes(out, 40, 8);
    EXPECT_EQ(file.reads, 1u);
    ASSERT_TRUE(reader.seek(200));
    ASSERT_EQ(reader.read(out, 8), 8);
    expectBytes(out, 200, 8);
    ASSERT_TRUE(reader.seek(5000));
    // A seek past the end stops at the file's size.
    EXPECT_EQ(reader.tell(), 300);
}

TEST(BufferedFileReaderTest, AFailingFileGivesMinusOneAndAnEmptyBuffer)
{
    CountingFile file(300);
    uint8_t block[64];
    BufferedFileReader reader(&file, block, sizeof(block), false);
    uint8_t out[40];
    file.failReads = true;
    // readData is unsigned, so its failure value is all ones. Asking for 4 bytes takes the path
    // through the block, while the 40 below exceed half of it and go directly to the file.
    EXPECT_EQ(reader.readData(out, 4), 0xFFFFFFFFu);
    EXPECT_EQ(reader.read(out, 40), -1);
    file.failReads = false;
    // Neither failure moved the position or left stale bytes in the block, so reading resumes at
    // offset 0.
    ASSERT_EQ(reader.read(out, 4), 4);
    expectBytes(out, 0, 4);
}

TEST(BufferedFileReaderTest, ABufferedFileIsPassedThroughAndAnOwnedOneDeleted)
{
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    MemoryBufferedFile memory(bytes, sizeof(bytes), 0, false);
    uint8_t block[16];
    BufferedFileReader reader(&memory, block, sizeof(block), false);
    uint8_t out[2];
    ASSERT_EQ(reader.read(out, 2), 2);
    // Filling the 16-byte block would have moved this to 5.
    EXPECT_EQ(memory.tell(), 2); // no read ahead
    EXPECT_TRUE(reader.isBuffered());

    struct Tracked : CountingFile
    {
        explicit Tracked(bool* gone) : CountingFile(4), m_gone(gone) {}
        ~Tracked() override { *m_gone = true; }
        bool* m_gone;
    };
    bool gone = false;
    {
        // The true hands the file over. The readers above pass false because their files live on
        // the stack.
        BufferedFileReader owning(new Tracked(&gone), block, sizeof(block), true);
    }
    EXPECT_TRUE(gone);
}
} // namespace
