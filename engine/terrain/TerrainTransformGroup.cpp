/*
 * Builds the node of a height-field terrain, gives its patches one shared material and keeps that
 * material current. The constructor loads height map, caches and layers, inserts the patches and
 * enters the stream queue last; stream then builds the material, using the shader slots that
 * lookupShaderParameters found before. While the node is visible, updateRendered refreshes
 * textures and blend distances, and rebuilds the material when the normal mapping setting changes.
 * Without a loaded height map the constructor stops early: no patches are made and the queue is
 * not entered.
 */
#include "engine/terrain/TerrainTransformGroup.h"

#include "base/io/FileManager.h"
#include "engine/entity/EntityClassId.h"
#include "engine/material/BxMaterial.h"
#include "engine/material/CustomShader.h"
#include "engine/material/MaterialManager.h"
#include "engine/profile/HardwareScalability.h"
#include "engine/render/RenderContext.h"
#include "engine/render/Texture.h"
#include "engine/resource/StreamQueue.h"
#include "engine/scene/UpdateableRenderedManager.h"
#include "engine/terrain/GeoMipMappingTerrainPatch.h"
#include "engine/terrain/TerrainLoadSettings.h"
#include "engine/terrain/TerrainMaterial.h"
#include "engine/terrain/TerrainDetailTransformGroup.h"
#include "engine/terrain/TerrainPatchShape.h"

#include <algorithm>
#include <cstdio>
#include <memory>

// The order must follow ShaderSlot, whose values index this table. The first three names are
// looked up as parameters and the rest as textures, so a new name has to go into the right part.
const char* const TerrainTransformGroup::ShaderSlotNames[NumShaderSlots] = {
    "terrainLodBlendInfos", "terrainSizeInvSizeScaleXZScaleY", "terrainPatchOffset", "lodDiffuseMap",
    "terrainHeightMap", "lodTypeMap", "lodNormalMap", "layerParameters", "infoLayerMap"};

namespace
{
// Read afresh on each call, so that updateRendered can notice a setting changed after the material
// was built.
bool terrainNormalMapping()
{
    return HardwareScalability::getCurrent().settings.hasTerrainNormalMapping;
}
} // namespace

