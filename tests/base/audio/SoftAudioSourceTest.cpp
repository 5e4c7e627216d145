/*
 * Plays generated buffers through sources of the software device and checks the mixed output along
 * with what source, device and core report. Voices advance when a test asks for frames through
 * mix, at 44100 frames a second, so delays, fades and loop ends can be checked to the frame or
 * within a small margin. A source gets its voice in play and gives up its handle in stop, but a
 * voice that holds or fades lives on in the core until its time has passed. Readers are also
 * tested directly, and a scripted producer stands in for a stream.
 */
#include "base/audio/SoftAudioSource.h"

#include "base/audio/IStreamedAudioData.h"
#include "base/audio/SoftAudioBuffer.h"
#include "base/audio/SoftAudioDevice.h"
#include "base/audio/SoftAudioReaders.h"
#include "base/audio/SoftAudioVoice.h"
#include "tests/base/audio/SoftAudioTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using test::ManualBackEnd;

class SoftAudioSourceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ManualBackEnd::install();
        m_device = static_cast<SoftAudioDevice*>(IAudioDevice::createInstance(&m_holder, IAudioDevice::DefaultType));
        ASSERT_STREQ(m_device->getName(), "SoftAudioDevice");
    }
    void TearDown() override
    {
        m_holder.reset();
        ManualBackEnd::uninstall();
    }
    std::vector<int16_t> mix(uint32_t frames) { return test::mixFrames(*m_device, frames); }
    uint32_t delayOf(SoftAudioSource& source)
    {
        uint32_t delay = 0;
        // Gives 0 both for a voice without delay and for a source without a voice, so only a
        // nonzero result proves that a voice exists.
        test::withVoice(source, [&](SoLoud::AudioSourceInstance* voice) { delay = voice ? voice->mDelaySamples : 0; });
        return delay;
    }
    // The first output frame that is not silent, or -1.
    static int64_t firstSound(const std::vector<int16_t>& stereo)
    {
        // Looks at the left channel only and returns a frame index: a first nonzero value at index
        // 2000 gives 1000.
        for (size_t i = 0; i < stereo.size() / 2; ++i)
            if (stereo[2 * i] != 0)
                return int64_t(i);
        return -1;
    }

    IAudioDevice::Holder m_holder;
    SoftAudioDevice* m_device = nullptr;
};

TEST_F(SoftAudioSourceTest, LoopTwoPlaysTheDataTwiceAndEnds)
{
    auto buffer = test::makeConstantBuffer(*m_device, 1000);
    auto source = test::makeSource(*m_device, buffer.get());
    source->play(2, nullptr, 1.0f, 1.0f, 0.0f, 0.0f);
    EXPECT_TRUE(source->isPlaying());
    // Both passes count, 2 x 1000 frames. The position likewise runs on through the second pass
    // instead of restarting.
    EXPECT_EQ(source->getSamplesLeft(), 2000u);
    EXPECT_EQ(source->getPlayPosition(), 0u);
    std::vector<IAudioSource*> active;
    m_device->getActiveSources(active);
    EXPECT_EQ(active, std::vector<IAudioSource*>{source.get()});

    uint32_t highest = 0, sounding = 0;
    // 2000 frames take 16 mixes of 128; the limit of 40 ends the loop if the voice never does. The
    // position is taken while the source still plays, so it has to reach 2000 before the voice is
    // ended.
    for (int i = 0; i < 40 && source->isPlaying(); ++i) {
        highest = std::max(highest, source->getPlayPosition());
        for (int16_t s : mix(128))
            sounding += s != 0 ? 1 : 0;
    }
    EXPECT_EQ(highest, 2000u);
    EXPECT_FALSE(source->isPlaying());
    EXPECT_EQ(m_device->getNumPlayingSources(), 0u);
    EXPECT_EQ(m_device->getCore()->getVoiceCount(), 0u);
    // Every frame of both passes is heard, the last block too (both channels, +-1 for the
    // interpolation's edge).
    EXPECT_NEAR(double(sounding), 4000.0, 4.0);

    // Delayed, the frames left count the delay in source frames.
    auto half = test::makeConstantBuffer(*m_device, 1000, 16384, 22050);
    auto slow = test::makeSource(*m_device, half.get());
    slow->play(1, nullptr, 1.0f, 1.0f, 0.0f, 500.0f);
    // 500 ms are 22050 frames at the output rate but 11025 at the buffer's 22050 Hz, so the source
    // has 12025 frames left.
    EXPECT_EQ(delayOf(*slow), 22050u);
    EXPECT_EQ(slow->getSamplesLeft(), 1000u + 11025u);
}

