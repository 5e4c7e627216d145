#pragma once

#include "engine/densitymap/DensityMap.h"
#include "engine/entity/Entity.h"
#include "engine/update/Updateable.h"

#include <cstdint>
#include <string>

class DensityMapModifier;
class DomXMLFile;
class TerrainDetailTransformGroup;

// What the script function builds an updater from; the bounds go to all 64 entries.
struct TerrainDetailUpdaterDesc
{
    TerrainDetailTransformGroup* terrainDetail = nullptr;
    uint32_t firstChannel = 0;
    uint32_t numChannels = 0;
    int32_t maxValue = 0;
    int32_t minValue = 0;
    int32_t deltaValue = 0;
    uint32_t conditionFirstChannel = 0;
    uint32_t conditionNumChannels = 0;
    uint32_t conditionMinValue = 0;
    float updateCycleTime = 0.0f;
};

// Entity class 44: once per cycle adds a delta to a channel range of every pixel of a detail
// layer's density map, clamped to bounds an update-mask map may select, optionally only where
// a condition channel range reaches a threshold. The cycle's cells are spread evenly over the
// frames; the progress goes to and comes from a small XML state file.
//
// Neither the layer nor the mask map is referenced: the layer is found again by its entity id
// at each update (nothing happens once it is gone), and a mask map whose storage goes is
// forgotten.
class TerrainDetailUpdater : public Entity, public Updateable, public DensityMap::DeletedListener
{
public:
    static constexpr uint32_t NumBounds = 64;
    static constexpr uint32_t MaxUpdateMaskChannels = 6;
    // A pass finishes after about three quarters of the cycle.
    static constexpr float CellsPerMsFactor = 1.33f;

    TerrainDetailUpdater(const char* name, const TerrainDetailUpdaterDesc& desc, bool registered);
    ~TerrainDetailUpdater() override;

    void update(float dtMs) override;
    void onDensityMapDeleted(DensityMap* map) override;

    // The remaining time keeps its share of the cycle.
    void setUpdateCycleTime(float t);
    void setUpdateDeltaValue(int32_t v) { m_deltaValue = v; }
    // Null removes the mask; more than 6 channels are clamped with a warning.
    void setUpdateMask(DensityMap* map, uint32_t firstChannel, uint32_t numChannels);
    // Indices of 64 or more are ignored.
    void setUpdateMinMaxValue(uint32_t index, int32_t minValue, int32_t maxValue);

    // Written beside the path and renamed over it: a failed save leaves the old file whole.
    bool saveStateToFile(const char* path) const;
    // A file that cannot be read or parsed changes nothing.
    bool loadStateFromFile(const char* path);
    // Missing and non-finite values keep the members' values.
    void loadStateFromXML(const DomXMLFile& xml);
    // The state file's text, numbers in the C locale.
    std::string buildStateText() const;

    // Null once the layer is gone.
    TerrainDetailTransformGroup* getTerrainDetail() const;
    uint32_t getCellsPerSide() const { return m_cellsPerSide; }
    int32_t getMinValue(uint32_t index) const { return index < NumBounds ? m_minValue[index] : 0; }
    int32_t getMaxValue(uint32_t index) const { return index < NumBounds ? m_maxValue[index] : 0; }
    int32_t getDeltaValue() const { return m_deltaValue; }
    float getCurrentUpdateTime() const { return m_currentUpdateTime; }
    float getUpdateCycleTime() const { return m_updateCycleTime; }
    int32_t getCurrentUpdateIndex() const { return m_currentUpdateIndex; }
    float getNumCellsToUpdate() const { return m_numCellsToUpdate; }
    float getCellsPerMs() const { return m_cellsPerMs; }
    DensityMap* getUpdateMask() const { return m_updateMask; }
    uint32_t getUpdateMaskFirstChannel() const { return m_updateMaskFirstChannel; }
    uint32_t getUpdateMaskNumChannels() const { return m_updateMaskNumChannels; }

private:
    void computeCellsPerMs();
    // Applies the delta to the pixels of density cell i; true when one changed.
    bool updateCell(TerrainDetailTransformGroup& group, const DensityMapModifier& mask, uint32_t i);

    uint32_t m_terrainDetailId = 0;
    uint32_t m_cellsPerSide = 0;
    uint32_t m_conditionFirstChannel;
    uint32_t m_conditionNumChannels;
    uint32_t m_conditionMinValue;
    uint32_t m_firstChannel;
    uint32_t m_numChannels;
    int32_t m_minValue[NumBounds];
    int32_t m_maxValue[NumBounds];
    int32_t m_deltaValue;
    float m_currentUpdateTime;
    float m_updateCycleTime;
    int32_t m_currentUpdateIndex = -1;
    float m_numCellsToUpdate = 0.0f;
    float m_cellsPerMs = 0.0f;
    DensityMap* m_updateMask = nullptr;
    uint32_t m_updateMaskFirstChannel = 0;
    uint32_t m_updateMaskNumChannels = 0;
};
