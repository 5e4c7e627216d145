// A downloaded image becomes a Metal texture: decoded by whichever reader takes it, its texture
// format chosen, its missing levels generated, converted and uploaded on the Metal stand-in,
// then read back. Images above 4096 texels a side are left out (the device would not take them).
#include "base/2d/ImageUtilCodecs.h"
#include "base/3d/PixelFormatUtil.h"
#include "base/render/TextureObjectDesc.h"
#include "platform/ios/render/IOSMetalRenderDevice.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
IOSMetalRenderDevice& metalDevice()
{
    static IOSMetalRenderDevice* device = [] {
        auto* d = new IOSMetalRenderDevice();
        if (!d->init(false))
            abort();
        return d;
    }();
    return *device;
}

uint64_t dataBytes(const ImageData& image, PixelFormat format, uint32_t faces)
{
    uint64_t bytes = 0;
    for (uint32_t level = 0; level <= (image.hasStoredMips ? image.lastMipLevel : 0); ++level)
        bytes += PixelFormatUtil::getMemorySize64(std::max(image.width >> level, 1u), std::max(image.height >> level, 1u),
                                                  std::max(image.depth >> level, 1u), format);
    return bytes * faces;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const names[] = {"fuzz.png", "fuzz.dds", "fuzz.jpg", "fuzz.hdr"};
    ImageData image;
    if (!ImageUtil::loadImageFromMemory(names[size % 4], data, size, image, 0))
        return 0;
    std::unique_ptr<uint8_t[]> owned(image.data);
    if (image.width == 0 || image.height == 0 || image.width > 4096 || image.height > 4096 || image.depth > 256 ||
        image.numLayers > 64)
        return 0;
    const PixelFormat format = PixelFormatUtil::getTextureFormat(image.numChannels, image.imageFormat,
                                                                 image.componentType, false, "fuzz");
    if (format == PF_UNKNOWN)
        return 0;
    TextureObjectDesc desc;
    desc.width = image.width;
    desc.height = image.height;
    desc.pixelFormat = format;
    desc.srgb = size % 2;
    desc.mipCount = image.hasStoredMips ? static_cast<int32_t>(image.lastMipLevel) : -1;
    desc.dataHasMips = image.hasStoredMips;
    uint32_t faces = 1;
    switch (image.kind) {
    case ImageKind::Cube:
        desc.textureType = TextureObjectDesc::TypeCube;
        faces = 6;
        break;
    case ImageKind::Volume:
        desc.textureType = TextureObjectDesc::Type3D;
        desc.depth = image.depth;
        break;
    case ImageKind::Array:
        desc.textureType = TextureObjectDesc::Type2DArray;
        desc.layerCount = image.numLayers;
        faces = image.numLayers;
        break;
    case ImageKind::Plain:
        break;
    }
    // The codec's data must cover what the texture reads; a shorter record is the reader's fault.
    if (dataBytes(image, format, faces) > image.dataSize)
        abort();
    desc.initialData = image.data;
    IOSMetalRenderDevice& device = metalDevice();
    std::unique_ptr<ITextureObject> texture = device.createTexture(desc);
    if (texture != nullptr) {
        std::vector<uint8_t> back(texture->getDataSize(0, 0));
        texture->readPixels(back.data(), 0, 0, 0);
    }
    texture.reset();
    // Deferred releases of staging memory follow the frames.
    device.onFrameCompleted(device.getFrameCounter());
    device.beginFrame();
    return 0;
}
