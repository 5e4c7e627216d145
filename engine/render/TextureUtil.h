#pragma once

// Texture file names: the preferred variant of a name and whether a texture file exists.
namespace TextureUtil
{
// The name with its extension (from the last '.') replaced by the first preferred extension
// whose file exists, as a new array the caller frees with delete[]; else the name itself.
const char* findPreferredFile(const char* name);
// True when the file or its preferred variant exists.
bool fileExists(const char* name);
} // namespace TextureUtil
