#include "base/audio/IAudioBuffer.h"
#include "base/audio/IAudioDevice.h"
#include "engine/resource/GenericResourceLoader.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/entity/EntityManager.h"
#include "engine/sound/Sample.h"
#include "engine/sound/SampleChunk.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ServedFolder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The engine's cache with the sample-chunk loader and the silent device; sox makes the file.
class SampleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!test::haveTool("sox"))
            GTEST_SKIP() << "sox is needed";
        IAudioDevice::createInstance(IAudioDevice::getInstanceHolder(), 1);
        // Without a queue the cache streams the chunk at once, with the engine's device.
        ResourceManager::setStreamDevicesSource([] {
            ResourceManager::StreamDevices devices;
            devices.audioDevice = IAudioDevice::getInstanceHolder()->get();
            return devices;
        });
        ResourceManager::getInstance().addLoader(std::make_unique<GenericResourceLoader<SampleChunk>>(
            ResourceTypeSampleChunk, &SampleChunk::resolveFileName));
        int code = 0;
        const std::string horn = m_folder.file("sub/horn.wav");
        test::runCommand("mkdir -p '" + m_folder.file("sub") + "' && sox -q -r 22050 -c 1 -n -r 22050 -c 1 -b 16 '" +
                             horn + "' synth 100s sine 440 2>&1",
                         &code);
        ASSERT_EQ(code, 0);
    }
    void TearDown() override
    {
        ResourceManager::setStreamDevicesSource(nullptr);
        IAudioDevice::getInstanceHolder()->reset();
    }

    test::ServedFolder m_folder;
};
} // namespace

TEST_F(SampleTest, ALoadHoldsTheSharedChunkOnceAndReportsWhatFails)
{
    test::LogCapture log;
    {
        Sample sample("horn");
        EXPECT_TRUE(sample.isOfClass(EntityClassId::Sample));
        EXPECT_EQ(EntityManager::getInstance().findEntity(sample.getId()), &sample);
        ASSERT_TRUE(sample.load("sub\\horn.wav", false, nullptr));
        EXPECT_EQ(sample.getFileName(), "sub/horn.wav");
        EXPECT_FALSE(sample.is3D());
        ASSERT_NE(sample.getChunk(), nullptr);
        ASSERT_NE(sample.getChunk()->getBuffer(), nullptr);
        EXPECT_EQ(sample.getChunk()->getBuffer()->getSampleRate(), 22050u);

        // A second sample of the file shares the chunk; a second load of one sample fails.
        Sample other("horn again");
        ASSERT_TRUE(other.load("sub/horn.wav", true, nullptr));
        EXPECT_EQ(other.getChunk(), sample.getChunk());
        EXPECT_FALSE(sample.load("sub/horn.wav", true, nullptr));
        const std::string twice = "Error: Sample file already loaded, unload before loading another file.\n";
        EXPECT_EQ(log.errors, std::vector<std::string>{twice});
        EXPECT_EQ(sample.getFileName(), "sub/horn.wav");
    }

    log.clear();
    Sample missing("missing");
    EXPECT_FALSE(missing.load("gone.wav", true, nullptr));
    EXPECT_FALSE(missing.isLoaded());
    EXPECT_EQ(missing.getFileName(), "gone.wav");
    ASSERT_FALSE(log.errors.empty());
    EXPECT_EQ(log.errors.back(), "Error: Can't load sample 'gone.wav'.\n");
}
