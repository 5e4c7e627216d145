/*
 * Tests the silent audio device, whose sources keep a play position and loop state without
 * producing sound. Most tests build a descriptor with pcmDesc, turn it into a buffer and a source
 * with makeSource, then move time on: either directly through the source's advance, which gives
 * exact frame counts, or through device.update after a real sleep, which gives bounds. Streamed
 * cases draw their data from CountingProducer, whose counters show when data was read or
 * restarted. Two local recorders derive from IAudioSource to check the interface's default
 * methods, and one test shares the device's source list between two threads.
 */
#include "base/audio/NullAudioDevice.h"

#include "base/audio/AudioBufferDesc.h"
#include "base/audio/AudioDeviceParams.h"
#include "base/audio/AudioFormat.h"
#include "base/audio/AudioLoaderEntry.h"
#include "base/audio/AudioReverbProperties.h"
#include "base/audio/AudioSourceDesc.h"
#include "base/audio/IAudioBuffer.h"
#include "base/audio/IAudioSource.h"
#include "base/audio/IStreamedAudioData.h"
#include "base/audio/NullAudioSource.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
// A producer of a fixed number of bytes, counting reads and rewinds.
class CountingProducer : public IStreamedAudioData
{
public:
    CountingProducer(uint32_t bufferSize, uint64_t totalBytes) : m_bufferSize(bufferSize), m_total(totalBytes) {}
    uint32_t getBufferSize() const override { return m_bufferSize; }
    // Hands out at most what is left and raises the end flag in the same call that delivers the
    // last byte. With 10000 bytes and requests of 4000 the reads give 4000, 4000 and 2000, the
    // third with the flag set. A read after that gives 0 bytes and the flag again, until rewind.
    uint32_t read(uint32_t bytes, void* destination, bool* endOfData) override
    {
        ++reads;
        // Cannot wrap below zero, since the position grows by no more than what was left.
        const uint64_t left = m_total - m_position;
        const uint32_t n = uint32_t(std::min<uint64_t>(bytes, left));
        memset(destination, 0x5A, n);
        m_position += n;
        *endOfData = m_position == m_total;
        return n;
    }
    void rewind() override
    {
        ++rewinds;
        m_position = 0;
    }

    int reads = 0;
    int rewinds = 0;

private:
    uint32_t m_bufferSize;
    uint64_t m_total;
    uint64_t m_position = 0;
};

// Describes a sound by its format and length alone and attaches no sample data; the silent device
// needs none to work out sizes and positions. Streamed tests pass 0 frames and set streamedData
// afterwards.
AudioBufferDesc pcmDesc(uint32_t format, uint32_t rate, uint32_t channels, uint32_t frames)
{
    AudioBufferDesc desc;
    desc.format = format;
    desc.sampleRate = rate;
    desc.numChannels = channels;
    desc.numFrames = frames;
    desc.fileName = "sound.wav";
    return desc;
}

// Owns a buffer together with the source made from it. Members are destroyed in reverse order, so
// the source goes before the buffer its descriptor pointed to; keep the buffer declared first.
struct Playing
{
    std::unique_ptr<IAudioBuffer> buffer;
    std::unique_ptr<IAudioSource> source;
    // The cast holds because makeSource is given a NullAudioDevice. It dereferences source, so a
    // test must have got a source before calling this.
    NullAudioSource& silent() { return static_cast<NullAudioSource&>(*source); }
};

// The source descriptor carries a plain pointer to the buffer, so ownership stays with the
// returned pair, and moving the pair leaves the buffer at the same address.
Playing makeSource(NullAudioDevice& device, const AudioBufferDesc& desc)
{
    Playing p;
    p.buffer.reset(device.createBuffer(desc));
    AudioSourceDesc sourceDesc;
    sourceDesc.buffer = p.buffer.get();
    p.source.reset(device.createSource(sourceDesc));
    return p;
}

