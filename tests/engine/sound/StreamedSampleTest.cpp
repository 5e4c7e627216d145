/*
 * Drives StreamedSample on two audio devices, a silent one that records and the software one on a
 * manual back end, and compares what comes out with the Vorbis command line tools. Files are
 * encoded into a served folder, loaded by name, and the results are read from the voice, the
 * captured log and the samples pulled. On the silent device a recorder sits between the sample's
 * stream and the device's buffer. Each fixture puts its device into the global holder before a
 * sample loads and empties the holder in TearDown, when the test body's samples are already gone.
 */
#include "base/audio/AudioBufferDesc.h"
#include "base/audio/AudioDeviceParams.h"
#include "base/audio/AudioSourceDesc.h"
#include "base/audio/IAudioBuffer.h"
#include "base/audio/IAudioDevice.h"
#include "base/audio/IStreamedAudioData.h"
#include "base/audio/NullAudioDevice.h"
#include "base/audio/NullAudioSource.h"
#include "base/audio/NullAudioStreamedBuffer.h"
#include "base/audio/NullAudioStreamedSource.h"
#include "engine/entity/EntityManager.h"
#include "engine/sound/StreamedSample.h"
#include "tests/base/audio/SoftAudioTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ServedFolder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Forwards a producer's reads and keeps what they gave up to the first rewind, interleaved.
class RecordingProducer : public IStreamedAudioData
{
public:
    // The inner producer is borrowed and must outlive this wrapper. A zero channel count would
    // divide by zero in read.
    RecordingProducer(IStreamedAudioData* inner, uint32_t channels) : m_inner(inner), m_channels(channels) {}
    uint32_t getBufferSize() const override { return m_inner->getBufferSize(); }
    uint32_t read(uint32_t bytes, void* destination, bool* endOfData) override
    {
        const uint32_t got = m_inner->read(bytes, destination, endOfData);
        // The destination is planar float, 4 bytes a value, and its channel stride follows from
        // the bytes requested, not from those delivered. For 4096 bytes of stereo, wanted is 512;
        // if 2048 bytes arrive, frames is 256, yet the second channel still starts at index 512.
        // Using frames as the stride would mix the channels up on a short read.
        const uint32_t wanted = bytes / (m_channels * 4);
        const uint32_t frames = got / (m_channels * 4);
        const float* planar = static_cast<const float*>(destination);
        if (rewinds > 0)
            return got; // one pass is kept
        for (uint32_t f = 0; f < frames; ++f)
            for (uint32_t c = 0; c < m_channels; ++c)
                played.push_back(planar[size_t(c) * wanted + f]);
        return got;
    }
    void rewind() override
    {
        // Any rewind closes the recording, since read stops appending once the count is above
        // zero. The count also lets a test check that the stream was rewound at all.
        ++rewinds;
        m_inner->rewind();
    }

    std::vector<float> played;
    int rewinds = 0;

private:
    IStreamedAudioData* m_inner;
    uint32_t m_channels;
};

// A silent streamed voice that writes down its volume and group.
class RecordingVoice : public NullAudioStreamedSource
{
public:
    explicit RecordingVoice(const NullAudioStreamedBuffer& buffer) : NullAudioStreamedSource(nullptr, buffer) {}
    void play(uint32_t loops, IAudioSource* after, float v, float pitch, float offset, float delay) override
    {
        // The volume is noted and the call still goes on to the silent source, because isPlaying
        // and getPitch are answered by the base class.
        volume = v;
        NullAudioStreamedSource::play(loops, after, v, pitch, offset, delay);
    }
    void setVolume(float v) override { volume = v; }
    void setAudioGroup(uint32_t g) override { group = g; }

    // The tests set no negative volume, so -1 shows that neither play nor setVolume has reached
    // the voice.
    float volume = -1.0f;
    uint32_t group = 0;
};

