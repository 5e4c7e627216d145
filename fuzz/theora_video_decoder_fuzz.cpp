// Video files come from the game's data folder: any bytes through the header scan, the
// stream choice and the decoding of a few frames.
#include "base/video/theora/TheoraVideoDecoder.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TheoraVideoDecoder decoder(std::vector<uint8_t>(data, data + size));
    const uint32_t width = decoder.getPictureWidth();
    const uint32_t height = decoder.getPictureHeight();
    // Pictures beyond a small size are decoded but not copied.
    const bool copy = width <= 256 && height <= 256;
    std::vector<uint8_t> y(copy ? size_t(width) * height : 0), cb(y.size() / 4 + 1), cr(y.size() / 4 + 1);
    for (int frame = 0; frame < 4 && !decoder.isVideoEnded(); ++frame)
        if (copy && !y.empty())
            decoder.getFrameImage(y.data(), width, cb.data(), width / 2, cr.data(), width / 2);
        else
            decoder.getFrameImage(nullptr, 0, nullptr, 0, nullptr, 0);
    return 0;
}
