/*
 * Loads an image from a file, turns it into a device texture and tracks who owns that texture.
 * loadData decodes the pixels and picks format and type; createDeviceObject checks them, hands
 * them to the device and then drops them whatever the outcome. The loaded flag and the streaming
 * state together decide which step may run. Textures built around an existing object, or from a
 * format and type alone, start out finished and skip both steps.
 */
#include "engine/render/Texture.h"

#include "base/2d/Image.h"
#include "base/2d/PixelFormatUtilImage.h"
#include "base/3d/PixelFormatUtil.h"
#include "base/log/LogManager.h"
#include "base/render/IRenderDevice.h"
#include "engine/profile/HardwareScalability.h"
#include "engine/render/TextureUtil.h"

#include <iterator>

namespace
{
// By image kind: plain, cube, volume, array.
const uint32_t TypesOfImageKinds[] = {TEXTURE_2D, TEXTURE_CUBE, TEXTURE_3D, TEXTURE_2D_ARRAY};

constexpr uint32_t FilterLinear = 1;
constexpr uint32_t FilterAnisotropic = 2;

// Clearing the lowest set bit leaves nothing for a power of two: 64 & 63 is 0, while 96 & 95 is
// 64. Zero is refused separately.
bool isPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

uint16_t fileFlags(const TextureDesc* desc, const HardwareScalability::Settings& settings)
{
    // Without a description the texture wraps, is sRGB and takes trilinear filtering from the
    // hardware settings. With one, those choices come from the description alone.
    if (desc == nullptr)
        return Texture::OWNS_OBJECT | Texture::WRAP | Texture::SRGB |
               (settings.filterTrilinear ? Texture::TRILINEAR : 0);
    uint16_t flags = Texture::OWNS_OBJECT;
    flags |= desc->wrap ? Texture::WRAP : 0;
    flags |= desc->sRGB ? Texture::SRGB : 0;
    flags |= desc->trilinear ? Texture::TRILINEAR : 0;
    flags |= desc->keepImageExtras ? Texture::KEEP_IMAGE_EXTRAS : 0;
    return flags;
}
} // namespace

// Anisotropy comes from the hardware settings in either case, while a description can override the
// number of mip levels to skip.
Texture::Texture(const char* name, int32_t typeId, const TextureDesc* desc, StreamQueue* queue)
    : Resource(name, typeId, queue),
      m_flags(fileFlags(desc, HardwareScalability::getCurrent().settings)),
      m_anisotropy(static_cast<uint16_t>(HardwareScalability::getCurrent().settings.filterAnisotropy)),
      m_mipLevelsToSkip(static_cast<uint16_t>(
          desc != nullptr ? desc->mipLevelsToSkip : HardwareScalability::getCurrent().settings.textureResolution))
{
}

// Wraps an existing object. The finished state makes createDeviceObject return true at once, and
// the empty reloader takes the place of reading a file.
Texture::Texture(const char* name, int32_t typeId, ITextureObject* object, bool ownsObject)
    : Resource(name, typeId, nullptr), m_flags(ownsObject ? OWNS_OBJECT : 0), m_anisotropy(0), m_mipLevelsToSkip(0),
      m_textureObject(object)
{
    if (object != nullptr) {
        m_pixelFormat = object->getPixelFormat();
        m_textureType = object->getTextureType();
    }
    setLoaded(true);
    setStreamingState(StateFinished);
    setReloader(std::make_unique<EmptyResourceReloader>());
}

Texture::Texture(const char* name, int32_t typeId, uint32_t pixelFormat, uint32_t textureType)
    : Resource(name, typeId, nullptr), m_flags(0), m_anisotropy(0), m_mipLevelsToSkip(0), m_pixelFormat(pixelFormat),
      m_textureType(textureType)
{
    setLoaded(true);
    setStreamingState(StateFinished);
    setReloader(std::make_unique<EmptyResourceReloader>());
}

Texture::~Texture()
{
    // The object goes first, while the ownership flag still tells whether it may be deleted.
    deleteOwnedObject();
    setStreamingState(StateNotStarted);
    freeData();
}

void Texture::deleteOwnedObject()
{
    if ((m_flags & OWNS_OBJECT) != 0)
        delete m_textureObject;
    m_textureObject = nullptr;
}

const char* Texture::resolveFileName(const char* name)
{
    return TextureUtil::findPreferredFile(name);
}

uint32_t Texture::getTypeOfImageKind(uint32_t kind)
{
    // An unknown kind becomes TEXTURE_NONE, which createDeviceObject reports as an error instead
    // of creating anything.
    return kind < std::size(TypesOfImageKinds) ? TypesOfImageKinds[kind] : TEXTURE_NONE;
}

bool Texture::loadData()
{
    if (isLoaded())
        return true;
    // Pixels are dropped once the device step has run, so a finished or failed texture is not read
    // again until releaseDeviceObject resets the state.
    if (getStreamingState() != StateNotStarted)
        return false;
    m_image = std::make_unique<Image>();
    const bool loaded = TextureUtil::loadImage(getName().c_str(), *m_image, true, m_mipLevelsToSkip,
                                               (m_flags & KEEP_IMAGE_EXTRAS) != 0);
    setLoaded(loaded);
    if (!loaded) {
        // A failed load leaves no image, format or type behind from the attempt.
        m_image.reset();
        m_pixelFormat = 0;
        m_textureType = TEXTURE_NONE;
        return false;
    }
    m_pixelFormat = PixelFormatUtil::getTextureFormatForImage(*m_image, m_image->m_rawFormatAccepted == 0,
                                                              getName().c_str());
    m_textureType = getTypeOfImageKind(static_cast<uint32_t>(m_image->m_kind));
    return true;
}

