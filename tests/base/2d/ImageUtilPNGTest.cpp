/*
 * Checks PNG loading and saving against files built by hand and against ImageMagick as an
 * independent decoder. Loading tests pass bytes from makePNG() or the convert tool through load()
 * and compare the record's fields and pixels. Saving tests fill a record, write it with savePNG(),
 * then decode the file with magickPixels(), split it with chunksOf() and load it back. PNGFileTest
 * supplies path() for disk files and m_memory for the contents and write sizes of in-memory
 * outputs.
 */
#include "base/2d/ImageUtilPNG.h"

#include "base/2d/ImageUtil.h"
#include "tests/base/2d/ImageTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace
{
using IF = ImageFormat;
using CT = ImageComponentType;
using test::OwnedImage;

bool load(const std::string& bytes, OwnedImage& record)
{
    return ImageUtil::loadPNG("test.png", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), record);
}

// PNG integers are stored high byte first, so the shift runs 24, 16, 8, 0: 300 (0x12C) is appended
// as 00 00 01 2C.
void putU32BE(std::string& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((v >> shift) & 0xFF);
}

// The length field counts the body alone, while the CRC covers type and body, which is why the two
// are joined before crc32 runs. An empty body gives a 12-byte chunk.
std::string chunk(const std::string& type, const std::string& body)
{
    std::string out;
    putU32BE(out, uint32_t(body.size()));
    const std::string typed = type + body;
    out += typed;
    putU32BE(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
    return out;
}

// A file laid out by hand: IHDR, the given rows (each with its filter byte) deflated, IEND.
std::string makePNG(uint32_t width, uint32_t height, uint8_t depth, uint8_t colorType, const std::string& rows)
{
    std::string ihdr;
    putU32BE(ihdr, width);
    putU32BE(ihdr, height);
    ihdr += {char(depth), char(colorType), 0, 0, 0};
    // compressBound gives a worst-case size, and compress2 then replaces length with the size
    // really used. Without the resize below, spare zero bytes would end up inside the IDAT.
    uLongf length = compressBound(rows.size());
    std::string idat(length, '\0');
    compress2(reinterpret_cast<Bytef*>(idat.data()), &length, reinterpret_cast<const Bytef*>(rows.data()),
              rows.size(), 9);
    idat.resize(length);
    return "\x89PNG\r\n\x1A\n" + chunk("IHDR", ihdr) + chunk("IDAT", idat) + chunk("IEND", "");
}

struct Chunk
{
    std::string type, body;
};

// Starts after the 8-byte signature and stops when fewer than 12 bytes remain, the size of an
// empty chunk. CRCs are stepped over without being verified.
std::vector<Chunk> chunksOf(const std::string& file)
{
    std::vector<Chunk> chunks;
    for (size_t i = 8; i + 12 <= file.size();) {
        // The casts to uint8_t matter because char may be signed: 0x80 would otherwise widen to
        // 0xFFFFFF80 and set bits in the higher bytes.
        const uint32_t length = uint32_t(uint8_t(file[i])) << 24 | uint32_t(uint8_t(file[i + 1])) << 16 |
                                uint32_t(uint8_t(file[i + 2])) << 8 | uint8_t(file[i + 3]);
        chunks.push_back({file.substr(i + 4, 4), file.substr(i + 8, length)});
        i += 12 + length;
    }
    return chunks;
}

// The pixels as ImageMagick decodes them: raw samples of `map` ("gray", "rgb", "rgba").
std::string magickPixels(const std::string& file, const std::string& map, int depth = 8)
{
    // The final "-" sends the raw samples to standard output. At 16 bits they are requested low
    // byte first, to match how records hold them in memory.
    return test::runCommand("convert '" + file + "' -depth " + std::to_string(depth) +
                            (depth == 16 ? " -endian LSB " : " ") + map + ":-");
}

// Needs a nonzero height and whole rows, since the row size comes from a division: 24 bytes over 3
// rows gives 8.
std::string flipRows(const std::string& pixels, uint32_t height)
{
    const size_t row = pixels.size() / height;
    std::string flipped;
    for (uint32_t y = height; y-- > 0;)
        flipped += pixels.substr(y * row, row);
    return flipped;
}

using PNGFileTest = test::ImageFileTest;
} // namespace

