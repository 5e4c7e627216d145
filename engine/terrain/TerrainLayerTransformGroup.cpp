#include "engine/terrain/TerrainLayerTransformGroup.h"

#include "base/log/LogManager.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/entity/EntityClassId.h"
#include "engine/material/BxMaterial.h"
#include "engine/material/CustomShader.h"
#include "engine/material/MaterialManager.h"
#include "engine/terrain/TerrainTransformGroup.h"

#include <algorithm>
#include <cstdio>
#include <vector>

TerrainLayerTransformGroup::TerrainLayerTransformGroup(const char* name, const TerrainDetailLayerDesc& desc,
                                                       TerrainTransformGroup* terrain, bool active,
                                                       StreamQueue* queue)
    : TerrainDetailTransformGroup(name, desc, terrain, 1, queue), m_desc(desc), m_active(active)
{
    addClassId(EntityClassId::TerrainLayerTransform);
    setViewDistance(desc.viewDistance);
    m_heightFirstChannel = desc.heightFirstChannel;
    m_heightNumChannels = desc.heightNumChannels;
    m_maxHeight = desc.maxHeight;

    // A relief puts one vertex on every density pixel.
    if (m_heightNumChannels != 0 && getDensityMap() != nullptr && getCellsPerSide() != 0) {
        setCellResolution(getDensityMap()->getWidth() / getCellsPerSide());
        getDensityMap()->setPolygonRoundingMode(3);
    }

    for (uint32_t t = 0; t < 2; ++t) {
        m_densityTextureNames[t] = desc.densityMapShaderNames[t];
        m_useInterpolatedDensityMap[t] = desc.useInterpolatedDensityMap[t];
    }
    m_hasCombinedValuesChannels = desc.hasCombinedValues;
    setupChannelPairs();

    // A cell's textures reach one density pixel into each neighbour.
    setInvalidationMargin(1);

    m_material = desc.material;
    if (m_material != nullptr)
        m_material->addReference();
    m_fadeRange[0] = desc.viewDistance - desc.blendOutDistance;
    m_fadeRange[1] = desc.viewDistance;

    CustomShader* shader = m_material != nullptr ? m_material->getCustomShader() : nullptr;
    if (shader != nullptr) {
        uint32_t index = 0;
        if (shader->getParameterIndex(m_material->getVariationIndex(), "terrainSizeInvSizeScaleXZScaleY", index)) {
            const BaseTerrain* field = getTerrain() != nullptr ? &getTerrain()->getTerrain() : nullptr;
            const float unitsPerSample = field != nullptr ? field->getUnitsPerPixel() : 1.0f;
            const float heightUnit = field != nullptr ? field->getHeightUnit() : 1.0f / 65535.0f;
            const float d = float(getCellResolution()) * float(getCellsPerSide());
            const float value[4] = {d, d != 0.0f ? 1.0f / d : 0.0f,
                                    unitsPerSample * float(getCellSamples()) / float(getCellResolution()),
                                    heightUnit};
            m_material->setCustomParameter(index, value);
        }
        createVariations(m_activeChannels[0] + m_activeChannels[1]);
    }
}

TerrainLayerTransformGroup::~TerrainLayerTransformGroup()
{
    if (m_material != nullptr)
        MaterialManager::getInstance().releaseMaterial(m_material);
}

void TerrainLayerTransformGroup::setupChannelPairs()
{
    const uint32_t numChannels = getNumDensityMapChannels();
    const uint32_t maxPairs = TerrainDetailLayerDesc::MaxCombinedPairs;
    if (m_hasCombinedValuesChannels) {
        for (uint32_t t = 0; t < 2; ++t) {
            m_combinedCount[t] = std::min(m_desc.numCombinedValuePairs[t], maxPairs);
            for (uint32_t k = 0; k < m_combinedCount[t]; ++k) {
                const uint32_t first = m_desc.combinedValuePairs[t][k][0];
                const uint32_t count = m_desc.combinedValuePairs[t][k][1];
                // Compared without the sum, which could wrap.
                if (first <= numChannels && count <= numChannels - first) {
                    m_combinedChannels[t][k] = {first, count};
                } else {
                    // The pair still takes its texture channel, which stays 0.
                    LogManager::getInstance().printWarning(
                        "Warning: Combined values channels are out of range in '%s'.\n", getName());
                }
            }
        }
    } else {
        m_combinedCount[0] = std::min(numChannels, maxPairs);
        for (uint32_t k = 0; k < m_combinedCount[0]; ++k)
            m_combinedChannels[0][k] = {k, 1};
    }
    for (uint32_t t = 0; t < 2; ++t)
        m_activeChannels[t] = m_densityTextureNames[t].empty() ? 0 : m_combinedCount[t];
}

void TerrainLayerTransformGroup::createVariations(uint32_t numChannels)
{
    CustomShader* shader = m_material->getCustomShader();
    numChannels = std::min(numChannels, MaxVariationChannels);
    m_maxVariationMask = (1u << numChannels) - 1;
    const std::vector<std::string> groups = {"base", "terrainDetail"};
    char line[64];
    for (uint32_t mask = 1; mask <= m_maxVariationMask; ++mask) {
        std::string defines;
        for (uint32_t j = 0; j < numChannels; ++j) {
            if ((mask & (1u << j)) != 0) {
                std::snprintf(line, sizeof(line), "#define TERRAIN_DETAIL_CHANNEL_%u\n", j + 1);
                defines += line;
            }
        }
        std::snprintf(line, sizeof(line), "#define TERRAIN_DETAIL_TEXTURE_SIZE %d\n", int(getCellTextureSize()));
        defines += line;
        m_variationIndex[mask - 1] = shader->addVariation("", defines.c_str(), groups);
    }
}
