/*
 * Checks density maps, stored as compressed chunks or as a plain bit vector: who hears a change,
 * what destruction and unloading do, which sizes and channel layouts are refused, and how
 * descriptors copy and compare. Helpers build a descriptor and a map from it, and values are read
 * back through a DensityMapModifier handle. Recording listeners append text to one shared Journal,
 * so the order of calls across listeners can be compared as well as their number. The update
 * manager is a single shared instance, so its count is compared with one taken earlier, not with a
 * fixed number.
 */
#include "base/misc/BitVector.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/densitymap/DensityMapModifier.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/update/UpdateableManager.h"
#include "tests/support/DensityMapFiles.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ServedFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The first range starts at channel 0 without being listed, so firsts names only the later ones: 6
// channels with {2, 4} give the three ranges [0,2), [2,4) and [4,6).
DensityMapDesc chunkedDesc(uint32_t numChannels, uint32_t numTypeIndexChannels, std::vector<uint32_t> firsts = {})
{
    DensityMapDesc desc;
    desc.numChannels = numChannels;
    desc.numTypeIndexChannels = numTypeIndexChannels;
    desc.numCompressionRanges = uint32_t(firsts.size()) + 1;
    // At most five starts are copied, while numCompressionRanges above counts the whole list.
    for (size_t i = 0; i < firsts.size() && i < 5; ++i)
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

// Callers pass temporary descriptors that die at the end of the statement and use the map
// afterwards, so these tests rely on the map not keeping this pointer.
std::unique_ptr<DensityMap> makeMap(const DensityMapDesc& desc, const char* name = "fields.bdm")
{
    return std::make_unique<DensityMap>(name, ResourceTypeDensityMap, &desc, nullptr);
}

// Records every call, in order, into a shared log.
struct Journal
{
    std::vector<std::string> calls;
};

struct RecordingDirtyListener : DensityMap::DirtyListener
{
    RecordingDirtyListener(Journal& j, std::string n) : journal(j), name(std::move(n)) {}
    void onDensityMapChanged(DensityMap*, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t mask,
                             uint8_t immediate) override
    {
        // The uint8_t is promoted to int by to_string, so an immediate of 1 is logged as the digit
        // 1 and not as a character.
        journal.calls.push_back(name + " changed " + std::to_string(x0) + " " + std::to_string(y0) + " " +
                                std::to_string(x1) + " " + std::to_string(y1) + " " + std::to_string(mask) + " " +
                                std::to_string(immediate));
    }
    // Logs how many updateables are registered at the moment of the call, which lets a test see
    // whether the dying map is still in the update list.
    void onDensityMapDeleted(DensityMap*) override
    {
        journal.calls.push_back(name + " deleted " +
                                std::to_string(UpdateableManager::getInstance().getNumUpdateables()));
    }
    Journal& journal;
    std::string name;
};

struct RecordingDeletedListener : DensityMap::DeletedListener
{
    RecordingDeletedListener(Journal& j, std::string n) : journal(j), name(std::move(n)) {}
    void onDensityMapDeleted(DensityMap*) override
    {
        journal.calls.push_back(name + " deleted " +
                                std::to_string(UpdateableManager::getInstance().getNumUpdateables()));
    }
    Journal& journal;
    std::string name;
};

uint32_t changes(const Journal& journal, const std::string& name)
{
    uint32_t count = 0;
    // rfind with position 0 can match only at the start of the line, so this is a prefix test; the
    // bool adds 0 or 1.
    for (const std::string& call : journal.calls)
        count += call.rfind(name + " changed", 0) == 0;
    return count;
}
} // namespace