// The silent device whose streamed buffers record what they pull; its voices are the
// device's own (advanced by update) or recording ones, and it can be told to make no
// buffer or no voice.
class RecordingDevice : public NullAudioDevice
{
public:
    IAudioBuffer* createBuffer(const AudioBufferDesc& desc) override
    {
        if (!makeBuffers)
            return nullptr;
        // Buffers without a stream have nothing to record and pass through unchanged.
        if (desc.streamedData == nullptr)
            return NullAudioDevice::createBuffer(desc);
        // The device owns the recorder while the buffer gets a plain pointer to it. Making the
        // next streamed buffer destroys the previous recorder, so an earlier buffer must not be
        // read after that, and a test has to look at played before it loads again.
        producer = std::make_unique<RecordingProducer>(desc.streamedData, desc.numChannels);
        // The description arrives const, so the recorder goes into a copy. A field that is not
        // copied here keeps its default and does not reach the base device.
        AudioBufferDesc copy;
        copy.format = desc.format;
        copy.sampleRate = desc.sampleRate;
        copy.numChannels = desc.numChannels;
        copy.numFrames = desc.numFrames;
        copy.fileName = desc.fileName;
        copy.bufferLength = desc.bufferLength;
        copy.streamedData = producer.get();
        return NullAudioDevice::createBuffer(copy);
    }
    IAudioSource* createSource(const AudioSourceDesc& desc) override
    {
        if (!makeSources)
            return nullptr;
        // The cast is to a reference, so a buffer that is not a streamed one throws std::bad_cast
        // instead of yielding a null voice.
        if (recordVoices)
            return new RecordingVoice(dynamic_cast<const NullAudioStreamedBuffer&>(*desc.buffer));
        return NullAudioDevice::createSource(desc);
    }

    bool makeBuffers = true;
    bool makeSources = true;
    bool recordVoices = false;
    std::unique_ptr<RecordingProducer> producer;
};

// Needs a loaded sample, because the voice pointer is dereferenced unchecked, and recordVoices set
// before that load; a voice of another type makes the cast throw.
RecordingVoice& recordingVoice(const StreamedSample& sample)
{
    return dynamic_cast<RecordingVoice&>(*sample.getVoice());
}

// Tagged Ogg files made by sox and oggenc in a served folder, played on the silent device.
class StreamedSampleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp, so no device is installed and the test body does not run.
        // TearDown still runs and resets a holder that this fixture has not filled.
        if (!test::haveTool("sox") || !test::haveTool("oggenc") || !test::haveTool("oggdec") ||
            !test::haveTool("vorbiscomment"))
            GTEST_SKIP() << "sox and vorbis-tools are needed";
        auto device = std::make_unique<RecordingDevice>();
        // Taken before the move, which leaves the local pointer null; from then on the holder owns
        // the device.
        m_device = device.get();
        *IAudioDevice::getInstanceHolder() = std::move(device);
        m_device->init(AudioDeviceParams());
        int code = 0;
        const std::string wav = m_folder.file("song.wav");
        // Makes 1.5 s of stereo at 22050 Hz, 33075 frames, with a different tone in each channel
        // so that swapped channels would show. The tagged song.ogg is also copied to an upper-case
        // name, and plain.oga is encoded without tags. The commands are chained with &&, so one
        // failure skips the rest and leaves a nonzero code.
        test::runCommand("sox -q -n -r 22050 -c 2 -b 16 '" + wav + "' synth 1.5 sine 440 sine 660 vol 0.5 && oggenc -Q -t Song -l Album -a Artist -o '" +
                             m_folder.file("song.ogg") + "' '" + wav + "' && cp '" + m_folder.file("song.ogg") + "' '" +
                             m_folder.file("MUSIC.OGG") + "' && cp '" + wav + "' '" + m_folder.file("music.wav") +
                             "' && oggenc -Q -o '" + m_folder.file("plain.oga") + "' '" + wav + "' 2>&1",
                         &code);
        ASSERT_EQ(code, 0);
    }
    void TearDown() override { IAudioDevice::getInstanceHolder()->reset(); }

    test::ServedFolder m_folder;
    RecordingDevice* m_device = nullptr;
};
} // namespace

