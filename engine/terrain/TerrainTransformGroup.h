#pragma once

#include "engine/resource/Streamable.h"
#include "engine/scene/TransformGroup.h"
#include "engine/scene/UpdateableRendered.h"
#include "engine/terrain/GeoMipMappingTerrain.h"
#include "engine/terrain/TerrainDesc.h"

#include <cstdint>
#include <string>
#include <vector>

class BxMaterial;
class StreamQueue;
class TerrainDetailTransformGroup;
class TerrainMaterial;

// The node of a height-field terrain: it holds the terrain, one patch shape child per patch,
// and the terrain material they share, built when the stream queue reaches the node. While
// effectively visible it keeps the terrain's textures current once per rendered frame.
class TerrainTransformGroup : public TransformGroup, public UpdateableRendered, public Streamable
{
public:
    // The custom shader's names, in the order of the parameter slots.
    enum ShaderSlot : uint32_t
    {
        SlotLodBlendInfos = 0,
        SlotSizeInvSizeScaleXZScaleY,
        SlotPatchOffset,
        SlotLodDiffuseMap,
        SlotHeightMap,
        SlotLodTypeMap,
        SlotLodNormalMap,
        SlotLayerParameters,
        SlotInfoLayerMap,
        NumShaderSlots
    };
    static const char* const ShaderSlotNames[NumShaderSlots];
    static constexpr uint32_t MaxPatchNameLength = 127;
    static constexpr uint32_t MaxMaterialNameLength = 255;

    TerrainTransformGroup(const char* name, const TerrainDesc& desc, StreamQueue* queue);
    ~TerrainTransformGroup() override;

    void notifyStateChanged(uint32_t change, uint32_t source) override;
    void updateRendered(RenderContext* view, RenderStats* stats, float time) override;
    bool stream(IRenderDevice* renderDevice, IAudioDevice* audioDevice, LuaScriptSystem* scriptSystem) override;
    void createMaterial(IRenderDevice* device);
    void lookupShaderParameters();

    const GeoMipMappingTerrain& getTerrain() const { return m_terrain; }
    GeoMipMappingTerrain& getTerrain() { return m_terrain; }
    IPhysicsTerrain* getNodeTerrain() override { return &m_terrain; }
    BxMaterial* getSceneMaterial() const { return m_sceneMaterial; }
    // Null before streaming and for a terrain without a scene material.
    TerrainMaterial* getTerrainMaterial() const { return m_terrainMaterial; }
    // -1 where the custom shader lacks the name.
    int32_t getShaderSlot(ShaderSlot slot) const { return m_slots[slot]; }
    bool isRegisteredForRender() const { return m_registeredForRender; }
    bool getPatchVisibility() const { return m_patchVisibility; }
    const std::string& getLodTypeCacheName() const { return m_lodTypeCacheName; }
    const std::string& getNormalCacheName() const { return m_normalCacheName; }
    const std::string& getHeightMapCopyName() const { return m_heightMapCopyName; }
    // The detail and foliage groups over this terrain, told when the node goes.
    void addDetailGroup(TerrainDetailTransformGroup* group);
    void removeDetailGroup(TerrainDetailTransformGroup* group);

private:
    void releaseTerrainMaterial();

    GeoMipMappingTerrain m_terrain;
    bool m_patchVisibility = true;
    bool m_registeredForRender = false;
    bool m_normalMappingInMaterial = false;
    std::string m_cacheFilenamesPrefix;
    std::string m_lodTypeCacheName;
    std::string m_normalCacheName;
    std::string m_heightMapCopyName;
    BxMaterial* m_sceneMaterial = nullptr;
    TerrainMaterial* m_terrainMaterial = nullptr;
    std::vector<TerrainDetailTransformGroup*> m_detailGroups;
    int32_t m_slots[NumShaderSlots] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
};
