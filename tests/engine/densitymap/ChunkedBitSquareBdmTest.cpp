/*
 * Checks the BDM image of a ChunkedBitSquare: writing, reading back, refusing bad input,
 * converting between range layouts, and saving to disk. Stores are filled from a fixed seed, and
 * the vector that fill returns is the reference against which expectTexels compares later states.
 * Most checks pass the image through memory with bdmOf and parse; the file functions are used for
 * loading failures and for saves. Refused input is built byte by byte, so that each case breaks
 * one rule and can be matched to its exact log line.
 */
#include "engine/densitymap/ChunkedBitSquare.h"

#include "base/io/FileManager.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ServedFolder.h"
#include "tests/support/ShortFileLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
// A channel count and the first channels of the ranges after the first, which starts at channel 0
// and is not listed. {8, {3, 6}} means channels 0 to 2, 3 to 5 and 6 to 7, so the range count is
// firsts.size() + 1.
struct Layout
{
    uint32_t numChannels;
    std::vector<uint32_t> firsts;
};

std::unique_ptr<ChunkedBitSquare> makeStore(const Layout& layout)
{
    return std::make_unique<ChunkedBitSquare>(layout.numChannels, uint32_t(layout.firsts.size() + 1),
                                              layout.firsts.data());
}

// Chunk positions in turn uniform, of two values, of four, and noise, so every encoding shows.
std::vector<uint32_t> fill(ChunkedBitSquare& store, uint32_t side, uint32_t seed)
{
    EXPECT_TRUE(store.create(side, false));
    // The seed alone decides the content: mt19937 gives the same sequence everywhere, and the
    // remainders below avoid the standard distributions, whose results differ between libraries.
    std::mt19937 rng(seed);
    auto next = [&rng] { return uint32_t(rng()); };
    // Keeps values within the store's channels: 12 channels give 4095. The shift needs a channel
    // count below 32; the layouts here stop at 16.
    const uint32_t mask = (1u << store.getNumChannels()) - 1;
    std::vector<uint32_t> texels(size_t(side) * side);
    // Elements of a braced list are evaluated from left to right, so the four draws have a fixed
    // order. With few channels some of them can be equal, and a chunk then holds fewer distinct
    // values than its kind suggests.
    const uint32_t palette[4] = {next() & mask, next() & mask, next() & mask, next() & mask};
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            const uint32_t kind = store.chunkPosition(x, y) % 4;
            const uint32_t value = kind == 0 ? palette[0] : kind == 1 ? palette[rng() % 2] : kind == 2 ? palette[rng() % 4] : rng() & mask;
            texels[y * side + x] = value;
            ChunkedBitSquare::writeValue(&store, x, y, 0, store.getNumChannels(), value);
        }
    return texels;
}

// Stops at the first wrong texel, as a broken store would otherwise print thousands of lines. The
// size check comes first because the vector is indexed by the store's side; it is row by row, y *
// side + x.
void expectTexels(const ChunkedBitSquare& store, const std::vector<uint32_t>& texels)
{
    const uint32_t side = store.getSide();
    ASSERT_EQ(size_t(side) * side, texels.size());
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x)
            if (store.readTexel(x, y) != texels[y * side + x]) {
                ADD_FAILURE() << "texel (" << x << ", " << y << ") reads " << store.readTexel(x, y) << ", expected "
                              << texels[y * side + x];
                return;
            }
}

std::string bdmOf(ChunkedBitSquare& store)
{
    uint32_t length = 0;
    // The image contains zero bytes, so the string is built with the length that writeBdm reports.
    const std::unique_ptr<uint8_t[]> image = store.writeBdm(length, true);
    return std::string(reinterpret_cast<const char*>(image.get()), length);
}

bool parse(ChunkedBitSquare& store, const std::string& bytes)
{
    return store.readBdm(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
}

// A one-chunk file of the given header bytes after the magic and its records.
std::string file(std::vector<uint8_t> header, std::vector<uint8_t> records)
{
    std::string bytes = "!MDF";
    bytes.append(header.begin(), header.end());
    bytes.append(records.begin(), records.end());
    return bytes;
}
} // namespace

