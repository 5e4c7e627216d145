#include "engine/sound/VideoPlayer.h"

#include "base/3d/PixelFormatUtil.h"
#include "base/audio/AudioBufferDesc.h"
#include "base/audio/AudioDeviceParams.h"
#include "base/audio/AudioFormat.h"
#include "base/audio/AudioSourceDesc.h"
#include "base/audio/NullAudioDevice.h"
#include "base/audio/NullAudioStreamedBuffer.h"
#include "base/audio/NullAudioStreamedSource.h"
#include "base/video/theora/TheoraVideoDecoder.h"
#include "tests/base/audio/SoftAudioTestSupport.h"
#include "tests/support/RecordingRenderDevice.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TheoraClip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The textures are compared before play is called, so the first picture has to be uploaded during
// construction.
TEST(VideoPlayerTest, ThreeOneChannelTexturesHoldTheFirstFrame)
{
    const test::Clip clip = test::writeClip(40, 24, 2);
    auto decoder = std::make_unique<TheoraVideoDecoder>(clip.bytes);
    ASSERT_TRUE(decoder->isValid());
    // What the decoder gives for the first frame is what the luma texture holds.
    TheoraVideoDecoder reference(clip.bytes);
    std::vector<uint8_t> y(40 * 24), cb(20 * 12), cr(20 * 12);
    reference.getFrameImage(y.data(), 40, cb.data(), 20, cr.data(), 20);

    test::RecordingRenderDevice device;
    VideoPlayer player(std::move(decoder), true, 1.0f, &device);
    // The chroma planes have half the width and height of the luma plane, so 40 x 24 goes with 20
    // x 12.
    const struct
    {
        ITextureObject* texture;
        uint32_t width, height;
        const std::vector<uint8_t>* pixels;
    } planes[] = {{player.getLumaTexture(), 40, 24, &y},
                  {player.getCbTexture(), 20, 12, &cb},
                  {player.getCrTexture(), 20, 12, &cr}};
    for (const auto& plane : planes) {
        test::RecordedTexture* texture = test::recorded(plane.texture);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->desc.width, plane.width);
        EXPECT_EQ(texture->desc.height, plane.height);
        EXPECT_EQ(texture->desc.pixelFormat, PF_BYTE_R8);
        EXPECT_EQ(texture->debugName, "VideoPlayer");
        // Compares the whole level, so size counts as well as content: 960 bytes of luma and 240
        // for each chroma plane, with no row padding.
        EXPECT_EQ(*texture->getLevel(0, 0), *plane.pixels);
    }
    EXPECT_FALSE(player.isPlaying());
    player.play();
    EXPECT_TRUE(player.isPlaying());
    EXPECT_TRUE(player.isLooping());
    player.stop();
    EXPECT_FALSE(player.isPlaying());
}

namespace
{
// A streamed voice whose play position the test sets; it writes down what is done to it
// and, as the mixing thread would until it is gone, reads its producer when deleted.
class ClockedVoice : public NullAudioStreamedSource
{
public:
    // Producer and event list are borrowed. The list belongs to the device, so entries written by
    // the destructor can still be read once the voice is gone.
    ClockedVoice(const NullAudioStreamedBuffer& buffer, std::vector<std::string>* events)
        : NullAudioStreamedSource(nullptr, buffer), m_producer(buffer.getStreamedData()), m_events(events)
    {
    }
    ~ClockedVoice() override
    {
        // This read needs a living producer. If the player released its decoder before the voice,
        // it would touch freed memory here, which is how the deletion order gets exercised.
        std::vector<uint8_t> block(m_producer->getBufferSize());
        bool ended = false;
        m_producer->read(static_cast<uint32_t>(block.size()), block.data(), &ended);
        m_events->push_back("deleted");
    }
    void play(uint32_t, IAudioSource*, float v, float, float, float) override
    {
        volume = v;
        // Starting again sets the position back to zero, so after a restart the pictures are
        // measured from the beginning of the sound.
        position = 0;
        playing = true;
        m_events->push_back("play");
    }
    void stop(float, float) override
    {
        playing = false;
        m_events->push_back("stop");
    }
    // Pause and resume are only written down; playing stays as it was, and stop alone clears it.
    void pause() override { m_events->push_back("pause"); }
    void resume() override { m_events->push_back("resume"); }
    bool isPlaying() const override { return playing; }
    uint32_t getPlayPosition() const override { return position; }
    void setVolume(float v) override { volume = v; }