TEST_F(SoftAudioSourceTest, LoopZeroRepeatsUntilStoppedWithNothingLeft)
{
    auto buffer = test::makeConstantBuffer(*m_device, 300);
    auto source = test::makeSource(*m_device, buffer.get());
    source->play(0, nullptr, 1.0f, 1.0f, 0.0f, 0.0f);
    for (int i = 0; i < 10; ++i) {
        // 0 means that no end is known, not that the source has finished: it goes on playing.
        EXPECT_EQ(source->getSamplesLeft(), 0u);
        mix(512);
    }
    EXPECT_TRUE(source->isPlaying());
    EXPECT_GT(source->getPlayPosition(), 4000u);
    // 512 frames cross the end of the 300-frame buffer at least once, so a gap at the seam would
    // show as zero samples.
    const std::vector<int16_t> looped = mix(512);
    EXPECT_EQ(std::count(looped.begin(), looped.end(), 0), 0);
    source->stop(0, 0);
    EXPECT_FALSE(source->isPlaying());
    EXPECT_EQ(source->getVoiceHandle(), 0u);
    EXPECT_EQ(m_device->getCore()->getVoiceCount(), 0u);
}

TEST_F(SoftAudioSourceTest, DelaysAndPlayAfterStartTheVoiceLater)
{
    auto second = test::makeConstantBuffer(*m_device, 44100);
    auto first = test::makeSource(*m_device, second.get());
    auto after = test::makeSource(*m_device, second.get());
    first->play(1, nullptr, 1.0f, 1.0f, 0.0f, 0.0f);
    after->play(1, first.get(), 1.0f, 1.0f, 0.0f, 0.0f);
    // Nothing has been mixed since `first` began, so all of its 44100 frames are still ahead and
    // become the delay. The next play adds 500 ms, or 22050 frames, to that.
    EXPECT_EQ(delayOf(*after), 44100u);
    after->play(1, first.get(), 1.0f, 1.0f, 0.0f, 500.0f);
    EXPECT_EQ(delayOf(*after), 44100u + 22050u);

    // A delayed voice is silent until its delay has passed.
    first->stop(0, 0);
    after->stop(0, 0);
    auto buffer = test::makeConstantBuffer(*m_device, 4000);
    auto source = test::makeSource(*m_device, buffer.get());
    source->play(1, nullptr, 1.0f, 1.0f, 0.0f, 1000.0f * 1000.0f / 44100.0f);
    EXPECT_EQ(delayOf(*source), 1000u);
    // firstSound searches the mix of all voices, which is why the two earlier sources had to be
    // stopped.
    EXPECT_EQ(firstSound(mix(2048)), 1000);
}

TEST_F(SoftAudioSourceTest, StopHoldsAndFadesThenEnds)
{
    struct Case
    {
        // Both in milliseconds. The expected volumes follow one straight ramp across hold plus
        // fade: 1000 and 1000 with set volume 0.5 give 0.5 x 2000 / 1000 = 1.0 at 0 s, 0.5 at 1 s
        // and 0 at 2 s. Without a fade the volume stays at 0.5 until the end.
        float hold, fade;
        // Set volume x the fader at 0 s, 1 s, just before the end; the end in seconds.
        float atStart, atOne;
        double end;
    } cases[] = {{0, 1000, 0.5f, 0.0f, 1.0}, {1000, 1000, 1.0f, 0.5f, 2.0}, {1000, 0, 0.5f, 0.5f, 1.0}};
    auto buffer = test::makeConstantBuffer(*m_device, 1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hold);
        auto source = test::makeSource(*m_device, buffer.get());
        source->play(0, nullptr, 0.5f, 1.0f, 0.0f, 0.0f);
        // Taken before stop, which clears the source's handle; the core still knows the voice by
        // this one.
        const SoLoud::handle handle = source->getVoiceHandle();
        source->stop(c.hold, c.fade);
        EXPECT_FALSE(source->isPlaying());
        EXPECT_EQ(source->getVoiceHandle(), 0u);
        SoLoud::Soloud& core = *m_device->getCore();
        // Reads the voice under the audio mutex and gives -1 if it is gone. An active fader is
        // asked for a time not yet reached, so the ramp can be checked without mixing.
        auto volumeAt = [&](double seconds) {
            float volume = -1.0f;
            core.lockAudioMutex();
            if (SoLoud::AudioSourceInstance* voice = core.getVoiceFromHandle(handle))
                volume = voice->mVolumeFader.active ? voice->mVolumeFader.get(seconds) : voice->mSetVolume;
            core.unlockAudioMutex();
            return volume;
        };
        EXPECT_FLOAT_EQ(volumeAt(0.0), c.atStart);
        EXPECT_FLOAT_EQ(volumeAt(1.0), c.atOne);
        // The voice plays on until the span has passed, then the kit ends it.
        const uint32_t frames = static_cast<uint32_t>(c.end * 44100);
        // Goes to 512 frames before the end, then 512 past it: for 1.0 s that is 43588 and 44612
        // frames.
        mix(frames - 512);
        EXPECT_TRUE(core.isValidVoiceHandle(handle));
        mix(1024);
        EXPECT_FALSE(core.isValidVoiceHandle(handle));
    }
    auto source = test::makeSource(*m_device, buffer.get());
    source->play(0, nullptr, 0.5f, 1.0f, 0.0f, 0.0f);
    source->stop(0, 0);
    EXPECT_EQ(m_device->getCore()->getVoiceCount(), 0u);
}

