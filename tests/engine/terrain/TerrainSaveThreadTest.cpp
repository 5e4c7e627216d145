// The terrain's background saves: each writes its snapshot on its own thread while the main
// thread goes on editing the terrain (run under ThreadSanitizer too).
#include "base/thread/SaveHelperQueue.h"
#include "engine/terrain/BaseTerrain.h"
#include "engine/terrain/TerrainLodTexture.h"
#include "tests/engine/terrain/TerrainTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace
{
// Filled in by onDone through the user data pointer, so it must live until the save has called
// back. The fields are plain and unlocked, which requires the callback to run on the thread that
// reads them.
struct Done
{
    int calls = 0;
    bool success = false;
};

void onDone(void* userData, bool success)
{
    auto* done = static_cast<Done*>(userData);
    ++done->calls;
    done->success = success;
}

// Edits until the queue has finished the save.
template <typename Edit>
void editWhileSaving(Done& done, Edit edit)
{
    SaveHelperQueue& queue = SaveHelperQueue::getInstance();
    // The queue is updated in each round so that the finished save can report. The limit of 20000
    // rounds, at least 4 seconds of sleep, turns a save that never ends into a failed check
    // instead of a hang.
    for (int i = 0; done.calls == 0 && i < 20000; ++i) {
        edit(i);
        queue.update();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

TEST(TerrainSaveThreadTest, HeightMapSaveHelperWritesItsSnapshot)
{
    test::ServedFolder folder;
    BaseTerrain terrain;
    const std::vector<uint16_t> samples = terraintest::randomSamples(257, 6);
    ASSERT_TRUE(terraintest::loadSamples(terrain, folder, samples, 257));
    const std::string target = folder.file("saved.heightmap.png");
    terrain.prepareSaveHeightMap(target.c_str());
    Done done;
    terrain.savePreparedHeightMap(onDone, &done);
    EXPECT_EQ(terrain.getPreparedHeightMapSave(), nullptr);
    // Runs along 257 samples again and again while the writer works; the file must still hold the
    // random heights that were there at prepareSaveHeightMap.
    editWhileSaving(done, [&](int i) { terrain.setHeightAtSample(uint32_t(i) % 257, 7, 0.0f); });
    ASSERT_EQ(done.calls, 1);
    EXPECT_TRUE(done.success);
    EXPECT_FALSE(std::filesystem::exists(target + ".tmp"));
    BaseTerrain loaded;
    ASSERT_TRUE(loaded.loadHeightMap(target.c_str()));
    ASSERT_EQ(loaded.getHeightMapSize(), 257u);
    EXPECT_EQ(std::memcmp(loaded.getHeights(), samples.data(), samples.size() * 2), 0);
}

TEST(TerrainSaveThreadTest, LodTextureTypeMapSaveHelperWritesItsSnapshot)
{
    test::ServedFolder folder;
    BaseTerrain terrain;
    ASSERT_TRUE(terraintest::loadSamples(terrain, folder, std::vector<uint16_t>(17 * 17, 0), 17));
    ASSERT_TRUE(terrain.applyHeightMap(false, true));
    const std::string target = folder.file("saved.lod.type.cache");
    terrain.prepareSaveLodTypeMap(target.c_str());
    Done done;
    terrain.savePreparedLodTypeMap(onDone, &done);
    editWhileSaving(done, [&](int i) {
        const uint8_t layer = uint8_t(i);
        // Steps through the map one texel per round, 512 to a row. Round 1 already writes layer 1
        // where the snapshot holds 0, so a texel copied too late would show.
        terrain.writeLayerIndices(i % 512, i / 512 % 512, 1, 1, &layer);
    });
    ASSERT_EQ(done.calls, 1);
    EXPECT_TRUE(done.success);
    TerrainLodTexture loaded;
    ASSERT_TRUE(loaded.loadTypeMap(target.c_str(), nullptr, false));
    ASSERT_EQ(loaded.getSize(), 512u);
    bool untouched = true;
    for (uint32_t t = 0; t < 512 * 512; ++t)
        untouched = untouched && loaded.getTexels()[2 * t] == 0 && loaded.getTexels()[2 * t + 1] == 255;
    EXPECT_TRUE(untouched);
}
} // namespace
