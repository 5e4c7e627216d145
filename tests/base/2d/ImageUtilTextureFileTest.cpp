/*
 * Checks that images survive being written to a texture file and read back, and that unsupported
 * or damaged input yields a logged error and no image. FileSpec and makeFile lay out file bytes by
 * hand, so the loader is tested on data the writer never touched, while the save tests inspect the
 * written header by offset before loading it again. Sizes on both sides come from
 * ImageUtil::getTypeMemorySize, and pixels mostly from a repeated pattern. Log captures are opened
 * before the call under test, so the counted errors belong to that call.
 */
#include "base/2d/ImageUtilTextureFile.h"

#include "base/2d/ImageUtil.h"
#include "tests/base/2d/ImageTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace
{
using IF = ImageFormat;
using CT = ImageComponentType;
using test::OwnedImage;

// Copies four bytes out instead of casting the pointer, since string data has no promised uint32_t
// alignment. The result is in the host's byte order, the same order putU32 writes. Nothing checks
// the range here: the caller must know that offset + 4 lies inside the string.
uint32_t u32At(const std::string& bytes, size_t offset)
{
    uint32_t v = 0;
    memcpy(&v, bytes.data() + offset, 4);
    return v;
}

void putU32(std::string& bytes, uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); }

// A file laid out by hand, independently of the writer.
struct FileSpec
{
    // The defaults describe a valid single-level 4 x 4 RGBA byte image, which needs 4 * 4 * 4 = 64
    // bytes. The pixels start out empty, so a test that wants a loadable file must fill them to
    // match the other fields.
    uint32_t version = 4;
    uint32_t width = 4, height = 4, depth = 1, channels = 4, lastMip = 0, layers = 1, flags = 0;
    // The format is the number stored for the pixel layout, for example 5 for RGBA, 18 for
    // ETC2_RGB and 34 for BC1. A type of 0 leaves the component type to the default of that row.
    uint32_t format = 5, flip = 0, type = 0;
    bool zlib = false;
    std::string pixels;
};

std::string zlibCompress(const std::string& plain)
{
    // The bound is the worst case for this input. compress2 replaces length with the size it
    // really used, and the resize below cuts the string to it; without that the payload would end
    // in zero bytes.
    uLongf length = compressBound(plain.size());
    std::string out(length, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(plain.data()),
                        plain.size(), 9),
              Z_OK);
    out.resize(length);
    return out;
}

std::string makeFile(const FileSpec& s)
{
    // The payload has to exist before the header is written, because the header stores its packed
    // size near the front and the unpacked size at its end.
    const std::string payload = s.zlib ? zlibCompress(s.pixels) : s.pixels;
    std::string bytes = "BX2D";
    // The order of this list is the file layout. After the four ID bytes come the version at
    // offset 4, the stored size at 8, width at 12, height at 16, depth at 20, channels at 24, last
    // mip at 28, layers at 32, flags at 36, format at 40 and flip at 44. The offsets given to
    // u32At in the tests depend on it.
    for (uint32_t v : {s.version, uint32_t(payload.size()), s.width, s.height, s.depth, s.channels, s.lastMip,
                       s.layers, s.flags, s.format, s.flip})
        putU32(bytes, v);
    // Version 3 has no type field, so all that follows sits four bytes earlier: the compression
    // byte at 48 instead of 52, the plain size at 52 instead of 56, and the payload at 56 instead
    // of 60.
    if (s.version != 3)
        putU32(bytes, s.type);
    bytes += s.zlib ? '\1' : '\0';
    // Three filler bytes after the one-byte compression flag bring the plain size back to a
    // multiple of four.
    bytes += std::string(3, '\0');
    putU32(bytes, uint32_t(s.pixels.size()));
    return bytes + payload;
}

