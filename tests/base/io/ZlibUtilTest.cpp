/*
 * Exercises the zlib wrappers from several sides: the size bound, round trips, caller-supplied and
 * created buffers, and damaged input. A helper compresses into a buffer that compress creates and
 * turns it into a string, so the other tests can slice or corrupt a stream freely. The round trip
 * decompresses each stream with the wrapper and again with Python's zlib module, which shows that
 * the bytes are a standard stream and not merely something the wrapper can read back. The length
 * argument of compress works both ways: the capacity goes in and the compressed size comes out.
 */
#include "base/io/ZlibUtil.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace
{
// The null destination makes compress create the array, which the caller then owns and frees with
// delete[]. Copying by length matters because a compressed stream may hold zero bytes. An empty
// result stands for failure and can't be confused with success: even empty input compresses to a
// header and a checksum.
std::string compressedWithZlib(const std::string& plain)
{
    uint8_t* out = nullptr;
    uint32_t length = 0;
    if (!ZlibUtil::compress(plain.data(), uint32_t(plain.size()), out, length))
        return std::string();
    std::string bytes(reinterpret_cast<char*>(out), length);
    delete[] out;
    return bytes;
}
} // namespace

TEST(ZlibUtil, BoundIsZlibs)
{
    for (int32_t n : {0, 1, 300, 65536, 1 << 24})
        EXPECT_EQ(ZlibUtil::getCompressBound(nullptr, n), int32_t(compressBound(uLong(n)))) << n;
    EXPECT_EQ(ZlibUtil::getCompressBound(nullptr, -5), 0);
    // zlib's bound is larger than the source size, so for INT32_MAX it no longer fits in int32_t,
    // and the answer is 0 as for a negative size.
    EXPECT_EQ(ZlibUtil::getCompressBound(nullptr, INT32_MAX), 0);
}

TEST(ZlibUtil, RoundTripsAndPythonReadsTheStream)
{
    std::mt19937 rng(3);
    // The inputs cover nothing at all, a single byte, a long run that shrinks greatly and noise
    // that doesn't shrink. The fixed seed gives the same noise on every run.
    const std::string cases[] = {"", "a", std::string(100000, 'z'), test::randomBytes(rng, 5000)};
    test::TempDir dir;
    for (const std::string& plain : cases) {
        const std::string stream = compressedWithZlib(plain);
        ASSERT_FALSE(stream.empty()) << plain.size();
        EXPECT_EQ(uint8_t(stream[0]), 0x78); // RFC 1950 header, deflate with 32 KiB window
        EXPECT_EQ(uint8_t(stream[1]), 0xDA); // level 9
        // The spare byte gives the empty case real storage to point at; the capacity passed below
        // is still exactly plain.size().
        std::vector<uint8_t> back(plain.size() + 1);
        uint32_t produced = 0;
        ASSERT_TRUE(ZlibUtil::uncompress(stream.data(), uint32_t(stream.size()), back.data(), uint32_t(plain.size()),
                                         produced));
        EXPECT_EQ(produced, plain.size());
        EXPECT_EQ(std::string(reinterpret_cast<char*>(back.data()), plain.size()), plain);

        ASSERT_TRUE(test::writeFile(dir.file("z"), stream));
        int code = -1;
        const std::string out = test::runCommand(
            test::python() + " -c \"import sys,zlib; sys.stdout.buffer.write(zlib.decompress(open(sys.argv[1],'rb')."
                             "read()))\" '" + dir.file("z") + "'",
            &code);
        EXPECT_EQ(code, 0);
        // Comparing inside EXPECT_TRUE keeps up to 100000 raw bytes out of a failure message,
        // which shows the size instead.
        EXPECT_TRUE(out == plain) << plain.size();
    }
}

TEST(ZlibUtil, CompressIntoCreatedAndCallerBuffers)
{
    std::mt19937 rng(9);
    const std::string noise = test::randomBytes(rng, 4096);

    // Incompressible with no destination: the bound's buffer still suffices.
    uint8_t* out = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(ZlibUtil::compress(noise.data(), uint32_t(noise.size()), out, length));
    EXPECT_NE(out, nullptr);
    // Noise ends up in stored blocks, whose headers, together with the stream's own header and
    // checksum, push the result past 4096 bytes.
    EXPECT_GT(length, noise.size());
    EXPECT_LE(length, uint32_t(ZlibUtil::getCompressBound(nullptr, int32_t(noise.size()))));
    delete[] out;

    // A caller buffer that fits: used in place.
    std::vector<uint8_t> big(8192);
    out = big.data();
    length = uint32_t(big.size());
    ASSERT_TRUE(ZlibUtil::compress(noise.data(), uint32_t(noise.size()), out, length));
    EXPECT_EQ(out, big.data());

    // Too small: false, length 0, the caller's buffer left in place.
    std::vector<uint8_t> small(100);
    out = small.data();
    length = uint32_t(small.size());
    EXPECT_FALSE(ZlibUtil::compress(noise.data(), uint32_t(noise.size()), out, length));
    EXPECT_EQ(out, small.data());
    EXPECT_EQ(length, 0u);
}

TEST(ZlibUtil, UncompressReportsOnlyZlibSuccess)
{
    const std::string plain(5000, 'q');
    const std::string stream = compressedWithZlib(plain);
    // Twice the plain size, so the damaged streams below can't fail merely for lack of room.
    std::vector<uint8_t> out(plain.size() * 2);
    std::string corrupt = stream;
    corrupt[stream.size() - 2] = char(corrupt[stream.size() - 2] ^ 0x55); // Adler-32 no longer matches
    // The short capacity is 4999 for 5000 bytes. The truncated stream loses three of its four
    // checksum bytes, so its data is complete but its end is never reached. Each failure must
    // report 0 bytes produced.
    const struct
    {
        const char* name;
        std::string source;
        uint32_t capacity;
        bool ok;
        uint32_t produced;
    } cases[] = {
        {"exact capacity", stream, uint32_t(plain.size()), true, uint32_t(plain.size())},
        {"larger capacity (length not checked)", stream, uint32_t(out.size()), true, uint32_t(plain.size())},
        {"capacity one short", stream, uint32_t(plain.size() - 1), false, 0},
        {"truncated", stream.substr(0, stream.size() - 3), uint32_t(out.size()), false, 0},
        {"corrupt checksum", corrupt, uint32_t(out.size()), false, 0},
        {"not zlib", std::string("PK\3\4 something"), uint32_t(out.size()), false, 0},
        {"empty source", std::string(), uint32_t(out.size()), false, 0},
    };
    for (const auto& c : cases) {
        // Starting from 99 reveals a call that leaves the count unwritten, since no case expects
        // that value.
        uint32_t produced = 99;
        EXPECT_EQ(ZlibUtil::uncompress(c.source.data(), uint32_t(c.source.size()), out.data(), c.capacity, produced),
                  c.ok)
            << c.name;
        EXPECT_EQ(produced, c.produced) << c.name;
        // The form without a count has to agree with the one above on success and failure.
        EXPECT_EQ(ZlibUtil::uncompress(c.source.data(), uint32_t(c.source.size()), out.data(), c.capacity), c.ok)
            << c.name;
    }
}
