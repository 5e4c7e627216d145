// A node's samples on the software device over the platform's output queue, its sound
// written by the queue's WAVE sink and measured by sox.
#include "base/audio/IAudioDevice.h"
#include "base/audio/SoftAudioDevice.h"
#include "engine/resource/GenericResourceLoader.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/scene/CullingWorld.h"
#include "engine/sound/AudioSource.h"
#include "engine/sound/SampleChunk.h"
#include "platform/ios/AudioQueueOutput.h"
#include "platform/linux/audiotoolbox/AudioQueueStandIn.h"
#include "tests/base/audio/SoftAudioTestSupport.h"
#include "tests/engine/scene/SceneTestSupport.h"
#include "tests/engine/scene/U3MStreamingTestSupport.h"
#include "tests/support/SampleCache.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WavSink.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

namespace
{
class AudioSourceGainTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!test::haveTool("sox"))
            GTEST_SKIP() << "sox is needed";
        scenetest::sizeCullingWorld();
        AudioQueueOutput::install();
        AudioQueueStandIn::clearFailures();
        test::serveSampleChunks();
        int code = 0;
        test::runCommand("sox -q -n -r 44100 -c 1 -b 16 '" + dir.file("tone.wav") + "' synth 1 sine 441 vol 0.4 2>&1",
                         &code);
        ASSERT_EQ(code, 0);
    }
    void TearDown() override
    {
        CullingWorld::getInstance().processQueuedUpdates();
        ResourceManager::setStreamDevicesSource(nullptr);
        IAudioDevice::getInstanceHolder()->reset();
        AudioQueueStandIn::setSink(nullptr);
        AudioQueueStandIn::setManualMode(false);
        test::ManualBackEnd::uninstall();
    }

    // The RMS amplitude, by sox, of what a node at the distance from the listener plays.
    double rmsAt(float distance, const std::string& name)
    {
        test::WavSink sink(dir.file(name));
        AudioQueueStandIn::setSink(&sink);
        AudioQueueStandIn::setManualMode(true);
        {
            IAudioDevice* device = IAudioDevice::createInstance(IAudioDevice::getInstanceHolder(),
                                                                IAudioDevice::DefaultType);
            EXPECT_STREQ(device->getName(), "SoftAudioDevice");
            device->setListenerPosition(0, 0, 0);
            device->setListenerOrientation(0, 0, 1, 0, 1, 0);
            device->update();
            AudioSource node("tone", dir.file("tone.wav").c_str(), 0, AudioSource::AudioGroupDefault, nullptr, Range,
                             InnerRange, 1.0f);
            EXPECT_NE(node.getSample(0)->getVoice(), nullptr);
            node.setSoundPosition(Vector3(0, 0, distance));
            node.startPlayback();
            device->update();
            for (int i = 0; i < 20; ++i)
                EXPECT_TRUE(AudioQueueStandIn::playNext(AudioQueueOutput::getQueue()));
            node.stopPlayback();
        }
        // The sink writes its file when the device's queue goes.
        IAudioDevice::getInstanceHolder()->reset();
        AudioQueueStandIn::setSink(nullptr);
        EXPECT_TRUE(sink.written());
        const std::string stat = test::runCommand("sox '" + dir.file(name) + "' -n stat 2>&1");
        std::istringstream in(stat);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("RMS     amplitude", 0) == 0)
                return std::atof(line.substr(line.find(':') + 1).c_str());
        ADD_FAILURE() << stat;
        return 0.0;
    }

    static constexpr float Range = 50.0f;
    static constexpr float InnerRange = 5.0f;
    test::TempDir dir;
    scenetest::ScopedNativeFiles files;
};
} // namespace

// The node hands its samples the pair (inner range, range): at twice the inner range the
// inverse-distance model gives inner / (inner + rolloff x inner), the rolloff making the
// gain 0.05 at the range.
TEST_F(AudioSourceGainTest, ANodeAtTwiceItsInnerRangeIsHeardAtTheInverseModelsGain)
{
    const double near = rmsAt(0.0f, "near.wav");
    const double far = rmsAt(2.0f * InnerRange, "far.wav");
    const double inner = InnerRange;
    const double rolloff = (inner / 0.05 - inner) / (Range - inner);
    const double expected = inner / (inner + rolloff * inner);
    ASSERT_GT(near, 0.05);
    EXPECT_NEAR(far / near, expected, expected * 0.01);
}