// Adds up the bytes of one surface from the top level through lastMip, inclusive. Callers multiply
// by the number of layers or cube faces. An 8 x 8 BC1 chain with lastMip 3 gives 32 + 8 + 8 + 8 =
// 56, as the levels below 4 x 4 still take a whole block.
uint64_t chainBytes(uint32_t w, uint32_t h, uint32_t lastMip, IF format, CT type)
{
    uint64_t total = 0;
    // Each side is held at 1, because a non-square image runs out of one side first: 16 x 8 with
    // lastMip 4 ends with 1 x 1, where 8 >> 4 would give 0.
    for (uint32_t l = 0; l <= lastMip; ++l)
        total += ImageUtil::getTypeMemorySize(std::max(1u, w >> l), std::max(1u, h >> l), 1, format, type);
    return total;
}

// The name supplies the suffix, the text of the messages and the H rule for skipped levels. The
// pixels come from bytes, so no file of that name has to exist.
bool load(const std::string& name, const std::string& bytes, OwnedImage& record, uint32_t skip = 0)
{
    return ImageUtil::loadTextureFile(name.c_str(), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                      record, skip);
}

void expectSameImage(const ImageData& a, const ImageData& b)
{
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.depth, b.depth);
    EXPECT_EQ(a.numLayers, b.numLayers);
    EXPECT_EQ(a.lastMipLevel, b.lastMipLevel);
    EXPECT_EQ(a.numChannels, b.numChannels);
    EXPECT_EQ(a.componentType, b.componentType);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.imageFormat, b.imageFormat);
    // This must stop the helper when the sizes differ, otherwise the memcmp below could read past
    // the shorter buffer. ASSERT leaves only this function, so the calling test goes on with its
    // next case.
    ASSERT_EQ(a.dataSize, b.dataSize);
    EXPECT_EQ(memcmp(a.data, b.data, a.dataSize), 0);
}

using TextureFileTest = test::ImageFileTest;
} // namespace

TEST(TextureFileFormat, Recognition)
{
    FileSpec spec;
    spec.pixels = std::string(64, 'p');
    const std::string file = makeFile(spec);
    const auto* data = reinterpret_cast<const uint8_t*>(file.data());
    // 56 bytes is the length of the version 3 header and the least that is recognized, although
    // this file is version 4 with a 60-byte header. One byte less fails, and so does a start
    // shifted by one, where the ID no longer matches.
    EXPECT_TRUE(ImageUtil::isTextureFile(data, 56));
    EXPECT_FALSE(ImageUtil::isTextureFile(data, 55));
    EXPECT_FALSE(ImageUtil::isTextureFile(data + 1, 60));
    EXPECT_FALSE(ImageUtil::isTextureFile(nullptr, 100));

    // Only the last suffix counts and its case does not: "dir.png/rock.Ast" passes, while
    // "a.ast.png" fails. A bare "ast" without a dot and the longer "a.astc" are refused too.
    for (const char* name : {"a.pvr", "a.ETC", "dir.png/rock.Ast", "x.DXT"})
        EXPECT_TRUE(ImageUtil::hasTextureFileExtension(name)) << name;
    for (const char* name : {"a.png", "a.ast.png", "ast", "a.astc", ""})
        EXPECT_FALSE(ImageUtil::hasTextureFileExtension(name)) << name;
    EXPECT_FALSE(ImageUtil::hasTextureFileExtension(nullptr));
}

