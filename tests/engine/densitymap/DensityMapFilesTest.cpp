/*
 * Drives density maps through their files: name resolution, load and save messages, round trips,
 * image import, failed saves and background saves. Helpers build a descriptor for one of two
 * storage forms, chunked (bdm) or bit vector (brle), fill a map with a known pattern and read
 * texels through a handle that serves both forms. Tests work in a temporary served folder and
 * mostly give a .png name, from which the map derives the bdm or brle file it reads or writes.
 * Background saves go through the save queue, which the tests must pump until the callback has
 * reported.
 */
#include "base/misc/BitVector.h"
#include "base/thread/SaveHelperQueue.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/densitymap/DensityMapModifier.h"
#include "engine/resource/ResourceTypeId.h"
#include "tests/support/DensityMapFiles.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ServedFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The list holds the first channels of the second and later ranges, as range 0 starts at channel 0
// without being named. So 12 channels with {4, 8} give three ranges, [0, 4), [4, 8) and [8, 12),
// and an empty list gives one range over all channels.
DensityMapDesc chunkedDesc(uint32_t numChannels, std::vector<uint32_t> firsts = {})
{
    DensityMapDesc desc;
    desc.numChannels = numChannels;
    desc.numCompressionRanges = uint32_t(firsts.size()) + 1;
    for (size_t i = 0; i < firsts.size(); ++i)
        desc.compressionRangeFirstChannel[i] = firsts[i];
    return desc;
}

DensityMapDesc bitVectorDesc(uint32_t numChannels)
{
    DensityMapDesc desc;
    desc.bitVector = 1;
    desc.numChannels = numChannels;
    return desc;
}

// Creates the map object only; texels come from a later load() or create(). The name may therefore
// end in .png with no such file on disk, as in the tests that save and load under a twin
// extension.
std::unique_ptr<DensityMap> makeMap(const DensityMapDesc& desc, const std::string& name)
{
    return std::make_unique<DensityMap>(name.c_str(), ResourceTypeDensityMap, &desc, nullptr);
}

// Goes through a handle, so the same call reads a chunked map and a bit vector. The map needs
// storage of at least (x, y) texels beyond the origin for the comparison to mean anything.
uint32_t texel(DensityMap& map, uint32_t x, uint32_t y)
{
    DensityMapModifier handle(&map);
    return ChunkedBitSquare::readValue(handle, x, y);
}

// Sets all channels of one texel in either storage form. The chunked store takes the value in one
// call; the bit vector has no texel write here, so its bits are set one by one, lowest first.
void writeTexel(DensityMap& map, uint32_t x, uint32_t y, uint32_t value)
{
    if (map.isChunked()) {
        ChunkedBitSquare::writeValue(map.getStore(), x, y, 0, map.getNumChannels(), value);
        return;
    }
    // Texels are packed without row padding: with 4 channels and width 100, texel (2, 1) starts at
    // bit (2 + 1 x 100) x 4 = 408.
    const uint32_t at = (x + y * map.getWidth()) * map.getNumChannels();
    for (uint32_t b = 0; b < map.getNumChannels(); ++b)
        map.getBitVector()->setBit(at + b, ((value >> b) & 1) != 0);
}

// A map of the layout whose texels follow a pattern of runs and noise.
std::unique_ptr<DensityMap> patternedMap(const DensityMapDesc& desc, uint32_t width, uint32_t height)
{
    auto map = makeMap(desc, "pattern.png");
    EXPECT_TRUE(map->create(width, height, false));
    const uint32_t mask = map->getChannelMask();
    // The first term is constant over runs of 7 texels, the second breaks the run at every fifth
    // column. Texel (15, 2) gets 2 x 3 + 2 x 11 = 28, which a 4-channel mask cuts to 12.
    // Compressed files thus see both repeats and changes.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            writeTexel(*map, x, y, ((x / 7) * 3 + y * (x % 5 == 0 ? 11 : 1)) & mask);
    return map;
}

