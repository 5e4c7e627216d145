/*
 * Checks the DDS reader and writer of ImageUtil against byte images with known contents. DdsFile
 * assembles a header and pixels in memory, load() passes them to ImageUtil::loadDDS with a path, a
 * count of top levels to drop and a flip request, and Loaded holds the resulting record until the
 * test ends. Error texts are captured through LogCapture and compared word for word. The DDSFiles
 * fixture adds a temporary folder and a registered file loader, so saved files can be read back
 * and ImageMagick can serve as an independent judge. In DdsFile the order of calls matters: dx10()
 * appends the extension header, so it has to come before pixels().
 */
#include "base/2d/ImageUtilDDS.h"

#include "base/2d/DDSFormat.h"
#include "base/2d/ImageUtil.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
using IF = ImageFormat;
using CT = ImageComponentType;

// Header offsets as the published format gives them, counted from the start of the 124-byte
// header (the file offset is 4 more).
enum HeaderField : size_t
{
    Flags = 4,
    Height = 8,
    Width = 12,
    LinearSize = 16,
    Depth = 20,
    MipCount = 24,
    // The three reserved words carry engine data in these tests: a tag, then a count of mip
    // levels, then flag bits. The cases with a zero or foreign tag expect the other two words to
    // be ignored.
    Reserved0 = 28,
    Reserved1 = 32,
    Reserved2 = 36,
    // The pixel format block starts at offset 72 with its own size word, so its flags are the
    // second word of that block.
    PfFlags = 76,
    FourCC = 80,
    BitCount = 84,
    RedMask = 88,
    GreenMask = 92,
    BlueMask = 96,
    AlphaMask = 100,
    // Caps says whether mips or several surfaces follow (0x1000 alone for a single plain level),
    // and Caps2 tells a cube (0xFE00) from a volume (0x200000).
    Caps = 104,
    Caps2 = 108,
};

// Packs four characters in memory order, the way they stand in the file. On a little-endian
// machine "DXT1" becomes 0x31545844. The text must have at least four characters, since four bytes
// are copied without a length check.
uint32_t code(const char* text)
{
    uint32_t v;
    memcpy(&v, text, 4);
    return v;
}

uint32_t u32At(const std::string& bytes, size_t offset)
{
    uint32_t v = 0;
    memcpy(&v, bytes.data() + offset, 4);
    return v;
}

// A DDS file made byte by byte.
struct DdsFile
{
    // 4 bytes of magic plus the 124-byte header. Everything starts at zero, so a field that a test
    // does not set reads as zero.
    std::string bytes = std::string(128, '\0');

    // Besides the magic, two size words are filled in: 124 at offset 0 for the header itself and
    // 32 at offset 72 for the pixel format block inside it.
    DdsFile()
    {
        memcpy(bytes.data(), "DDS ", 4);
        set(0, 124);
        set(72, 32);
    }
    // Overwrites one 32-bit header word; the extra 4 steps over the magic. Returning the object
    // allows chained calls, and when two calls touch the same field the later one wins.
    DdsFile& set(size_t field, uint32_t value)
    {
        memcpy(bytes.data() + 4 + field, &value, 4);
        return *this;
    }
    uint32_t get(size_t field) const { return u32At(bytes, 4 + field); }
    // Also sets Caps from the mip count, so a test that wants other caps, or a mip count that
    // disagrees with them, must call set() after size().
    DdsFile& size(uint32_t w, uint32_t h, uint32_t mips = 1)
    {
        set(Width, w).set(Height, h).set(MipCount, mips);
        // 0x1000 marks a texture. With more than one level, 0x8 (complex) and 0x400000 (mipmap)
        // are added, which gives 0x401008.
        return set(Caps, mips > 1 ? 0x401008 : 0x1000);
    }
    // Flag 0x4 tells the reader that the pixel format is named by the four-character code and not
    // by bit masks.
    DdsFile& fourCC(const char* text) { return set(PfFlags, 0x4).set(FourCC, code(text)); }
    // Adds the 20-byte extension header behind the base header, so pixels then start at byte 148
    // instead of 128. Call it before pixels(), or the five words land behind the image data.
    DdsFile& dx10(uint32_t dxgi, uint32_t arraySize)
    {
        fourCC("DX10");
        // The words are the DXGI format number, the resource dimension (3 is a 2D texture), the
        // misc flags, the number of layers and a second flags word.
        const uint32_t words[5] = {dxgi, 3, 0, arraySize, 0};
        bytes.append(reinterpret_cast<const char*>(words), sizeof(words));
        return *this;
    }
    // 0x41 combines RGB (0x40) with alpha (0x1). In a little-endian 32-bit pixel the mask 0xFF is
    // the first byte in memory, so the bytes run R, G, B, A.
    DdsFile& rgba8()
    {
        return set(PfFlags, 0x41).set(BitCount, 32).set(RedMask, 0xFF).set(GreenMask, 0xFF00).set(BlueMask, 0xFF0000)
            .set(AlphaMask, 0xFF000000);
    }
    // Appends `count` bytes counting up from `first`, so that every byte tells where it came from.
    DdsFile& pixels(size_t count, uint8_t first = 0)
    {
        // The value wraps after 255, so byte 256 is 0 again and data moved by a multiple of 256
        // looks the same. Tests that cut chains at such offsets, like 2048 or 2560, use
        // patternBytes instead.
        for (size_t i = 0; i < count; ++i)
            bytes.push_back(static_cast<char>(first + i));
        return *this;
    }
};

// A record as a caller sets it up, released after the test.
struct Loaded
{
    ImageData record;
    bool ok = false;
    // Frees with delete[], so the record's data must be null or come from new[]. That is why
    // records that borrow the memory of a std::string are declared as plain ImageData and not as
    // Loaded. Copying a Loaded would free the same block twice; pass it by reference.
    ~Loaded() { delete[] record.data; }
    std::string data() const { return std::string(reinterpret_cast<const char*>(record.data), record.dataSize); }
};

// The flip request travels inside the record, so it has to be set before the call; the skip count
// is an argument. The bytes come from memory and the path need not exist, but it still matters: it
// appears in error messages, and the end of its name can change how many levels are dropped.
void load(Loaded& out, const std::string& bytes, uint32_t skip = 0, const char* path = "x.dds", uint32_t flip = 0)
{
    out.record.flipRequest = flip;
    out.ok = ImageUtil::loadDDS(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out.record, skip);
}

// The messages bring their own line ends, so nothing is put between them. Comparing the joined
// text also catches a surplus message, and no messages give an empty string.
std::string joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines)
        all += line;
    return all;
}

// Starts a new generator from the seed on each call, so a test repeats with the same bytes from
// run to run, and different seeds give faces or images that can be told apart.
std::string patternBytes(size_t count, uint32_t seed)
{
    std::mt19937 rng(seed);
    return test::randomBytes(rng, count);
}

