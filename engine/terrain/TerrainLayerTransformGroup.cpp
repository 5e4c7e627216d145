#include "engine/terrain/TerrainLayerTransformGroup.h"

#include "base/3d/PixelFormatUtil.h"
#include "base/log/LogManager.h"
#include "base/math/BoundingSphere.h"
#include "base/render/BufferDesc.h"
#include "base/render/IRenderDevice.h"
#include "base/render/ITextureObject.h"
#include "base/render/IVertexBuffer.h"
#include "base/render/TextureObjectDesc.h"
#include "base/render/VertexDeclarationDesc.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapModifier.h"
#include "engine/entity/EntityClassId.h"
#include "engine/material/BxMaterial.h"
#include "engine/material/CustomShader.h"
#include "engine/material/MaterialManager.h"
#include "engine/profile/HardwareScalability.h"
#include "engine/render/Texture.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/scene/BxShape.h"
#include "engine/terrain/GeoMipMappingTerrainPatch.h"
#include "engine/terrain/TerrainDetailGeometry.h"
#include "engine/terrain/TerrainTransformGroup.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
// The device's usage of a buffer the CPU rewrites, and its linear filter.
constexpr uint32_t BufferUsageRewritten = 4;
constexpr uint32_t FilterLinear = 1;
} // namespace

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
    m_vertexDeclaration.reset();
    m_indexBuffer.reset();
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

bool TerrainLayerTransformGroup::stream(IRenderDevice* device, IAudioDevice*, LuaScriptSystem*)
{
    if (getStreamingState() != StateNotStarted)
        return getStreamingState() == StateFinished;
    // Without a device (a load without rendering) the cells are made without device objects.
    if (device == nullptr) {
        createCellGrid(device);
        setStreamingState(StateFinished);
        return true;
    }
    VertexDeclarationDesc layout;
    layout.numStreams = 1;
    layout.attributes[BX_ATTR_POSITION].format = VERTEX_FORMAT_SHORT4;
    layout.attributes[BX_ATTR_NORMAL].format = VERTEX_FORMAT_UBYTE4_NORM;
    layout.attributes[BX_ATTR_TEXCOORD0].format = VERTEX_FORMAT_SHORT2_NORM;
    m_vertexDeclaration = device->createVertexDeclaration(layout);

    if (getCellResolution() > MaxCellResolution) {
        // Its vertices would overflow the 16-bit strip indices: the cells stay empty.
        LogManager::getInstance().printWarning(
            "Warning: Terrain detail layer '%s' has %u quads per cell side, more than %u; it is not drawn.\n",
            getName(), getCellResolution(), MaxCellResolution);
    } else {
        std::unique_ptr<uint16_t[]> indices;
        m_indexCount = GeoMipMappingTerrainPatch::buildStripIndices(0, getCellResolution() + 1, indices);
        BufferDesc desc;
        desc.initialData = indices.get();
        desc.size = m_indexCount * uint32_t(sizeof(uint16_t));
        desc.usage = BufferDesc::UsageStatic;
        desc.debugName = "TerrainDetailTransformGroup";
        m_indexBuffer = device->createIndexBuffer(desc);
    }
    createCellGrid(device);
    setStreamingState(StateFinished);
    return true;
}

