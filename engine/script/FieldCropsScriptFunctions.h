#pragma once

#include "engine/densitymap/DensityMapModifier.h"
#include "engine/densitymap/FieldCropsQuery.h"
#include "engine/script/ReflectionAndScriptBinding.h"
#include "engine/terrain/FieldCropsUpdater.h"

#include <cstdint>
#include <memory>
#include <vector>


// Field crops from scripts: the entity methods of a FieldCropsUpdater, the script class
// FieldCropsUpdaterConstructor that builds one, and FieldCropsQuery, which counts the texels
// of an area whose ground and crops pass its tests. Layers are kept by entity id and their
// maps by reference, so that a script deleting a layer in between leaves nothing dangling.
namespace FieldCropsScriptFunctions
{
extern const MethodDeclaration setCropsEnableGrowth;
extern const MethodDeclaration setCropsIgnoreDensityChanges;
extern const MethodDeclaration setCropsMaxNumCellsPerFrame;
extern const MethodDeclaration setCropsGrowthMask;
extern const MethodDeclaration saveCropsGrowthStateToFile;
extern const MethodDeclaration loadCropsGrowthStateFromFile;
extern const MethodDeclaration getCropsGrowthStateTime;
extern const MethodDeclaration setCropsGrowthStateTime;
extern const MethodDeclaration setCropsNumGrowthStates;
extern const MethodDeclaration setCropsGrowthNextState;
extern const MethodDeclaration getCropsGrowthNextState;
extern const MethodDeclaration FieldCropsUpdaterConstructorNew;
extern const MethodDeclaration FieldCropsQueryNew;

// The settings finalize hands to the updater, with the foliage and ground as entity ids.
struct UpdaterConstruction
{
    UpdaterConstruction() = default;
    ~UpdaterConstruction();
    UpdaterConstruction(const UpdaterConstruction&) = delete;
    UpdaterConstruction& operator=(const UpdaterConstruction&) = delete;

    // The foliage last added: its terrain is looked up again at finalize.
    uint32_t lastFoliageId = 0;
    // One reference held.
    DensityMap* cropsMap = nullptr;
    bool anyCropType = false;
    FieldCropsUpdaterDesc desc;
    uint32_t groundId = 0;
};

// A set of allowed values (0 .. 63) of one ground channel range.
struct GroundTest
{
    uint64_t values = 0;
    uint32_t firstChannel = 0;
    uint32_t mask = 0;
};

struct QueryCropMap
{
    // One reference held; the handle reads it.
    DensityMap* map = nullptr;
    std::unique_ptr<DensityMapModifier> handle;
};

class CropsQuery
{
public:
    explicit CropsQuery(uint32_t groundId) : m_groundId(groundId) {}
    ~CropsQuery();
    CropsQuery(const CropsQuery&) = delete;
    CropsQuery& operator=(const CropsQuery&) = delete;

    void addGroundValue(bool required, int32_t minValue, int32_t maxValue, uint32_t firstChannel,
                        uint32_t numChannels);
    void addCropType(bool required, uint32_t foliageId, uint32_t minState, uint32_t maxState,
                     uint32_t stateFirstChannel, uint32_t stateNumChannels, uint32_t groundFirstChannel,
                     uint32_t groundNumChannels);
    // The area in terrain-centred world units; passed and counted texels. A ground layer that
    // is gone gives 0, 0.
    void getParallelogram(float x, float z, float wx, float wz, float hx, float hz, bool clear, uint32_t& passed,
                          uint32_t& pixels);
    void clear();

    const std::vector<GroundTest>& getRequiredGround() const { return m_required; }
    const std::vector<GroundTest>& getProhibitedGround() const { return m_prohibited; }
    uint32_t getNumCropMaps() const { return uint32_t(m_maps.size()); }

private:
    // At least one required ground test passes (when there is one) and no prohibited one.
    bool groundPasses(uint32_t value) const;
    uint32_t m_groundId = 0;
    std::vector<GroundTest> m_required;
    std::vector<GroundTest> m_prohibited;
    bool m_hasRequiredCrops = false;
    std::vector<QueryCropMap> m_maps;
    std::vector<FieldCropsQueryCropMap> m_records;
};
} // namespace FieldCropsScriptFunctions

SCRIPT_DECLARE_ENTRY(setCropsEnableGrowth);
SCRIPT_DECLARE_ENTRY(setCropsIgnoreDensityChanges);
SCRIPT_DECLARE_ENTRY(setCropsMaxNumCellsPerFrame);
SCRIPT_DECLARE_ENTRY(setCropsGrowthMask);
SCRIPT_DECLARE_ENTRY(saveCropsGrowthStateToFile);
SCRIPT_DECLARE_ENTRY(loadCropsGrowthStateFromFile);
SCRIPT_DECLARE_ENTRY(getCropsGrowthStateTime);
SCRIPT_DECLARE_ENTRY(setCropsGrowthStateTime);
SCRIPT_DECLARE_ENTRY(setCropsNumGrowthStates);
SCRIPT_DECLARE_ENTRY(setCropsGrowthNextState);
SCRIPT_DECLARE_ENTRY(getCropsGrowthNextState);

SCRIPT_DECLARE_ENTRY(FieldCropsUpdaterConstructor_new);
SCRIPT_DECLARE_ENTRY(FieldCropsUpdaterConstructor_gc);
SCRIPT_DECLARE_METHOD(FieldCropsUpdaterConstructor, addCropType);
SCRIPT_DECLARE_METHOD(FieldCropsUpdaterConstructor, setGroundTerrainDetail);
SCRIPT_DECLARE_METHOD(FieldCropsUpdaterConstructor, finalize);

SCRIPT_DECLARE_ENTRY(FieldCropsQuery_new);
SCRIPT_DECLARE_ENTRY(FieldCropsQuery_gc);
SCRIPT_DECLARE_METHOD(FieldCropsQuery, addRequiredGroundValue);
SCRIPT_DECLARE_METHOD(FieldCropsQuery, addProhibitedGroundValue);
SCRIPT_DECLARE_METHOD(FieldCropsQuery, addRequiredCropType);
SCRIPT_DECLARE_METHOD(FieldCropsQuery, addProhibitedCropType);
SCRIPT_DECLARE_METHOD(FieldCropsQuery, getParallelogram);