// Who hears a change, on a map with 2 type-index channels out of 8.
TEST(DensityMapTest, ChangesReachExactlyTheListenersTheyTouch)
{
    auto map = makeMap(chunkedDesc(8, 2));
    Journal journal;
    RecordingDirtyListener values58(journal, "[5,8)"), values68(journal, "[6,8)"), values04(journal, "[0,4)"),
        none(journal, "none"), types(journal, "types"), twice(journal, "twice");
    // After the listener come a type flag, a first channel and a count: 5 and 3 cover channels 5,
    // 6 and 7, hence the name [5,8).
    map->addDirtyListener(&values58, 0, 5, 3);
    map->addDirtyListener(&values68, 0, 6, 2);
    map->addDirtyListener(&values04, 0, 0, 4);
    map->addDirtyListener(&none, 0, 3, 0);
    // A type listener hears a change when notifyTypes is set and the change touches a type-index
    // channel (0 or 1 here), carries typeChanged, or overlaps its own range [6,8).
    map->addDirtyListener(&types, 1, 6, 2);
    // Registered twice on purpose: entries are not merged, so each change that touches it is
    // logged two times.
    map->addDirtyListener(&twice, 0, 0, 8);
    map->addDirtyListener(&twice, 0, 0, 8);

    struct Case
    {
        const char* name;
        uint32_t first, count;
        uint8_t typeChanged, notifyTypes;
        // Names missing from this list must stay silent in that case.
        std::vector<std::string> hear;
    } cases[] = {
        {"[4,6)", 4, 2, 0, 1, {"[5,8)", "twice"}},
        {"[4,6), no type listeners", 4, 2, 0, 0, {"[5,8)", "twice"}},
        {"a type channel", 1, 1, 0, 1, {"[0,4)", "types", "twice"}},
        {"a type channel, no type listeners", 1, 1, 0, 0, {"[0,4)", "twice"}},
        {"typeChanged far from the listener", 3, 1, 1, 1, {"[0,4)", "types", "twice"}},
        {"typeChanged, no type listeners", 3, 1, 1, 0, {"[0,4)", "twice"}},
        {"the type listener's range", 7, 1, 0, 1, {"[5,8)", "[6,8)", "types", "twice"}},
        {"the type listener's range, no type listeners", 7, 1, 0, 0, {"[5,8)", "[6,8)", "twice"}},
        {"every channel", 0, 8, 0, 1, {"[5,8)", "[6,8)", "[0,4)", "types", "twice"}},
        {"no channel", 3, 0, 0, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        journal.calls.clear();
        // The mask has its top bit set, so it must travel unsigned to be logged as 2147483649. The
        // 1 after typeChanged is the immediate flag.
        map->notifyChanged(1, 2, 3, 4, c.first, c.count, 0x80000001u, c.typeChanged, 1, c.notifyTypes);
        for (const char* name : {"[5,8)", "[6,8)", "[0,4)", "none", "types", "twice"}) {
            const bool hears = std::find(c.hear.begin(), c.hear.end(), name) != c.hear.end();
            EXPECT_EQ(changes(journal, name), hears ? (std::string(name) == "twice" ? 2u : 1u) : 0u) << name;
        }
        // Listeners are called in the order they were added, so the last line comes from "twice".
        // The "no channel" case leaves the log empty, where back() would be undefined.
        if (!journal.calls.empty()) {
            EXPECT_EQ(journal.calls.back(), "twice changed 1 2 3 4 2147483649 1");
        }
    }
    // The empty range hears only the deletion; removal drops every entry of a listener.
    map->removeDirtyListener(&twice);
    map->removeDirtyListener(&values68);
    map->removeDirtyListener(&values04);
    map->removeDirtyListener(&types);
    map->removeDirtyListener(&values58);
    journal.calls.clear();
    // The map was declared before the journal and the listeners, so at the end of the scope they
    // would die first while "none" is still registered. Destroying the map here keeps its deletion
    // call valid.
    map.reset();
    ASSERT_EQ(journal.calls.size(), 1u);
    EXPECT_EQ(journal.calls[0].rfind("none deleted", 0), 0u);
}

// Destruction: dirty listeners, then deletion listeners, then the update list.
TEST(DensityMapTest, DestructionTellsDirtyListenersFirstThenLeavesTheUpdateList)
{
    UpdateableManager& updates = UpdateableManager::getInstance();
    const uint32_t before = updates.getNumUpdateables();
    Journal journal;
    // Declared outside the inner block so that they outlive the map, which calls them as the block
    // ends.
    RecordingDirtyListener a(journal, "a"), b(journal, "b");
    RecordingDeletedListener c(journal, "c");
    {
        auto map = makeMap(chunkedDesc(4, 0));
        ASSERT_TRUE(map->create(64, 64, false));
        EXPECT_EQ(updates.getNumUpdateables(), before + 1);
        // Added first but expected last in the log, so the order depends on the kind of listener
        // and not on the time of registration.
        map->addDeletedListener(&c);
        map->addDirtyListener(&a, 0, 0, 4);
        map->addDirtyListener(&b, 1, 0, 0);
    }
    // One more than before: the map still counts as registered while all three listeners run, and
    // the count drops only afterwards.
    const std::string registered = std::to_string(before + 1);
    EXPECT_EQ(journal.calls, (std::vector<std::string>{"a deleted " + registered, "b deleted " + registered,
                                                       "c deleted " + registered}));
    EXPECT_EQ(updates.getNumUpdateables(), before);
}

TEST(DensityMapTest, CreateInMemory)
{
    test::LogCapture log;
    UpdateableManager& updates = UpdateableManager::getInstance();
    const uint32_t before = updates.getNumUpdateables();

    auto notSquare = makeMap(chunkedDesc(4, 0));
    EXPECT_FALSE(notSquare->create(256, 128, false));
    EXPECT_EQ(log.errors, std::vector<std::string>{"DensityMap: ChunkedBitSquare format requires square dimensions.\n"});
    EXPECT_FALSE(notSquare->isLoaded());
    EXPECT_FALSE(notSquare->hasData());

    auto map = makeMap(chunkedDesc(6, 2, {2, 4}));
    EXPECT_EQ(map->getPolygonRoundingMode(), 3u);
    EXPECT_EQ(makeMap(bitVectorDesc(3))->getPolygonRoundingMode(), 2u);
    // The last argument sets every bit, so a texel of six channels reads 2^6 - 1 = 63.
    ASSERT_TRUE(map->create(256, 256, true));
    EXPECT_EQ(map->getWidth(), 256u);
    EXPECT_EQ(map->getHeight(), 256u);
    EXPECT_TRUE(map->isLoaded());
    EXPECT_TRUE(map->hasData());
    EXPECT_TRUE(map->isUpdateRegistered());
    // notSquare is still alive here, so a rise of one also shows that its refused create
    // registered nothing.
    EXPECT_EQ(updates.getNumUpdateables(), before + 1);
    DensityMapModifier handle(map.get());
    for (uint32_t y = 0; y < 256; y += 7)
        for (uint32_t x = 0; x < 256; x += 5)
            ASSERT_EQ(ChunkedBitSquare::readValue(handle, x, y), 63u);

    // A loaded map keeps its storage.
    ChunkedBitSquare* store = map->getStore();
    EXPECT_FALSE(map->create(128, 128, false));
    EXPECT_EQ(map->getStore(), store);
    EXPECT_EQ(map->getWidth(), 256u);

    // Unloaded: no data, the update does nothing, and a new create registers no second time.
    map->unload();
    EXPECT_FALSE(map->hasData());
    EXPECT_FALSE(map->isLoaded());
    EXPECT_EQ(map->getStore(), nullptr);
    map->update(16.0f);
    ASSERT_TRUE(map->create(100, 100, false));
    // The request for 100 yields 64 on both sides, so callers must read the size back instead of
    // relying on what they asked for.
    EXPECT_EQ(map->getWidth(), 64u);
    EXPECT_EQ(map->getHeight(), 64u);
    EXPECT_EQ(updates.getNumUpdateables(), before + 1);
    EXPECT_FALSE(makeMap(chunkedDesc(4, 0))->create(16, 16, false));

    // The per-frame update recompresses one position per call.
    ChunkedBitSquare::writeValue(map->getStore(), 40, 3, 0, 6, 5);
    // Writing 5 and then 0 makes all texels equal again, but the write does not shrink the chunk:
    // it keeps the one bit per entry it needed for two values. The first update below handles
    // another position, and only the second brings this chunk to 0 bits.
    ChunkedBitSquare::writeValue(map->getStore(), 40, 3, 0, 6, 0);
    EXPECT_EQ(map->getStore()->getChunk(1, 0)->bitsPerEntry, 1u);
    map->update(16.0f);
    EXPECT_EQ(map->getStore()->getChunk(1, 0)->bitsPerEntry, 1u);
    map->update(16.0f);
    EXPECT_EQ(map->getStore()->getChunk(1, 0)->bitsPerEntry, 0u);

    // Bit vectors take any size and join no update list.
    auto planar = makeMap(bitVectorDesc(5));
    ASSERT_TRUE(planar->create(37, 11, true));
    EXPECT_EQ(planar->getWidth(), 37u);
    EXPECT_EQ(planar->getHeight(), 11u);
    EXPECT_TRUE(planar->hasData());
    EXPECT_FALSE(planar->isUpdateRegistered());
    EXPECT_TRUE(planar->getBitVector()->hasSpareBytes());
    DensityMapModifier planarHandle(planar.get());
    // The last texel of the map. 37 * 11 * 5 is 2035 bits, not a whole number of bytes, so this
    // read covers the partly used final byte; five set channels give 31.
    EXPECT_EQ(ChunkedBitSquare::readValue(planarHandle, 36, 10), 31u);
    EXPECT_EQ(updates.getNumUpdateables(), before + 1);
    // Only the non-square request logged an error; the create on a loaded map and the 16 by 16 one
    // were refused silently.
    EXPECT_EQ(log.errors.size(), 1u);
}

// Layouts that would give negative shifts or overrun the range table refuse storage and loads.
TEST(DensityMapTest, BadChannelLayoutsRefuseCreateAndLoad)
{
    test::ServedFolder folder;
    // The file exists, so a missing file cannot explain the failed loads; the exact log line
    // checked below ties them to the layout.
    folder.write("bad.bdm", "BDM data");
    struct Case
    {
        const char* name;
        // The cases with 0 and 7 ranges set the count by hand, because chunkedDesc derives it from
        // the length of its list.
        DensityMapDesc desc;
    } cases[] = {
        {"no channels", chunkedDesc(0, 0)},
        {"17 channels", chunkedDesc(17, 0)},
        {"more type channels than channels", chunkedDesc(4, 5)},
        {"no ranges", [] { auto d = chunkedDesc(8, 0); d.numCompressionRanges = 0; return d; }()},
        {"7 ranges", [] { auto d = chunkedDesc(12, 0, {1, 2, 3, 4, 5}); d.numCompressionRanges = 7; return d; }()},
        {"a first channel of 0", chunkedDesc(8, 0, {0})},
        {"a first channel at the end", chunkedDesc(8, 0, {4, 8})},
        {"falling first channels", chunkedDesc(8, 0, {5, 3})},
        {"equal first channels", chunkedDesc(8, 0, {3, 3})},
        {"a bit vector of 0 channels", bitVectorDesc(0)},
        {"a bit vector of 20 channels", bitVectorDesc(20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto map = makeMap(c.desc, "bad.bdm");
        EXPECT_FALSE(map->hasValidChannelLayout());
        // Created anew for each case, so the three expected lines are exactly one per refused
        // call: create and both forms of load.
        test::LogCapture log;
        EXPECT_FALSE(map->create(64, 64, false));
        EXPECT_FALSE(map->load());
        EXPECT_FALSE(map->load("bad.bdm"));
        EXPECT_FALSE(map->isLoaded());
        EXPECT_FALSE(map->hasData());
        const std::string line = "Error: DensityMap 'bad.bdm' has an invalid channel layout.\n";
        EXPECT_EQ(log.errors, (std::vector<std::string>{line, line, line}));
    }
    // The boundaries that are sound.
    folder.write("sound16.bdm", test::uniformBdm(32, 16, {1, 2, 3, 4, 15}, 0x8001));
    folder.write("sound1.bdm", test::uniformBdm(32, 1, {}, 1));
    folder.write("sound16.brle", test::uniformBrle(40, 20, 16, 0xabcd));
    const struct
    {
        DensityMapDesc desc;
        const char* file;
        uint32_t value;
    } sound[] = {{chunkedDesc(16, 16, {1, 2, 3, 4, 15}), "sound16.bdm", 0x8001},
                 {chunkedDesc(1, 1), "sound1.bdm", 1},
                 {bitVectorDesc(16), "sound16.brle", 0xabcd}};
    for (const auto& c : sound) {
        auto map = makeMap(c.desc, c.file);
        EXPECT_TRUE(map->hasValidChannelLayout());
        EXPECT_TRUE(map->load());
        DensityMapModifier handle(map.get());
        // Position (31, 17) lies inside the 32 by 32 maps as well as the 40 by 20 one.
        EXPECT_EQ(ChunkedBitSquare::readValue(handle, 31, 17), c.value);
    }
}

// Unload tells the deletion listeners, so handles never read freed storage after a reload.
TEST(DensityMapTest, UnloadTellsDeletionListenersOnce)
{
    Journal journal;
    RecordingDeletedListener listener(journal, "l");
    auto map = makeMap(chunkedDesc(4, 0));
    ASSERT_TRUE(map->create(64, 64, false));
    DensityMapModifier handle(map.get());
    map->addDeletedListener(&listener);
    map->unload();
    EXPECT_EQ(journal.calls.size(), 1u);
    EXPECT_EQ(handle.densityMap, nullptr);
    EXPECT_EQ(handle.chunkedStorage, nullptr);
    EXPECT_EQ(ChunkedBitSquare::readValue(handle, 3, 3), 0u);
    // Unloading empties the list, which is why destroying the map later adds no second line to the
    // journal.
    EXPECT_TRUE(map->getDeletedListeners().empty());
    ASSERT_TRUE(map->create(64, 64, true));
    // The new storage is full of ones, yet the handle still reads 0: it stays detached until
    // setDensityMap attaches it again, and then reads 2^4 - 1 = 15.
    EXPECT_EQ(ChunkedBitSquare::readValue(handle, 3, 3), 0u);
    handle.setDensityMap(map.get());
    EXPECT_EQ(ChunkedBitSquare::readValue(handle, 3, 3), 15u);
    map.reset();
    EXPECT_EQ(journal.calls.size(), 1u);
    // The handle was cleared by the destruction too, so attaching it again also put it back among
    // those told.
    EXPECT_EQ(handle.densityMap, nullptr);
}

TEST(DensityMapDescTest, CloneAndOrderUseOnlyTheUsedEntries)
{
    DensityMapDesc chunked = chunkedDesc(8, 2, {3, 5});
    // Three ranges use only entries 0 and 1, so the copy holds 0 here, and the two descriptors
    // still compare as equal because neither is less than the other.
    chunked.compressionRangeFirstChannel[3] = 7; // beyond the ranges: ignored
    std::unique_ptr<ResourceDesc> copy(chunked.clone());
    const auto& c = static_cast<const DensityMapDesc&>(*copy);
    EXPECT_EQ(c.numCompressionRanges, 3u);
    EXPECT_EQ(c.compressionRangeFirstChannel[1], 5u);
    EXPECT_EQ(c.compressionRangeFirstChannel[3], 0u);
    EXPECT_FALSE(chunked.isLess(c));
    EXPECT_FALSE(c.isLess(chunked));

    DensityMapDesc planar = bitVectorDesc(8);
    planar.numTypeIndexChannels = 2;
    planar.numCompressionRanges = 4;
    std::unique_ptr<ResourceDesc> planarCopy(planar.clone());
    // A bit vector has no compression ranges, so the copy drops the 4, and the comparison ignores
    // the difference.
    EXPECT_EQ(static_cast<const DensityMapDesc&>(*planarCopy).numCompressionRanges, 0u);
    EXPECT_FALSE(planar.isLess(*planarCopy));
    EXPECT_FALSE(planarCopy->isLess(planar));

    // numChannels, then type channels, then the form, then ranges and first channels.
    const DensityMapDesc order[] = {chunkedDesc(4, 0), chunkedDesc(4, 1), chunkedDesc(4, 1, {2}),
                                    chunkedDesc(4, 1, {3}), chunkedDesc(4, 1, {1, 2}), bitVectorDesc(5)};
    // The array is in ascending order, so all 36 pairs must agree with i < j, including each
    // descriptor against itself. {3} comes before {1, 2} because the number of ranges is compared
    // before the first channels.
    for (size_t i = 0; i < std::size(order); ++i)
        for (size_t j = 0; j < std::size(order); ++j)
            EXPECT_EQ(order[i].isLess(order[j]), i < j) << i << " " << j;
}
