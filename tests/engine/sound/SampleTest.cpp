/*
 * Checks the sample as the layer between a shared chunk, which holds the device buffer, and a
 * voice of its own, which plays it. A load converts the file name, takes a reference to the chunk
 * and, when no queue is given, makes the voice before it returns; with a queue the voice waits
 * until the queue is processed. Settings made earlier are kept in the sample and handed to the
 * voice when it is made. One fixture uses the silent device and files made by sox, the other the
 * software device and files written in place. In both, the samples of a test must be gone before
 * the device is reset in TearDown.
 */
#include "base/audio/AudioDeviceParams.h"
#include "base/audio/AudioSourceDesc.h"
#include "base/audio/IAudioBuffer.h"
#include "base/audio/IAudioDevice.h"
#include "base/audio/NullAudioBuffer.h"
#include "base/audio/NullAudioDevice.h"
#include "base/audio/NullAudioSource.h"
#include "base/audio/SoftAudioBuffer.h"
#include "base/os/PathUtil.h"
#include "engine/entity/EntityManager.h"
#include "engine/resource/GenericResourceLoader.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/resource/StreamQueue.h"
#include "engine/sound/Sample.h"
#include "engine/sound/SampleChunk.h"
#include "tests/base/audio/AudioTestSupport.h"
#include "tests/base/audio/SoftAudioTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SampleCache.h"
#include "tests/support/ServedFolder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace
{
// A silent source that writes down each setting it is handed.
class RecordingSource : public NullAudioSource
{
public:
    // The list is borrowed, not owned: it has to outlive the source.
    RecordingSource(const NullAudioBuffer& buffer, std::vector<std::string>& calls)
        : NullAudioSource(nullptr, buffer), m_calls(calls)
    {
    }
    // Written down and not passed on to the base class; pitch, play and stop are passed on, since
    // the silent source's own state depends on them. std::to_string prints six decimals, so 0.25
    // is logged as "volume 0.250000".
    void setVolume(float v) override { m_calls.push_back("volume " + std::to_string(v)); }
    void setRange(float inner, float outer) override
    {
        m_calls.push_back("range " + std::to_string(inner) + " " + std::to_string(outer));
    }
    // Just x is written down, here and for the velocity, so a test that cares about y or z would
    // not see them in the list.
    void setPosition(float x, float, float) override { m_calls.push_back("position " + std::to_string(x)); }
    void setVelocity(float x, float, float) override { m_calls.push_back("velocity " + std::to_string(x)); }
    void setPitch(float p) override
    {
        m_calls.push_back("pitch " + std::to_string(p));
        NullAudioSource::setPitch(p);
    }
    void setAudioGroup(uint32_t g) override { m_calls.push_back("group " + std::to_string(g)); }
    void setFrequencyFilter(float low, float) override { m_calls.push_back("filter " + std::to_string(low)); }
    void play(uint32_t loops, IAudioSource* after, float volume, float pitch, float offset, float delay) override
    {
        // The voice to play after is a pointer and has no stable text, so it is kept beside the
        // list for the test to compare.
        playAfter = after;
        m_calls.push_back("play " + std::to_string(loops) + " " + std::to_string(volume) + " " +
                          std::to_string(pitch) + " " + std::to_string(offset) + " " + std::to_string(delay));
        NullAudioSource::play(loops, after, volume, pitch, offset, delay);
    }
    void stop(float hold, float fade) override
    {
        m_calls.push_back("stop " + std::to_string(hold) + " " + std::to_string(fade));
        NullAudioSource::stop(hold, fade);
    }

    IAudioSource* playAfter = nullptr;

private:
    std::vector<std::string>& m_calls;
};

// The silent device whose sources record their settings.
class RecordingDevice : public NullAudioDevice
{
public:
    IAudioSource* createSource(const AudioSourceDesc& desc) override
    {
        // A buffer that is null or of another kind makes the cast give null, and then no source is
        // made.
        const auto* buffer = dynamic_cast<const NullAudioBuffer*>(desc.buffer);
        return buffer != nullptr ? new RecordingSource(*buffer, calls) : nullptr;
    }
    // Its own sources with the settings, as the interface hands them over.
    IAudioSource* createSourceWithSettings(const AudioSourceDesc& desc, const IAudioSource::Settings& settings) override
    {
        // The qualified call picks the interface's own version, which makes the source through
        // createSource and then hands it the settings one by one. That is how they end up in the
        // list.
        return IAudioDevice::createSourceWithSettings(desc, settings);
    }
    // One list for all sources of this device, in call order. A second sample's load writes here
    // too, so tests clear it before the calls they want to compare. As the sources refer to it,
    // they must go before the device does.
    std::vector<std::string> calls;
};

// The sample must have a voice, as the pointer is dereferenced unchecked. A voice of another kind
// makes the reference cast throw std::bad_cast and so fails the test.
NullAudioSource& silentVoice(const Sample& sample) { return dynamic_cast<NullAudioSource&>(*sample.getVoice()); }

// The engine's cache with the sample-chunk loader and the silent device; sox makes the file.
class SampleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip here leaves SetUp at once and the test body does not run, but TearDown still
        // does, so it has to cope with a holder that was never filled.
        if (!test::haveTool("sox"))
            GTEST_SKIP() << "sox is needed";
        IAudioDevice::createInstance(IAudioDevice::getInstanceHolder(), 1);
        // Without a queue the cache streams the chunk at once, with the engine's device.
        test::serveSampleChunks();
        // "100s" is a count of samples, not seconds: 100 frames at 22050 Hz last about 4.535 ms.
        int code = 0;
        const std::string horn = m_folder.file("sub/horn.wav");
        test::runCommand("mkdir -p '" + m_folder.file("sub") + "' && sox -q -r 22050 -c 1 -n -r 22050 -c 1 -b 16 '" +
                             horn + "' synth 100s sine 440 2>&1",
                         &code);
        // A fatal failure in SetUp keeps the test body from running, so no test starts with a file
        // missing.
        ASSERT_EQ(code, 0);
        // Here 2 is in seconds: 2 * 44100 = 88200 frames, or 2000 ms.
        test::runCommand("sox -q -n -r 44100 -c 1 -b 16 '" + m_folder.file("tone.wav") + "' synth 2 sine 440 2>&1",
                         &code);
        ASSERT_EQ(code, 0);
        // The Ogg file exists just where oggenc does, so a test that loads it has to check for the
        // tool itself.
        if (test::haveTool("oggenc")) {
            const std::string wav = m_folder.file("stereo.wav");
            test::runCommand("sox -q -n -r 44100 -c 2 -b 16 '" + wav + "' synth 1 sine 440 && oggenc -Q -o '" +
                                 m_folder.file("stereo.ogg") + "' '" + wav + "' 2>&1",
                             &code);
            ASSERT_EQ(code, 0);
        }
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
        // The inner scope ends both samples before the part about the missing file, so the horn's
        // chunk plays no role there.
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
        // A refused load changes nothing: the name is still the first one, and exactly one error
        // is logged.
        EXPECT_FALSE(sample.load("sub/horn.wav", true, nullptr));
        const std::string twice = "Error: Sample file already loaded, unload before loading another file.\n";
        EXPECT_EQ(log.errors, std::vector<std::string>{twice});
        EXPECT_EQ(sample.getFileName(), "sub/horn.wav");
    }

    log.clear();
    Sample missing("missing");
    // Unlike the refused load above, a load that finds no file does store the name, which the
    // error text then uses. The reader may log its own errors first, so the last one is compared.
    EXPECT_FALSE(missing.load("gone.wav", true, nullptr));
    EXPECT_FALSE(missing.isLoaded());
    EXPECT_EQ(missing.getFileName(), "gone.wav");
    ASSERT_FALSE(log.errors.empty());
    EXPECT_EQ(log.errors.back(), "Error: Can't load sample 'gone.wav'.\n");
}