// Every layout the file holds, through the writer and back, compressed rows and raw rows.
TEST_F(TextureFileTest, SavesAndLoadsBackIdentically)
{
    struct Case
    {
        IF format;
        uint32_t channels;
        CT type;
        ImageKind kind;
        uint32_t layers, width, height, lastMip;
        uint32_t formatIndex;
        bool zlib;
    };
    const Case cases[] = {
        {IF::RGBA, 4, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, 16, 8, 4, 5, true},
        {IF::R, 1, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, 5, 3, 2, 1, true},
        {IF::RGBA, 4, CT::SIGNED_HALF, ImageKind::Array, 3, 8, 8, 3, 5, true},
        {IF::UNKNOWN, 3, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, 4, 4, 0, 3, true},
        {IF::R5G6B5, 3, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, 8, 4, 3, 7, true},
        {IF::R11G11B10, 3, CT::UNSIGNED_FLOAT, ImageKind::Cube, 1, 4, 4, 2, 33, true},
        {IF::BC1, 3, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, 16, 16, 4, 34, true},
        {IF::BC2, 4, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, 8, 8, 0, 35, true},
        {IF::BC5S, 2, CT::SIGNED_BYTE, ImageKind::Plain, 1, 8, 4, 1, 40, true},
        {IF::PVRTC1_4BPP_RGBA, 4, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, 32, 32, 5, 13, false},
        {IF::ETC2_RGB, 3, CT::UNSIGNED_BYTE, ImageKind::Cube, 1, 16, 16, 4, 18, false},
        {IF::EAC_RG_S, 2, CT::UNSIGNED_BYTE, ImageKind::Array, 2, 12, 4, 2, 17, false},
        {IF::ASTC6x6, 1, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, 7, 7, 2, 24, false},
        {IF::ASTC12x12, 4, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, 30, 20, 4, 32, false},
    };
    int n = 0;
    // The counter n serves as trace label and pattern seed first and is raised only while the file
    // name is built, so each case gets different pixels and its own file.
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        OwnedImage saved;
        saved.imageFormat = c.format;
        saved.numChannels = c.channels;
        saved.componentType = c.type;
        saved.kind = c.kind;
        saved.numLayers = c.layers;
        saved.width = c.width;
        saved.height = c.height;
        saved.lastMipLevel = c.lastMip;
        // An UNKNOWN format has no size of its own. The case that uses it has three byte channels,
        // so its pixels are sized as RGB, which is also what the loader reports afterwards.
        const IF sizeFormat = c.format == IF::UNKNOWN ? IF::RGB : c.format;
        const uint64_t surfaces = (c.kind == ImageKind::Cube ? 6 : 1) * c.layers;
        // One full mip chain per surface, with six surfaces for a cube. The 7 x 7 ASTC6x6 case
        // needs 2 x 2 blocks for its top level and one block for each of the next two: 64 + 16 +
        // 16 = 96 bytes.
        saved.setBytes(test::repeatPattern(chainBytes(c.width, c.height, c.lastMip, sizeFormat, c.type) * surfaces, n));

        const std::string name = path("t" + std::to_string(n++) + ".ast");
        ASSERT_TRUE(ImageUtil::saveTextureFile(name.c_str(), saved, false));
        const std::string file = test::readFile(name);
        ASSERT_GE(file.size(), 60u);
        EXPECT_EQ(file.substr(0, 4), "BX2D");
        EXPECT_EQ(u32At(file, 4), 4u);
        EXPECT_EQ(u32At(file, 8), file.size() - 60);
        // A cube is stored as six layers with flag bit 1 set, though the record says one layer. An
        // array stores its layer count and leaves the flag clear, so the flag is what tells the
        // two apart on loading.
        EXPECT_EQ(u32At(file, 32), c.kind == ImageKind::Cube ? 6u : c.layers);
        EXPECT_EQ(u32At(file, 36), c.kind == ImageKind::Cube ? 1u : 0u);
        EXPECT_EQ(u32At(file, 40), c.formatIndex);
        EXPECT_EQ(u32At(file, 48), static_cast<uint32_t>(c.type));
        // In these cases the plain pixel formats and the BC formats are packed with zlib, while
        // PVRTC, ETC2, EAC and ASTC go out as they are. For the latter the bytes from offset 60
        // must equal the image.
        EXPECT_EQ(file[52], c.zlib ? 1 : 0);
        EXPECT_EQ(u32At(file, 56), saved.dataSize);
        if (!c.zlib) {
            EXPECT_EQ(file.substr(60), saved.bytes());
        }

        OwnedImage loaded;
        ASSERT_TRUE(load(name, file, loaded));
        EXPECT_EQ(loaded.hasStoredMips, 1);
        if (c.format == IF::UNKNOWN)
            saved.imageFormat = IF::RGB; // saved under the row of its channel count
        expectSameImage(loaded, saved);
    }
}

