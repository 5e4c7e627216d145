/*
 * Draws a density-map layer as a grid of terrain-following meshes, one shape per cell. The
 * constructor settles quad count, channel pairs and shader variations; stream makes the vertex
 * declaration and the index strip that the cells share; createCellShape gives a cell its own
 * vertex buffer, textures and material clone. buildCell then fills these for the cell's position,
 * textures first, and hides a cell without density. Height channels add a relief to the terrain,
 * which vertices and position queries read through the same functions. Builds reuse the group's
 * scratch arrays, so two must not run at once.
 */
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
#include <cmath>
#include <cstring>
#include <cstdio>
#include <vector>

namespace
{
// The device's usage of a buffer the CPU rewrites, and its linear filter.
constexpr uint32_t BufferUsageRewritten = 4;
constexpr uint32_t FilterLinear = 1;
constexpr uint32_t MapWriteWhole = 1;
// The radius in cell sides, about 1.697. A cell's corner lies 0.707 sides from its centre, which
// leaves about 1.54 sides of height above and below the centre there.
constexpr float BoundingRadiusFactor = 1.4142135f * 1.2f;

// Takes a signed value so that the -1 of a border before the first column or row becomes 0 instead
// of wrapping to a huge index.
uint32_t clampTo(int64_t v, uint32_t last) { return v < 0 ? 0 : v > int64_t(last) ? last : uint32_t(v); }

// Bits [first, first + count) of a texel; shifts past the word give 0.
uint32_t channelBits(uint32_t texel, uint32_t first, uint32_t count)
{
    if (first >= 32 || count == 0)
        return 0;
    // For texel 0x70, first 4 and count 2 this is 7, and the mask 3 leaves 3. A count of 32 must
    // skip the mask, whose shift would be undefined.
    const uint32_t v = texel >> first;
    return count >= 32 ? v : v & ((1u << count) - 1);
}

uint8_t normalByte(float v)
{
    // Maps -1, 0 and 1 to 0, 127 and 255. The range is tested before the cast, since casting a
    // float outside the byte range is undefined; NaN fails both tests and gives 0.
    const float b = v * 127.5f + 127.5f;
    return b >= 255.0f ? 255 : b > 0.0f ? uint8_t(b) : 0;
}

// Normalised into bytes; a normal without length points up.
void packNormal(const float n[3], uint8_t* out)
{
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // The negated test also catches NaN. The bytes are those that normalByte gives for (0, 1, 0).
    if (!(length > 0.0f) || !std::isfinite(length)) {
        out[0] = 127;
        out[1] = 255;
        out[2] = 127;
        return;
    }
    const float inv = 1.0f / length;
    out[0] = normalByte(n[0] * inv);
    out[1] = normalByte(n[1] * inv);
    out[2] = normalByte(n[2] * inv);
}

// A height in height-map steps, rounded, kept inside 16 bits (NaN gives 0).
uint16_t heightSteps(float height, float heightUnit)
{
    // Adding 0.5 before the cut rounds to the nearest step: 12.34 at 0.01 per step gives 1234.5,
    // stored as 1234.
    const float steps = height / heightUnit + 0.5f;
    return steps >= 65535.0f ? 65535 : steps > 0.0f ? uint16_t(steps) : 0;
}

void writeVertex(uint8_t* out, uint32_t c, uint32_t r, uint16_t steps, const uint8_t normal[4], uint16_t u, uint16_t v)
{
    // The layout must match the declaration made in stream: four signed 16-bit words, four normal
    // bytes, two 16-bit texture coordinates, 16 bytes in all. Flipping the top bit turns the
    // unsigned height 0 to 65535 into the signed -32768 to 32767, so the shader receives steps -
    // 32768.
    const uint16_t words[4] = {uint16_t(c), uint16_t(steps ^ 0x8000u), uint16_t(r), 0};
    std::memcpy(out, words, sizeof(words));
    std::memcpy(out + 8, normal, 4);
    std::memcpy(out + 12, &u, 2);
    std::memcpy(out + 14, &v, 2);
}
} // namespace