TEST_F(SampleTest, WithoutAVoiceNothingPlaysAndEveryTimeIsZero)
{
    Sample never("never");
    Sample failed("failed");
    EXPECT_FALSE(failed.load("gone.wav", false, nullptr));
    // One sample was never asked to load and the other failed to; both have neither chunk nor
    // voice and must answer alike.
    for (Sample* sample : {&never, &failed}) {
        EXPECT_EQ(sample->getDuration(), 0.0f);
        EXPECT_EQ(sample->getPlayOffset(), 0.0f);
        EXPECT_EQ(sample->getPlayTimeLeft(), 0.0f);
        // False because no file is loaded. A loaded sample without a voice answers true instead,
        // as the queue test shows.
        EXPECT_FALSE(sample->play(0, nullptr, 1.0f, 0.0f, 0.0f));
        // Nothing was playing, so stopping counts as done.
        EXPECT_TRUE(sample->stop(0.0f, 0.0f));
        EXPECT_FALSE(sample->isPlaying());
        EXPECT_EQ(sample->getVoice(), nullptr);
        EXPECT_FALSE(sample->stream(nullptr, IAudioDevice::getInstanceHolder()->get(), nullptr));
    }
}

TEST_F(SampleTest, SettingsMadeBeforeTheVoiceReachItInOrderAndLaterOnesAtOnce)
{
    auto device = std::make_unique<RecordingDevice>();
    RecordingDevice& recording = *device;
    // The holder takes ownership and deletes the device that SetUp made. The reference taken
    // before stays valid until TearDown resets the holder.
    IAudioDevice::getInstanceHolder()->reset(device.release());
    recording.init(AudioDeviceParams{});

    Sample sample("horn");
    sample.setFrequencyFilter(0.5f, 0.5f); // no voice: nowhere to go, and not kept
    // The setters run in the exact reverse of the order expected below. The list can match only if
    // the sample keeps the values and hands them over in its own fixed order: volume, range,
    // position, velocity, pitch, group.
    sample.setAudioGroup(5);
    sample.setPitch(1.5f);
    sample.setVelocity(Vector3(4.0f, 0.0f, 0.0f));
    sample.setPosition(Vector3(3.0f, 0.0f, 0.0f));
    sample.setRange(1.0f, 2.0f);
    sample.setVolume(0.25f);
    ASSERT_TRUE(sample.load("sub/horn.wav", false, nullptr));
    ASSERT_NE(sample.getVoice(), nullptr);
    EXPECT_EQ(sample.getStreamingState(), Streamable::StateFinished);
    // No "filter" entry appears although the filter was set first: without a voice that call has
    // no effect, now or later.
    EXPECT_EQ(recording.calls, (std::vector<std::string>{"volume 0.250000", "range 1.000000 2.000000",
                                                         "position 3.000000", "velocity 4.000000",
                                                         "pitch 1.500000", "group 5"}));

    recording.calls.clear();
    // With a voice in place each setter reaches it directly, so the entries now follow the order
    // of the calls.
    sample.setVolume(0.5f);
    sample.setFrequencyFilter(0.75f, 1.0f);
    sample.setPitch(2.0f);
    EXPECT_EQ(recording.calls, (std::vector<std::string>{"volume 0.500000", "filter 0.750000", "pitch 2.000000"}));

    // play hands the voice the stored pitch and the sync sample's voice to play after.
    Sample sync("sync");
    ASSERT_TRUE(sync.load("sub/horn.wav", false, nullptr));
    // Loading the sync sample wrote its own settings to the shared list; they are cleared so that
    // the comparison below sees nothing but play and stop.
    recording.calls.clear();
    EXPECT_TRUE(sample.play(3, &sync, 0.75f, 10.0f, 20.0f));
    // The static cast is valid because this device makes no other kind of source.
    EXPECT_EQ(static_cast<RecordingSource*>(sample.getVoice())->playAfter, sync.getVoice());
    EXPECT_TRUE(sample.play(0, nullptr, 1.0f, 0.0f, 0.0f));
    EXPECT_EQ(static_cast<RecordingSource*>(sample.getVoice())->playAfter, nullptr);
    EXPECT_TRUE(sample.isPlaying());
    EXPECT_TRUE(sample.stop(30.0f, 40.0f));
    EXPECT_FALSE(sample.isPlaying());
    // The first entry reads: 3 loops, volume 0.75, pitch 2 from the earlier setPitch and not from
    // the call, offset 10, delay 20. The stored pitch travels inside play, so no separate "pitch"
    // entry comes before it.
    EXPECT_EQ(recording.calls,
              (std::vector<std::string>{"play 3 0.750000 2.000000 10.000000 20.000000",
                                        "play 0 1.000000 2.000000 0.000000 0.000000", "stop 30.000000 40.000000"}));
}