// Version 3 files (no component type field) as the older tools wrote them, both payload forms.
TEST(TextureFileFormat, ReadsVersion3AndVersion4ByHand)
{
    const std::string pixels = test::repeatPattern(chainBytes(8, 8, 3, IF::BC1, CT::UNSIGNED_BYTE), 3);
    // Version 7 is laid out like version 4, which shows that only version 3 selects the shorter
    // header. The type is left at 0 here, so the expected UNSIGNED_BYTE comes from the BC1 row.
    for (uint32_t version : {3u, 4u, 7u}) {
        for (bool zlib : {false, true}) {
            SCOPED_TRACE(version * 10 + zlib);
            FileSpec spec;
            spec.version = version;
            spec.width = spec.height = 8;
            spec.lastMip = 3;
            spec.channels = 3;
            spec.format = 34;
            spec.zlib = zlib;
            spec.pixels = pixels;
            OwnedImage record;
            ASSERT_TRUE(load("old.dxt", makeFile(spec), record));
            EXPECT_EQ(record.imageFormat, IF::BC1);
            EXPECT_EQ(record.componentType, CT::UNSIGNED_BYTE);
            EXPECT_EQ(record.kind, ImageKind::Plain);
            EXPECT_EQ(record.lastMipLevel, 3u);
            EXPECT_EQ(record.bytes(), pixels);
        }
    }
    // A stored component type wins over the row's default.
    FileSpec spec;
    spec.type = static_cast<uint32_t>(CT::SIGNED_FLOAT);
    // Row 5 has four channels, and a float component takes four bytes, so each pixel takes 16
    // bytes: 4 * 4 * 16 = 256. If the type field were ignored, 64 bytes would be expected instead.
    spec.pixels = std::string(4 * 4 * 16, 'f');
    OwnedImage record;
    ASSERT_TRUE(load("f.pvr", makeFile(spec), record));
    EXPECT_EQ(record.componentType, CT::SIGNED_FLOAT);
    EXPECT_EQ(record.dataSize, 256u);
}

