#include "engine/sound/VideoPlayer.h"

#include "base/3d/PixelFormatUtil.h"
#include "base/video/theora/TheoraVideoDecoder.h"
#include "tests/support/RecordingRenderDevice.h"
#include "tests/support/TheoraClip.h"

#include <gtest/gtest.h>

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
        EXPECT_EQ(*texture->getLevel(0, 0), *plane.pixels);
    }
    EXPECT_FALSE(player.isPlaying());
    player.play();
    EXPECT_TRUE(player.isPlaying());
    EXPECT_TRUE(player.isLooping());
    player.stop();
    EXPECT_FALSE(player.isPlaying());
}