BxShape* TerrainLayerTransformGroup::createCellShape(const char* name, IRenderDevice* device)
{
    const uint32_t side = getCellResolution() + 1;
    BufferDesc vertices;
    vertices.size = side * side * VertexSize;
    // Rewritten by the CPU at every build of the cell.
    vertices.usage = BufferUsageRewritten;
    vertices.debugName = "TerrainDetailTransformGroup";
    std::unique_ptr<IVertexBuffer> vertexBuffer = device != nullptr ? device->createVertexBuffer(vertices) : nullptr;

    Texture* textures[2] = {nullptr, nullptr};
    const std::string textureName = std::string(name) + "_DensityMap";
    for (uint32_t t = 0; t < 2; ++t) {
        if (m_activeChannels[t] == 0 || device == nullptr)
            continue;
        TextureObjectDesc desc;
        desc.width = desc.height = getCellTextureSize();
        desc.textureType = TextureObjectDesc::Type2D;
        desc.pixelFormat = m_activeChannels[t] == 1   ? PF_BYTE_R8
                           : m_activeChannels[t] == 2 ? PF_BYTE_RG16
                                                      : PF_BYTE_RGBA32;
        desc.usage = TextureObjectDesc::UsageUpdatable;
        const uint32_t filter = m_useInterpolatedDensityMap[t] ? FilterLinear : TextureObjectDesc::FilterPoint;
        desc.minFilter = desc.magFilter = filter;
        desc.mipFilter = TextureObjectDesc::FilterPoint;
        desc.addressU = desc.addressV = desc.addressW = TextureObjectDesc::AddressClamp;
        desc.debugName = "TerrainDetailTransformGroupDensityMap";
        std::unique_ptr<ITextureObject> object = device->createTexture(desc);
        textures[t] = new Texture(textureName.c_str(), ResourceTypeTexture, object.release(), true);
        textures[t]->addReference();
        ResourceManager::getInstance().registerResource(textures[t], nullptr, true);
    }

    auto* geometry = new TerrainDetailGeometry(name, std::move(vertexBuffer), m_indexBuffer.get(),
                                               m_vertexDeclaration.get(), TerrainDetailGeometry::AttributeMask, 0, 0,
                                               textures);
    geometry->setBoundingVolume(std::make_unique<BoundingSphere>(Vector3(0.0f, 0.0f, 0.0f), 1.0f));
    BxShape* shape = makeCellShape(name);
    shape->setGeometry(geometry);
    shape->addShapeFlags(BxShape::FlagReceiveShadows);
    if (m_material != nullptr) {
        BxMaterial* copy = m_material->clone();
        shape->addMaterial(copy);
        MaterialManager::getInstance().releaseMaterial(copy);
    }
    for (Texture* texture : textures)
        ResourceManager::getInstance().releaseResource(texture);
    return shape;
}

void TerrainLayerTransformGroup::clearCell(Cell& cell, IRenderDevice*)
{
    if (cell.shape == nullptr)
        return;
    cell.shape->addShapeFlags(BxShape::FlagNonRenderable);
    if (auto* geometry = static_cast<TerrainDetailGeometry*>(cell.shape->getGeometry()))
        geometry->setDrawRange(0, 0);
}

void TerrainLayerTransformGroup::onViewDistanceChanged()
{
    const float f = HardwareScalability::getCurrent().settings.foliageViewDistanceCoeff;
    const float value[4] = {m_fadeRange[0] * f, m_fadeRange[1] * f, m_fadeRange[2] * f, m_fadeRange[3] * f};
    for (uint32_t i = 0; i < getNumChildren(); ++i) {
        auto* child = getChild(i);
        if (child == nullptr || !child->isOfClass(EntityClassId::Shape))
            continue;
        auto* shape = static_cast<BxShape*>(child);
        for (uint32_t m = 0; m < shape->getNumMaterials(); ++m) {
            BxMaterial* material = shape->getMaterial(m);
            CustomShader* shader = material != nullptr ? material->getCustomShader() : nullptr;
            uint32_t index = 0;
            if (shader != nullptr && shader->getParameterIndex(material->getVariationIndex(), "alphaBlendStartEnd", index))
                material->setCustomParameter(index, value);
        }
    }
}

float TerrainLayerTransformGroup::getReliefAtPixel(uint32_t c, uint32_t r) const
{
    const DensityMapModifier* handle = getModifier();
    if (handle == nullptr || handle->width == 0 || handle->height == 0 || m_heightNumChannels == 0)
        return 0.0f;
    c = std::min(c, handle->width - 1);
    r = std::min(r, handle->height - 1);
    const uint32_t n = std::min(m_heightNumChannels, 31u);
    const uint32_t top = (1u << n) - 1;
    const uint32_t shift = std::min(m_heightFirstChannel, 31u);
    const uint32_t q = (ChunkedBitSquare::readValue(*handle, c, r) >> shift) & top;
    return float(q) * m_maxHeight / float(top);
}

bool TerrainLayerTransformGroup::reliefPixelCoords(float x, float z, float& a, float& b) const
{
    const BaseTerrain& field = getTerrain()->getTerrain();
    const float u = field.getUnitsPerPixel();
    const float half = field.getHalfHeightMapSize();
    const float toPixels = float(getCellResolution()) / float(getCellSamples());
    a = (x / u + half) * toPixels;
    b = (z / u + half) * toPixels;
    const float last = float(getModifier()->width) - 1.0f;
    // Written so that NaN lands outside.
    return a >= 0.0f && b >= 0.0f && a <= last && b <= last;
}