// Every layout written and read back: the same texels, the same bytes, not a word logged.
TEST(ChunkedBitSquareBdmTest, RoundTripsKeepEveryTexelWithoutAMessage)
{
    const Layout layouts[] = {{1, {}}, {2, {1}}, {3, {1, 2}}, {8, {}}, {12, {4, 8}}, {16, {1, 2, 3, 4, 15}}, {16, {}}, {9, {3}}};
    uint32_t seed = 1;
    for (const Layout& layout : layouts) {
        // Names the layout in a failure: 12 channels with two listed firsts shows as 122.
        SCOPED_TRACE(layout.numChannels * 10 + layout.firsts.size());
        auto store = makeStore(layout);
        const std::vector<uint32_t> texels = fill(*store, 128, seed++);
        // Taken before the capture starts, so the silence checked below covers reading and the
        // second write.
        const std::string bytes = bdmOf(*store);
        test::LogCapture log;
        auto copy = makeStore(layout);
        ASSERT_TRUE(parse(*copy, bytes));
        expectTexels(*copy, texels);
        // Equal texels could still be stored in another encoding; equal bytes show that reading
        // keeps the form of the chunks too.
        EXPECT_EQ(bdmOf(*copy), bytes);
        EXPECT_TRUE(log.errors.empty() && log.warnings.empty() && log.infos.empty());
    }
}

TEST(ChunkedBitSquareBdmTest, AUniformMegatexelMapOfOneRangeIs4105Bytes)
{
    auto store = makeStore({8, {}});
    ASSERT_TRUE(store->create(1024, false));
    // Writes a value and takes it back, so the chunk is uniform again in content. The image must
    // show it as such: 1024 texels a side make 32 x 32 chunks, and 9 header bytes plus 1024
    // records of 4 bytes are 4105. A chunk kept in a wider encoding would make it longer.
    ChunkedBitSquare::writeValue(store.get(), 5, 5, 0, 8, 9);
    ChunkedBitSquare::writeValue(store.get(), 5, 5, 0, 8, 0);
    const std::string bytes = bdmOf(*store);
    ASSERT_EQ(bytes.size(), 4105u);
    EXPECT_EQ(bytes.substr(0, 9), std::string("\x21\x4d\x44\x46\x05\x05\x02\x08\x01", 9));
    // The explicit length is needed because the text begins with a zero byte; without it the
    // expected string would be empty.
    EXPECT_EQ(bytes.substr(9, 4), std::string("\x00\x01\x00\x00", 4));
    EXPECT_EQ(store->getCompactCursor(), 0u);
}