TerrainTransformGroup::TerrainTransformGroup(const char* name, const TerrainDesc& desc, StreamQueue* queue)
    : TransformGroup(name), Streamable(nullptr), m_terrain(queue)
{
    using namespace TerrainLoadSettings;
    addClassId(EntityClassId::TerrainTransform);
    m_cacheFilenamesPrefix = desc.cacheFilenamesPrefix;
    m_lodTypeCacheName = m_cacheFilenamesPrefix + ".lod.type.cache";
    m_normalCacheName = m_cacheFilenamesPrefix + ".nmap.cache";
    m_heightMapCopyName = m_cacheFilenamesPrefix + ".heightmap.png";
    m_sceneMaterial = desc.material;
    if (m_sceneMaterial != nullptr)
        m_sceneMaterial->addReference();
    const std::string loadDir = getDirectory();
    const uint32_t flags = getFlags();
    if (desc.heightMapPath.empty())
        return;

    // A savegame of an unchanged terrain holds no copy: its failed load would drop the samples.
    bool loaded = false;
    // The load directory is joined as it stands, so it must bring its own trailing separator.
    const std::string copy = loadDir + m_heightMapCopyName;
    if ((flags & HeightMapUseLoadDir) != 0 && !loadDir.empty() && FileManager::getInstance().fileExists(copy.c_str()))
        loaded = m_terrain.loadHeightMapFiles(desc.heightMapPath.c_str(), copy.c_str());
    else
        loaded = m_terrain.loadHeightMapFiles(desc.heightMapPath.c_str(), nullptr);
    if (!loaded)
        return;

    m_terrain.setHeightScale(desc.heightScale);
    m_terrain.setUnitsPerPixel(desc.unitsPerPixel);
    m_terrain.setLodBlendStart(desc.lodBlendStart);
    m_terrain.setLodBlendEnd(desc.lodBlendEnd);
    m_terrain.setLodBlendStartDynamic(desc.lodBlendStartDynamic);
    m_terrain.setLodBlendEndDynamic(desc.lodBlendEndDynamic);
    m_terrain.createPatches(desc.patchSize, queue);

    // The cache name follows the stem directly: directory "maps/", stem "valley" and prefix "_t"
    // give "maps/valley_t.lod.type.cache". In the load directory the file goes by the cache name
    // alone, here "_t.lod.type.cache".
    const std::string sceneCachePath = desc.sceneDirectory + desc.sceneFileStem;
    bool lodTypeMapLoaded = false;
    if ((flags & TextureCache) != 0) {
        const std::string overriding = loadDir + m_lodTypeCacheName;
        const bool useLoadDir = (flags & TextureCacheUseLoadDir) != 0 && !loadDir.empty();
        lodTypeMapLoaded = m_terrain.loadLodTypeMap((sceneCachePath + m_lodTypeCacheName).c_str(),
                                                    useLoadDir ? overriding.c_str() : nullptr,
                                                    (flags & LodTextureCache) != 0);
    }
    bool lodNormalMapLoaded = false;
    if ((flags & NormalMapCache) != 0) {
        // Unlike the type map, which is given both paths, the normal map gets one: when the load
        // directory is chosen, the scene's cache is not tried here.
        const bool useLoadDir = (flags & NormalMapCacheUseLoadDir) != 0 && !loadDir.empty();
        lodNormalMapLoaded =
            m_terrain.loadLodNormalMap(((useLoadDir ? loadDir : sceneCachePath) + m_normalCacheName).c_str());
    }

    for (const TerrainLayerDesc& layer : desc.layers)
        m_terrain.addLayer(layer.name.c_str(), layer.detailMapPath.c_str(), layer.normalMapPath.c_str(),
                           layer.weightMapPath.c_str(), layer.distanceMapPath.c_str(), layer.attributes,
                           layer.priority, layer.unitSize, layer.plane, layer.blendContrast);
    for (const TerrainCombinedLayerDesc& combined : desc.combinedLayers)
        m_terrain.addCombinedLayer(combined.name.c_str(), combined.count, combined.layerIndices,
                                   combined.noiseFrequency);

    // The pair tables are c by c, with the base layer running fastest. All entries start with the
    // defaults and the listed pairs overwrite theirs. With c = 4, base 1 and top 2 land at 1 + 2 *
    // 4 = 9, while base 2 and top 1 use entry 6, so the two directions are separate.
    const uint32_t c = static_cast<uint32_t>(desc.layers.size());
    auto depthScale = std::make_unique<float[]>(size_t(c) * c);
    auto sharpness = std::make_unique<float[]>(size_t(c) * c);
    for (size_t k = 0; k < size_t(c) * c; ++k) {
        depthScale[k] = desc.defaultDepthScale;
        sharpness[k] = desc.defaultSharpness;
    }
    // A pair naming a layer beyond the list is dropped, as its entry would lie outside the tables
    // or in another pair's place. When a pair is listed twice, the later one wins.
    for (const TerrainLayerPairDesc& pair : desc.layerPairs)
        if (pair.baseLayerIndex < c && pair.topLayerIndex < c) {
            depthScale[pair.baseLayerIndex + size_t(pair.topLayerIndex) * c] = pair.depthScale;
            sharpness[pair.baseLayerIndex + size_t(pair.topLayerIndex) * c] = pair.sharpness;
        }
    m_terrain.setLayerPairParameters(c, std::move(depthScale), std::move(sharpness), desc.defaultDepthScale,
                                     desc.defaultSharpness);
    for (const TerrainInfoLayerDesc& info : desc.infoLayers)
        m_terrain.addInfoLayer(info.name.c_str(), info.filePath.c_str(), info.numChannels, info.runtime);

    m_terrain.applyHeightMap(lodTypeMapLoaded, lodNormalMapLoaded, desc.maxLODDistance);
    lookupShaderParameters();
    m_patchVisibility = desc.patchVisibility;
    m_registeredForRender = false;

    const uint32_t n = m_terrain.getPatchesPerSide();
    char patchName[MaxPatchNameLength + 1];
    for (uint32_t z = 0; z < n; ++z)
        for (uint32_t x = 0; x < n; ++x) {
            // Names give z before x, while getPatch takes x first: in a node called "hill", z = 1
            // and x = 2 give "hillPatch1x2" for getPatch(2, 1). Names beyond MaxPatchNameLength
            // are cut.
            std::snprintf(patchName, sizeof(patchName), "%sPatch%ux%u", getName(), z, x);
            auto* shape = new TerrainPatchShape(patchName, this, m_terrain.getPatch(x, z), desc.castShadowMap);
            shape->setObjectMask(desc.objectMask);
            if (!m_patchVisibility)
                shape->addShapeFlags(BxShape::FlagNonRenderable);
            insertChild(shape, InvalidIndex);
        }
    // After the terrain and its patches: their textures exist when the node builds its material.
    enterStreamQueue(queue);
}

