#pragma once

#include "base/thread/SaveHelper.h"
#include "engine/entity/Entity.h"

#include <cstdint>

class DensityMap;
class DensityMapDesc;

// The script entity (class 41) that owns one bit-vector density map: collision maps, growth
// masks and the terrain's info layers. Its maps are nameless resources of the resource
// manager; the entity holds one reference and releases it when the map is replaced or the
// entity goes.
class DensityMapEntity : public Entity
{
public:
    DensityMapEntity(const char* name, bool registered);
    ~DensityMapEntity() override;

    // A bit-vector descriptor with the given channels, no type-index channels, no ranges.
    static DensityMapDesc bitVectorDesc(uint32_t numChannels);

    // Releases the current map and makes a new one, without storage, from the descriptor.
    void createDensityMap(const DensityMapDesc& desc);
    bool createNew(const DensityMapDesc& desc, uint32_t width, uint32_t height, bool fill);
    // The new map stays after a failed load, without storage.
    bool loadFromFile(const char* path, const DensityMapDesc& desc);
    // Without a map nothing is saved: false, nothing prepared, and the callback told of a
    // failure at once.
    bool saveToFile(const char* path);
    void prepareSaveToFile(const char* path);
    void savePreparedToFile(SaveHelper::Callback callback, void* userData);

    // Null until a map is created or loaded.
    DensityMap* getDensityMap() const { return m_map; }

private:
    DensityMap* m_map = nullptr;
};