// Decodes BC1 blocks to RGB the usual way (565 expanded by bit replication, 2/3 + 1/3 mixes).
std::string decodeBC1(const std::string& blocks, uint32_t width, uint32_t height)
{
    // Three bytes per pixel with no padding between rows, the same layout as ImageMagick's raw rgb
    // output, so the two can be compared directly.
    std::string rgb(size_t(width) * height * 3, '\0');
    // Partial blocks count as whole ones: a width of 5 gives (5 + 3) / 4 = 2 blocks across, and a
    // width of 1 gives 1.
    const uint32_t across = (width + 3) / 4;
    for (uint32_t by = 0; by < (height + 3) / 4; ++by) {
        for (uint32_t bx = 0; bx < across; ++bx) {
            // Blocks are stored row by row at 8 bytes each. Only the blocks of the given size are
            // read, so a whole mip chain may be passed and just its top level is decoded: 64 x 64
            // uses the first 2048 bytes.
            const uint8_t* b = reinterpret_cast<const uint8_t*>(blocks.data()) + (by * across + bx) * 8;
            // The two end colours are little-endian 16-bit numbers. They are kept as raw numbers
            // because their order selects the block's mode below.
            const uint32_t c0 = b[0] | b[1] << 8, c1 = b[2] | b[3] << 8;
            int colors[4][3];
            for (int i = 0; i < 2; ++i) {
                const uint32_t c = i == 0 ? c0 : c1;
                const int r = (c >> 11) & 31, g = (c >> 5) & 63, bl = c & 31;
                // Copying the top bits into the low ones spreads 5 bits over the full range: 31
                // becomes 248 | 7 = 255 and 16 becomes 128 | 4 = 132. Green does the same with 6
                // bits, where 63 becomes 252 | 3 = 255.
                colors[i][0] = r << 3 | r >> 2;
                colors[i][1] = g << 2 | g >> 4;
                colors[i][2] = bl << 3 | bl >> 2;
            }
            for (int k = 0; k < 3; ++k) {
                // A larger first number means four colours, with two mixes at one third and two
                // thirds. Otherwise there is one midpoint and index 3 is black; the transparency
                // BC1 can give that index has no place in RGB output.
                if (c0 > c1) {
                    colors[2][k] = (2 * colors[0][k] + colors[1][k]) / 3;
                    colors[3][k] = (colors[0][k] + 2 * colors[1][k]) / 3;
                } else {
                    colors[2][k] = (colors[0][k] + colors[1][k]) / 2;
                    colors[3][k] = 0;
                }
            }
            for (uint32_t py = 0; py < 4; ++py)
                for (uint32_t px = 0; px < 4; ++px) {
                    const uint32_t x = bx * 4 + px, y = by * 4 + py;
                    // Blocks cover 4 x 4 pixels even where the image is smaller. In a 2 x 2 image
                    // 12 of the 16 pixels fall outside and must be skipped, or they would write
                    // into other rows or past the end.
                    if (x >= width || y >= height)
                        continue;
                    // One byte holds a row of four 2-bit indices with the leftmost pixel in the
                    // lowest bits: 0xE4 gives 0, 1, 2, 3 from left to right.
                    const int index = (b[4 + py] >> (2 * px)) & 3;
                    for (int k = 0; k < 3; ++k)
                        rgb[(size_t(y) * width + x) * 3 + k] = static_cast<char>(colors[index][k]);
                }
        }
    }
    return rgb;
}

// Allows a small tolerance where two decoders round differently. Two empty strings count as equal
// and give 0.
int largestDifference(const std::string& a, const std::string& b)
{
    // Two bytes differ by 255 at most, so 1000 cannot be mistaken for a real difference. An empty
    // result from a failed command thus fails the comparison instead of passing it.
    if (a.size() != b.size())
        return 1000;
    int largest = 0;
    // The cast to uint8_t comes first because plain char may be signed: 0x7F and 0x80 are 1 apart,
    // but would read as 127 and -128.
    for (size_t i = 0; i < a.size(); ++i)
        largest = std::max(largest, std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i]))));
    return largest;
}

// Rows of `rowBytes` in reverse order.
std::string flipRows(const std::string& image, size_t rowBytes)
{
    std::string out;
    // Testing before decrementing lets the unsigned counter reach row 0 and stop without wrapping:
    // three rows are taken as 2, 1, 0. rowBytes must not be zero, and bytes beyond the last whole
    // row are dropped.
    for (size_t row = image.size() / rowBytes; row-- > 0;)
        out += image.substr(row * rowBytes, rowBytes);
    return out;
}

// Serves absolute paths from the disk through the global file manager for one test.
class DDSFiles : public ::testing::Test
{
protected:
    void SetUp() override { FileManager::getInstance().addLoader(m_loader); }
    // The loader is unregistered before it is deleted; the other way round the global manager
    // would hold a dangling pointer.
    void TearDown() override
    {
        FileManager::getInstance().removeLoader(m_loader);
        delete m_loader;
    }
    std::string path(const char* name) const { return m_dir.file(name); }
    // Runs inside the temporary folder, so arguments can use bare file names. The exit code starts
    // at -1, so a command that never reports one counts as failed.
    bool magick(const std::string& arguments)
    {
        int exitCode = -1;
        test::runCommand("cd '" + m_dir.path() + "' && convert " + arguments + " 2>&1", &exitCode);
        return exitCode == 0;
    }
    // Decodes a file to raw 8-bit samples in the given channel order, such as "rgb" or "bgra".
    // Error output is discarded so that no message text mixes with the pixels.
    std::string magickPixels(const char* file, const char* layout)
    {
        return test::runCommand("convert '" + path(file) + "' -depth 8 " + layout + ":- 2>/dev/null");
    }
    bool loadFile(Loaded& out, const char* name, uint32_t skip = 0, uint32_t flip = 0)
    {
        // Reads the file from disk first and hands over its bytes together with its full path. The
        // temporary path string behind c_str() lives until load() returns.
        load(out, test::readFile(path(name)), skip, path(name).c_str(), flip);
        return out.ok;
    }

    test::TempDir m_dir;
    // Owned by the fixture: SetUp registers it and TearDown removes and deletes it. GoogleTest
    // builds a new fixture for each test, so loaders are not shared between tests.
    NativeFileLoader* m_loader = new NativeFileLoader("", "", 10);
};
} // namespace

TEST(ImageUtilDDSTest, RecognisesFilesByMagicAndSize)
{
    DdsFile file;
    const auto* data = reinterpret_cast<const uint8_t*>(file.bytes.data());
    EXPECT_TRUE(ImageUtil::isDDSFile(data, 128));
    // 128 bytes, magic plus header, is the least that is accepted; one byte fewer is refused even
    // though the magic is right.
    EXPECT_FALSE(ImageUtil::isDDSFile(data, 127));
    EXPECT_FALSE(ImageUtil::isDDSFile(data, 100)); // a short buffer is left to the other readers
    EXPECT_FALSE(ImageUtil::isDDSFile(nullptr, 128));
    // Changes a byte in place without resizing the string, so the data pointer taken above stays
    // valid.
    file.bytes[3] = 'X';
    EXPECT_FALSE(ImageUtil::isDDSFile(data, 128));
}

TEST(ImageUtilDDSTest, FourCharacterCodes)
{
    struct Case
    {
        uint32_t code;
        IF format;
        uint32_t channels;
        CT type;
        // Zero marks an uncompressed format, whose data size is worked out from the component type
        // instead.
        uint32_t blockBytes;
    };
    // 113 and 116 are plain numbers and not characters. Several codes lead to one format, as with
    // ATI1 and BC4U, and the signed variants change both the format and the component type.
    const Case cases[] = {
        {113, IF::RGBA, 4, CT::SIGNED_HALF, 0},     {116, IF::RGBA, 4, CT::SIGNED_FLOAT, 0},
        {code("DXT1"), IF::BC1, 3, CT::UNSIGNED_BYTE, 8}, {code("DXT3"), IF::BC2, 4, CT::UNSIGNED_BYTE, 16},
        {code("DXT5"), IF::BC3, 4, CT::UNSIGNED_BYTE, 16}, {code("ATI1"), IF::BC4, 1, CT::UNSIGNED_BYTE, 8},
        {code("BC4U"), IF::BC4, 1, CT::UNSIGNED_BYTE, 8},  {code("BC4S"), IF::BC4S, 1, CT::SIGNED_BYTE, 8},
        {code("ATI2"), IF::BC5, 2, CT::UNSIGNED_BYTE, 16}, {code("BC5U"), IF::BC5, 2, CT::UNSIGNED_BYTE, 16},
        {code("BC5S"), IF::BC5S, 2, CT::SIGNED_BYTE, 16},
    };
    for (const Case& c : cases) {
        DdsFile file;
        file.size(4, 4).set(PfFlags, 0x4).set(FourCC, c.code);
        // A 4 x 4 image is one block, or 16 pixels of four components: 16 * 8 = 128 bytes for half
        // floats and 16 * 16 = 256 for floats.
        const uint32_t bytes = c.blockBytes != 0 ? c.blockBytes : 16 * (c.type == CT::SIGNED_HALF ? 8 : 16);
        file.pixels(bytes);
        Loaded image;
        load(image, file.bytes);
        ASSERT_TRUE(image.ok) << c.code;
        EXPECT_EQ(image.record.imageFormat, c.format) << c.code;
        EXPECT_EQ(image.record.numChannels, c.channels) << c.code;
        EXPECT_EQ(image.record.componentType, c.type) << c.code;
        EXPECT_EQ(image.record.dataSize, bytes) << c.code;
        // Expected to be 1 even for this file with a single level.
        EXPECT_EQ(image.record.hasStoredMips, 1);
        EXPECT_EQ(image.data(), file.bytes.substr(128)) << c.code;
    }

    test::LogCapture log;
    DdsFile dxt2;
    // Holds a full 16-byte block, so the refusal comes from the code DXT2 and not from a lack of
    // data.
    dxt2.size(4, 4).fourCC("DXT2").pixels(16);
    Loaded image;
    load(image, dxt2.bytes, 0, "rock.dds");
    EXPECT_FALSE(image.ok);
    EXPECT_EQ(image.record.data, nullptr);
    // The text is compared exactly, wording and spacing included, so a change to the reader's
    // message has to be made here too.
    EXPECT_EQ(joined(log.errors),
              "Error: 'rock.dds' has an invalid dxt format, only BC1, BC2 BC3, BC4 and BC5 are support.\n");
}