TEST(NullAudioDeviceTest, ConstructionLogsTheDriver)
{
    // The capture has to exist before the device, because the two lines are logged during
    // construction, ahead of init.
    test::LogCapture log;
    NullAudioDevice device;
    EXPECT_EQ(log.infos, (std::vector<std::string>{"Sound System\n", "  Driver: NULL\n"}));
    EXPECT_TRUE(device.init(AudioDeviceParams{}));
    EXPECT_STREQ(device.getName(), "NullAudioDevice");
    EXPECT_STREQ(device.getVendor(), "BRAXEN");
    // Starting at -1 proves that the zeros below were written by getVersion.
    int32_t major = -1, minor = -1;
    device.getVersion(&major, &minor);
    EXPECT_EQ(major, 0);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(device.getNumOutputChannels(), 2u);
    EXPECT_EQ(device.getNumReverbEffects(), 0u);
    EXPECT_FALSE(device.hasFailed());
    // The silent device drops the volume and the mute flags: after setting 0.7 and 1 the getters
    // still answer 0.
    device.setMasterVolume(0.7f);
    EXPECT_EQ(device.getMasterVolume(), 0.0f);
    device.setMuteFlags(1);
    EXPECT_EQ(device.getMuteFlags(), 0u);
    device.createReverbEffect(0, AudioReverbProperties{}, AudioReverbProperties{}, 0.5f);
    const uint32_t stats[] = {device.getNumSources(),         device.getMaxNumSources(),
                              device.getNumPlayingSources(),  device.getMaxNumPlayingSources(),
                              device.getNumStaticBuffers(),   device.getMaxNumStaticBuffers(),
                              device.getNumStreamedBuffers(), device.getMaxNumStreamedBuffers(),
                              device.getMemoryUsage(),        device.getMaxMemoryUsage()};
    for (uint32_t s : stats)
        EXPECT_EQ(s, 0u);
    const AudioLoaderEntry* table = device.getLoaderTable();
    // The loader table ends with an entry whose extension is null, here at index 3, so a walk over
    // it stops there.
    EXPECT_STREQ(table[2].extension, ".wav");
    EXPECT_EQ(table[2].flags, 0);
    EXPECT_EQ(table[3].extension, nullptr);
    // The silent device's clock counts thousandths of a millisecond, whatever the sample rate of a
    // sound: 44100 / 1000 = 44.1. The mixer device gives 1000 for the same count.
    EXPECT_EQ(device.samplesToMilliseconds(44100), 44.1);
}

TEST(NullAudioDeviceTest, BufferLayoutByFormat)
{
    // For the plain formats the descriptor's channel count contradicts the format on purpose, to
    // show that the format decides. Ogg Vorbis has no layout of its own here, so the descriptor
    // decides: 2 channels are stored as Stereo16, while 1 and 0 become Mono16. The unknown format
    // 99 keeps its number and is laid out with 2 bytes a frame.
    struct Case
    {
        uint32_t format, descChannels, channels, bytesPerFrame, stored;
    } cases[] = {
        {AudioFormat::Mono8, 2, 1, 1, AudioFormat::Mono8},
        {AudioFormat::Stereo8, 1, 2, 2, AudioFormat::Stereo8},
        {AudioFormat::Mono16, 2, 1, 2, AudioFormat::Mono16},
        {AudioFormat::Stereo16, 1, 2, 4, AudioFormat::Stereo16},
        {AudioFormat::MonoFloat, 2, 1, 4, AudioFormat::MonoFloat},
        {AudioFormat::StereoFloat, 1, 2, 8, AudioFormat::StereoFloat},
        {AudioFormat::XMA2, 2, 1, 2, AudioFormat::XMA2},
        {AudioFormat::OggVorbis, 2, 2, 4, AudioFormat::Stereo16},
        {AudioFormat::OggVorbis, 1, 1, 2, AudioFormat::Mono16},
        {AudioFormat::OggVorbis, 0, 1, 2, AudioFormat::Mono16},
        {99, 2, 1, 2, 99},
    };
    NullAudioDevice device;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + "/" + std::to_string(c.descChannels));
        const std::unique_ptr<IAudioBuffer> buffer(device.createBuffer(pcmDesc(c.format, 22050, c.descChannels, 11025)));
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->getFormat(), c.stored);
        EXPECT_EQ(buffer->getBytesPerFrame(), c.bytesPerFrame);
        // Size follows from the frame count: Stereo16 takes 4 x 11025 = 44100 bytes. The duration
        // depends on the rate alone, 11025 / 22050 = half a second, so it is 500 ms for each row.
        EXPECT_EQ(buffer->getSize(), c.bytesPerFrame * 11025);
        EXPECT_EQ(buffer->getDuration(), 500.0f);
        EXPECT_EQ(buffer->getSampleRate(), 22050u);
        EXPECT_STREQ(buffer->getFileName(), "sound.wav");
    }
}

