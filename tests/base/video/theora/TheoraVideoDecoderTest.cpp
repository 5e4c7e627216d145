/*
 * Feeds Ogg files held in memory to TheoraVideoDecoder and checks its pictures, sound and end
 * states against libtheora and libvorbis. Clips come from the test helpers or from libtheora's
 * example encoder; takePicture and readAllAudio drain the decoder, while referencePicture and
 * dumpedPicture build the expected bytes in the same plane order. The decoder's own threads fill
 * its queues, so a sound read that finds nothing ready is repeated after a short sleep. Requests
 * past the end and on files the decoder turns down are made as well, and they have to return.
 */
#include "base/video/theora/TheoraVideoDecoder.h"

#include "base/thread/Thread.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TheoraClip.h"

#include <gtest/gtest.h>

#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace
{
using test::Clip;
using test::referenceLuma;
using test::writeClip;

std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
} // namespace

TEST(TheoraVideoDecoderTest, AClipOfTheReferenceEncodersDecodesAsLibtheoraDecodesIt)
{
    const Clip clip = writeClip(40, 24, 3);
    // The file must be longer than the probe, or the decoder would turn it down for its length
    // alone.
    ASSERT_GT(clip.bytes.size(), TheoraVideoDecoder::ProbeBytes);
    TheoraVideoDecoder decoder(clip.bytes);
    ASSERT_TRUE(decoder.isValid());
    EXPECT_EQ(decoder.getPictureWidth(), 40u);
    EXPECT_EQ(decoder.getPictureHeight(), 24u);
    EXPECT_EQ(decoder.getFpsNumerator(), 10u);
    EXPECT_EQ(decoder.getSampleRate(), 8000u);
    EXPECT_EQ(decoder.getChannels(), 1u);
    // 800 samples a frame, times channels times 4, 16-bit.
    EXPECT_EQ(decoder.getBlockBytes(), 2u * 800 * 1 * 4);

    std::vector<uint8_t> y(40 * 24), cb(20 * 12), cr(20 * 12);
    decoder.getFrameImage(y.data(), 40, cb.data(), 20, cr.data(), 20);
    EXPECT_EQ(y, referenceLuma(clip, 40, 24));
    // The chroma is held against a constant, not a reference decode, so the coding loss needs a
    // tolerance.
    EXPECT_NEAR(cb[0], 120, 3);
    EXPECT_NEAR(cr[0], 140, 3);
    EXPECT_FALSE(decoder.isVideoEnded());
    // Null planes still take a frame: these two calls use up frames two and three.
    decoder.getFrameImage(nullptr, 0, nullptr, 0, nullptr, 0);
    decoder.getFrameImage(nullptr, 0, nullptr, 0, nullptr, 0);
    // Past the last frame: a black picture.
    decoder.getFrameImage(y.data(), 40, cb.data(), 20, cr.data(), 20);
    EXPECT_TRUE(decoder.isVideoEnded());
    EXPECT_EQ(y[0], 16);
    EXPECT_EQ(cb[0], 128);
    // 1 picture, 2 without planes and 1 past the end: the black one counts too.
    EXPECT_EQ(decoder.getFrameCounter(), 4u);
}

TEST(TheoraVideoDecoderTest, FilesWithoutBothStreamsAreInvalid)
{
    ASSERT_TRUE(test::haveTool("sox") && test::haveTool("oggenc"));
    test::TempDir dir;
    const std::string wav = dir.file("tone.wav"), ogg = dir.file("tone.ogg");
    ASSERT_EQ(std::system(("sox -n -r 8000 -c 1 -b 16 -e signed-integer '" + wav + "' synth 1 sine 440 2>/dev/null").c_str()), 0);
    ASSERT_EQ(std::system(("oggenc -Q '" + wav + "' -o '" + ogg + "'").c_str()), 0);
    const Clip clip = writeClip(16, 16, 1);
    // The clip with its bytes cut below the probe, and with the video header's magic broken.
    std::vector<uint8_t> broken = clip.bytes;
    // 0x80 and "theora" open the video's first header packet. The last i is 1017, so the 7
    // compared bytes stay within the first 1024.
    for (size_t i = 0; i + 7 <= 1024; ++i)
        if (broken[i] == 0x80 && std::memcmp(&broken[i + 1], "theora", 6) == 0)
            broken[i + 1] = 'x';
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"vorbis only", bytesOf(test::readFile(ogg))},
        {"1000 bytes", std::vector<uint8_t>(clip.bytes.begin(), clip.bytes.begin() + 1000)},
        {"no theora header", broken},
        {"empty", {}},
    };
    for (const auto& c : cases) {
        TheoraVideoDecoder decoder(c.bytes);
        EXPECT_FALSE(decoder.isValid()) << c.name;
        std::vector<uint8_t> y(16 * 16);
        decoder.getFrameImage(y.data(), 16, nullptr, 0, nullptr, 0);
    }
}