TEST(ImageUtilDDSTest, MaskLayouts)
{
    struct Case
    {
        // The green mask is the same 0xFF00 in each case, so the outcome depends on the flags, the
        // bit count and the other three masks.
        uint32_t flags, bits, red, blue, alpha;
        IF format; // UNKNOWN: the load fails with the message
        const char* message;
    };
    // The flags choose the family: 0x40 is RGB, 0x41 RGB with alpha, 0x01 alpha alone, which here
    // stands for two channels, and anything left over is one channel. Within RGB the positions of
    // the red and blue masks decide between the RGB and BGR orders.
    const Case cases[] = {
        {0x41, 32, 0xFF, 0xFF0000, 0xFF000000, IF::RGBA, nullptr},
        {0x41, 32, 0xFF0000, 0xFF, 0xFF000000, IF::BGRA, nullptr},
        {0x41, 32, 0, 0xFF, 0xFF000000, IF::BGRA, nullptr}, // an empty red mask counts as bit 31
        {0x40, 24, 0xFF, 0xFF0000, 0, IF::RGB, nullptr},
        {0x40, 24, 0xFF0000, 0xFF, 0, IF::BGR, nullptr},
        {0x01, 16, 0xFF, 0, 0xFF00, IF::RG, nullptr},
        {0x00, 8, 0xFF, 0, 0, IF::R, nullptr},
        {0x20000, 8, 0xFF, 0, 0, IF::R, nullptr}, // luminance falls through to one channel
        {0x41, 16, 0x7C00, 0x1F, 0x8000, IF::UNKNOWN, "Error: 'x.dds' has unsupported pixel format DDS_A1R5G5B5.\n"},
        {0x41, 16, 0xF00, 0xF, 0xF000, IF::UNKNOWN, "Error: 'x.dds' has unsupported pixel format DDS_A4R4G4B4.\n"},
        {0x41, 24, 0xFF, 0xFF0000, 0xFF, IF::UNKNOWN, "Error: 'x.dds' has unsupported pixel format (unknown format).\n"},
        {0x41, 32, 0x3FF, 0x3FF00000, 0xC0000000, IF::UNKNOWN,
         "Error: 'x.dds' has unsupported pixel format DDS_A2R10G10B10.\n"},
        {0x40, 16, 0xF800, 0x1F, 0, IF::UNKNOWN, "Error: 'x.dds' has unsupported pixel format DDS_R5G6B5.\n"},
        {0x40, 32, 0xFF0000, 0xFF, 0, IF::UNKNOWN, "Error: 'x.dds' has unsupported pixel format DDS_X8R8G8B8.\n"},
        {0x40, 8, 0xE0, 0x3, 0, IF::UNKNOWN, "Error: 'x.dds' has unsupported pixel format (Unknow RGB format).\n"},
        {0x01, 8, 0, 0, 0xFF, IF::UNKNOWN, "Error: 'x.dds' has unsupported 2 channel pixel format.\n"},
        {0x00, 16, 0xFFFF, 0, 0, IF::UNKNOWN, "Error: 'x.dds' has unsupported 1 channel pixel format.\n"},
    };
    for (const Case& c : cases) {
        DdsFile file;
        // Four pixels of c.bits bits each, so the data size is exact: 16 bytes at 32 bits, 12 at
        // 24, 8 at 16 and 4 at 8. A refused case therefore fails on its layout and not on its
        // length.
        file.size(2, 2)
            .set(PfFlags, c.flags)
            .set(BitCount, c.bits)
            .set(RedMask, c.red)
            .set(GreenMask, 0xFF00)
            .set(BlueMask, c.blue)
            .set(AlphaMask, c.alpha)
            .pixels(4 * c.bits / 8);
        test::LogCapture log;
        Loaded image;
        load(image, file.bytes);
        // A null message stands for a load that must succeed. The failing cases also have to leave
        // the data pointer null.
        EXPECT_EQ(image.ok, c.message == nullptr) << c.flags << "/" << c.bits;
        if (c.message == nullptr) {
            EXPECT_EQ(image.record.imageFormat, c.format) << c.flags << "/" << c.bits;
            EXPECT_EQ(image.record.componentType, CT::UNSIGNED_BYTE);
            EXPECT_EQ(image.data(), file.bytes.substr(128));
            EXPECT_TRUE(log.errors.empty());
        } else {
            EXPECT_EQ(image.record.data, nullptr);
            EXPECT_EQ(joined(log.errors), c.message);
        }
    }
}

TEST(ImageUtilDDSTest, DX10Header)
{
    struct Case
    {
        uint32_t dxgi;
        IF format;
        uint32_t channels;
        CT type;
        uint32_t bytes4x4; // one 4 x 4 layer
    };
    const Case cases[] = {
        {2, IF::RGBA, 4, CT::SIGNED_FLOAT, 256},   {10, IF::RGBA, 4, CT::SIGNED_HALF, 128},
        {28, IF::RGBA, 4, CT::UNSIGNED_BYTE, 64},  {49, IF::RG, 2, CT::UNSIGNED_BYTE, 32},
        {61, IF::R, 1, CT::UNSIGNED_BYTE, 16},     {71, IF::BC1, 3, CT::UNSIGNED_BYTE, 8},
        {74, IF::BC2, 4, CT::UNSIGNED_BYTE, 16},   {77, IF::BC3, 4, CT::UNSIGNED_BYTE, 16},
        {80, IF::BC4, 1, CT::UNSIGNED_BYTE, 8},    {81, IF::BC4S, 1, CT::SIGNED_BYTE, 8},
        {83, IF::BC5, 2, CT::UNSIGNED_BYTE, 16},   {84, IF::BC5S, 2, CT::SIGNED_BYTE, 16},
        {87, IF::BGRA, 4, CT::UNSIGNED_BYTE, 64},  {95, IF::BC6, 3, CT::UNSIGNED_HALF, 16},
    };
    for (const Case& c : cases) {
        // Each number is tried alone and as an array, because the layer count decides the kind: 1
        // gives a plain image and 3 gives an array.
        for (uint32_t layers : {1u, 3u}) {
            DdsFile file;
            file.size(4, 4).dx10(c.dxgi, layers).pixels(c.bytes4x4 * layers);
            Loaded image;
            load(image, file.bytes);
            ASSERT_TRUE(image.ok) << c.dxgi;
            EXPECT_EQ(image.record.imageFormat, c.format) << c.dxgi;
            EXPECT_EQ(image.record.numChannels, c.channels) << c.dxgi;
            EXPECT_EQ(image.record.componentType, c.type) << c.dxgi;
            EXPECT_EQ(image.record.kind, layers > 1 ? ImageKind::Array : ImageKind::Plain) << c.dxgi;
            EXPECT_EQ(image.record.numLayers, layers) << c.dxgi;
            // Pixels start after 4 + 124 + 20 = 148 bytes. With flip request 0 they are expected
            // to arrive unchanged, layer after layer.
            EXPECT_EQ(image.data(), file.bytes.substr(148)) << c.dxgi;
        }
    }

    test::LogCapture log;
    DdsFile unknown;
    // 98 is BC7 in the DXGI numbering. The file holds the full 16 bytes of its one block, so the
    // format itself is what gets refused.
    unknown.size(4, 4).dx10(98, 1).pixels(16);
    Loaded image;
    load(image, unknown.bytes);
    EXPECT_FALSE(image.ok);
    EXPECT_EQ(joined(log.errors), "Error: 'x.dds' has an invalid dx10 format.\n");
}