TEST(NullAudioDeviceTest, PositionAdvancesWithPitchAndWraps)
{
    NullAudioDevice device;
    // One second of sound, so half a second is 22050 frames and the second half reaches the end
    // exactly. Reaching the end already counts as a wrap: advance answers true and the position is
    // 0, not 44100.
    Playing p = makeSource(device, pcmDesc(AudioFormat::Mono16, 44100, 1, 44100));
    ASSERT_NE(p.source, nullptr);
    p.source->play(1, nullptr, 1.0f, 1.0f, 0.0f, 0.0f);
    EXPECT_FALSE(p.silent().advance(500.0f));
    EXPECT_EQ(p.source->getPlayPosition(), 22050u);
    EXPECT_EQ(p.source->getSamplesLeft(), 22050u);
    EXPECT_TRUE(p.silent().advance(500.0f));
    EXPECT_EQ(p.source->getPlayPosition(), 0u);
    // A plain source goes on playing after the wrap although play was given a loop count of 1; a
    // streamed source does stop after its count.
    EXPECT_TRUE(p.source->isPlaying());

    // Pitch 2 doubles the advance; time running back moves nothing; a huge step wraps
    // rather than overflowing the position.
    struct Case
    {
        float pitch;
        float ms;
        bool wraps;
        uint32_t advance;
    } cases[] = {{2.0f, 100.0f, false, 8820}, {0.5f, 100.0f, false, 2205}, {1.0f, -50.0f, false, 0},
                 {1.0f, 1e12f, true, 0}};
    // At 44100 Hz, 100 ms are 4410 frames, which pitch 2 makes 8820 and pitch 0.5 makes 2205. The
    // last row asks for about 4.4e13 frames, far more than 32 bits hold, and must land on 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitch);
        p.source->play(1, nullptr, 1.0f, c.pitch, 0.0f, 0.0f);
        // Read after play, so the row's expected advance holds whether or not play moves the
        // position.
        const uint32_t before = p.source->getPlayPosition();
        EXPECT_EQ(p.silent().advance(c.ms), c.wraps);
        EXPECT_EQ(p.source->getPlayPosition(), c.wraps ? 0u : before + c.advance);
    }
}

// The one call for a fading voice answers as isPlaying; the interface's own form makes
// both calls, the volume first.
TEST(NullAudioDeviceTest, SetVolumeAndCheckPlayingIsBothCalls)
{
    NullAudioDevice device;
    Playing p = makeSource(device, pcmDesc(AudioFormat::Mono16, 44100, 1, 44100));
    ASSERT_NE(p.source, nullptr);
    // Setting the volume of a source that was not started is allowed and does not start it; the
    // same goes for a stopped one below.
    EXPECT_FALSE(p.source->setVolumeAndCheckPlaying(0.5f));
    p.source->play(1, nullptr, 1.0f, 1.0f, 0.0f, 0.0f);
    EXPECT_TRUE(p.source->setVolumeAndCheckPlaying(0.5f));
    p.source->stop(0.0f, 0.0f);
    EXPECT_FALSE(p.source->setVolumeAndCheckPlaying(0.5f));

    // Implements the interface without overriding setVolumeAndCheckPlaying, so the calls below run
    // the interface's own version and leave their trace in the list.
    struct Recording : IAudioSource
    {
        // Mutable because isPlaying is const and still has to record that it was called.
        mutable std::vector<std::string> calls;
        bool playing = false;
        void play(uint32_t, IAudioSource*, float, float, float, float) override {}
        bool isPlaying() const override
        {
            calls.push_back("isPlaying");
            return playing;
        }
        uint32_t getPlayPosition() const override { return 0; }
        uint32_t getSamplesLeft() const override { return 0; }
        void pause() override {}
        void stop(float, float) override {}
        void resume() override {}
        void setVolume(float volume) override { calls.push_back("setVolume " + std::to_string(volume)); }
        void setPosition(float, float, float) override {}
        void setVelocity(float, float, float) override {}
        void setDirection(float, float, float) override {}
        void setRange(float, float) override {}
        void setPitch(float) override {}
        void setFrequencyFilter(float, float) override {}
        void setReverbEffect(uint32_t) override {}
        void clearReverbEffect(uint32_t) override {}
        void setAudioGroup(uint32_t) override {}
        bool getDebugText(char*, uint32_t) const override { return false; }
    } recording;
    EXPECT_FALSE(recording.setVolumeAndCheckPlaying(0.5f));
    recording.playing = true;
    EXPECT_TRUE(recording.setVolumeAndCheckPlaying(0.25f));
    // The order matters as well as the calls: the volume is set even when the answer turns out to
    // be false, and the playing state is asked for afterwards.
    EXPECT_EQ(recording.calls, (std::vector<std::string>{"setVolume " + std::to_string(0.5f), "isPlaying",
                                                         "setVolume " + std::to_string(0.25f), "isPlaying"}));
}

