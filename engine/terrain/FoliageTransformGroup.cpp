#include "engine/terrain/FoliageTransformGroup.h"

#include "base/math/RandomGenerator.h"
#include "base/log/LogManager.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapModifier.h"
#include "engine/geometry/IndexedTriangleSet.h"
#include "engine/terrain/FoliageCellGeometry.h"
#include "engine/material/BxMaterial.h"
#include "engine/material/CustomShader.h"
#include "engine/terrain/TerrainTransformGroup.h"
#include "engine/material/MaterialManager.h"
#include "engine/entity/EntityClassId.h"
#include "engine/scene/BxShape.h"
#include "engine/scene/Geometry.h"

#include <algorithm>
#include <cmath>
#include <vector>

const std::array<float, FoliageRandomTableSize>& foliageRandomTable()
{
    static const std::array<float, FoliageRandomTableSize> table = [] {
        std::array<float, FoliageRandomTableSize> values{};
        RandomGenerator generator;
        for (float& value : values)
            value = generator.getFloat();
        return values;
    }();
    return table;
}

FoliageTransformGroup::FoliageTransformGroup(const char* layerName,
                                             const FoliageLayerDesc* layer,
                                             const TerrainDetailLayerDesc& desc, TransformGroup* shapes,
                                             TerrainTransformGroup* terrain, StreamQueue* queue)
    : TerrainDetailTransformGroup(layerName, desc, terrain, 1, queue), m_desc(desc)
{
    setViewDistance(desc.viewDistance);
    addClassId(EntityClassId::FoliageTransform);
    foliageRandomTable();
    if (layer != nullptr) {
        m_layer = *layer;
        digestStates(*layer, shapes);
    }
    if (shapes != nullptr) {
        std::vector<RawTransformGroup*> found;
        shapes->collectByClassMask(EntityClassId::bit(EntityClassId::Shape), found);
        m_numShapes = static_cast<uint32_t>(found.size());
    }
    if (m_desc.material != nullptr)
        m_desc.material->addReference();
}