TEST(TextureFileFormat, NamesAndHeadersThatAreRefused)
{
    FileSpec spec;
    spec.pixels = std::string(64, 'x');
    const std::string good = makeFile(spec);
    struct Case
    {
        std::string name;
        std::string bytes;
        const char* message;
    };
    // With the version changed to 3, these 56 bytes are a complete header. The stored size still
    // says 64 while no payload follows, so the file passes recognition and is reported as corrupt
    // instead.
    std::string v3Empty = good.substr(0, 56);
    v3Empty[4] = 3;
    // 58 bytes pass the 56-byte minimum but do not hold a whole version 4 header. This gives the
    // same message as a wrong ID.
    std::string v4Short = good.substr(0, 58);
    FileSpec noChannels = spec;
    noChannels.channels = 0;
    FileSpec etcFlipped = spec;
    etcFlipped.format = 18;
    etcFlipped.channels = 3;
    etcFlipped.flip = 1;
    etcFlipped.pixels = std::string(8, 'e');
    // Format 0 with a flip request is refused with the message for compressed textures, even
    // though the block format case above is the one it describes.
    FileSpec unknownFlipped = spec;
    unknownFlipped.format = 0;
    unknownFlipped.flip = 1;
    const Case cases[] = {
        {"rock.png", good, "Error: Failed to load image (file suffix not recognized)\n"},
        {"rock", good, "Error: Failed to load image (file suffix not recognized)\n"},
        {"rock.ast", good.substr(0, 55), "Error: Invalid texture file 'rock.ast' (header ID mismatch)\n"},
        {"rock.ast", "BX2E" + good.substr(4), "Error: Invalid texture file 'rock.ast' (header ID mismatch)\n"},
        {"rock.ast", v4Short, "Error: Invalid texture file 'rock.ast' (header ID mismatch)\n"},
        {"rock.ast", v3Empty, "Error: Corrupt texture file 'rock.ast'.\n"},
        {"rock.ast", makeFile(noChannels), "Error: Failed to load image (texture format not recognized)\n"},
        {"rock.etc", makeFile(etcFlipped),
         "Error: Failed to load image (vertical flipping for compressed texture not supported)\n"},
        {"rock.etc", makeFile(unknownFlipped),
         "Error: Failed to load image (vertical flipping for compressed texture not supported)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + std::to_string(c.bytes.size()));
        test::LogCapture capture;
        OwnedImage record;
        EXPECT_FALSE(load(c.name, c.bytes, record));
        EXPECT_EQ(record.data, nullptr);
        ASSERT_EQ(capture.errors.size(), 1u);
        EXPECT_EQ(capture.errors[0], c.message);
    }
    OwnedImage record;
    EXPECT_TRUE(load("rock.AST", good, record));
}

// Outside bytes: sizes, counts and indices past what the data can hold, damaged zlib streams.
TEST(TextureFileFormat, CorruptFilesFailWithoutAnImage)
{
    FileSpec base;
    base.width = base.height = 16;
    base.lastMip = 4;
    base.pixels = test::repeatPattern(chainBytes(16, 16, 4, IF::RGBA, CT::UNSIGNED_BYTE), 1);
    base.zlib = true;
    const std::string good = makeFile(base);

    std::vector<std::pair<std::string, std::string>> cases;
    // Changes the fields before the file is built, so the stored and plain sizes are computed
    // again from the changed pixels. Each variant is therefore consistent in its lengths and wrong
    // only in what was changed. Size fields that lie are made further down by patching finished
    // bytes.
    const auto variant = [&](const char* what, auto change) {
        FileSpec s = base;
        change(s);
        cases.emplace_back(what, makeFile(s));
    };
    variant("format index 41", [](FileSpec& s) { s.format = 41; });
    variant("component type 9", [](FileSpec& s) { s.type = 9; });
    variant("zero width", [](FileSpec& s) { s.width = 0; });
    // At four bytes a pixel this width gives rows of 0x40000000 * 4 = 2^32 bytes, which is 0 in
    // 32-bit arithmetic. The size must be worked out in a wider type or be checked for overflow.
    variant("huge width", [](FileSpec& s) { s.width = 0x40000000; });
    variant("huge height", [](FileSpec& s) { s.height = 0xFFFFFFFF; });
    // A side of 16 halves to 8, 4, 2 and 1, so 4 is the highest last level and 5 is one too many.
    variant("mips past the size", [](FileSpec& s) { s.lastMip = 5; });
    // Adding one to get the level count wraps to 0 here, which would look like an image without
    // levels.
    variant("mips wrapping", [](FileSpec& s) { s.lastMip = 0xFFFFFFFF; });
    variant("zero layers", [](FileSpec& s) { s.layers = 0; });
    variant("huge layers", [](FileSpec& s) { s.layers = 0x10000000; });
    variant("five channels", [](FileSpec& s) { s.channels = 5; });
    // The chain needs (256 + 64 + 16 + 4 + 1) * 4 = 1364 bytes. Here both the stream and the plain
    // size field agree on 1363, so only a comparison with the image's own size can notice.
    variant("missing pixels", [](FileSpec& s) { s.pixels.resize(s.pixels.size() - 1); });
    variant("array without its layers", [](FileSpec& s) { s.layers = 2; });
    variant("cube without its faces", [](FileSpec& s) { s.flags = 1; });
    variant("raw and short", [](FileSpec& s) {
        s.zlib = false;
        s.pixels.resize(100);
    });
    {
        std::string s = good;
        s[8] = static_cast<char>(s[8] + 1); // stored size one past the data
        cases.emplace_back("stored size past the end", s);
        s = good;
        // Deflate expands by at most about 1032 to 1, so a payload that packs 1364 bytes can never
        // reach this size. The field can be refused from the stored size alone.
        const uint32_t plain = 0xF0000000u; // far more than the stream could inflate to
        memcpy(s.data() + 56, &plain, 4);
        cases.emplace_back("plain size past the inflate ratio", s);
        s = good;
        // The last four bytes of a zlib stream are its checksum, so this hits the packed data just
        // before it. The damage shows either while decoding or when the checksum is compared.
        s[s.size() - 10] ^= 0x55;
        cases.emplace_back("damaged stream", s);
        s = good;
        // The first two payload bytes, read as one big-endian number, must be divisible by 31.
        // Turning this bit over moves the number by 32, which always breaks that.
        s[61] ^= 0x20; // the zlib header's check bits
        cases.emplace_back("damaged zlib header", s);
        s = good;
        const uint32_t smaller = uint32_t(base.pixels.size() - 4);
        memcpy(s.data() + 56, &smaller, 4);
        cases.emplace_back("plain size below the image", s);
    }
    // Begins at 56, where the ID check still passes but the header is four bytes short, and then
    // cuts through the payload. Each of these files is shorter than its header claims.
    for (size_t cut = 56; cut < good.size(); cut += 7)
        cases.emplace_back("cut at " + std::to_string(cut), good.substr(0, cut));

    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        test::LogCapture capture;
        OwnedImage record;
        EXPECT_FALSE(load("bad.ast", bytes, record));
        EXPECT_EQ(record.data, nullptr);
        EXPECT_EQ(capture.errors.size(), 1u);
    }
    OwnedImage record;
    EXPECT_TRUE(load("good.ast", good, record));
}

