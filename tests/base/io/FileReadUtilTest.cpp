/*
 * Tests FileReadUtil on in-memory streams that deliver their bytes in small pieces or report a
 * false size, and checks its little-endian conversions against fixed bytes. TrickleFile sets the
 * piece size and makes seeks past the end fail, so the helpers must loop over short reads and
 * notice both kinds of failure.
 */
#include "base/io/FileReadUtil.h"
#include "tests/support/MemoryFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace
{
// A stream that hands out at most pieceSize bytes per call, as pipes and archive entries may,
// and can claim a size other than what it holds.
struct TrickleFile : test::MemoryFile
{
    TrickleFile(std::string bytes, uint32_t piece) : MemoryFile(std::move(bytes))
    {
        pieceSize = piece;
        seeking = Seeking::PastEndFails;
    }
};
} // namespace

TEST(FileReadUtilTest, ExactReadsGatherShortPiecesAndFailAtTheEnd)
{
    TrickleFile file("abcdefghij", 3);
    char out[11] = {};
    // Seven bytes at three per call arrive as 3, 3 and 1, hence three reads. The zeroed buffer
    // supplies the terminator for the string comparison.
    ASSERT_TRUE(FileReadUtil::readExactly(file, out, 7));
    EXPECT_STREQ(out, "abcdefg");
    EXPECT_EQ(file.reads, 3u);
    EXPECT_FALSE(FileReadUtil::readExactly(file, out, 4)); // three bytes are left

    ASSERT_TRUE(FileReadUtil::readExactlyAt(file, 8, out, 2));
    EXPECT_EQ(std::string(out, 2), "ij");
    EXPECT_FALSE(FileReadUtil::readExactlyAt(file, 11, out, 1)); // the seek fails
    // Position 10 is exactly the end: seeking there is allowed, and zero bytes can be read.
    EXPECT_TRUE(FileReadUtil::readExactlyAt(file, 10, out, 0));

    file.failReads = true;
    EXPECT_FALSE(FileReadUtil::readExactlyAt(file, 0, out, 1));
}

TEST(FileReadUtilTest, WholeFilesByWhatTheStreamReports)
{
    using Result = FileReadUtil::WholeFileResult;
    struct Case
    {
        const char* what;
        std::string bytes;
        // -2 lets the stream report its true size, -1 means it has none, and other values are
        // reported as they stand.
        int64_t claimedSize;
        uint64_t maxSize;
        // Not counted against maxSize: 10 bytes with 4 extra pass a limit of 10. The sum must
        // still fit 32 bits, and 4 + 4294967292 does not.
        uint32_t extraBytes;
        Result result;
    };
    const Case cases[] = {
        {"whole", "0123456789", -2, 100, 0, Result::Read},
        {"at the limit", "0123456789", -2, 10, 4, Result::Read},
        {"empty", "", -2, 100, 0, Result::Read},
        {"no size", "0123", -1, 100, 0, Result::NoSize},
        {"above the limit", "0123456789", -2, 9, 0, Result::TooLarge},
        {"extra bytes past 32 bits", "0123", -2, UINT32_MAX, UINT32_MAX - 3, Result::TooLarge},
        {"claims more than it holds", "0123", 6, 100, 0, Result::ShortRead},
    };
    for (const Case& c : cases) {
        TrickleFile file(c.bytes, 4);
        file.reportedSize = c.claimedSize;
        std::unique_ptr<uint8_t[]> data;
        int64_t size = 0;
        EXPECT_EQ(FileReadUtil::readWholeFile(file, c.maxSize, c.extraBytes, data, size), c.result) << c.what;
        // The size is handed back on failure too: 10 when too large, 6 when the stream holds just
        // 4 bytes.
        EXPECT_EQ(size, c.claimedSize >= -1 ? c.claimedSize : static_cast<int64_t>(c.bytes.size())) << c.what;
        // A failed read must not leave a partly filled buffer behind.
        EXPECT_EQ(data != nullptr, c.result == Result::Read) << c.what;
        if (data != nullptr) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.get()), c.bytes.size()), c.bytes) << c.what;
        }
    }
}

TEST(FileReadUtilTest, LittleEndianNumbersBothWays)
{
    const uint8_t bytes[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(FileReadUtil::getUInt32LE(bytes), 0x67452301u);
    EXPECT_EQ(FileReadUtil::getUInt32LE(bytes + 4), 0xEFCDAB89u);
    EXPECT_EQ(FileReadUtil::getUInt64LE(bytes), 0xEFCDAB8967452301ull);

    uint8_t out[8] = {};
    FileReadUtil::putUInt64LE(out, 0xEFCDAB8967452301ull);
    EXPECT_EQ(memcmp(out, bytes, 8), 0);
    // Written lowest byte first, as FE FF FF FF, over the first half alone.
    FileReadUtil::putUInt32LE(out, 0xFFFFFFFEu);
    EXPECT_EQ(out[0], 0xFE);
    EXPECT_EQ(out[3], 0xFF);
    EXPECT_EQ(out[4], 0x89); // untouched
    // The top bit must survive the shift into place without a sign problem, and the function must
    // be usable at compile time.
    constexpr uint8_t high[4] = {0, 0, 0, 0x80};
    static_assert(FileReadUtil::getUInt32LE(high) == 0x80000000u);
}