bool FoliageTransformGroup::digestLod(const FoliageLayerDesc& layer, const FoliageShapeDesc& shape, uint32_t l,
                                      RawTransformGroup* shapes, std::unique_ptr<IndexedTriangleSet>& debugBox,
                                      FoliageLodEntry& entry)
{
    LogManager& log = LogManager::getInstance();
    const FoliageLodDesc& lod = shape.lods[l];
    const char* reference = lod.blockShape.c_str();
    const char* source = layer.shapeSource.c_str();
    RawTransformGroup* node = shapes != nullptr ? shapes->findByIndexPath(reference) : nullptr;
    if (node == nullptr) {
        log.printError("Error: FoliageTransformGroup: cannot get reference '%s' in %s\n", reference, source);
        return false;
    }
    auto* blockShape = dynamic_cast<BxShape*>(node);
    if (blockShape == nullptr || !node->isOfClass(EntityClassId::Shape)) {
        log.printError("Error: FoliageTransformGroup: reference '%s' in %s is not a shape\n", reference, source);
        return false;
    }
    BxMaterial* sourceMaterial = blockShape->getMaterial(0);
    IndexedTriangleSet* set = nullptr;
    if (lod.debugMesh) {
        if (debugBox == nullptr)
            debugBox = IndexedTriangleSet::createBox(Vector3(0.0f, 0.5f, 0.0f));
        set = debugBox.get();
    } else if (blockShape->getGeometry() != nullptr) {
        set = dynamic_cast<IndexedTriangleSet*>(blockShape->getGeometry()->getTriangleSet());
    }
    // The mesh first, so that a refused one leaves no batch behind.
    uint32_t meshIndex = 0;
    const auto seen = std::find_if(m_blockMeshSources.begin(), m_blockMeshSources.end(),
                                   [set](const auto& known) { return known.first == set; });
    if (set != nullptr && seen != m_blockMeshSources.end()) {
        meshIndex = seen->second;
    } else {
        const FoliageBlockMesh packed =
            set != nullptr && sourceMaterial != nullptr ? createBlockMesh(*set, getName()) : FoliageBlockMesh{};
        if (packed.mesh == nullptr) {
            log.printError("Error: FoliageTransformGroup: reference '%s' in %s has no 16-bit mesh\n", reference,
                           source);
            return false;
        }
        // Equal content from another set is the same shared mesh.
        const auto same = std::find_if(m_blockMeshes.begin(), m_blockMeshes.end(),
                                       [&](const FoliageBlockMesh& m) { return m.mesh == packed.mesh; });
        meshIndex = static_cast<uint32_t>(same - m_blockMeshes.begin());
        if (same == m_blockMeshes.end())
            m_blockMeshes.push_back(packed);
        m_blockMeshSources.emplace_back(set, meshIndex);
    }

    FoliageBatch fade;
    fade.fadeOutEnd = lod.viewDistance;
    fade.fadeOutStart = lod.viewDistance - std::max(lod.blendOutDistance, 0.01f);
    if (l > 0) {
        const FoliageLodDesc& previous = shape.lods[l - 1];
        fade.fadeInEnd = previous.viewDistance;
        fade.fadeInStart = previous.viewDistance - std::max(previous.blendOutDistance, 0.01f);
        fade.fadeInStartSq = fade.fadeInStart * fade.fadeInStart;
    } else {
        fade.fadeInStart = -5.0f;
        fade.fadeInEnd = 0.0f;
        fade.fadeInStartSq = 0.0f;
    }
    fade.fadeOutEndSq = lod.viewDistance * lod.viewDistance;
    m_maxViewDistance = std::max(m_maxViewDistance, lod.viewDistance);
    const bool casts = (blockShape->getShapeFlags() & BxShape::FlagCastsShadows) != 0;
    fade.noShadowCasting = casts ? 0 : 1;
    m_castsShadows = m_castsShadows || casts;

    auto batch = std::find_if(m_batches.begin(), m_batches.end(), [&](const FoliageBatch& b) {
        return b.sourceMaterial == sourceMaterial && b.fadeInStart == fade.fadeInStart &&
               b.fadeInEnd == fade.fadeInEnd && b.fadeOutStart == fade.fadeOutStart &&
               b.fadeOutEnd == fade.fadeOutEnd && b.fadeInStartSq == fade.fadeInStartSq &&
               b.fadeOutEndSq == fade.fadeOutEndSq && b.noShadowCasting == fade.noShadowCasting;
    });
    if (batch == m_batches.end()) {
        MaterialDesc desc = sourceMaterial->getDesc();
        desc.noShadowCasting = fade.noShadowCasting != 0;
        if (lod.debugMesh)
            desc.albedoMap = nullptr;
        fade.sourceMaterial = sourceMaterial;
        fade.material = new BxMaterial(desc);
        fade.material->updateMaterialAttributes();
        fade.material->addReference();
        fade.debugMesh = lod.debugMesh ? 1 : 0;
        m_batches.push_back(std::move(fade));
        batch = m_batches.end() - 1;
    }
    entry.batchIndex = static_cast<uint32_t>(batch - m_batches.begin());
    auto position = std::find(batch->meshes.begin(), batch->meshes.end(), meshIndex);
    if (position == batch->meshes.end()) {
        batch->meshes.push_back(meshIndex);
        position = batch->meshes.end() - 1;
    }
    entry.indexInBatch = static_cast<uint32_t>(position - batch->meshes.begin());
    entry.blockMeshIndex = meshIndex;
    const FoliageBlockMesh& mesh = m_blockMeshes[meshIndex];
    entry.minY = mesh.minY;
    entry.maxY = mesh.maxY;
    entry.radius = mesh.radius;
    // A negative size would pick negative tiles.
    entry.atlasSize = lod.atlasSize <= 0 ? 1 : lod.atlasSize;
    entry.atlasOffset[0] = lod.atlasOffset[0];
    entry.atlasOffset[1] = lod.atlasOffset[1];
    for (int i = 0; i < 4; ++i)
        entry.texCoords[i] = lod.texCoords[i];
    return true;
}

