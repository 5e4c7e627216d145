/*
 * Checks the compressor and decompressor for buffers made of a 5-byte LZMA header followed by a
 * raw stream without an end marker. Such a buffer does not hold its plain length, so the caller
 * must pass the exact one, and decoding succeeds when input and output end together. The helpers
 * wrap both calls in strings, with a guard byte behind the output. Round trips run over a list of
 * samples at both levels, and the xz tool and liblzma serve as outside references in both
 * directions.
 */
#include "base/io/LZMAUtil.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <lzma.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
// The seed is fixed, so calls with the same size give the same text, and a shorter sample is the
// beginning of a longer one. The resize cuts the last word to reach the exact size.
std::string textSample(size_t size)
{
    std::string text;
    std::mt19937 rng(11);
    static const char* words[] = {"wheat ", "barley ", "canola ", "field ", "harvest ", "tractor ", "\n"};
    while (text.size() < size)
        text += words[rng() % 7];
    text.resize(size);
    return text;
}

// A failed compression gives an empty string, which the callers' checks cannot take for a good
// buffer since even empty input compresses to ten bytes.
std::string compressed(const std::string& plain, bool high)
{
    // A null pointer asks compress to create the buffer, which then belongs to the caller and is
    // released with delete[].
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    if (!LZMAUtil::compress(plain.data(), uint32_t(plain.size()), buffer, length, high))
        return std::string();
    std::string out(reinterpret_cast<char*>(buffer), length);
    delete[] buffer;
    return out;
}

// Decodes into a buffer one byte longer than expected and checks that the extra byte keeps its
// 0xEE. The output is handed back even when decoding fails, so a test can look at what was decoded
// before the refusal.
bool decodes(const std::string& buffer, uint32_t expected, std::string* plain = nullptr)
{
    std::vector<uint8_t> out(expected + 1, 0xEE);
    const bool ok = LZMAUtil::uncompress(buffer.data(), uint32_t(buffer.size()), out.data(), expected);
    EXPECT_EQ(out[expected], 0xEE) << "wrote past the expected length";
    if (plain)
        plain->assign(reinterpret_cast<char*>(out.data()), expected);
    return ok;
}

// The dictionary size is the 32-bit little-endian number in bytes 1 to 4, behind the properties
// byte. memcpy is used because that offset is not aligned; the result is right on a little-endian
// host.
uint32_t dictionarySize(const std::string& buffer)
{
    uint32_t size = 0;
    memcpy(&size, buffer.data() + 1, 4);
    return size;
}

// The raw stream with the 13-byte header of the .lzma format (properties, 64-bit size).
std::string toLzmaFile(const std::string& buffer, uint64_t plainSize)
{
    std::string file = buffer.substr(0, 5);
    // Writes the size with its lowest byte first: 1000 is 0x3E8 and gives E8 03 and six zero
    // bytes.
    for (int i = 0; i < 8; ++i)
        file += char((plainSize >> (8 * i)) & 0xFF);
    return file + buffer.substr(5);
}

struct RoundTripCase
{
    const char* name;
    std::string plain;
};

// GoogleTest finds this by its name and prints the case's name instead of the contents, which can
// be 1 MiB long.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

std::vector<RoundTripCase> roundTripCases()
{
    // Random bytes hardly compress and so press against the bound, while zeros shrink to very
    // little. 300000 bytes are more than the 262144 of the smaller dictionary.
    std::mt19937 rng(5);
    return {{"empty", ""},
            {"one byte", "x"},
            {"ten distinct", "0123456789"},
            {"text 1000", textSample(1000)},
            {"text 300000 (beyond the level-2 dictionary)", textSample(300000)},
            {"random 70000", test::randomBytes(rng, 70000)},
            {"zeros 1 MiB", std::string(1 << 20, '\0')}};
}

