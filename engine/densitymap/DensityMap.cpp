#include "engine/densitymap/DensityMap.h"

#include "base/io/FileManager.h"
#include "base/io/ScopedFile.h"
#include "base/log/LogManager.h"
#include "base/string/StringUtil.h"

#include <cstring>
#include <string>

namespace
{
const char* const TwinExtensions[] = {".bdm", ".brle"};
}

DensityMap::DensityMap(const char* name, int32_t typeId, const DensityMapDesc*, StreamQueue* queue)
    : Resource(name, typeId, queue)
{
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

bool DensityMap::load()
{
    const char* path = resolveFilename(getName().c_str());
    ScopedFile file(path);
    if (path != getName().c_str())
        delete[] path;
    if (!file.isOpen())
        return false;
    const int64_t size = file.getSize();
    if (size < 0 || size > INT32_MAX)
        return false;
    m_fileData.resize(static_cast<size_t>(size));
    if (size > 0 && file.read(m_fileData.data(), static_cast<uint32_t>(size)) != static_cast<int32_t>(size)) {
        m_fileData.clear();
        return false;
    }
    setLoaded(true);
    return true;
}

void DensityMap::unload()
{
    m_fileData.clear();
    Resource::unload();
}

bool DensityMap::stream(IRenderDevice*, IAudioDevice*, LuaScriptSystem*)
{
    setStreamingState(isLoaded() ? StateFinished : StateFinished + 1);
    return isLoaded();
}