    uint32_t position = 0;
    float volume = -1.0f;
    bool playing = false;

private:
    IStreamedAudioData* m_producer;
    std::vector<std::string>* m_events;
};

// The silent device that writes down each streamed buffer's description and makes clocked voices.
class VideoAudioDevice : public NullAudioDevice
{
public:
    // Everything is noted before the base call, so an empty formats list proves that the player
    // did not even ask for a buffer.
    IAudioBuffer* createBuffer(const AudioBufferDesc& desc) override
    {
        formats.push_back(desc.format);
        names.push_back(desc.fileName);
        rate = desc.sampleRate;
        channels = desc.numChannels;
        // Borrowed from the player's side; a test may read through it only while that player
        // lives.
        producer = desc.streamedData;
        return NullAudioDevice::createBuffer(desc);
    }
    IAudioSource* createSource(const AudioSourceDesc& desc) override
    {
        // The caller takes ownership of the voice and deletes it. The pointer kept here is for
        // observing and dangles once the player is gone.
        voice = new ClockedVoice(dynamic_cast<const NullAudioStreamedBuffer&>(*desc.buffer), &events);
        return voice;
    }

    std::vector<uint32_t> formats;
    std::vector<std::string> names;
    uint32_t rate = 0, channels = 0;
    IStreamedAudioData* producer = nullptr;
    ClockedVoice* voice = nullptr;
    std::vector<std::string> events;
};

class VideoPlayerSoundTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto device = std::make_unique<VideoAudioDevice>();
        audio = device.get();
        *IAudioDevice::getInstanceHolder() = std::move(device);
        audio->init(AudioDeviceParams());
    }
    void TearDown() override { IAudioDevice::getInstanceHolder()->reset(); }

    // A clip of 40 x 24 pictures with the sound's channels, at fps frames a second.
    static test::Clip clipOf(int channels, uint32_t fps, int frames)
    {
        test::ClipOptions options;
        options.width = 40;
        options.height = 24;
        options.frames = frames;
        options.fpsNumerator = fps;
        options.audio[0].channels = channels;
        // Sound and pictures get the same length: 2 frames at 10 a second come with 0.2 s of
        // sound.
        options.audio[0].seconds = float(frames) / float(fps);
        return test::writeClip(options);
    }
    std::unique_ptr<VideoPlayer> playerOf(const test::Clip& clip, bool loop, float volume)
    {
        auto decoder = std::make_unique<TheoraVideoDecoder>(clip.bytes);
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be
        // used in a function that returns one.
        EXPECT_TRUE(decoder->isValid());
        return std::make_unique<VideoPlayer>(std::move(decoder), loop, volume, &device);
    }
    // Counts how often the luma texture was mapped. Uploads from construction and play are
    // included, so tests compare the count before and after a step.
    size_t uploads(const VideoPlayer& player) { return test::recorded(player.getLumaTexture())->maps.size(); }
    const std::vector<uint8_t>& luma(const VideoPlayer& player)
    {
        return *test::recorded(player.getLumaTexture())->getLevel(0, 0);
    }

    test::RecordingRenderDevice device;
    VideoAudioDevice* audio = nullptr;
};

std::vector<uint8_t> lumaOf(const test::ReferenceDecode& ref, size_t frame)
{
    // The index starts at zero while the decoder's counter tells how many frames were taken, so
    // the picture on display is counter - 1. An index past the end throws through at().
    return test::pictureOf(ref, ref.frames.at(frame), 0);
}
} // namespace

