#pragma once

#include "engine/densitymap/DensityMap.h"
#include "engine/entity/Entity.h"
#include "engine/update/Updateable.h"

#include <cstdint>
#include <memory>
#include <string>

class BaseTerrain;
class DomXMLFile;
class TerrainDetailTransformGroup;

// What the updater is built from; zero everywhere to start with. A crop type t is the foliage
// layer of density-map type index t + 1; an entry never added keeps numChannels 0.
struct FieldCropsUpdaterDesc
{
    static constexpr uint32_t MaxCropTypes = 32;

    struct CropType
    {
        int32_t numGrowthStates = 0;
        float growthStateTime = 0.0f;
        uint32_t firstChannel = 0;
        uint32_t numChannels = 0;
        bool resetSpray = false;
        // Negative values are stored as 0.
        int32_t groundChangeState = 0;
        int32_t groundChangeType = 0;
        uint32_t groundChangeMask = 0;
    };

    BaseTerrain* terrain = nullptr;
    DensityMap* cropsMap = nullptr;
    uint32_t maxCropType = 0;
    CropType cropTypes[MaxCropTypes];
    TerrainDetailTransformGroup* ground = nullptr;
    uint32_t sprayChannelOffset = 0;
    uint32_t sprayNumChannels = 0;
    uint32_t groundTypeChannelOffset = 0;
    uint32_t groundTypeNumChannels = 0;
    float cellSizeWorld = 0.0f;
};

// Entity class 47: grows the crops painted into a foliage density map through their growth
// states, a few square cells per frame, and keeps its progress in a small XML file.
class FieldCropsUpdater : public Entity, public Updateable, public DensityMap::DirtyListener
{
public:
    static constexpr uint32_t MaxCropTypes = FieldCropsUpdaterDesc::MaxCropTypes;
    static constexpr uint32_t MaxGrowthStates = 64;
    static constexpr uint32_t MaxStateValue = 63;
    static constexpr uint32_t MaxNextState = 255;
    static constexpr uint32_t DefaultMaxNumCellsPerFrame = 20;
    // A cell changed by others while its type's timer is below this share of the period
    // is left out of that cycle.
    static constexpr float LateChangeFraction = 0.15f;
    static constexpr float MinGrowthStateTime = 0.0001f;

    struct CropType
    {
        uint32_t firstChannel = 0;
        uint32_t numChannels = 0;
        bool resetSpray = false;
        uint32_t groundChangeState = 0;
        uint32_t groundChangeType = 0;
        uint32_t groundChangeMask = 0;
        float growthTimer = 0.0f;
        uint32_t numCellsDone = 0;
        float growthStateTime = 0.0f;
        uint8_t nextState[MaxGrowthStates] = {};
    };

    // Registers with the crops map and the updateable manager; registered as an entity
    // when asked.
    FieldCropsUpdater(const char* name, const FieldCropsUpdaterDesc& desc, bool registered = true);
    ~FieldCropsUpdater() override;

    // Pixels per cell side: the smallest power of two not below the wanted pixels, at
    // least 1 and at most the largest power of two not above the map width.
    static uint32_t computeCellSize(float unitsPerPixel, uint32_t heightMapSize, float cellSizeWorld,
                                    uint32_t mapWidth);

    void update(float dtMs) override;
    void onDensityMapChanged(DensityMap* map, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                             uint32_t changedTypesMask, uint8_t immediate) override;
    void onDensityMapDeleted(DensityMap* map) override;

    void setEnableGrowth(bool enable) { m_enableGrowth = enable; }
    void setIgnoreDensityChanges(bool ignore) { m_ignoreDensityChanges = ignore; }
    void setMaxNumCellsPerFrame(uint32_t count) { m_maxNumCellsPerFrame = count; }
    // Null removes the mask.
    void setGrowthMask(DensityMap* map, uint32_t firstChannel, uint32_t numChannels);
    bool saveStateToFile(const char* path) const;
    bool loadStateFromFile(const char* path);
    // The loaded file's values; true whatever of them was missing.
    bool loadStateFromXML(const DomXMLFile& xml);
    // The file's text, as saveStateToFile writes it; false when the masks do not compress.
    bool buildStateText(std::string& text) const;

    void setGrowthStateTime(uint32_t cropType, float timeMs);
    float getGrowthStateTime(uint32_t cropType) const;
    void setNumGrowthStates(uint32_t cropType, int32_t count);
    void setGrowthNextState(uint32_t cropType, uint32_t state, uint32_t nextState);
    uint32_t getGrowthNextState(uint32_t cropType, uint32_t state) const;

    DensityMap* getCropsMap() const { return m_cropsMap; }
    DensityMap* getGroundMap() const { return m_groundMap; }
    DensityMap* getGrowthMaskMap() const { return m_growthMaskMap; }
    const CropType& getCropType(uint32_t cropType) const { return m_cropTypes[cropType]; }
    uint32_t getMaxCropType() const { return m_maxCropType; }
    uint32_t getCellSize() const { return m_cellSize; }
    uint32_t getNumCellsPerSide() const { return m_numCellsPerSide; }
    uint32_t getNumCells() const { return m_numCellsPerSide * m_numCellsPerSide; }
    uint32_t getMaxNumCellsPerFrame() const { return m_maxNumCellsPerFrame; }
    uint32_t getCurrentCellIndex() const { return m_currentCellIndex; }
    const uint32_t* getCellMasks() const { return m_cellMasks.get(); }
    bool runsGroundSteps() const { return m_groundSteps; }
    // Cells processed by the last update.
    uint32_t getNumCellsProcessed() const { return m_numCellsProcessed; }

private:
    void advanceCell(uint32_t cell, uint32_t work);
    void buildNextStates(uint32_t cropType, int32_t count, bool keepEntryZero);
    void releaseGrowthMask();

    DensityMap* m_cropsMap = nullptr;
    // Holds one reference; null when no ground step runs.
    DensityMap* m_groundMap = nullptr;
    uint32_t m_groundChannelOffset = 0;
    uint32_t m_sprayChannelOffset = 0;
    uint32_t m_sprayNumChannels = 0;
    uint32_t m_groundTypeChannelOffset = 0;
    uint32_t m_groundTypeNumChannels = 0;
    bool m_groundSteps = false;
    uint32_t m_maxCropType = 0;
    CropType m_cropTypes[MaxCropTypes];
    uint32_t m_cropsFirstChannel = 0;
    uint32_t m_cropsNumChannels = 0;
    DensityMap* m_growthMaskMap = nullptr;
    uint32_t m_growthMaskFirstChannel = 0;
    uint32_t m_growthMaskNumChannels = 0;
    std::unique_ptr<uint32_t[]> m_cellMasks;
    uint32_t m_currentCellIndex = 0;
    bool m_enableGrowth = true;
    bool m_ignoreDensityChanges = false;
    uint32_t m_cellSize = 1;
    uint32_t m_numCellsPerSide = 0;
    uint32_t m_maxNumCellsPerFrame = DefaultMaxNumCellsPerFrame;
    uint32_t m_numCellsProcessed = 0;
    bool m_notifyingSelf = false;
};
