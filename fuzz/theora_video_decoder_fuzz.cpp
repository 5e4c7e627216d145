// Video files come from the game's data folder: any bytes through the header scan, the
// stream choice, both threads and their queues: 40 frames and 20 audio blocks taken, seeks
// to the two fractions of the input's last 8 bytes, and deletion in the middle of the stream.
#include "base/video/theora/TheoraVideoDecoder.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
void takeFrames(TheoraVideoDecoder& decoder, int count)
{
    const uint32_t width = decoder.getPictureWidth();
    const uint32_t height = decoder.getPictureHeight();
    // Pictures beyond a small size are decoded but not copied.
    const bool copy = width >= 2 && height >= 2 && width <= 256 && height <= 256;
    std::vector<uint8_t> y(copy ? size_t(width) * height : 0), cb(y.size() / 4 + 1), cr(y.size() / 4 + 1);
    for (int frame = 0; frame < count; ++frame)
        if (copy)
            decoder.getFrameImage(y.data(), width, cb.data(), width / 2, cr.data(), width / 2);
        else
            decoder.getFrameImage(nullptr, 0, nullptr, 0, nullptr, 0);
}

void takeAudio(TheoraVideoDecoder& decoder, int count)
{
    std::vector<uint8_t> block(decoder.getBlockBytes() + 1);
    for (int taken = 0, tries = 0; taken < count && tries < 20000; ++tries) {
        if (decoder.readAudio(block.data()))
            ++taken;
        else if (decoder.getDecoderThread() == nullptr)
            return;
        else
            std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    float fractions[2] = {0.0f, 0.0f};
    if (size >= 8)
        std::memcpy(fractions, data + size - 8, 8);
    TheoraVideoDecoder decoder(std::vector<uint8_t>(data, data + size));
    takeFrames(decoder, 40);
    takeAudio(decoder, 20);
    for (float fraction : fractions) {
        decoder.setPosition(fraction);
        takeFrames(decoder, 3);
        takeAudio(decoder, 2);
    }
    // The decoder goes with its threads busy in the middle of the stream.
    return 0;
}
