#pragma once

// The maps and entities the density-map filter and modifier objects are reset from, for
// their tests, benchmark and fuzz target: a terrain node with two detail layers and a
// bit-vector map entity. Layer "typed" reads channels 2 .. 5 of a 64 x 64 chunked map of
// 8 channels with 2 type-index channels, type index 3; layer "plain" all 4 channels of a
// 64 x 64 chunked map without type channels, no type index; "bits" owns a 64 x 64 bit-vector
// map of 3 channels with 1 type-index channel. Every map rounds areas to the nearest texels.
// Header only, so that the fuzz target can use
// it without linking test code.

#include "base/scripting/lua/ScriptClassObject.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/densitymap/DensityMapEntity.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/script/DensityMapFilterLua.h"
#include "engine/script/DensityMapModifierLua.h"
#include "engine/terrain/TerrainDesc.h"
#include "engine/terrain/TerrainLayerTransformGroup.h"
#include "engine/terrain/TerrainTransformGroup.h"

#include <cstdint>
#include <memory>

namespace densityobjects
{
inline DensityMap* newChunkedMap(const char* name, uint32_t numChannels, uint32_t numTypeIndexChannels)
{
    DensityMapDesc desc;
    desc.numChannels = numChannels;
    desc.numTypeIndexChannels = numTypeIndexChannels;
    desc.numCompressionRanges = 1;
    auto* map = new DensityMap(name, ResourceTypeDensityMap, &desc, nullptr);
    map->addReference();
    map->create(64, 64, false);
    return map;
}

inline TerrainLayerTransformGroup* newLayer(const char* name, DensityMap* map, uint32_t offset,
                                            uint32_t numChannels, uint32_t typeIndex, TerrainTransformGroup* terrain)
{
    TerrainDetailLayerDesc desc;
    desc.densityMap = map;
    desc.densityMapChannelOffset = offset;
    desc.numDensityMapChannels = numChannels;
    desc.densityMapTypeIndex = typeIndex;
    return new TerrainLayerTransformGroup(name, desc, terrain, true, nullptr);
}

struct Fixture
{
    Fixture()
    {
        terrain = std::make_unique<TerrainTransformGroup>("terrain", TerrainDesc(), nullptr);
        typedMap = newChunkedMap("typed.bdm", 8, 2);
        plainMap = newChunkedMap("plain.bdm", 4, 0);
        typed.reset(newLayer("typed", typedMap, 2, 4, 3, terrain.get()));
        plain.reset(newLayer("plain", plainMap, 0, 4, 0xFFFFFFFF, terrain.get()));
        bits = std::make_unique<DensityMapEntity>("bits", true);
        DensityMapDesc desc = DensityMapEntity::bitVectorDesc(3);
        desc.numTypeIndexChannels = 1;
        bits->createNew(desc, 64, 64, false);
        // Texel-exact areas: an aligned rectangle covers exactly its texels.
        for (DensityMap* map : {typedMap, plainMap, bits->getDensityMap()})
            map->setPolygonRoundingMode(DensityMap::RoundingNearest);
    }
    ~Fixture()
    {
        typed.reset();
        plain.reset();
        ResourceManager::getInstance().releaseResource(typedMap);
        ResourceManager::getInstance().releaseResource(plainMap);
    }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    std::unique_ptr<TerrainTransformGroup> terrain;
    DensityMap* typedMap = nullptr;
    DensityMap* plainMap = nullptr;
    std::unique_ptr<TerrainLayerTransformGroup> typed;
    std::unique_ptr<TerrainLayerTransformGroup> plain;
    std::unique_ptr<DensityMapEntity> bits;
};

// The script-class instance block of an object, as the call block carries it.
inline ScriptClassObject instanceOf(DensityMapFilterLua* filter)
{
    return ScriptClassObject{filter, DensityMapFilterLua::ClassName};
}
inline ScriptClassObject instanceOf(DensityMapModifierLua* modifier)
{
    return ScriptClassObject{modifier, DensityMapModifierLua::ClassName};
}

inline Value intValue(int32_t v)
{
    Value value{};
    value.setInt(v);
    return value;
}
inline Value floatValue(float v)
{
    Value value{};
    value.setFloat(v);
    return value;
}
inline Value stringValue(const char* s)
{
    Value value{};
    value.setString(s);
    return value;
}
inline Value classValue(ScriptClassObject* instance)
{
    Value value{};
    value.m_type = Value::ClassType;
    value.instance = instance;
    return value;
}
inline Value noValue()
{
    Value value{};
    value.clearType();
    return value;
}
} // namespace densityobjects
