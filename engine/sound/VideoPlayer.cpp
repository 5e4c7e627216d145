#include "engine/sound/VideoPlayer.h"

#include "base/3d/PixelFormatUtil.h"
#include "base/render/IRenderDevice.h"
#include "base/render/ITextureObject.h"
#include "base/render/TextureObjectDesc.h"
#include "base/video/theora/TheoraVideoDecoder.h"

#include <vector>

namespace
{
std::unique_ptr<ITextureObject> makePlane(IRenderDevice* device, uint32_t width, uint32_t height,
                                          const std::vector<uint8_t>& pixels)
{
    if (device == nullptr || width == 0 || height == 0)
        return nullptr;
    TextureObjectDesc desc;
    desc.initialData = pixels.data();
    desc.width = width;
    desc.height = height;
    desc.pixelFormat = PF_BYTE_R8;
    desc.usage = TextureObjectDesc::UsageHoldTexture;
    desc.minFilter = 1;
    desc.magFilter = 1;
    desc.addressU = TextureObjectDesc::AddressClamp;
    desc.addressV = TextureObjectDesc::AddressClamp;
    desc.addressW = TextureObjectDesc::AddressClamp;
    desc.debugName = "VideoPlayer";
    return device->createTexture(desc);
}
} // namespace

VideoPlayer::VideoPlayer(std::unique_ptr<TheoraVideoDecoder> decoder, IRenderDevice* device)
    : m_decoder(std::move(decoder))
{
    if (!m_decoder)
        return;
    const uint32_t width = m_decoder->getPictureWidth();
    const uint32_t height = m_decoder->getPictureHeight();
    std::vector<uint8_t> y(size_t(width) * height);
    std::vector<uint8_t> cb(size_t(width / 2) * (height / 2));
    std::vector<uint8_t> cr(cb.size());
    // The first frame shows before playback starts.
    if (!y.empty())
        m_decoder->getFrameImage(y.data(), width, cb.data(), width / 2, cr.data(), width / 2);
    m_luma = makePlane(device, width, height, y);
    m_cb = makePlane(device, width / 2, height / 2, cb);
    m_cr = makePlane(device, width / 2, height / 2, cr);
}

VideoPlayer::~VideoPlayer() = default;

void VideoPlayer::play(bool loop)
{
    m_playing = true;
    m_loop = loop;
}