// Holds nothing itself; it ties the parameter type to the tests below.
class LZMARoundTripTest : public ::testing::TestWithParam<RoundTripCase>
{
};
} // namespace

TEST(LZMAUtil, CompressBound)
{
    // The values follow n + n / 3 + 133 in whole numbers: 300 + 100 + 133 = 533 and 2 + 0 + 133 =
    // 135. A result of 0 means that there is no bound, for a negative size or one whose bound
    // exceeds 32 bits signed.
    EXPECT_EQ(LZMAUtil::getCompressBound(nullptr, 0), 133);
    EXPECT_EQ(LZMAUtil::getCompressBound(nullptr, 300), 533);
    EXPECT_EQ(LZMAUtil::getCompressBound(nullptr, 2), 135);
    EXPECT_EQ(LZMAUtil::getCompressBound(nullptr, -1), 0);
    EXPECT_EQ(LZMAUtil::getCompressBound(nullptr, INT32_MAX), 0); // would not fit
}

TEST_P(LZMARoundTripTest, BothLevelsIntoCreatedAndCallerBuffers)
{
    const std::string& plain = GetParam().plain;
    const uint32_t n = uint32_t(plain.size());
    for (bool high : {false, true}) {
        const std::string buffer = compressed(plain, high);
        // Ten bytes is the size for empty input: the 5-byte header and 5 bytes of stream. The
        // check also guards the header reads below.
        ASSERT_GE(buffer.size(), 10u) << "high " << high;
        // lc 3, lp 0, pb 2; dictionary 256 KiB at level 2, 16 MiB at level 5.
        EXPECT_EQ(uint8_t(buffer[0]), 0x5D);
        // The size in the header depends on the level, not on the input: even an empty sample
        // names the full dictionary.
        EXPECT_EQ(dictionarySize(buffer), high ? 1u << 24 : 1u << 18);
        std::string back;
        EXPECT_TRUE(decodes(buffer, n, &back));
        EXPECT_TRUE(back == plain);
        EXPECT_LE(buffer.size(), size_t(LZMAUtil::getCompressBound(nullptr, int32_t(n))));

        // Into a caller buffer of exactly the bound: the same bytes, the caller's buffer kept.
        std::vector<uint8_t> own(size_t(LZMAUtil::getCompressBound(nullptr, int32_t(n))));
        uint8_t* out = own.data();
        // The length goes in as 0, so compress is not told how much room there is. A caller with
        // its own buffer must make it as large as the bound.
        uint32_t length = 0;
        ASSERT_TRUE(LZMAUtil::compress(plain.data(), n, out, length, high));
        EXPECT_EQ(out, own.data());
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), length), buffer);
    }
}

TEST_P(LZMARoundTripTest, XzDecodesTheEngineStream)
{
    // Without the tool the test is skipped rather than failed.
    if (!test::haveTool("xz"))
        GTEST_SKIP() << "xz missing";
    const std::string& plain = GetParam().plain;
    test::TempDir dir;
    const std::string path = dir.file("engine.lzma");
    // The xz tool reads whole .lzma files, so the stream gets the size field that the engine's
    // buffers lack.
    ASSERT_TRUE(test::writeFile(path, toLzmaFile(compressed(plain, false), plain.size())));
    // Starts as a failure, so that a 0 has to come from the command.
    int code = -1;
    const std::string out = test::runCommand("xz --format=lzma -dc '" + path + "'", &code);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(out == plain);
}

INSTANTIATE_TEST_SUITE_P(Cases, LZMARoundTripTest, ::testing::ValuesIn(roundTripCases()));