TEST(TextureFileFormat, FlipFlagTurnsPlainLevelsUpsideDown)
{
    FileSpec spec;
    spec.width = 2;
    spec.height = 4;
    spec.lastMip = 1;
    spec.format = 1; // R
    spec.channels = 1;
    spec.flip = 1;
    spec.zlib = true;
    // Rows are two bytes wide at the top level and one byte at the next. Each level is turned over
    // by itself: ab, cd, ef, gh becomes gh, ef, cd, ab, and A, B becomes B, A. Reversing all the
    // pixels as one block would mix the levels.
    spec.pixels = "abcdefgh" + std::string("AB");
    OwnedImage record(0);
    ASSERT_TRUE(load("flip.pvr", makeFile(spec), record));
    EXPECT_EQ(record.bytes(), "ghefcdab" + std::string("BA"));
}

// A 1024 x 1024 chain of 11 levels, asked for two levels fewer.
TEST(TextureFileFormat, DropsTopLevelsOnRequest)
{
    const IF format = IF::ETC2_RGB;
    std::vector<std::string> levels;
    std::string pixels;
    for (uint32_t l = 0; l <= 10; ++l) {
        levels.push_back(test::repeatPattern(ImageUtil::getTypeMemorySize(1024 >> l, 1024 >> l, 1, format,
                                                                          CT::UNSIGNED_BYTE),
                                             l));
        pixels += levels.back();
    }
    // Joins the levels from the given one to the last, which is what must remain after the larger
    // ones are dropped. For lastMip 8 the test asks for tail(10 - 8), so levels 0 and 1 are gone.
    const auto tail = [&](uint32_t from) {
        std::string t;
        for (uint32_t l = from; l <= 10; ++l)
            t += levels[l];
        return t;
    };
    struct Case
    {
        const char* name;
        uint32_t flags, skip, size, lastMip;
    };
    // A name ending in H before the suffix and flag value 2 each take one off the requested skip:
    // 2 becomes 1 and leaves 512. The H in a directory name has no effect. A skip of 30 stops at
    // the last level, leaving 1 x 1 with lastMip 0.
    const Case cases[] = {
        {"rock.etc", 0, 2, 256, 8},   {"rockH.etc", 0, 2, 512, 9}, {"rock.etc", 2, 2, 512, 9},
        {"rock.etc", 0, 0, 1024, 10}, {"rockH.etc", 0, 1, 1024, 10}, {"rock.etc", 0, 30, 1, 0},
        {"H.etc", 0, 1, 1024, 10},     {"dir.H/rock.etc", 0, 1, 512, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " skip " + std::to_string(c.skip) + " flags " + std::to_string(c.flags));
        FileSpec spec;
        spec.width = spec.height = 1024;
        spec.lastMip = 10;
        spec.format = 18;
        spec.channels = 3;
        spec.flags = c.flags;
        spec.pixels = pixels;
        OwnedImage record;
        ASSERT_TRUE(load(c.name, makeFile(spec), record, c.skip));
        EXPECT_EQ(record.width, c.size);
        EXPECT_EQ(record.height, c.size);
        EXPECT_EQ(record.lastMipLevel, c.lastMip);
        EXPECT_TRUE(record.bytes() == tail(10 - c.lastMip));
    }

    // The header step on its own hands back the skip it applied.
    TextureFileHeader header = {};
    header.width = header.height = 1024;
    header.lastMipLevel = 10;
    header.numChannels = 3;
    header.numLayers = 1;
    header.formatIndex = 18;
    header.flags = 2;
    ImageData record;
    // The skip goes in as a request and comes back as what was applied. Flag 2 lowers 3 to 2, and
    // the width becomes 1024 >> 2 = 256. A caller must use the returned value to find the first
    // kept level.
    uint32_t skip = 3;
    ASSERT_TRUE(ImageUtil::parseTextureFileHeader(header, record, "x.etc", skip));
    EXPECT_EQ(skip, 2u);
    EXPECT_EQ(record.width, 256u);
}

