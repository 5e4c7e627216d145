/*
 * Checks recognising, reading and writing of JPEG pictures, with djpeg and ImageMagick as outside
 * references. Reader tests hand whole files to load from memory; pnmSamples and flipRows bring a
 * reference picture into the record's layout, so the two can be compared byte for byte. Damaged
 * files are cut or altered from a real one, or put together with segment, which supplies the
 * marker and length. Writer tests save a record and decode the file again. Tests that need the
 * outside tools skip themselves when these are missing.
 */
#include "base/2d/ImageUtilJPEG.h"

#include "tests/base/2d/ImageTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
using IF = ImageFormat;
using CT = ImageComponentType;
using test::OwnedImage;

bool load(const std::string& bytes, OwnedImage& record)
{
    return ImageUtil::loadJPEG("test.jpg", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), record);
}

bool isJPEG(const std::string& bytes)
{
    return ImageUtil::isJPEGFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The samples of a binary PNM (P5 or P6) as djpeg writes it.
std::string pnmSamples(const std::string& pnm)
{
    // The four fields are the magic, width, height and largest sample value. Just one whitespace
    // byte ends the last of them; skipping more would eat samples that happen to equal a space or
    // newline. The unsigned cast keeps isspace defined for bytes of 0x80 and up.
    size_t position = 0;
    for (int fields = 0; fields < 4; ++fields) {
        while (position < pnm.size() && isspace(static_cast<unsigned char>(pnm[position])))
            ++position;
        while (position < pnm.size() && !isspace(static_cast<unsigned char>(pnm[position])))
            ++position;
    }
    return pnm.substr(position + 1);
}

std::string djpegSamples(const std::string& file) { return pnmSamples(test::runCommand("djpeg -pnm '" + file + "'")); }

// Works for any sample size, since a row is the total divided by the height. The height must not
// be 0 and has to divide the size evenly.
std::string flipRows(const std::string& pixels, uint32_t height)
{
    const size_t row = pixels.size() / height;
    std::string flipped;
    for (uint32_t y = height; y-- > 0;)
        flipped += pixels.substr(y * row, row);
    return flipped;
}

// A marker segment: FF, the marker, then the big-endian length and the body.
std::string segment(uint8_t marker, const std::string& body)
{
    // The stored length counts its own two bytes but not the marker: the 14-byte JFIF body gives
    // 16, stored as 00 10.
    const size_t length = body.size() + 2;
    return std::string{char(0xFF), char(marker), char(length >> 8), char(length & 0xFF)} + body;
}

const std::string JFIF = segment(0xE0, std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14));

using JPEGFileTest = test::ImageFileTest;
} // namespace

TEST(JPEGFormat, Recognition)
{
    const std::string start = "\xFF\xD8";
    const std::string exif = segment(0xE1, std::string("Exif\0\0", 6) + std::string(20, 'x'));
    const std::string tail(32, '\0');
    struct Case
    {
        std::string bytes;
        bool jpeg;
    };
    // Fifteen bytes before the start marker are accepted, sixteen are not. A segment of another
    // kind (0xDB) may come before the identifier. The start marker and the JFIF segment take 20
    // bytes together; that alone is too short, while 26 bytes, with some of the tail, are enough.
    const Case cases[] = {
        {start + JFIF + tail, true},
        {"abc" + start + JFIF + tail, true},
        {std::string(15, 'j') + start + JFIF + tail, true},
        {std::string(16, 'j') + start + JFIF + tail, false},
        {start + exif + tail, true},
        {start + segment(0xE0, "JFXX" + std::string(12, '\0')) + tail, false},
        // A wrong identifier ends the search, even with a good start further on.
        {start + segment(0xE0, "AVI1") + start + JFIF + tail, false},
        {start + segment(0xDB, std::string(8, 'q')) + start + JFIF + tail, true},
        {start + segment(0xDB, std::string(70, 'q')), false},
        {(start + JFIF).substr(0, 25), false},
        {(start + JFIF + tail).substr(0, 26), true},
    };
    int n = 0;
    for (const Case& c : cases)
        EXPECT_EQ(isJPEG(c.bytes), c.jpeg) << n++;
    EXPECT_FALSE(ImageUtil::isJPEGFile(nullptr, 100));
}