TerrainLayerTransformGroup::TerrainLayerTransformGroup(const char* name, const TerrainDetailLayerDesc& desc,
                                                       TerrainTransformGroup* terrain, bool active,
                                                       StreamQueue* queue)
    : TerrainDetailTransformGroup(name, desc, terrain, 1, queue), m_desc(desc), m_active(active)
{
    addClassId(EntityClassId::TerrainLayerTransform);
    setViewDistance(desc.viewDistance);
    // These decide the quad count below: with height channels, a map 4096 pixels wide over 256
    // cells gives 16 quads per cell side. Without them the base class's resolution stays.
    m_heightFirstChannel = desc.heightFirstChannel;
    m_heightNumChannels = desc.heightNumChannels;
    m_maxHeight = desc.maxHeight;

    // A relief puts one vertex on every density pixel.
    if (m_heightNumChannels != 0 && getDensityMap() != nullptr && getCellsPerSide() != 0) {
        // At least one quad, so that a map narrower than the cell count divides nothing by 0.
        setCellResolution(std::max(getDensityMap()->getWidth() / getCellsPerSide(), 1u));
        getDensityMap()->setPolygonRoundingMode(3);
    }

    // setupChannelPairs reads the texture names and the combined flag, so both are stored before
    // it runs.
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
    // Unscaled start and end of the fade; onViewDistanceChanged multiplies them by the scalability
    // factor.
    m_fadeRange[0] = desc.viewDistance - desc.blendOutDistance;
    m_fadeRange[1] = desc.viewDistance;

    CustomShader* shader = m_material != nullptr ? m_material->getCustomShader() : nullptr;
    if (shader != nullptr) {
        uint32_t index = 0;
        if (shader->getParameterIndex(m_material->getVariationIndex(), "terrainSizeInvSizeScaleXZScaleY", index)) {
            const BaseTerrain* field = getTerrain() != nullptr ? &getTerrain()->getTerrain() : nullptr;
            const float unitsPerSample = field != nullptr ? field->getUnitsPerPixel() : 1.0f;
            const float heightUnit = field != nullptr ? field->getHeightUnit() : 1.0f / 65535.0f;
            // d is the number of quads along the whole terrain. With 16 quads and 8 samples per
            // cell, 256 cells and 2 units per sample, the four values are 4096, 1/4096, a quad
            // side of 2 * 8 / 16 = 1 unit, and the height of one step. The resolution must be
            // final by now.
            const float d = float(getCellResolution()) * float(getCellsPerSide());
            const float value[4] = {d, d != 0.0f ? 1.0f / d : 0.0f,
                                    unitsPerSample * float(getCellSamples()) / float(getCellResolution()),
                                    heightUnit};
            m_material->setCustomParameter(index, value);
        }
        // Relies on the active counts from setupChannelPairs, and on the shader check above,
        // because createVariations uses the shader without testing it.
        createVariations(m_activeChannels[0] + m_activeChannels[1]);
    }
}

TerrainLayerTransformGroup::~TerrainLayerTransformGroup()
{
    m_vertexDeclaration.reset();
    m_indexBuffer.reset();
    // Gives back the reference taken in the constructor.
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
                // First channel and count are relative to the layer's own channel range;
                // fillDensityTextures adds the layer's offset.
                const uint32_t first = m_desc.combinedValuePairs[t][k][0];
                const uint32_t count = m_desc.combinedValuePairs[t][k][1];
                // Compared without the sum, which could wrap.
                if (first <= numChannels && count <= numChannels - first) {
                    // With 8 channels the pair (6, 2) passes, as 2 <= 8 - 6, while (6, 3) is
                    // refused.
                    m_combinedChannels[t][k] = {first, count};
                } else {
                    // The pair still takes its texture channel, which stays 0.
                    LogManager::getInstance().printWarning(
                        "Warning: Combined values channels are out of range in '%s'.\n", getName());
                }
            }
        }
    } else {
        // Without combined values each density channel gets a channel of its own in the first
        // texture, as far as the pairs reach.
        m_combinedCount[0] = std::min(numChannels, maxPairs);
        for (uint32_t k = 0; k < m_combinedCount[0]; ++k)
            m_combinedChannels[0][k] = {k, 1};
    }
    // A texture without a shader name gets no active channels. It is then neither created nor
    // filled, and takes no bits in the variation mask.
    for (uint32_t t = 0; t < 2; ++t)
        m_activeChannels[t] = m_densityTextureNames[t].empty() ? 0 : m_combinedCount[t];
}

