// The software device on the platform's output queue: voices ending on the queue's thread
// while the main thread drives the sources, and the mixed sound judged by sox.
#include "base/audio/AudioBufferDesc.h"
#include "base/audio/AudioFormat.h"
#include "base/audio/AudioSourceDesc.h"
#include "base/audio/IAudioBuffer.h"
#include "base/audio/IAudioSource.h"
#include "base/audio/SoftAudioDevice.h"
#include "platform/ios/AudioQueueOutput.h"
#include "platform/linux/audiotoolbox/AudioQueueStandIn.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WavSink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

namespace
{
using namespace std::chrono_literals;

// 441 Hz at 44100 frames per second is a period of 100 frames. Each frame is one 16-bit sample,
// hence two bytes per frame. An amplitude of 0.4 peaks at about 13107.
std::unique_ptr<IAudioBuffer> makeSine(IAudioDevice& device, uint32_t frames, double amplitude)
{
    AudioBufferDesc desc;
    desc.format = AudioFormat::Mono16;
    desc.sampleRate = 44100;
    desc.fileName = "sine";
    desc.dataSize = frames * 2;
    desc.data.reset(new uint8_t[desc.dataSize]);
    for (uint32_t i = 0; i < frames; ++i) {
        const auto v = static_cast<int16_t>(std::lround(amplitude * 32767.0 * std::sin(2.0 * std::numbers::pi * 441.0 * i / 44100.0)));
        // The description holds plain bytes, so each sample is copied in instead of being written
        // through a cast pointer.
        std::memcpy(desc.data.get() + 2 * i, &v, 2);
    }
    return std::unique_ptr<IAudioBuffer>(device.createBuffer(desc));
}

// The description takes the buffer as a plain pointer and the buffer stays the caller's. The tests
// here let go of a source before the buffer it plays.
std::unique_ptr<IAudioSource> makeSource(IAudioDevice& device, IAudioBuffer* buffer, bool is3D)
{
    AudioSourceDesc desc;
    desc.buffer = buffer;
    desc.is3D = is3D;
    return std::unique_ptr<IAudioSource>(device.createSource(desc));
}

class SoftAudioDeviceOutput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AudioQueueOutput::install();
        AudioQueueStandIn::clearFailures();
        AudioQueueStandIn::setSink(nullptr);
        AudioQueueStandIn::setManualMode(false);
    }
    void TearDown() override
    {
        // The device goes first, so the queue still has its sink and its mode for as long as a
        // device may be feeding it.
        m_holder.reset();
        AudioQueueStandIn::setSink(nullptr);
        AudioQueueStandIn::setManualMode(false);
    }
    // m_holder owns the device; the reference is good until the holder is reset. The downcast
    // rests on the default type being the software device, which the name check confirms.
    SoftAudioDevice& start()
    {
        IAudioDevice* device = IAudioDevice::createInstance(&m_holder, IAudioDevice::DefaultType);
        EXPECT_STREQ(device->getName(), "SoftAudioDevice");
        return *static_cast<SoftAudioDevice*>(device);
    }

    IAudioDevice::Holder m_holder;
};

// The lock order (the kit's lock, then the device mutex) with the real queue thread: short
// voices end on the mixing thread while the main thread plays, pauses, resumes, stops with
// and without fades, deletes sources and changes group volumes.
TEST_F(SoftAudioDeviceOutput, ThreadsVoicesEndOnTheQueueThreadWhileTheMainThreadDrivesTheSources)
{
    SoftAudioDevice& device = start();
    // 300 frames last about 7 ms and 20000 about 450 ms. With a pause of 2 ms per round, short
    // voices run out between rounds while long ones are still there to be paused, resumed or
    // faded.
    auto shortSound = makeSine(device, 300, 0.1);
    auto longSound = makeSine(device, 20000, 0.1);
    std::vector<std::unique_ptr<IAudioSource>> sources;
    // Even indices play the short sound and odd ones the long sound, every third source is 3D, and
    // the sources are spread over four groups, so the random steps reach many combinations.
    for (int i = 0; i < 24; ++i) {
        sources.push_back(makeSource(device, i % 2 == 0 ? shortSound.get() : longSound.get(), i % 3 == 0));
        sources.back()->setAudioGroup(uint32_t(i % 4));
    }
    // The seed repeats the order of the steps but not their timing against the queue's thread, so
    // two runs need not interleave alike.
    std::mt19937 random(7);
    const uint64_t mixedBefore = device.getTime();
    const auto end = std::chrono::steady_clock::now() + 1500ms;
    std::vector<IAudioSource*> active;
    while (std::chrono::steady_clock::now() < end) {
        for (int step = 0; step < 40; ++step) {
            const size_t i = random() % sources.size();
            IAudioSource& source = *sources[i];
            switch (random() % 9) {
            case 0:
            case 1:
                // The other source handed over is the next one in the list, and with 24 sources it
                // is never the source itself.
                source.play(random() % 3, sources[(i + 1) % sources.size()].get(), 0.5f, 1.0f, 0.0f, 0.0f);
                break;
            case 2:
                source.pause();
                break;
            case 3:
                source.resume();
                break;
            case 4:
                source.stop(0.0f, 0.0f);
                break;
            case 5:
                source.stop(float(random() % 30), float(random() % 30));
                break;
            case 6:
                // The new source is made before the assignment deletes the old one, so the device
                // briefly has one more than the list. The old one may be playing, or may have been
                // handed to its neighbour's play() just before.
                sources[i] = makeSource(device, i % 2 == 0 ? shortSound.get() : longSound.get(), i % 3 == 0);
                break;
            case 7:
                device.setGroupVolume(uint32_t(random() % 4), float(random() % 10) / 10.0f);
                break;
            default:
                active.clear();
                device.getActiveSources(active);
                EXPECT_LE(active.size(), sources.size());
                (void)source.getPlayPosition();
                (void)source.getSamplesLeft();
                break;
            }
        }
        device.update();
        std::this_thread::sleep_for(2ms);
    }
    // The device's time moves on as sound is mixed, so this proves that the queue's thread was at
    // work during the loop.
    EXPECT_GT(device.getTime(), mixedBefore);
    EXPECT_EQ(device.getNumSources(), sources.size());
    // Sources go before the buffers they play. Deleting them must also take their voices off the
    // device, including those still sounding, and the memory count reaches 0 after the buffers are
    // gone.
    sources.clear();
    EXPECT_EQ(device.getNumSources(), 0u);
    EXPECT_EQ(device.getNumPlayingSources(), 0u);
    active.clear();
    device.getActiveSources(active);
    EXPECT_TRUE(active.empty());
    shortSound.reset();
    longSound.reset();
    EXPECT_EQ(device.getMemoryUsage(), 0u);
}

