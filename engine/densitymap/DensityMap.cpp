#include "engine/densitymap/DensityMap.h"

#include "base/io/FileManager.h"
#include "base/string/StringUtil.h"

#include <cstring>
#include <string>

namespace
{
const char* const TwinExtensions[] = {".bdm", ".brle"};
}

DensityMap::DensityMap(const char* name, int32_t typeId, const DensityMapDesc* desc, StreamQueue* queue)
    : FileDataResource(name, typeId, queue, &DensityMap::resolveFilename)
{
    if (desc != nullptr)
        m_desc = *desc;
}

const char* DensityMap::resolveFilename(const char* name)
{
    for (const char* extension : TwinExtensions)
        if (StringUtil::endsWithNoCase(name, extension))
            return name;
    const char* dot = std::strrchr(name, '.');
    if (dot == nullptr)
        return name;
    const std::string stem(name, static_cast<size_t>(dot - name));
    for (const char* extension : TwinExtensions) {
        const std::string candidate = stem + extension;
        if (FileManager::getInstance().fileExists(candidate.c_str()))
            return StringUtil::duplicate(candidate.c_str());
    }
    return name;
}