TEST_F(SampleTest, OffsetsFollowTheSilentVoice)
{
    Sample sample("tone");
    ASSERT_TRUE(sample.load("tone.wav", false, nullptr));
    EXPECT_FLOAT_EQ(sample.getDuration(), 2000.0f);
    int code = 0;
    const std::string frames = test::runCommand("soxi -s '" + m_folder.file("tone.wav") + "'", &code);
    ASSERT_EQ(code, 0);
    // soxi -s prints the number of frames. The duration is in milliseconds, so 2000 * 44100 / 1000
    // = 88200 has to match it.
    EXPECT_FLOAT_EQ(sample.getDuration() * 44100.0f / 1000.0f, std::stof(frames));

    ASSERT_TRUE(sample.play(1, nullptr, 1.0f, 0.0f, 0.0f));
    // The test moves the silent voice's clock itself, so nothing depends on real time. With a loop
    // count of 1 there is a single pass: 2000 - 500 = 1500 ms left.
    silentVoice(sample).advance(500.0f);
    EXPECT_FLOAT_EQ(sample.getPlayOffset(), 500.0f);
    EXPECT_FLOAT_EQ(sample.getPlayTimeLeft(), 1500.0f);
}

TEST_F(SampleTest, AThreeDStereoSampleWarnsOnceAtVoiceCreationAndStillPlays)
{
    if (!test::haveTool("oggenc"))
        GTEST_SKIP() << "oggenc is needed";
    test::LogCapture log;
    const std::string warning = "Warning: 3D stereo audio files are not supported. Convert 'stereo.ogg' to mono.\n";
    Sample flat("flat");
    // Loaded flat first, so the chunk is already shared when the 3D sample comes. The warning must
    // therefore stem from making that sample's voice, not from reading the file.
    ASSERT_TRUE(flat.load("stereo.ogg", false, nullptr));
    EXPECT_TRUE(log.warnings.empty());

    Sample sample("stereo");
    ASSERT_TRUE(sample.load("stereo.ogg", true, nullptr));
    EXPECT_EQ(log.warnings, std::vector<std::string>{warning});
    // The sample is finished already, so a repeated stream step reports success and leaves the
    // voice alone. A second voice would have logged the warning again, and the count at the end is
    // still 1.
    EXPECT_TRUE(sample.stream(nullptr, IAudioDevice::getInstanceHolder()->get(), nullptr)); // no second voice
    EXPECT_TRUE(sample.play(0, nullptr, 1.0f, 0.0f, 0.0f));
    EXPECT_TRUE(sample.isPlaying());
    EXPECT_EQ(log.warnings.size(), 1u);
}