TEST(LZMAUtil, CompressIfSmaller)
{
    // Ten distinct digits cannot gain, since an empty stream with its header already takes ten
    // bytes. For empty input nothing can be smaller. Forty equal letters and the longer text do
    // shrink.
    const struct
    {
        std::string plain;
        bool smaller;
    } cases[] = {{"0123456789", false}, {"", false}, {std::string(40, 'a'), true}, {textSample(5000), true}};
    for (const auto& c : cases) {
        uint8_t* out = reinterpret_cast<uint8_t*>(&out); // garbage in: must be replaced
        uint32_t length = 77;
        const bool ok = LZMAUtil::compressIfSmaller(c.plain.data(), uint32_t(c.plain.size()), out, length);
        EXPECT_EQ(ok, c.smaller) << c.plain.size();
        // A refusal leaves no buffer behind: the pointer is null and the length 0, whatever they
        // held before, so there is nothing to release.
        if (!ok) {
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(length, 0u);
            continue;
        }
        EXPECT_LT(length, c.plain.size());
        const std::string buffer(reinterpret_cast<char*>(out), length);
        delete[] out;
        // This is the dictionary of the lower level, so the function does not use the high one.
        EXPECT_EQ(dictionarySize(buffer), 1u << 18);
        std::string back;
        EXPECT_TRUE(decodes(buffer, uint32_t(c.plain.size()), &back));
        EXPECT_EQ(back, c.plain);
    }
}

TEST(LZMAUtil, UncompressRefusesEverythingButTheExactWhole)
{
    const std::string plain = textSample(4000);
    const uint32_t n = uint32_t(plain.size());
    const std::string good = compressed(plain, false);
    ASSERT_TRUE(decodes(good, n));

    std::string badProperties = good;
    // The properties byte is (pb * 5 + lp) * 9 + lc. Its largest valid value is (4 * 5 + 4) * 9 +
    // 8 = 224, so 225 is the first one out of range.
    badProperties[0] = char(225); // lc/lp/pb beyond their ranges
    std::string flipped = good;
    // Flips a single bit in the middle. The stream holds no check sum, so the refusal depends on
    // the decoding after that point going astray.
    flipped[good.size() / 2] = char(flipped[good.size() / 2] ^ 0x10);
    // The cases change either the expected length or the buffer and leave the other as it was. One
    // byte too many on the input side counts as a failure just like one too few.
    const struct
    {
        const char* name;
        std::string buffer;
        uint32_t expected;
    } cases[] = {
        {"expected one byte longer", good, n + 1},
        {"expected one byte shorter", good, n - 1},
        {"expected zero", good, 0},
        {"extra byte after the stream", good + '\0', n},
        {"last byte missing", good.substr(0, good.size() - 1), n},
        {"header only", good.substr(0, 5), n},
        {"bad properties", badProperties, n},
        {"flipped bit", flipped, n},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(decodes(c.buffer, c.expected)) << c.name;
}

TEST(LZMAUtil, ExpectedLengthThatCutsTheLastMatchIsRefused)
{
    // The stream ends in a long match: a shorter expected length stops inside it after all
    // input was read, which must not pass for the whole stream.
    const std::string plain = std::string(64, 'k') + std::string(3000, 'a');
    const std::string buffer = compressed(plain, false);
    ASSERT_TRUE(decodes(buffer, uint32_t(plain.size())));
    // Cuts up to 200 stay below 273, the longest match LZMA can code, so they can end inside the
    // last one. The cut of 2999 leaves 65 bytes: the 64 letters k and a single a.
    for (uint32_t cut : {1u, 2u, 17u, 200u, 2999u})
        EXPECT_FALSE(decodes(buffer, uint32_t(plain.size()) - cut)) << cut;
}

TEST(LZMAUtil, BuffersShorterThanTheHeaderAreRefused)
{
    // length - 5 must not wrap into a 4 GiB read.
    const std::string empty = compressed("", false);
    // The header's 5 bytes and 5 bytes of stream. This buffer is valid in full, so the refusals
    // below come from the length passed and not from the contents.
    ASSERT_EQ(empty.size(), 10u);
    EXPECT_TRUE(decodes(empty, 0));
    uint8_t out[16];
    // Each short length is tried with nothing expected and with 16 bytes expected, so that an
    // expected length of 0 does not count as an early success.
    for (uint32_t length = 0; length < 5; ++length) {
        EXPECT_FALSE(LZMAUtil::uncompress(empty.data(), length, out, 0)) << length;
        EXPECT_FALSE(LZMAUtil::uncompress(empty.data(), length, out, sizeof(out))) << length;
    }
    EXPECT_FALSE(LZMAUtil::uncompress(nullptr, 10, out, 0));
    EXPECT_FALSE(LZMAUtil::uncompress(empty.data(), 10, nullptr, 4));
}

TEST(LZMAUtil, StreamsMadeByXzLibraryWithoutEndMarkerDecode)
{
    // liblzma's LZMA1EXT coder writes the raw stream without end marker when told the size
    // is kept outside; its properties are then the SDK's 5 bytes.
    const std::string plain = textSample(20000);
    lzma_options_lzma options;
    // liblzma answers true here when the preset is not supported, so false is the success.
    ASSERT_FALSE(lzma_lzma_preset(&options, 6));
    // Without the flag that allows it, the encoder writes no end marker.
    options.ext_flags = 0;
    // liblzma reads the filter chain up to the entry with LZMA_VLI_UNKNOWN, so the last entry is
    // required.
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::vector<uint8_t> out(plain.size() + 1000);
    size_t written = 0;
    ASSERT_EQ(lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const uint8_t*>(plain.data()), plain.size(),
                                     out.data(), &written, out.size()),
              LZMA_OK);
    uint32_t propertiesSize = 0;
    ASSERT_EQ(lzma_properties_size(&propertiesSize, filters), LZMA_OK);
    ASSERT_EQ(propertiesSize, 5u);
    uint8_t properties[5];
    ASSERT_EQ(lzma_properties_encode(filters, properties), LZMA_OK);
    // The properties followed by the raw stream give the same layout as the engine's own buffers.
    const std::string buffer = std::string(reinterpret_cast<char*>(properties), 5) +
                               std::string(reinterpret_cast<char*>(out.data()), written);
    std::string back;
    EXPECT_TRUE(decodes(buffer, uint32_t(plain.size()), &back));
    EXPECT_EQ(back, plain);
    // A byte behind a complete stream is still refused, also for a stream from another encoder.
    EXPECT_FALSE(decodes(buffer + "x", uint32_t(plain.size())));
}