TerrainTransformGroup::~TerrainTransformGroup()
{
    // The detail and foliage groups may outlive the node: a deleted tree hands its
    // grandchildren up before their parent goes.
    for (TerrainDetailTransformGroup* group : m_detailGroups)
        group->onTerrainDeleted();
    if (m_registeredForRender)
        UpdateableRenderedManager::getInstance().remove(this);
    MaterialManager::getInstance().releaseMaterial(m_sceneMaterial);
    releaseTerrainMaterial();
    enterStreamQueue(nullptr);
}

void TerrainTransformGroup::releaseTerrainMaterial()
{
    if (m_terrainMaterial == nullptr)
        return;
    // The member is emptied before the release, so the node never shows a pointer to a material
    // that may already be gone.
    BxMaterial* material = m_terrainMaterial;
    m_terrainMaterial = nullptr;
    MaterialManager::getInstance().releaseMaterial(material);
}

void TerrainTransformGroup::lookupShaderParameters()
{
    // Reset first, so that a missing shader or a name it lacks leaves -1, which the material code
    // skips.
    for (int32_t& slot : m_slots)
        slot = -1;
    CustomShader* shader = m_sceneMaterial != nullptr ? m_sceneMaterial->getCustomShader() : nullptr;
    if (shader == nullptr)
        return;
    for (uint32_t s = 0; s < NumShaderSlots; ++s) {
        uint32_t index = 0;
        // Parameters and textures are numbered separately in the shader, so one of each may both
        // have index 0.
        const bool found = s <= SlotPatchOffset ? shader->getParameterIndex(0, ShaderSlotNames[s], index)
                                                : shader->getTextureIndex(0, ShaderSlotNames[s], index);
        if (found)
            m_slots[s] = static_cast<int32_t>(index);
    }
}

bool TerrainTransformGroup::stream(IRenderDevice* renderDevice, IAudioDevice*, LuaScriptSystem*)
{
    // Only the first call builds the material; in any other state the node is just marked
    // finished. The answer is true even when createMaterial found no shader.
    if (getStreamingState() == StateNotStarted) {
        createMaterial(renderDevice);
        setStreamingState(StateFinished);
        return true;
    }
    setStreamingState(StateFinished);
    return true;
}

void TerrainTransformGroup::createMaterial(IRenderDevice* device)
{
    // Without the scene material there is no shader to draw with: the patches stay undrawn.
    if (m_sceneMaterial == nullptr || m_sceneMaterial->getCustomShader() == nullptr)
        return;
    MaterialDesc desc;
    desc.registerEntity = false;
    char name[MaxMaterialNameLength + 1];
    std::snprintf(name, sizeof(name), "%s_mat", getName());
    desc.name = name;
    desc.customShader = m_sceneMaterial->getCustomShader();
    desc.customShaderVariation = 0;

    Resource* textures[NumShaderSlots] = {};
    textures[SlotLodDiffuseMap] = m_terrain.getLodDistanceTextureArray();
    textures[SlotHeightMap] = m_terrain.getHeightMapTexture();
    textures[SlotLodTypeMap] = m_terrain.getLodTypeMapTexture();
    textures[SlotLodNormalMap] = m_terrain.getLodNormalMapTexture();
    textures[SlotLayerParameters] = m_terrain.getLayerParametersTexture();
    textures[SlotInfoLayerMap] = m_terrain.getInfoLayerTexture();
    for (uint32_t s = SlotLodDiffuseMap; s < NumShaderSlots; ++s) {
        // The shader's index decides the place, not the order of this loop. The count ends as the
        // highest used index plus one: indices 0, 3 and 1 give 4, and place 2 keeps its default.
        const int32_t slot = m_slots[s];
        if (slot < 0 || uint32_t(slot) >= MaterialDesc::MaxCustomTextures)
            continue;
        desc.customTextures[slot] = textures[s];
        desc.customTextureCount = std::max(desc.customTextureCount, uint32_t(slot) + 1);
    }
    desc.albedoMap = m_terrain.getDiffuseTextureArray();
    m_normalMappingInMaterial = terrainNormalMapping();
    // The normal array is made only when it is first needed and a device is at hand. The setting
    // is stored even if no array results, so updateRendered does not rebuild the material every
    // frame.
    if (m_normalMappingInMaterial) {
        if (m_terrain.getNormalTextureArray() == nullptr && device != nullptr)
            m_terrain.createNormalTextureArray(device);
        desc.normalMap = m_terrain.getNormalTextureArray();
    }

    const uint32_t size = m_terrain.getHeightMapSize();
    // One row per parameter slot, in enum order. For a height map of size 513 the second row
    // starts with 512 and 1 / 512, and the third holds 511. The blend row stays zero here, because
    // updateRendered writes it.
    const float values[3][4] = {
        {0.0f, 0.0f, 0.0f, 0.0f},
        {float(size - 1), 1.0f / float(size - 1), m_terrain.getUnitsPerPixel(), m_terrain.getHeightUnit()},
        {float(m_terrain.getPatchSize()), 0.0f, float(size - 2), float(m_terrain.getWeightMapSize())}};
    for (uint32_t s = SlotLodBlendInfos; s <= SlotPatchOffset; ++s) {
        const int32_t slot = m_slots[s];
        if (slot < 0 || uint32_t(slot) >= MaterialDesc::MaxCustomParameters)
            continue;
        MaterialDesc::CustomParameter& parameter = desc.customParameters[slot];
        parameter.name = ShaderSlotNames[s];
        std::copy(values[s], values[s] + 4, parameter.value);
        desc.customParameterCount = std::max(desc.customParameterCount, uint32_t(slot) + 1);
    }

    auto* material = new TerrainMaterial(desc, this);
    material->updateMaterialAttributes();
    material->validateTextures(nullptr);
    // The node's own reference, given back by releaseTerrainMaterial.
    material->addReference();
    m_terrainMaterial = material;
    for (uint32_t i = 0; i < getNumChildren(); ++i)
        if (auto* shape = dynamic_cast<TerrainPatchShape*>(getChild(i)))
            shape->addMaterial(material);
}

