#include "base/video/theora/TheoraVideoDecoder.h"

#include "tests/support/TestSupport.h"
#include "tests/support/TheoraClip.h"

#include <gtest/gtest.h>

#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstring>
#include <string>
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
    EXPECT_NEAR(cb[0], 120, 3);
    EXPECT_NEAR(cr[0], 140, 3);
    EXPECT_FALSE(decoder.isVideoEnded());
    decoder.getFrameImage(nullptr, 0, nullptr, 0, nullptr, 0);
    decoder.getFrameImage(nullptr, 0, nullptr, 0, nullptr, 0);
    // Past the last frame: a black picture.
    decoder.getFrameImage(y.data(), 40, cb.data(), 20, cr.data(), 20);
    EXPECT_TRUE(decoder.isVideoEnded());
    EXPECT_EQ(y[0], 16);
    EXPECT_EQ(cb[0], 128);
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
