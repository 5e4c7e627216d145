#pragma once

#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapFilter.h"
#include "engine/densitymap/DensityMapParallelogram.h"

#include <cstdint>

class BaseTerrain;
struct MethodInvocation;
struct Value;

// The object behind the script class DensityMapModifier: a target channel range of one map,
// an area of it, the rounding of that area to texels, the type index written and a shift of
// summed values. It listens for its map's end, after which its operations report the
// missing map and give zeros. For world coordinates it finds its terrain again, through the
// detail layer it was reset from, at every call.
class DensityMapModifierLua : public DensityMap::DeletedListener
{
public:
    static constexpr const char* ClassName = "DensityMapModifier";

    DensityMapModifierLua();
    ~DensityMapModifierLua() override;
    DensityMapModifierLua(const DensityMapModifierLua&) = delete;
    DensityMapModifierLua& operator=(const DensityMapModifierLua&) = delete;

    void onDensityMapDeleted(DensityMap* map) override;

    // From the id of a terrain detail layer or a bit-vector map entity. False, the object
    // unchanged, after reporting why not. The parallelogram stays.
    bool resetDensityMapAndChannels(const Value& entityId, const Value& firstChannel, const Value& numChannels);
    // Floats in terrain world units; a layout word whose second (third) character is 'p'
    // gives the width (height) as a point. False without a terrain.
    bool setParallelogramWorldCoords(float startX, float startZ, float widthX, float widthZ, float heightX,
                                     float heightZ, const char* layout);
    // Start, width vector, height vector as x, z pairs; false, out untouched, without a terrain.
    bool getParallelogramWorldCoords(float out[6]);
    void setPolygonRoundingMode(const char* word);
    void setNewTypeIndexMode(const char* word);

    // The main filter (a supplied one on the target range, else the default) and up to two
    // masks from arguments first .. first + 2. False after reporting the fault and the call stack.
    bool collectFilters(const MethodInvocation& invocation, int32_t first, const char* name,
                        const DensityMapFilter*& mainFilter, const DensityMapFilter*& mask,
                        const DensityMapFilter*& mask2) const;

    // The script operations: their arguments from the call block, results as integers in its
    // result slots. Each returns its number of results: 0 when the filters were refused.
    // get: sum, passed, pixels; set (value, filters): sum, passed, pixels; add (delta,
    // filters): sum, passed, netChange, pixels; setType (filters): passed, pixels.
    int32_t executeGet(MethodInvocation& invocation) const;
    int32_t executeSet(MethodInvocation& invocation) const;
    int32_t executeAdd(MethodInvocation& invocation) const;
    int32_t executeSetType(MethodInvocation& invocation) const;
    // Texels of the area under the rounding mode, whatever the filters; 0 without a map.
    uint32_t executeGetArea() const;

    // The terrain of the detail layer the object was reset from, while both exist.
    const BaseTerrain* getTerrain() const;

    DensityMap* densityMap = nullptr;
    DensityMapParallelogram parallelogram;
    uint32_t polygonRoundingMode = 0;
    // The detail layer the object was reset from; 0 for none.
    uint32_t terrainLayerId = 0;
    int32_t newTypeIndex = 0;
    uint32_t layerTypeIndex = 0;
    int32_t returnValueShift = 0;
    uint32_t firstChannel = 0;
    uint32_t numChannels = 0;
    uint32_t channelOffset = 0;
    DensityMapFilter defaultFilter;

private:
    // The prepared scan of the parallelogram over the map; empty without a map.
    DensityMapParallelogramScan makeScan() const;
};