namespace
{
using test::ClipOptions;

// Takes audio blocks until the end marker (waiting while none is ready), joined.
std::vector<int16_t> readAllAudio(TheoraVideoDecoder& decoder)
{
    std::vector<int16_t> joined;
    std::vector<int16_t> block(decoder.getBlockBytes() / 2);
    // The limit keeps a stalled decoder from hanging the test: 200000 empty tries of at least 50
    // microseconds make 10 seconds or more.
    for (int tries = 0; tries < 200000 && !decoder.isAudioEnded(); ++tries) {
        if (!decoder.readAudio(block.data())) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            continue;
        }
        // The read that meets the end marker returns true as well, but its block is not sound and
        // is left out.
        if (!decoder.isAudioEnded())
            joined.insert(joined.end(), block.begin(), block.end());
    }
    return joined;
}

// The picture of the next frame, the three planes back to back.
std::vector<uint8_t> takePicture(TheoraVideoDecoder& decoder)
{
    const uint32_t w = decoder.getPictureWidth(), h = decoder.getPictureHeight();
    // In 4:2:0 a 40 x 24 picture gives 960 + 240 + 240 bytes. The planes are filled before y
    // grows, as the insert may move its storage.
    std::vector<uint8_t> y(size_t(w) * h), cb(size_t(w / 2) * (h / 2)), cr(cb.size());
    decoder.getFrameImage(y.data(), w, cb.data(), w / 2, cr.data(), w / 2);
    y.insert(y.end(), cb.begin(), cb.end());
    y.insert(y.end(), cr.begin(), cr.end());
    return y;
}

// Joins the planes in the order of takePicture, so that the two results compare as whole vectors.
// A frame number past the end throws from at().
std::vector<uint8_t> referencePicture(const test::ReferenceDecode& ref, size_t frame)
{
    std::vector<uint8_t> out;
    for (int p = 0; p < 3; ++p) {
        const std::vector<uint8_t> plane = test::pictureOf(ref, ref.frames.at(frame), p);
        out.insert(out.end(), plane.begin(), plane.end());
    }
    return out;
}

// The joined blocks are libvorbis's own decode, then zeros to the end of the last block.
void expectSoundOf(const std::vector<int16_t>& joined, const test::ReferenceDecode& ref, const char* name)
{
    // Must stop here on a short result: both checks below count on at least ref.samples.size()
    // values in joined.
    ASSERT_GE(joined.size(), ref.samples.size()) << name;
    EXPECT_TRUE(std::equal(ref.samples.begin(), ref.samples.end(), joined.begin())) << name;
    EXPECT_TRUE(std::all_of(joined.begin() + static_cast<ptrdiff_t>(ref.samples.size()), joined.end(),
                            [](int16_t s) { return s == 0; }))
        << name;
}
} // namespace