TEST(LZMAUtil, XzFilesCarryAnEndMarkerAndAreRefused)
{
    // xz always ends its .lzma stream with the end marker; the engine's buffers have none,
    // so the marker's bytes are left over and the buffer does not count as whole.
    if (!test::haveTool("xz"))
        GTEST_SKIP() << "xz missing";
    const std::string plain = textSample(3000);
    test::TempDir dir;
    ASSERT_TRUE(test::writeFile(dir.file("plain"), plain));
    int code = -1;
    for (const char* preset : {"-2", "-6"}) {
        const std::string file =
            test::runCommand(std::string("xz --format=lzma ") + preset + " -c '" + dir.file("plain") + "'", &code);
        ASSERT_EQ(code, 0);
        ASSERT_GT(file.size(), 13u);
        EXPECT_EQ(file.substr(5, 8), std::string(8, char(0xFF))); // size unknown: marker follows
        // Drops the 8 size bytes at offsets 5 to 12, which leaves properties and stream as in an
        // engine buffer, apart from the marker at the end.
        const std::string buffer = file.substr(0, 5) + file.substr(13);
        std::string back;
        EXPECT_FALSE(decodes(buffer, uint32_t(plain.size()), &back)) << preset;
        EXPECT_EQ(back, plain) << "the data before the marker is still decoded";
        // Expecting one more byte makes the decoder run into the marker, which must not count as
        // success either.
        EXPECT_FALSE(decodes(buffer, uint32_t(plain.size() + 1))) << preset;
    }
}
