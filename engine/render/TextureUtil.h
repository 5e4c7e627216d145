#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class Image;
class IRenderDevice;
class ITextureObject;
class StreamQueue;
class Texture;

// Texture helpers: file names with their preferred variant, texture loads through the
// resource manager with the quality profile's settings, and device textures and texture
// arrays made straight from images.
namespace TextureUtil
{
// The texture resource (type 2) with one reference for the caller, or null. Skipped mip
// levels and trilinear filtering come from the current quality profile.
Texture* loadTexture(const char* name, bool wrap, bool sRGB, StreamQueue* queue);
// Full resolution, wrapped, sRGB, no filtering between levels, no stream queue.
Texture* loadTextureNoMips(const char* name, bool reportErrors);

// A device texture of the data. A mip count of 0 asks for the whole chain, or for none with
// a block-compressed format; any other count is the levels the data holds.
std::unique_ptr<ITextureObject> createTextureObject(uint32_t width, uint32_t height, uint32_t mipCount,
                                                    uint32_t layerCount, uint32_t layerDataSize,
                                                    uint32_t pixelFormat, uint32_t textureType, const void* data,
                                                    bool wrap, bool sRGB, uint32_t anisotropy, bool trilinear,
                                                    const char* debugName, IRenderDevice* device);
// One 2D-array texture with a layer per file, or null. Layers that fail to load or differ
// from the first end the call, or with tolerateBadLayers become zero slices.
std::unique_ptr<ITextureObject> createTextureArray(const char* const* fileNames, uint32_t count, bool flip,
                                                   uint32_t mipLevelsToSkip, bool wrap, bool sRGB,
                                                   uint32_t anisotropy, bool trilinear, bool tolerateBadLayers,
                                                   const char* debugName, IRenderDevice* device);
// Bytes a device reads for the image as a texture of that format and type: every stored
// level of every face and layer. 0 for an image without width or height.
uint64_t getDeviceDataSize(const Image& image, uint32_t pixelFormat, uint32_t textureType);
// Decodes the preferred variant of the file into the image; flip delivers rows bottom-up.
bool loadImage(const char* fileName, Image& image, bool flip, uint32_t mipLevelsToSkip, bool keepExtras);

// The name with its extension (from the last '.') replaced by the first preferred extension
// whose file exists, as a new array the caller frees with delete[]; else the name itself.
const char* findPreferredFile(const char* name);
// True when the file or its preferred variant exists.
bool fileExists(const char* name);

// True when an image reader takes the bytes of the texture file name; else one error line
// naming it ("Error: Unknown texture format in '<name>'.", empty files included).
bool checkImageData(const char* name, const uint8_t* data, size_t size);
// Decodes the texture file (its preferred variant when one exists) into the image, for the
// engine's own data files. False after an error line naming the file: one for a missing or
// unreadable file or bytes no reader takes; a file a reader takes but cannot decode gets one
// after the reader's own.
bool loadImage(const char* name, Image& image);
} // namespace TextureUtil