void TerrainLayerTransformGroup::createVariations(uint32_t numChannels)
{
    CustomShader* shader = m_material->getCustomShader();
    numChannels = std::min(numChannels, MaxVariationChannels);
    // One variation for each non-empty set of channels: 4 channels give masks 1 to 15. Mask 0
    // needs none, because buildCell hides such a cell. With no channels the maximum is 0 and the
    // loop does not run.
    m_maxVariationMask = (1u << numChannels) - 1;
    const std::vector<std::string> groups = {"base", "terrainDetail"};
    char line[64];
    for (uint32_t mask = 1; mask <= m_maxVariationMask; ++mask) {
        std::string defines;
        for (uint32_t j = 0; j < numChannels; ++j) {
            if ((mask & (1u << j)) != 0) {
                // Bit j stands for channel j + 1, so mask 5 defines channels 1 and 3 and is stored
                // at index 4. The bits must keep the order in which fillDensityTextures packs
                // them.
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
    // The work is done once; later calls only report whether it finished.
    if (getStreamingState() != StateNotStarted)
        return getStreamingState() == StateFinished;
    // Without a device (a load without rendering) the cells are made without device objects.
    if (device == nullptr) {
        createCellGrid(device);
        setStreamingState(StateFinished);
        return true;
    }
    // These formats describe the 16 bytes that writeVertex fills, so the two must be changed
    // together.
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
        // The strip addresses a square of resolution + 1 vertices per side. Each cell numbers its
        // vertices the same way, row by row, so one buffer serves them all.
        m_indexCount = GeoMipMappingTerrainPatch::buildStripIndices(0, getCellResolution() + 1, indices);
        BufferDesc desc;
        desc.initialData = indices.get();
        desc.size = m_indexCount * uint32_t(sizeof(uint16_t));
        desc.usage = BufferDesc::UsageStatic;
        desc.debugName = "TerrainDetailTransformGroup";
        m_indexBuffer = device->createIndexBuffer(desc);
    }
    // Comes after the declaration and the index buffer, because createCellShape hands both
    // pointers to the cell's geometry. For a layer that is too fine the index buffer stays null,
    // and buildCell then leaves the cell empty.
    createCellGrid(device);
    setStreamingState(StateFinished);
    return true;
}

BxShape* TerrainLayerTransformGroup::createCellShape(const char* name, IRenderDevice* device)
{
    // One more vertex than quads per side: 16 quads need 17 * 17 = 289 vertices.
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
        // One, two or four bytes per texel, with three channels stored in four.
        // fillDensityTextures uses the same sizes for its scratch texels.
        desc.pixelFormat = m_activeChannels[t] == 1   ? PF_BYTE_R8
                           : m_activeChannels[t] == 2 ? PF_BYTE_RG16
                                                      : PF_BYTE_RGBA32;
        desc.usage = TextureObjectDesc::UsageUpdatable;
        const uint32_t filter = m_useInterpolatedDensityMap[t] ? FilterLinear : TextureObjectDesc::FilterPoint;
        desc.minFilter = desc.magFilter = filter;
        desc.mipFilter = TextureObjectDesc::FilterPoint;
        // Clamping keeps the linear filter at a cell's edge from blending in texels of the
        // opposite edge.
        desc.addressU = desc.addressV = desc.addressW = TextureObjectDesc::AddressClamp;
        desc.debugName = "TerrainDetailTransformGroupDensityMap";
        std::unique_ptr<ITextureObject> object = device->createTexture(desc);
        // The texture object passes from the unique_ptr to the Texture. The reference added next
        // is the one dropped at the end of this method.
        textures[t] = new Texture(textureName.c_str(), ResourceTypeTexture, object.release(), true);
        textures[t]->addReference();
        ResourceManager::getInstance().registerResource(textures[t], nullptr, true);
    }

    auto* geometry = new TerrainDetailGeometry(name, std::move(vertexBuffer), m_indexBuffer.get(),
                                               m_vertexDeclaration.get(), TerrainDetailGeometry::AttributeMask, 0, 0,
                                               textures);
    // A placeholder until buildCell knows the cell's place and heights.
    geometry->setBoundingVolume(std::make_unique<BoundingSphere>(Vector3(0.0f, 0.0f, 0.0f), 1.0f));
    BxShape* shape = makeCellShape(name);
    shape->setGeometry(geometry);
    shape->addShapeFlags(BxShape::FlagReceiveShadows);
    if (m_material != nullptr) {
        // Each cell needs its own clone, because buildCell sets a variation and density textures
        // that belong to this cell alone.
        BxMaterial* copy = m_material->clone();
        shape->addMaterial(copy);
        MaterialManager::getInstance().releaseMaterial(copy);
    }
    // Dropped only now, so that the textures stay alive while geometry and shape are put together.
    for (Texture* texture : textures)
        ResourceManager::getInstance().releaseResource(texture);
    return shape;
}

bool TerrainLayerTransformGroup::buildCell(Cell& cell, IRenderDevice*)
{
    auto* geometry = cell.shape != nullptr ? static_cast<TerrainDetailGeometry*>(cell.shape->getGeometry()) : nullptr;
    if (geometry == nullptr)
        return false;
    // Shared exit for the cases without anything to draw. It also clears what an earlier build of
    // this shape at another place left visible.
    const auto empty = [&] {
        geometry->setDrawRange(0, 0);
        cell.shape->addShapeFlags(BxShape::FlagNonRenderable);
        return false;
    };
    // Cell coordinates count from the terrain's centre, map indices from its corner: with 256
    // cells per side, -128 becomes 0 and 127 becomes 255.
    const int32_t half = int32_t(getCellsPerSide() / 2);
    const int32_t dx = cell.cellX + half;
    const int32_t dz = cell.cellZ + half;
    const DensityMapModifier* handle = getModifier();
    // Without device objects (a load without rendering, a cell too fine for the strip) or
    // outside the terrain there is nothing to draw.
    if (dx < 0 || dz < 0 || dx >= int32_t(getCellsPerSide()) || dz >= int32_t(getCellsPerSide()) ||
        handle == nullptr || handle->width == 0 || handle->height == 0 || getTerrain() == nullptr ||
        geometry->getVertexBuffer() == nullptr || m_indexBuffer == nullptr)
        return empty();

    // The textures come first because their mask of present channels tells whether the vertices
    // are worth computing. The checks above matter here, as the method uses width - 1 and divides
    // by the cell count.
    const uint32_t g = fillDensityTextures(uint32_t(dx), uint32_t(dz), *geometry);
    if (g == 0)
        return empty();

    BxMaterial* material = cell.shape->getMaterial(0);
    CustomShader* shader = material != nullptr ? material->getCustomShader() : nullptr;
    if (shader != nullptr && g <= m_maxVariationMask) {
        // Set before the texture slots are looked up, since the lookup depends on the material's
        // current variation.
        material->setCustomShaderVariation(m_variationIndex[g - 1], true);
        for (uint32_t t = 0; t < 2; ++t) {
            uint32_t slot = 0;
            Texture* texture = geometry->getDensityTexture(t);
            if (texture != nullptr &&
                shader->getTextureIndex(material->getVariationIndex(), m_densityTextureNames[t].c_str(), slot))
                material->setCustomTexture(slot, texture);
        }
    }
    if (material != nullptr)
        material->validateTextures(getStreamQueue());

    const uint32_t side = getCellResolution() + 1;
    const uint32_t vertexCount = side * side;
    IVertexBuffer* buffer = geometry->getVertexBuffer();
    // Every vertex is written below, so nothing of the old contents is needed.
    auto* out = static_cast<uint8_t*>(buffer->map(0, vertexCount * VertexSize, MapWriteWhole));
    if (out == nullptr)
        return empty();
    // Both fill methods return the sum of the vertex heights, whose average becomes the height of
    // the sphere's centre.
    const float sum = m_heightNumChannels != 0 ? fillReliefVertices(uint32_t(dx), uint32_t(dz), out)
                                               : fillFlatVertices(uint32_t(dx), uint32_t(dz), out);
    const float size = getCellSize();
    // The half cell moves from the cell's corner to its middle: cell 0 with size 16 is centred at
    // 8.
    const Vector3 centre((float(cell.cellX) + 0.5f) * size, sum / float(vertexCount), (float(cell.cellZ) + 0.5f) * size);
    if (auto* sphere = dynamic_cast<BoundingSphere*>(geometry->getBoundingVolume()))
        sphere->setCenterAndRadius(centre, size * BoundingRadiusFactor);
    else
        geometry->setBoundingVolume(std::make_unique<BoundingSphere>(centre, size * BoundingRadiusFactor));
    buffer->unmap();
    geometry->setDrawRange(m_indexCount, vertexCount);
    cell.shape->onWorldTransformationDirty(cell.shape, 0);
    countBuiltCell();
    // The cell becomes visible last, once textures, vertices, bounds and draw range all belong to
    // the new place.
    cell.shape->removeShapeFlags(BxShape::FlagNonRenderable);
    return true;
}

uint32_t TerrainLayerTransformGroup::fillDensityTextures(uint32_t dx, uint32_t dz, TerrainDetailGeometry& geometry)
{
    const DensityMapModifier& handle = *getModifier();
    const uint32_t e = getCellTextureSize();
    // Density pixels per cell, signed so that the border before cell 0 can reach -1 and be
    // clamped. With 16 pixels per cell, cell 3 reads pixel 47, its neighbour's last, into texel 0
    // and its own first pixel 48 into texel 1.
    const auto p = int64_t(handle.width / getCellsPerSide());
    const uint32_t lastX = handle.width - 1, lastZ = handle.height - 1;
    const uint32_t offset = getDensityMapChannelOffset();
    uint32_t bytesPerTexel[2] = {};
    uint32_t presence[2] = {};
    for (uint32_t t = 0; t < 2; ++t) {
        if (m_activeChannels[t] == 0)
            continue;
        bytesPerTexel[t] = m_activeChannels[t] >= 3 ? 4 : m_activeChannels[t];
        // Starts at zero, so channels without density and the unused fourth byte stay 0.
        m_texelScratch[t].assign(size_t(e) * e * bytesPerTexel[t], 0);
    }
    // Per texture channel: the shift and mask of its density channels, and the scale to 8 bits.
    struct Channel
    {
        uint32_t first, count, top;
    } channels[2][TerrainDetailLayerDesc::MaxCombinedPairs] = {};
    for (uint32_t t = 0; t < 2; ++t)
        for (uint32_t k = 0; k < m_activeChannels[t]; ++k) {
            const ChannelPair& pair = m_combinedChannels[t][k];
            // At most 31 bits, so that the shift for the largest value stays defined. A refused
            // pair has a largest value of 0, but channelBits then returns 0 and the division below
            // is not reached.
            const uint32_t count = std::min(pair.count, 31u);
            channels[t][k] = {offset + pair.first, count, (1u << count) - 1};
        }
    for (uint32_t j = 0; j < e; ++j) {
        const uint32_t z = clampTo(p * dz - 1 + j, lastZ);
        for (uint32_t i = 0; i < e; ++i) {
            const uint32_t texel = ChunkedBitSquare::readValue(handle, clampTo(p * dx - 1 + i, lastX), z);
            for (uint32_t t = 0; t < 2; ++t) {
                uint8_t* bytes = m_texelScratch[t].data() + (size_t(j) * e + i) * bytesPerTexel[t];
                for (uint32_t k = 0; k < m_activeChannels[t]; ++k) {
                    const Channel& ch = channels[t][k];
                    const uint32_t v = channelBits(texel, ch.first, ch.count);
                    if (v != 0) {
                        // Scales the largest value to 255: 5 of 15 becomes 85. With more than 8
                        // bits a small value can round down to 0, yet its channel still counts as
                        // present.
                        bytes[k] = uint8_t(uint64_t(v) * 255 / ch.top);
                        presence[t] |= 1u << k;
                    }
                }
            }
        }
    }
    uint32_t mask = 0;
    uint32_t shift = 0;
    for (uint32_t t = 0; t < 2; ++t) {
        Texture* texture = geometry.getDensityTexture(t);
        ITextureObject* object = texture != nullptr ? texture->getTextureObject() : nullptr;
        TextureMapDesc map;
        // A texture without any present channel is not uploaded and keeps its old texels; its bits
        // in the mask stay clear.
        if (presence[t] != 0 && object != nullptr && object->map(0, 0, 0, 0, e, e, 0, 0, MapWriteWhole, map)) {
            const auto format = PixelFormat(object->getPixelFormat());
            // Source and target have the same format, so the call serves to lay the tightly packed
            // rows out at the device's row pitch.
            if (map.pointer != nullptr)
                PixelFormatUtil::convertPixelFormat(m_texelScratch[t].data(), e * bytesPerTexel[t], format,
                                                    map.pointer, map.rowPitch, format, e, e, 1);
            object->unmap(map);
        }
        // The second texture's bits follow the first's active channels. With two active channels
        // in the first, presence 1 in both textures gives 1 | 1 << 2 = 5, the variation for
        // channels 1 and 3.
        mask |= presence[t] << shift;
        shift += m_activeChannels[t];
    }
    return mask;
}

float TerrainLayerTransformGroup::fillFlatVertices(uint32_t dx, uint32_t dz, uint8_t* out)
{
    const BaseTerrain& field = getTerrain()->getTerrain();
    const uint32_t res = getCellResolution();
    const uint32_t side = res + 1;
    // Vertices are numbered over the whole terrain, so neighbouring cells compute their common
    // edge from the same samples and meet without a gap.
    const uint32_t c0 = res * dx, r0 = res * dz;
    const uint32_t last = field.getHeightMapSize() > 0 ? field.getHeightMapSize() - 1 : 0;
    // The samples of the cell with a border of one, clamped to the field, for the normals.
    const uint32_t window = side + 2;
    // With 16 quads the window is 19 samples wide. Its border lets each vertex find its neighbours
    // without edge tests in the loop below, and at the terrain's rim it repeats the outermost
    // samples.
    m_sampleScratch.resize(size_t(window) * window);
    for (uint32_t r = 0; r < window; ++r) {
        const uint32_t row = clampTo(int64_t(r0) + r - 1, last);
        for (uint32_t c = 0; c < window; ++c)
            m_sampleScratch[size_t(r) * window + c] = field.getHeightSample(clampTo(int64_t(c0) + c - 1, last), row);
    }
    const std::vector<uint16_t>& uv = uvTable();
    const float unit = field.getHeightUnit();
    const float up = 6.0f * field.getUnitsPerPixel();
    uint64_t sum = 0;
    for (uint32_t r = 0; r < side; ++r) {
        // Skips the border column: at points to the vertex's own sample, above and below to the
        // rows on either side of it.
        const uint16_t* above = m_sampleScratch.data() + size_t(r) * window + 1;
        const uint16_t* at = above + window;
        const uint16_t* below = at + window;
        for (uint32_t c = 0; c < side; ++c, ++above, ++at, ++below) {
            // The six triangles around the sample, as the field's own normal.
            const float v = float(at[0]);
            const float l = float(at[-1]) - v;
            const float rr = float(at[1]) - v;
            const float u = float(above[0]) - v;
            const float d = float(below[0]) - v;
            const float ru = float(above[1]) - v;
            const float ld = float(below[-1]) - v;
            // Checked on a plane that rises one step per sample along x: l and ld are -1, rr and
            // ru are 1, u and d are 0. That gives -6 * unit for x and 0 for z against 6 * units
            // per pixel upwards, which is the plane's normal.
            const float n[3] = {unit * (2.0f * l + ld - d + u - ru - 2.0f * rr), up,
                                unit * (2.0f * u + l - ld + ru - rr - 2.0f * d)};
            uint8_t normal[4] = {0, 0, 0, 0};
            packNormal(n, normal);
            // The sample is already in height steps and goes in unconverted; the fourth normal
            // byte stays 0 without a relief.
            writeVertex(out, c0 + c, r0 + r, at[0], normal, uv[c], uv[r]);
            out += VertexSize;
            sum += at[0];
        }
    }
    // Summed as integers and scaled once, so no rounding builds up over the vertices.
    return float(sum) * unit;
}

float TerrainLayerTransformGroup::fillReliefVertices(uint32_t dx, uint32_t dz, uint8_t* out)
{
    const BaseTerrain& field = getTerrain()->getTerrain();
    const uint32_t res = getCellResolution();
    const uint32_t side = res + 1;
    const uint32_t c0 = res * dx, r0 = res * dz;
    // Height samples per density pixel: 8 samples over 16 quads give 0.5, so vertex 100 lies at
    // sample 50.
    const float s = float(getCellSamples()) / float(res);
    const float unit = field.getHeightUnit();
    const std::vector<uint16_t>& uv = uvTable();
    float sum = 0.0f;
    for (uint32_t r = 0; r < side; ++r) {
        for (uint32_t c = 0; c < side; ++c) {
            // The last vertex of the outermost cell lies one pixel past the map, which
            // getReliefAtPixel clamps: column 4096 of a map 4096 wide reads column 4095.
            const float relief = getReliefAtPixel(c0 + c, r0 + r);
            const float h = field.getInterpolatedHeight(s * float(c0 + c), s * float(r0 + r)) + relief;
            float n[3];
            computeReliefNormal(c0 + c, r0 + r, n);
            uint8_t normal[4] = {0, 0, 0, 0};
            packNormal(n, normal);
            // The relief as a share of its maximum goes into the fourth normal byte, with 255 for
            // the full height. A maximum of 0 would divide by zero and gives 0 instead.
            const float share = m_maxHeight != 0.0f ? relief * 255.0f / m_maxHeight : 0.0f;
            normal[3] = share >= 255.0f ? 255 : share > 0.0f ? uint8_t(share) : 0;
            writeVertex(out, c0 + c, r0 + r, heightSteps(h, unit), normal, uv[c], uv[r]);
            out += VertexSize;
            sum += h;
        }
    }
    return sum;
}

const std::vector<uint16_t>& TerrainLayerTransformGroup::uvTable()
{
    const uint32_t side = getCellResolution() + 1;
    // Only the side length is compared, so the cell texture size has to stay fixed once the table
    // is filled.
    if (m_uvTable.size() != side) {
        const float e = float(getCellTextureSize());
        // The coordinates run from 1/e to 1 - 1/e and so leave out the border texel on each side.
        // With 18 texels and 16 quads, a step is exactly one texel, 1/18. The factor 32767 fits
        // the normalised signed 16-bit format.
        const float step = (1.0f - 2.0f / e) / float(getCellResolution());
        m_uvTable.resize(side);
        for (uint32_t k = 0; k < side; ++k)
            m_uvTable[k] = uint16_t((1.0f / e + float(k) * step) * 32767.0f);
    }
    return m_uvTable;
}

void TerrainLayerTransformGroup::clearCell(Cell& cell, IRenderDevice*)
{
    if (cell.shape == nullptr)
        return;
    // Only hides the cell; its buffers and textures stay for the next build.
    cell.shape->addShapeFlags(BxShape::FlagNonRenderable);
    if (auto* geometry = static_cast<TerrainDetailGeometry*>(cell.shape->getGeometry()))
        geometry->setDrawRange(0, 0);
}

void TerrainLayerTransformGroup::onViewDistanceChanged()
{
    const float f = HardwareScalability::getCurrent().settings.foliageViewDistanceCoeff;
    // A fade from 80 to 100 with a factor of 1.5 becomes 120 to 150.
    const float value[4] = {m_fadeRange[0] * f, m_fadeRange[1] * f, m_fadeRange[2] * f, m_fadeRange[3] * f};
    // Each cell draws with its own material clone, so the new distances must go to every shape and
    // not just to the layer's material.
    for (uint32_t i = 0; i < getNumChildren(); ++i) {
        auto* child = getChild(i);
        if (child == nullptr || !child->isOfClass(EntityClassId::Shape))
            continue;
        auto* shape = static_cast<BxShape*>(child);
        for (uint32_t m = 0; m < shape->getNumMaterials(); ++m) {
            BxMaterial* material = shape->getMaterial(m);
            CustomShader* shader = material != nullptr ? material->getCustomShader() : nullptr;
            uint32_t index = 0;
            // Looked up per material, because the parameter index depends on the variation and
            // cells may hold different ones.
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
    // The height channels count from bit 0 of the texel, without the layer's channel offset that
    // the density textures add.
    const uint32_t shift = std::min(m_heightFirstChannel, 31u);
    const uint32_t q = (ChunkedBitSquare::readValue(*handle, c, r) >> shift) & top;
    // With 4 channels and a maximum height of 1.2, the value 5 gives 5 * 1.2 / 15 = 0.4.
    return float(q) * m_maxHeight / float(top);
}

bool TerrainLayerTransformGroup::reliefPixelCoords(float x, float z, float& a, float& b) const
{
    // Terrain and modifier are used unchecked, so callers must test both first.
    const BaseTerrain& field = getTerrain()->getTerrain();
    const float u = field.getUnitsPerPixel();
    const float half = field.getHalfHeightMapSize();
    const float toPixels = float(getCellResolution()) / float(getCellSamples());
    // With 2 units per sample, a half size of 1024 and 2 pixels per sample, x = 10 gives (5 +
    // 1024) * 2 = 2058.
    a = (x / u + half) * toPixels;
    b = (z / u + half) * toPixels;
    // A map without width gives -1 here, so every position counts as outside and the callers never
    // work with width - 1.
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
    // Without a relief the surface is the terrain itself, and the out value stays 0.
    if (m_heightNumChannels == 0 || getModifier() == nullptr) {
        const float u = field.getUnitsPerPixel();
        const float half = field.getHalfHeightMapSize();
        return field.getInterpolatedHeight(x / u + half, z / u + half);
    }
    float a = 0.0f, b = 0.0f;
    if (!reliefPixelCoords(x, z, a, b))
        return 0.0f;
    const uint32_t last = getModifier()->width - 1;
    // The cut to unsigned is valid only after the test above, which excludes negative and NaN
    // coordinates.
    const auto i = uint32_t(a), j = uint32_t(b);
    const uint32_t i1 = std::min(i + 1, last), j1 = std::min(j + 1, last);
    // On the near side of the cut, fx 0.25 and fz 0.5 weigh (i1, j) with 0.25, (i, j1) with 0.5
    // and (i, j) with 0.25. Beyond it, fx 0.75 and fz 0.5 give 0.5, 0.25 and 0.25 for (i1, j1).
    // The weights add up to 1 on both sides.
    const float fx = a - float(i), fz = b - float(j);
    // The pixel square is cut from (i1, j) to (i, j1).
    if (fx + fz > 1.0f)
        relief = (1.0f - fz) * getReliefAtPixel(i1, j) + (1.0f - fx) * getReliefAtPixel(i, j1) +
                 (fx + fz - 1.0f) * getReliefAtPixel(i1, j1);
    else
        relief = fx * getReliefAtPixel(i1, j) + fz * getReliefAtPixel(i, j1) +
                 (1.0f - fx - fz) * getReliefAtPixel(i, j);
    // The inverse of the scale in reliefPixelCoords, back to height-map samples for the terrain's
    // own interpolation.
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
    // World size of one density pixel, the distance between the neighbours compared here.
    const float g = field.getUnitsPerPixel() * s;
    auto height = [&](uint32_t pc, uint32_t pr) {
        return field.getInterpolatedHeight(float(pc) * s, float(pr) * s) + getReliefAtPixel(pc, pr);
    };
    // At the map's rim the missing neighbour becomes the pixel itself, and its difference is 0.
    const uint32_t cm = c > 0 ? c - 1 : 0, cp = std::min(c + 1, last);
    const uint32_t rm = r > 0 ? r - 1 : 0, rp = std::min(r + 1, last);
    const float h0 = height(c, r);
    const float hW = height(cm, r) - h0, hE = height(cp, r) - h0;
    const float hN = height(c, rm) - h0, hS = height(c, rp) - h0;
    const float hNE = height(cp, rm) - h0, hSW = height(cm, rp) - h0;
    // The same six-triangle sum as in fillFlatVertices, here on terrain plus relief. The result is
    // not normalised; packNormal does that for the vertices.
    out[0] = 2.0f * hW - 2.0f * hE + hN - hNE + hSW - hS;
    out[1] = 6.0f * g;
    out[2] = 2.0f * hN - 2.0f * hS + hW - hE + hNE - hSW;
}

void TerrainLayerTransformGroup::getDensityNormalAtWorldPos(float x, float z, float out[3]) const
{
    // Straight up is the answer without a terrain and for positions outside the density map.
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
    // Points to the corner that only the chosen triangle has, so three normals are computed
    // instead of four and the unset array is never read.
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
    // Uses the same triangle and weights as the height query, so both describe the same surface.
    // In this branch the blend is returned at its own length, not normalised.
    for (int k = 0; k < 3; ++k)
        out[k] = w10 * n10[k] + w01 * n01[k] + wLast * third[k];
}