void FoliageTransformGroup::digestStates(const FoliageLayerDesc& layer, RawTransformGroup* shapes)
{
    LogManager& log = LogManager::getInstance();
    const char* name = getName();
    const auto numStates = static_cast<uint32_t>(layer.states.size());
    if (numStates > MaxStates)
        log.printWarning("Warning: foliage '%s' has more than the maximum number of states (%u vs %u)\n", name,
                         numStates, MaxStates);

    const float cellSize = getCellSize();
    float extentMin = cellSize / 2;
    std::unique_ptr<IndexedTriangleSet> debugBox;
    uint32_t maxBlocks = 0;
    m_states.resize(numStates);
    for (uint32_t s = 0; s < numStates; ++s) {
        const FoliageStateDesc& desc = layer.states[s];
        StateInfo& state = m_states[s];
        const float blocks = desc.numBlocksPerUnit * cellSize;
        // Negative or NaN densities place nothing rather than wrapping to a huge count.
        const uint32_t blocksPerCell = blocks >= 1.0f ? static_cast<uint32_t>(std::min(blocks, 4096.0f)) : 0u;
        maxBlocks = std::max(maxBlocks, blocksPerCell);
        const uint32_t bit = s < MaxPlacedStates ? 1u << s : 0u;
        auto group = std::find_if(m_blockGroups.begin(), m_blockGroups.end(),
                                  [&](const BlockGroup& g) { return g.blocksPerCell == blocksPerCell; });
        if (group == m_blockGroups.end()) {
            m_blockGroups.push_back({blocksPerCell, bit});
            group = m_blockGroups.end() - 1;
        } else {
            group->stateMask |= bit;
        }
        state.blockGroupIndex = static_cast<uint32_t>(group - m_blockGroups.begin());

        state.width = desc.width;
        state.widthVariance = desc.widthVariance;
        state.height = desc.height;
        state.heightVariance = desc.heightVariance;
        state.horizontalPositionVariance = desc.horizontalPositionVariance;
        state.name = desc.name;
        if (desc.width + desc.widthVariance / 2 > 8.0f || desc.width - desc.widthVariance / 2 < -8.0f ||
            desc.height + desc.heightVariance / 2 > 8.0f || desc.height - desc.heightVariance / 2 < -8.0f)
            log.printWarning("Warning: width and height scale range is -8 to +8, can be broken by foliage '%s' for "
                             "state %u.\n",
                             name, s);

        const float blockMargin =
            blocksPerCell > 0 ? (cellSize / static_cast<float>(blocksPerCell)) / 2 - desc.horizontalPositionVariance / 2
                              : 0.0f;
        state.shapes.resize(desc.shapes.size());
        for (uint32_t k = 0; k < desc.shapes.size(); ++k) {
            const FoliageShapeDesc& shape = desc.shapes[k];
            for (uint32_t l = 0; l < shape.lods.size(); ++l) {
                if (shape.lods[l].blockShape.empty()) {
                    log.printWarning(
                        "Warning: FoliageTransformGroup: LOD %u Shape %u State %u for layer %s has no shape defined.\n",
                        l, k, s, name);
                    continue;
                }
                FoliageLodEntry entry;
                if (!digestLod(layer, shape, l, shapes, debugBox, entry))
                    continue;
                state.shapes[k].push_back(entry);
                extentMin = std::min(extentMin, blockMargin - entry.radius * (desc.width + desc.widthVariance / 2));
            }
        }
    }
    debugBox.reset();
    m_blockMeshSources.clear();
    setCellExtent(cellSize / 2 - extentMin);

    for (uint32_t b = 0; b < m_batches.size(); ++b) {
        FoliageBatch& batch = m_batches[b];
        batch.firstList = static_cast<uint32_t>(m_instanceLists.size());
        for (uint32_t j = 0; j < batch.meshes.size(); ++j) {
            FoliageInstanceList list;
            list.batchIndex = b;
            list.indexInBatch = j;
            list.mesh = m_blockMeshes[batch.meshes[j]].mesh;
            m_instanceLists.push_back(list);
        }
        batch.sourceMaterial = nullptr;
        batch.material->validateTextures(getStreamQueue());
        CustomShader* shader = batch.material->getCustomShader();
        uint32_t index = 0;
        if (shader != nullptr &&
            shader->getParameterIndex(batch.material->getVariationIndex(), "cellSizeTerrainSizeScaleXZScaleY", index)) {
            const BaseTerrain* field = getTerrain() != nullptr ? &getTerrain()->getTerrain() : nullptr;
            const float value[4] = {cellSize, field != nullptr ? float(field->getHeightMapSize()) - 1.0f : 0.0f,
                                    field != nullptr ? field->getUnitsPerPixel() : 1.0f,
                                    field != nullptr ? field->getHeightScale() : 0.0f};
            batch.material->setCustomParameter(index, value);
        }
    }
    for (StateInfo& state : m_states)
        for (std::vector<FoliageLodEntry>& lods : state.shapes)
            for (FoliageLodEntry& entry : lods)
                entry.listIndex = m_batches[entry.batchIndex].firstList + entry.indexInBatch;

    m_placementCapacity = maxBlocks * maxBlocks;
    m_placements.resize(m_placementCapacity);
    setViewDistance(m_maxViewDistance);
    m_xmlPath = layer.xmlPath;
    m_numStates = numStates;
    m_firstChannel = getDensityMapChannelOffset();
    m_numChannels = getNumDensityMapChannels();
    DensityMap* map = getDensityMap();
    const bool tooFewChannels = (map != nullptr && map->getNumChannels() < m_numChannels) ||
                                (m_numChannels < 32 && static_cast<uint64_t>(numStates) + 1 > (1ull << m_numChannels));
    if (tooFewChannels)
        log.printError("Error: Foliage, not enough channels to store states.\n");
}