TEST(TheoraVideoDecoderTest, AudioBlocksAreFormedIn64BitsAndOutOfRangeBlocksMakeTheFileInvalid)
{
    // The first row works out as 44100 / 25 = 1764 samples a frame, times 2 channels times 4 =
    // 14112 values, or 28224 bytes. In the third, 8000 / 1000000 leaves 0; in the fourth, 8000 x
    // 1000 is 8000000, above 2^20 = 1048576. For a refused file both block sizes are 0.
    const struct
    {
        const char* name;
        uint32_t fpsNumerator, fpsDenominator;
        long rate;
        int channels;
        bool valid;
        uint32_t blockSamples;
    } cases[] = {
        {"44100 Hz stereo at 25 fps", 25, 1, 44100, 2, true, 1764 * 2 * 4},
        {"8 kHz mono at 10 fps", 10, 1, 8000, 1, true, 800 * 4},
        {"a block of no samples", 1000000, 1, 8000, 1, false, 0},
        {"a block beyond 2^20 samples", 1, 1000, 8000, 1, false, 0},
        // 48000 x 2^20 wraps 32 bits to a block that looks plausible.
        {"a frame rate that wraps 32 bits", 1, 1u << 20, 48000, 2, false, 0},
    };
    for (const auto& c : cases) {
        ClipOptions options;
        options.frames = 2;
        options.fpsNumerator = c.fpsNumerator;
        options.fpsDenominator = c.fpsDenominator;
        options.audio[0].rate = c.rate;
        options.audio[0].channels = c.channels;
        options.audio[0].seconds = 0.1f;
        const test::Clip clip = test::writeClip(options);
        ASSERT_FALSE(clip.bytes.empty()) << c.name;
        TheoraVideoDecoder decoder(clip.bytes);
        EXPECT_EQ(decoder.isValid(), c.valid) << c.name;
        EXPECT_EQ(decoder.getBlockSamples(), c.blockSamples) << c.name;
        EXPECT_EQ(decoder.getBlockBytes(), 2 * c.blockSamples) << c.name;
        // An invalid decoder still answers without waiting for ever.
        std::vector<int16_t> block(decoder.getBlockSamples() + 1);
        // The element added to block gives data() storage even when a block has no samples.
        for (int i = 0; i < 6; ++i)
            decoder.readAudio(block.data());
        decoder.getFrameImage(nullptr, 0, nullptr, 0, nullptr, 0);
    }
}

// Stereo runs go four frames a step with a scalar tail, other channel counts frame by frame:
// every value, at every position of a step and of the tail, comes out as the rule says.
TEST(TheoraVideoDecoderTest, PcmBecomesTruncatedClampedSamplesWithNaNAsSilence)
{
    const float nan = std::nanf(""), inf = INFINITY;
    // The rule is to multiply by 32767, cut toward zero and clamp to the int16_t range. 0.5 gives
    // 16383.5 and so 16383; -1.0 gives -32767, and only values below it, such as -1.00004 with
    // about -32768.3, reach -32768.
    const struct
    {
        float in;
        int16_t out;
    } values[] = {
        {0.0f, 0},       {-0.0f, 0},          {0.5f, 16383},          {-0.5f, -16383},   {1.0f, 32767},
        {-1.0f, -32767}, {1.5f, 32767},       {-1.5f, -32768},        {nan, 0},          {-nan, 0},
        {inf, 32767},    {-inf, -32768},      {1.5f / 32767, 1},      {-1.9f / 32767, -1}, {0.99f / 32767, 0},
        {3e38f, 32767},  {-1.00004f, -32768}, {1e-40f, 0},
    };
    constexpr int Count = static_cast<int>(std::size(values));
    for (uint32_t channels = 1; channels <= 3; ++channels) {
        // Channel c reads the table from c on, so each value meets each channel and lane.
        std::vector<std::vector<float>> planes(channels);
        // Planar input: with 2 channels, frame 3 holds value 3 in channel 0 and value 4 in channel
        // 1.
        for (uint32_t c = 0; c < channels; ++c)
            for (int f = 0; f < Count; ++f)
                planes[c].push_back(values[(f + c) % Count].in);
        std::vector<const float*> pcm;
        for (const auto& plane : planes)
            pcm.push_back(plane.data());
        // Shifting the start by 0 to 2 and running count from 0 to the table's end moves the
        // values over the positions of a step and of the tail.
        for (int first = 0; first < 3; ++first)
            for (int count = 0; first + count <= Count; ++count) {
                std::vector<int16_t> out(size_t(count) * channels + 1, 0x5A5A);
                TheoraVideoDecoder::convertPcm(pcm.data(), channels, first, count, out.data());
                // The output is interleaved. With 2 channels and first = 2, frame 3 of channel 1
                // sits at out[7] and comes from value 2 + 3 + 1 = 6.
                for (int f = 0; f < count; ++f)
                    for (uint32_t c = 0; c < channels; ++c)
                        ASSERT_EQ(out[size_t(f) * channels + c], values[(first + f + c) % Count].out)
                            << channels << " channels, frames " << first << " to " << first + count << ", frame "
                            << f << ", channel " << c;
                EXPECT_EQ(out.back(), 0x5A5A) << "written past " << count << " frames";
            }
    }
}