TEST_F(SoftAudioSourceTest, RangeSetsTheRolloffOfTheOuterGain)
{
    auto buffer = test::makeConstantBuffer(*m_device, 1000);
    auto source = test::makeSource(*m_device, buffer.get(), true);
    source->setRange(5, 50);
    // The gain is min / (min + rolloff x (distance - min)). A gain of 0.05 at the outer range
    // needs a rolloff of 19 x 5 / (50 - 5) = 95 / 45, and at distance 50 that gives 5 / (5 + 95).
    EXPECT_NEAR(source->m3dRolloff, 95.0f / 45.0f, 1e-5);
    EXPECT_EQ(source->m3dMinDistance, 5.0f);
    EXPECT_EQ(source->m3dMaxDistance, 50.0f);
    source->setPosition(50, 0, 0);
    source->play(0, nullptr, 1.0f, 1.0f, 0.0f, 0.0f);
    EXPECT_NEAR(m_device->getCore()->getOverallVolume(source->getVoiceHandle()), 0.05f, 1e-6);
    source->setPosition(3, 0, 0);
    // The position changed after play, so the device is updated before the gain is read.
    m_device->update();
    EXPECT_NEAR(m_device->getCore()->getOverallVolume(source->getVoiceHandle()), 1.0f, 1e-6);
    // Equal distances would make the divisor of the rolloff zero; it is 0 instead, which keeps the
    // gain at 1 even at distance 500.
    source->setRange(10, 10);
    EXPECT_EQ(source->m3dRolloff, 0.0f);
    source->setPosition(500, 0, 0);
    m_device->update();
    EXPECT_NEAR(m_device->getCore()->getOverallVolume(source->getVoiceHandle()), 1.0f, 1e-6);
}

// The one call for a fading voice sets the volume as setVolume does and answers as isPlaying.
TEST_F(SoftAudioSourceTest, SetVolumeAndCheckPlayingIsBothCalls)
{
    auto buffer = test::makeConstantBuffer(*m_device, 1000);
    auto source = test::makeSource(*m_device, buffer.get());
    auto twin = test::makeSource(*m_device, buffer.get());
    // Without a voice the answer is false, yet the volume is stored, both before the first play
    // and after a stop.
    EXPECT_FALSE(source->setVolumeAndCheckPlaying(0.5f));
    EXPECT_EQ(source->getVolume(), 0.5f);
    source->play(0, nullptr, 1.0f, 1.0f, 0.0f, 0.0f);
    twin->play(0, nullptr, 1.0f, 1.0f, 0.0f, 0.0f);
    EXPECT_TRUE(source->setVolumeAndCheckPlaying(0.25f));
    twin->setVolume(0.25f);
    EXPECT_EQ(source->getVolume(), 0.25f);
    EXPECT_FLOAT_EQ(m_device->getCore()->getOverallVolume(source->getVoiceHandle()),
                    m_device->getCore()->getOverallVolume(twin->getVoiceHandle()));
    EXPECT_NEAR(m_device->getCore()->getOverallVolume(source->getVoiceHandle()), 0.25f, 1e-6);
    source->stop(0, 0);
    EXPECT_FALSE(source->setVolumeAndCheckPlaying(0.75f));
    EXPECT_EQ(source->getVolume(), 0.75f);
}