// Every number of the format table: what the reader takes and the writer puts down for the
// same layout and header comes back as the same number (other layouts that the writer gives
// the extension header, such as one or two byte channels, read back as the same layout);
// what only the writer puts down, the reader refuses.
TEST(ImageUtilDDSTest, FormatTableNumbersReadAndWrittenBack)
{
    using H = DDSFormat::Header;
    // The header and number the writer puts down for a record; arrays of two layers always
    // take the extension header.
    struct Written
    {
        H header;
        uint32_t number;
    };
    // Returns false if the writer refuses the record, and also if it describes the pixels by
    // masks, since then there is no number to compare with the table.
    const auto write = [](const ImageData& record, Written& out) {
        DDSHeader header;
        DDSHeaderDX10 dx10;
        bool needsDX10 = false;
        if (!ImageUtil::fillDDSHeader(record, header, dx10, needsDX10) || (header.pixelFormatFlags & 0x4) == 0)
            return false;
        // With the extension header the base header's code is just "DX10", so the number that
        // matters is the DXGI one.
        out = needsDX10 ? Written{H::DX10, dx10.dxgiFormat} : Written{H::Legacy, header.fourCC};
        return true;
    };
    const auto fileOf = [](const DDSFormat& row) {
        DdsFile file;
        file.size(4, 4);
        if (row.header == H::DX10)
            file.dx10(row.code, 2);
        else
            file.set(PfFlags, 0x4).set(FourCC, row.code);
        // The layer size comes from the row's own layout, so the file is complete whichever format
        // the row describes. Extension-header rows get two layers, matching the arrays the writer
        // is given.
        const uint64_t layer = ImageUtil::getTypeMemorySize64(4, 4, 1, row.imageFormat, row.componentType);
        return file.pixels((row.header == H::DX10 ? 2 : 1) * layer).bytes;
    };
    const auto sameLayout = [](const ImageData& record, const DDSFormat& row) {
        return record.imageFormat == row.imageFormat && record.numChannels == row.numChannels &&
               record.componentType == row.componentType;
    };

    // An empty table would let the loop below pass without testing anything.
    ASSERT_GT(DDSFormat::getAll().size(), 20u);
    for (const DDSFormat& row : DDSFormat::getAll()) {
        const std::string what = std::to_string(row.code) + (row.header == H::DX10 ? " (DXGI)" : " (legacy)");
        ASSERT_NE(row.directions, 0) << what;
        Written out{};
        // A row that is not for reading is checked from the writer's side: a record with its
        // layout must produce exactly this number, and a file carrying the number must be refused
        // with one error.
        if ((row.directions & DDSFormat::Read) == 0) {
            ImageData record;
            record.width = record.height = 4;
            record.imageFormat = row.imageFormat;
            record.numChannels = row.numChannels;
            record.componentType = row.componentType;
            // As a plain image the same layout might get the older header; two layers force the
            // extension header this row belongs to.
            if (row.header == H::DX10) {
                record.kind = ImageKind::Array;
                record.numLayers = 2;
            }
            ASSERT_TRUE(write(record, out)) << what;
            EXPECT_EQ(out.header, row.header) << what;
            EXPECT_EQ(out.number, row.code) << what;
            test::LogCapture log;
            Loaded image;
            load(image, fileOf(row));
            EXPECT_FALSE(image.ok) << what;
            EXPECT_EQ(log.errors.size(), 1u) << what;
            continue;
        }
        Loaded image;
        load(image, fileOf(row));
        ASSERT_TRUE(image.ok) << what;
        ASSERT_TRUE(sameLayout(image.record, row)) << what;
        ASSERT_TRUE(write(image.record, out)) << what;
        // Looks up the number that was written, which may differ from the one that was read, and
        // asks that it stand for the same layout.
        const DDSFormat* writtenRow = DDSFormat::findForReading(out.header, out.number);
        ASSERT_NE(writtenRow, nullptr) << what << " written as " << out.number;
        EXPECT_TRUE(sameLayout(image.record, *writtenRow)) << what << " written as " << out.number;
        // The same number is demanded only if the row can be written and the writer chose the same
        // kind of header. BC4 read from ATI1, for example, is written as DXGI 80, so there the
        // layouts alone are compared.
        if (out.header == row.header && (row.directions & DDSFormat::Write) != 0) {
            EXPECT_EQ(out.number, row.code) << what;
        }
    }
}

TEST(ImageUtilDDSTest, ShortFilesFailWithTheirMessages)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        const char* message;
    };
    DdsFile dx10Code;
    // 128 bytes that promise an extension header and then end, so the reader has to check the
    // length again before it reads those 20 bytes.
    dx10Code.size(4, 4).fourCC("DX10");
    DdsFile dx10NoPixels;
    dx10NoPixels.size(4, 4).dx10(28, 1);
    DdsFile truncated;
    // 8 x 8 pixels in DXT1 are four blocks or 32 bytes, so the file is one byte short.
    truncated.size(8, 8).fourCC("DXT1").pixels(31);
    DdsFile wrongMagic;
    wrongMagic.bytes[0] = 'P';
    const Case cases[] = {
        {"empty", "", "Error: Invalid dds file 'x.dds'\n"},
        {"short header", DdsFile().bytes.substr(0, 127), "Error: Invalid dds file 'x.dds'\n"},
        {"wrong magic", wrongMagic.bytes, "Error: Invalid dds file 'x.dds'\n"},
        {"dx10 code without its header", dx10Code.bytes, "Error: Invalid dx10 dds file 'x.dds'\n"},
        {"dx10 header without pixels", dx10NoPixels.bytes, "Error: Corrupt dds image file 'x.dds'.\n"},
        {"one byte missing", truncated.bytes, "Error: Corrupt dds image file 'x.dds'.\n"},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        Loaded image;
        load(image, c.bytes);
        EXPECT_FALSE(image.ok) << c.what;
        EXPECT_EQ(image.record.data, nullptr) << c.what;
        EXPECT_EQ(joined(log.errors), c.message) << c.what;
    }
}

// Headers that announce more than any file holds: every size is computed in 64 bits and the
// announced counts are bounded, so these fail cleanly instead of wrapping past the check.
TEST(ImageUtilDDSTest, CraftedSizesAndCountsAreRefused)
{
    struct Case
    {
        const char* what;
        DdsFile file;
    };
    std::vector<Case> cases;
    // The returned reference points into the vector and the next add() may move its elements. Each
    // chain below therefore finishes its file before another case is added.
    const auto add = [&](const char* what) -> DdsFile& {
        cases.push_back({what, DdsFile()});
        return cases.back().file;
    };
    // 32768 x 32768 RGBA8 is exactly 2^32 bytes: zero in 32-bit arithmetic.
    add("level of 2^32 bytes").size(32768, 32768).rgba8().pixels(64);
    // Two layers of 2^31 bytes: again zero in 32 bits.
    add("layers summing to 2^32").size(32768, 16384).dx10(28, 2).pixels(64);
    // The levels take 2^32 and 2^30 bytes. Each size has to be kept in 64 bits and so does their
    // sum, which 32 bits would cut down to 2^30.
    add("chain summing past 2^32").size(32768, 32768, 2).rgba8().pixels(64);
    // size() writes a mip count of 1, so the count and the caps are overwritten after it.
    add("mip count of 2^32 - 1").size(64, 64).fourCC("DXT1").set(MipCount, 0xFFFFFFFF).set(Caps, 0x401008).pixels(4096);
    // A side of 64 halves down to 1 in seven levels (64, 32, 16, 8, 4, 2, 1). The 4096 bytes would
    // cover the 2744 of the real chain, so the surplus level is what must be caught.
    add("one mip level too many").size(64, 64, 8).fourCC("DXT1").pixels(4096);
    // Leaves out the last 8-byte block, which is the whole 1 x 1 level.
    add("mip levels past the data").size(64, 64, 7).fourCC("DXT1").pixels(2744 - 8);
    add("width past the limit").size(65536, 1).fourCC("DXT1").pixels(4096);
    // A zero side needs no pixel data, so a check of the file length alone would let this header
    // through.
    add("height of zero").size(16, 0).fourCC("DXT1").pixels(128);
    add("width of zero").size(0, 16).rgba8().pixels(128);
    add("volume deeper than the limit")
        .size(4, 4)
        .set(Caps2, 0x200000)
        .set(Depth, 4096)
        .set(Caps, 0x1008)
        .rgba8()
        .pixels(4096);
    // Each slice is 4 * 4 * 4 = 64 bytes; 16 are announced and 15 are present.
    add("volume slices past the data").size(4, 4).set(Caps2, 0x200000).set(Depth, 16).set(Caps, 0x1008).rgba8().pixels(64 * 15);
    add("more layers than the limit").size(4, 4).dx10(28, 2049).pixels(4096);
    add("layers past the data").size(4, 4).dx10(28, 1000).pixels(64 * 999);
    // 0xFE00 is the cube flag 0x200 plus the six face bits. The data stops after five faces.
    add("cube faces past the data").size(4, 4).set(Caps, 0x1008).set(Caps2, 0xFE00).rgba8().pixels(64 * 5);
    // 16384 x 16384 float RGBA with 2048 layers: far past 2^32 even per layer.
    add("huge float array").size(16384, 16384, 15).dx10(2, 2048).pixels(256);

    for (Case& c : cases) {
        test::LogCapture log;
        Loaded image;
        // The path differs from the default, which shows that the message names the file it was
        // given.
        load(image, c.file.bytes, 0, "web.dds");
        EXPECT_FALSE(image.ok) << c.what;
        EXPECT_EQ(image.record.data, nullptr) << c.what;
        EXPECT_EQ(joined(log.errors), "Error: Corrupt dds image file 'web.dds'.\n") << c.what;
    }

    // The largest chain the limits allow is accepted when the file holds it.
    DdsFile full;
    // 256, 64, 16, 4, 1, 1 and 1 blocks of 8 bytes make 2744. The last level is counted from zero,
    // so seven levels give 6.
    full.size(64, 64, 7).fourCC("DXT1").pixels(2744);
    Loaded image;
    load(image, full.bytes);
    EXPECT_TRUE(image.ok);
    EXPECT_EQ(image.record.lastMipLevel, 6u);
    EXPECT_EQ(image.record.dataSize, 2744u);
}

