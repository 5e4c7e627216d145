/*
 * Finds, loads and checks texture files and turns image data into device textures. Image loading
 * and fileExists pass names through findPreferredFile, which may swap in a device-ready container
 * lying beside the requested file. loadTexture and loadTextureNoMips hand a description to the
 * resource manager, while the loadImage overloads decode a file straight into an Image.
 * createTextureArray builds on these helpers: it compares the layers with the first one, packs
 * them into one buffer and creates a single texture from it.
 */
#include "engine/render/TextureUtil.h"

#include "base/2d/Image.h"
#include "base/2d/ImageUtilCodecs.h"
#include "base/2d/PixelFormatUtilImage.h"
#include "base/io/FileManager.h"
#include "base/io/ScopedFile.h"
#include "base/log/LogManager.h"
#include "base/render/IRenderDevice.h"
#include "base/string/StringUtil.h"
#include "engine/profile/HardwareScalability.h"
#include "engine/render/Texture.h"
#include "engine/render/TextureDesc.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace
{
// Device-ready texture containers, tried in order in place of the named extension.
const char* const PreferredExtensions[] = {".ast"};
} // namespace

// Returns either the name pointer itself or a new[] copy of another path, so callers compare
// pointers, not text, and delete[] the result only when it differs. For "ui/icon.png" the
// candidate is "ui/icon.ast"; a name without a dot comes back as it is. The name must not be null.
const char* TextureUtil::findPreferredFile(const char* name)
{
    const char* dot = std::strrchr(name, '.');
    if (dot == nullptr)
        return name;
    const std::string stem(name, static_cast<size_t>(dot - name));
    for (const char* extension : PreferredExtensions) {
        const std::string candidate = stem + extension;
        if (FileManager::getInstance().fileExists(candidate.c_str()))
            return StringUtil::duplicate(candidate.c_str());
    }
    return name;
}

bool TextureUtil::fileExists(const char* name)
{
    const char* preferred = findPreferredFile(name);
    // A different pointer already proves that the candidate exists, so only an unchanged name
    // needs its own lookup.
    const bool exists = preferred != name || FileManager::getInstance().fileExists(name);
    if (preferred != name)
        delete[] preferred;
    return exists;
}

Texture* TextureUtil::loadTexture(const char* name, bool wrap, bool sRGB, StreamQueue* queue)
{
    const HardwareScalability::Settings& settings = HardwareScalability::getCurrent().settings;
    // Resolution and trilinear filtering come from the current hardware settings, so the same call
    // can describe a texture differently on another device.
    const TextureDesc desc(wrap, sRGB, settings.textureResolution, settings.filterTrilinear, true);
    return static_cast<Texture*>(
        ResourceManager::getInstance().loadResource(name, ResourceTypeTexture, &desc, queue, true, true));
}

Texture* TextureUtil::loadTextureNoMips(const char* name, bool reportErrors)
{
    const TextureDesc desc(true, true, 0, false, false);
    return static_cast<Texture*>(
        ResourceManager::getInstance().loadResource(name, ResourceTypeTexture, &desc, nullptr, true, reportErrors));
}

// The image is assigned only when decoding succeeds. The resolved path is freed on both outcomes,
// but only if it is a copy.
bool TextureUtil::loadImage(const char* fileName, Image& image, bool flip, uint32_t mipLevelsToSkip, bool keepExtras)
{
    const char* path = findPreferredFile(fileName);
    ImageData record;
    record.depth = 1;
    record.numLayers = 1;
    record.flipRequest = flip ? 1 : 0;
    const bool loaded = ImageUtil::loadImage(path, record, mipLevelsToSkip);
    if (loaded)
        image.assign(record, keepExtras);
    delete[] record.data;
    if (path != fileName)
        delete[] path;
    return loaded;
}

// Adds up the mip levels, then multiplies by faces and layers. A 4 by 4 image with stored mips,
// m_lastMipLevel 2 and 4 bytes a pixel takes 64 + 16 + 4 = 84 bytes, or 504 as a cube. An empty
// image gives 0, which createTextureArray treats as an error.
uint64_t TextureUtil::getDeviceDataSize(const Image& image, uint32_t pixelFormat, uint32_t textureType)
{
    if (image.m_width == 0 || image.m_height == 0)
        return 0;
    const auto side = [](uint32_t size, uint32_t level) { return std::max<uint32_t>(size >> level, 1); };
    // Capped at 31 because shifting a 32-bit value by 32 or more is undefined. Without stored mips
    // only level 0 counts.
    const uint32_t levels = image.m_hasStoredMips != 0 ? std::min<uint32_t>(image.m_lastMipLevel, 31) + 1 : 1;
    uint64_t slice = 0;
    for (uint32_t level = 0; level < levels; ++level) {
        const uint32_t depth = textureType == TEXTURE_3D ? side(image.m_depth, level) : 1;
        slice += PixelFormatUtil::getMemorySize64(side(image.m_width, level), side(image.m_height, level), depth,
                                                  static_cast<PixelFormat>(pixelFormat));
    }
    const uint64_t faces = textureType == TEXTURE_CUBE ? 6 : 1;
    const uint64_t layers = textureType == TEXTURE_2D_ARRAY ? std::max<uint32_t>(image.m_numLayers, 1) : 1;
    return slice * faces * layers;
}