TEST_F(SoftAudioSourceTest, PauseAndResumeGoOnWithTheSameVoice)
{
    auto buffer = test::makeConstantBuffer(*m_device, 1000);
    auto source = test::makeSource(*m_device, buffer.get());
    source->play(0, nullptr, 1.0f, 1.0f, 0.0f, 0.0f);
    mix(1024);
    const SoLoud::handle handle = source->getVoiceHandle();
    const uint32_t position = source->getPlayPosition();
    // Pausing takes the source out of the playing count but keeps its voice, so the position
    // stands still and the handle is the same after resume.
    source->pause();
    EXPECT_FALSE(source->isPlaying());
    EXPECT_EQ(m_device->getNumPlayingSources(), 0u);
    mix(1024);
    EXPECT_EQ(source->getPlayPosition(), position);
    source->resume();
    EXPECT_TRUE(source->isPlaying());
    EXPECT_EQ(source->getVoiceHandle(), handle);
    mix(1024);
    EXPECT_GT(source->getPlayPosition(), position);
    EXPECT_EQ(m_device->getMaxNumPlayingSources(), 1u);
}

TEST_F(SoftAudioSourceTest, DebugTextNamesTheFileAfterItsLastSlash)
{
    auto buffer = test::makeConstantBuffer(*m_device, 1000, 100, 44100, "data/sounds/engine_idle.wav");
    auto source = test::makeSource(*m_device, buffer.get());
    char text[128];
    // The filler shows that a call returning false has left the text alone.
    std::memset(text, 'x', sizeof(text));
    EXPECT_FALSE(source->getDebugText(text, sizeof(text)));
    EXPECT_EQ(text[0], 'x');
    // The source is in group 0 without any setAudioGroup; 0.5 from the group times 0.5 from play
    // is the 0.2500 that ends the text.
    m_device->setGroupVolume(0, 0.5f);
    source->play(3, nullptr, 0.5f, 1.0f, 0.0f, 0.0f);
    ASSERT_TRUE(source->getDebugText(text, sizeof(text)));
    // Name padded to 32, two blanks, the position in 8, loop counter / loop count, the volume.
    EXPECT_EQ(std::string(text), "engine_idle.wav" + std::string(17, ' ') + "  " + "       0" + "   0/  3" + "  0.2500");
}

TEST_F(SoftAudioSourceTest, GroupFilterGainsSetTheLowPassWet)
{
    struct Case
    {
        float low, high, wet;
        std::vector<std::string> warnings;
    } cases[] = {{1.0f, 0.4f, 0.6f, {}},
                 {0.5f, 1.0f, 0.6f, {"SoftAudioSource: High Pass filter is currently not supported.\n"}},
                 {0.5f, 0.5f, 0.6f, {"SoftAudioSource: Band Pass filter is currently not supported.\n"}},
                 {1.0f, 1.0f, 0.0f, {}}};
    auto buffer = test::makeConstantBuffer(*m_device, 1000);
    auto source = test::makeSource(*m_device, buffer.get());
    source->setAudioGroup(5);
    source->play(0, nullptr, 1.0f, 1.0f, 0.0f, 0.0f);
    // The order of the cases matters: the wet of 1 - 0.4 = 0.6 from the first one stays through
    // the two unsupported kinds, which only warn, until gains of 1 and 1 set it to 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.low + c.high);
        m_device->setGroupFilterGains(5, {c.low, c.high});
        test::LogCapture log;
        // The arguments do not show in the result, as 1 - 0.1 would be 0.9; the group's gains
        // decide. The capture starts after those are set, so only this call's warnings are
        // compared.
        source->setFrequencyFilter(0.1f, 0.1f);
        EXPECT_EQ(log.warnings, c.warnings);
        EXPECT_FLOAT_EQ(source->getFilter()->m_defaultWet.load(), c.wet);
        test::withVoice(*source, [&](SoLoud::AudioSourceInstance* voice) {
            EXPECT_FLOAT_EQ(voice->mMix.filters[0]->getFilterParameter(0), c.wet);
        });
    }
}

