#include "engine/render/TextureUtil.h"

#include "base/io/FileManager.h"
#include "base/string/StringUtil.h"
#include "engine/render/TextureDesc.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"

#include <cstring>
#include <string>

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