TEST(TheoraVideoDecoderTest, AFileTooShortStartsNoThreadAndNeverWaits)
{
    const test::Clip clip = test::writeClip(16, 16, 1);
    TheoraVideoDecoder decoder(std::vector<uint8_t>(clip.bytes.begin(), clip.bytes.begin() + 1000));
    EXPECT_FALSE(decoder.isValid());
    // Without threads nothing could fill the queues, so the calls below must not wait for them.
    EXPECT_EQ(decoder.getStreamerThread(), nullptr);
    EXPECT_EQ(decoder.getDecoderThread(), nullptr);
    int16_t sample = 7;
    // Nothing ever arrives: the read answers at once instead of waiting.
    EXPECT_FALSE(decoder.readAudio(&sample));
    EXPECT_EQ(sample, 7);
    decoder.setPosition(0.5f);
    decoder.getFrameImage(nullptr, 0, nullptr, 0, nullptr, 0);
}

TEST(TheoraVideoDecoderTest, TwoNamedThreadsKeepTheQueuesFull)
{
    const test::Clip clip = test::writeClip(32, 16, 3);
    TheoraVideoDecoder decoder(clip.bytes);
    ASSERT_TRUE(decoder.isValid());
    const struct
    {
        const Thread* thread;
        const char* name;
    } threads[] = {{decoder.getStreamerThread(), "Theora streamer thread"},
                   {decoder.getDecoderThread(), "Theora decoder thread"}};
    for (const auto& t : threads) {
        ASSERT_NE(t.thread, nullptr) << t.name;
        EXPECT_TRUE(t.thread->isRunning());
        EXPECT_EQ(t.thread->getName(), t.name);
        EXPECT_EQ(t.thread->getPriorityLevel(), 2);
    }
    // Checked with no wait, so the constructor has to return with both queues filled. The sound
    // may run over its mark, the frames may not.
    EXPECT_GE(decoder.getNumQueuedAudioBlocks(), TheoraVideoDecoder::MaxAudioBlocks);
    EXPECT_EQ(decoder.getNumQueuedFrames(), TheoraVideoDecoder::MaxFrames);
    // Each chunk the headers took is read again by the streamer.
    for (int i = 0; i < 1000 && decoder.getNumQueuedChunks() < TheoraVideoDecoder::MaxChunks; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(decoder.getNumQueuedChunks(), TheoraVideoDecoder::MaxChunks);
    // A taken frame is decoded again behind it.
    decoder.getFrameImage(nullptr, 0, nullptr, 0, nullptr, 0);
    // Polls for at least a second before giving up, since the refill runs on the decoder's
    // threads.
    for (int i = 0; i < 1000 && decoder.getNumQueuedFrames() < TheoraVideoDecoder::MaxFrames; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(decoder.getNumQueuedFrames(), TheoraVideoDecoder::MaxFrames);
}

TEST(TheoraVideoDecoderTest, PicturesAndSoundEqualLibtheoraAndLibvorbisThenBlackAndSilence)
{
    // The picture is smaller than the coded frame and set off by 6 rows, so a decoder that ignored
    // the offset would return other rows.
    ClipOptions offset;
    offset.width = 64;
    offset.height = 40;
    offset.frameWidth = 64;
    offset.frameHeight = 48;
    offset.picY = 6;
    offset.frames = 4;
    offset.chromaGradient = true;
    ClipOptions twoSounds;
    twoSounds.frames = 3;
    // The higher serial number comes first in the file; the lower one is played.
    twoSounds.audio = {{5, 22050, 2, 0.2f, 0.1f}, {3, 8000, 1, 0.4f, 0.3f}};
    // For the two sounds, 8000 Hz mono belongs to serial number 3; the stream with serial 5 has
    // 22050 Hz stereo.
    const struct
    {
        const char* name;
        ClipOptions options;
        uint32_t rate, channels;
    } cases[] = {{"a 64 x 40 picture in a 64 x 48 frame", offset, 8000, 1}, {"two sounds", twoSounds, 8000, 1}};
    for (const auto& c : cases) {
        const test::Clip clip = test::writeClip(c.options);
        const test::ReferenceDecode ref = test::decodeReference(clip.bytes);
        ASSERT_EQ(ref.frames.size(), size_t(c.options.frames)) << c.name;
        TheoraVideoDecoder decoder(clip.bytes);
        ASSERT_TRUE(decoder.isValid()) << c.name;
        EXPECT_EQ(decoder.getSampleRate(), c.rate) << c.name;
        EXPECT_EQ(decoder.getChannels(), c.channels) << c.name;
        EXPECT_EQ(decoder.getTotalFrames(), uint32_t(c.options.frames)) << c.name;
        for (size_t f = 0; f < ref.frames.size(); ++f)
            EXPECT_EQ(takePicture(decoder), referencePicture(ref, f)) << c.name << " frame " << f;
        // Handing out the last frame does not end the video; the request after it does.
        EXPECT_FALSE(decoder.isVideoEnded()) << c.name;
        const uint32_t w = decoder.getPictureWidth(), h = decoder.getPictureHeight();
        // Black in video range: luma 16, then both chroma planes at 128 in one run.
        std::vector<uint8_t> black(size_t(w) * h, 16);
        black.resize(black.size() + 2 * size_t(w / 2) * (h / 2), 128);
        for (int again = 0; again < 3; ++again) {
            EXPECT_EQ(takePicture(decoder), black) << c.name;
            EXPECT_TRUE(decoder.isVideoEnded()) << c.name;
        }
        expectSoundOf(readAllAudio(decoder), ref, c.name);
        // Filled with ones, so that the zeros found later were written by readAudio.
        std::vector<int16_t> block(decoder.getBlockBytes() / 2, 1);
        for (int again = 0; again < 3; ++again) {
            // No limit on this loop: after the end, a silent block has to come in time.
            while (!decoder.readAudio(block.data()))
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](int16_t s) { return s == 0; })) << c.name;
            EXPECT_TRUE(decoder.isAudioEnded()) << c.name;
        }
    }
}

