#include "base/scripting/debugger/BitStream.h"
#include "base/scripting/debugger/TCPDebugUtil.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
std::string bytesOf(const BitStream& stream)
{
    return test::toHex(std::string(reinterpret_cast<const char*>(stream.getData()), stream.getNumberOfBytesUsed()));
}

struct BitOrderCase
{
    const char* name;
    std::function<void(BitStream&)> write;
    const char* hex;
    uint32_t bits;
};

TEST(BitStreamTest, FieldsFollowOneAnotherInTheWireBitOrder)
{
    const std::vector<BitOrderCase> cases = {
        {"true then uint32", [](BitStream& s) { s.writeBool(true), s.writeUInt32(0x12345678); }, "bc2b1a0900", 33},
        {"uint32 at a byte boundary", [](BitStream& s) { s.writeUInt32(0x12345678); }, "78563412", 32},
        {"false then uint8", [](BitStream& s) { s.writeBool(false), s.writeUInt8(0xFF); }, "7f80", 9},
        {"three bits", [](BitStream& s) { s.writeBool(true), s.writeBool(false), s.writeBool(true); }, "a0", 3},
        {"uint16", [](BitStream& s) { s.writeUInt16(0xBEEF); }, "efbe", 16},
        {"double 1.0", [](BitStream& s) { s.writeDouble(1.0); }, "000000000000f03f", 64},
        {"uint64", [](BitStream& s) { s.writeUInt64(0x0102030405060708ull); }, "0807060504030201", 64},
        {"aligned bytes pad with 0", [](BitStream& s) {
             s.writeBool(true);
             const uint8_t bytes[] = {0xAB, 0xCD};
             s.writeAlignedBytes(bytes, 2);
         }, "80abcd", 24},
        {"empty string", [](BitStream& s) { TCPDebugUtil::writeString(s, ""); }, "0000", 16},
        {"empty string after a bit does not pad", [](BitStream& s) {
             s.writeBool(true);
             TCPDebugUtil::writeString(s, "");
         }, "800000", 17},
        {"string after a bit", [](BitStream& s) {
             s.writeBool(true);
             TCPDebugUtil::writeString(s, "ab");
         }, "810000" "6162", 40},
        {"five right-aligned bits", [](BitStream& s) {
             const uint8_t value = 0x15; // 10101
             s.writeBits(&value, 5);
         }, "a8", 5},
        {"type-0 packet", [](BitStream& s) {
             s.writeUInt32(5), s.writeUInt8(0);
         }, "0500000000", 40},
    };
    for (const BitOrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        BitStream stream;
        c.write(stream);
        EXPECT_EQ(bytesOf(stream), c.hex);
        EXPECT_EQ(stream.getNumberOfBitsUsed(), c.bits);
    }
}

TEST(BitStreamTest, ReadsMirrorWritesAtEveryBitOffset)
{
    for (uint32_t offset = 0; offset < 8; ++offset) {
        SCOPED_TRACE(offset);
        BitStream stream;
        for (uint32_t i = 0; i < offset; ++i)
            stream.writeBool(i % 2 == 0);
        stream.writeUInt32(0xDEADBEEF);
        stream.writeUInt16(0x1234);
        stream.writeDouble(-2.5);
        const uint8_t three = 5;
        stream.writeBits(&three, 3);
        stream.writeUInt64(0x8877665544332211ull);

        for (uint32_t i = 0; i < offset; ++i) {
            bool bit = false;
            ASSERT_TRUE(stream.readBool(bit));
            EXPECT_EQ(bit, i % 2 == 0);
        }
        uint32_t u32 = 0;
        uint16_t u16 = 0;
        double number = 0;
        uint8_t bits = 0;
        uint64_t u64 = 0;
        EXPECT_TRUE(stream.readUInt32(u32));
        EXPECT_TRUE(stream.readUInt16(u16));
        EXPECT_TRUE(stream.readDouble(number));
        EXPECT_TRUE(stream.readBits(&bits, 3));
        EXPECT_TRUE(stream.readUInt64(u64));
        EXPECT_EQ(u32, 0xDEADBEEFu);
        EXPECT_EQ(u16, 0x1234);
        EXPECT_EQ(number, -2.5);
        EXPECT_EQ(bits, 5);
        EXPECT_EQ(u64, 0x8877665544332211ull);
        EXPECT_EQ(stream.getNumberOfUnreadBits(), 0u);
    }
}