// The header checks in order, each with its message and level, the store as it was.
TEST(ChunkedBitSquareBdmTest, RefusedFilesLeaveTheStoreAsItWas)
{
    // The shortest valid record, 4 bytes: no index bits, a palette of one, and that value in two
    // bytes. Cases about the header carry it so that their records give no other reason to refuse.
    const std::vector<uint8_t> uniform = {0, 1, 7, 0};
    // In the corruption messages the second number is the length of the input and the first is how
    // far reading got. The cut last record has 9 header and 9 record bytes, 18 in all, and stops
    // at 11, after the two bytes that open a record. For 3-bit indices, 1024 texels take 384
    // bytes, so the input is 9 + 2 + 384 = 395 bytes long: its length fits and only the bit count
    // is wrong.
    const struct
    {
        const char* label;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"bad magic", "!MDG" + file({0, 5, 2, 4, 1}, uniform).substr(4), "Error: BDM file has bad signature\n"},
        {"cut magic", "!MD", "Error: BDM file has bad signature\n"},
        {"chunk size", file({0, 6, 2, 4, 1}, uniform), "Error: BDM file has wrong chunk size (6 should be 5) \n"},
        {"max bpp", file({0, 5, 3, 4, 1}, uniform), "Error: BDM file has bad max bpp (3 should be 2) \n"},
        {"channels", file({0, 5, 2, 5, 1}, uniform), "Error: BDM file has wrong number of channels (5 should be 4)\n"},
        {"no ranges", file({0, 5, 2, 4, 0}, uniform), "Error: BDM file has invalid number of compression ranges (0)\n"},
        {"more ranges than channels", file({0, 5, 2, 4, 5, 1, 2, 3, 3}, uniform),
         "Error: BDM file has invalid number of compression ranges (5)\n"},
        {"a cut header", file({0, 5, 2}, {}), "BDM file is corrupted (read 7 bytes should be 7\n"},
        {"a cut last record", file({0, 5, 2, 4, 1}, {2, 3, 1, 0, 2, 0, 3, 0, 0}), "BDM file is corrupted (read 11 bytes should be 18\n"},
        {"no records", file({0, 5, 2, 4, 1}, {}), "BDM file is corrupted (read 9 bytes should be 9\n"},
        {"a palette index of 3 bits", file({0, 5, 2, 4, 1}, std::vector<uint8_t>(2 + 384, 3)), "BDM file is corrupted (read 11 bytes should be 395\n"},
        {"a palette of none", file({0, 5, 2, 4, 1}, {0, 0, 1, 2}), "BDM file is corrupted (read 11 bytes should be 13\n"},
        {"a palette above 1 << bits", file({0, 5, 2, 4, 1}, {0, 2, 1, 0, 2, 0}), "BDM file is corrupted (read 11 bytes should be 15\n"},
        {"a raw record with a palette", [] {
             std::vector<uint8_t> r = {4, 1, 0, 0};
             r.resize(4 + 512);
             return file({0, 5, 2, 4, 1}, r);
         }(), "BDM file is corrupted (read 11 bytes should be 525\n"},
        {"falling first channels", file({0, 5, 2, 4, 3, 2, 1}, {0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0}),
         "BDM file is corrupted (read 11 bytes should be 23\n"},
        {"a first channel of 0", file({0, 5, 2, 4, 2, 0}, {0, 1, 0, 0, 0, 1, 0, 0}), "BDM file is corrupted (read 10 bytes should be 18\n"},
        {"a side beyond any store", file({27, 5, 2, 4, 1}, uniform), "BDM file is corrupted (read 9 bytes should be 13\n"},
        {"a side above 65536", file({12, 5, 2, 4, 1}, uniform), "BDM file is corrupted (read 9 bytes should be 13\n"},
        {"more chunks than bytes", file({10, 5, 2, 4, 1}, uniform), "BDM file is corrupted (read 9 bytes should be 13\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh store for each case, so damage done by one cannot show up in the next.
        auto store = makeStore({4, {}});
        const std::vector<uint32_t> texels = fill(*store, 64, 7);
        test::LogCapture log;
        EXPECT_FALSE(parse(*store, c.bytes));
        EXPECT_EQ(log.errors, std::vector<std::string>{c.message});
        // Files of three or two ranges warn of their range count before they are refused.
        EXPECT_LE(log.warnings.size(), 1u);
        EXPECT_TRUE(log.infos.empty());
        // The one-chunk files describe a side of 32, so a header applied before the refusal would
        // show here.
        EXPECT_EQ(store->getSide(), 64u);
        expectTexels(*store, texels);
    }
    // The missing file is only an info line.
    test::ServedFolder folder;
    auto store = makeStore({4, {}});
    test::LogCapture log;
    EXPECT_FALSE(store->loadFromFile(folder.file("missing.bdm").c_str()));
    EXPECT_EQ(log.infos, std::vector<std::string>{"BDM file cannot be opened\n"});
    EXPECT_TRUE(log.errors.empty());

    // A file that holds fewer bytes than its size says is only an info line too, and the
    // store stays as it was.
    auto source = makeStore({4, {}});
    fill(*source, 64, 7);
    const std::string whole = bdmOf(*source);
    auto target = makeStore({4, {}});
    // Another seed than the source, so texels taken over from the cut file would differ from the
    // expected ones.
    const std::vector<uint32_t> texels = fill(*target, 64, 8);
    // Hands out the first 8 bytes while stating the size of the whole image, so the open succeeds
    // and the read falls short.
    test::ShortFileLoader shortLoader("short.bdm", whole.substr(0, 8), int64_t(whole.size()));
    FileManager::getInstance().addLoader(&shortLoader);
    test::LogCapture shortLog;
    const bool loaded = target->loadFromFile("short.bdm");
    // The manager was given the address of a local object, so the loader is removed before
    // anything is checked. The result waits in loaded until then.
    FileManager::getInstance().removeLoader(&shortLoader);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(shortLog.infos, std::vector<std::string>{"BDM file cannot be read\n"});
    EXPECT_TRUE(shortLog.errors.empty());
    expectTexels(*target, texels);
}