TEST(TheoraVideoDecoderTest, AFileNotInFourTwoZeroIsReportedOnEachRequestAndGivesNoPicture)
{
    ClipOptions options;
    options.pixelFormat = TH_PF_444;
    options.frames = 2;
    const test::Clip clip = test::writeClip(options);
    TheoraVideoDecoder decoder(clip.bytes);
    // The pixel format does not make the file invalid; it is refused only when a picture is asked
    // for.
    ASSERT_TRUE(decoder.isValid());
    // The fill value shows afterwards that a refused request wrote to none of the planes.
    std::vector<uint8_t> y(16 * 16, 0x55), cb(8 * 8, 0x55), cr(8 * 8, 0x55);
    for (int request = 0; request < 2; ++request) {
        // A new capture for each request, so both must log the two lines on their own.
        test::LogCapture log;
        decoder.getFrameImage(y.data(), 16, cb.data(), 8, cr.data(), 8);
        const std::vector<std::string> expected = {
            "Error: TheoraVideoDecoder::getFrameImage: Unsupported pixel format \n",
            "  base/video/theora/TheoraVideoDecoder (470)"};
        EXPECT_EQ(log.infos, expected);
    }
    EXPECT_EQ(y, std::vector<uint8_t>(16 * 16, 0x55));
    EXPECT_EQ(decoder.getFrameCounter(), 0u);
}

namespace
{
// A clip of libtheora's example encoder with libtheora's own dump of it.
class TheoraEncodedClipTest : public ::testing::Test
{
protected:
    // Skips when a tool is not installed but fails when the encoding or the dump goes wrong. In
    // both cases gtest does not run the test body, so the tests can rely on 60 frames and a 64 x
    // 40 picture.
    void SetUp() override
    {
        if (!test::haveTool("theora_encoder_example") || !test::haveTool("theora_dump_video") || !test::haveTool("sox"))
            GTEST_SKIP() << "libtheora-bin and sox are needed";
        // 64 x 40 shows in a 64 x 48 frame at the encoder's centring offset.
        clip = test::encodeClip(dir.path(), "clip", 64, 40, 60, 25, 44100, 2, 16);
        ASSERT_FALSE(clip.bytes.empty());
        dump = test::dumpVideo(clip.path);
        ref = test::decodeReference(clip.bytes);
        ASSERT_EQ(dump.frames.size(), 60u);
        ASSERT_EQ(ref.info.pic_width, 64u);
        ASSERT_EQ(ref.info.pic_height, 40u);
    }

