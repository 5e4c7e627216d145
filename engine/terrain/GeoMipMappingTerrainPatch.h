#pragma once

#include "engine/resource/Streamable.h"
#include "engine/scene/DynamicGeometry.h"

#include <cstdint>
#include <memory>

class GeoMipMappingTerrain;

// One square patch of a geo-mip-mapped terrain: no vertex data of its own (all patches share
// the terrain's grid and strips), only its place in the patch grid, its neighbours and its
// bounds in terrain-local coordinates.
class GeoMipMappingTerrainPatch : public DynamicGeometry, public Streamable
{
public:
    // Position only.
    static constexpr int32_t AttributeMask = 1;
    // Neighbour slots.
    static constexpr uint32_t NeighbourMinusZ = 0;
    static constexpr uint32_t NeighbourPlusZ = 1;
    static constexpr uint32_t NeighbourPlusX = 2;
    static constexpr uint32_t NeighbourMinusX = 3;

    GeoMipMappingTerrainPatch(const char* name, GeoMipMappingTerrain* terrain, uint32_t x, uint32_t z,
                              StreamQueue* queue);
    ~GeoMipMappingTerrainPatch() override;

    void draw(const GeometryDrawArgs& args) override;
    void drawInstanced(const GeometryDrawArgs& args, uint32_t instanceCount) override;
    bool supportsInstancing() const override { return true; }
    bool stream(IRenderDevice* renderDevice, IAudioDevice* audioDevice, LuaScriptSystem* scriptSystem) override;

    // 0 is the finest; numLods is reached at maxLodDistance x scale beyond 0.9 x the radius.
    uint32_t computeLodLevel(float viewerX, float viewerY, float viewerZ, float scale) const override;
    // The LODs of the neighbours coarser than ownLod, a byte each: 0 x - 1, 1 x + 1, 2 z - 1, 3 z + 1.
    uint32_t computeNeighbourLods(uint32_t ownLod, bool forceFinest, float viewerX, float viewerY, float viewerZ,
                                  float scale) const override;

    // The strip of a P x P grid at the LOD: rows joined by degenerate triangles, every cell cut
    // from (x + s, z) to (x, z + s). Returns the index count; out gets the indices.
    static uint32_t buildStripIndices(uint32_t lod, uint32_t patchSize, std::unique_ptr<uint16_t[]>& out);

    // Bounds from the samples, once the height map is applied.
    void build() { updateBounds(); }
    // Bounds again after a height edit, and the shapes told.
    void refresh();

    // The patch that draws for this one (patch (0, 0) of the grid).
    void setSharedPatch(GeoMipMappingTerrainPatch* shared) { setPatchPlace(shared, m_x, m_z, getPatchSize()); }
    void setNeighbour(uint32_t slot, GeoMipMappingTerrainPatch* patch) { m_neighbours[slot] = patch; }
    GeoMipMappingTerrainPatch* getNeighbour(uint32_t slot) const { return m_neighbours[slot]; }
    uint32_t getX() const { return m_x; }
    uint32_t getZ() const { return m_z; }
    GeoMipMappingTerrain* getTerrain() const { return m_terrain; }
    const Vector3& getCenter() const { return m_center; }
    float getRadius() const { return m_radius; }

private:
    void updateBounds();
    // The index buffer entry the draw uses, or null when the terrain has no device objects.
    bool bind(const GeometryDrawArgs& args, uint32_t& indexCount) const;

    GeoMipMappingTerrain* m_terrain;
    GeoMipMappingTerrainPatch* m_neighbours[4] = {};
    uint32_t m_x;
    uint32_t m_z;
    // A copy of the bounding sphere's, read by the LOD selection without a virtual call.
    Vector3 m_center;
    float m_radius = 0.0f;
};
