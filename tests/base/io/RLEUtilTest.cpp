/*
 * Pins the run-length format of RLEUtil from both sides: the bytes writeFile leaves on disk, and
 * the BitVector readFile builds from bytes made here by hand. vectorOf and valueAt pack and unpack
 * the values, header and le32 do the same for the header fields, and codes splits the run data
 * behind the header. The channel count goes into both calls, because the file stores just the
 * bytes per value. readFile hands its map out through a raw pointer, which the tests put into a
 * unique_ptr.
 */
#include "base/io/RLEUtil.h"
#include "base/misc/BitVector.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ServedFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Value j starts at bit j * bits with its lowest bit first, so {5, 7} at 4 bits becomes the bit
// sequence 1010 1110. valueAt must use the same order.
std::unique_ptr<BitVector> vectorOf(const std::vector<uint32_t>& values, uint32_t bits)
{
    auto vector = std::make_unique<BitVector>(uint32_t(values.size() * bits), true, 0);
    for (size_t j = 0; j < values.size(); ++j)
        for (uint32_t b = 0; b < bits; ++b)
            vector->setBit(uint32_t(j * bits + b), ((values[j] >> b) & 1) != 0);
    return vector;
}

uint32_t valueAt(const BitVector& vector, uint32_t j, uint32_t bits)
{
    uint32_t value = 0;
    for (uint32_t b = 0; b < bits; ++b)
        value |= uint32_t(vector.getBit(j * bits + b)) << b;
    return value;
}

// Bytes go through uint8_t first, since a signed char such as 0xff would be sign-extended and fill
// the higher bytes of the result.
uint32_t le32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (int k = 0; k < 4; ++k)
        value |= uint32_t(uint8_t(bytes[at + k])) << (8 * k);
    return value;
}

// The layout is 4 magic bytes, 1 version byte and four little-endian 32-bit fields, 21 bytes in
// total, which puts the fields at offsets 5, 9, 13 and 17.
std::string header(uint32_t version, uint32_t width, uint32_t height, uint32_t bytesPerValue, uint32_t runLength)
{
    std::string bytes = "BRLE";
    bytes += char(version);
    for (uint32_t v : {width, height, bytesPerValue, runLength})
        for (int k = 0; k < 4; ++k)
            bytes += char((v >> (8 * k)) & 0xff);
    return bytes;
}

std::vector<uint32_t> codes(const std::string& file, uint32_t bytesPerValue)
{
    std::vector<uint32_t> out;
    for (size_t at = RLEUtil::HeaderSize; at + bytesPerValue <= file.size(); at += bytesPerValue)
        out.push_back(bytesPerValue == 2 ? uint32_t(uint8_t(file[at])) | uint32_t(uint8_t(file[at + 1])) << 8
                                         : uint32_t(uint8_t(file[at])));
    return out;
}
} // namespace