// Sizes are compared first, because the loops take their bounds from a alone and would read past a
// smaller b. A failed ASSERT leaves only this helper, not the test that called it.
void expectSameTexels(DensityMap& a, DensityMap& b)
{
    ASSERT_EQ(a.getWidth(), b.getWidth());
    ASSERT_EQ(a.getHeight(), b.getHeight());
    DensityMapModifier ha(&a), hb(&b);
    for (uint32_t y = 0; y < a.getHeight(); ++y)
        for (uint32_t x = 0; x < a.getWidth(); ++x)
            if (ChunkedBitSquare::readValue(ha, x, y) != ChunkedBitSquare::readValue(hb, x, y)) {
                // Stops at the first difference; a shifted map would otherwise report thousands of
                // texels.
                ADD_FAILURE() << "texel (" << x << ", " << y << ")";
                return;
            }
}

struct SaveResult
{
    int calls = 0;
    bool success = false;
};

// Completion callback for savePreparedToFile. It counts its calls instead of setting a flag, so a
// save reported twice is noticed as well as one never reported.
void onSaved(void* userData, bool success)
{
    auto* result = static_cast<SaveResult*>(userData);
    ++result->calls;
    result->success = success;
}

// Pumps the save queue until the callback has run, sleeping 1 ms a round for at most 5000 rounds.
// Giving up leaves calls at 0, so the check at the end fails for a save that never finished and
// for one reported twice.
void waitForSaves(SaveResult& result)
{
    for (int i = 0; i < 5000 && result.calls == 0; ++i) {
        SaveHelperQueue::getInstance().update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(result.calls, 1);
}
} // namespace

// Which file a name loads, and which one a save writes.
TEST(DensityMapFilesTest, NamesPickTheTwinFilesAndTheSaveExtension)
{
    test::ServedFolder folder;
    const DensityMapDesc desc = chunkedDesc(8);
    const std::string png = folder.file("fields.png");
    // The image holds 3, the brle file below 4 and the bdm file 5, so the texel value alone tells
    // which file was read.
    ASSERT_TRUE(test::writeGreyPng(png, 32, 32, 3));
    {
        // Only the image: resolveFilename hands back its own argument.
        const char* resolved = DensityMap::resolveFilename(png.c_str());
        // Compares the two pointers, not their text. Getting the argument back means that nothing
        // was allocated and there is nothing to delete; a name that was replaced comes in a new
        // array, which the caller frees with delete[] as done further down.
        EXPECT_EQ(resolved, png.c_str());
        auto map = makeMap(desc, png);
        EXPECT_TRUE(map->load());
        EXPECT_EQ(texel(*map, 31, 31), 3u);
    }
    // With image and brle both present the brle file wins, and once the bdm file is added below,
    // that one wins over both.
    test::writeFile(folder.file("fields.brle"), test::uniformBrle(32, 32, 8, 4));
    {
        auto map = makeMap(desc, png);
        EXPECT_TRUE(map->load());
        EXPECT_EQ(texel(*map, 0, 0), 4u);
    }
    test::writeFile(folder.file("fields.bdm"), test::uniformBdm(64, 8, {}, 5));
    {
        auto map = makeMap(desc, png);
        EXPECT_TRUE(map->load());
        EXPECT_EQ(map->getWidth(), 64u);
        EXPECT_EQ(texel(*map, 0, 0), 5u);
        // Loaded: nothing is read again.
        test::writeFile(folder.file("fields.bdm"), test::uniformBdm(64, 8, {}, 6));
        // The file on disk now holds 6. Reading 5 afterwards shows that load() on a loaded map
        // returned true without opening it.
        EXPECT_TRUE(map->load());
        EXPECT_EQ(texel(*map, 0, 0), 5u);
        const char* resolved = DensityMap::resolveFilename(png.c_str());
        EXPECT_EQ(std::string(resolved), folder.file("fields.bdm"));
        delete[] resolved;
    }

    // A '.' in a folder name is no extension.
    std::filesystem::create_directories(folder.file("saves/v1.2"));
    // A decoy: cutting "saves/v1.2/fields" at its last '.' would give "saves/v1", and this file
    // would then be found as its bdm twin. The load has to fail instead.
    test::writeFile(folder.file("saves/v1.bdm"), test::uniformBdm(32, 8, {}, 9));
    const std::string dotted = folder.file("saves/v1.2/fields");
    {
        test::LogCapture log;
        EXPECT_EQ(DensityMap::resolveFilename(dotted.c_str()), dotted.c_str());
        auto map = makeMap(desc, dotted);
        EXPECT_FALSE(map->load());
        EXPECT_EQ(log.errors, std::vector<std::string>{"Error: Failed to load DensityMap image '" + dotted + "'.\n"});
    }

    // The storage form alone picks the extension, whatever the given name ends in. Only the part
    // after the last '.' of the file name is replaced, so "a.b.c" becomes "a.b.brle", and a name
    // without an extension has one appended.
    const struct
    {
        const char* given;
        bool chunked;
        const char* expected;
    } saves[] = {
        {"maps/fields.png", true, "maps/fields.bdm"},     {"maps/fields.png", false, "maps/fields.brle"},
        {"maps/fields", true, "maps/fields.bdm"},         {"maps/fields", false, "maps/fields.brle"},
        {"saves/v1.2/fields", true, "saves/v1.2/fields.bdm"}, {"a.b.c", false, "a.b.brle"},
    };
    for (const auto& s : saves) {
        SCOPED_TRACE(s.given);
        auto map = makeMap(s.chunked ? desc : bitVectorDesc(8), "own/name.png");
        std::string out;
        map->getSaveFilename(s.given, out);
        EXPECT_EQ(out, s.expected);
        // Null falls back to the map's own name. The string still holds the previous result, so
        // this also shows that it is overwritten and not appended to.
        map->getSaveFilename(nullptr, out);
        EXPECT_EQ(out, s.chunked ? "own/name.bdm" : "own/name.brle");
    }
}

