#include "engine/render/TextureUtil.h"

#include "base/2d/Image.h"
#include "base/2d/ImageUtilCodecs.h"
#include "base/io/FileManager.h"
#include "base/io/ScopedFile.h"
#include "base/log/LogManager.h"
#include "base/string/StringUtil.h"
#include "engine/render/TextureDesc.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Device-ready texture containers, tried in order in place of the named extension.
const char* const PreferredExtensions[] = {".ast"};
} // namespace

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
    const bool exists = preferred != name || FileManager::getInstance().fileExists(name);
    if (preferred != name)
        delete[] preferred;
    return exists;
}

Resource* TextureUtil::loadTexture(const char* name, bool wrap, bool sRGB, StreamQueue* queue)
{
    // wrap, sRGB, trilinear, keep image extras, mip levels to skip.
    const TextureDesc desc(wrap, sRGB, false, true, 0);
    return ResourceManager::getInstance().loadResource(name, ResourceTypeTexture, &desc, queue, true, true);
}

bool TextureUtil::checkImageData(const char* name, const uint8_t* data, size_t size)
{
    if (ImageUtil::isImageFile(data, size))
        return true;
    LogManager::getInstance().printError("Error: Unknown texture format in '%s'.\n", name != nullptr ? name : "");
    return false;
}

bool TextureUtil::loadImage(const char* name, Image& image)
{
    if (name == nullptr)
        return false;
    const char* preferred = findPreferredFile(name);
    const std::string path = preferred;
    if (preferred != name)
        delete[] preferred;
    std::vector<uint8_t> data;
    ScopedFile file(path.c_str());
    if (!file.isOpen() || !file.readAll(data)) {
        LogManager::getInstance().printError("Error: Can't open texture file '%s'.\n", path.c_str());
        return false;
    }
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