TEST_F(TextureFileTest, SavingChoosesTheRowOrRefuses)
{
    struct Case
    {
        IF format;
        uint32_t channels;
        ImageKind kind;
        uint32_t depth, flip;
        int formatIndex; // -1: refused
        const char* message;
    };
    const char* notSupported = "Error: Failed to save image (texture format not supported)\n";
    const char* noFlip = "Error: Failed to save image (vertical flipping for compressed texture not supported)\n";
    // Apart from ASTC, which is accepted here with either three or four channels, the channel
    // count must fit the format: RGBA with 3 or BC1 with 4 is refused. An UNKNOWN format is chosen
    // by channel count, so 4 gives row 5 and 2 gives row 2, while 0 finds nothing.
    const Case cases[] = {
        {IF::RGBA, 4, ImageKind::Plain, 1, 0, 5, nullptr},
        {IF::ASTC6x6, 3, ImageKind::Plain, 1, 0, 24, nullptr},
        {IF::ASTC6x6, 4, ImageKind::Plain, 1, 0, 24, nullptr},
        {IF::BC2, 4, ImageKind::Plain, 1, 0, 35, nullptr},
        {IF::BGRA, 4, ImageKind::Plain, 1, 1, 6, nullptr},
        {IF::UNKNOWN, 4, ImageKind::Plain, 1, 0, 5, nullptr},
        {IF::UNKNOWN, 2, ImageKind::Plain, 1, 0, 2, nullptr},
        {IF::BC6, 3, ImageKind::Plain, 1, 0, -1, notSupported},
        {IF::RGBA, 3, ImageKind::Plain, 1, 0, -1, notSupported},
        {IF::UNKNOWN, 0, ImageKind::Plain, 1, 0, -1, notSupported},
        {IF::BC1, 4, ImageKind::Plain, 1, 0, -1, notSupported},
        {IF::RGBA, 4, ImageKind::Volume, 4, 0, -1, notSupported},
        {IF::ETC2_RGBA, 4, ImageKind::Plain, 1, 1, -1, noFlip},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        OwnedImage record;
        record.imageFormat = c.format;
        record.numChannels = c.channels;
        record.componentType = CT::UNSIGNED_BYTE;
        record.kind = c.kind;
        record.depth = c.depth;
        record.flipRequest = c.flip;
        record.width = record.height = 8;
        // 256 bytes is exactly 8 x 8 RGBA and more than, for example, ASTC6x6 needs at this size.
        // Those saves are expected to succeed all the same.
        record.setBytes(std::string(256, 'd'));
        const std::string name = path("s" + std::to_string(n++) + ".pvr");
        test::LogCapture capture;
        // n was already raised in the name above, so the first case passes false and the second
        // true. The flag check below reads the same raised n and expects value 2 at offset 36
        // whenever true was passed.
        EXPECT_EQ(ImageUtil::saveTextureFile(name.c_str(), record, n % 2 == 0), c.formatIndex >= 0);
        const std::string file = test::readFile(name);
        // A refused save still leaves a file behind, and it must be empty. Existence is checked
        // separately because an empty string from readFile does not prove it.
        ASSERT_TRUE(std::filesystem::exists(name));
        if (c.formatIndex < 0) {
            EXPECT_TRUE(file.empty());
            ASSERT_EQ(capture.errors.size(), 1u);
            EXPECT_EQ(capture.errors[0], c.message);
            continue;
        }
        EXPECT_TRUE(capture.errors.empty());
        EXPECT_EQ(u32At(file, 40), uint32_t(c.formatIndex));
        EXPECT_EQ(u32At(file, 36), n % 2 == 0 ? 2u : 0u);
        EXPECT_EQ(u32At(file, 44), c.flip);
        EXPECT_EQ(u32At(file, 20), 1u);
    }
}