TEST_F(SampleTest, SamplesOfOneFileShareTheChunkAndOutliveEachOther)
{
    auto first = std::make_unique<Sample>("first");
    Sample second("second");
    ASSERT_TRUE(first->load("sub\\horn.wav", false, nullptr));
    ASSERT_TRUE(second.load("sub/horn.wav", false, nullptr));
    SampleChunk* chunk = second.getChunk();
    ASSERT_EQ(first->getChunk(), chunk);
    // One reference for each sample, although the two loads spell the path differently: the name
    // is converted before the cache is asked.
    EXPECT_EQ(chunk->getRefCount(), 2);
    EXPECT_NE(first->getVoice(), second.getVoice());
    ASSERT_TRUE(second.play(0, nullptr, 1.0f, 0.0f, 0.0f));
    // Destroying the first sample gives back its voice and its reference; the other still holds
    // the chunk, so the pointer remains valid to read.
    first.reset();
    EXPECT_EQ(chunk->getRefCount(), 1);
    // Lets the device do a round of its own work after one voice went, before the other is
    // checked.
    IAudioDevice::getInstanceHolder()->get()->update();
    EXPECT_TRUE(second.isPlaying());
    EXPECT_FLOAT_EQ(second.getDuration(), 100.0f / 22050.0f * 1000.0f); // sox made 100 frames
}

TEST_F(SampleTest, AssignCopiesTheFileAndSettingsOrDropsWhatTheTargetHeld)
{
    Sample loaded("loaded");
    ASSERT_TRUE(loaded.load("sub/horn.wav", false, nullptr));
    loaded.setVolume(0.5f);
    loaded.setPitch(1.25f);
    loaded.setRange(2.0f, 8.0f);
    loaded.setAudioGroup(6);
    loaded.setPosition(Vector3(1.0f, 2.0f, 3.0f));
    IAudioSource* voice = loaded.getVoice();

    // An assign that let go of the target first would drop the chunk it is about to copy from, so
    // the voice, the load and the count are all checked.
    loaded.assign(loaded); // onto itself: nothing changes
    EXPECT_EQ(loaded.getVoice(), voice);
    EXPECT_TRUE(loaded.isLoaded());
    EXPECT_EQ(loaded.getChunk()->getRefCount(), 1);

    Sample copy(loaded);
    EXPECT_STREQ(copy.getName(), "loaded");
    ASSERT_TRUE(copy.isLoaded());
    ASSERT_NE(copy.getVoice(), nullptr);
    // The copy shares the chunk but needs a voice of its own, or playing one sample would affect
    // the other.
    EXPECT_NE(copy.getVoice(), voice);
    EXPECT_EQ(copy.getChunk(), loaded.getChunk());
    EXPECT_FALSE(copy.is3D());
    EXPECT_EQ(copy.getVolume(), 0.5f);
    EXPECT_EQ(copy.getPitch(), 1.25f);
    EXPECT_EQ(copy.getInnerRange(), 2.0f);
    EXPECT_EQ(copy.getRange(), 8.0f);
    EXPECT_EQ(copy.getAudioGroup(), 6u);
    EXPECT_EQ(copy.getPosition().z, 3.0f);
    // Asks the voice and not the sample: the copied pitch must have been handed over when the new
    // voice was made.
    EXPECT_EQ(silentVoice(copy).getPitch(), 1.25f);

    SampleChunk* chunk = loaded.getChunk();
    EXPECT_EQ(chunk->getRefCount(), 2);
    Sample empty("empty");
    copy.assign(empty); // an unloaded one onto a loaded one: the target lets go
    EXPECT_FALSE(copy.isLoaded());
    EXPECT_EQ(copy.getVoice(), nullptr);
    EXPECT_EQ(copy.getChunk(), nullptr);
    EXPECT_EQ(copy.getStreamingState(), Streamable::StateNotStarted);
    // The count falls from 2 to 1 and not to 0, because the source of the copy still holds the
    // chunk.
    EXPECT_EQ(chunk->getRefCount(), 1);
    EXPECT_FALSE(copy.isPlaying());
    EXPECT_TRUE(copy.load("tone.wav", true, nullptr)); // free to load another file again
}