TEST_F(VideoPlayerSoundTest, MonoAndStereoSoundPlayThroughAStreamedVoiceAndOtherCountsNot)
{
    const struct
    {
        int channels;
        bool voice;
        uint32_t format;
    } cases[] = {{1, true, AudioFormat::Mono16}, {2, true, AudioFormat::Stereo16}, {6, false, 0}};
    for (const auto& c : cases) {
        // The device is shared by the cases, so what the previous player left behind is cleared
        // before the next one is built.
        audio->formats.clear();
        audio->voice = nullptr;
        auto player = playerOf(clipOf(c.channels, 10, 2), false, 1.0f);
        EXPECT_EQ(player->getVoice() != nullptr, c.voice) << c.channels;
        if (!c.voice) {
            EXPECT_TRUE(audio->formats.empty());
            // With six channels the player makes neither buffer nor voice, and the clip still
            // plays as pictures.
            EXPECT_EQ(player->getBuffer(), nullptr);
            continue;
        }
        ASSERT_EQ(audio->formats.size(), 1u);
        EXPECT_EQ(audio->formats[0], c.format);
        EXPECT_EQ(audio->names[0], "Video Player Audio Source");
        EXPECT_EQ(audio->rate, 8000u);
        EXPECT_EQ(audio->channels, uint32_t(c.channels));
        // One device read must ask for exactly one decoder block, so both sizes have to agree.
        EXPECT_EQ(audio->producer->getBufferSize(), player->getDecoder().getBlockBytes());
    }
}

TEST_F(VideoPlayerSoundTest, WithoutAVoiceTheWallClockMovesThePicturesAndCarriesTheFraction)
{
    const test::Clip clip = clipOf(6, 25, 8);
    const test::ReferenceDecode ref = test::decodeReference(clip.bytes);
    // At 25 frames a second a picture lasts 40000 microseconds. After 100000 that is 2.5 pictures:
    // two are taken, one upload happens and 0.5 is carried. After 30000 it is 0.75: nothing is
    // taken and the whole fraction waits for the next update.
    const struct
    {
        uint64_t elapsed;
        uint32_t taken;
        size_t uploaded;
        float fraction;
    } cases[] = {{100000, 2, 1, 0.5f}, {30000, 0, 0, 0.75f}};
    for (const auto& c : cases) {
        // A new player for each case, so that no fraction carried from the previous one adds to
        // the result.
        auto player = playerOf(clip, false, 1.0f);
        ASSERT_EQ(player->getVoice(), nullptr);
        player->play();
        // Time is passed in from here on, counted from the moment play noted, so the result does
        // not depend on how fast the test runs.
        const uint64_t now = player->getLastTime();
        player->updateAt(now); // no time since play: nothing due
        const uint32_t before = player->getDecoder().getFrameCounter();
        const size_t mapsBefore = uploads(*player);
        player->updateAt(now + c.elapsed);
        EXPECT_EQ(player->getDecoder().getFrameCounter() - before, c.taken) << c.elapsed;
        EXPECT_EQ(uploads(*player) - mapsBefore, c.uploaded) << c.elapsed;
        EXPECT_NEAR(player->getFrameFraction(), c.fraction, 1e-4) << c.elapsed;
        // Only the last frame taken reaches the textures.
        EXPECT_EQ(luma(*player), lumaOf(ref, player->getDecoder().getFrameCounter() - 1)) << c.elapsed;
    }
}