namespace
{
constexpr uint32_t FilterLinear = 1;
constexpr uint32_t FilterAnisotropic = 2;

// Relies on the enum keeping the PVRTC1 formats next to one another.
bool isPvrtc(uint32_t format) { return format >= PF_PVRTC1_2BPP_RGB && format <= PF_PVRTC1_4BPP_RGBA; }

// The filters, addressing and mips shared by directly made textures.
void fillSampling(TextureObjectDesc& desc, uint32_t mipCount, bool wrap, bool sRGB, uint32_t anisotropy,
                  bool trilinear)
{
    // Reads desc.pixelFormat, so callers must set that field before calling.
    const bool blockCompressed = (PixelFormatUtil::getFormatInfo(static_cast<PixelFormat>(desc.pixelFormat)).flags &
                                  PixelFormatUtil::FlagCompressed) != 0;
    if (mipCount != 0) {
        desc.dataHasMips = 1;
        desc.mipCount = static_cast<int32_t>(mipCount);
    } else {
        desc.mipCount = blockCompressed ? 0 : -1;
    }
    desc.srgb = sRGB ? 1 : 0;
    desc.usage = TextureObjectDesc::UsageHoldTexture;
    desc.minFilter = desc.magFilter = anisotropy != 0 ? FilterAnisotropic : FilterLinear;
    // Block-compressed data without mips gets a mipCount of 0 and a point mip filter even when
    // trilinear is asked for. Uncompressed data without mips gets -1 and keeps the requested
    // filter.
    desc.mipFilter = trilinear && !(mipCount == 0 && blockCompressed) ? FilterLinear : TextureObjectDesc::FilterPoint;
    desc.addressU = desc.addressV = desc.addressW = wrap ? TextureObjectDesc::AddressWrap
                                                         : TextureObjectDesc::AddressClamp;
    desc.maxAnisotropy = anisotropy;
    desc.sampleCount = 1;
}

void logLayerNotLoaded(bool tolerated, const char* fileName)
{
    if (tolerated)
        LogManager::getInstance().printWarning("Warning: Texture array layer '%s' couldn't be loaded.\n", fileName);
    else
        LogManager::getInstance().printError(
            "Error: Failed to create texture array. Texture '%s' couldn't be loaded.\n", fileName);
}

void logLayerMismatch(bool tolerated, const char* fileName)
{
    if (tolerated)
        LogManager::getInstance().printWarning(
            "Warning: Texture array layer '%s' doesn't match the image properties of the other layers.\n", fileName);
    else
        LogManager::getInstance().printError("Error: Failed to create texture array. Texture '%s' doesn't match the "
                                             "image properties of the other layers.\n",
                                             fileName);
}
} // namespace

// The data must hold what the size, format, mip and layer arguments describe, since they go to the
// device unchanged. Returns null without a device.
std::unique_ptr<ITextureObject> TextureUtil::createTextureObject(uint32_t width, uint32_t height, uint32_t mipCount,
                                                                 uint32_t layerCount, uint32_t layerDataSize,
                                                                 uint32_t pixelFormat, uint32_t textureType,
                                                                 const void* data, bool wrap, bool sRGB,
                                                                 uint32_t anisotropy, bool trilinear,
                                                                 const char* debugName, IRenderDevice* device)
{
    if (device == nullptr)
        return nullptr;
    TextureObjectDesc desc;
    desc.initialData = data;
    desc.width = width;
    desc.height = height;
    desc.depth = 1;
    desc.layerCount = layerCount;
    desc.layerDataSize = layerDataSize;
    desc.textureType = textureType;
    desc.pixelFormat = pixelFormat;
    desc.debugName = debugName;
    fillSampling(desc, mipCount, wrap, sRGB, anisotropy, trilinear);
    return device->createTexture(desc);
}

