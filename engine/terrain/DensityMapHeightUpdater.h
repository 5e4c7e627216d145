#pragma once

#include "engine/densitymap/DensityMap.h"
#include "engine/entity/Entity.h"
#include "engine/terrain/DensityMapHeightTypes.h"
#include "engine/terrain/DensityMapHeightWindow.h"

#include <cstdint>
#include <utility>
#include <vector>

class BaseTerrain;
class BitVector;
class TerrainLayerTransformGroup;

// A world parallelogram that keeps heaps out (or, pass-through, lets the spreading go on
// under it without material landing there).
struct DensityMapHeightOcclusionArea
{
    float x, y, z;
    float edge1X, edge1Y, edge1Z;
    float edge2X, edge2Y, edge2Z;
    bool passThrough;
};

// Entity class 49: keeps heaps of loose material, one material per height type, in the height
// channels of a terrain detail layer's density map, with the type in a channel group of its
// own. Material moves one level at a time, breadth-first from where it is dropped, never
// steeper than its height type allows.
//
// The layer and the collision map are found again by entity id at every call: a gone layer
// makes every call do nothing and return 0, a gone collision map (or one of another size)
// counts as none. The height map itself stays alive through the updater's reference.
class DensityMapHeightUpdater : public Entity, public DensityMap::DirtyListener
{
public:
    static constexpr uint32_t MaxTypeChannels = 7;
    // Cell codes hold levels in 10 bits: layers with more height channels are only queried.
    static constexpr uint32_t MaxHeightChannels = 10;

    DensityMapHeightUpdater(const char* name, TerrainLayerTransformGroup* layer, uint32_t typeFirstChannel,
                            uint32_t typeNumChannels, bool registered = true);
    ~DensityMapHeightUpdater() override;

    void onDensityMapChanged(DensityMap*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint8_t) override {}
    void onDensityMapDeleted(DensityMap*) override {}

    // Angle in radians, values 2 to 4 in world height units; previousType -1 for none.
    void setHeightTypeProperties(uint32_t heightType, int32_t previousType, float maxSlopeAngle, float value1,
                                 float value2, float value3, float value4);
    void initHeightTypeProperties(bool force);
    // collisionMapId names a bit-vector map entity (DensityMapEntity) with 2 bits per pixel;
    // 0 removes the map. Another id removes it too and logs; a map of the wrong size is
    // refused and the old one stays.
    bool setCollisionMap(uint32_t collisionMapId, bool apply);

    uint32_t getHeightTypeAtWorldPos(float x, float y, float z, float radius);
    uint32_t getHeightTypeAtWorldLine(float x1, float y1, float z1, float x2, float y2, float z2, float radius);
    // The terrain height under the position, and 0.
    std::pair<float, float> getCollisionHeightAtWorldPos(float x, float y, float z);

    // Amounts and results in world height units, negative amounts remove; radii in world units.
    // The result is what moved (or, without commit, would have moved).
    float addHeightAtWorldPos(uint32_t heightType, bool capToPosition,
                              const std::vector<DensityMapHeightOcclusionArea>& areas, bool commit, float x, float y,
                              float z, float amount, float dropRadius, float radius);
    // Continues along the line where the previous call stopped: startIndex in and out.
    float addHeightAtWorldLine(uint32_t heightType, bool capToLine,
                               const std::vector<DensityMapHeightOcclusionArea>& areas, uint32_t& startIndex,
                               bool commit, float x1, float y1, float z1, float x2, float y2, float z2, float amount,
                               float dropRadius, float radius);
    float smoothHeightAtWorldPos(uint32_t heightType, const std::vector<DensityMapHeightOcclusionArea>& areas,
                                 float x, float y, float z, float amount, float pickRadius, float radius,
                                 float spreadRadius);

    // The one list of areas shared by every height updater; the next edit's caller takes it.
    static void addOcclusionArea(const DensityMapHeightOcclusionArea& area);
    static std::vector<DensityMapHeightOcclusionArea> takeOcclusionAreas();
    static size_t getNumOcclusionAreas();

    DensityMap* getHeightMap() const { return m_map; }
    const DensityMapHeightChannels& getChannels() const { return m_channels; }
    uint32_t getMaxLevel() const { return m_maxLevel; }
    const DensityMapHeightTypes& getHeightTypes() const { return m_types; }
    uint32_t getCollisionMapId() const { return m_collisionMapId; }

private:
    // What one call works on; invalid when the layer, its terrain or the map is gone.
    struct Frame
    {
        TerrainLayerTransformGroup* layer = nullptr;
        const BaseTerrain* terrain = nullptr;
        uint32_t width = 0;
        bool valid() const { return layer != nullptr; }
        // A world radius in map pixels.
        uint32_t pixelRadius(float radius) const;
    };
    Frame frame() const;
    const BitVector* collisionBits() const;
    bool canEdit(const Frame& f, uint32_t heightType) const;
    void toMap(const Frame& f, float x, float y, float z, float& px, float& py) const;
    // The pixel nearest a world position; false off any reachable pixel.
    bool pixelAt(const Frame& f, float x, float y, float z, int32_t& cx, int32_t& cy) const;
    uint32_t typeAt(int64_t x, int64_t y, uint32_t width) const;
    uint32_t typeInRings(int32_t x, int32_t y, uint32_t fromRadius, uint32_t toRadius, uint32_t width) const;
    int32_t levelsOf(float amount) const;
    float amountOf(int32_t levels) const;
    uint32_t ringCount(const Frame& f, uint32_t pixelRadius, float radius) const;
    void fillWindow(const Frame& f, DensityMapHeightWindow& w, uint32_t heightType,
                    const std::vector<DensityMapHeightOcclusionArea>& areas) const;
    float terrainUpHeight(const Frame& f, float x, float y, float z) const;
    uint16_t capAt(const Frame& f, int64_t mapX, int64_t mapY, float height) const;

    uint32_t m_layerId = 0;
    DensityMap* m_map = nullptr;
    DensityMapHeightChannels m_channels{};
    float m_maxHeight = 0.0f;
    uint32_t m_maxLevel = 0;
    DensityMapHeightTypes m_types;
    uint32_t m_collisionMapId = 0;
};