// A sample that let go of its file and loads again stores the new name converted, whether it
// held the same name, its other spelling or another one.
TEST_F(SampleTest, ALoadAgainStoresTheConvertedNameWhateverTheSampleHeldBefore)
{
    const struct
    {
        const char* first;
        const char* second;
        // The name expected after the second load. Backslashes become forward slashes apart from a
        // leading pair: \\srv\a.wav is stored as \\srv/a.wav, and //srv/a.wav gets the same
        // leading backslashes. The plain names at the end of the table have 8, 15 or 16 characters
        // and are followed by one that is as long, one longer or one shorter.
        const char* stored;
        bool loads;
    } cases[] = {
        {"sub\\horn.wav", "sub\\horn.wav", "sub/horn.wav", true},
        {"sub/horn.wav", "sub\\horn.wav", "sub/horn.wav", true},
        {"sub\\horn.wav", "sub/horn.wav", "sub/horn.wav", true},
        {"sub\\horn.wav", "tone.wav", "tone.wav", true},
        {"tone.wav", "sub\\horn.wav", "sub/horn.wav", true},
        {"tone.wav", "gone.wav", "gone.wav", false}, // as long as the name held
        // Network names keep their two leading backslashes, however they were written.
        {"\\\\srv\\a.wav", "\\\\srv\\a.wav", "\\\\srv/a.wav", false},
        {"//srv/a.wav", "//srv/a.wav", "\\\\srv/a.wav", false},
        {"\\\\srv/a.wav", "//srv/a.wav", "\\\\srv/a.wav", false},
        {"\\\\srv/a.wav", "\\\\srv/a.wav", "\\\\srv/a.wav", false},
        {"tone.wav", "", "", false},
        {"", "tone.wav", "tone.wav", true},
        // A name that differs from the one held only at the end, or runs on past it or stops
        // short of it, on either side of the length the held name is compared bytewise to.
        {"tone.wav", "tone.wax", "tone.wax", false},
        {"tone.wav", "tone.wavx", "tone.wavx", false},
        {"tone.wav", "tone.wa", "tone.wa", false},
        {"abcdefghijk.wav", "abcdefghijk.wax", "abcdefghijk.wax", false},
        {"abcdefghijk.wav", "abcdefghijk.wavx", "abcdefghijk.wavx", false},
        {"abcdefghijkl.wav", "abcdefghijkl.wa", "abcdefghijkl.wa", false},
        {"abcdefghijkl.wav", "abcdefghijkl.wav", "abcdefghijkl.wav", false},
    };
    // Keeps the horn's chunk alive through the whole loop, so each load of that file must come
    // back with this very chunk.
    Sample reference("reference");
    ASSERT_TRUE(reference.load("sub/horn.wav", false, nullptr));
    const Sample empty("empty");
    for (const auto& c : cases) {
        test::LogCapture log;
        Sample sample("again");
        // The result is ignored on purpose, as several first names do not exist. The name is
        // stored either way, which the next line checks.
        sample.load(c.first, false, nullptr);
        EXPECT_EQ(sample.getFileName(), PathUtil::convertToForwardSlashesCopy(c.first)) << c.first;
        // Without this a sample that did load would refuse the second load as already loaded.
        sample.assign(empty);
        EXPECT_EQ(sample.load(c.second, false, nullptr), c.loads) << c.first << " then " << c.second;
        EXPECT_EQ(sample.getFileName(), c.stored) << c.first << " then " << c.second;
        EXPECT_EQ(sample.getVoice() != nullptr, c.loads) << c.second;
        if (std::string(c.stored) == "sub/horn.wav") {
            EXPECT_EQ(sample.getChunk(), reference.getChunk()) << c.first << " then " << c.second;
        }
        if (!c.loads) {
            ASSERT_FALSE(log.errors.empty()) << c.second;
            // The error quotes the converted name, not the text that was passed in.
            EXPECT_EQ(log.errors.back(), "Error: Can't load sample '" + std::string(c.stored) + "'.\n");
        }
    }
}

