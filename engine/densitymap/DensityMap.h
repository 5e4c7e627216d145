#pragma once

#include "engine/densitymap/DensityMapDesc.h"
#include "engine/resource/FileDataResource.h"

// A density map file, loaded as a resource of type 1 (its ".bdm" or ".brle" twin when one
// exists). For now it keeps the file's bytes; decoding them is the density-map code's.
class DensityMap : public FileDataResource
{
public:
    DensityMap(const char* name, int32_t typeId, const DensityMapDesc* desc, StreamQueue* queue);

    // A name ending in ".bdm" or ".brle" as it is; else, for a name with a '.', the same name
    // with ".bdm" or else ".brle" when that file exists (a new array the caller frees with
    // delete[]); else the name itself.
    static const char* resolveFilename(const char* name);

    // The layout it was requested with (all zero without a descriptor).
    const DensityMapDesc& getDesc() const { return m_desc; }
    bool hasTypeIndexChannels() const { return m_desc.numTypeIndexChannels > 0; }

private:
    DensityMapDesc m_desc;
};