// Files ImageMagick makes, decoded like djpeg (the same library) and ImageMagick decode them.
TEST_F(JPEGFileTest, DecodesLikeDjpegAndImageMagick)
{
    if (!test::haveTool("convert") || !test::haveTool("djpeg"))
        GTEST_SKIP() << "ImageMagick or djpeg is not installed";
    struct Case
    {
        const char* make;
        uint32_t channels;
        IF format;
        const char* map;
    };
    // Sizes such as 13x7 and 33x17 leave the blocks at the right and bottom edges partly used. The
    // options add grey, progressive, two sampling factors and restart markers.
    const Case cases[] = {
        {"-size 16x8 gradient:red-blue -quality 90", 3, IF::RGB, "rgb"},
        {"-size 13x7 gradient: -colorspace gray -quality 80", 1, IF::R, "gray"},
        {"-size 33x17 gradient:red-blue -interlace JPEG -quality 75", 3, IF::RGB, "rgb"},
        {"-size 20x12 plasma:fractal -sampling-factor 2x2 -quality 85", 3, IF::RGB, "rgb"},
        {"-size 9x40 plasma:fractal -sampling-factor 1x1 -quality 95", 3, IF::RGB, "rgb"},
        {"-size 300x200 plasma:fractal -quality 60 -define jpeg:restart-interval=2", 3, IF::RGB, "rgb"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.make);
        const std::string name = path("in" + std::to_string(n++) + ".jpg");
        test::runCommand(std::string("convert ") + c.make + " '" + name + "'");
        const std::string file = test::readFile(name);
        ASSERT_TRUE(isJPEG(file));
        const std::string reference = djpegSamples(name);
        EXPECT_EQ(test::toHex(test::runCommand("convert '" + name + "' -depth 8 " + c.map + ":-")),
                  test::toHex(reference));
        // djpeg writes the top row first. Without a flip the record must match that order, and
        // with one it must hold the same rows reversed. The match is exact, so rows carry no
        // padding.
        for (uint32_t flip : {0u, 1u}) {
            OwnedImage record(flip);
            ASSERT_TRUE(load(file, record));
            EXPECT_EQ(record.numChannels, c.channels);
            EXPECT_EQ(record.imageFormat, c.format);
            EXPECT_EQ(record.componentType, CT::UNSIGNED_BYTE);
            EXPECT_EQ(record.kind, ImageKind::Plain);
            EXPECT_EQ(record.hasStoredMips, 0);
            EXPECT_EQ(record.dataSize, record.width * record.height * c.channels);
            EXPECT_EQ(test::toHex(record.bytes()), test::toHex(flip ? flipRows(reference, record.height) : reference));
        }
    }

    // Four components come as the library gives them.
    const std::string cmyk = path("cmyk.jpg");
    test::runCommand("convert -size 16x8 gradient:red-blue -colorspace CMYK '" + cmyk + "'");
    OwnedImage record;
    ASSERT_TRUE(load(test::readFile(cmyk), record));
    EXPECT_EQ(record.numChannels, 4u);
    EXPECT_EQ(record.imageFormat, IF::RGBA);
    EXPECT_EQ(record.dataSize, 16u * 8 * 4);
}