// The sound player's loading thread and the scene streaming worker make buffers and sources
// too: the counters and their maxima stay true.
TEST_F(SoftAudioDeviceOutput, ThreadsCountBuffersAndSourcesMadeOnSeveralThreads)
{
    SoftAudioDevice& device = start();
    constexpr int Threads = 4;
    constexpr int Rounds = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t)
        workers.emplace_back([&device] {
            for (int round = 0; round < Rounds; ++round) {
                auto buffer = makeSine(device, 64, 0.1);
                auto source = makeSource(device, buffer.get(), false);
                // The source is let go while its buffer still exists; the buffer follows at the
                // end of the round.
                source.reset();
            }
        });
    // The counters are read after every worker has ended, so nothing changes them during the
    // checks.
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(device.getNumStaticBuffers(), 0u);
    EXPECT_EQ(device.getNumSources(), 0u);
    EXPECT_EQ(device.getMemoryUsage(), 0u);
    // Each worker holds at most one buffer and one source at a time, so four workers can't push a
    // maximum above 4. A higher value would mean a lost decrement.
    EXPECT_GE(device.getMaxNumStaticBuffers(), 1u);
    EXPECT_LE(device.getMaxNumStaticBuffers(), uint32_t(Threads));
    EXPECT_LE(device.getMaxNumSources(), uint32_t(Threads));
    // One buffer has 64 x 2 = 128 bytes of samples, four have 512. The limit of 1024 leaves as
    // much again for what the device may add.
    EXPECT_LE(device.getMaxMemoryUsage(), uint32_t(Threads) * 64 * 4);
}

// A 3D source at twice its inner range (inverse distance) is heard at inner / (inner +
// rolloff x inner) of its level at the listener: the RMS of what the queue played, by sox.
TEST_F(SoftAudioDeviceOutput, AThreeDSourceAtTwiceItsInnerRangeIsAttenuatedByTheInverseDistanceModel)
{
    if (!test::haveTool("sox"))
        GTEST_SKIP() << "sox is needed";
    test::TempDir dir;
    const float inner = 5.0f, outer = 50.0f;
    auto rmsAt = [&](float distance, const std::string& name) {
        // The sink is made outside the inner block, so it outlives the device that plays into it.
        test::WavSink sink(dir.file(name));
        AudioQueueStandIn::setSink(&sink);
        // In manual mode the test itself plays the buffers one at a time through playNext(), so
        // the length of the recording does not depend on timing.
        AudioQueueStandIn::setManualMode(true);
        {
            SoftAudioDevice& device = start();
            device.setListenerPosition(0, 0, 0);
            device.setListenerOrientation(0, 0, 1, 0, 1, 0);
            device.update();
            auto buffer = makeSine(device, 44100, 0.4);
            auto source = makeSource(device, buffer.get(), true);
            source->setRange(inner, outer);
            source->setPosition(0, 0, distance);
            source->play(0, nullptr, 1.0f, 1.0f, 0.0f, 0.0f);
            for (int i = 0; i < 20; ++i)
                EXPECT_TRUE(AudioQueueStandIn::playNext(AudioQueueOutput::getQueue()));
            source.reset();
            buffer.reset();
            m_holder.reset();
        }
        AudioQueueStandIn::setSink(nullptr);
        EXPECT_TRUE(sink.written());
        // sox prints its statistics to the error stream, hence the redirection.
        const std::string stat = test::runCommand("sox '" + dir.file(name) + "' -n stat 2>&1");
        std::istringstream in(stat);
        // Looks for the line that begins with the RMS amplitude and reads the number behind its
        // colon. If there is none, the whole output becomes the failure message.
        for (std::string line; std::getline(in, line);)
            if (line.rfind("RMS     amplitude", 0) == 0)
                return std::atof(line.substr(line.find(':') + 1).c_str());
        ADD_FAILURE() << stat;
        return 0.0;
    };
    const double near = rmsAt(0.0f, "near.wav");
    const double far = rmsAt(2.0f * inner, "far.wav");
    // The rolloff is the one that brings the level down to 0.05 at the outer range: (5 / 0.05 - 5)
    // / (50 - 5) = 95 / 45, about 2.11. At twice the inner range that gives 5 / (5 + 10.56), about
    // 0.32.
    const double rolloff = (inner / 0.05 - inner) / (outer - inner);
    const double expected = inner / (inner + rolloff * inner);
    // Guards the division below: a silent recording would make the ratio meaningless.
    ASSERT_GT(near, 0.05);
    // The ratio of the two recordings cancels gains common to both, so just the effect of distance
    // is left, to within 1 percent.
    EXPECT_NEAR(far / near, expected, expected * 0.01);
}
} // namespace