bool FoliageTransformGroup::getStateAt(uint32_t x, uint32_t z, uint32_t& state) const
{
    const DensityMapModifier* modifier = getModifier();
    if (modifier == nullptr || x >= modifier->width || z >= modifier->height)
        return false;
    const uint32_t texel = ChunkedBitSquare::readValue(*modifier, x, z);
    const auto bits = [texel](uint32_t first, uint32_t count) {
        return count >= 32 ? texel >> first : (texel >> first) & ((1u << count) - 1u);
    };
    const int32_t typeIndex = getDensityMapTypeIndex();
    if (typeIndex != -1 && bits(0, modifier->numTypeIndexChannels) != static_cast<uint32_t>(typeIndex))
        return false;
    if (m_numChannels == 0 || m_firstChannel >= 32)
        return false;
    const uint32_t value = bits(m_firstChannel, m_numChannels);
    if (value == 0)
        return false;
    state = value - 1;
    return true;
}

FoliageTransformGroup::~FoliageTransformGroup()
{
    for (FoliageBatch& batch : m_batches)
        MaterialManager::getInstance().releaseMaterial(batch.material);
    if (m_desc.material != nullptr)
        MaterialManager::getInstance().releaseMaterial(m_desc.material);
}

FoliageBlockMesh FoliageTransformGroup::createBlockMesh(IndexedTriangleSet& set, const char* groupName)
{
    static constexpr uint32_t FlagFoliageBlock = 0x80;
    set.setFlags(set.getFlags() | FlagFoliageBlock);
    FoliageBlockMesh result;
    result.minY = 32.0f;
    result.maxY = -32.0f;
    const uint16_t* indices = set.getIndices16();
    if (set.getNumSubsets() == 0 || set.has32BitIndices())
        return result;
    const IndexedTriangleSet::Subset& subset = set.getSubset(0);
    if (subset.numIndices != 0 && indices == nullptr)
        return result;
    const uint64_t vertexEnd = static_cast<uint64_t>(subset.firstVertex) + subset.numVertices;
    if (vertexEnd > set.getNumVertices() ||
        static_cast<uint64_t>(subset.firstIndex) + subset.numIndices > set.getNumIndices())
        return result;

    std::vector<uint16_t> packedIndices(subset.numIndices);
    for (uint32_t i = 0; i < subset.numIndices; ++i) {
        const uint32_t index = indices[subset.firstIndex + i];
        // An index outside the subset's vertices would read past the packed mesh.
        if (index < subset.firstVertex || index >= vertexEnd)
            return result;
        packedIndices[i] = static_cast<uint16_t>(index - subset.firstVertex);
    }

    const float* positions = set.getPositions();
    const float* uvs = set.getTexCoords(0);
    const float* normals = set.getNormals();
    const float* tangents = set.getTangents();
    std::vector<FoliageBlockVertex> vertices(subset.numVertices);
    bool warned = false;
    float radiusSq = 0.0f;
    for (uint32_t i = 0; i < subset.numVertices; ++i) {
        const size_t v = static_cast<size_t>(subset.firstVertex) + i;
        const float* p = positions + v * 3;
        vertices[i] = FoliageBlockVertex::pack(p, uvs != nullptr ? uvs + v * 2 : nullptr,
                                               normals != nullptr ? normals + v * 3 : nullptr,
                                               tangents != nullptr ? tangents + v * 4 : nullptr);
        const bool inside = std::fabs(p[0]) <= 16.0f && std::fabs(p[1]) <= 16.0f && std::fabs(p[2]) <= 16.0f;
        if (!inside && !warned) {
            warned = true;
            LogManager::getInstance().printWarning(
                "Warning: XYZ range for block meshes is (-16,-16,-16)-(16,16,16); this rule is broken in foliage "
                "'%s'.\n",
                groupName);
        }
        result.minY = std::min(result.minY, p[1]);
        result.maxY = std::max(result.maxY, p[1]);
        radiusSq = std::max(radiusSq, p[0] * p[0] + p[2] * p[2]);
    }
    result.mesh = InstancedGeometryManager::getInstance().getOrCreateMesh(
        sizeof(FoliageBlockVertex), subset.numVertices, vertices.data(), subset.numIndices, packedIndices.data(), 0);
    result.radius = std::sqrt(radiusSq);
    return result;
}