// Every load and save message with its level, as the tables give them.
TEST(DensityMapFilesTest, FailuresReportTheirMessages)
{
    test::ServedFolder folder;
    // Puts 2 in the byte at offset 4, the version, and leaves the rest of a valid file as it was,
    // so the version is the only reason to refuse it.
    test::writeFile(folder.file("v2.brle"), test::uniformBrle(32, 32, 8, 1).replace(4, 1, "\x02"));
    test::writeFile(folder.file("good.bdm"), test::uniformBdm(32, 8, {}, 1));
    // Holds 4 channels where the map that loads it has 8.
    test::writeFile(folder.file("bad.bdm"), test::uniformBdm(32, 4, {}, 1));
    test::writeFile(folder.file("text.png"), "no image");
    // The shorter side is 20, so no power-of-two square of at least 32 fits, and a chunked map
    // cannot be made from it.
    test::writeFile(folder.file("small.brle"), test::uniformBrle(20, 40, 8, 1));
    const std::string v2 = folder.file("v2.brle");
    const std::string textPng = folder.file("text.png");
    const std::string small = folder.file("small.brle");
    const struct
    {
        const char* label;
        DensityMapDesc desc;
        std::string name;
        // Passed to load() as it is; null makes the map load under its own name.
        const char* loadName;
        std::vector<std::string> errors;
        std::vector<std::string> infos;
    } cases[] = {
        {"no name", chunkedDesc(8), "", nullptr, {"DensityMap: no filename for load\n"}, {}},
        {"an empty name", chunkedDesc(8), "x", "", {"Error: DensityMap internal error.\n"}, {}},
        {"a BDM file for a bit vector", bitVectorDesc(8), folder.file("good.bdm"), nullptr,
         {"Error: BDM file is not compatible with planar DensityMap storage format.\n"}, {}},
        {"a BDM file of other channels", chunkedDesc(8), folder.file("bad.bdm"), nullptr,
         {"Error: BDM file has wrong number of channels (4 should be 8)\n", "Error: DensityMap failed to load BDM file.\n"}, {}},
        {"no BDM file", chunkedDesc(8), folder.file("none.bdm"), nullptr, {"Error: DensityMap failed to load BDM file.\n"},
         {"BDM file cannot be opened\n"}},
        {"a brle of version 2", bitVectorDesc(8), v2, nullptr,
         {"Error: Failed to load DensityMap brle image '" + v2 + "'.\n"}, {}},
        {"no image", bitVectorDesc(8), textPng, nullptr, {"Error: Failed to load DensityMap image '" + textPng + "'.\n"}, {}},
        {"a square below 32 for a chunked map", chunkedDesc(8), small, nullptr,
         {"Error: Failed to load DensityMap brle image '" + small + "'.\n"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto map = makeMap(c.desc, c.name);
        // Starts after the map is made, so it holds just what load() says.
        test::LogCapture log;
        EXPECT_FALSE(map->load(c.loadName));
        EXPECT_FALSE(map->isLoaded());
        EXPECT_FALSE(map->hasData());
        EXPECT_EQ(map->getStore(), nullptr);
        // The whole lists are compared, so a missing, extra or reordered message fails the case.
        // For the bdm file of other channels the specific reason must come before the general
        // failure.
        EXPECT_EQ(log.errors, c.errors);
        EXPECT_EQ(log.infos, c.infos);
        EXPECT_TRUE(log.warnings.empty());
    }
    // Saves without a name.
    auto map = makeMap(chunkedDesc(8), "");
    ASSERT_TRUE(map->create(32, 32, false));
    test::LogCapture log;
    EXPECT_FALSE(map->saveToFile(nullptr));
    map->prepareSaveToFile(nullptr);
    // A refused prepare must leave no snapshot behind, or a later savePreparedToFile would have
    // something to write.
    EXPECT_FALSE(map->hasPendingSave());
    EXPECT_EQ(log.errors, (std::vector<std::string>{"Error: No filename to save DensityMap.\n",
                                                    "Error: No filename to save DensityMap.\n"}));
    // A map without storage writes nothing.
    auto empty = makeMap(bitVectorDesc(8), folder.file("empty.png"));
    EXPECT_FALSE(empty->saveToFile(nullptr));
    EXPECT_FALSE(std::filesystem::exists(folder.file("empty.brle")));
}

// Both storage forms through their own file kind and back, texel for texel, in silence.
TEST(DensityMapFilesTest, SavedMapsLoadBackWithEveryTexel)
{
    test::ServedFolder folder;
    // The shapes reach the awkward packings. A row of 61 texels with 9 channels takes 549 bits, so
    // rows start in the middle of a byte, and 129 x 3 texels of 1 channel end after 387 bits,
    // inside a byte. The 16-channel layout has six ranges, four of them 1 or fewer channels apart
    // from the 11-bit range [4, 15).
    const struct
    {
        DensityMapDesc desc;
        uint32_t width, height;
    } cases[] = {
        {chunkedDesc(8), 64, 64},        {chunkedDesc(12, {4, 8}), 128, 128}, {chunkedDesc(16, {1, 2, 3, 4, 15}), 64, 64},
        {bitVectorDesc(4), 100, 37},     {bitVectorDesc(9), 61, 64},          {bitVectorDesc(16), 33, 7},
        {bitVectorDesc(1), 129, 3},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        auto map = patternedMap(c.desc, c.width, c.height);
        // Each case gets its own number. Under a shared name a bdm file left by one case would be
        // preferred to the brle file of another.
        const std::string base = folder.file("round" + std::to_string(n++) + ".png");
        test::LogCapture log;
        ASSERT_TRUE(map->saveToFile(base.c_str()));
        auto loaded = makeMap(c.desc, base);
        ASSERT_TRUE(loaded->load());
        expectSameTexels(*map, *loaded);
        // Only chunked maps are registered for updates by a load; bit vectors stay out.
        EXPECT_EQ(loaded->isUpdateRegistered(), loaded->isChunked());
        EXPECT_TRUE(log.errors.empty() && log.warnings.empty() && log.infos.empty());
    }
}

// A chunked map takes the top-left power-of-two square of a brle file or an image.
TEST(DensityMapFilesTest, ChunkedMapsTakeTheTopLeftSquare)
{
    test::ServedFolder folder;
    // The side becomes 1024 while the source rows are 2048 texels long, so a reader that steps by
    // the side and not by the file's width goes wrong from the second row on. The 100 x 150 map
    // below has the longer side vertical and gives 64, the largest power of two within 100.
    auto wide = patternedMap(bitVectorDesc(8), 2048, 1024);
    const std::string wideName = folder.file("wide.png");
    ASSERT_TRUE(wide->saveToFile(wideName.c_str()));
    const std::string brle = folder.file("wide.brle");
    auto tall = patternedMap(bitVectorDesc(8), 100, 150);
    const std::string tallBrle = folder.file("tall.brle");
    ASSERT_TRUE(tall->saveToFile(tallBrle.c_str()));
    const struct
    {
        std::string name;
        DensityMap* source;
        uint32_t side;
    } cases[] = {{brle, wide.get(), 1024}, {tallBrle, tall.get(), 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto map = makeMap(chunkedDesc(8, {3}), c.name);
        test::LogCapture log;
        ASSERT_TRUE(map->load());
        EXPECT_EQ(log.warnings,
                  std::vector<std::string>{"Warning: DensityMap chunked format requires a square input image. Using "
                                           "square sub data of '" + c.name + "'.\n"});
        ASSERT_EQ(map->getWidth(), c.side);
        DensityMapModifier from(c.source);
        DensityMapModifier to(map.get());
        // Samples to save time. The steps 3 and 5 share no factor with the 32-texel chunk side, so
        // on the 1024 map the samples still reach every offset within a chunk.
        for (uint32_t y = 0; y < c.side; y += 3)
            for (uint32_t x = 0; x < c.side; x += 5)
                ASSERT_EQ(ChunkedBitSquare::readValue(to, x, y), ChunkedBitSquare::readValue(from, x, y)) << x << " " << y;
    }
}

// Images made by ImageMagick: components in little-endian order, cut to the map's channels.
TEST(DensityMapFilesTest, ImagesFillTheLowChannels)
{
    if (!test::haveTool("convert"))
        GTEST_SKIP() << "ImageMagick's convert is missing";
    test::ServedFolder folder;
    const std::string rgb = folder.file("rgb.png");
    const std::string grey = folder.file("grey.png");
    // The command's error stream is merged into its output, so a complaint from the tool fails the
    // check here and not later as a puzzling texel.
    ASSERT_EQ(test::runCommand("convert -size 3x2 xc:'rgb(18,52,86)' -fill 'rgb(255,171,1)' -draw 'point 1,0' -depth 8 "
                               "PNG24:'" + rgb + "' 2>&1"),
              "");
    ASSERT_EQ(test::runCommand("convert -size 40x32 xc:'#123412341234' -fill '#ffffffffffff' -draw 'point 39,31' -type "
                               "Grayscale -depth 16 PNG:'" + grey + "' 2>&1"),
              "");
    {
        auto map = makeMap(bitVectorDesc(12), rgb);
        ASSERT_TRUE(map->load());
        EXPECT_EQ(map->getWidth(), 3u);
        EXPECT_EQ(map->getHeight(), 2u);
        // Red is the lowest byte: (18, 52, 86) is 0x12, 0x34, 0x56 and makes 0x563412, whose low
        // 12 bits are 0x412. The point (255, 171, 1) makes 0x01abff and is cut to 0xbff.
        EXPECT_EQ(texel(*map, 0, 0), 0x412u);
        EXPECT_EQ(texel(*map, 1, 0), 0xbffu);
        EXPECT_EQ(texel(*map, 2, 1), 0x412u);
    }
    {
        auto map = makeMap(bitVectorDesc(16), grey);
        ASSERT_TRUE(map->load());
        EXPECT_EQ(texel(*map, 0, 0), 0x1234u);
        EXPECT_EQ(texel(*map, 39, 31), 0xffffu);
        auto low = makeMap(bitVectorDesc(5), grey);
        ASSERT_TRUE(low->load());
        // The low 5 bits of 0x1234: 0x34 is 110100 in binary, which leaves 10100, or 0x14.
        EXPECT_EQ(texel(*low, 0, 0), 0x14u);
        auto chunked = makeMap(chunkedDesc(16, {8}), grey);
        test::LogCapture log;
        ASSERT_TRUE(chunked->load());
        // The 40 x 32 image is cut to 32 x 32. The white point at (39, 31) falls outside, so the
        // last texel of the map has the background value.
        EXPECT_EQ(chunked->getWidth(), 32u);
        EXPECT_EQ(log.warnings.size(), 1u);
        EXPECT_EQ(texel(*chunked, 31, 31), 0x1234u);
    }
    // Float components are no density values.
    const std::string hdr = folder.file("float.hdr");
    ASSERT_EQ(test::runCommand("convert -size 4x4 xc:red '" + hdr + "' 2>&1"), "");
    auto map = makeMap(bitVectorDesc(8), hdr);
    test::LogCapture log;
    EXPECT_FALSE(map->load());
    EXPECT_FALSE(map->hasData());
    EXPECT_EQ(log.errors, std::vector<std::string>{"DensityMap: unsupported image format.\n"});
}

// A failed save, now or on the save thread, keeps the old file whole and leaves no sibling.
TEST(DensityMapFilesTest, FailedSavesKeepTheOldFile)
{
    // Linux offers /dev/full as a device on which every write fails for lack of space, which gives
    // a disk-full error without filling a disk.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    test::ServedFolder folder;
    for (const DensityMapDesc& desc : {chunkedDesc(8, {4}), bitVectorDesc(8)}) {
        for (bool background : {false, true}) {
            SCOPED_TRACE(std::to_string(desc.bitVector) + (background ? " background" : " now"));
            auto map = patternedMap(desc, 64, 64);
            const std::string target = folder.file(desc.bitVector ? "kept.brle" : "kept.bdm");
            test::writeFile(target, "old bytes");
            // The save writes to a ".tmp" sibling first. With that name already linked to the full
            // device, opening it works and writing fails, which is the moment when the old file
            // could be lost.
            std::filesystem::create_symlink("/dev/full", target + ".tmp");
            test::LogCapture log;
            bool saved;
            if (background) {
                map->prepareSaveToFile(target.c_str());
                SaveResult result;
                map->savePreparedToFile(&onSaved, &result);
                waitForSaves(result);
                saved = result.success;
            } else {
                saved = map->saveToFile(target.c_str());
            }
            EXPECT_FALSE(saved);
            EXPECT_EQ(test::readFile(target), "old bytes");
            // symlink_status looks at the link itself and not at the device behind it, so a link
            // left over is seen.
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(target + ".tmp")));
            // Does nothing when the save has cleaned up. If it has not, the next pass uses the
            // same name, and create_symlink would throw on the existing link.
            std::filesystem::remove(target + ".tmp");
            // A target in a missing folder.
            EXPECT_FALSE(map->saveToFile(folder.file("missing/kept").c_str()));
        }
    }
}

// The snapshot is taken at prepare time; the thread writes only it.
TEST(DensityMapFilesTest, BackgroundSavesWriteThePreparedSnapshot)
{
    test::ServedFolder folder;
    for (const DensityMapDesc& desc : {chunkedDesc(8, {4}), bitVectorDesc(8)}) {
        SCOPED_TRACE(desc.bitVector);
        const std::string name = folder.file(desc.bitVector ? "bits.png" : "chunks.png");
        auto map = makeMap(desc, name);
        ASSERT_TRUE(map->create(64, 64, false));
        // The values tell the moments apart: 7 is set before the first prepare, 9 before the
        // second, and texel (5, 5) changes only after the save is handed over. The loaded file
        // must show 7 and 0.
        writeTexel(*map, 3, 4, 7);
        map->prepareSaveToFile(nullptr);
        EXPECT_TRUE(map->hasPendingSave());
        writeTexel(*map, 3, 4, 9);
        // A second prepare keeps the first snapshot.
        map->prepareSaveToFile(nullptr);
        // The queue keeps a plain pointer to this object, so it must stay alive until waitForSaves
        // has seen the callback.
        SaveResult result;
        map->savePreparedToFile(&onSaved, &result);
        // Handing the snapshot over clears the pending state at once, whether or not the file has
        // been written yet.
        EXPECT_FALSE(map->hasPendingSave());
        writeTexel(*map, 5, 5, 1);
        waitForSaves(result);
        EXPECT_TRUE(result.success);
        auto loaded = makeMap(desc, name);
        ASSERT_TRUE(loaded->load());
        EXPECT_EQ(texel(*loaded, 3, 4), 7u);
        EXPECT_EQ(texel(*loaded, 5, 5), 0u);
        // Nothing prepared: failure at once.
        SaveResult none;
        map->savePreparedToFile(&onSaved, &none);
        // Checked without pumping the queue: with nothing prepared the callback runs before
        // savePreparedToFile returns.
        EXPECT_EQ(none.calls, 1);
        EXPECT_FALSE(none.success);
        // A map gone with its snapshot still pending deletes it unstarted.
        map->prepareSaveToFile(folder.file("never.png").c_str());
        map.reset();
        EXPECT_FALSE(std::filesystem::exists(folder.file(desc.bitVector ? "never.brle" : "never.bdm")));
    }
}

namespace
{
// Two bytes per texel, low byte first, row by row, whatever the channel count. Texel 0x1234
// becomes 34 12, and a 3-channel texel still takes two bytes. The script reads and writes the same
// layout, so the strings can be compared directly.
std::string rawTexels(DensityMap& map)
{
    std::string raw;
    DensityMapModifier handle(&map);
    for (uint32_t y = 0; y < map.getHeight(); ++y)
        for (uint32_t x = 0; x < map.getWidth(); ++x) {
            const uint32_t v = ChunkedBitSquare::readValue(handle, x, y);
            raw += char(v & 0xff);
            raw += char(v >> 8);
        }
    return raw;
}
} // namespace

// A reader and writer written from the format tables alone read the engine's files and
// write files the engine reads, texel for texel.
TEST(DensityMapFilesTest, APythonReaderAndWriterAgreeWithTheEngine)
{
    if (!test::haveTool("python3"))
        GTEST_SKIP() << "python3 is missing";
    test::ServedFolder folder;
    const std::string script = std::string(ENGINE_SOURCE_DIR) + "/tests/engine/densitymap/density_map_files.py";
    const struct
    {
        DensityMapDesc desc;
        uint32_t width, height;
        // Repeats the descriptor's first channels as the script's argument and must be kept in
        // step with them; "-" stands for a single range. Bit vector cases do not pass it on.
        const char* firsts;
    } cases[] = {
        {chunkedDesc(12, {4, 8}), 128, 128, "4,8"}, {chunkedDesc(3, {1, 2}), 64, 64, "1,2"},
        {chunkedDesc(16), 32, 32, "-"},             {bitVectorDesc(4), 100, 37, ""},
        {bitVectorDesc(12), 61, 64, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        const std::string channels = std::to_string(c.desc.numChannels);
        const std::string size = std::to_string(c.width) + " " + std::to_string(c.height);
        const std::string kind = c.desc.bitVector ? "brle" : "bdm";
        auto map = patternedMap(c.desc, c.width, c.height);
        const std::string expected = rawTexels(*map);
        const std::string ours = folder.file("engine" + std::to_string(n) + "." + kind);
        ASSERT_TRUE(map->saveToFile(ours.c_str()));
        const std::string theirsRaw = folder.file("python" + std::to_string(n) + ".raw");
        int code = 0;
        const std::string printed =
            test::runCommand("python3 '" + script + "' read-" + kind + " '" + ours + "' " + channels + " '" + theirsRaw +
                                 "' 2>&1",
                             &code);
        ASSERT_EQ(code, 0) << printed;
        // The script prints the size it found in the file: width and height for brle, one side for
        // bdm, which is square.
        EXPECT_EQ(printed, c.desc.bitVector ? size + "\n" : std::to_string(c.width) + "\n");
        // Compared inside EXPECT_TRUE, so a mismatch does not print both strings, which are 128 x
        // 128 x 2 = 32768 binary bytes each in the largest case.
        EXPECT_TRUE(test::readFile(theirsRaw) == expected);

        // The other direction: the script encodes the same texels, and the engine must load its
        // file without a message and read them all back.
        const std::string expectedRaw = folder.file("expected" + std::to_string(n) + ".raw");
        test::writeFile(expectedRaw, expected);
        const std::string theirs = folder.file("python" + std::to_string(n) + "." + kind);
        const std::string args = c.desc.bitVector ? size + " " + channels : std::to_string(c.width) + " " + channels + " " + c.firsts;
        ASSERT_EQ(test::runCommand("python3 '" + script + "' write-" + kind + " '" + theirs + "' " + args + " '" +
                                       expectedRaw + "' 2>&1",
                                   &code),
                  "");
        ASSERT_EQ(code, 0);
        auto loaded = makeMap(c.desc, theirs);
        test::LogCapture log;
        ASSERT_TRUE(loaded->load());
        EXPECT_TRUE(rawTexels(*loaded) == expected);
        EXPECT_TRUE(log.errors.empty() && log.warnings.empty() && log.infos.empty());
        // Raised only at the end, because the engine's and the script's files of one case share
        // the number.
        ++n;
    }
}