TEST(BitStreamTest, GrowthAddsZeroedBytesBeyondWhatTheWriteNeeds)
{
    BitStream stream(4);
    EXPECT_EQ(stream.getAllocatedBits(), 32u);
    stream.writeUInt32(0xFFFFFFFF);
    EXPECT_EQ(stream.getAllocatedBits(), 32u); // fits exactly
    stream.writeBool(true);
    // (32 written + 1 new + 7) / 8 + 512 bytes.
    EXPECT_EQ(stream.getAllocatedBits(), (5u + 512u) * 8u);
    for (uint32_t i = 5; i < 517; ++i)
        ASSERT_EQ(stream.getData()[i], 0) << i;
    EXPECT_EQ(stream.getData()[4], 0x80);

    std::vector<uint8_t> block(2000, 0x5A);
    stream.writeAlignedBytes(block.data(), static_cast<uint32_t>(block.size()));
    // Aligned bytes grow the same way: (33 written + 7 padding + 16000 + 7) / 8 + 512.
    EXPECT_EQ(stream.getAllocatedBits(), ((33u + 7u + 16000u + 7u) / 8u + 512u) * 8u);
    EXPECT_EQ(stream.getNumberOfBytesUsed(), 2005u);
    EXPECT_EQ(stream.getData()[2004], 0x5A);
    EXPECT_EQ(stream.getData()[2005], 0);

    BitStream fresh;
    EXPECT_EQ(fresh.getAllocatedBits(), 4096u);
    EXPECT_EQ(fresh.getNumberOfBitsUsed(), 0u);
}

TEST(BitStreamTest, AReadPastTheEndFailsAndLeavesTheField)
{
    const uint8_t bytes[] = {0x12, 0x34, 0x56};
    BitStream stream(bytes, sizeof(bytes), false);
    EXPECT_EQ(stream.getNumberOfBitsUsed(), 24u);
    uint32_t value = 0xCAFEF00D;
    EXPECT_FALSE(stream.readUInt32(value));
    EXPECT_EQ(value, 0xCAFEF00Du);
    EXPECT_EQ(stream.getReadOffset(), 0u);

    bool bit = false;
    ASSERT_TRUE(stream.readBool(bit));
    uint8_t three[3] = {9, 9, 9};
    // Aligned: the position moves to byte 1, where 2 bytes remain.
    EXPECT_FALSE(stream.readAlignedBytes(three, 3));
    EXPECT_EQ(stream.getReadOffset(), 8u);
    EXPECT_EQ(three[0], 9);
    EXPECT_TRUE(stream.readAlignedBytes(three, 2));
    EXPECT_EQ(three[0], 0x34);
    EXPECT_EQ(three[1], 0x56);
    double number = 7.0;
    EXPECT_FALSE(stream.readDouble(number));
    EXPECT_EQ(number, 7.0);
    EXPECT_FALSE(stream.readBool(bit));
}

TEST(BitStreamTest, AStreamOverReceivedBytesCopiesOnlyWhenAskedAndGrowsIntoItsOwnBuffer)
{
    uint8_t bytes[] = {0x05, 0x00, 0x00, 0x00, 0x21};
    BitStream copied(bytes, sizeof(bytes), true);
    BitStream inPlace(bytes, sizeof(bytes), false);
    EXPECT_NE(copied.getData(), bytes);
    EXPECT_EQ(inPlace.getData(), bytes);
    inPlace.writeBool(true);
    EXPECT_NE(inPlace.getData(), bytes);
    EXPECT_EQ(bytesOf(inPlace), "050000002180");
    EXPECT_EQ(bytes[4], 0x21); // the received bytes are not written to

    // The send side's length: the write position goes back, the first four bytes change.
    auto framed = [](std::unique_ptr<BitStream> packet) {
        const uint32_t length = packet->getNumberOfBytesUsed();
        packet->resetWritePosition();
        packet->writeUInt32(length);
        return test::toHex(std::string(reinterpret_cast<const char*>(packet->getData()), length));
    };
    auto state = TCPDebugUtil::createPacket(1);
    state->writeUInt8(1);
    EXPECT_EQ(framed(std::move(state)), "060000000101");
    EXPECT_EQ(framed(TCPDebugUtil::createPacket(0)), "0500000000");
}
} // namespace