// Two different floors apply to the pitch: play raises 0 to 0.01, while setPitch raises 0 and
// negative values to 0.1. Values above the floor pass unchanged.
TEST(NullAudioDeviceTest, PitchFloorsAndStates)
{
    NullAudioDevice device;
    Playing p = makeSource(device, pcmDesc(AudioFormat::Stereo16, 44100, 2, 100000));
    p.source->play(0, nullptr, 1.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(p.silent().getPitch(), 0.01f);
    p.source->setPitch(0.0f);
    EXPECT_FLOAT_EQ(p.silent().getPitch(), 0.1f);
    p.source->setPitch(-3.0f);
    EXPECT_FLOAT_EQ(p.silent().getPitch(), 0.1f);
    p.source->setPitch(1.5f);
    EXPECT_FLOAT_EQ(p.silent().getPitch(), 1.5f);

    // Pitch 0.01 plays a hundredth of the frames, not a hundred times as many.
    p.source->play(0, nullptr, 1.0f, 0.0f, 0.0f, 0.0f);
    p.silent().advance(1000.0f);
    // One second at 44100 Hz and pitch 0.01 is 441 frames. The tolerance of one frame covers 0.01
    // having no exact float form.
    EXPECT_NEAR(p.source->getPlayPosition(), 441u, 1u);

    EXPECT_TRUE(p.source->isPlaying());
    // On the silent source resume flips the playing state: the first call halts a source that
    // plays, the second sets it going again. Callers that want it to play must know the state
    // first.
    p.source->resume();
    EXPECT_FALSE(p.source->isPlaying());
    p.source->resume();
    EXPECT_TRUE(p.source->isPlaying());
    p.source->pause();
    EXPECT_FALSE(p.source->isPlaying());
    // Pausing keeps the position, and time that passes while paused is not added to it.
    const uint32_t paused = p.source->getPlayPosition();
    p.silent().advance(1000.0f);
    EXPECT_EQ(p.source->getPlayPosition(), paused);
    char text[64];
    EXPECT_FALSE(p.source->getDebugText(text, sizeof(text)));
}

TEST(NullAudioDeviceTest, CompressedStereoDescriptorGivesStereo16)
{
    NullAudioDevice device;
    const std::unique_ptr<IAudioBuffer> buffer(device.createBuffer(pcmDesc(AudioFormat::OggVorbis, 44100, 2, 1234)));
    EXPECT_EQ(buffer->getFormat(), AudioFormat::Stereo16);
    EXPECT_EQ(buffer->getBytesPerFrame(), 4u);
    EXPECT_EQ(buffer->getSize(), 4u * 1234);
    AudioSourceDesc sourceDesc;
    sourceDesc.buffer = buffer.get();
    const std::unique_ptr<IAudioSource> source(device.createSource(sourceDesc));
    // The count is in frames, not in single samples or bytes: a stereo frame counts once, so 1234
    // and not 2468.
    EXPECT_EQ(source->getSamplesLeft(), 1234u);
}

TEST(NullAudioDeviceTest, StreamedSourceCountsLoops)
{
    // One producer buffer is 4000 bytes = 500 stereo float frames = 62.5 ms at 8000 Hz;
    // the data holds two and a half buffers.
    struct Case
    {
        uint32_t loopCount;
        bool playingAfter;
        int minRewinds;
    } cases[] = {{1, false, 1}, {0, true, 2}, {2, false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loopCount);
        NullAudioDevice device;
        // Declared before the buffer and the source so that it outlives them: the source goes on
        // reading from it through a plain pointer while it advances.
        CountingProducer producer(4000, 10000);
        AudioBufferDesc desc = pcmDesc(AudioFormat::StereoFloat, 8000, 2, 0);
        desc.streamedData = &producer;
        Playing p = makeSource(device, desc);
        // The descriptor's frame count of 0 plays no part for streamed data; the size is that of
        // one producer buffer.
        EXPECT_EQ(p.buffer->getSize(), 4000u);
        EXPECT_EQ(producer.reads, 1); // one buffer read at creation
        EXPECT_EQ(p.source->getSamplesLeft(), 500u);
        p.source->play(c.loopCount, nullptr, 1.0f, 1.0f, 0.0f, 0.0f);
        // Twelve steps cover 6000 frames. One pass over the data is 10000 / 8 = 1250 frames, so a
        // source with one or two loops has run out well before the last step, while loop count 0
        // repeats without end.
        for (int i = 0; i < 12; ++i)
            p.silent().advance(62.5f);
        EXPECT_EQ(p.source->isPlaying(), c.playingAfter);
        // A lower bound, since this test fixes only how many restarts there must be at least and
        // not at which step they come.
        EXPECT_GE(producer.rewinds, c.minRewinds);
        if (!c.playingAfter) {
            EXPECT_EQ(p.source->getPlayPosition(), 0u);
        }
    }
}

TEST(NullAudioDeviceTest, StreamedSourceCountsEarlierPasses)
{
    NullAudioDevice device;
    CountingProducer producer(4000, 10000);
    AudioBufferDesc desc = pcmDesc(AudioFormat::StereoFloat, 8000, 2, 0);
    desc.streamedData = &producer;
    Playing p = makeSource(device, desc);
    p.source->play(0, nullptr, 1.0f, 1.0f, 0.0f, 0.0f);
    // Half a producer buffer: 250 of 500 frames. A streamed source answers true although nothing
    // has ended, so its result does not mark a wrap as a plain source's does.
    EXPECT_TRUE(p.silent().advance(31.25f));
    EXPECT_EQ(p.source->getPlayPosition(), 250u);
    p.silent().advance(31.25f); // first pass done: the second buffer comes in full
    EXPECT_EQ(p.source->getPlayPosition(), 500u);
    p.silent().advance(62.5f); // second pass: the third read is short, the loop restarts
    // The producer has 2000 of its 10000 bytes left for the third read, which at 8 bytes a frame
    // are the 250 frames added to the 500 of the earlier pass.
    EXPECT_EQ(p.source->getPlayPosition(), 500u + 250u);
    EXPECT_EQ(producer.rewinds, 1);
    p.source->stop(0.0f, 0.0f);
    // Stopping rewinds the producer once more and sets the position to 0, so a later play begins
    // at the start of the data.
    EXPECT_EQ(producer.rewinds, 2);
    EXPECT_EQ(p.source->getPlayPosition(), 0u);
    EXPECT_TRUE(p.silent().advance(1000.0f)); // not playing: nothing moves
    EXPECT_EQ(p.source->getPlayPosition(), 0u);
}

TEST(NullAudioDeviceTest, UpdateAdvancesByWallClockAndSourcesLeaveTheList)
{
    NullAudioDevice device;
    device.init(AudioDeviceParams{});
    // Each sound lasts 100 seconds, so no position wraps during the test even if the machine
    // stalls, and the bounds below can compare positions directly.
    Playing a = makeSource(device, pcmDesc(AudioFormat::Mono16, 44100, 1, 44100 * 100));
    Playing b = makeSource(device, pcmDesc(AudioFormat::Mono16, 44100, 1, 44100 * 100));
    Playing c = makeSource(device, pcmDesc(AudioFormat::Mono16, 44100, 1, 44100 * 100));
    ASSERT_EQ(device.getSources().size(), 3u);
    a.source->play(0, nullptr, 1.0f, 1.0f, 0.0f, 0.0f);
    c.source->play(0, nullptr, 1.0f, 1.0f, 0.0f, 0.0f);
    const uint64_t start = device.getTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    device.update();
    // The time is read after update, so the elapsed span ends no earlier than the reading that
    // update itself used.
    const double elapsed = device.samplesToMilliseconds(device.getTime() - start);
    EXPECT_GE(elapsed, 50.0);
    // The sleep lasts at least 50 ms, which is 2205 frames. The upper bound comes from the
    // measured time, because a sleep may run long.
    EXPECT_GE(a.source->getPlayPosition(), 44100u * 50 / 1000);
    EXPECT_LE(a.source->getPlayPosition(), uint32_t(44100 * elapsed / 1000) + 1);
    EXPECT_EQ(b.source->getPlayPosition(), 0u);

    // Destroying a source takes it off the device's list, and the others keep their order.
    b.source.reset();
    ASSERT_EQ(device.getSources().size(), 2u);
    EXPECT_EQ(device.getSources()[0], a.source.get());
    EXPECT_EQ(device.getSources()[1], c.source.get());
    std::vector<IAudioSource*> active;
    // The silent device names no active sources, although two are playing at this point.
    device.getActiveSources(active);
    EXPECT_TRUE(active.empty());
}

// A source started (or resumed) after the last update moves on only by the time since its
// start: the wait before it, such as a game's loading, is not heard. A source that went on
// playing across the wait moves on by all of it.
TEST(NullAudioDeviceTest, ASourceStartedSinceTheLastUpdateAdvancesFromItsStart)
{
    NullAudioDevice device;
    device.init(AudioDeviceParams{});
    const AudioBufferDesc desc = pcmDesc(AudioFormat::Mono16, 44100, 1, 44100 * 100);
    Playing early = makeSource(device, desc);
    Playing late = makeSource(device, desc);
    Playing resumed = makeSource(device, desc);
    // A producer buffer of 10 s, so that the streamed position counts frames as the plain one.
    CountingProducer producer(44100 * 2 * 10, 44100 * 2 * 100);
    AudioBufferDesc streamedDesc = pcmDesc(AudioFormat::Mono16, 44100, 1, 0);
    streamedDesc.streamedData = &producer;
    Playing streamed = makeSource(device, streamedDesc);
    early.source->play(0, nullptr, 1.0f, 1.0f, 0.0f, 0.0f);
    resumed.source->play(0, nullptr, 1.0f, 1.0f, 0.0f, 0.0f);
    // Played and paused before the wait with no update between, so what counts for this source is
    // the time from its resume.
    resumed.source->pause();
    const uint64_t before = device.getTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    late.source->play(0, nullptr, 1.0f, 1.0f, 0.0f, 0.0f);
    resumed.source->resume();
    streamed.source->play(0, nullptr, 1.0f, 1.0f, 0.0f, 0.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    device.update();
    const double all = device.samplesToMilliseconds(device.getTime() - before);
    EXPECT_GE(early.source->getPlayPosition(), 44100u * 200 / 1000);
    EXPECT_LE(early.source->getPlayPosition(), uint32_t(44100 * all / 1000) + 1);
    // These three began about 20 ms before the update, hence at least 882 frames. Had the 200 ms
    // wait been counted as well, they would stand at 8820 or more and miss the upper bound, which
    // leaves some 180 ms for a slow machine.
    for (const Playing* p : {&late, &resumed, &streamed}) {
        EXPECT_GE(p->source->getPlayPosition(), 44100u * 20 / 1000);
        EXPECT_LT(p->source->getPlayPosition(), 44100u * 200 / 1000);
    }
    // From then on every playing source moves on by the time between updates.
    const uint32_t lateAt = late.source->getPlayPosition();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    device.update();
    // The source now moves by the whole span since the previous update, at least 2205 frames, and
    // no longer by the time since its start.
    EXPECT_GE(late.source->getPlayPosition() - lateAt, 44100u * 50 / 1000);
}

// A loading thread creates sources (and drops some streamed ones at once) while the main
// thread updates the device, plays the sources handed to it and deletes them a round later.
// A source is used by one thread at a time; only the device's list is shared.
TEST(NullAudioDeviceThreads, SourcesComeAndGoWhileTheMainThreadUpdates)
{
    NullAudioDevice device;
    device.init(AudioDeviceParams{});
    // Declared after the device and before the containers of sources, so at the end of the test
    // the sources are destroyed first, then this buffer, then the device.
    std::unique_ptr<IAudioBuffer> shared(device.createBuffer(pcmDesc(AudioFormat::Mono16, 44100, 1, 441)));
    std::mutex handOverMutex;
    std::vector<std::unique_ptr<IAudioSource>> handedOver;
    std::atomic<bool> done{false};
    constexpr int Rounds = 200;

    std::thread loader([&] {
        for (int i = 0; i < Rounds; ++i)
        {
            AudioSourceDesc sourceDesc;
            sourceDesc.buffer = shared.get();
            std::unique_ptr<IAudioSource> source(device.createSource(sourceDesc));

            // Lives for one round and is declared before the streamed pair, so it is still there
            // when that pair is torn down.
            CountingProducer producer(64, 256);
            AudioBufferDesc streamedDesc = pcmDesc(AudioFormat::Mono16, 44100, 1, 0);
            streamedDesc.streamedData = &producer;
            Playing streamed = makeSource(device, streamedDesc);
            std::this_thread::yield();
            // Takes the source off the device's list from this thread, possibly while the main
            // thread is inside update. This is the contention the test is after.
            streamed.source.reset();

            // Guards the hand-over vector alone. Once the source is pushed, this thread does not
            // touch it again.
            const std::lock_guard<std::mutex> lock(handOverMutex);
            handedOver.push_back(std::move(source));
        }
        // Set after the last push, so whoever sees it true can count on each source having been
        // handed over.
        done = true;
    });

    size_t deleted = 0;
    std::vector<std::unique_ptr<IAudioSource>> playing;
    for (;;)
    {
        // Read before the swap below: if it is true here, the swap in this same round collects
        // whatever was still waiting.
        const bool finished = done;
        device.update();
        // Counts and then destroys the sources started in the previous round, after the update
        // above has had its chance to advance them.
        deleted += playing.size();
        playing.clear();
        {
            const std::lock_guard<std::mutex> lock(handOverMutex);
            // The vector was just cleared, so the swap leaves an empty one for the loader and
            // holds the lock only briefly.
            playing.swap(handedOver);
        }
        for (auto& source : playing)
            source->play(0, nullptr, 1.0f, 1.0f, 0.0f, 0.0f);
        // Leaves the loop when the loader has finished and its 200 sources have been both received
        // and destroyed. A source started in this round keeps the loop going for another, so that
        // it too goes through an update.
        if (finished && deleted + playing.size() == size_t(Rounds) && playing.empty())
            break;
    }
    // Joining comes before the list is read and before the thread object is destroyed, which would
    // end the program if it were still joinable.
    loader.join();
    EXPECT_TRUE(device.getSources().empty());
}

TEST(NullAudioDeviceTest, ForeignBufferMakesNoSource)
{
    NullAudioDevice device;
    AudioSourceDesc desc;
    // The descriptor is left as constructed, with no buffer set. No source comes back and none is
    // left in the device's list.
    EXPECT_EQ(device.createSource(desc), nullptr);
    EXPECT_TRUE(device.getSources().empty());
}
} // namespace

// The one call for a new voice's settings: the interface's own form makes the six setter
// calls in their order; the silent source keeps what its setPitch keeps.
TEST(NullAudioDeviceTest, ApplySettingsIsTheSixSettersInOrder)
{
    struct Recording : IAudioSource
    {
        std::vector<std::string> calls;
        void play(uint32_t, IAudioSource*, float, float, float, float) override {}
        bool isPlaying() const override { return false; }
        uint32_t getPlayPosition() const override { return 0; }
        uint32_t getSamplesLeft() const override { return 0; }
        void pause() override {}
        void stop(float, float) override {}
        void resume() override {}
        void setVolume(float v) override { calls.push_back("volume " + std::to_string(v)); }
        void setPosition(float x, float y, float z) override
        {
            calls.push_back("position " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z));
        }
        void setVelocity(float x, float y, float z) override
        {
            calls.push_back("velocity " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z));
        }
        // Direction and filter are recorded although applySettings is not expected to call them: a
        // stray call would add an entry and fail the comparison.
        void setDirection(float, float, float) override { calls.push_back("direction"); }
        void setRange(float inner, float outer) override
        {
            calls.push_back("range " + std::to_string(inner) + " " + std::to_string(outer));
        }
        void setPitch(float p) override { calls.push_back("pitch " + std::to_string(p)); }
        void setFrequencyFilter(float, float) override { calls.push_back("filter"); }
        void setReverbEffect(uint32_t) override {}
        void clearReverbEffect(uint32_t) override {}
        void setAudioGroup(uint32_t g) override { calls.push_back("group " + std::to_string(g)); }
        bool getDebugText(char*, uint32_t) const override { return false; }
    } recording;
    // The numbers differ from field to field, so swapped ranges or mixed-up coordinates would show
    // in the recorded text.
    IAudioSource::Settings settings;
    settings.volume = 0.5f;
    settings.innerRange = 2.0f;
    settings.range = 30.0f;
    settings.position[0] = 1.0f;
    settings.position[1] = 2.0f;
    settings.position[2] = 3.0f;
    settings.velocity[0] = -1.0f;
    settings.velocity[1] = -2.0f;
    settings.velocity[2] = -3.0f;
    settings.pitch = 1.5f;
    settings.audioGroup = 4;
    recording.applySettings(settings);
    const auto s = [](float v) { return std::to_string(v); };
    EXPECT_EQ(recording.calls,
              (std::vector<std::string>{"volume " + s(0.5f), "range " + s(2.0f) + " " + s(30.0f),
                                        "position " + s(1.0f) + " " + s(2.0f) + " " + s(3.0f),
                                        "velocity " + s(-1.0f) + " " + s(-2.0f) + " " + s(-3.0f), "pitch " + s(1.5f),
                                        "group 4"}));

    NullAudioDevice device;
    Playing p = makeSource(device, pcmDesc(AudioFormat::Mono16, 44100, 1, 44100));
    ASSERT_NE(p.source, nullptr);
    for (const float pitch : {1.5f, 0.0f, -2.0f, std::nanf("")}) {
        settings.pitch = pitch;
        p.source->applySettings(settings);
        // Read before setPitch runs, which would overwrite it. NaN does not equal itself, so the
        // comparison passes for the NaN pitch only if both ways turn it into a real number.
        const float applied = p.silent().getPitch();
        p.source->setPitch(pitch);
        EXPECT_EQ(applied, p.silent().getPitch()) << pitch;
    }
    // The last pitch in the list was NaN, so this also pins that setPitch maps NaN to its floor of
    // 0.1.
    EXPECT_FLOAT_EQ(p.silent().getPitch(), 0.1f);
}