float TerrainLayerTransformGroup::getDensityHeightAtWorldPos(float x, float z, float& relief) const
{
    relief = 0.0f;
    if (getTerrain() == nullptr)
        return 0.0f;
    const BaseTerrain& field = getTerrain()->getTerrain();
    if (m_heightNumChannels == 0 || getModifier() == nullptr) {
        const float u = field.getUnitsPerPixel();
        const float half = field.getHalfHeightMapSize();
        return field.getInterpolatedHeight(x / u + half, z / u + half);
    }
    float a = 0.0f, b = 0.0f;
    if (!reliefPixelCoords(x, z, a, b))
        return 0.0f;
    const uint32_t last = getModifier()->width - 1;
    const auto i = uint32_t(a), j = uint32_t(b);
    const uint32_t i1 = std::min(i + 1, last), j1 = std::min(j + 1, last);
    const float fx = a - float(i), fz = b - float(j);
    // The pixel square is cut from (i1, j) to (i, j1).
    if (fx + fz > 1.0f)
        relief = (1.0f - fz) * getReliefAtPixel(i1, j) + (1.0f - fx) * getReliefAtPixel(i, j1) +
                 (fx + fz - 1.0f) * getReliefAtPixel(i1, j1);
    else
        relief = fx * getReliefAtPixel(i1, j) + fz * getReliefAtPixel(i, j1) +
                 (1.0f - fx - fz) * getReliefAtPixel(i, j);
    const float toSamples = float(getCellSamples()) / float(getCellResolution());
    return relief + field.getInterpolatedHeight(a * toSamples, b * toSamples);
}

void TerrainLayerTransformGroup::computeReliefNormal(uint32_t c, uint32_t r, float out[3]) const
{
    const BaseTerrain& field = getTerrain()->getTerrain();
    const uint32_t last = getModifier() != nullptr && getModifier()->width > 0 ? getModifier()->width - 1 : 0;
    c = std::min(c, last);
    r = std::min(r, last);
    const float s = float(getCellSamples()) / float(getCellResolution());
    const float g = field.getUnitsPerPixel() * s;
    auto height = [&](uint32_t pc, uint32_t pr) {
        return field.getInterpolatedHeight(float(pc) * s, float(pr) * s) + getReliefAtPixel(pc, pr);
    };
    const uint32_t cm = c > 0 ? c - 1 : 0, cp = std::min(c + 1, last);
    const uint32_t rm = r > 0 ? r - 1 : 0, rp = std::min(r + 1, last);
    const float h0 = height(c, r);
    const float hW = height(cm, r) - h0, hE = height(cp, r) - h0;
    const float hN = height(c, rm) - h0, hS = height(c, rp) - h0;
    const float hNE = height(cp, rm) - h0, hSW = height(cm, rp) - h0;
    out[0] = 2.0f * hW - 2.0f * hE + hN - hNE + hSW - hS;
    out[1] = 6.0f * g;
    out[2] = 2.0f * hN - 2.0f * hS + hW - hE + hNE - hSW;
}

void TerrainLayerTransformGroup::getDensityNormalAtWorldPos(float x, float z, float out[3]) const
{
    out[0] = 0.0f;
    out[1] = 1.0f;
    out[2] = 0.0f;
    if (getTerrain() == nullptr)
        return;
    const BaseTerrain& field = getTerrain()->getTerrain();
    if (m_heightNumChannels == 0 || getModifier() == nullptr) {
        const float u = field.getUnitsPerPixel();
        const float half = field.getHalfHeightMapSize();
        field.getInterpolatedNormal(out, x / u + half, z / u + half);
        return;
    }
    float a = 0.0f, b = 0.0f;
    if (!reliefPixelCoords(x, z, a, b))
        return;
    const uint32_t last = getModifier()->width - 1;
    const auto i = uint32_t(a), j = uint32_t(b);
    const uint32_t i1 = std::min(i + 1, last), j1 = std::min(j + 1, last);
    const float fx = a - float(i), fz = b - float(j);
    float n00[3], n10[3], n01[3], n11[3];
    computeReliefNormal(i1, j, n10);
    computeReliefNormal(i, j1, n01);
    float w10, w01, wLast;
    const float* third;
    if (fx + fz > 1.0f) {
        computeReliefNormal(i1, j1, n11);
        w10 = 1.0f - fz;
        w01 = 1.0f - fx;
        wLast = fx + fz - 1.0f;
        third = n11;
    } else {
        computeReliefNormal(i, j, n00);
        w10 = fx;
        w01 = fz;
        wLast = 1.0f - fx - fz;
        third = n00;
    }
    for (int k = 0; k < 3; ++k)
        out[k] = w10 * n10[k] + w01 * n01[k] + wLast * third[k];
}