// Without a voice nothing reads the sound: it is dropped as the pictures move, so its pages
// never pile up in the demuxer, and the pictures keep to the wall clock.
TEST_F(VideoPlayerSoundTest, WithoutAVoiceTheSoundIsDroppedAsThePicturesMove)
{
    if (!test::haveTool("theora_encoder_example") || !test::haveTool("sox"))
        GTEST_SKIP() << "libtheora-bin and sox are needed";
    // Two ways to end up without a voice: a channel count the player does not voice, and no audio
    // device at all. The second case must stay last, because it empties the holder for the rest of
    // the test.
    const struct
    {
        int channels;
        bool audioDevice;
    } cases[] = {{6, true}, {2, false}};
    for (const auto& c : cases) {
        // 10 s of sound between the pictures: far more Vorbis pages than the bound below.
        test::TempDir dir;
        const test::EncodedClip clip = test::encodeClip(dir.path(), "clip", 32, 16, 250, 25, 44100, c.channels, 16);
        ASSERT_FALSE(clip.bytes.empty()) << "theora_encoder_example or sox failed";
        const test::ReferenceDecode ref = test::decodeReference(clip.bytes);
        if (!c.audioDevice)
            IAudioDevice::getInstanceHolder()->reset();
        auto player = std::make_unique<VideoPlayer>(std::make_unique<TheoraVideoDecoder>(clip.bytes), false, 1.0f,
                                                    &device);
        ASSERT_TRUE(player->getDecoder().isValid());
        ASSERT_EQ(player->getVoice(), nullptr);
        player->play();
        const uint64_t start = player->getLastTime();
        // The Vorbis pages come in bursts: dropped as the pictures move, what waits stays near
        // the first burst and empties between them; taken in and never decoded, it would only grow.
        uint32_t first = 0, peak = 0, low = UINT32_MAX;
        // Each step is 40000 microseconds, one picture at 25 a second. 240 steps cover 9.6 s of
        // the 10 s clip, so the pictures do not run out during the measurement.
        for (uint32_t step = 1; step <= 240; ++step) {
            // The time is computed from the start and not added up, so a late step cannot shift
            // those after it.
            player->updateAt(start + uint64_t(step) * 40000);
            // One picture is out when play starts, so step 1 should give 2; one picture either way
            // is allowed for rounding.
            ASSERT_NEAR(double(player->getDecoder().getFrameCounter()), double(step + 1), 1.0) << step;
            const uint32_t waiting = player->getDecoder().getAudioBacklogBytes();
            first = step == 1 ? waiting : first;
            // The last pages of the file hold the end of the sound: they come in whole.
            peak = step <= 200 ? std::max(peak, waiting) : peak;
            // Only the middle of the clip counts: by step 100 the opening burst has had time to
            // drain, and after step 200 the final pages would disturb the result.
            low = step >= 100 && step <= 200 ? std::min(low, waiting) : low;
        }
        // The opening burst must itself exceed 8192 bytes, or the later check that the backlog
        // falls below that figure would prove nothing.
        EXPECT_GT(first, 8192u) << c.channels;
        // The bound scales with the burst: a first backlog of 10000 bytes allows a peak of 24096,
        // far less than 10 s of undropped sound would need.
        EXPECT_LE(peak, 2 * first + 4096) << c.channels;
        EXPECT_LT(low, 8192u) << c.channels;
        EXPECT_EQ(luma(*player), lumaOf(ref, player->getDecoder().getFrameCounter() - 1)) << c.channels;
    }
}

TEST_F(VideoPlayerSoundTest, WithAVoiceThePicturesFollowItsPositionAndNeverRunAhead)
{
    const test::Clip clip = clipOf(1, 10, 6);
    const test::ReferenceDecode ref = test::decodeReference(clip.bytes);
    auto player = playerOf(clip, false, 0.5f);
    ClockedVoice* voice = audio->voice;
    ASSERT_NE(voice, nullptr);
    EXPECT_TRUE(player->play());
    EXPECT_EQ(voice->volume, 0.5f);
    EXPECT_EQ(player->getDecoder().getFrameCounter(), 1u);
    // At 8000 sound frames and 10 pictures a second, a picture lasts 800 sound frames. Position
    // 2400 makes three pictures due, so the counter goes from 1 to 3 with a single upload. Falling
    // back to 800 neither rewinds nor uploads, 2399 is still short of the next picture, and 3200
    // brings the fourth.
    const struct
    {
        uint32_t position; // frames of 8 kHz sound
        uint32_t counter;
        size_t uploads;
    } steps[] = {{0, 1, 0}, {2400, 3, 1}, {800, 3, 0}, {2399, 3, 0}, {3200, 4, 1}};
    for (const auto& s : steps) {
        voice->position = s.position;
        const size_t before = uploads(*player);
        player->update();
        EXPECT_EQ(player->getDecoder().getFrameCounter(), s.counter) << s.position;
        EXPECT_EQ(uploads(*player) - before, s.uploads) << s.position;
    }
    EXPECT_EQ(luma(*player), lumaOf(ref, 3));
}