// The first file sets the dimensions, format and slice size for the rest, so tolerateBadLayers
// does not extend to it: if it fails to load, no texture is made.
std::unique_ptr<ITextureObject> TextureUtil::createTextureArray(const char* const* fileNames, uint32_t count, bool flip,
                                                                uint32_t mipLevelsToSkip, bool wrap, bool sRGB,
                                                                uint32_t anisotropy, bool trilinear,
                                                                bool tolerateBadLayers, const char* debugName,
                                                                IRenderDevice* device)
{
    LogManager& log = LogManager::getInstance();
    if (count == 0 || fileNames == nullptr) {
        log.printError("Error: Can't create texture array with zero layers\n");
        return nullptr;
    }
    Image first;
    if (!loadImage(fileNames[0], first, flip, mipLevelsToSkip, false)) {
        logLayerNotLoaded(false, fileNames[0]);
        return nullptr;
    }
    const uint32_t pixelFormat = PixelFormatUtil::getTextureFormatForImage(first, true, fileNames[0]);
    if (isPvrtc(pixelFormat)) {
        log.printError("Error: Failed to create texture array (not supported by the PVRTC texture format). "
                       "Filename: %s\n",
                       fileNames[0]);
        return nullptr;
    }
    if (pixelFormat == 0)
        return nullptr;
    const uint64_t deviceSize = getDeviceDataSize(first, pixelFormat, TEXTURE_2D);
    // An image with fewer bytes than the device expects for a layer would be read past its end.
    // Spare bytes are accepted and copied along.
    if (deviceSize == 0 || deviceSize > first.m_dataSize) {
        log.printError("Error: Failed to create texture array. Texture '%s' holds less data than its size.\n",
                       fileNames[0]);
        return nullptr;
    }
    // Sized in 64 bits: many large layers must not wrap into a small buffer.
    const uint64_t sliceSize = first.m_dataSize;
    const uint64_t totalSize = sliceSize * count;
    // The limit also keeps the later cast of sliceSize lossless. With 4 MiB slices 1023 layers
    // fit, while 1024 make 4294967296 bytes, one more than 32 bits can hold.
    if (sliceSize == 0 || totalSize > std::numeric_limits<uint32_t>::max()) {
        log.printError("Error: Failed to create texture array. %u layers of '%s' are too large.\n", count,
                       fileNames[0]);
        return nullptr;
    }
    // The memory starts uninitialised, so the code below has to write each slice. With nothrow a
    // failed allocation gives null and is reported instead of thrown.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[totalSize]);
    if (buffer == nullptr) {
        log.printError("Error: Failed to create texture array. %u layers of '%s' are too large.\n", count,
                       fileNames[0]);
        return nullptr;
    }
    std::memcpy(buffer.get(), first.m_data, sliceSize);
    for (uint32_t i = 1; i < count; ++i) {
        uint8_t* slice = buffer.get() + sliceSize * i;
        Image layer;
        const bool loaded = loadImage(fileNames[i], layer, flip, mipLevelsToSkip, false);
        // Equal descriptions with another data size would still copy past a slice.
        const bool matches = loaded && layer == first && layer.m_dataSize == first.m_dataSize;
        if (matches) {
            std::memcpy(slice, layer.m_data, sliceSize);
            continue;
        }
        if (loaded)
            logLayerMismatch(tolerateBadLayers, fileNames[i]);
        else
            logLayerNotLoaded(tolerateBadLayers, fileNames[i]);
        if (!tolerateBadLayers)
            return nullptr;
        // A tolerated bad layer becomes zero bytes and keeps its place, so indices still match
        // fileNames: if file 1 of 3 is missing, file 2 stays layer 2.
        std::memset(slice, 0, sliceSize);
    }
    // Tested only here, so without a device the files have still been read and their problems
    // logged.
    if (device == nullptr)
        return nullptr;
    TextureObjectDesc desc;
    // The buffer is freed when this function returns, so createTexture must be done reading it by
    // then.
    desc.initialData = buffer.get();
    desc.width = first.m_width;
    desc.height = first.m_height;
    desc.depth = 1;
    desc.layerCount = count;
    desc.layerDataSize = static_cast<uint32_t>(sliceSize);
    desc.textureType = TEXTURE_2D_ARRAY;
    desc.pixelFormat = pixelFormat;
    desc.debugName = debugName;
    fillSampling(desc, first.m_lastMipLevel, wrap, sRGB, anisotropy, trilinear);
    return device->createTexture(desc);
}

bool TextureUtil::checkImageData(const char* name, const uint8_t* data, size_t size)
{
    if (ImageUtil::isImageFile(data, size))
        return true;
    LogManager::getInstance().printError("Error: Unknown texture format in '%s'.\n", name != nullptr ? name : "");
    return false;
}

// Unlike the overload above, this one accepts a null name, returning false without a message. Its
// other failures are logged with the resolved path, not the requested name.
bool TextureUtil::loadImage(const char* name, Image& image)
{
    if (name == nullptr)
        return false;
    const char* preferred = findPreferredFile(name);
    // Copying into a string lets the duplicate be freed at once, so the early returns below need
    // no cleanup for it.
    const std::string path = preferred;
    if (preferred != name)
        delete[] preferred;
    std::vector<uint8_t> data;
    ScopedFile file(path.c_str());
    if (!file.isOpen() || !file.readAll(data)) {
        LogManager::getInstance().printError("Error: Can't open texture file '%s'.\n", path.c_str());
        return false;
    }
    // checkImageData has already logged the problem, so nothing more is printed here.
    if (!checkImageData(path.c_str(), data.data(), data.size()))
        return false;
    // The reader's own report need not name the file (libpng's texts do not).
    ImageData record;
    if (!ImageUtil::loadImageFromMemory(path.c_str(), data.data(), data.size(), record, 0)) {
        LogManager::getInstance().printError("Error: Can't decode texture file '%s'.\n", path.c_str());
        return false;
    }
    image.assign(record, false);
    return true;
}