TEST_F(StreamedSampleTest, LoadsOnlyOggNamesAndRefusesASecondLoad)
{
    test::LogCapture log;
    StreamedSample music("music", true);
    EXPECT_TRUE(music.isOfClass(EntityClassId::StreamedSample));
    EXPECT_EQ(EntityManager::getInstance().findEntity(music.getId()), &music);
    EXPECT_TRUE(music.getSourceFlag());

    // This file does exist in the folder, so it is refused for what it is and not for being
    // absent. Both refusals log the same message and leave the sample able to load later.
    EXPECT_FALSE(music.load("music.wav"));
    EXPECT_FALSE(music.load("missing.ogg"));
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into more macro arguments.
    EXPECT_EQ(log.errors, (std::vector<std::string>{"Error: Can't load streamed sample 'music.wav'.\n",
                                                    "Error: Can't load streamed sample 'missing.ogg'.\n"}));
    EXPECT_FALSE(music.isLoaded());

    log.clear();
    ASSERT_TRUE(music.load("MUSIC.OGG"));
    EXPECT_TRUE(music.isLoaded());
    ASSERT_NE(music.getVoice(), nullptr);
    // The file is a valid one, as the load after unload proves, so the refusal comes from the
    // sample already being loaded. Its message goes to the info log although the text starts with
    // "Error:".
    EXPECT_FALSE(music.load("plain.oga"));
    EXPECT_TRUE(log.errors.empty());
    EXPECT_EQ(log.infos,
              std::vector<std::string>{"Error: Stream sample already loaded, please unload before loading another file.\n"});
    // The refused file has no tags, so a title still in place shows that the second load did not
    // touch the open stream.
    EXPECT_STREQ(music.getTitle(), "Song");

    EXPECT_TRUE(music.unload());
    EXPECT_TRUE(music.load("plain.oga"));
}

TEST_F(StreamedSampleTest, WithoutAFileOrAVoiceEachOperationSaysWhyAndFails)
{
    struct Case
    {
        const char* name;
        // Null stands for play, which takes an argument and so does not fit this pointer type; run
        // calls it with 1 instead.
        bool (StreamedSample::*operation)();
        const char* notLoaded;
        const char* noVoice; // empty: silent
    };
    const Case cases[] = {
        {"play", nullptr, "Error: Can't play stream sample, no file loaded.\n", "Error: streamed sampled play.\n"},
        {"resume", &StreamedSample::resume, "Error: Can't play, no streamed sample music file loaded.\n",
         "Error: Streamed sampled resume.\n"},
        {"pause", &StreamedSample::pause, "Error: Can't pause, no streamed sampled file loaded.\n",
         "Error: Streamed sampled pause\n"},
        {"stop", &StreamedSample::stop, "Error: Can't stop streamed sample, no file loaded.\n", ""},
    };
    auto run = [](StreamedSample& sample, const Case& c) {
        return c.operation != nullptr ? (sample.*c.operation)() : sample.play(1);
    };
    test::LogCapture log;
    StreamedSample never("never", false);
    for (const Case& c : cases) {
        log.clear();
        EXPECT_FALSE(run(never, c)) << c.name;
        EXPECT_EQ(log.errors, std::vector<std::string>{c.notLoaded}) << c.name;
        EXPECT_FALSE(never.isPlaying());
    }

    // A device that makes no voice, then one that makes no buffer: false without a message,
    // and the stream stays unloaded.
    for (bool buffers : {true, false}) {
        m_device->makeBuffers = buffers;
        // Voices are refused in both rounds. In the first the buffer is made and the voice fails;
        // in the second the buffer already fails. Either way the operations must report the same
        // message as a sample that was never given a file.
        m_device->makeSources = false;
        StreamedSample voiceless("voiceless", false);
        log.clear();
        EXPECT_FALSE(voiceless.load("song.ogg"));
        EXPECT_TRUE(log.errors.empty());
        EXPECT_FALSE(voiceless.isLoaded());
        for (const Case& c : cases) {
            log.clear();
            EXPECT_FALSE(run(voiceless, c)) << c.name;
            EXPECT_EQ(log.errors, std::vector<std::string>{c.notLoaded}) << c.name;
        }
        // The open file's comments stay readable until unload.
        EXPECT_STREQ(voiceless.getArtist(), "Artist");
        // Unload has work to do even though isLoaded is false: it drops the comments of the file
        // that the failed load left open.
        voiceless.unload();
        EXPECT_STREQ(voiceless.getArtist(), "");
    }
}