void TerrainTransformGroup::updateRendered(RenderContext* view, RenderStats*, float)
{
    IRenderDevice* device = view != nullptr ? view->device : nullptr;
    m_terrain.updateTextures(device, false);
    m_terrain.uploadHeightMapTexture();
    // The old material is taken off the patches before its release, since createMaterial adds the
    // new one to each patch. The rebuild may leave m_terrainMaterial null, so it is tested again
    // below.
    if (terrainNormalMapping() != m_normalMappingInMaterial && m_terrainMaterial != nullptr) {
        for (uint32_t i = 0; i < getNumChildren(); ++i) {
            auto* shape = dynamic_cast<TerrainPatchShape*>(getChild(i));
            if (shape != nullptr && shape->getMaterial(0) == m_terrainMaterial)
                shape->removeMaterial(0);
        }
        releaseTerrainMaterial();
        createMaterial(device);
    }
    const int32_t slot = m_slots[SlotLodBlendInfos];
    if (m_terrainMaterial == nullptr || slot < 0)
        return;
    const float start = m_terrain.getLodBlendStart();
    const float startDynamic = m_terrain.getLodBlendStartDynamic();
    // Each range is sent as its start and the reciprocal of its length: 80 to 120 gives 80 and 1 /
    // 40 = 0.025. An end must therefore differ from its start.
    const float value[4] = {start, 1.0f / (m_terrain.getLodBlendEnd() - start), startDynamic,
                            1.0f / (m_terrain.getLodBlendEndDynamic() - startDynamic)};
    m_terrainMaterial->setCustomParameter(uint32_t(slot), value);
}

void TerrainTransformGroup::notifyStateChanged(uint32_t change, uint32_t source)
{
    TransformGroup::notifyStateChanged(change, source);
    if ((change & ChangedVisibility) == 0)
        return;
    // The change bit only says that visibility was touched, so the resulting state is compared
    // with m_registeredForRender. Repeated notices then neither add the node twice nor remove it
    // twice.
    const bool visible = (getState() & EffectivelyVisible) != 0;
    if (visible && !m_registeredForRender) {
        UpdateableRenderedManager::getInstance().add(this);
        m_registeredForRender = true;
    } else if (!visible && m_registeredForRender) {
        UpdateableRenderedManager::getInstance().remove(this);
        m_registeredForRender = false;
    }
}

void TerrainTransformGroup::addDetailGroup(TerrainDetailTransformGroup* group) { m_detailGroups.push_back(group); }

void TerrainTransformGroup::removeDetailGroup(TerrainDetailTransformGroup* group)
{
    // Takes out every entry of the group, so one added twice is gone after a single call; an
    // unknown group changes nothing.
    m_detailGroups.erase(std::remove(m_detailGroups.begin(), m_detailGroups.end(), group), m_detailGroups.end());
}
