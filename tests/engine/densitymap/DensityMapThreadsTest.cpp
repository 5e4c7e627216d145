/*
 * Runs density maps against other threads: queued saves must write the state at hand-over while
 * the live maps change or die, and a load on a second thread must work while the main thread runs
 * update passes. Both tests write texels through one helper that handles either storage form and
 * check the result by reading single texels back.
 */
#include "base/thread/SaveHelperQueue.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/densitymap/DensityMapModifier.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/update/UpdateableManager.h"
#include "tests/support/DensityMapFiles.h"
#include "tests/support/ServedFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Chunked maps get the ranges [0,4) and [4,8). A bit vector has no ranges, so the start stored for
// it goes unused.
DensityMapDesc layout(bool bitVector)
{
    DensityMapDesc desc;
    desc.bitVector = bitVector ? 1 : 0;
    desc.numChannels = 8;
    desc.numCompressionRanges = bitVector ? 0 : 2;
    desc.compressionRangeFirstChannel[0] = 4;
    return desc;
}

void writeTexel(DensityMap& map, uint32_t x, uint32_t y, uint32_t value)
{
    if (map.isChunked()) {
        ChunkedBitSquare::writeValue(map.getStore(), x, y, 0, 8, value);
        return;
    }
    // Channels of a texel are adjacent, lowest first: (7, 9) in a map 256 wide starts at bit (7 +
    // 9 * 256) * 8 = 18488.
    for (uint32_t b = 0; b < 8; ++b)
        map.getBitVector()->setBit((x + y * map.getWidth()) * 8 + b, ((value >> b) & 1) != 0);
}

uint32_t texel(DensityMap& map, uint32_t x, uint32_t y)
{
    DensityMapModifier handle(&map);
    return ChunkedBitSquare::readValue(handle, x, y);
}

// The counter is a plain int, so this must not run at the same time as another call or a read of
// it.
void countSave(void* userData, bool success)
{
    if (success)
        ++*static_cast<int*>(userData);
}
} // namespace

// Save threads write their snapshots while the main thread changes, saves again and
// deletes the live maps.
TEST(DensityMapThreads, SaveThreadsWriteTheirSnapshotsWhileTheMapsChange)
{
    test::ServedFolder folder;
    const DensityMapDesc descs[2] = {layout(false), layout(true)};
    std::vector<std::unique_ptr<DensityMap>> maps;
    for (int i = 0; i < 6; ++i) {
        const std::string name = folder.file("map" + std::to_string(i) + ".png");
        maps.push_back(std::make_unique<DensityMap>(name.c_str(), ResourceTypeDensityMap, &descs[i % 2], nullptr));
    }
    int saved = 0;
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < maps.size(); ++i) {
            // Created only once, since a map that is already loaded refuses another create.
            if (round == 0) {
                ASSERT_TRUE(maps[i]->create(256, 256, false));
            }
            writeTexel(*maps[i], 7, 9, uint32_t(10 * round + i + 1));
            // The snapshot is taken here and must precede savePreparedToFile, which hands it over.
            maps[i]->prepareSaveToFile(nullptr);
            maps[i]->savePreparedToFile(&countSave, &saved);
            // Changes after the hand-over are the live map's own.
            for (uint32_t x = 0; x < 256; ++x)
                writeTexel(*maps[i], x, 100, x & 0xff);
        }
    }
    // Destroys maps 3 to 5 while their saves may still be pending.
    maps.resize(3);
    // The wait is bounded, so a stuck save ends in a failed count and not in a hang.
    for (int i = 0; i < 20000 && SaveHelperQueue::getInstance().getNumSaves() > 0; ++i) {
        SaveHelperQueue::getInstance().update();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_EQ(saved, 12);
    for (int i = 0; i < 6; ++i) {
        const std::string name = folder.file("map" + std::to_string(i) + ".png");
        DensityMap loaded(name.c_str(), ResourceTypeDensityMap, &descs[i % 2], nullptr);
        ASSERT_TRUE(loaded.load());
        // Both rounds save to the same name, so the second must win: map 0 reads 11, not 1.
        EXPECT_EQ(texel(loaded, 7, 9), uint32_t(10 + i + 1));
    }
}

// A map loaded and registered on a streaming thread while the main thread's update pass
// compacts the maps already registered.
TEST(DensityMapThreads, AMapLoadsOnAStreamingThreadWhileTheMainThreadCompacts)
{
    test::ServedFolder folder;
    const DensityMapDesc chunked = layout(false);
    // The map is named .png but only this .bdm exists, so the load must find it by its base name.
    // 0x35 puts 5 in the lower range and 3 in the upper.
    test::writeFile(folder.file("streamed.bdm"), test::uniformBdm(128, 8, {4}, 0x35));
    DensityMap resident("resident.png", ResourceTypeDensityMap, &chunked, nullptr);
    ASSERT_TRUE(resident.create(128, 128, false));
    const std::string name = folder.file("streamed.png");
    DensityMap streamed(name.c_str(), ResourceTypeDensityMap, &chunked, nullptr);
    std::atomic<bool> done{false};
    std::thread loader([&] {
        // A fatal assertion would return before done is set and leave the main loop spinning.
        EXPECT_TRUE(streamed.load());
        done.store(true, std::memory_order_release);
    });
    uint32_t x = 0;
    while (!done.load(std::memory_order_acquire)) {
        // The mask wraps the column within the 128 texels of a row.
        writeTexel(resident, x++ & 127, 3, 1);
        UpdateableManager::getInstance().update(16.0f);
    }
    loader.join();
    // These passes run after the join, so they can reach the streamed map too, and its values must
    // survive them.
    for (int i = 0; i < 20; ++i)
        UpdateableManager::getInstance().update(16.0f);
    EXPECT_TRUE(streamed.isUpdateRegistered());
    EXPECT_EQ(texel(streamed, 127, 127), 0x35u);
}