// With a queue the voice is made when the queue reaches the sample; a chunk that made no
// buffer leaves the sample voiceless.
TEST_F(SampleTest, AQueuedSampleGetsItsVoiceFromTheQueueOrStaysWithout)
{
    const struct
    {
        bool withDevice;
        // The state the sample must end in; it takes over the chunk's failure when there was no
        // device.
        int32_t state;
    } cases[] = {{true, Streamable::StateFinished}, {false, SampleChunk::StateFailed}};
    for (const auto& c : cases) {
        // Declared before the sample, so it is destroyed after it: the sample keeps a pointer to
        // its queue.
        StreamQueue queue;
        Sample sample("queued");
        // True means that the file was read and the sample queued; buffer and voice are still to
        // come. The previous round's sample was the last to hold the chunk, so each round starts
        // from a new one.
        ASSERT_TRUE(sample.load("tone.wav", false, &queue));
        EXPECT_EQ(sample.getVoice(), nullptr);
        EXPECT_EQ(sample.getStreamQueue(), &queue);
        queue.markEnd();
        IAudioDevice* device = c.withDevice ? IAudioDevice::getInstanceHolder()->get() : nullptr;
        bool didWork = false;
        // The work happens in the loop condition. The limit of 16 turns a queue that never reports
        // its end into a failed check instead of a hang.
        for (int i = 0; i < 16 && queue.processNext(nullptr, device, nullptr, didWork); ++i) {
        }
        EXPECT_EQ(sample.getStreamingState(), c.state) << c.withDevice;
        EXPECT_EQ(sample.getVoice() != nullptr, c.withDevice);
        // Play succeeds even without a voice because the file is loaded; it just has no effect, as
        // isPlaying shows.
        EXPECT_EQ(sample.play(0, nullptr, 1.0f, 0.0f, 0.0f), true);
        EXPECT_EQ(sample.isPlaying(), c.withDevice);
        EXPECT_EQ(sample.getPlayOffset(), 0.0f);
        if (!c.withDevice) {
            EXPECT_EQ(sample.getChunk()->getStreamingState(), SampleChunk::StateFailed);
            // A device that turns up later does not help: the chunk has failed and has no buffer
            // to make a voice from.
            EXPECT_FALSE(sample.stream(nullptr, IAudioDevice::getInstanceHolder()->get(), nullptr));
        }
    }
}

namespace
{
// The software device on the kit's manual back end as the engine's device, with ten small
// WAVE files written in place.
class SampleSoftTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The back end has to be in place before the device is created, and TearDown removes it
        // after the device is gone.
        test::ManualBackEnd::install();
        IAudioDevice* device = IAudioDevice::createInstance(IAudioDevice::getInstanceHolder(), IAudioDevice::SoftwareType);
        ASSERT_STREQ(device->getName(), "SoftAudioDevice");
        test::serveSampleChunks();
        std::filesystem::create_directories(m_folder.file("snd"));
        // Each file has its own length: 1600 + 2 * i bytes of 16-bit mono are 800 + i frames. A
        // duration therefore tells which file a sample really got.
        for (int i = 0; i < 10; ++i)
            m_folder.write("snd/s" + std::to_string(i) + ".wav",
                           test::riffWave(test::waveChunk("fmt ", test::pcmFormat(1, 8000, 16)) +
                                          test::waveChunk("data", std::string(1600 + 2 * i, '\x10'))));
    }
    void TearDown() override
    {
        ResourceManager::setStreamDevicesSource(nullptr);
        IAudioDevice::getInstanceHolder()->reset();
        test::ManualBackEnd::uninstall();
    }

    test::ServedFolder m_folder;
};
} // namespace

TEST_F(SampleSoftTest, TwoHundredSamplesOfTenFilesShareTenBuffersUntilTheLastGoes)
{
    IAudioDevice& device = *IAudioDevice::getInstanceHolder()->get();
    {
        // The inner scope destroys all samples before the device's counters are read at the end of
        // the test.
        std::vector<std::unique_ptr<Sample>> samples;
        std::set<SampleChunk*> chunks;
        for (int i = 0; i < 200; ++i) {
            samples.push_back(std::make_unique<Sample>("s"));
            // Every other one names its file with backslashes.
            const std::string name = std::string(i % 2 ? "snd\\s" : "snd/s") + std::to_string(i % 10) + ".wav";
            ASSERT_TRUE(samples.back()->load(name.c_str(), false, nullptr)) << name;
            ASSERT_NE(samples.back()->getVoice(), nullptr);
            chunks.insert(samples.back()->getChunk());
        }
        EXPECT_EQ(chunks.size(), 10u);
        // 200 samples over 10 files make 20 references for each chunk.
        for (SampleChunk* chunk : chunks)
            EXPECT_EQ(chunk->getRefCount(), 20);
        EXPECT_EQ(device.getNumStaticBuffers(), 10u);
        // Buffers are shared but voices are not, so there is one source for every sample.
        EXPECT_EQ(device.getNumSources(), 200u);

        // s3.wav has 800 + 3 = 803 frames, which is 100.375 ms at 8000 Hz.
        EXPECT_FLOAT_EQ(samples[3]->getDuration(), 803.0f / 8000.0f * 1000.0f);
        ASSERT_TRUE(samples[3]->play(0, nullptr, 1.0f, 0.0f, 0.0f));
        EXPECT_TRUE(samples[3]->isPlaying());
        // 13 % 10 is 3, so this sample uses s3.wav as well, and its end takes the count from 20 to
        // 19.
        samples[13].reset(); // the same file: the other keeps playing
        EXPECT_TRUE(samples[3]->isPlaying());
        EXPECT_EQ(samples[3]->getChunk()->getRefCount(), 19);
        samples[3]->stop(0.0f, 0.0f);
        EXPECT_FALSE(samples[3]->isPlaying());
    }
    EXPECT_EQ(device.getNumStaticBuffers(), 0u);
    EXPECT_EQ(device.getNumSources(), 0u);
}

