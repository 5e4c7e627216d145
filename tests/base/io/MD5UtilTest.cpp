/*
 * Checks the MD5 digest both in one call and through a context that is set up, fed in pieces and
 * finished. The helpers turn either way into a hex string, so the two can be compared with each
 * other, with the RFC 1321 values and with the md5sum tool. The rest covers clearing the context
 * at the end and refusing a null pointer with a length.
 */
#include "base/io/MD5Util.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace
{
// The pointer goes into the string itself. With a temporary, as in bytes("some text"), it is valid
// until the end of the full expression, which covers the call it is passed to.
const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
uint32_t size(const std::string& s) { return static_cast<uint32_t>(s.size()); }

std::string hex(const uint8_t* digest) { return test::toHex(std::string(reinterpret_cast<const char*>(digest), 16)); }

std::string oneShot(const std::string& text)
{
    uint8_t digest[MD5Util::DigestSize];
    MD5Util::computeDigest(bytes(text), size(text), digest);
    return hex(digest);
}

// Fed in pieces of the given sizes, cycling.
std::string inPieces(const std::string& text, std::initializer_list<uint32_t> pieces)
{
    MD5Util::Context context;
    MD5Util::init(context);
    size_t at = 0;
    // The last piece is cut to what is left: 80 bytes in pieces of 7, 64 and 3 go in as 7, 64, 3
    // and 6. A size of 0 gives an empty update, so at least one size must be above 0 for the loop
    // to end. Empty text causes no update.
    for (size_t i = 0; at < text.size(); ++i) {
        const uint32_t n = std::min<uint32_t>(*(pieces.begin() + i % pieces.size()), size(text) - static_cast<uint32_t>(at));
        MD5Util::update(context, bytes(text) + at, n);
        at += n;
    }
    uint8_t digest[MD5Util::DigestSize];
    MD5Util::final(context, digest);
    return hex(digest);
}
} // namespace

TEST(MD5Util, Rfc1321Suite)
{
    const struct
    {
        const char* text;
        const char* digest;
    } suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& row : suite) {
        EXPECT_EQ(oneShot(row.text), row.digest) << row.text;
        // Single bytes fill a 64-byte block step by step, while 7, 64 and 3 make a full-sized
        // piece start in the middle of a block.
        EXPECT_EQ(inPieces(row.text, {1}), row.digest) << row.text;
        EXPECT_EQ(inPieces(row.text, {7, 64, 3}), row.digest) << row.text;
    }
}

TEST(MD5Util, TwoUpdatesSplitAnywhereGiveTheWhole)
{
    std::mt19937 rng(106);
    const std::string text = test::randomBytes(rng, 200);
    const std::string whole = oneShot(text);
    // The second size is larger than needed and gets cut: a split at 60 feeds 60 and then 140
    // bytes. A split at 0 starts with an empty update.
    for (uint32_t split = 0; split <= size(text); ++split)
        EXPECT_EQ(inPieces(text, {split, size(text)}), whole) << split;
}

// md5sum is the outside reference; the sizes sit around the padding boundaries.
TEST(MD5Util, AgreesWithMd5sum)
{
    if (!test::haveTool("md5sum"))
        GTEST_SKIP() << "md5sum missing";
    std::mt19937 rng(107);
    test::TempDir dir;
    // Padding adds one byte and an 8-byte length. 55 + 9 = 64 still fits one block and 56 needs a
    // second; 119 and 120 do the same at 128.
    for (const size_t length : {0, 55, 56, 57, 63, 64, 65, 119, 120, 1000, 300000}) {
        const std::string text = test::randomBytes(rng, length);
        ASSERT_TRUE(test::writeFile(dir.file("data"), text));
        // The line begins with the 32 hex digits of the digest, followed by the file name.
        const std::string line = test::runCommand("md5sum " + dir.file("data"));
        EXPECT_EQ(oneShot(text), line.substr(0, 32)) << length;
        EXPECT_EQ(inPieces(text, {4096, 13}), line.substr(0, 32)) << length;
    }
}

TEST(MD5Util, FinalClearsTheContext)
{
    MD5Util::Context context;
    MD5Util::init(context);
    MD5Util::update(context, bytes("some text"), 9);
    uint8_t digest[MD5Util::DigestSize];
    MD5Util::final(context, digest);
    // Looks at the raw bytes of the whole context, so whatever it holds must be zero after the
    // digest is made.
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&context);
    EXPECT_TRUE(std::all_of(raw, raw + sizeof(context), [](uint8_t v) { return v == 0; }));
}

TEST(MD5Util, MissingBytesAreRefused)
{
    test::LogCapture log;
    MD5Util::Context context;
    MD5Util::init(context);
    // A null pointer with length 0 is a valid empty update and logs nothing. With length 5 it logs
    // one error and leaves the context as it was, so the digest below is that of the empty
    // message.
    MD5Util::update(context, nullptr, 0);
    EXPECT_TRUE(log.errors.empty());
    MD5Util::update(context, nullptr, 5);
    EXPECT_EQ(log.errors.size(), 1u);
    uint8_t digest[MD5Util::DigestSize];
    MD5Util::final(context, digest);
    EXPECT_EQ(hex(digest), "d41d8cd98f00b204e9800998ecf8427e");
}