TEST_F(JPEGFileTest, DamagedFilesFailOrWarnAndNeverHang)
{
    if (!test::haveTool("convert"))
        GTEST_SKIP() << "ImageMagick is not installed";
    const std::string name = path("good.jpg");
    // A fixed seed: some random plasma pictures take the damage below without a warning.
    test::runCommand("convert -seed 7 -size 64x48 plasma:fractal -quality 80 '" + name + "'");
    const std::string good = test::readFile(name);
    ASSERT_GT(good.size(), 500u);
    const size_t scan = good.find("\xFF\xDA");
    ASSERT_NE(scan, std::string::npos);

    // Every cut fails: a cut file suspends the decoder and its lines run out.
    const auto started = std::chrono::steady_clock::now();
    // Even the last cut drops at least three bytes, so some coded data is missing as well as the
    // two-byte end marker.
    for (size_t cut = 0; cut + 2 < good.size(); cut += 3) {
        test::LogCapture capture;
        OwnedImage record;
        EXPECT_FALSE(load(good.substr(0, cut), record)) << cut;
        EXPECT_EQ(record.data, nullptr);
        EXPECT_FALSE(capture.errors.empty()) << cut;
    }
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    const std::string soi = "\xFF\xD8";
    // A frame header stores the height before the width, although the lambda takes the width
    // first. After them stands one component: number 1, sampling 1 x 1, quantiser table 0.
    const auto frame = [](uint8_t precision, uint16_t width, uint16_t height) {
        return segment(0xC0, std::string{char(precision), char(height >> 8), char(height & 0xFF), char(width >> 8),
                                         char(width & 0xFF), 1, 1, 0x11, 0});
    };
    const std::string dqt = segment(0xDB, '\0' + std::string(64, '\x01'));
    // One grey component with the standard tables the library supplies when a file has none.
    const std::string greyScan = segment(0xDA, std::string("\x01\x01\x00\x00\x3F\x00", 6)) + std::string(16, '\0') +
                                 "\xFF\xD9";
    // The length FF FF claims 65535 bytes where 40 follow, and 7F FF claims 32767 where 9000
    // follow. The 30000 x 30000 frame asks for 900 million pixels from 16 coded bytes. The scan
    // borrowed from the colour picture names three components, while the frame declares one.
    const Case cases[] = {
        {"marker length past the end", soi + JFIF + "\xFF\xE2\xFF\xFF" + std::string(40, 'm')},
        {"marker length past the end of a skip", soi + JFIF + "\xFF\xFE\x7F\xFF" + std::string(9000, 'c')},
        {"no frame", soi + JFIF + dqt + "\xFF\xD9"},
        {"twelve-bit samples", soi + JFIF + dqt + frame(12, 8, 8) + greyScan},
        {"more pixels than the bytes can code", soi + JFIF + dqt + frame(8, 30000, 30000) + greyScan},
        {"side past the limit", soi + JFIF + dqt + frame(8, 40000, 1) + greyScan},
        {"zero height", soi + JFIF + dqt + frame(8, 8, 0) + greyScan},
        {"scan of a component the frame lacks", soi + JFIF + dqt + frame(8, 8, 8) + good.substr(scan)},
        {"nothing", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::LogCapture capture;
        OwnedImage record;
        EXPECT_FALSE(load(c.bytes, record));
        EXPECT_EQ(record.data, nullptr);
        EXPECT_FALSE(capture.errors.empty());
    }

    // A progressive file whose last scan repeats past the scan limit.
    const std::string progressiveName = path("progressive.jpg");
    test::runCommand("convert -size 64x48 plasma:fractal -interlace JPEG '" + progressiveName + "'");
    const std::string progressive = test::readFile(progressiveName);
    const size_t lastScan = progressive.rfind("\xFF\xDA");
    ASSERT_NE(lastScan, std::string::npos);
    std::string repeated = progressive.substr(0, lastScan);
    // The <= adds one copy more than the limit, so the count goes over it however many scans came
    // before. Each copy leaves out the file's last two bytes, the end marker, which is added once
    // at load.
    for (int i = 0; i <= ImageUtil::MaxJPEGScans; ++i)
        repeated += progressive.substr(lastScan, progressive.size() - 2 - lastScan);
    {
        test::LogCapture capture;
        OwnedImage record;
        EXPECT_FALSE(load(repeated + "\xFF\xD9", record));
        ASSERT_FALSE(capture.errors.empty());
        EXPECT_EQ(capture.errors.back(), "Error: libjpeg Scan count exceeds 500.\n");
    }

    // Damage inside the entropy-coded data is the library's warning; the picture still comes.
    std::string damaged = good;
    // The offset of 40 passes the scan header, and the margin of 40 keeps the end marker whole.
    // XOR with a value other than 0 changes each byte it touches.
    for (size_t i = scan + 40; i < damaged.size() - 40; i += 37)
        damaged[i] = char(damaged[i] ^ 0x5A);
    test::LogCapture capture;
    OwnedImage record;
    // Either result of load is accepted, but a loaded picture must have its full size. A message
    // from libjpeg is required in both cases.
    if (load(damaged, record)) {
        EXPECT_EQ(record.dataSize, 64u * 48 * 3);
    }
    ASSERT_FALSE(capture.errors.empty());
    EXPECT_EQ(capture.errors[0].rfind("Error: libjpeg ", 0), 0u);
    // The clock started before the loop of cuts, so the 20 seconds cover all the damage cases
    // together.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST_F(JPEGFileTest, SavedFilesDecodeInDjpegAndImageMagick)
{
    if (!test::haveTool("convert") || !test::haveTool("djpeg"))
        GTEST_SKIP() << "ImageMagick or djpeg is not installed";
    struct Case
    {
        IF format;
        uint32_t channels;
        CT type;
        uint32_t flip;
    };
    const Case cases[] = {
        {IF::RGB, 3, CT::UNSIGNED_BYTE, 0},
        {IF::R, 1, CT::UNSIGNED_BYTE, 0},
        {IF::RGB, 3, CT::UNSIGNED_BYTE, 1},
        {IF::R, 1, CT::UNSIGNED_SHORT, 1},
        {IF::RGB, 3, CT::UNSIGNED_SHORT, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const uint32_t width = 37, height = 21, sample = c.type == CT::UNSIGNED_SHORT ? 2 : 1;
        // A smooth picture, so that quality 100 keeps every sample within a step or two.
        std::string pixels;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                for (uint32_t ch = 0; ch < c.channels; ++ch) {
                    // The largest value is 36 * 3 + 20 * 2 + 2 * 20 = 188, so nothing wraps at 256
                    // and the slope stays smooth. A 16-bit sample is 0x5A followed by v, which
                    // makes v the high byte in little-endian order.
                    const uint8_t v = static_cast<uint8_t>(x * 3 + y * 2 + ch * 20);
                    if (sample == 2)
                        pixels += char(0x5A);
                    pixels += char(v);
                }
        OwnedImage record;
        record.width = width;
        record.height = height;
        record.imageFormat = c.format;
        record.numChannels = c.channels;
        record.componentType = c.type;
        record.flipRequest = c.flip;
        record.setBytes(pixels);
        const std::string name = path("out" + std::to_string(n++) + ".jpg");
        ASSERT_TRUE(ImageUtil::saveJPEG(name.c_str(), record));
        // A bottom-up record is turned top-down in place and stays so.
        const std::string topDown = c.flip ? flipRows(pixels, height) : pixels;
        EXPECT_EQ(record.bytes(), topDown);

        std::string expected;
        // Only the high byte of a 16-bit sample reaches the file. With sample = 2 this picks bytes
        // 1, 3, 5 and so on; with sample = 1 it takes them all.
        for (size_t i = sample - 1; i < topDown.size(); i += sample)
            expected += topDown[i];
        const std::string file = test::readFile(name);
        const std::string decoded = djpegSamples(name);
        ASSERT_EQ(decoded.size(), expected.size());
        int worst = 0;
        for (size_t i = 0; i < expected.size(); ++i)
            worst = std::max(worst, std::abs(int(uint8_t(decoded[i])) - int(uint8_t(expected[i]))));
        EXPECT_LE(worst, 3);
        EXPECT_EQ(test::runCommand("convert '" + name + "' -depth 8 " + (c.channels == 1 ? "gray" : "rgb") + ":-"),
                  decoded);
        // Quality 100: every quantiser step is 1.
        const size_t dqt = file.find("\xFF\xDB");
        ASSERT_NE(dqt, std::string::npos);
        // The offset of 5 passes the marker (2 bytes), the length (2) and the table's precision
        // and number (1); the 64 steps come next. Only the first table in the file is looked at.
        EXPECT_EQ(file.substr(dqt + 5, 64), std::string(64, '\x01'));

        OwnedImage loaded;
        ASSERT_TRUE(load(file, loaded));
        EXPECT_EQ(loaded.bytes(), decoded);
    }
}

TEST_F(JPEGFileTest, RefusedRecordsAndFailedWrites)
{
    struct Case
    {
        IF format;
        uint32_t channels;
        CT type;
        uint32_t dataSize;
    };
    // At 4 x 4 the first four sizes fit their format, so the refusal must come from the format,
    // the type or the channel count. The last two have a supported layout but are one byte short,
    // 47 of 48 and 31 of 32.
    const Case cases[] = {
        {IF::RGBA, 4, CT::UNSIGNED_BYTE, 64}, {IF::BGR, 3, CT::UNSIGNED_BYTE, 48}, {IF::RGB, 3, CT::SIGNED_FLOAT, 192},
        {IF::RGB, 2, CT::UNSIGNED_BYTE, 48},  {IF::RGB, 3, CT::UNSIGNED_BYTE, 47}, {IF::R, 1, CT::UNSIGNED_SHORT, 31},
    };
    for (const Case& c : cases) {
        OwnedImage record;
        record.width = record.height = 4;
        record.imageFormat = c.format;
        record.numChannels = c.channels;
        record.componentType = c.type;
        record.setBytes(std::string(c.dataSize, 'x'));
        test::LogCapture capture;
        EXPECT_FALSE(ImageUtil::saveJPEG(path("refused.jpg").c_str(), record));
        EXPECT_EQ(capture.errors.size(), 1u);
        EXPECT_FALSE(std::filesystem::exists(path("refused.jpg")));
    }

    OwnedImage record;
    record.width = 64;
    record.height = 64;
    record.imageFormat = IF::RGB;
    record.numChannels = 3;
    record.componentType = CT::UNSIGNED_BYTE;
    std::mt19937 rng(7);
    record.setBytes(test::randomBytes(rng, 64 * 64 * 3));
    const std::string full = path("full.jpg");
    std::filesystem::create_symlink("/dev/full", full);
    // Failing in the middle (a full buffer) and at the end (the rest).
    for (const std::string& name : {full, std::string("fail/a.jpg")}) {
        for (uint32_t size : {64u, 4u}) {
            SCOPED_TRACE(name + " " + std::to_string(size));
            // The data stays at 64 * 64 * 3 = 12288 bytes while a 4 x 4 picture needs 48, so the
            // expected write error also shows that surplus data is no reason to refuse.
            record.width = record.height = size;
            test::LogCapture capture;
            EXPECT_FALSE(ImageUtil::saveJPEG(name.c_str(), record));
            ASSERT_EQ(capture.errors.size(), 1u);
            EXPECT_EQ(capture.errors[0], "Error: libjpeg Output file write error --- out of disk space?.\n");
        }
    }
    EXPECT_TRUE(ImageUtil::saveJPEG("raw/a.jpg", record));
    EXPECT_FALSE(ImageUtil::saveJPEG(path("no/such/dir.jpg").c_str(), record));
    record.width = 0;
    // Made after the save into a missing directory, so a message from that call is not counted
    // here. A width of 0 has to log exactly one of its own.
    test::LogCapture capture;
    EXPECT_FALSE(ImageUtil::saveJPEG(path("empty.jpg").c_str(), record));
    EXPECT_EQ(capture.errors.size(), 1u);
}
