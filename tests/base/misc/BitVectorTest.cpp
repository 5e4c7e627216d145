/*
 * Pins down how BitVector lays its bits out in pages of 65536 bytes, optionally followed by three
 * spare bytes. The parameterised test establishes page counts and sizes for both fill values;
 * later tests lean on that layout when they call setBit, setAll, copyFrom or allocate and then
 * look at raw bytes through getPages(). Vectors are local to their test, so no state passes
 * between tests. The recurring 524288 is the number of bits in one page, 65536 * 8.
 */
#include "base/misc/BitVector.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
struct LayoutCase
{
    uint32_t numBits;
    bool spare;
    uint32_t pages;
    // Spare bytes count here: 10 bits need 2 data bytes, and with 3 spare ones the last page holds
    // 5.
    uint32_t lastPageBytes;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.numBits << (c.spare ? " bits + spare" : " bits"); }

class BitVectorLayoutTest : public ::testing::TestWithParam<LayoutCase>
{
};

// Compares whole bytes, so a partly set byte matches neither 0x00 nor 0xFF. The range is the
// page's storage size, which takes in spare bytes.
uint32_t countSetBytes(const BitVector& v, uint32_t page, uint8_t value)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < v.getPageBytes(page); ++i)
        n += v.getPages()[page][i] == value;
    return n;
}
} // namespace

TEST_P(BitVectorLayoutTest, PagesHold64KBAndTheLastTheRest)
{
    const LayoutCase& c = GetParam();
    // Memory that happens to be zero could pass the 0 round unwritten; the round with 1 expects
    // 0xFF and shows that the fill is really stored.
    for (uint32_t fill : {0u, 1u}) {
        BitVector v(c.numBits, c.spare, fill);
        ASSERT_FALSE(v.isEmpty());
        EXPECT_EQ(v.getNumBits(), c.numBits);
        EXPECT_EQ(v.hasSpareBytes(), c.spare);
        // Fatal on mismatch, because the loops below index the pages up to c.pages.
        ASSERT_EQ(v.getNumPages(), c.pages);
        for (uint32_t p = 0; p + 1 < c.pages; ++p)
            EXPECT_EQ(v.getPageBytes(p), BitVector::PageSize);
        EXPECT_EQ(v.getPageBytes(c.pages - 1), c.lastPageBytes);
        EXPECT_EQ(v.getPageBytes(c.pages), 0u);
        // Every storage byte, spare ones included, carries the fill; under ASan this also
        // proves each page really has its stated size.
        for (uint32_t p = 0; p < c.pages; ++p)
            EXPECT_EQ(countSetBytes(v, p, fill ? 0xFF : 0x00), v.getPageBytes(p)) << "page " << p;
    }
}

// The cases sit on both sides of a page edge. 524264 bits are 65533 bytes, and 3 spare ones fill
// page 0 exactly; one bit more needs 65534 + 3 = 65537 bytes and so a second page of 1 byte.
// 1048576 + 80 bits give 131072 + 10 + 3 bytes, two full pages and 13.
INSTANTIATE_TEST_SUITE_P(Cases, BitVectorLayoutTest,
                         ::testing::Values(LayoutCase{524288, false, 1, 65536}, LayoutCase{524288, true, 2, 3},
                                           LayoutCase{10, false, 1, 2}, LayoutCase{10, true, 1, 5},
                                           LayoutCase{1, false, 1, 1}, LayoutCase{0, true, 1, 3},
                                           LayoutCase{524289, false, 2, 1}, LayoutCase{524264, true, 1, 65536},
                                           LayoutCase{524265, true, 2, 1}, LayoutCase{1048576 + 80, true, 3, 13}));

TEST(BitVector, SizesAreCountedWithoutWrapping)
{
    // (bits + 7) / 8 in 32 bits would give 0 pages for the largest counts.
    EXPECT_EQ(BitVector::dataBytes(0xFFFFFFFFu), 0x20000000u);
    EXPECT_EQ(BitVector::storageBytes(0xFFFFFFFFu, true), 0x20000003u);
    // 0x20000000 bytes are exactly 8192 pages, so the three spare bytes alone cost one more.
    EXPECT_EQ(BitVector::numPages(BitVector::storageBytes(0xFFFFFFFFu, false)), 8192u);
    EXPECT_EQ(BitVector::numPages(BitVector::storageBytes(0xFFFFFFFFu, true)), 8193u);
}

TEST(BitVector, NoBitsAndNoSpareBytesStaysEmpty)
{
    // Zero bits with spare bytes do get a page, so being empty depends on the storage size and not
    // on the bit count.
    BitVector v(0, false, 1);
    EXPECT_TRUE(v.isEmpty());
    EXPECT_EQ(v.getPages(), nullptr);
    EXPECT_EQ(v.getNumBits(), 0u);
    EXPECT_EQ(v.getNumPages(), 0u);
    v.setAll(); // nothing to fill, nothing touched
    BitVector empty;
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.getNumBits(), 0u);
}

