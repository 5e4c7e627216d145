#pragma once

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
} // namespace TextureUtil