namespace
{
// The 52-byte XMA2 format record with its play length at offset 36.
std::string xma2Record(uint32_t channels, uint32_t rate, uint32_t playLength)
{
    std::string out = test::pcmFormat(channels, rate, 16, 0x166);
    // Fills up to offset 36, where the play length goes. The filler bytes are not zero and differ
    // before and after the field, so a reader that looks at a wrong offset gets a visibly wrong
    // length.
    out.resize(36, '\x11');
    test::putU32(out, playLength);
    out.resize(52, '\x22');
    return out;
}
} // namespace

TEST_F(SampleTest, WaveFilesLoadAsSamplesByTheirChunkLayoutAndFormat)
{
    using test::pcmFormat;
    using test::riffWave;
    using test::waveChunk;
    // 4000 bytes of 16-bit data are 1000 stereo frames or 2000 mono frames, the counts in the
    // table.
    const std::string data(4000, '\x21');
    struct Case
    {
        const char* name;
        std::string bytes;
        bool loads;
        // What the buffer must report; the zeros in the rows that fail are not looked at.
        uint32_t format, frames, rate;
    };
    // The order and kind of chunks vary. The data may come before the format, and a "LIST" chunk
    // of three bytes has to be skipped with its padding, as RIFF chunks start at even offsets. For
    // the XMA2 file the 96000 frames come from the play length in its format record, not from the
    // size of the data.
    const Case cases[] = {
        {"stereo.wav", riffWave(waveChunk("fmt ", pcmFormat(2, 8000, 16)) + waveChunk("data", data)), true, 3, 1000, 8000},
        {"mono.wav", riffWave(waveChunk("fmt ", pcmFormat(1, 8000, 16)) + waveChunk("data", data)), true, 2, 2000, 8000},
        {"data_first.wav", riffWave(waveChunk("data", data) + waveChunk("fmt ", pcmFormat(1, 11025, 16))), true, 2, 2000,
         11025},
        {"odd_chunk.wav",
         riffWave(waveChunk("fmt ", pcmFormat(2, 8000, 16)) + waveChunk("LIST", "odd") + waveChunk("data", data)), true,
         3, 1000, 8000},
        {"xma2.wav", riffWave(waveChunk("fmt ", xma2Record(2, 48000, 96000)) + waveChunk("data", data)), true, 6, 96000,
         48000},
        {"pcm8.wav", riffWave(waveChunk("fmt ", pcmFormat(1, 8000, 8)) + waveChunk("data", data)), false, 0, 0, 0},
        {"no_fmt.wav", riffWave(waveChunk("data", data)), false, 0, 0, 0},
        {"fmt60.wav",
         riffWave(waveChunk("fmt ", pcmFormat(1, 8000, 16) + std::string(44, '\0')) + waveChunk("data", data)), false,
         0, 0, 0},
    };
    std::filesystem::create_directories(m_folder.file("w"));
    for (const Case& c : cases) {
        m_folder.write(std::string("w/") + c.name, c.bytes);
        test::LogCapture log;
        Sample sample("wave");
        const std::string name = std::string("w/") + c.name;
        EXPECT_EQ(sample.load(name.c_str(), false, nullptr), c.loads) << c.name;
        if (!c.loads) {
            // The same text is expected for all three rejected files, also for the one without a
            // format chunk and the one with an overlong record.
            EXPECT_TRUE(log.contains("8 bit PCM is not supported.\n")) << c.name;
            ASSERT_FALSE(log.errors.empty());
            EXPECT_EQ(log.errors.back(), "Error: Can't load sample '" + name + "'.\n");
            EXPECT_EQ(sample.getVoice(), nullptr);
            continue;
        }
        ASSERT_NE(sample.getVoice(), nullptr) << c.name;
        const IAudioBuffer& buffer = *sample.getChunk()->getBuffer();
        EXPECT_EQ(buffer.getFormat(), c.format) << c.name;
        EXPECT_EQ(buffer.getSampleRate(), c.rate) << c.name;
        // Turns milliseconds back into frames. 2000 frames at 11025 Hz are about 181.406 ms, which
        // a float cannot hold exactly, hence the small tolerance.
        EXPECT_NEAR(sample.getDuration() * c.rate / 1000.0, c.frames, 0.01) << c.name;
    }
}