TEST_F(TextureFileTest, CubeMapsKeepTheirSixFaces)
{
    OwnedImage cube;
    cube.imageFormat = IF::BC3;
    cube.numChannels = 4;
    cube.componentType = CT::UNSIGNED_BYTE;
    cube.kind = ImageKind::Cube;
    cube.width = cube.height = 8;
    cube.lastMipLevel = 3;
    cube.setBytes(test::repeatPattern(6 * chainBytes(8, 8, 3, IF::BC3, CT::UNSIGNED_BYTE), 9));
    const std::string name = path("sky.dxt");
    ASSERT_TRUE(ImageUtil::saveTextureFile(name.c_str(), cube, false));
    const std::string file = test::readFile(name);
    EXPECT_EQ(u32At(file, 32), 6u);
    EXPECT_EQ(u32At(file, 36), 1u);

    OwnedImage loaded;
    ASSERT_TRUE(load(name, file, loaded, 1));
    EXPECT_EQ(loaded.kind, ImageKind::Cube);
    EXPECT_EQ(loaded.numLayers, 1u);
    EXPECT_EQ(loaded.width, 4u);
    // Each face loses its own top level.
    std::string expected;
    const std::string all = cube.bytes();
    // One BC3 face takes 64 + 16 + 16 + 16 = 112 bytes, so the top level is its first 64 and 48
    // remain. Faces lie one after another, each with its full chain. Cutting 6 * 64 bytes from the
    // front of the whole data would drop the first faces instead.
    const size_t face = all.size() / 6, top = 64;
    for (int f = 0; f < 6; ++f)
        expected += all.substr(f * face + top, face - top);
    EXPECT_TRUE(loaded.bytes() == expected);
}

TEST_F(TextureFileTest, WriteFailuresAreReported)
{
    OwnedImage record;
    record.imageFormat = IF::RGBA;
    record.numChannels = 4;
    record.componentType = CT::UNSIGNED_BYTE;
    record.width = record.height = 4;
    record.setBytes(std::string(64, 'w'));
    const std::string full = path("full.ast");
    // Opening /dev/full works, but writing to it fails for lack of space. This reaches the error
    // path after a successful open, which a missing directory cannot do.
    std::filesystem::create_symlink("/dev/full", full);
    for (const std::string& name : {full, std::string("fail/x.ast")}) {
        SCOPED_TRACE(name);
        test::LogCapture capture;
        EXPECT_FALSE(ImageUtil::saveTextureFile(name.c_str(), record, false));
        EXPECT_EQ(capture.errors.size(), 1u);
    }
    // Raw rows go out as well, unchanged and checked.
    record.imageFormat = IF::ASTC4x4;
    EXPECT_FALSE(ImageUtil::saveTextureFile("fail/raw.ast", record, false));
    // ASTC is stored without zlib, so the 64 bytes set above must appear unchanged after the
    // 60-byte header.
    EXPECT_TRUE(ImageUtil::saveTextureFile("mem/raw.ast", record, false));
    EXPECT_EQ(m_memory.files["mem/raw.ast"].substr(60), record.bytes());
    // Paths without the extension and paths nobody serves.
    test::LogCapture capture;
    EXPECT_FALSE(ImageUtil::saveTextureFile(path("x.png").c_str(), record, false));
    ASSERT_EQ(capture.errors.size(), 1u);
    EXPECT_EQ(capture.errors[0], "Error: Failed to save image (texture format not recognized)\n");
    EXPECT_FALSE(ImageUtil::saveTextureFile(path("missing/dir/x.ast").c_str(), record, false));
}
