#pragma once

#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapFilter.h"
#include "engine/densitymap/DensityMapMultiModifierKernels.h"
#include "engine/densitymap/DensityMapParallelogram.h"

#include <cstdint>
#include <memory>
#include <vector>

class BaseTerrain;
class DensityMapModifierLua;
struct MethodInvocation;

struct DensityMapMultiModifierOperation
{
    uint32_t value = 0;
    int32_t delta = 0;
    int32_t newTypeIndex = -1;
    int32_t returnValueShift = 0;
    DensityMapFilter filter;
    DensityMapFilter mask = absentMask();
    DensityMapFilter mask2 = absentMask();

    static DensityMapFilter absentMask()
    {
        DensityMapFilter f;
        f.typeCompareMode = DensityMapFilter::TypeCompareAlways;
        return f;
    }
};

struct DensityMapMultiModifierEntry
{
    // Null once the map or one of the mask maps is gone: the entry then fails at execute.
    DensityMap* densityMap = nullptr;
    DensityMapParallelogramScan scan;
    uint32_t polygonRoundingMode = 0;
    std::vector<DensityMapMultiModifierOperation> operations;
    DensityMap* maskMap = nullptr;
    DensityMap* mask2Map = nullptr;
    std::unique_ptr<DensityMapMultiOperationList[]> chunkedTypeLists;
    std::unique_ptr<DensityMapMultiOperationList[]> bitVectorTypeLists;
    uint32_t numTypeLists = 0;
};

struct DensityMapMultiModifierGroup
{
    // Compared by address only; world-coordinate updates find the terrain again through
    // terrainLayerId, so a group whose terrain is gone keeps its areas.
    const BaseTerrain* terrain = nullptr;
    uint32_t terrainLayerId = 0;
    std::vector<DensityMapMultiModifierEntry> entries;
};

// The object behind the script class DensityMapMultiModifier: set and add operations
// recorded from script modifiers, grouped by terrain and target map, run by one walk over
// each map's area. It listens for the deletion of every map its entries read.
class DensityMapMultiModifier : public DensityMapMultiModifierKernels, public DensityMap::DeletedListener
{
public:
    static constexpr const char* ClassName = "DensityMapMultiModifier";

    struct Totals
    {
        int32_t sum = 0;
        int32_t numPassedPixels = 0;
        int32_t numPixels = 0;
        int32_t maxPixels = 0;
    };

    DensityMapMultiModifier() = default;
    ~DensityMapMultiModifier() override;
    DensityMapMultiModifier(const DensityMapMultiModifier&) = delete;
    DensityMapMultiModifier& operator=(const DensityMapMultiModifier&) = delete;

    void onDensityMapDeleted(DensityMap* map) override;

    // Argument 1 the modifier, 2 .. 4 the filters. False, nothing recorded, after a report.
    bool addExecute(int32_t delta, uint32_t value, const char* name, const MethodInvocation& invocation);
    // The script methods: addExecuteSet(value, modifier, filters), addExecuteAdd(delta,
    // modifier, filters) (a delta of 0 records nothing), execute(clear) with four results.
    void addExecuteSet(const MethodInvocation& invocation);
    void addExecuteAdd(const MethodInvocation& invocation);
    int32_t execute(MethodInvocation& invocation);

    // Counts of this run only. The clear flag also empties the batch.
    Totals execute(bool clear);

    void updateParallelogramWorldCoords(float startX, float startZ, float widthX, float widthZ, float heightX,
                                        float heightZ, const char* layout);
    void updateParallelogramDensityMapCoords(float startX, float startY, float widthX, float widthY, float heightX,
                                             float heightY, const char* layout);
    void updateParallelogramUVCoords(float startX, float startY, float widthX, float widthY, float heightX,
                                     float heightY, const char* layout);

    // The entry's lists, built afresh; numTypeLists is set.
    static std::unique_ptr<DensityMapMultiOperationList[]> buildTypeLists(DensityMapMultiModifierEntry& entry);

    const std::vector<DensityMapMultiModifierGroup>& getGroups() const { return m_groups; }

private:
    void watch(DensityMap* map);
    void clear();

    std::vector<DensityMapMultiModifierGroup> m_groups;
    // Each map listened to, once.
    std::vector<DensityMap*> m_watched;
};
