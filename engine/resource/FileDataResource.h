#pragma once

#include "engine/resource/Resource.h"

#include <cstdint>
#include <vector>

// A resource that, until its type decodes it, keeps its file's bytes: load reads the file
// its type's name rule gives, and the one stream step finishes (or fails) at once.
class FileDataResource : public Resource
{
public:
    // The name itself, or a new array freed with delete[].
    using ResolveFunction = const char* (*)(const char* name);

    FileDataResource(const char* name, int32_t typeId, StreamQueue* queue, ResolveFunction resolve);

    bool load() override;
    void unload() override;
    bool stream(IRenderDevice* renderDevice, IAudioDevice* audioDevice, LuaScriptSystem* scriptSystem) override;

    const std::vector<uint8_t>& getFileData() const { return m_fileData; }

private:
    ResolveFunction m_resolve;
    std::vector<uint8_t> m_fileData;
};
