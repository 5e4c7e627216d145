/*
 * Checks how a sample chunk finds its file, loads it, turns it into a device buffer and lets go of
 * it again. The fixture puts the silent device in the engine's holder and registers a chunk loader
 * with its own resource cache, so one load call runs from the served folder to a finished buffer.
 * Two tests step outside that path: one calls the name resolution directly, the other drives load,
 * stream and reset by hand on a chunk the cache does not own. A name resolves only while a device
 * is in the holder.
 */
#include "base/audio/IAudioBuffer.h"
#include "base/audio/IAudioDevice.h"
#include "engine/resource/GenericResourceLoader.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/sound/SampleChunk.h"
#include "tests/base/audio/AudioTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ServedFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Half a second of silent 16-bit mono at 8 kHz.
std::string silentWave()
{
    // 8000 data bytes at two bytes a frame are 4000 frames, and 4000 / 8000 Hz gives the 500 ms
    // the load test expects.
    return test::riffWave(test::waveChunk("fmt ", test::pcmFormat(1, 8000, 16)) +
                          test::waveChunk("data", std::string(8000, '\0')));
}

// The silent device as the engine's audio device, and a cache that streams sample chunks
// with it.
class SampleChunkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        IAudioDevice::createInstance(IAudioDevice::getInstanceHolder(), 1);
        // The lambda reads the holder when it is called, not when it is installed, so it hands out
        // whichever device is there at that moment.
        ResourceManager::setStreamDevicesSource([] {
            ResourceManager::StreamDevices devices;
            devices.audioDevice = IAudioDevice::getInstanceHolder()->get();
            return devices;
        });
        m_resources.addLoader(std::make_unique<GenericResourceLoader<SampleChunk>>(ResourceTypeSampleChunk,
                                                                                   &SampleChunk::resolveFileName));
    }
    void TearDown() override
    {
        // Taken out before the device goes, so the installed source never hands out an emptied
        // holder.
        ResourceManager::setStreamDevicesSource(nullptr);
        IAudioDevice::getInstanceHolder()->reset();
    }

    SampleChunk* load(const char* name)
    {
        return static_cast<SampleChunk*>(
            m_resources.loadResource(name, ResourceTypeSampleChunk, nullptr, nullptr, true, true));
    }

    test::ServedFolder m_folder;
    ResourceManager m_resources;
};
} // namespace

TEST_F(SampleChunkTest, FileNamesResolveByTheDevicesLoaderTable)
{
    m_folder.write("horn.wav", silentWave());
    m_folder.write("engine.wav", silentWave());
    // Four bytes do not make a playable Ogg file, yet the name is chosen: resolving does not
    // depend on the contents being decodable.
    m_folder.write("engine.ogg", "OggS");
    const struct
    {
        const char* name;
        const char* expected; // null: the name cannot be loaded
    } cases[] = {
        {"horn.wav", "horn.wav"},     {"HORN.WAV", "HORN.WAV"}, // the extension without regard to case
        {"engine.wav", "engine.ogg"}, // the preferred replacement beside it wins
        {"horn", nullptr},            // no extension
        {"horn.mp3", nullptr},        // no loader for it
    };
    for (const auto& c : cases) {
        const char* resolved = SampleChunk::resolveFileName(c.name);
        if (c.expected == nullptr) {
            EXPECT_EQ(resolved, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(resolved, nullptr) << c.name;
        EXPECT_STREQ(resolved, c.expected);
        // This compares pointers: an unchanged name comes back as the caller's own pointer, a
        // replaced one as a new array. For "engine.wav" both sides are false, and the array is the
        // caller's to delete.
        EXPECT_EQ(resolved == c.name, std::string(c.expected) == c.name); // a new text only when it differs
        if (resolved != c.name)
            delete[] resolved;
    }
    IAudioDevice::getInstanceHolder()->reset();
    EXPECT_EQ(SampleChunk::resolveFileName("horn.wav"), nullptr); // no device, no table
}

TEST_F(SampleChunkTest, ALoadMakesTheDeviceBufferAndFreesTheData)
{
    m_folder.write("horn.wav", silentWave());
    test::LogCapture log;
    SampleChunk* chunk = load("horn.wav");
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk->getStreamingState(), SampleChunk::StateFinished);
    ASSERT_NE(chunk->getBuffer(), nullptr);
    EXPECT_EQ(chunk->getBuffer()->getSampleRate(), 8000u);
    EXPECT_FLOAT_EQ(chunk->getBuffer()->getDuration(), 500.0f);
    EXPECT_EQ(chunk->getAudioData().data, nullptr); // the buffer keeps its own copy
    EXPECT_FALSE(chunk->isLoaded());
    EXPECT_EQ(load("horn.wav"), chunk); // shared, not loaded again
    EXPECT_TRUE(log.errors.empty());
    // Each load call took its own reference, the repeated one included, so two releases balance
    // them.
    m_resources.releaseResource(chunk);
    m_resources.releaseResource(chunk);
}

TEST_F(SampleChunkTest, NamesThatCannotLoadLogTheCantLoadText)
{
    m_folder.write("horn", silentWave());
    m_folder.write("broken.wav", "RIFF");
    const struct
    {
        const char* name;
        std::vector<std::string> errors;
    } cases[] = {
        {"horn", {"Error: Can't load resource 'horn'.\n"}},         // no '.': the loader gives no file
        {"missing.mp3", {"Error: Can't load resource 'missing.mp3'.\n"}},
        {"broken.wav", {}},                                          // the wave reader's own text first
    };
    for (const auto& c : cases) {
        test::LogCapture log;
        EXPECT_EQ(load(c.name), nullptr) << c.name;
        ASSERT_FALSE(log.errors.empty()) << c.name;
        EXPECT_EQ(log.errors.back(), "Error: Can't load resource '" + std::string(c.name) + "'.\n");
        // An empty list in the table means the earlier errors are not compared; the last line is
        // checked for every name.
        if (!c.errors.empty()) {
            EXPECT_EQ(log.errors, c.errors);
        }
    }
}

TEST_F(SampleChunkTest, WithoutADeviceTheStreamStepFailsAndAResetDeletesTheBuffer)
{
    m_folder.write("horn.wav", silentWave());
    // Built directly and not through m_resources, so each step happens when the test asks for it.
    SampleChunk chunk("horn.wav", ResourceTypeSampleChunk, nullptr);
    EXPECT_FALSE(chunk.stream(nullptr, nullptr, nullptr)); // not loaded: nothing to make
    EXPECT_EQ(chunk.getStreamingState(), SampleChunk::StateNotStarted);
    ASSERT_TRUE(chunk.load());
    // The data is there but no device can make a buffer from it. The step fails and also drops the
    // data, which is why isLoaded is false afterwards.
    EXPECT_FALSE(chunk.stream(nullptr, nullptr, nullptr));
    EXPECT_EQ(chunk.getStreamingState(), SampleChunk::StateFailed);
    EXPECT_FALSE(chunk.isLoaded());

    // Takes the chunk out of the failed state, so the same object can load and stream once more,
    // this time with a device.
    chunk.resetStreaming();
    ASSERT_TRUE(chunk.load());
    EXPECT_TRUE(chunk.stream(nullptr, IAudioDevice::getInstanceHolder()->get(), nullptr));
    EXPECT_NE(chunk.getBuffer(), nullptr);
    chunk.resetStreaming();
    EXPECT_EQ(chunk.getBuffer(), nullptr);
    EXPECT_EQ(chunk.getStreamingState(), SampleChunk::StateNotStarted);
}