void Texture::freeData()
{
    m_image.reset();
    setLoaded(false);
}

bool Texture::hasAlpha() const
{
    return (PixelFormatUtil::getFormatInfo(static_cast<PixelFormat>(m_pixelFormat)).flags &
            PixelFormatUtil::FlagAlpha) != 0;
}

bool Texture::createDeviceObject(IRenderDevice* device)
{
    // Nothing to do without fresh pixels; the answer then tells whether an earlier call succeeded.
    if (!isLoaded() || getStreamingState() != StateNotStarted || m_image == nullptr)
        return getStreamingState() == StateFinished;
    // A state past finished marks the attempt as begun. If creation fails it stays there, so the
    // texture is not tried again on later calls.
    setStreamingState(StateFinished + 1);
    const Image& image = *m_image;
    const char* name = getName().c_str();
    const bool blockCompressed = (PixelFormatUtil::getFormatInfo(static_cast<PixelFormat>(m_pixelFormat)).flags &
                                  PixelFormatUtil::FlagCompressed) != 0;
    // Stored levels pass on the image's last level. Without them, a block-compressed image gets 0
    // and others keep -1, which counts as mip-mapped in the size warning below.
    int32_t mipCount = -1;
    if (image.m_hasStoredMips != 0)
        mipCount = static_cast<int32_t>(image.m_lastMipLevel);
    else if (blockCompressed)
        mipCount = 0;
    LogManager& log = LogManager::getInstance();
    if (mipCount != 0 && (!isPowerOfTwo(image.m_width) || !isPowerOfTwo(image.m_height)))
        log.printWarning("Warning (performance): Width or height doesn't equal 2^n of mip-mapped texture %s.\n", name);
    if (device == nullptr) {
        // Nothing to create it on; the pixels go all the same.
    } else if (image.m_width > device->getMaxTextureDimension() || image.m_height > device->getMaxTextureDimension()) {
        log.printError("Error: Texture, width or height too big.\n");
    } else if (m_textureType == TEXTURE_NONE) {
        log.printError("Error: Texture %s invalid texture type.\n", name);
    } else if (m_pixelFormat == 0) {
        // The format choice already said why.
    } else if (const uint64_t needed = TextureUtil::getDeviceDataSize(image, m_pixelFormat, m_textureType);
               needed == 0 || needed > image.m_dataSize) {
        // The device would read past the pixels.
        log.printError("Error: Texture %s holds less data than its size.\n", name);
    } else {
        TextureObjectDesc desc;
        // Points into the image, so freeData has to wait until createTexture has returned.
        desc.initialData = image.m_data;
        desc.dataHasMips = image.m_hasStoredMips;
        desc.mipCount = mipCount;
        desc.extraWord = image.m_extraWord;
        desc.width = image.m_width;
        desc.height = image.m_height;
        desc.depth = image.m_depth;
        desc.layerCount = m_textureType == TEXTURE_2D_ARRAY ? image.m_numLayers : 1;
        desc.textureType = m_textureType;
        desc.pixelFormat = m_pixelFormat;
        desc.srgb = (m_flags & SRGB) != 0 ? 1 : 0;
        desc.usage = TextureObjectDesc::UsageHoldTexture;
        // An anisotropy of 0 falls back to linear filtering.
        desc.minFilter = desc.magFilter = m_anisotropy != 0 ? FilterAnisotropic : FilterLinear;
        desc.mipFilter = (m_flags & TRILINEAR) != 0 ? FilterLinear : TextureObjectDesc::FilterPoint;
        desc.addressU = desc.addressV = desc.addressW =
            (m_flags & WRAP) != 0 ? TextureObjectDesc::AddressWrap : TextureObjectDesc::AddressClamp;
        desc.maxAnisotropy = m_anisotropy;
        desc.sampleCount = 1;
        desc.debugName = name;
        m_textureObject = device->createTexture(desc).release();
        if (m_textureObject != nullptr)
            setStreamingState(StateFinished);
        // With both extra values zero there is nothing to keep, so the flag is dropped.
        if (image.m_extraByte == 0 && image.m_extraWord == 0)
            m_flags &= static_cast<uint16_t>(~KEEP_IMAGE_EXTRAS);
    }
    freeData();
    return getStreamingState() == StateFinished;
}

void Texture::releaseDeviceObject()
{
    // A borrowed object keeps its pointer here, unlike in deleteOwnedObject, but the state is
    // reset for both. With the state reset, loadData can read the file again.
    if ((m_flags & OWNS_OBJECT) != 0) {
        delete m_textureObject;
        m_textureObject = nullptr;
    }
    setStreamingState(StateNotStarted);
}

void Texture::setTextureObject(ITextureObject* object, bool ownsObject)
{
    // Passing the current object again changes just its ownership and must not delete it. The old
    // object is dealt with before the flag changes, because the flag describes the old one.
    if (object != m_textureObject)
        deleteOwnedObject();
    m_flags = static_cast<uint16_t>((m_flags & ~OWNS_OBJECT) | (ownsObject ? OWNS_OBJECT : 0));
    m_textureObject = object;
    // A null object keeps the previous format and type, and the texture still counts as finished.
    if (object != nullptr) {
        m_pixelFormat = object->getPixelFormat();
        m_textureType = object->getTextureType();
    }
    setStreamingState(StateFinished);
}