// The kit has 1024 voices; a play that finds none left must not leave the source playing.
TEST_F(SoftAudioSourceTest, APlayWithoutAFreeVoiceLeavesTheSourceStopped)
{
    auto buffer = test::makeConstantBuffer(*m_device, 100);
    std::vector<std::unique_ptr<SoftAudioSource>> sources;
    for (uint32_t i = 0; i < SoLoud::VOICE_COUNT; ++i) {
        sources.push_back(test::makeSource(*m_device, buffer.get()));
        sources.back()->play(0, nullptr, 1.0f, 1.0f, 0.0f, 0.0f);
    }
    EXPECT_EQ(m_device->getNumPlayingSources(), SoLoud::VOICE_COUNT);
    auto late = test::makeSource(*m_device, buffer.get());
    // All voices are taken, so this play must leave no trace: no handle, no place in the playing
    // count and none in the active list.
    late->play(1, nullptr, 1.0f, 1.0f, 0.0f, 0.0f);
    EXPECT_FALSE(late->isPlaying());
    EXPECT_EQ(late->getVoiceHandle(), 0u);
    EXPECT_EQ(m_device->getNumPlayingSources(), SoLoud::VOICE_COUNT);
    std::vector<IAudioSource*> active;
    m_device->getActiveSources(active);
    EXPECT_EQ(std::count(active.begin(), active.end(), late.get()), 0);
    // Only 256 are mixed; the rest advance unheard.
    mix(512);
    EXPECT_EQ(m_device->getCore()->getActiveVoiceCount(), 256u);
    // With 1024 voices and 256 mixed, 768 go unheard; the position of the last source must move
    // whether or not it is among them.
    EXPECT_GT(sources.back()->getPlayPosition(), 0u);
}

// A source deleted while its voice fades out: the voice goes first, so its end notification
// meets the whole source, and nothing of the source stays in the device.
TEST_F(SoftAudioSourceTest, DeletingASourceEndsItsFadingVoiceFirst)
{
    auto buffer = test::makeConstantBuffer(*m_device, 1000);
    auto source = test::makeSource(*m_device, buffer.get());
    source->play(0, nullptr, 1.0f, 1.0f, 0.0f, 0.0f);
    source->stop(0, 1000);
    mix(512);
    EXPECT_EQ(m_device->getCore()->getVoiceCount(), 1u);
    auto playing = test::makeSource(*m_device, buffer.get());
    playing->play(0, nullptr, 1.0f, 1.0f, 0.0f, 0.0f);
    // One source goes with a fading voice, the other with a playing one; both voices must end
    // without another mix.
    source.reset();
    playing.reset();
    EXPECT_EQ(m_device->getCore()->getVoiceCount(), 0u);
    EXPECT_EQ(m_device->getNumSources(), 0u);
    EXPECT_EQ(m_device->getMaxNumSources(), 2u);
    EXPECT_EQ(m_device->getNumPlayingSources(), 0u);
    std::vector<IAudioSource*> active;
    m_device->getActiveSources(active);
    EXPECT_TRUE(active.empty());
    mix(512);
}

TEST(SoftAudioReaderTest, StaticReaderLoopsAndRewinds)
{
    const std::vector<float> samples = {1, 2, 3, 4};
    {
        SoftAudioStaticReader reader(samples.data(), 4, 1);
        SoftAudioBlock block;
        uint32_t counter = 0;
        ASSERT_TRUE(reader.read(block, counter, 1));
        // The block points into the caller's array without a copy, so the samples must outlive the
        // reader.
        EXPECT_EQ(block.data, samples.data());
        EXPECT_EQ(block.frames, 4u);
        EXPECT_FALSE(reader.read(block, counter, 1));
        EXPECT_EQ(counter, 1u);
        EXPECT_FALSE(reader.read(block, counter, 1));
        // A rewind restarts an ended reader.
        reader.rewind();
        // The counter was not reset, yet the read succeeds: the reader itself remembers the end,
        // and rewind clears that.
        ASSERT_TRUE(reader.read(block, counter, 1));
        EXPECT_EQ(block.firstFrame, 0u);
    }
    SoftAudioStaticReader forever(samples.data(), 4, 1);
    SoftAudioBlock block;
    uint32_t counter = 0;
    for (uint32_t i = 0; i < 5; ++i) {
        // Each read gives a full pass, and the counter goes up with the read that starts the next
        // one: 0 for the first block, 4 for the fifth.
        ASSERT_TRUE(forever.read(block, counter, 0));
        EXPECT_EQ(block.frames, 4u);
        EXPECT_EQ(counter, i);
    }
}

