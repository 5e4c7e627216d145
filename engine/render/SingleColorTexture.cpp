/*
 * Fills a tiny texture with one colour in memory, so it needs no file and no image. It follows the
 * base class's sequence of loadData and then createDeviceObject, but loading merely sets the
 * loaded flag, and the pixels exist just while the device object is being made.
 */
#include "engine/render/SingleColorTexture.h"

#include "base/3d/PixelFormatUtil.h"
#include "base/render/IRenderDevice.h"

#include <cstring>

namespace
{
constexpr uint32_t Side = 4;
constexpr uint32_t FaceBytes = Side * Side * 4;
constexpr uint32_t CubeFaces = 6;
constexpr uint32_t FilterLinear = 1;
constexpr uint32_t MaxAnisotropy = 2;
} // namespace

SingleColorTexture::SingleColorTexture(const char* name, int32_t typeId, const TextureDesc* desc,
                                       uint32_t textureType, const uint8_t color[4], StreamQueue* queue)
    : Texture(name, typeId, desc, queue)
{
    // Adds to the flags of the base constructor, which include ownership of the device object.
    m_flags |= SINGLE_COLOR;
    std::memcpy(m_color, color, sizeof(m_color));
    m_pixelFormat = PF_BYTE_RGBA32;
    m_textureType = textureType;
    setReloader(std::make_unique<EmptyResourceReloader>());
}

bool SingleColorTexture::loadData()
{
    setLoaded(true);
    return true;
}

bool SingleColorTexture::createDeviceObject(IRenderDevice* device)
{
    // The state check lets the object be created once; a later call finds the finished state and
    // leaves the existing object alone.
    if (isLoaded() && getStreamingState() == StateNotStarted) {
        const uint32_t faces = m_textureType == TEXTURE_CUBE ? CubeFaces : 1;
        // Sized for the largest case, 64 bytes by 6 faces = 384. A texture that is not a cube
        // fills and uses the first 64.
        uint8_t pixels[FaceBytes * CubeFaces];
        for (uint32_t i = 0; i < FaceBytes * faces; i += 4)
            std::memcpy(pixels + i, m_color, 4);
        TextureObjectDesc desc;
        desc.initialData = pixels;
        desc.dataHasMips = 0;
        desc.mipCount = 0;
        desc.width = Side;
        desc.height = Side;
        desc.depth = 1;
        desc.layerCount = 1;
        desc.textureType = m_textureType;
        desc.pixelFormat = PF_BYTE_RGBA32;
        desc.srgb = 0;
        desc.usage = TextureObjectDesc::UsageHoldTexture;
        desc.minFilter = desc.magFilter = FilterLinear;
        desc.mipFilter = TextureObjectDesc::FilterPoint;
        desc.addressU = desc.addressV = desc.addressW = TextureObjectDesc::AddressWrap;
        desc.maxAnisotropy = MaxAnisotropy;
        desc.sampleCount = 1;
        desc.debugName = "SingleColorTexture";
        // The released pointer is deleted by the base class under its ownership flag.
        if (device != nullptr)
            m_textureObject = device->createTexture(desc).release();
        // Usable whatever the device gave: a missing object binds as none.
        setStreamingState(StateFinished);
    }
    return getStreamingState() == StateFinished;
}
