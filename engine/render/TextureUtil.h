#pragma once

#include <cstddef>
#include <cstdint>

class Image;
class Resource;
class StreamQueue;

// Texture file names: the preferred variant of a name and whether a texture file exists;
// texture loads through the resource manager.
namespace TextureUtil
{
// The texture resource (type 2) of the file with one reference for the caller, or null.
// The resolution and filter settings of the scalability profile are not applied yet.
Resource* loadTexture(const char* name, bool wrap, bool sRGB, StreamQueue* queue);

// The name with its extension (from the last '.') replaced by the first preferred extension
// whose file exists, as a new array the caller frees with delete[]; else the name itself.
const char* findPreferredFile(const char* name);
// True when the file or its preferred variant exists.
bool fileExists(const char* name);

// True when an image reader takes the bytes of the texture file name; else one error line
// naming it ("Error: Unknown texture format in '<name>'.", empty files included).
bool checkImageData(const char* name, const uint8_t* data, size_t size);
// Decodes the texture file (its preferred variant when one exists) into the image. False
// after an error line naming the file: one for a missing or unreadable file or bytes no
// reader takes; a file a reader takes but cannot decode gets one after the reader's own.
bool loadImage(const char* name, Image& image);
} // namespace TextureUtil
