#pragma once

#include "engine/resource/Resource.h"

#include <cstdint>
#include <vector>

class DensityMapDesc;

// A density map file, loaded as a resource of type 1. For now it keeps the file's bytes;
// decoding them is the density-map code's.
class DensityMap : public Resource
{
public:
    DensityMap(const char* name, int32_t typeId, const DensityMapDesc* desc, StreamQueue* queue);

    // A name ending in ".bdm" or ".brle" as it is; else, for a name with a '.', the same name
    // with ".bdm" or else ".brle" when that file exists (a new array the caller frees with
    // delete[]); else the name itself.
    static const char* resolveFilename(const char* name);

    bool load() override;
    void unload() override;
    bool stream(IRenderDevice* renderDevice, IAudioDevice* audioDevice, LuaScriptSystem* scriptSystem) override;

    const std::vector<uint8_t>& getFileData() const { return m_fileData; }

private:
    std::vector<uint8_t> m_fileData;
};