TEST(ImageUtilDDSTest, DroppingTopLevels)
{
    // 64 x 64 DXT1, 7 levels: 2048 + 512 + 128 + 32 + 8 + 8 + 8 bytes.
    DdsFile file;
    file.size(64, 64, 7).fourCC("DXT1");
    std::string chain = patternBytes(2744, 5);
    file.bytes += chain;

    struct Case
    {
        uint32_t skip;
        const char* path;
        // tag goes into the first reserved word and tagLevels into the second.
        uint32_t tag, tagLevels;
        uint32_t size, lastMip;
        size_t offset; // of the kept data in the chain
    };
    // Each dropped level halves the side, lowers the last level by one and moves the start by its
    // size: dropping two gives 64 >> 2 = 16, 6 - 2 = 4 and 2048 + 512 = 2560. A request of 20 ends
    // at the 1 x 1 level, 2744 - 8 = 2736. Under the engine tag a level count of 0 sets no limit,
    // as the tagged rockH.dds case shows.
    const Case cases[] = {
        {0, "rock.dds", 0, 0, 64, 6, 0},
        {2, "rock.dds", 0, 0, 16, 4, 2560},
        {2, "rockH.dds", 0, 0, 32, 5, 2048},        // high-resolution variants keep one more
        {0, "rockH.dds", 0, 0, 64, 6, 0},
        {1, "H.dds", 0, 0, 32, 5, 2048},             // the name must be longer than five characters
        {20, "rock.dds", 0, 0, 1, 0, 2736},          // never past the last level
        {2, "rock.dds", ImageUtil::DDSEngineTag, 1, 32, 5, 2048}, // the tag's level count lowers the request
        {0, "rock.dds", ImageUtil::DDSEngineTag, 1, 64, 6, 0},
        {2, "rock.dds", ImageUtil::DDSEngineTag, 3, 16, 4, 2560}, // a larger count leaves it alone
        {2, "rockH.dds", ImageUtil::DDSEngineTag, 0, 16, 4, 2560}, // with the tag the name does not count
        {2, "rock.dds", 0x12345678, 1, 16, 4, 2560},                // another tag means nothing
    };
    for (const Case& c : cases) {
        // Works on a copy, so the tag of one case does not leak into the next.
        DdsFile tagged = file;
        tagged.set(Reserved0, c.tag).set(Reserved1, c.tagLevels);
        Loaded image;
        load(image, tagged.bytes, c.skip, c.path);
        ASSERT_TRUE(image.ok) << c.path << " skip " << c.skip;
        EXPECT_EQ(image.record.width, c.size) << c.path << " skip " << c.skip;
        EXPECT_EQ(image.record.height, c.size) << c.path << " skip " << c.skip;
        EXPECT_EQ(image.record.lastMipLevel, c.lastMip) << c.path << " skip " << c.skip;
        EXPECT_EQ(image.data(), chain.substr(c.offset)) << c.path << " skip " << c.skip;
    }

    // 256 x 64 with 9 levels and a request of 8: 1 x 1, never a 0 side.
    DdsFile wide;
    wide.size(256, 64, 9).fourCC("DXT1");
    uint32_t total = 0;
    // The shorter side reaches 1 at level 6, and 64 >> 7 would be 0, so both sides are held at 1
    // or more. The nine levels add up to 10952 bytes.
    for (uint32_t level = 0; level < 9; ++level)
        total += ImageUtil::getTypeMemorySize(std::max(1u, 256u >> level), std::max(1u, 64u >> level), 1, IF::BC1,
                                              CT::UNSIGNED_BYTE);
    wide.pixels(total);
    Loaded image;
    load(image, wide.bytes, 8);
    ASSERT_TRUE(image.ok);
    EXPECT_EQ(image.record.width, 1u);
    EXPECT_EQ(image.record.height, 1u);
    EXPECT_EQ(image.record.lastMipLevel, 0u);
    EXPECT_EQ(image.record.dataSize, 8u);
}

TEST(ImageUtilDDSTest, DroppingLevelsOfEveryFaceAndLayer)
{
    // A cube of 4 x 4 RGBA with 3 levels (64 + 16 + 4 bytes per face): dropping one keeps
    // 2 x 2 and 1 x 1 of each face.
    DdsFile cube;
    cube.size(4, 4, 3).set(Caps, 0x401008).set(Caps2, 0xFE00).rgba8();
    std::string expected;
    // The file stores one face after another, each with its full mip chain, so the dropped level
    // has to be cut out six times and not once at the front.
    for (int face = 0; face < 6; ++face) {
        const std::string levels = patternBytes(84, 100 + face);
        cube.bytes += levels;
        expected += levels.substr(64);
    }
    Loaded image;
    load(image, cube.bytes, 1, "x.dds", 1); // flip request 1: a cube is then not flipped
    ASSERT_TRUE(image.ok);
    EXPECT_EQ(image.record.kind, ImageKind::Cube);
    // The six faces do not count as layers.
    EXPECT_EQ(image.record.numLayers, 1u);
    EXPECT_EQ(image.record.width, 2u);
    EXPECT_EQ(image.data(), expected);

    // A volume 4 x 4 x 4 with 3 levels: dropped levels hold all their slices and the depth halves.
    DdsFile volume;
    volume.size(4, 4, 3).set(Caps, 0x401008).set(Caps2, 0x200000).set(Depth, 4).rgba8();
    // Level 0 has 4 slices of 64 bytes, level 1 has 2 slices of 16 and level 2 a single pixel of
    // 4. Dropping level 0 thus removes 256 bytes and leaves 36.
    const std::string chain = patternBytes(256 + 32 + 4, 7);
    volume.bytes += chain;
    Loaded slices;
    load(slices, volume.bytes, 1, "x.dds", 1); // flip request 1: a volume is then not flipped
    ASSERT_TRUE(slices.ok);
    EXPECT_EQ(slices.record.kind, ImageKind::Volume);
    EXPECT_EQ(slices.record.depth, 2u);
    EXPECT_EQ(slices.record.lastMipLevel, 1u);
    EXPECT_EQ(slices.data(), chain.substr(256));
}