TEST_F(VideoPlayerSoundTest, AtTheEndOfPicturesAndSoundALoopRestartsAndOtherwiseTheVoiceStops)
{
    const test::Clip clip = clipOf(1, 10, 3);
    const test::ReferenceDecode ref = test::decodeReference(clip.bytes);
    for (const bool loop : {false, true}) {
        auto player = playerOf(clip, loop, 1.0f);
        ClockedVoice* voice = audio->voice;
        player->play();
        // Every picture shown, the end marker too.
        voice->position = 8000;
        player->update();
        ASSERT_TRUE(player->getDecoder().isVideoEnded());
        // The sound still plays: nothing ends yet.
        player->update();
        EXPECT_TRUE(player->isPlaying()) << loop;
        // The test plays the mixer's part and drains the sound itself. A read may give nothing
        // before the end is flagged, so it waits briefly and tries again, with a limit on the
        // tries so that a stuck stream fails instead of hanging.
        std::vector<uint8_t> block(audio->producer->getBufferSize());
        bool ended = false;
        for (int i = 0; i < 100000 && !ended; ++i)
            if (audio->producer->read(static_cast<uint32_t>(block.size()), block.data(), &ended) == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
        ASSERT_TRUE(ended);
        // Drops the entry from the first play, leaving just what the end of the clip causes.
        audio->events.clear();
        player->update();
        if (!loop) {
            EXPECT_FALSE(player->isPlaying());
            EXPECT_FALSE(voice->isPlaying());
            EXPECT_EQ(audio->events, std::vector<std::string>{"stop"});
            continue;
        }
        // Restarted with the voice from its beginning, in step with the first frame.
        EXPECT_TRUE(player->isPlaying());
        EXPECT_FALSE(player->getDecoder().isVideoEnded());
        EXPECT_FALSE(player->getDecoder().isAudioEnded());
        // After a restart no picture has been taken yet, unlike after play on a new player, where
        // the counter is already 1.
        EXPECT_EQ(player->getDecoder().getFrameCounter(), 0u);
        // The voice is paused before anything else, so it is not pulling sound while the decoder
        // goes back to the start.
        EXPECT_EQ(audio->events, (std::vector<std::string>{"pause", "stop", "play"}));
        // 800 sound frames are one picture's time, so one picture is due and the first frame
        // replaces the last one in the texture.
        voice->position = 800;
        player->update();
        EXPECT_EQ(luma(*player), lumaOf(ref, 0));
    }
}

TEST_F(VideoPlayerSoundTest, VolumeSeeksAndDeletionKeepTheVoiceOutOfTheDecoder)
{
    // Without a voice the volume is not kept.
    {
        auto silent = playerOf(clipOf(6, 10, 2), false, 0.7f);
        // There is no voice to pass the value to, and the volume given at construction stays in
        // place even after play.
        silent->setVolume(0.2f);
        EXPECT_EQ(silent->getVolume(), 0.7f);
        silent->play();
        EXPECT_EQ(silent->getVolume(), 0.7f);
    }
    auto player = playerOf(clipOf(1, 10, 4), false, 0.7f);
    ClockedVoice* voice = audio->voice;
    // Reaches the voice before it plays, and play must then use 0.2 and not the 0.7 from
    // construction.
    player->setVolume(0.2f);
    EXPECT_EQ(voice->volume, 0.2f);
    player->play();
    EXPECT_EQ(voice->volume, 0.2f);
    // The voice is paused before the decoder seeks and starts again after it.
    audio->events.clear();
    player->setPosition(0.0f);
    EXPECT_EQ(audio->events, (std::vector<std::string>{"pause", "stop", "play"}));
    // Deleted first, the voice still finds the decoder it reads.
    audio->events.clear();
    player.reset();
    // Paused, then deleted, with the voice's last read in between; the voice pointer must not be
    // used after this.
    EXPECT_EQ(audio->events, (std::vector<std::string>{"pause", "deleted"}));
}

TEST_F(VideoPlayerSoundTest, DurationAndCurrentTimeFollowTheDecoderAcrossASeek)
{
    if (!test::haveTool("theora_encoder_example") || !test::haveTool("theora_dump_video") || !test::haveTool("sox"))
        GTEST_SKIP() << "libtheora-bin and sox are needed";
    test::TempDir dir;
    const test::EncodedClip clip = test::encodeClip(dir.path(), "clip", 64, 48, 60, 25, 22050, 2, 16);
    ASSERT_FALSE(clip.bytes.empty());
    const test::DumpedVideo dump = test::dumpVideo(clip.path);
    ASSERT_EQ(dump.frames.size(), 60u);
    auto decoder = std::make_unique<TheoraVideoDecoder>(clip.bytes);
    ASSERT_TRUE(decoder->isValid());
    VideoPlayer player(std::move(decoder), false, 1.0f, &device);
    EXPECT_FLOAT_EQ(player.getDuration(), 60.0f / 25.0f);
    player.setPosition(0.5f);
    // Where the encoder puts its keyframes is not fixed here, so the test takes the counter as it
    // finds it and only requires that the seek left the start.
    const uint32_t keyframe = player.getDecoder().getFrameCounter();
    EXPECT_GT(keyframe, 0u);
    EXPECT_FLOAT_EQ(player.getCurrentTime(), float(keyframe) / 25.0f);
    // The first picture after the seek is the keyframe's, as libtheora's dump has it.
    player.uploadFrame(true);
    const std::vector<uint8_t>& y = luma(player);
    // The dumped frame holds its planes one after another. For 64 x 48 the luma is 3072 bytes, the
    // first chroma plane starts at 3072 with 768 bytes, and the second starts at 3840.
    EXPECT_TRUE(std::equal(y.begin(), y.end(), dump.frames[keyframe].begin()));
    // What the decoder copies into the three textures is the dump's frame, plane by plane.
    const std::vector<uint8_t>& cb = *test::recorded(player.getCbTexture())->getLevel(0, 0);
    const std::vector<uint8_t>& cr = *test::recorded(player.getCrTexture())->getLevel(0, 0);
    EXPECT_TRUE(std::equal(cb.begin(), cb.end(), dump.frames[keyframe].begin() + 64 * 48));
    EXPECT_TRUE(std::equal(cr.begin(), cr.end(), dump.frames[keyframe].begin() + 64 * 48 + 32 * 24));
}

TEST(VideoPlayerThreads, SeeksAndDeletionWhileTheMixerReadsTheSound)
{
    test::ManualBackEnd::install();
    IAudioDevice* device = IAudioDevice::createInstance(IAudioDevice::getInstanceHolder(), IAudioDevice::SoftwareType);
    ASSERT_STREQ(device->getName(), "SoftAudioDevice");
    // The name check just above makes this static_cast valid.
    auto* soft = static_cast<SoftAudioDevice*>(device);
    test::ClipOptions options;
    options.frames = 10;
    options.audio[0].seconds = 1.0f;
    const test::Clip clip = test::writeClip(options);
    test::RecordingRenderDevice render;
    // Read by the mixer thread and written by this one, so it has to be atomic.
    std::atomic<bool> quit{false};
    // The kit's queue thread: mixes without pause, as the platform's output does.
    std::thread mixer([&] {
        // Room for 512 frames of two interleaved 16-bit channels.
        std::vector<int16_t> out(2 * 512);
        while (!quit.load())
            soft->getCore()->mix(out.data(), 512);
    });
    for (int round = 0; round < 3; ++round) {
        auto decoder = std::make_unique<TheoraVideoDecoder>(clip.bytes);
        ASSERT_TRUE(decoder->isValid());
        auto player = std::make_unique<VideoPlayer>(std::move(decoder), true, 1.0f, &render);
        ASSERT_NE(player->getVoice(), nullptr);
        player->play();
        for (int step = 0; step < 20; ++step) {
            player->update();
            // Seeks at steps 4, 9, 14 and 19, alternating between 0.5 and the start, so seeks in
            // both directions meet a mixer that is reading.
            if (step % 5 == 4)
                player->setPosition(step % 2 == 0 ? 0.5f : 0.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Deleted while its voice plays.
        player.reset();
    }
    // The mixer uses the device's core, so it must be stopped and joined before the holder
    // destroys the device; the back end goes last.
    quit.store(true);
    mixer.join();
    IAudioDevice::getInstanceHolder()->reset();
    test::ManualBackEnd::uninstall();
}