// Other ranges of the same channels are converted, with one warning, every texel kept.
TEST(ChunkedBitSquareBdmTest, FilesOfOtherRangesAreConverted)
{
    // The warnings are compared as a whole list: a different range count gives one line and no
    // further line about channels. When the counts agree, the channel number in the message is an
    // index into firsts, so "channel 1 (8 should be 9)" speaks of the third range.
    const struct
    {
        const char* label;
        Layout written, read;
        std::vector<std::string> warnings;
    } cases[] = {
        {"ranges at 0 and 4 into 0, 3 and 6", {8, {4}}, {8, {3, 6}},
         {"Warning: BDM file has wrong number of compression ranges (2  should be 3). Converting format.\n"}},
        {"one range into three", {8, {}}, {8, {3, 6}},
         {"Warning: BDM file has wrong number of compression ranges (1  should be 3). Converting format.\n"}},
        {"the same count, another second range", {8, {4}}, {8, {2}},
         {"Warning: BDM file has wrong compression channel 0 (4 should be 2)\n"}},
        {"a later range differs", {12, {4, 8}}, {12, {4, 9}},
         {"Warning: BDM file has wrong compression channel 1 (8 should be 9)\n"}},
        {"six 1-bit and wider ranges into one", {16, {1, 2, 3, 4, 5}}, {16, {}},
         {"Warning: BDM file has wrong number of compression ranges (6  should be 1). Converting format.\n"}},
    };
    uint32_t seed = 11;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto source = makeStore(c.written);
        const std::vector<uint32_t> texels = fill(*source, 128, seed++);
        const std::string bytes = bdmOf(*source);
        auto target = makeStore(c.read);
        test::LogCapture log;
        ASSERT_TRUE(parse(*target, bytes));
        EXPECT_EQ(log.warnings, c.warnings);
        EXPECT_TRUE(log.errors.empty());
        expectTexels(*target, texels);
        // Converted chunks keep the smallest encodings: a rewrite recompresses nothing away.
        auto again = makeStore(c.read);
        const std::string converted = bdmOf(*target);
        // The store has the layout the image was just written with, so this pass reads the
        // converted chunks without converting them again.
        ASSERT_TRUE(parse(*again, converted));
        expectTexels(*again, texels);
    }
    // One byte more: a warning and true; the extra byte is ignored.
    auto source = makeStore({8, {4}});
    const std::vector<uint32_t> texels = fill(*source, 64, 3);
    auto target = makeStore({8, {4}});
    test::LogCapture log;
    // The appended byte lies behind the last record, so the records are complete when it is
    // noticed.
    ASSERT_TRUE(parse(*target, bdmOf(*source) + "x"));
    EXPECT_EQ(log.warnings, std::vector<std::string>{"Warning: BDM file is too large\n"});
    expectTexels(*target, texels);
}

// Saves go through a temporary sibling: a failed one keeps the old file byte for byte.
TEST(ChunkedBitSquareBdmTest, SavesAreAtomic)
{
    test::ServedFolder folder;
    auto store = makeStore({8, {4}});
    const std::vector<uint32_t> texels = fill(*store, 64, 5);
    const std::string path = folder.file("fields.bdm");
    test::writeFile(path, "the old map");
    // Writes to /dev/full fail for lack of space. A link to it under the temporary name makes the
    // save open its file normally and then fail while writing. Systems without the device skip
    // this part.
    if (std::filesystem::exists("/dev/full")) {
        std::filesystem::create_symlink("/dev/full", path + ".tmp");
        test::LogCapture log;
        EXPECT_FALSE(store->saveToFile(path.c_str()));
        EXPECT_EQ(test::readFile(path), "the old map");
        // symlink_status looks at the link itself and not at the device behind it. The failed save
        // must remove its temporary entry; if the link stayed, the good save further down would be
        // written to the full device as well.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path + ".tmp")));
        ASSERT_EQ(log.errors.size(), 1u);
        EXPECT_EQ(log.errors[0].rfind("Error: Failed to write BDM file data to '" + path + "'. Written ", 0), 0u);
    }
    // The folders do not exist and the save does not create them. The message names the requested
    // path, not the temporary one.
    const std::string missing = folder.file("no/such/fields.bdm");
    {
        test::LogCapture log;
        EXPECT_FALSE(store->saveToFile(missing.c_str()));
        EXPECT_EQ(log.errors, std::vector<std::string>{"Error: Failed to open BDM file '" + missing + "' for writing.\n"});
    }
    // Replaces the old text, so loading proves that the finished file arrived under the final
    // name.
    ASSERT_TRUE(store->saveToFile(path.c_str()));
    auto loaded = makeStore({8, {4}});
    test::LogCapture log;
    ASSERT_TRUE(loaded->loadFromFile(path.c_str()));
    expectTexels(*loaded, texels);
    EXPECT_TRUE(log.errors.empty() && log.warnings.empty());
}