TEST_F(StreamedSampleTest, PlayPauseResumeAndStopDriveTheVoice)
{
    // Has to be set before load, since the device looks at it when the load asks for a voice.
    m_device->recordVoices = true;
    StreamedSample music("music", false);
    music.setAudioGroup(5); // before loading: lost
    music.setVolume(0.25f);
    ASSERT_TRUE(music.load("song.ogg"));
    EXPECT_EQ(recordingVoice(music).group, 0u);
    EXPECT_FALSE(music.isPlaying());

    ASSERT_TRUE(music.play(1));
    EXPECT_TRUE(music.isPlaying());
    // Unlike the group, a volume set before loading is kept by the sample and reaches the voice by
    // the time it plays.
    EXPECT_FLOAT_EQ(recordingVoice(music).volume, 0.25f);
    EXPECT_FLOAT_EQ(recordingVoice(music).getPitch(), 1.0f);
    music.setVolume(0.75f);
    EXPECT_FLOAT_EQ(recordingVoice(music).volume, 0.75f);
    EXPECT_FLOAT_EQ(music.getVolume(), 0.75f);
    music.setAudioGroup(3);
    EXPECT_EQ(recordingVoice(music).group, 3u);

    EXPECT_TRUE(music.pause());
    EXPECT_FALSE(music.isPlaying());
    EXPECT_TRUE(music.resume());
    EXPECT_TRUE(music.isPlaying());
    EXPECT_TRUE(music.stop());
    EXPECT_FALSE(music.isPlaying());
    // Stop ends playback but keeps the file, so only unload makes room for another one.
    EXPECT_TRUE(music.isLoaded());
}

TEST_F(StreamedSampleTest, CommentsAreTheOnesVorbiscommentLists)
{
    StreamedSample music("music", false);
    EXPECT_STREQ(music.getArtist(), "");
    EXPECT_STREQ(music.getAlbum(), "");
    EXPECT_STREQ(music.getTitle(), "");

    for (const char* file : {"song.ogg", "plain.oga"}) {
        ASSERT_TRUE(music.load(file)) << file;
        const std::string listed = test::runCommand("vorbiscomment -l '" + m_folder.file(file) + "'");
        // Cuts the value out of a "key=value" line. With "title=Song" first in the list, at is 0
        // and the newline is at 10, so 10 - 0 - 5 - 1 gives 4 characters from index 6: "Song". A
        // key that is not listed gives an empty string, which is what an untagged file must
        // report.
        auto tag = [&listed](const std::string& key) {
            const size_t at = listed.find(key + "=");
            return at == std::string::npos ? std::string()
                                           : listed.substr(at + key.size() + 1, listed.find('\n', at) - at - key.size() - 1);
        };
        const IMediaMetaData& metadata = music;
        EXPECT_EQ(metadata.getArtist(), tag("artist")) << file;
        EXPECT_EQ(metadata.getAlbum(), tag("album")) << file;
        EXPECT_EQ(metadata.getTitle(), tag("title")) << file;
        music.unload();
        EXPECT_STREQ(music.getTitle(), "");
    }
    // Guards the comparisons above: if the tool listed nothing, tag would return empty strings and
    // a sample that reads no comments would pass.
    EXPECT_EQ(test::runCommand("vorbiscomment -l '" + m_folder.file("song.ogg") + "'").find("title=Song\n"), 0u);
}