TEST(ImageUtilDDSTest, FlipRules)
{
    // One 2 x 2 RGBA level per face: a flipped face has its two rows swapped.
    const auto flippedFace = [](const std::string& face) { return face.substr(8, 8) + face.substr(0, 8); };
    struct Case
    {
        const char* what;
        bool cube;
        // request is the caller's flip request, while tag and tagFlags go into the first and third
        // reserved words of the file.
        uint32_t request, tag, tagFlags;
        bool flipped;
        uint8_t raw;
    };
    // Cubes react the opposite way to plain images: request 1 flips a plain image and leaves a
    // cube alone, and request 0 does the reverse. With the engine tag, flag 1 stops the flip for
    // both, and flag 2 marks the data as raw but lets the flip happen.
    const Case cases[] = {
        {"plain, no request", false, 0, 0, 0, false, 0},
        {"plain, request", false, 1, 0, 0, true, 0},
        {"plain, request 2 is not 1", false, 2, 0, 0, false, 0},
        {"cube, request", true, 1, 0, 0, false, 0},
        {"cube, no request", true, 0, 0, 0, true, 0},
        {"tagged no-flip", false, 1, ImageUtil::DDSEngineTag, 1, false, 0},
        {"tagged no-flip cube", true, 0, ImageUtil::DDSEngineTag, 1, false, 0},
        {"tagged raw", false, 1, ImageUtil::DDSEngineTag, 2, true, 1},
        {"untagged flags mean nothing", false, 1, 0, 3, true, 0},
    };
    for (const Case& c : cases) {
        DdsFile file;
        file.size(2, 2).rgba8().set(Reserved0, c.tag).set(Reserved2, c.tagFlags);
        if (c.cube)
            file.set(Caps, 0x1008).set(Caps2, 0xFE00);
        std::string expected;
        for (int face = 0; face < (c.cube ? 6 : 1); ++face) {
            // Another seed for each face, so faces that changed places would show as well as rows.
            const std::string pixels = patternBytes(16, face + 40);
            file.bytes += pixels;
            expected += c.flipped ? flippedFace(pixels) : pixels;
        }
        Loaded image;
        load(image, file.bytes, 0, "x.dds", c.request);
        ASSERT_TRUE(image.ok) << c.what;
        EXPECT_EQ(image.data(), expected) << c.what;
        EXPECT_EQ(image.record.rawFormatAccepted, c.raw) << c.what;
    }
}