    // A frame of the dump cut to the stream's picture rectangle, chroma at half.
    std::vector<uint8_t> dumpedPicture(size_t frame) const
    {
        const th_info& i = ref.info;
        // The dump holds whole frames; a dump of the picture alone is taken as it is.
        const bool whole = dump.width == i.frame_width && dump.height == i.frame_height;
        // For a dump of the picture alone the offset is already cut off, so both starts are 0.
        const uint32_t x0 = whole ? i.pic_x : 0, y0 = whole ? i.pic_y : 0;
        const uint32_t sizes[3][2] = {{dump.width, dump.height}, {dump.width / 2, dump.height / 2},
                                      {dump.width / 2, dump.height / 2}};
        std::vector<uint8_t> out;
        // Start of the current plane within the dumped frame. For 64 x 48 the luma takes 3072
        // bytes and each chroma plane 32 x 24 = 768, so the planes start at 0, 3072 and 3840.
        size_t offset = 0;
        for (int p = 0; p < 3; ++p) {
            const uint32_t div = p == 0 ? 1 : 2;
            for (uint32_t row = 0; row < i.pic_height / div; ++row) {
                // Rows advance by the plane's full width, not the picture's, and the offsets are
                // halved along with the chroma planes.
                const uint8_t* from =
                    dump.frames.at(frame).data() + offset + size_t(y0 / div + row) * sizes[p][0] + x0 / div;
                out.insert(out.end(), from, from + i.pic_width / div);
            }
            offset += size_t(sizes[p][0]) * sizes[p][1];
        }
        return out;
    }

    test::TempDir dir;
    test::EncodedClip clip;
    test::DumpedVideo dump;
    test::ReferenceDecode ref;
};
} // namespace

TEST_F(TheoraEncodedClipTest, EveryPictureTheDurationAndTheSoundAgreeWithLibtheoraAndTheWav)
{
    TheoraVideoDecoder decoder(clip.bytes);
    ASSERT_TRUE(decoder.isValid());
    EXPECT_EQ(decoder.getBlockBytes(), 28224u);
    EXPECT_EQ(decoder.getTotalFrames(), dump.frames.size());
    for (size_t f = 0; f < dump.frames.size(); ++f)
        ASSERT_EQ(takePicture(decoder), dumpedPicture(f)) << "frame " << f;
    takePicture(decoder);
    EXPECT_TRUE(decoder.isVideoEnded());

    const std::vector<int16_t> joined = readAllAudio(decoder);
    expectSoundOf(joined, ref, "encoded clip");
    // Against the WAV it was made from: the difference is within Vorbis's error.
    const std::string raw = dir.file("decoded.raw");
    ASSERT_TRUE(test::writeFile(raw, std::string(reinterpret_cast<const char*>(joined.data()), joined.size() * 2)));
    int code = 0;
    // The -1 volume turns the mix into a difference: the WAV minus the decoded sound.
    const std::string stat =
        test::runCommand("sox -m -v 1 '" + clip.wav + "' -v -1 -t raw -r 44100 -c 2 -b 16 -e signed-integer '" + raw +
                             "' -n stat 2>&1",
                         &code);
    ASSERT_EQ(code, 0) << stat;
    const size_t at = stat.find("RMS     amplitude:");
    ASSERT_NE(at, std::string::npos) << stat;
    // The label is 18 characters long, and stod skips the blanks before the number.
    EXPECT_LT(std::stod(stat.substr(at + 18)), 0.02) << stat;
}

TEST_F(TheoraEncodedClipTest, SeeksRestartAtAKeyframeWithItsNumberAndClampTheFraction)
{
    TheoraVideoDecoder decoder(clip.bytes);
    ASSERT_TRUE(decoder.isValid());
    decoder.setPosition(0.5f);
    // Half of 60 frames lies near 30, between the keyframes 16 and 32. Which one is chosen is left
    // open; the counter must name it before any picture is taken.
    const uint32_t keyframe = decoder.getFrameCounter();
    EXPECT_GT(keyframe, 0u);
    EXPECT_LT(keyframe, 60u);
    EXPECT_EQ(keyframe % 16, 0u) << "keyframes come every 16 frames";
    EXPECT_FALSE(decoder.isVideoEnded());
    EXPECT_EQ(takePicture(decoder), dumpedPicture(keyframe));
    EXPECT_EQ(takePicture(decoder), dumpedPicture(keyframe + 1));
    EXPECT_EQ(decoder.getFrameCounter(), keyframe + 2);

    // A fraction from a script: below 0 and NaN are the start, above 1 the end.
    decoder.setPosition(1.0f);
    EXPECT_EQ(decoder.getFrameCounter(), decoder.getTotalFrames());
    // 7.0 comes before 0.0, so the last seek also has to lead back from an ended video.
    const float fractions[] = {-1.0f, std::nanf(""), 7.0f, 0.0f};
    for (float fraction : fractions) {
        decoder.setPosition(fraction);
        EXPECT_FALSE(decoder.isAudioEnded());
        // NaN compares false here and so takes the branch for the start.
        if (fraction > 1.0f) {
            EXPECT_EQ(decoder.getFrameCounter(), decoder.getTotalFrames());
            takePicture(decoder);
            EXPECT_TRUE(decoder.isVideoEnded());
        } else {
            EXPECT_EQ(decoder.getFrameCounter(), 0u) << fraction;
            EXPECT_EQ(takePicture(decoder), dumpedPicture(0)) << fraction;
        }
    }
}