// A voice made with its settings is the voice createSource makes with applySettings after
// it, streamed or not, and the device lists it, so updates advance it.
TEST(NullAudioDeviceTest, SourceWithSettingsIsCreateThenApply)
{
    for (const bool streamed : {false, true}) {
        // 0.05 lies between the two floors, under the 0.1 of setPitch and over the 0.01 of play,
        // so it tells which of them was applied when the source was made.
        for (const float pitch : {1.5f, 0.05f, -2.0f, std::nanf("")}) {
            SCOPED_TRACE(testing::Message() << (streamed ? "streamed " : "plain ") << pitch);
            NullAudioDevice device;
            CountingProducer producer(4000, 10000);
            AudioBufferDesc bufferDesc = pcmDesc(AudioFormat::Mono16, 8000, 1, 8000);
            if (streamed) {
                bufferDesc = pcmDesc(AudioFormat::StereoFloat, 8000, 2, 0);
                bufferDesc.streamedData = &producer;
            }
            std::unique_ptr<IAudioBuffer> buffer(device.createBuffer(bufferDesc));
            AudioSourceDesc desc;
            desc.buffer = buffer.get();
            IAudioSource::Settings settings;
            settings.pitch = pitch;
            std::unique_ptr<IAudioSource> expected(device.createSource(desc));
            expected->applySettings(settings);
            std::unique_ptr<IAudioSource> made(device.createSourceWithSettings(desc, settings));
            ASSERT_NE(made, nullptr);
            EXPECT_EQ(static_cast<NullAudioSource&>(*made).getPitch(),
                      static_cast<NullAudioSource&>(*expected).getPitch());
            // The list keeps the order of creation, and the source made in one call is entered
            // exactly once.
            EXPECT_EQ(device.getSources(), (std::vector<NullAudioSource*>{static_cast<NullAudioSource*>(expected.get()),
                                                                          static_cast<NullAudioSource*>(made.get())}));
            made->play(0, nullptr, 1.0f, pitch, 0.0f, 0.0f);
            expected->play(0, nullptr, 1.0f, pitch, 0.0f, 0.0f);
            // At 8000 Hz and pitch 1.5, 20 ms are 240 frames, still inside the 500 of one streamed
            // buffer, so this step does not need new data from the producer both sources share.
            static_cast<NullAudioSource&>(*made).advance(20.0f);
            static_cast<NullAudioSource&>(*expected).advance(20.0f);
            EXPECT_EQ(made->getPlayPosition(), expected->getPlayPosition());
        }
    }
    NullAudioDevice device;
    // Without a buffer the combined call gives no source and lists none, just as createSource
    // does.
    EXPECT_EQ(device.createSourceWithSettings(AudioSourceDesc{}, IAudioSource::Settings{}), nullptr);
    EXPECT_TRUE(device.getSources().empty());
}