TEST(ImageUtilDDSTest, HeadersTheWriterBuilds)
{
    struct Case
    {
        const char* what;
        IF format;
        uint32_t channels;
        CT type;
        ImageKind kind;
        uint32_t layers;
        // ok is whether the writer accepts the record. For a refused one the loop stops there, and
        // the remaining columns are not checked.
        bool ok, dx10;
        uint32_t fourCC, dxgi;
    };
    // A layout can get a different header depending on its kind: half-float RGBA as a plain image
    // takes the old code 113, while an array needs the extension header whatever its format. The
    // bc5 row passes four channels and still expects ATI2.
    const Case cases[] = {
        {"rg bytes", IF::RG, 2, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, true, true, code("DX10"), 49},
        {"r bytes", IF::R, 1, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, true, true, code("DX10"), 61},
        {"rgba array", IF::RGBA, 4, CT::UNSIGNED_BYTE, ImageKind::Array, 3, true, true, code("DX10"), 28},
        {"bgra array", IF::BGRA, 4, CT::UNSIGNED_BYTE, ImageKind::Array, 2, true, true, code("DX10"), 87},
        {"half r array", IF::R, 1, CT::SIGNED_HALF, ImageKind::Array, 2, true, true, code("DX10"), 54},
        {"float rg array", IF::RG, 2, CT::SIGNED_FLOAT, ImageKind::Array, 2, true, true, code("DX10"), 16},
        {"bc3 array", IF::BC3, 4, CT::UNSIGNED_BYTE, ImageKind::Array, 2, true, true, code("DX10"), 77},
        {"bc4 bytes", IF::BC4, 1, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, true, true, code("DX10"), 80},
        {"bc6", IF::BC6, 3, CT::UNSIGNED_HALF, ImageKind::Plain, 1, true, true, code("DX10"), 95},
        {"array of one layer", IF::RGBA, 4, CT::UNSIGNED_BYTE, ImageKind::Array, 1, false, true, 0, 0},
        {"rgb float array", IF::RGB, 3, CT::SIGNED_FLOAT, ImageKind::Array, 2, false, true, 0, 0},
        {"rgba half", IF::RGBA, 4, CT::SIGNED_HALF, ImageKind::Plain, 1, true, false, 113, 0},
        {"rgba float", IF::RGBA, 4, CT::SIGNED_FLOAT, ImageKind::Plain, 1, true, false, 116, 0},
        {"r half", IF::R, 1, CT::SIGNED_HALF, ImageKind::Plain, 1, true, false, 111, 0},
        {"rg half", IF::RG, 2, CT::SIGNED_HALF, ImageKind::Plain, 1, true, false, 112, 0},
        {"r float", IF::R, 1, CT::SIGNED_FLOAT, ImageKind::Plain, 1, true, false, 114, 0},
        {"rg float", IF::RG, 2, CT::SIGNED_FLOAT, ImageKind::Plain, 1, true, false, 115, 0},
        {"bc1", IF::BC1, 3, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, true, false, code("DXT1"), 0},
        {"bc2", IF::BC2, 4, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, true, false, code("DXT3"), 0},
        {"bc3", IF::BC3, 4, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, true, false, code("DXT5"), 0},
        {"bc5", IF::BC5, 4, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, true, false, code("ATI2"), 0},
        {"bc4 signed", IF::BC4S, 1, CT::SIGNED_BYTE, ImageKind::Plain, 1, true, false, code("BC4S"), 0},
        {"rgb half", IF::RGB, 3, CT::SIGNED_HALF, ImageKind::Plain, 1, false, false, 0, 0},
        {"rgba shorts", IF::RGBA, 4, CT::UNSIGNED_SHORT, ImageKind::Plain, 1, false, false, 0, 0},
        {"etc2", IF::ETC2_RGB, 3, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, false, false, 0, 0},
        {"astc", IF::ASTC4x4, 4, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, false, false, 0, 0},
        {"packed 565", IF::R5G6B5, 3, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, false, false, 0, 0},
        {"packed float", IF::R11G11B10, 3, CT::UNSIGNED_FLOAT, ImageKind::Plain, 1, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        ImageData record;
        record.width = 8;
        record.height = 8;
        record.imageFormat = c.format;
        record.numChannels = c.channels;
        record.componentType = c.type;
        record.kind = c.kind;
        record.numLayers = c.layers;
        DDSHeader header;
        DDSHeaderDX10 dx10;
        // Starts with the opposite of the expected answer, so the check fails if the function
        // leaves the flag untouched.
        bool needsDX10 = !c.dx10;
        EXPECT_EQ(ImageUtil::fillDDSHeader(record, header, dx10, needsDX10), c.ok) << c.what;
        if (!c.ok)
            continue;
        EXPECT_EQ(needsDX10, c.dx10) << c.what;
        EXPECT_EQ(header.fourCC, c.fourCC) << c.what;
        EXPECT_EQ(header.pixelFormatFlags, 0x4u) << c.what;
        EXPECT_EQ(header.size, 124u);
        EXPECT_EQ(header.pixelFormatSize, 32u);
        if (c.dx10) {
            EXPECT_EQ(dx10.dxgiFormat, c.dxgi) << c.what;
            EXPECT_EQ(dx10.resourceDimension, 3u);
            EXPECT_EQ(dx10.arraySize, c.layers);
        }
    }

    // The fields of the base header.
    ImageData bc1;
    bc1.width = 8;
    bc1.height = 12;
    bc1.lastMipLevel = 3;
    bc1.imageFormat = IF::BC1;
    bc1.numChannels = 3;
    bc1.componentType = CT::UNSIGNED_BYTE;
    DDSHeader header;
    DDSHeaderDX10 dx10;
    bool needsDX10 = true;
    ASSERT_TRUE(ImageUtil::fillDDSHeader(bc1, header, dx10, needsDX10));
    EXPECT_FALSE(needsDX10);
    // 0x1007 covers caps, height, width and pixel format, 0x20000 says that the mip count is valid
    // and 0x80000 that the linear size is.
    EXPECT_EQ(header.flags, 0xA1007u);
    // The size of the top level alone: 8 x 12 pixels are 2 x 3 blocks of 8 bytes, 48 in total.
    EXPECT_EQ(header.pitchOrLinearSize, 2u * 8 * 3);
    EXPECT_EQ(header.mipMapCount, 4u);
    // A plain image with mips gets 0x400000 without the complex bit 0x8; the cube below does get
    // that bit.
    EXPECT_EQ(header.caps, 0x401000u);
    EXPECT_EQ(header.width, 8u);
    EXPECT_EQ(header.height, 12u);
    EXPECT_EQ(header.reserved[0], 0u);

    ImageData cube;
    cube.width = cube.height = 4;
    cube.kind = ImageKind::Cube;
    cube.imageFormat = IF::RGBA;
    cube.numChannels = 4;
    cube.componentType = CT::UNSIGNED_BYTE;
    cube.rawFormatAccepted = 1;
    // Reuses the header structs filled for bc1, so the checks below also show that values of an
    // earlier call are replaced.
    ASSERT_TRUE(ImageUtil::fillDDSHeader(cube, header, dx10, needsDX10));
    // Without block compression the linear size bit 0x80000 is absent. The mip count bit stays set
    // even for one level.
    EXPECT_EQ(header.flags, 0x21007u);
    EXPECT_EQ(header.caps, 0x1008u);
    EXPECT_EQ(header.caps2, 0xFE00u);
    EXPECT_EQ(header.mipMapCount, 1u);
    // A raw record makes the writer add the engine tag, and flag 2 in the third word is the one
    // the reader turns back into rawFormatAccepted.
    EXPECT_EQ(header.reserved[0], ImageUtil::DDSEngineTag);
    EXPECT_EQ(header.reserved[1], 0u);
    EXPECT_EQ(header.reserved[2], 2u);
    EXPECT_EQ(header.pixelFormatFlags, 0x41u);
    EXPECT_EQ(header.rgbBitCount, 32u);
    EXPECT_EQ(header.redMask, 0xFFu);
    EXPECT_EQ(header.blueMask, 0xFF0000u);
    EXPECT_EQ(header.alphaMask, 0xFF000000u);
    cube.lastMipLevel = 1;
    ASSERT_TRUE(ImageUtil::fillDDSHeader(cube, header, dx10, needsDX10));
    EXPECT_EQ(header.caps, 0x401008u);
}

TEST_F(DDSFiles, SavedRecordsLoadBackTheSame)
{
    struct Case
    {
        const char* what;
        IF format;
        uint32_t channels;
        CT type;
        ImageKind kind;
        uint32_t layers, depth, lastMip;
        uint8_t raw;
    };
    // The largest last level is 3, which takes the 8 x 8 image down to 1 x 1. The volume is 4 deep
    // and stops at level 2, where its depth is 1.
    const Case cases[] = {
        {"rgba mips", IF::RGBA, 4, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, 1, 3, 0},
        {"bgra", IF::BGRA, 4, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, 1, 0, 0},
        {"rgb", IF::RGB, 3, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, 1, 2, 0},
        {"bgr", IF::BGR, 3, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, 1, 0, 0},
        {"r", IF::R, 1, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, 1, 3, 0},
        {"rg array", IF::RG, 2, CT::UNSIGNED_BYTE, ImageKind::Array, 3, 1, 1, 0},
        {"half", IF::RGBA, 4, CT::SIGNED_HALF, ImageKind::Plain, 1, 1, 1, 0},
        {"float cube", IF::RGBA, 4, CT::SIGNED_FLOAT, ImageKind::Cube, 1, 1, 0, 0},
        {"bc1 mips", IF::BC1, 3, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, 1, 3, 0},
        {"bc2", IF::BC2, 4, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, 1, 0, 0},
        {"bc3 raw", IF::BC3, 4, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, 1, 3, 1},
        {"bc4", IF::BC4, 1, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, 1, 0, 0},
        {"bc5 signed", IF::BC5S, 2, CT::SIGNED_BYTE, ImageKind::Plain, 1, 1, 0, 0},
        {"bc6", IF::BC6, 3, CT::UNSIGNED_HALF, ImageKind::Plain, 1, 1, 1, 0},
        {"bc1 cube", IF::BC1, 3, CT::UNSIGNED_BYTE, ImageKind::Cube, 1, 1, 2, 0},
        {"bc3 array", IF::BC3, 4, CT::UNSIGNED_BYTE, ImageKind::Array, 2, 1, 0, 0},
        {"rgba volume", IF::RGBA, 4, CT::UNSIGNED_BYTE, ImageKind::Volume, 1, 4, 2, 0},
    };
    for (const Case& c : cases) {
        ImageData record;
        record.width = 8;
        record.height = 8;
        record.depth = c.depth;
        record.numLayers = c.layers;
        record.lastMipLevel = c.lastMip;
        record.numChannels = c.channels;
        record.componentType = c.type;
        record.kind = c.kind;
        record.imageFormat = c.format;
        record.hasStoredMips = 1;
        record.rawFormatAccepted = c.raw;
        record.flipRequest = 1; // the writer stores rows as they are
        uint32_t perSurface = 0;
        // Adds up one face or layer. The sides cannot reach zero because 8 >> 3 is 1, but the
        // depth of a plain image would, hence the lower bound of 1. The volume takes 1024 + 128 +
        // 16 = 1168 bytes.
        for (uint32_t level = 0; level <= c.lastMip; ++level)
            perSurface += ImageUtil::getTypeMemorySize(8 >> level, 8 >> level, std::max(1u, c.depth >> level),
                                                       c.format, c.type);
        const std::string pixels = patternBytes(perSurface * c.layers * (c.kind == ImageKind::Cube ? 6 : 1), 9);
        // The record borrows the string's memory, so pixels must outlive the save, and nothing may
        // delete this pointer.
        record.data = reinterpret_cast<uint8_t*>(const_cast<char*>(pixels.data()));
        record.dataSize = static_cast<uint32_t>(pixels.size());

        const std::string file = path("saved.dds");
        ASSERT_TRUE(ImageUtil::saveDDS(file.c_str(), record)) << c.what;
        const std::string bytes = test::readFile(file);
        // Compares from the end of the file, because the header is 128 or 148 bytes long depending
        // on the format and kind.
        EXPECT_EQ(bytes.substr(bytes.size() - pixels.size()), pixels) << c.what;

        Loaded back;
        load(back, bytes, 0, file.c_str(), 0);
        ASSERT_TRUE(back.ok) << c.what;
        const ImageData& r = back.record;
        EXPECT_EQ(r.width, 8u) << c.what;
        EXPECT_EQ(r.height, 8u) << c.what;
        EXPECT_EQ(r.depth, c.depth) << c.what;
        EXPECT_EQ(r.numLayers, c.layers) << c.what;
        EXPECT_EQ(r.lastMipLevel, c.lastMip) << c.what;
        EXPECT_EQ(r.numChannels, c.channels) << c.what;
        EXPECT_EQ(r.componentType, c.type) << c.what;
        EXPECT_EQ(r.kind, c.kind) << c.what;
        EXPECT_EQ(r.imageFormat, c.format) << c.what;
        EXPECT_EQ(r.rawFormatAccepted, c.raw) << c.what;
        // Cubes and volumes come back flipped with flip request 0; load those with request 1.
        if (c.kind == ImageKind::Cube || c.kind == ImageKind::Volume) {
            Loaded unflipped;
            load(unflipped, bytes, 0, file.c_str(), 1);
            EXPECT_EQ(unflipped.data(), pixels) << c.what;
        } else {
            EXPECT_EQ(back.data(), pixels) << c.what;
        }
    }
}

TEST_F(DDSFiles, WriterFailures)
{
    ImageData array;
    array.width = array.height = 4;
    array.kind = ImageKind::Array;
    // An array of one layer is a record for which no header can be built, so the save fails after
    // the file has been opened.
    array.numLayers = 1;
    array.imageFormat = IF::RGBA;
    array.numChannels = 4;
    array.componentType = CT::UNSIGNED_BYTE;
    std::string pixels(64, 'p');
    array.data = reinterpret_cast<uint8_t*>(pixels.data());
    array.dataSize = 64;
    test::LogCapture log;
    const std::string file = path("array.dds");
    EXPECT_FALSE(ImageUtil::saveDDS(file.c_str(), array));
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::file_size(file), 0u); // opened, then left empty

    // Turned into a plain image, the record would get a valid header, so the null data is left as
    // the reason for the refusal. The copy shares the pixel pointer with array until it is
    // cleared.
    ImageData missing = array;
    missing.kind = ImageKind::Plain;
    missing.data = nullptr;
    EXPECT_FALSE(ImageUtil::saveDDS(path("missing.dds").c_str(), missing));
    EXPECT_FALSE(ImageUtil::saveDDS(path("no/such/folder/x.dds").c_str(), array));
    EXPECT_FALSE(ImageUtil::saveDDS(nullptr, array));
    EXPECT_TRUE(log.errors.empty()) << "the writer prints nothing";
}

