#pragma once

#include "engine/entity/Entity.h"

class DensityMap;
class DensityMapDesc;

// The script entity that owns one bit-vector density map (null until one is loaded). It
// holds one reference on the map, which it enters into the resource manager without a name,
// and releases it when it goes.
class DensityMapEntity : public Entity
{
public:
    DensityMapEntity(const char* name, bool registered);
    ~DensityMapEntity() override;
    DensityMapEntity(const DensityMapEntity&) = delete;
    DensityMapEntity& operator=(const DensityMapEntity&) = delete;

    // Replaces the map by a new one of the descriptor and loads the file into it; on failure
    // the entity keeps the new map without storage, the map having printed why.
    bool loadFromFile(const char* fileName, const DensityMapDesc& desc);

    DensityMap* getMap() const { return m_map; }

private:
    void createDensityMap(const DensityMapDesc& desc);

    DensityMap* m_map = nullptr;
};
