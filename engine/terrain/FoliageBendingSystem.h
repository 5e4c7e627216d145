#pragma once

#include "base/math/Vector3.h"
#include "engine/entity/Entity.h"
#include "engine/scene/UpdateableRendered.h"
#include "engine/terrain/DensityAnimationMap.h"

#include <cstdint>
#include <memory>
#include <vector>

class DensityMap;
class DensityMapModifier;
class FoliageTransformGroup;
class TerrainTransformGroup;

// Makes grass and crops bend away from moving objects (class 51). Scripts make one system
// with a fixed table of bending rectangles, each on a transform group, and attach a terrain's
// foliage groups, which register their density maps and the heights of their bendable states.
// Every rendered frame the rectangles are drawn into the density animation map around the
// camera, whose textures the foliage shaders read through the frame view.
class FoliageBendingSystem : public Entity, public UpdateableRendered
{
public:
    static constexpr uint32_t InvalidObject = 0xFFFFFFFFu;

    struct BendingObject
    {
        bool active = false;
        float minX = 0.0f;
        float maxX = 0.0f;
        float y = 0.0f;
        float minZ = 0.0f;
        float maxZ = 0.0f;
        // The node's entity id: scripts may delete the node, which then is skipped.
        uint32_t nodeId = 0;
        Vector3 corners[4];
        Vector3 bboxMin;
        Vector3 bboxMax;
        Vector3 edgeX;
        float recipSqLenEdgeX = 0.0f;
        Vector3 edgeZ;
        float recipSqLenEdgeZ = 0.0f;
        Vector3 planeNormal;
        float planeConstant = 0.0f;
        float sortKey = 0.0f;
    };

    struct FoliageDensityMap
    {
        DensityMap* densityMap = nullptr;
        uint32_t width = 0;
        uint32_t mipLevel = 0;
        const DensityMapModifier* reader = nullptr;
        uint32_t numTypes = 0;
        uint32_t firstStateChannel = 0;
        uint32_t numStateChannels = 0;
        uint32_t numStates = 0;
        std::vector<float> stateHeights;
        // The same heights by the texel's type and state channels (type in the low bits), those
        // of 0 or less as 0: one lookup per texel for the info tiles.
        std::vector<float> texelHeights;
    };

    FoliageBendingSystem(uint32_t maxObjects, float radius);
    ~FoliageBendingSystem() override;

    void addFoliageTransformGroup(FoliageTransformGroup* group);
    // Called by the group's destructor. The registrations are made anew from the groups left.
    void removeFoliageTransformGroup(FoliageTransformGroup* group);
    void addDensityMap(DensityMap* map, const DensityMapModifier* reader, TerrainTransformGroup* terrain);
    void addBendableState(DensityMap* map, uint32_t typeIndex, uint32_t firstChannel, uint32_t numChannels,
                          uint32_t stateValue, float height);
    // Half the animation texel's world size; 0, sizing nothing, before any map is registered.
    float initAnimationMap();
    // The node is held by its entity id.
    uint32_t createRectangle(const Entity* node, float minX, float maxX, float minZ, float maxZ, float y);
    bool destroyObject(uint32_t index);
    // Texels of a map of width maxMapWidth; each registered map is read at its mip level.
    float getAverageFoliageHeight(uint32_t x, uint32_t y, uint32_t width, uint32_t height) const;
    // The same for each texel of the side x side block at (x, y), one texel each, into out
    // (row by row): the info texture's tiles, each map's texels read once.
    void getAverageFoliageHeights(uint32_t x, uint32_t y, uint32_t side, float* out);
    void updateRendered(RenderContext* view, RenderStats* stats, float time) override;

    uint32_t getMaxObjects() const { return m_maxObjects; }
    const BendingObject& getObject(uint32_t index) const { return m_objects[index]; }
    const std::vector<uint32_t>& getActiveObjects() const { return m_activeObjects; }
    const std::vector<FoliageTransformGroup*>& getGroups() const { return m_groups; }
    const std::vector<FoliageDensityMap>& getDensityMaps() const { return m_densityMaps; }
    float getHalfTexelWorldSize() const { return m_halfTexelWorldSize; }
    uint32_t getMaxMapWidth() const { return m_maxMapWidth; }
    float getRadius() const { return m_radius; }
    TerrainTransformGroup* getTerrain() const { return m_terrain; }
    DensityAnimationMap& getAnimationMap() { return m_animationMap; }
    // The order of the last frame's draws, object indices.
    const std::vector<uint32_t>& getDrawOrder() const { return m_drawOrder; }

    // Test hook: an active object taken off the active list behind the system's back.
    void dropFromActiveListForTest(uint32_t index);

private:
    FoliageDensityMap* findMap(const DensityMap* map);
    void computeMipLevels();
    // Updates the object's world corners from its node; false when the node is gone.
    bool updateObject(BendingObject& object);

    std::unique_ptr<BendingObject[]> m_objects;
    std::unique_ptr<BendingObject*[]> m_sortScratch;
    uint32_t m_maxObjects;
    std::vector<uint32_t> m_activeObjects;
    std::vector<uint32_t> m_freeObjects;
    std::vector<FoliageTransformGroup*> m_groups;
    float m_halfTexelWorldSize = 0.0f;
    uint32_t m_maxMapWidth = 0;
    DensityAnimationMap m_animationMap;
    float m_radius;
    TerrainTransformGroup* m_terrain = nullptr;
    std::vector<FoliageDensityMap> m_densityMaps;
    std::vector<uint32_t> m_drawOrder;
    // Scratch of getAverageFoliageHeights.
    std::vector<float> m_sums;
    // Counted in floats, exact far beyond the maps' number, so that the division runs in vectors.
    std::vector<float> m_counts;
    std::vector<uint32_t> m_texels;
    std::vector<float> m_rowHeights;
};