TEST_F(DDSFiles, UncompressedFilesOfImageMagick)
{
    if (!test::haveTool("convert"))
        GTEST_SKIP() << "ImageMagick is not installed";
    const std::string rgb = patternBytes(8 * 8 * 3, 11);
    ASSERT_TRUE(test::writeFile(path("in.rgb"), rgb));
    ASSERT_TRUE(magick("-size 8x8 -depth 8 rgb:in.rgb -define dds:compression=none rgb.dds"));

    Loaded image;
    ASSERT_TRUE(loadFile(image, "rgb.dds"));
    EXPECT_EQ(image.record.imageFormat, IF::BGR); // ImageMagick stores blue first
    EXPECT_EQ(image.record.numChannels, 3u);
    EXPECT_EQ(image.record.componentType, CT::UNSIGNED_BYTE);
    EXPECT_EQ(image.record.width, 8u);
    EXPECT_EQ(image.record.lastMipLevel, 3u); // its default mip chain: 8, 4, 2, 1
    // Three bytes for each of the 64, 16, 4 and 1 pixels of the chain.
    EXPECT_EQ(image.record.dataSize, 192u + 48 + 12 + 3);
    std::string bgr = rgb;
    for (size_t i = 0; i < bgr.size(); i += 3)
        std::swap(bgr[i], bgr[i + 2]);
    // Just the top level can be predicted from the input; the smaller ones depend on how
    // ImageMagick scales down.
    EXPECT_EQ(image.data().substr(0, 192), bgr);

    Loaded flipped;
    ASSERT_TRUE(loadFile(flipped, "rgb.dds", 0, 1));
    // A row is 8 pixels of 3 bytes, so 24 bytes are moved as one unit.
    EXPECT_EQ(flipped.data().substr(0, 192), flipRows(bgr, 24));

    const std::string rgba = patternBytes(8 * 8 * 4, 12);
    ASSERT_TRUE(test::writeFile(path("in.rgba"), rgba));
    // With mipmaps=0 the file has a single level, so the whole data can be compared below.
    ASSERT_TRUE(magick("-size 8x8 -depth 8 rgba:in.rgba -define dds:compression=none -define dds:mipmaps=0 rgba.dds"));
    Loaded alpha;
    ASSERT_TRUE(loadFile(alpha, "rgba.dds"));
    EXPECT_EQ(alpha.record.imageFormat, IF::BGRA);
    EXPECT_EQ(alpha.record.numChannels, 4u);
    EXPECT_EQ(alpha.record.lastMipLevel, 0u);
    std::string bgra = rgba;
    for (size_t i = 0; i < bgra.size(); i += 4)
        std::swap(bgra[i], bgra[i + 2]);
    EXPECT_EQ(alpha.data(), bgra);
}

TEST_F(DDSFiles, BlockFilesOfImageMagick)
{
    if (!test::haveTool("convert"))
        GTEST_SKIP() << "ImageMagick is not installed";
    // Noise, so that any misplaced pixel row shows.
    ASSERT_TRUE(test::writeFile(path("noise.rgb"), patternBytes(64 * 64 * 3, 13)));
    // Six mipmaps besides the full image make the seven levels of a 64 x 64 chain.
    ASSERT_TRUE(magick("-size 64x64 -depth 8 rgb:noise.rgb -define dds:compression=dxt1 -define dds:mipmaps=6 "
                       "dxt1.dds"));
    const std::string file = test::readFile(path("dxt1.dds"));
    // Confirms the file's layout first, since the offsets used below rest on this exact size.
    ASSERT_EQ(file.size(), 128u + 2744);

    Loaded full;
    ASSERT_TRUE(loadFile(full, "dxt1.dds"));
    EXPECT_EQ(full.record.imageFormat, IF::BC1);
    EXPECT_EQ(full.record.numChannels, 3u);
    EXPECT_EQ(full.record.lastMipLevel, 6u);
    EXPECT_EQ(full.data(), file.substr(128));
    // Our decoding of the loaded blocks matches ImageMagick's own up to rounding.
    EXPECT_LE(largestDifference(decodeBC1(full.data(), 64, 64), magickPixels("dxt1.dds", "rgb")), 4);

    Loaded reduced;
    ASSERT_TRUE(loadFile(reduced, "dxt1.dds", 2));
    EXPECT_EQ(reduced.record.width, 16u);
    EXPECT_EQ(reduced.record.height, 16u);
    EXPECT_EQ(reduced.record.lastMipLevel, 4u);
    EXPECT_EQ(reduced.data(), file.substr(128 + 2048 + 512));

    // Flipped on load, the blocks decode to ImageMagick's picture upside down.
    Loaded flipped;
    ASSERT_TRUE(loadFile(flipped, "dxt1.dds", 0, 1));
    ASSERT_TRUE(magick("dxt1.dds -flip -depth 8 flipped.rgb"));
    // Cuts out the 2048 bytes of the top level. Flipping blocks means reversing the index rows
    // inside each block as well as the block rows, and noise shows an error in either.
    EXPECT_LE(largestDifference(decodeBC1(flipped.data().substr(0, 2048), 64, 64),
                                test::readFile(path("flipped.rgb"))),
              4);

    ASSERT_TRUE(test::writeFile(path("noise.rgba"), patternBytes(16 * 16 * 4, 14)));
    ASSERT_TRUE(magick("-size 16x16 -depth 8 rgba:noise.rgba -define dds:compression=dxt5 dxt5.dds"));
    Loaded dxt5;
    ASSERT_TRUE(loadFile(dxt5, "dxt5.dds"));
    EXPECT_EQ(dxt5.record.imageFormat, IF::BC3);
    EXPECT_EQ(dxt5.record.numChannels, 4u);
    EXPECT_EQ(dxt5.record.lastMipLevel, 4u);
    // 16, 4, 1, 1 and 1 blocks of 16 bytes: the levels of 4 x 4 and below still take a whole block
    // each.
    EXPECT_EQ(dxt5.record.dataSize, 256u + 64 + 16 + 16 + 16);
    EXPECT_EQ(dxt5.data(), test::readFile(path("dxt5.dds")).substr(128));
}

TEST_F(DDSFiles, SavedFilesOpenInImageMagick)
{
    if (!test::haveTool("convert"))
        GTEST_SKIP() << "ImageMagick is not installed";
    // ImageMagick 6 takes every 24- and 32-bit file as blue first whatever the masks say, so
    // it hands back the stored bytes in its B, G, R order; the masks themselves are checked by
    // loading the files back above.
    struct Case
    {
        IF format;
        uint32_t channels;
        const char* layout;
    };
    const Case cases[] = {{IF::RGBA, 4, "bgra"}, {IF::BGRA, 4, "bgra"}, {IF::RGB, 3, "bgr"}, {IF::BGR, 3, "bgr"}};
    for (const Case& c : cases) {
        const std::string pixels = patternBytes(4 * 4 * c.channels, 15);
        ImageData record;
        record.width = record.height = 4;
        record.numChannels = c.channels;
        record.componentType = CT::UNSIGNED_BYTE;
        record.imageFormat = c.format;
        record.data = reinterpret_cast<uint8_t*>(const_cast<char*>(pixels.data()));
        record.dataSize = static_cast<uint32_t>(pixels.size());
        // Each case overwrites the same file, so it must be checked before the next one is
        // written.
        ASSERT_TRUE(ImageUtil::saveDDS(path("saved.dds").c_str(), record));
        EXPECT_EQ(test::runCommand("identify -format %wx%h '" + path("saved.dds") + "'"), "4x4");
        EXPECT_EQ(magickPixels("saved.dds", c.layout), pixels) << PixelFormatUtil::getImageFormatName(c.format);
    }

    // Blocks that ImageMagick made, saved again, decode as before.
    ASSERT_TRUE(test::writeFile(path("noise.rgb"), patternBytes(16 * 16 * 3, 16)));
    ASSERT_TRUE(magick("-size 16x16 -depth 8 rgb:noise.rgb -define dds:compression=dxt1 source.dds"));
    Loaded source;
    ASSERT_TRUE(loadFile(source, "source.dds"));
    // The record still belongs to source, which frees it at the end of the test. It was loaded
    // with flip request 0, so its blocks go back in the order they came from the file.
    ASSERT_TRUE(ImageUtil::saveDDS(path("again.dds").c_str(), source.record));
    // Compares decoded pixels and not file bytes, because the two writers may fill the header
    // differently.
    EXPECT_EQ(magickPixels("again.dds", "rgb"), magickPixels("source.dds", "rgb"));
}
