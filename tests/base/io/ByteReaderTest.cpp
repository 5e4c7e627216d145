/*
 * Walks ByteReader over small byte arrays and checks both the values and the position after each
 * step. The rule behind the cases is that a read which does not fit returns false and consumes
 * nothing, so the caller can try a smaller one.
 */
#include "base/io/ByteReader.h"

#include <gtest/gtest.h>

#include <string>

TEST(ByteReaderTest, ReadsLittleEndianAndFailsWithoutMovingPastTheEnd)
{
    // Four bytes for the integer, four for the float (0x3f800000 is 1.0) and one spare that is too
    // short for a u16.
    const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x80, 0x3f, 0xaa};
    ByteReader reader(bytes, sizeof(bytes));
    uint32_t u = 0;
    float f = 0.0f;
    uint16_t h = 0;
    ASSERT_TRUE(reader.u32(u));
    EXPECT_EQ(u, 0x04030201u);
    ASSERT_TRUE(reader.f32(f));
    EXPECT_EQ(f, 1.0f);
    EXPECT_FALSE(reader.u16(h)); // one byte left
    EXPECT_EQ(reader.position(), 8u);
    uint8_t b = 0;
    ASSERT_TRUE(reader.u8(b));
    EXPECT_EQ(b, 0xaa);
    EXPECT_FALSE(reader.u8(b));
    // At the end zero elements of any size still fit, but not one byte.
    EXPECT_TRUE(reader.fits(0, 4));
    EXPECT_FALSE(reader.fits(1, 1));

    // A null pointer counts as empty whatever size comes with it.
    ByteReader empty(nullptr, 100);
    EXPECT_EQ(empty.left(), 0u);
    EXPECT_FALSE(empty.u8(b));
}

TEST(ByteReaderTest, StringsNeedTheirPaddingOrTheirTerminator)
{
    // A 4-byte length, the text, then zeros up to a multiple of four: length 3 needs one zero,
    // length 4 none. A length of 9 exceeds the four bytes that follow. The explicit sizes keep the
    // embedded zeros, which would otherwise end the literal.
    const struct
    {
        std::string bytes;
        bool padded;
        std::string text;
    } cases[] = {
        {std::string("\x03\0\0\0abc\0", 8), true, "abc"},
        {std::string("\x04\0\0\0abcd", 8), true, "abcd"},
        {std::string("\x03\0\0\0abc", 7), false, ""}, // the padding is missing
        {std::string("\x09\0\0\0abc\0", 8), false, ""},
    };
    for (const auto& c : cases) {
        ByteReader reader(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
        std::string text;
        EXPECT_EQ(reader.paddedString(text), c.padded) << c.text;
        EXPECT_EQ(text, c.text);
        // A failed read leaves the walk where it was.
        EXPECT_EQ(reader.position(), c.padded ? c.bytes.size() : 0u);
    }

    const std::string bytes("ab\0c", 4);
    ByteReader reader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    std::string text;
    ASSERT_TRUE(reader.nulTerminatedString(text));
    EXPECT_EQ(text, "ab");
    // Two characters and the terminator, which is consumed but not returned.
    EXPECT_EQ(reader.position(), 3u);
    EXPECT_FALSE(reader.nulTerminatedString(text)); // "c" has no terminator
    EXPECT_EQ(reader.position(), 3u);
}