TEST(PNGFormat, Recognition)
{
    const std::string signature = "\x89PNG\r\n\x1A\n";
    EXPECT_TRUE(ImageUtil::isPNGFile(reinterpret_cast<const uint8_t*>(signature.data()), 8));
    EXPECT_FALSE(ImageUtil::isPNGFile(reinterpret_cast<const uint8_t*>(signature.data()), 7));
    std::string damaged = signature;
    damaged[4] = '\n';
    EXPECT_FALSE(ImageUtil::isPNGFile(reinterpret_cast<const uint8_t*>(damaged.data()), 8));
    EXPECT_FALSE(ImageUtil::isPNGFile(nullptr, 8));
}

// Files ImageMagick makes, of every colour type and depth the reader meets, against its own
// decoding of them.
TEST_F(PNGFileTest, DecodesLikeImageMagick)
{
    if (!test::haveTool("convert"))
        GTEST_SKIP() << "ImageMagick is not installed";
    // Gray with alpha is expected as two channels under format RGB, so the format alone does not
    // give the channel count. Palette images and gray below 8 bits are expected widened to bytes,
    // a palette giving 3 channels, or 4 with transparency.
    struct Case
    {
        const char* make; // arguments before the output name
        uint32_t channels;
        IF format;
        CT type;
        const char* map;
        std::vector<int> picks; // samples taken from each of ImageMagick's pixels; empty: all
    };
    const Case cases[] = {
        {"-size 16x8 gradient: -depth 8 -define png:color-type=0", 1, IF::R, CT::UNSIGNED_BYTE, "gray", {}},
        {"-size 13x5 gradient: -depth 4 -define png:bit-depth=4 -define png:color-type=0", 1, IF::R,
         CT::UNSIGNED_BYTE, "gray", {}},
        {"-size 11x3 gradient: -depth 2 -define png:bit-depth=2 -define png:color-type=0", 1, IF::R,
         CT::UNSIGNED_BYTE, "gray", {}},
        {"-size 16x8 gradient: -depth 8 -alpha set -channel A -evaluate set 40% +channel "
         "-define png:color-type=4",
         2, IF::RGB, CT::UNSIGNED_BYTE, "rgba", {0, 3}},
        {"-size 9x4 xc:gray50 -fill black -draw 'point 1,1' -transparent black -define png:color-type=0 -depth 8",
         2, IF::RGB, CT::UNSIGNED_BYTE, "rgba", {0, 3}},
        {"-size 16x8 gradient:red-blue -depth 8 PNG24:", 3, IF::RGB, CT::UNSIGNED_BYTE, "rgb", {}},
        {"-size 15x7 gradient:red-blue -depth 8 -interlace PNG PNG24:", 3, IF::RGB, CT::UNSIGNED_BYTE, "rgb", {}},
        {"-size 16x8 gradient:red-none -depth 8 PNG32:", 4, IF::RGBA, CT::UNSIGNED_BYTE, "rgba", {}},
        {"-size 16x8 gradient:red-none -colors 8 PNG8:", 4, IF::RGBA, CT::UNSIGNED_BYTE, "rgba", {}},
        {"-size 16x8 gradient:red-blue -colors 5 PNG8:", 3, IF::RGB, CT::UNSIGNED_BYTE, "rgb", {}},
        {"-size 13x3 gradient:red-blue -colors 2 -define png:bit-depth=1 PNG8:", 3, IF::RGB, CT::UNSIGNED_BYTE,
         "rgb", {}},
        {"-size 16x8 gradient:red-blue -depth 16 PNG48:", 3, IF::RGB, CT::UNSIGNED_SHORT, "rgb", {}},
        {"-size 16x8 gradient:red-none -depth 16 PNG64:", 4, IF::RGBA, CT::UNSIGNED_SHORT, "rgba", {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.make);
        std::string make = c.make;
        const std::string name = path("in" + std::to_string(n++) + ".png");
        // A format prefix at the end must touch the file name, as in PNG24:'.../in5.png'; a space
        // would split them into two arguments.
        const bool prefixed = make.back() == ':';
        test::runCommand("convert " + make + (prefixed ? "" : " ") + "'" + name + "'");
        const std::string file = test::readFile(name);
        ASSERT_FALSE(file.empty());
        const int depth = c.type == CT::UNSIGNED_SHORT ? 16 : 8;
        std::string expected = magickPixels(name, c.map, depth);
        // Picks {0, 3} keep red and alpha of a gray pixel: 50 50 50 FF becomes 50 FF. They index
        // bytes, which equal samples in the 8-bit cases that use them.
        if (!c.picks.empty()) {
            std::string picked;
            const size_t samples = 4 * (depth / 8);
            for (size_t p = 0; p + samples <= expected.size(); p += samples)
                for (int i : c.picks)
                    picked += expected[p + i];
            expected = picked;
        }
        for (uint32_t flip : {0u, 1u}) {
            OwnedImage record(flip);
            ASSERT_TRUE(load(file, record));
            EXPECT_EQ(record.numChannels, c.channels);
            EXPECT_EQ(record.imageFormat, c.format);
            EXPECT_EQ(record.componentType, c.type);
            EXPECT_EQ(record.kind, ImageKind::Plain);
            EXPECT_EQ(record.lastMipLevel, 0u);
            EXPECT_EQ(record.hasStoredMips, 0);
            // Rows are packed without padding: 16 x 8 RGB at 16 bits takes 16 * 8 * 3 * 16 / 8 =
            // 768 bytes.
            EXPECT_EQ(record.dataSize, record.width * record.height * c.channels * depth / 8);
            EXPECT_EQ(test::toHex(record.bytes()), test::toHex(flip ? flipRows(expected, record.height) : expected));
        }
    }
}

TEST(PNGFormat, CorruptFilesFailWithoutAnImage)
{
    // Eight rows of 49 bytes: a filter byte and 16 RGB pixels. Filter 0 stores bytes unchanged, so
    // the pattern itself is the decoded image.
    std::string rows;
    for (int y = 0; y < 8; ++y)
        rows += '\0' + test::repeatPattern(48, y);
    const std::string good = makePNG(16, 8, 8, 2, rows);
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    // The 40000-wide file carries its full row of 40001 bytes, so the width is what is wrong with
    // it. The 30000 x 30000 RGBA header promises about 3.6 billion bytes from 392 bytes of rows.
    // Colour type 2 allows depths 8 and 16 but not 4, and filter types run from 0 to 4, so 7 is
    // invalid.
    std::vector<Case> cases = {
        {"no signature", "\x89PNG\r\n\x1A\r" + good.substr(8)},
        {"width past the limit", makePNG(40000, 1, 8, 0, std::string(40001, '\0'))},
        {"rows past what the data can inflate to", makePNG(30000, 30000, 8, 6, rows)},
        {"bad colour type", makePNG(16, 8, 8, 5, rows)},
        {"bad depth for the colour type", makePNG(16, 8, 4, 2, rows)},
        {"rows missing", makePNG(16, 9, 8, 2, rows)},
        {"bad filter byte", makePNG(16, 8, 8, 2, "\x07" + rows.substr(1))},
        {"zero width", makePNG(0, 8, 8, 2, rows)},
    };
    std::string damaged = good;
    // The last 12 bytes are the IEND and the 4 before them the IDAT's CRC, so 20 from the end is
    // the first of the last four bytes of compressed data.
    damaged[damaged.size() - 20] ^= 1; // inside the IDAT: its check sum no longer matches
    cases.push_back({"damaged image data", damaged});
    // Cuts stay below this offset because a file cut here would still hold the whole image. The
    // first cut, at 0, gives an empty file.
    const size_t idatEnd = good.size() - 12;
    for (size_t cut = 0; cut < idatEnd; cut += 5)
        cases.push_back({"cut", good.substr(0, cut)});

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.bytes.size()));
        test::LogCapture capture;
        OwnedImage record;
        EXPECT_FALSE(load(c.bytes, record));
        EXPECT_EQ(record.data, nullptr);
        EXPECT_FALSE(capture.errors.empty());
    }
    // The undamaged file must load, or the failures above would say nothing about the damage.
    OwnedImage record;
    ASSERT_TRUE(load(good, record));
    std::string pixels;
    for (int y = 0; y < 8; ++y)
        pixels += test::repeatPattern(48, y);
    EXPECT_EQ(record.bytes(), pixels);
}