TEST_F(SampleTest, DurationsAreTheFramesSoxiCounts)
{
    if (!test::haveTool("soxi") || !test::haveTool("oggenc"))
        GTEST_SKIP() << "soxi and oggenc are needed";
    int code = 0;
    // The lengths are chosen by frames and by seconds: 12345 frames at 32000 Hz are no whole
    // number of milliseconds, and 0.3 s at 8000 Hz are 2400 frames. The Ogg file is encoded from
    // the same WAVE file.
    test::runCommand("cd '" + m_folder.file("") + "' && sox -q -n -r 32000 -c 2 -b 16 odd.wav synth 12345s sine 300 && "
                     "oggenc -Q -o odd.ogg odd.wav && sox -q -n -r 8000 -c 1 -b 16 short.wav synth 0.3 noise 2>&1",
                     &code);
    ASSERT_EQ(code, 0);
    for (const char* file : {"sub/horn.wav", "tone.wav", "stereo.ogg", "odd.wav", "odd.ogg", "short.wav"}) {
        Sample sample("counted");
        ASSERT_TRUE(sample.load(file, false, nullptr)) << file;
        const uint32_t rate = sample.getChunk()->getBuffer()->getSampleRate();
        // std::stod stops at the line end that follows the number.
        const double frames = std::stod(test::runCommand("soxi -s '" + m_folder.file(file) + "'"));
        EXPECT_NEAR(sample.getDuration() * rate / 1000.0, frames, 0.05) << file;
    }
}

TEST_F(SampleSoftTest, ASampleBufferHoldsTheSamplesSoxWritesAsRawData)
{
    // This fixture writes its files itself and does not check for sox, so the test has to.
    if (!test::haveTool("sox"))
        GTEST_SKIP() << "sox is needed";
    int code = 0;
    test::runCommand("sox -q -n -r 8000 -c 2 -b 16 '" + m_folder.file("snd/duet.wav") +
                         "' synth 0.25 sine 300 sine 500 vol 0.8 2>&1",
                     &code);
    ASSERT_EQ(code, 0);
    const std::string raw = test::runCommand("sox -q '" + m_folder.file("snd/duet.wav") + "' -t raw -");
    // 0.25 s at 8000 Hz are 2000 frames, times two channels, times two bytes. The loop below reads
    // exactly this range.
    ASSERT_EQ(raw.size(), 2000u * 2 * 2);
    Sample sample("duet");
    ASSERT_TRUE(sample.load("snd/duet.wav", false, nullptr));
    const auto& buffer = dynamic_cast<const SoftAudioBuffer&>(*sample.getChunk()->getBuffer());
    ASSERT_EQ(buffer.getNumFrames(), 2000u);
    ASSERT_EQ(buffer.getNumChannels(), 2u);
    // The buffer stores all frames of channel 0 and then all of channel 1, while the raw data
    // alternates between them. Frame 5 of channel 1 is at planar index 2005 and at raw byte (5 * 2
    // + 1) * 2 = 22.
    const float* planar = buffer.getSamples();
    int mismatches = 0;
    for (uint32_t f = 0; f < 2000; ++f)
        for (uint32_t c = 0; c < 2; ++c) {
            int16_t expected;
            std::memcpy(&expected, raw.data() + (f * 2 + c) * 2, 2);
            // Scales the float back to 16 bits, so 0.5 becomes 16384, and rounds it. Differences
            // are counted, so a wrong layout gives one failed check instead of thousands.
            mismatches += std::lround(planar[c * 2000 + f] * 32768.0f) != expected;
        }
    EXPECT_EQ(mismatches, 0);
}

// A sample keeps where the cache found its chunk: a load after the chunk went, or of another
// name, still gets the chunk a fresh sample gets.
TEST_F(SampleTest, ALoadAgainAfterTheChunkWentOrTheNameChangedGetsTheRightChunk)
{
    test::LogCapture log;
    const Sample empty("empty");
    Sample sample("again");
    ASSERT_TRUE(sample.load("tone.wav", false, nullptr));
    EXPECT_FLOAT_EQ(sample.getDuration(), 2000.0f);
    sample.assign(empty); // the last reference: the chunk is deleted
    EXPECT_EQ(sample.getChunk(), nullptr);
    // The order covers the same name after its chunk was deleted, a change to another file, the
    // way back, and a name that still has to be converted.
    for (const char* name : {"tone.wav", "sub/horn.wav", "tone.wav", "sub\\horn.wav"}) {
        ASSERT_TRUE(sample.load(name, false, nullptr)) << name;
        Sample fresh("fresh");
        ASSERT_TRUE(fresh.load(name, false, nullptr)) << name;
        EXPECT_EQ(sample.getChunk(), fresh.getChunk()) << name;
        // Two references, one from each sample, show that both loads met in one chunk and that
        // nothing is left from earlier rounds.
        EXPECT_EQ(sample.getChunk()->getRefCount(), 2) << name;
        // The horn is 100 frames at 22050 Hz.
        EXPECT_FLOAT_EQ(sample.getDuration(), std::string(name) == "tone.wav" ? 2000.0f : 100000.0f / 22050.0f)
            << name;
        ASSERT_NE(sample.getVoice(), nullptr) << name;
        // Both samples let go, so the chunk is deleted and the next round cannot find it in the
        // cache.
        fresh.assign(empty);
        sample.assign(empty);
    }
    EXPECT_TRUE(log.errors.empty());
}