TEST_F(StreamedSampleTest, TheSamplesPulledThroughTheSilentDeviceAreOggdecsOutput)
{
    StreamedSample music("music", false);
    ASSERT_TRUE(music.load("song.ogg"));
    ASSERT_NE(m_device->producer, nullptr);
    ASSERT_TRUE(music.play(1));
    // Each update moves the voice by the wall-clock time since the last; 1.5 s of sound
    // play out in well under a minute of updates.
    for (int i = 0; i < 60000 && music.isPlaying(); ++i) {
        m_device->update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(music.isPlaying());
    // The rewind is what closes the recording, so played holds one pass and its length can be
    // compared exactly.
    EXPECT_GE(m_device->producer->rewinds, 1);

    const std::string raw = m_folder.file("song.raw");
    int code = 0;
    // Asks for headerless signed 16-bit little-endian samples, interleaved as the recorder stores
    // them, so the bytes can be copied straight into int16_t on a little-endian host.
    test::runCommand("oggdec -Q -R -b 16 -e 0 -s 1 -o '" + raw + "' '" + m_folder.file("song.ogg") + "' 2>&1", &code);
    ASSERT_EQ(code, 0);
    const std::string bytes = test::readFile(raw);
    std::vector<int16_t> expected(bytes.size() / 2);
    std::memcpy(expected.data(), bytes.data(), expected.size() * 2);
    const std::vector<float>& played = m_device->producer->played;
    ASSERT_EQ(played.size(), expected.size());
    int worst = 0;
    for (size_t i = 0; i < played.size(); ++i) {
        // Decoded Vorbis can overshoot, so values are clamped before scaling: 1.2 becomes 32767
        // and 0.5 becomes 16384. One step of difference is accepted below, because the two
        // conversions to 16 bits may round differently.
        const long value = std::lround(std::fmax(-1.0f, std::fmin(1.0f, played[i])) * 32767.0f);
        worst = std::max(worst, int(std::labs(value - expected[i])));
    }
    EXPECT_LE(worst, 1);
}

namespace
{
// The software device on the kit's manual back end as the engine's device.
class StreamedSampleSoftTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!test::haveTool("sox") || !test::haveTool("oggenc"))
            GTEST_SKIP() << "sox and oggenc are needed";
        // The back end is installed before the device is created, and TearDown goes in reverse:
        // device first, then back end.
        test::ManualBackEnd::install();
        IAudioDevice* device = IAudioDevice::createInstance(IAudioDevice::getInstanceHolder(), IAudioDevice::SoftwareType);
        // Makes sure the software device was really created, because the test casts its voice to
        // SoftAudioSource.
        ASSERT_STREQ(device->getName(), "SoftAudioDevice");
        int code = 0;
        const std::string wav = m_folder.file("song.wav");
        test::runCommand("sox -q -n -r 44100 -c 2 -b 16 '" + wav + "' synth 1 sine 440 && oggenc -Q -t Song -o '" +
                             m_folder.file("song.ogg") + "' '" + wav + "' 2>&1",
                         &code);
        ASSERT_EQ(code, 0);
    }
    void TearDown() override
    {
        IAudioDevice::getInstanceHolder()->reset();
        test::ManualBackEnd::uninstall();
    }

    test::ServedFolder m_folder;
};
} // namespace

TEST_F(StreamedSampleSoftTest, PlaysOnTheSoftwareDeviceWithItsVolumeAndGroup)
{
    StreamedSample music("music", false);
    music.setVolume(0.5f);
    ASSERT_TRUE(music.load("song.ogg"));
    // This reference is good until unload, after which getVoice returns null; the checks that
    // follow unload go through the sample instead.
    auto& voice = dynamic_cast<SoftAudioSource&>(*music.getVoice());
    EXPECT_STREQ(music.getTitle(), "Song");
    ASSERT_TRUE(music.play(0));
    EXPECT_TRUE(music.isPlaying());
    EXPECT_FLOAT_EQ(voice.getVolume(), 0.5f);
    music.setVolume(0.2f);
    EXPECT_FLOAT_EQ(voice.getVolume(), 0.2f);
    music.setAudioGroup(4);
    EXPECT_EQ(voice.getAudioGroup(), 4u);
    EXPECT_TRUE(music.pause());
    EXPECT_FALSE(music.isPlaying());
    EXPECT_TRUE(music.resume());
    EXPECT_TRUE(music.isPlaying());
    EXPECT_TRUE(music.stop());
    EXPECT_FALSE(music.isPlaying());
    EXPECT_TRUE(music.unload());
    EXPECT_EQ(music.getVoice(), nullptr);
    EXPECT_STREQ(music.getTitle(), "");
}
