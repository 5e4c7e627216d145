#pragma once

#include "base/math/Matrix44.h"
#include "base/math/Plane.h"
#include "base/math/Vector3.h"
#include "engine/densitymap/DensityMapModifier.h"
#include "engine/entity/Entity.h"
#include "engine/physics/IPhysicsEntityReport.h"
#include "engine/update/SimpleUpdateable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BaseTerrain;
class DensityMap;
class TerrainTransformGroup;

// Sculpts one terrain for the scripts: areas (parallelograms) are flattened onto their planes
// and the ground around them reshaped within slope and bend limits (mode 0), marked samples
// are blurred (mode 1), or terrain layers are painted (mode 2; mode 0 paints too). A job is
// set up by apply, solved over frames in the simple update list, and ends with one callback.
// The terrain node is looked up by its entity id, so a deleted node ends jobs at once.
class TerrainDeformation : public Entity, public SimpleUpdateable
{
public:
    // code, blocking object's name, user data, volume (modes 0, 1) or painted area (mode 2).
    using Callback = void (*)(uint32_t code, const char* name, void* userData, float value);

    struct Brush
    {
        uint32_t layers[4] = {};
        uint32_t count = 1;
        float noiseScale = 1.0f;
    };

    // In sample space.
    struct Area
    {
        std::unique_ptr<Brush> brush;
        bool blocked = false;
        Vector3 origin;
        Vector3 widthVector;
        Vector3 heightVector;
        Plane plane;
    };

    struct Circle
    {
        std::unique_ptr<Brush> brush;
        float centreX = 0.0f;
        float centreZ = 0.0f;
        float radius = 0.0f;
    };

    struct Sample
    {
        float newHeight = 0.0f;
        float startHeight = 0.0f;
        uint32_t col = 0;
        uint32_t row = 0;
        bool fixed = false;
        bool marked = false;
        bool inArea = false;
        float correction = 0.0f;
        // Towards -x, +x, -z, +z.
        float slopeLimit[4] = {};
        // Along x, along z.
        float bendLimit[2] = {};
    };

    class PhysicsEntityReport : public IPhysicsEntityReport
    {
    public:
        explicit PhysicsEntityReport(TerrainDeformation* deformation) : m_deformation(deformation) {}
        bool onPhysicsEntity(IPhysicsNode* node, uint32_t subShapeIndex) override;

    private:
        TerrainDeformation* m_deformation;
    };

    static constexpr const char* BusyMessage = "Terrain sculpt object is still working";

    explicit TerrainDeformation(TerrainTransformGroup* terrainNode);
    // A running job is cancelled (its callback gets code 4) and leaves the simple list.
    ~TerrainDeformation() override;

    void update(float dtMs) override;

    void enableDeformationMode() { m_mode = 0; }
    void enableSmoothingMode() { m_mode = 1; }
    void enablePaintingMode() { m_mode = 2; }
    void setSmoothingAmount(float amount) { m_smoothingAmount = amount; }
    // Refused while a job runs: the job's brush grid points at the shapes' brushes.
    void clearAreas();
    // World space.
    void addArea(std::unique_ptr<Brush> brush, bool blocked, float x, float y, float z, float widthX, float widthY,
                 float widthZ, float heightX, float heightY, float heightZ);
    // Sample space.
    void addLocalArea(std::unique_ptr<Brush> brush, bool blocked, const Vector3& origin, const Vector3& widthVector,
                      const Vector3& heightVector);
    void addCircle(std::unique_ptr<Brush> brush, float x, float z, float radius);
    void addLocalCircle(std::unique_ptr<Brush> brush, float centreX, float centreZ, float radius);
    void setOutsideAreaBrush(std::unique_ptr<Brush> brush) { m_outsideAreaBrush = std::move(brush); }
    void setOutsideAreaConstraints(float outsideDistance, float maxSlope, float maxBendAngle);
    uint32_t getBlockedAreaMapSize() const { return m_heightMapSize > 0 ? m_heightMapSize - 1 : 0; }
    bool setBlockedAreaMap(DensityMap* map, uint32_t channel);
    void setBlockedAreaMaxDisplacement(float d) { m_blockedAreaMaxDisplacement = d; }
    void setDynamicObjectCollisionMask(uint32_t mask) { m_dynamicObjectCollisionMask = mask; }
    void setDynamicObjectMaxDisplacement(float d) { m_dynamicObjectMaxDisplacement = d; }

    void apply(bool testOnly, Callback callback, void* userData);
    void cancel();
    void writeBlockedAreas(uint32_t value);

