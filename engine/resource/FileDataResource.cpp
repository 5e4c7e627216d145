#include "engine/resource/FileDataResource.h"

#include "base/io/ScopedFile.h"

FileDataResource::FileDataResource(const char* name, int32_t typeId, StreamQueue* queue, ResolveFunction resolve)
    : Resource(name, typeId, queue), m_resolve(resolve)
{
}

bool FileDataResource::load()
{
    const char* name = getName().c_str();
    const char* path = m_resolve != nullptr ? m_resolve(name) : name;
    ScopedFile file(path);
    if (path != name)
        delete[] path;
    if (!file.readAll(m_fileData))
        return false;
    setLoaded(true);
    return true;
}

void FileDataResource::unload()
{
    m_fileData.clear();
    Resource::unload();
}

bool FileDataResource::stream(IRenderDevice*, IAudioDevice*, LuaScriptSystem*)
{
    setStreamingState(isLoaded() ? StateFinished : StateFinished + 1);
    return isLoaded();
}