TEST(TheoraVideoDecoderThreads, QueuesHandOutInOrderWithTheSoundReadAlongsideBeforeOrAfterThePictures)
{
    // More frames than the packets and frames held ahead, more sound than the blocks.
    ClipOptions options;
    options.frames = 30;
    options.audio[0].seconds = 3.0f;
    const test::Clip clip = test::writeClip(options);
    const test::ReferenceDecode ref = test::decodeReference(clip.bytes);
    ASSERT_EQ(ref.frames.size(), 30u);
    // First and Last drain one stream completely while the other is left untaken, so a full queue
    // on one side must not hold up the other.
    enum class Sound { OnAnotherThread, First, Last };
    const struct
    {
        const char* name;
        Sound sound;
        // The order in which two readers meet the decoder's threads can change from run to run,
        // hence more rounds for that case.
        int rounds;
    } cases[] = {{"on another thread", Sound::OnAnotherThread, 3},
                 {"the sound first", Sound::First, 1},
                 {"the pictures first", Sound::Last, 1}};
    for (const auto& c : cases)
        for (int round = 0; round < c.rounds; ++round) {
            TheoraVideoDecoder decoder(clip.bytes);
            ASSERT_TRUE(decoder.isValid()) << c.name;
            // Belongs to the reader thread, if there is one, until its join.
            std::vector<int16_t> joined;
            std::thread reader;
            if (c.sound == Sound::OnAnotherThread)
                reader = std::thread([&] { joined = readAllAudio(decoder); });
            else if (c.sound == Sound::First)
                joined = readAllAudio(decoder);
            // EXPECT and not ASSERT: leaving here with the reader unjoined would destroy a
            // joinable std::thread, which ends the program.
            for (size_t f = 0; f < ref.frames.size(); ++f)
                EXPECT_EQ(takePicture(decoder), referencePicture(ref, f)) << c.name << ", frame " << f;
            takePicture(decoder);
            EXPECT_TRUE(decoder.isVideoEnded()) << c.name;
            if (reader.joinable())
                reader.join();
            if (c.sound == Sound::Last)
                joined = readAllAudio(decoder);
            EXPECT_TRUE(decoder.isAudioEnded()) << c.name;
            expectSoundOf(joined, ref, c.name);
        }
}

TEST(TheoraVideoDecoderTest, HeadersThatRunPastTheChunksReadAheadEndAtTheFilesEnd)
{
    // The video's first page, then more bytes than the chunks read before the threads start.
    const test::Clip clip = test::writeClip(16, 16, 1);
    ASSERT_GE(clip.bytes.size(), 27u);
    // An Ogg page header has 27 fixed bytes, the last of them the number of segments; that many
    // size bytes follow, and their sum is the body. One segment of 42 bytes makes a page of 27 + 1
    // + 42 = 70.
    const uint8_t segments = clip.bytes[26];
    size_t pageBytes = 27 + size_t(segments);
    for (uint8_t s = 0; s < segments; ++s)
        pageBytes += clip.bytes[27 + s];
    std::vector<uint8_t> bytes(clip.bytes.begin(), clip.bytes.begin() + static_cast<ptrdiff_t>(pageBytes));
    // Zeros hold no further page, so the search for the remaining headers runs on past MaxChunks
    // chunks and meets the file's end.
    bytes.resize(size_t(TheoraVideoDecoder::MaxChunks + 2) * TheoraVideoDecoder::ChunkBytes, 0);
    TheoraVideoDecoder decoder(bytes);
    EXPECT_FALSE(decoder.isValid());
    decoder.getFrameImage(nullptr, 0, nullptr, 0, nullptr, 0);
    EXPECT_TRUE(decoder.isVideoEnded());
}
