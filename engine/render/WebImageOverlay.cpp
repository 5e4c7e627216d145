/*
 * Draws an image fetched by URL and shows a placeholder texture until the fetched bytes have
 * become a texture. Construction requests the resource. After that, getTexture polls for the
 * bytes, decodes them and creates the device texture within the same call. Once that succeeds the
 * result is kept, and later calls return it without looking at the bytes again.
 */
#include "engine/render/WebImageOverlay.h"

#include "base/2d/Image.h"
#include "base/2d/PixelFormatUtilImage.h"
#include "base/log/LogManager.h"
#include "base/render/IRenderDevice.h"
#include "base/render/ITextureObject.h"
#include "base/render/TextureObjectDesc.h"
#include "engine/render/Texture.h"
#include "engine/render/TextureUtil.h"
#include "engine/resource/ResourceManager.h"
#include "platform/ios/WebResourceManager.h"

#include <new>

namespace
{
constexpr uint32_t FilterLinear = 1;

// One 8-bit channel becomes grey RGB: every byte three times.
bool expandToRGB(Image& image)
{
    // The product is taken in 64 bits because the record stores its size in 32: 1431655765 bytes
    // still fit when tripled, one more is refused.
    const uint64_t size = uint64_t(image.m_dataSize) * 3;
    if (size > UINT32_MAX)
        return false;
    auto* rgb = new (std::nothrow) uint8_t[size];
    if (rgb == nullptr)
        return false;
    // The loop covers the whole data block, not just width times height, so the layer and mip
    // fields can be copied unchanged below.
    for (uint32_t i = 0; i < image.m_dataSize; ++i)
        rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = image.m_data[i];
    ImageData record;
    record.width = image.m_width;
    record.height = image.m_height;
    record.depth = image.m_depth;
    record.numLayers = image.m_numLayers;
    record.numChannels = 3;
    record.imageFormat = ImageFormat::RGB;
    record.componentType = image.m_componentType;
    record.kind = image.m_kind;
    record.hasStoredMips = image.m_hasStoredMips;
    record.lastMipLevel = image.m_lastMipLevel;
    record.data = rgb;
    record.dataSize = static_cast<uint32_t>(size);
    image.assign(record, false);
    return true;
}

// Returns null on every failure, and may leave the image expanded to RGB.
std::unique_ptr<ITextureObject> createTexture(Image& image, const char* url, IRenderDevice* device)
{
    if (device == nullptr)
        return nullptr;
    // This must run before the format is chosen, since the format is derived from the image's
    // channels. Single-channel images with other component types pass through unexpanded.
    if (image.m_numChannels == 1 && image.m_imageFormat == ImageFormat::R &&
        image.m_componentType == ImageComponentType::UNSIGNED_BYTE && !expandToRGB(image))
        return nullptr;
    const PixelFormat format = PixelFormatUtil::getTextureFormatForImage(image, true, url);
    if (format == PF_UNKNOWN)
        return nullptr;
    if (image.m_width > device->getMaxTextureDimension() || image.m_height > device->getMaxTextureDimension()) {
        LogManager::getInstance().printError("Error: Texture, width or height too big.\n");
        return nullptr;
    }
    // The device reads the size the format and the picture name: never more than there is.
    const uint64_t needed = TextureUtil::getDeviceDataSize(image, format, TextureObjectDesc::Type2D);
    if (needed == 0 || needed > image.m_dataSize) {
        LogManager::getInstance().printError("Error: Texture %s holds less data than its size.\n", url);
        return nullptr;
    }
    TextureObjectDesc desc;
    desc.initialData = image.m_data;
    desc.mipCount = 0;
    desc.width = image.m_width;
    desc.height = image.m_height;
    desc.pixelFormat = format;
    desc.srgb = 1;
    desc.usage = TextureObjectDesc::UsageHoldTexture;
    desc.minFilter = desc.mipFilter = desc.magFilter = FilterLinear;
    desc.addressU = desc.addressV = desc.addressW = TextureObjectDesc::AddressWrap;
    desc.sampleCount = 1;
    desc.debugName = url;
    return device->createTexture(desc);
}
} // namespace

// A null url is stored as an empty string. No reference is taken on the placeholder here although
// the destructor releases one, so the caller hands its own over.
WebImageOverlay::WebImageOverlay(const char* url, Texture* placeholder, float x, float y, float width, float height,
                                 float ua, float va, float ub, float vb)
    : Overlay(url, x, y, width, height, ua, va, ub, vb), m_url(url != nullptr ? url : ""), m_placeholder(placeholder)
{
    addClassId(EntityClassId::ImageOverlay);
    WebResourceManager::getInstance().requestResource(m_url);
}

WebImageOverlay::~WebImageOverlay()
{
    if (m_placeholder != nullptr) {
        // Flushing comes before the release, while the batch's texture is still held.
        flushBatchUsing(m_placeholder->getTextureObject());
        ResourceManager::getInstance().releaseResource(m_placeholder);
    }
    flushBatchUsing(m_downloaded.get());
    m_downloaded.reset();
    WebResourceManager::getInstance().releaseResource(m_url);
}

// Can return null, when there is neither a finished texture nor a placeholder.
ITextureObject* WebImageOverlay::getTexture()
{
    if (m_downloaded != nullptr)
        return m_downloaded.get();
    uint32_t size = 0;
    const uint8_t* bytes = WebResourceManager::getInstance().getResource(m_url, size);
    // Remembering the last attempt keeps a bad image from being decoded and logged on every call.
    // If 900 bytes fail, the same pointer and size are skipped next time, while 1200 bytes get a
    // new try.
    if (bytes != nullptr && size > 0 && (bytes != m_triedBytes || size != m_triedSize)) {
        m_triedBytes = bytes;
        m_triedSize = size;
        // Rows bottom-up, as texture files load.
        Image image(m_url.c_str(), bytes, size, 1, 0, false);
        if (image.isValid())
            m_downloaded = createTexture(image, m_url.c_str(), getDevice());
        else
            LogManager::getInstance().printError("Error: WebImageOverlay, could not decode '%s'.\n", m_url.c_str());
    }
    // Checked again because the block above may just have filled it; after a failed attempt it is
    // still null and the placeholder stands in.
    if (m_downloaded != nullptr)
        return m_downloaded.get();
    return m_placeholder != nullptr ? m_placeholder->getTextureObject() : nullptr;
}