// 16-bit samples are little-endian in memory and big-endian in the file, both ways.
TEST(PNGFormat, SixteenBitSamplesAreSwapped)
{
    // The explicit length is needed because the literal starts with a zero byte. After that filter
    // byte come the samples 0x1234, 0xABCD and 0x0001 of one RGB pixel.
    const std::string rows = std::string("\0\x12\x34\xAB\xCD\x00\x01", 7);
    OwnedImage record;
    ASSERT_TRUE(load(makePNG(1, 1, 16, 2, rows), record));
    EXPECT_EQ(record.componentType, CT::UNSIGNED_SHORT);
    EXPECT_EQ(record.bytes(), std::string("\x34\x12\xCD\xAB\x01\x00", 6));
}

TEST_F(PNGFileTest, SavedFilesDecodeInImageMagick)
{
    if (!test::haveTool("convert"))
        GTEST_SKIP() << "ImageMagick is not installed";
    struct Case
    {
        IF format;
        uint32_t channels;
        CT type;
        uint32_t flip;
        const char* map;
    };
    const Case cases[] = {
        {IF::R, 1, CT::UNSIGNED_BYTE, 0, "gray"},       {IF::RGB, 3, CT::UNSIGNED_BYTE, 0, "rgb"},
        {IF::BGR, 3, CT::UNSIGNED_BYTE, 0, "rgb"},      {IF::RGBA, 4, CT::UNSIGNED_BYTE, 1, "rgba"},
        {IF::BGRA, 4, CT::UNSIGNED_BYTE, 0, "rgba"},    {IF::RGB, 3, CT::UNSIGNED_SHORT, 0, "rgb"},
        {IF::RGBA, 4, CT::UNSIGNED_SHORT, 1, "rgba"},   {IF::R, 1, CT::UNSIGNED_SHORT, 0, "gray"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const uint32_t width = 17, height = 5, sampleBytes = c.type == CT::UNSIGNED_SHORT ? 2 : 1;
        OwnedImage record;
        record.width = width;
        record.height = height;
        record.imageFormat = c.format;
        record.numChannels = c.channels;
        record.componentType = c.type;
        record.flipRequest = c.flip;
        record.setBytes(test::repeatPattern(width * height * c.channels * sampleBytes, n));
        const std::string name = path("out" + std::to_string(n++) + ".png");
        ASSERT_TRUE(ImageUtil::savePNG(name.c_str(), record));

        std::string expected = record.bytes();
        // PNG stores red first. Swapping single bytes is enough because the BGR and BGRA cases are
        // 8-bit.
        if (c.format == IF::BGR || c.format == IF::BGRA)
            for (size_t p = 0; p < expected.size(); p += c.channels)
                std::swap(expected[p], expected[p + 2]);
        if (c.flip == 1)
            expected = flipRows(expected, height);
        EXPECT_EQ(test::toHex(magickPixels(name, c.map, sampleBytes * 8)), test::toHex(expected));

        const std::vector<Chunk> chunks = chunksOf(test::readFile(name));
        // Six is the least expected here: IHDR, three tEXt chunks, at least one IDAT, and IEND. It
        // asserts because the lines below index into the list.
        ASSERT_GE(chunks.size(), 6u);
        EXPECT_EQ(chunks[0].type, "IHDR");
        EXPECT_EQ(chunks[0].body[8], char(sampleBytes * 8));
        EXPECT_EQ(chunks[0].body[12], 0); // not interlaced
        std::vector<std::string> texts;
        for (const Chunk& chunk : chunks)
            if (chunk.type == "tEXt")
                texts.push_back(chunk.body);
        // A tEXt body is a keyword, a zero byte and the text. The lengths keep the string
        // constructor from stopping at that zero: 12 + 1 + 6 = 19 for the first.
        const std::vector<std::string> expectedTexts = {std::string("Generated by\0BRAXEN", 19),
                                                        std::string("Author's name\0", 14) + ImageUtil::PNGAuthorName,
                                                        std::string("Author's comments\0BRAXEN Engine", 31)};
        EXPECT_EQ(texts, expectedTexts);
        EXPECT_EQ(chunks.back().type, "IEND");

        // And it loads back as it was (channels in the file's order).
        OwnedImage loaded;
        ASSERT_TRUE(load(test::readFile(name), loaded));
        EXPECT_EQ(loaded.componentType, c.type);
        EXPECT_EQ(test::toHex(loaded.bytes()), test::toHex(expected));
    }
}

TEST_F(PNGFileTest, OutputsAndTheirFailures)
{
    OwnedImage record;
    record.width = 300;
    record.height = 200;
    record.imageFormat = IF::RGBA;
    record.numChannels = 4;
    record.componentType = CT::UNSIGNED_BYTE;
    std::mt19937 rng(3);
    record.setBytes(test::randomBytes(rng, 300 * 200 * 4)); // incompressible: well over one block

    // A buffered file gets every byte as a write of its own; others get 128 KB blocks.
    ASSERT_TRUE(ImageUtil::savePNG("mem/a.png", record));
    ASSERT_TRUE(ImageUtil::savePNG("raw/a.png", record));
    const std::vector<uint32_t>& single = m_memory.writes["mem/a.png"];
    const std::vector<uint32_t>& blocks = m_memory.writes["raw/a.png"];
    EXPECT_EQ(single.size(), m_memory.files["mem/a.png"].size());
    EXPECT_TRUE(std::all_of(single.begin(), single.end(), [](uint32_t n) { return n == 1; }));
    // Counts full blocks plus a shorter last one: 240000 random bytes give a file slightly longer
    // than that, so 1 + 1 = 2 blocks.
    ASSERT_EQ(blocks.size(), m_memory.files["raw/a.png"].size() / 131072 + 1);
    EXPECT_EQ(blocks[0], 131072u);
    EXPECT_EQ(m_memory.files["mem/a.png"], m_memory.files["raw/a.png"]);

    const std::string full = path("full.png");
    // On Linux, /dev/full opens normally but refuses writes for lack of space, so the error arises
    // while writing, not on opening.
    std::filesystem::create_symlink("/dev/full", full);
    for (const std::string& name : {full, std::string("fail/a.png")}) {
        SCOPED_TRACE(name);
        test::LogCapture capture;
        EXPECT_FALSE(ImageUtil::savePNG(name.c_str(), record));
        // The first and last messages are read below, so two must exist. This image gives three:
        // two failed blocks and the closing message, which means saving is expected to carry on
        // after the first block fails.
        ASSERT_GE(capture.errors.size(), 2u);
        EXPECT_EQ(capture.errors[0], "ERROR: CompressedFileOutput::writeChar failed\n");
        EXPECT_EQ(capture.errors.back(), "PNG write failed\n");
        // One message per block that did not go out.
        EXPECT_EQ(capture.errors.size(), 1 + m_memory.files["raw/a.png"].size() / 131072 + 1);
    }
    EXPECT_FALSE(ImageUtil::savePNG(path("no/such/dir.png").c_str(), record));
}

// A refused record must log one error and leave no file behind, not even an empty one.
TEST_F(PNGFileTest, RecordsItCannotWriteAreRefused)
{
    struct Case
    {
        IF format;
        uint32_t channels;
        CT type;
        uint32_t dataSize;
    };
    // The records are 4 x 4. The first five hold enough bytes and fail on format, component type
    // or a channel count that disagrees with the format; the last two are one byte short, 63 of 64
    // and 31 of 32.
    const Case cases[] = {
        {IF::RG, 2, CT::UNSIGNED_BYTE, 64},        {IF::BC1, 3, CT::UNSIGNED_BYTE, 64},
        {IF::RGBA, 4, CT::SIGNED_HALF, 128},       {IF::RGB, 3, CT::SIGNED_FLOAT, 192},
        {IF::RGB, 2, CT::UNSIGNED_BYTE, 64},       {IF::RGBA, 4, CT::UNSIGNED_BYTE, 63},
        {IF::R, 1, CT::UNSIGNED_SHORT, 31},
    };
    for (const Case& c : cases) {
        OwnedImage record;
        record.width = record.height = 4;
        record.imageFormat = c.format;
        record.numChannels = c.channels;
        record.componentType = c.type;
        record.setBytes(std::string(c.dataSize, 'x'));
        test::LogCapture capture;
        const std::string name = path("refused.png");
        EXPECT_FALSE(ImageUtil::savePNG(name.c_str(), record));
        EXPECT_EQ(capture.errors.size(), 1u);
        EXPECT_FALSE(std::filesystem::exists(name));
    }
}