    // The job's stages; public for the solver's tests and benchmark.
    void initLimits();
    void relaxStep();
    uint32_t smooth();
    void finish(uint32_t code);
    void checkDynamicObjects();
    void checkShape(IPhysicsNode* node);
    void assignBrushes();
    // Adds the painted area to value in painting mode.
    void paintLayers(BaseTerrain& terrain, float& value);
    void notifyDetailLayers(TerrainTransformGroup& node);

    uint32_t getMode() const { return m_mode; }
    float getOutsideDistance() const { return m_outsideDistance; }
    float getMaxSlope() const { return m_maxSlope; }
    float getMaxBendAngle() const { return m_maxBendAngle; }
    float getSmoothingAmount() const { return m_smoothingAmount; }
    float getBlockedAreaMaxDisplacement() const { return m_blockedAreaMaxDisplacement; }
    float getDynamicObjectMaxDisplacement() const { return m_dynamicObjectMaxDisplacement; }
    uint32_t getDynamicObjectCollisionMask() const { return m_dynamicObjectCollisionMask; }
    uint32_t getTexelsPerCell() const { return m_texelsPerCell; }
    DensityMap* getBlockedAreaMap() const { return m_blockedAreaMap ? m_blockedAreaMap->densityMap : nullptr; }
    uint32_t getBlockedAreaChannel() const { return m_blockedAreaChannel; }
    uint32_t getTerrainNodeId() const { return m_terrainNodeId; }
    bool isBusy() const { return m_busy; }
    uint32_t getIteration() const { return m_iteration; }
    float getCheckpointError() const { return m_checkpointError; }
    float getBestError() const { return m_bestError; }
    uint32_t getResultCode() const { return m_resultCode; }
    uint32_t getJobWidth() const { return m_width; }
    uint32_t getJobHeight() const { return m_height; }
    uint32_t getJobX0() const { return m_x0; }
    uint32_t getJobZ0() const { return m_z0; }
    Sample* getSamples() { return m_samples.get(); }
    const std::vector<Area>& getAreas() const { return m_areas; }
    const std::vector<Circle>& getCircles() const { return m_circles; }

private:
    TerrainTransformGroup* findTerrainNode() const;
    Matrix44 worldToTerrain() const;
    Sample& at(int64_t j, int64_t i);
    bool readBlockedBit(uint32_t column, uint32_t row) const;
    void markAroundCell(uint32_t c, uint32_t r);
    void texelRectLocal(float& sx, float& ex, float& sz, float& ez) const;

    uint32_t m_mode = 0;
    uint32_t m_terrainNodeId = 0;
    uint32_t m_heightMapSize = 0;
    float m_halfHeightMapSize = 0.0f;
    float m_unitsPerPixel = 1.0f;
    float m_texelWorldSize = 0.0f;
    uint32_t m_weightMapSize = 0;
    uint32_t m_texelsPerCell = 0;
    uint32_t m_dynamicObjectCollisionMask = 0x000FFFDF;
    float m_dynamicObjectMaxDisplacement = 0.03f;
    std::vector<Area> m_areas;
    std::vector<Circle> m_circles;
    std::unique_ptr<Brush> m_outsideAreaBrush;
    float m_outsideDistance = 8.0f;
    float m_maxSlope = 1.0f;
    float m_maxBendAngle = 0.39269909f;
    // Forgets the map when it is deleted; none without a map.
    std::unique_ptr<DensityMapModifier> m_blockedAreaMap;
    float m_blockedAreaMaxDisplacement = 0.001f;
    uint32_t m_blockedAreaChannel = 0;
    float m_smoothingAmount = 1.0f;
    bool m_writeHeights = false;
    bool m_writeLayers = false;
    Callback m_callback = nullptr;
    void* m_userData = nullptr;
    // The mode of the running job, which holds until it ends.
    uint32_t m_jobMode = 0;
    uint32_t m_x0 = 0, m_z0 = 0;
    uint32_t m_texelX0 = 0, m_texelZ0 = 0;
    uint32_t m_width = 0, m_height = 0;
    std::unique_ptr<Sample[]> m_samples;
    uint32_t m_texelWidth = 0, m_texelHeight = 0;
    std::unique_ptr<const Brush*[]> m_brushes;
    bool m_busy = false;
    uint32_t m_iteration = 0;
    float m_checkpointError = 0.0f;
    float m_bestError = 999.0f;
    uint32_t m_resultCode = 0;
    std::string m_blockingObjectName;
    float m_minHeight = 0.0f;
    float m_texelOriginX = 0.0f, m_texelOriginZ = 0.0f;
    float m_texelStepX = 0.0f, m_texelStepZ = 0.0f;
};