// The coding rules, as written files: pairs take a count, counts chain at their largest
// value, and the literal after a count starts afresh.
TEST(RLEUtilTest, WritesTheCodesOfTheRunRules)
{
    test::ServedFolder folder;
    // Two equal values in a row are followed by a count of the further repeats: four 5s give 5 5
    // 2, two 7s give 7 7 0. For 300 threes the pair covers 2 and the other 298 split into 255 +
    // 43. A count of 255 says that another count follows, so 257 ones need the closing 0. Nine
    // channels take two bytes, where the largest count is 65535.
    const struct
    {
        std::vector<uint32_t> values;
        uint32_t channels;
        std::vector<uint32_t> codes;
    } cases[] = {
        {{5, 5, 5, 5, 7, 7, 9}, 4, {5, 5, 2, 7, 7, 0, 9}},
        {{5, 5, 7}, 4, {5, 5, 0, 7}},
        {std::vector<uint32_t>(300, 3), 4, {3, 3, 255, 43}},
        {std::vector<uint32_t>(257, 1), 1, {1, 1, 255, 0}},
        {{1, 2, 1, 2}, 2, {1, 2, 1, 2}},
        {{9}, 4, {9}},
        {{300, 300, 300, 511}, 9, {300, 300, 1, 511}},
        {std::vector<uint32_t>(65537, 0x1ff), 9, {0x1ff, 0x1ff, 65535, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codes.size());
        auto bits = vectorOf(c.values, c.channels);
        const std::string path = folder.file("codes.brle");
        test::LogCapture log;
        ASSERT_TRUE(RLEUtil::writeFile(path.c_str(), *bits, uint32_t(c.values.size()), 1, c.channels));
        const std::string file = test::readFile(path);
        // Rounded up to whole bytes: 4 channels need 1, 9 need 2.
        const uint32_t bytesPerValue = (c.channels + 7) / 8;
        EXPECT_EQ(file.substr(0, 5), std::string("BRLE\x01", 5));
        EXPECT_EQ(le32(file, 5), c.values.size());
        EXPECT_EQ(le32(file, 9), 1u);
        EXPECT_EQ(le32(file, 13), bytesPerValue);
        EXPECT_EQ(le32(file, 17), file.size() - RLEUtil::HeaderSize);
        EXPECT_EQ(codes(file, bytesPerValue), c.codes);
        // The writer works in a sibling file with this suffix, which must be gone after a success.
        EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

        BitVector* read = nullptr;
        uint32_t width = 0, height = 0, bytes = 0;
        ASSERT_TRUE(RLEUtil::readFile(path.c_str(), read, c.channels, width, height, bytes));
        std::unique_ptr<BitVector> owned(read);
        for (uint32_t j = 0; j < c.values.size(); ++j)
            ASSERT_EQ(valueAt(*read, j, c.channels), c.values[j]) << j;
        EXPECT_TRUE(log.errors.empty() && log.warnings.empty() && log.infos.empty());
    }
}

TEST(RLEUtilTest, AUniform512SquareOfFourChannelsIs1031RunBytes)
{
    // Of the 512 * 512 = 262144 zeros the pair takes 2, and the other 262142 are 1028 * 255 + 2,
    // so the data is 2 + 1028 + 1 bytes long.
    test::ServedFolder folder;
    BitVector bits(512 * 512 * 4, true, 0);
    const std::string path = folder.file("uniform.brle");
    ASSERT_TRUE(RLEUtil::writeFile(path.c_str(), bits, 512, 512, 4));
    const std::string file = test::readFile(path);
    ASSERT_EQ(file.size(), RLEUtil::HeaderSize + 1031);
    std::vector<uint32_t> expected = {0, 0};
    expected.insert(expected.end(), 1028, 255);
    expected.push_back(2);
    EXPECT_EQ(codes(file, 1), expected);
}

// Run data read back: a count never pairs across, and nothing is written past the texels.
TEST(RLEUtilTest, DecodesRunsAndCutsThemAtTheLastTexel)
{
    test::ServedFolder folder;
    // In the last case the bytes 0x34 0x12 form 0x1234, the count 2 adds two more to the pair, and
    // the 9 fills the fifth texel. With 4 channels, 0x13 keeps its low bits and becomes 0x3.
    const struct
    {
        const char* label;
        uint32_t width, height, bytesPerValue;
        std::vector<uint8_t> run;
        uint32_t channels;
        std::vector<uint32_t> values;
    } cases[] = {
        {"the 5 after a count starts afresh", 8, 1, 1, {5, 5, 0, 5, 5, 0}, 4, {5, 5, 5, 5, 0, 0, 0, 0}},
        {"a run past the end is cut", 3, 1, 1, {7, 7, 200}, 3, {7, 7, 7}},
        {"literals past the end are dropped", 2, 1, 1, {1, 2, 3, 4, 5}, 4, {1, 2}},
        {"short data leaves zeros", 4, 1, 1, {6}, 4, {6, 0, 0, 0}},
        {"a pair without its count ends the data", 4, 1, 1, {6, 6}, 4, {6, 6, 0, 0}},
        {"values cut to the map's channels", 2, 1, 1, {0xff, 0x13}, 4, {0xf, 0x3}},
        {"two-byte values and counts", 5, 1, 2, {0x34, 0x12, 0x34, 0x12, 2, 0, 9, 0}, 13, {0x1234, 0x1234, 0x1234, 0x1234, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = folder.file("runs.brle");
        test::writeFile(path, header(1, c.width, c.height, c.bytesPerValue, uint32_t(c.run.size())) +
                                  std::string(c.run.begin(), c.run.end()));
        BitVector* read = nullptr;
        uint32_t width = 0, height = 0, bytes = 0;
        // Run data that is too short or too long still counts as a successful read.
        ASSERT_TRUE(RLEUtil::readFile(path.c_str(), read, c.channels, width, height, bytes));
        std::unique_ptr<BitVector> owned(read);
        EXPECT_EQ(read->getNumBits(), c.width * c.height * c.channels);
        for (uint32_t j = 0; j < c.values.size(); ++j)
            EXPECT_EQ(valueAt(*read, j, c.channels), c.values[j]) << j;
    }
}

TEST(RLEUtilTest, RefusesBadHeadersWithTheSizesSet)
{
    test::ServedFolder folder;
    const struct
    {
        const char* label;
        std::string bytes;
        // True where the header is complete and has the right magic: the caller then learns the
        // sizes although the load is refused.
        bool sizesSet;
    } cases[] = {
        {"version 2", header(2, 64, 32, 1, 0), true},
        // 65536 x 65536 x 4 bits wraps in 32 bits.
        {"a size beyond 32-bit bit addresses", header(1, 65536, 65536, 1, 2) + std::string("\x05\x05", 2), true},
        {"bad magic", "BRLX" + header(1, 64, 32, 1, 0).substr(4), false},
        {"a cut header", header(1, 64, 32, 1, 0).substr(0, 20), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = folder.file("bad.brle");
        test::writeFile(path, c.bytes);
        BitVector* read = nullptr;
        uint32_t width = 0, height = 0, bytes = 0;
        test::LogCapture log;
        EXPECT_FALSE(RLEUtil::readFile(path.c_str(), read, 4, width, height, bytes));
        EXPECT_EQ(read, nullptr);
        if (c.sizesSet) {
            EXPECT_EQ(bytes, 1u);
            // A bare header has 21 bytes, so a longer file is the oversized case with its two run
            // bytes, whose width is 65536.
            EXPECT_EQ(width, c.bytes.size() > 21 ? 65536u : 64u);
        }
    }
    // A value width other than 1 or 2: the report, and no all-zero map taken as loaded.
    const std::string path = folder.file("wide.brle");
    test::writeFile(path, header(1, 4, 4, 3, 0));
    BitVector* read = nullptr;
    uint32_t width = 0, height = 0, bytes = 0;
    test::LogCapture log;
    EXPECT_FALSE(RLEUtil::readFile(path.c_str(), read, 4, width, height, bytes));
    EXPECT_EQ(read, nullptr);
    EXPECT_EQ(bytes, 3u);
    EXPECT_EQ(log.infos, (std::vector<std::string>{"Error: RLEUtil: decoding to BitVector is only supported with "
                                                   "input char width 1 or 2 \n",
                                                   "  base/misc/RLEUtil (151)"}));
    EXPECT_FALSE(RLEUtil::readFile(folder.file("missing.brle").c_str(), read, 4, width, height, bytes));
}

// A failed write leaves the old file whole and no sibling behind.
TEST(RLEUtilTest, AFailedWriteKeepsTheOldFile)
{
    test::ServedFolder folder;
    auto bits = vectorOf(std::vector<uint32_t>(1000, 3), 4);
    const std::string path = folder.file("kept.brle");
    test::writeFile(path, "old contents");
    // Writes to the Linux device /dev/full fail for lack of space. A link to it under the
    // temporary name makes the writer fail halfway, before the old file is replaced; systems
    // without the device skip this part.
    if (std::filesystem::exists("/dev/full")) {
        std::filesystem::create_symlink("/dev/full", path + ".tmp");
        test::LogCapture log;
        EXPECT_FALSE(RLEUtil::writeFile(path.c_str(), *bits, 1000, 1, 4));
        EXPECT_EQ(log.errors, std::vector<std::string>{"ERROR: CompressedFileOutput::writeChar failed\n"});
        EXPECT_EQ(test::readFile(path), "old contents");
        // symlink_status looks at the link itself and not at the device behind it, so this shows
        // that the link was removed.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path + ".tmp")));
    }
    EXPECT_FALSE(RLEUtil::writeFile(folder.file("missing/dir.brle").c_str(), *bits, 1000, 1, 4));
    EXPECT_TRUE(RLEUtil::writeFile(path.c_str(), *bits, 1000, 1, 4));
    EXPECT_EQ(test::readFile(path).substr(0, 4), "BRLE");
}