// A producer that has nothing yet, then a few frames, then the end.
class ScriptedProducer : public IStreamedAudioData
{
public:
    uint32_t getBufferSize() const override { return 64; }
    // A return of 0 means not ready or finished, and endOfData tells the two apart. `available`
    // counts 16-bit mono frames of two bytes: a request for 64 bytes with 10 available writes 20
    // bytes and leaves 0.
    uint32_t read(uint32_t bytes, void* destination, bool* endOfData) override
    {
        ++reads;
        *endOfData = ended;
        if (ended || available == 0)
            return 0;
        const uint32_t got = std::min(bytes, available * 2);
        std::vector<int16_t> values(got / 2, 8192);
        std::memcpy(destination, values.data(), got);
        available -= got / 2;
        return got;
    }
    // Only counts; it neither refills `available` nor clears `ended`.
    void rewind() override { ++rewinds; }

    uint32_t available = 0;
    bool ended = false;
    uint32_t reads = 0;
    uint32_t rewinds = 0;
};

TEST_F(SoftAudioSourceTest, AStreamWithoutDataYetPlaysSilenceAndLives)
{
    // Declared first, so that it outlives the buffer and the source, which reach it through a
    // plain pointer.
    ScriptedProducer producer;
    AudioBufferDesc desc;
    desc.format = AudioFormat::Mono16;
    desc.sampleRate = 44100;
    desc.streamedData = &producer;
    std::unique_ptr<IAudioBuffer> buffer(m_device->createBuffer(desc));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(m_device->getNumStreamedBuffers(), 1u);
    auto source = test::makeSource(*m_device, buffer.get());
    source->play(1, nullptr, 1.0f, 1.0f, 0.0f, 0.0f);
    // The producer's 64 bytes hold 32 mono frames of 16 bits; the sum comes to 576 bytes.
    EXPECT_EQ(m_device->getMemoryUsage(), 4u * 32u * 4u + 64u);
    EXPECT_EQ(firstSound(mix(1024)), -1);
    EXPECT_TRUE(source->isPlaying());
    EXPECT_EQ(source->getSamplesLeft(), 0u);
    producer.available = 4000;
    EXPECT_GE(firstSound(mix(1024)), 0);
    // A rewind reaches the producer at the voice's next block request.
    const uint32_t rewinds = producer.rewinds;
    test::withVoice(*source, [](SoLoud::AudioSourceInstance* voice) {
        static_cast<SoftAudioVoice*>(voice)->getReader()->rewind();
    });
    // The reader has only noted the rewind so far; the producer hears of it during the next mix.
    EXPECT_EQ(producer.rewinds, rewinds);
    mix(1024);
    EXPECT_EQ(producer.rewinds, rewinds + 1);
    producer.available = 0;
    producer.ended = true;
    mix(2048);
    EXPECT_FALSE(source->isPlaying());
    // The streaming memory goes with the source, while the buffer is counted as streamed until it
    // is deleted itself.
    source.reset();
    EXPECT_EQ(m_device->getMemoryUsage(), 0u);
    buffer.reset();
    EXPECT_EQ(m_device->getNumStreamedBuffers(), 0u);
}

TEST_F(SoftAudioSourceTest, AnXma2DescriptorGivesASilentBufferOfItsPlayLength)
{
    AudioBufferDesc desc;
    desc.format = AudioFormat::XMA2;
    desc.sampleRate = 44100;
    desc.numFrames = 5000;
    desc.dataSize = 64;
    desc.data.reset(new uint8_t[64]());
    std::unique_ptr<IAudioBuffer> buffer(m_device->createBuffer(desc));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->getFormat(), AudioFormat::XMA2);
    // The length comes from numFrames and sampleRate, not from the 64 data bytes: 5000 / 44.1 is
    // about 113.4 ms.
    EXPECT_NEAR(buffer->getDuration(), 5000.0f / 44.1f, 1e-3);
    auto source = test::makeSource(*m_device, buffer.get());
    source->play(1, nullptr, 1.0f, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(source->getSamplesLeft(), 5000u);
    // The voice is silent but keeps time: 8192 mixed frames pass the buffer's 5000, so the source
    // has ended.
    EXPECT_EQ(firstSound(mix(8192)), -1);
    EXPECT_FALSE(source->isPlaying());
}
} // namespace