TEST(BitVector, BitAddressesUsePageByteAndMask)
{
    BitVector v(524288 * 2, false, 0);
    // The page is bit / 524288, the byte is the remainder / 8 and the mask is 1 << (bit % 8): bit
    // 13 lands in byte 1 with mask 1 << 5 = 0x20.
    v.setBit(524288, true);
    EXPECT_EQ(v.getPages()[1][0], 0x01);
    v.setBit(13, true);
    EXPECT_EQ(v.getPages()[0][1], 0x20);
    v.setBit(524287, true);
    EXPECT_EQ(v.getPages()[0][65535], 0x80);
    EXPECT_TRUE(v.getBit(13));
    EXPECT_FALSE(v.getBit(12));
    EXPECT_FALSE(v.getBit(14));
    EXPECT_TRUE(v.getBit(524288));
    v.setBit(13, false);
    EXPECT_EQ(v.getPages()[0][1], 0x00);
    // With bit 13 cleared, two nonzero bytes remain: the last of page 0 and the first of page 1.
    EXPECT_EQ(countSetBytes(v, 0, 0) + countSetBytes(v, 1, 0), 2u * 65536u - 2u);
}

TEST(BitVector, InitialBitUsesItsLowestBitOnly)
{
    BitVector ones(10, false, 1);
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_TRUE(ones.getBit(i)) << i;
    BitVector two(10, false, 2);
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_FALSE(two.getBit(i)) << i;
    BitVector three(10, true, 3);
    EXPECT_EQ(countSetBytes(three, 0, 0xFF), 5u);
}

TEST(BitVector, SetAllFillsDataBytesOnlyAndLeavesSpareBytes)
{
    BitVector small(10, true, 0);
    small.setAll();
    // The second data byte is filled whole, including its six bits beyond bit 9.
    const uint8_t expected[5] = {0xFF, 0xFF, 0, 0, 0};
    EXPECT_EQ(memcmp(small.getPages()[0], expected, 5), 0);

    // All data in page 0; page 1 holds only the spare bytes and stays untouched.
    BitVector full(524288, true, 0);
    full.getPages()[1][1] = 0x5A;
    full.setAll();
    EXPECT_EQ(countSetBytes(full, 0, 0xFF), 65536u);
    EXPECT_EQ(full.getPages()[1][0], 0x00);
    EXPECT_EQ(full.getPages()[1][1], 0x5A);

    BitVector across(524288 + 9, true, 0);
    across.setAll();
    EXPECT_EQ(countSetBytes(across, 0, 0xFF), 65536u);
    EXPECT_EQ(across.getPages()[1][0], 0xFF);
    EXPECT_EQ(across.getPages()[1][1], 0xFF);
    EXPECT_EQ(countSetBytes(across, 1, 0x00), 3u);
}

TEST(BitVector, SpareBytesMakeWordAccessAtTheLastDataByteLegal)
{
    BitVector v(1048576 + 24, true, 0); // 3 data bytes in page 2, then the spare bytes
    ASSERT_EQ(v.getPageBytes(2), 6u);
    uint8_t* last = v.getPages()[2];
    const uint32_t word = 0xA1B2C3D4u;
    memcpy(last + 2, &word, 4); // starts at the last data byte, ends in the spare bytes
    uint32_t back = 0;
    memcpy(&back, last + 2, 4);
    EXPECT_EQ(back, word);
}

TEST(BitVector, CopyFromCopiesEveryPageAndIsIndependent)
{
    BitVector source(524288 + 100, true, 0);
    source.setBit(3, true);
    source.setBit(524288 + 99, true);
    source.getPages()[1][14] = 0x77; // a spare byte

    BitVector copy;
    copy.copyFrom(source);
    ASSERT_EQ(copy.getNumBits(), source.getNumBits());
    EXPECT_TRUE(copy.hasSpareBytes());
    ASSERT_EQ(copy.getNumPages(), 2u);
    for (uint32_t p = 0; p < 2; ++p) {
        ASSERT_EQ(copy.getPageBytes(p), source.getPageBytes(p));
        // Equal pointers would mean shared pages, and a write to the copy would then change the
        // source.
        EXPECT_NE(copy.getPages()[p], source.getPages()[p]);
        EXPECT_EQ(memcmp(copy.getPages()[p], source.getPages()[p], copy.getPageBytes(p)), 0) << p;
    }
    copy.setBit(3, false);
    EXPECT_TRUE(source.getBit(3));

    // Onto a vector that has storage already: the old pages are released (ASan counts leaks).
    BitVector other(2000000, false, 1);
    other.copyFrom(source);
    EXPECT_EQ(other.getNumPages(), 2u);
    EXPECT_EQ(other.getNumBits(), 524388u);
    EXPECT_TRUE(other.getBit(524288 + 99));

    BitVector empty;
    other.copyFrom(empty);
    EXPECT_TRUE(other.isEmpty());
    other.copyFrom(other);
}

TEST(BitVector, AllocateReplacesStorage)
{
    BitVector v;
    v.allocate(100, false, 1);
    EXPECT_EQ(v.getNumPages(), 1u);
    EXPECT_TRUE(v.getBit(99));
    // Three full pages of data push the spare bytes into a fourth.
    v.allocate(524288 * 3, true, 0);
    EXPECT_EQ(v.getNumBits(), 524288u * 3);
    EXPECT_EQ(v.getNumPages(), 4u);
    EXPECT_FALSE(v.getBit(524288 * 2 + 5));
    v.release();
    EXPECT_TRUE(v.isEmpty());
}
