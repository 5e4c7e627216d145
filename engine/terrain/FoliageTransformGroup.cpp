/*
 * Turns the painted states of a terrain density map into instanced plants, one cell at a time.
 * Construction digests the layer description into block meshes, material batches, instance lists
 * and density groups, which all cells then share. Building a cell reads the map on a grid per
 * density group, collects placements, then writes one instance per placement and LOD and sets the
 * cell's bounds. The counts, writers and placement array belong to the layer rather than to a
 * cell, so cells have to be built one after another. Batches and lists must keep their addresses
 * once cell geometries exist.
 */
#include "engine/terrain/FoliageTransformGroup.h"

#include "base/math/RandomGenerator.h"
#include "base/log/LogManager.h"
#include "base/math/BoundingSphere.h"
#include "base/render/IRenderDevice.h"
#include "engine/profile/HardwareScalability.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapModifier.h"
#include "engine/geometry/IndexedTriangleSet.h"
#include "engine/terrain/FoliageBendingSystem.h"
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

// Filled once, on the first call, and shared by all layers afterwards. Lookups in buildCell wrap
// with a bit mask of size minus one, which reaches the whole table only while
// FoliageRandomTableSize is a power of two.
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
    // This is a starting value: when a layer is given, digestStates replaces it with the greatest
    // view distance found among the LODs.
    setViewDistance(desc.viewDistance);
    addClassId(EntityClassId::FoliageTransform);
    // Fills the table now, so that the first cell built does not pay for it.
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
    // Balanced by releaseMaterial in the destructor.
    if (m_desc.material != nullptr)
        m_desc.material->addReference();
}

// Resolves one LOD to a block mesh and a batch and fills entry with their indices. Each refusal is
// logged and returns before a mesh or batch is added, so the caller can drop the LOD and carry on.
// entry.listIndex stays unset here because list numbers depend on the finished batches.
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
    // Both tests are needed: the cast gives the pointer, and the class id must also agree that the
    // node is a shape.
    if (blockShape == nullptr || !node->isOfClass(EntityClassId::Shape)) {
        log.printError("Error: FoliageTransformGroup: reference '%s' in %s is not a shape\n", reference, source);
        return false;
    }
    BxMaterial* sourceMaterial = blockShape->getMaterial(0);
    IndexedTriangleSet* set = nullptr;
    // A debug LOD draws a box in place of the referenced geometry, though material and shadow flag
    // still come from the reference. The box is created on first need and shared by the debug LODs
    // of the layer.
    if (lod.debugMesh) {
        if (debugBox == nullptr)
            debugBox = IndexedTriangleSet::createBox(Vector3(0.0f, 0.5f, 0.0f));
        set = debugBox.get();
    } else if (blockShape->getGeometry() != nullptr) {
        set = dynamic_cast<IndexedTriangleSet*>(blockShape->getGeometry()->getTriangleSet());
    }
    // The mesh first, so that a refused one leaves no batch behind.
    uint32_t meshIndex = 0;
    // Looking up by source pointer avoids packing the same triangle set again when several LODs or
    // states refer to it.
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
    // The minimum of 0.01 keeps the fade range from collapsing to zero width. With a view distance
    // of 80 and a blend of 5 the LOD fades out from 75 to 80; with a blend of 0 it fades from
    // 79.99 to 80.
    fade.fadeOutStart = lod.viewDistance - std::max(lod.blendOutDistance, 0.01f);
    // A later LOD fades in over exactly the range in which its predecessor fades out, so the
    // formula must match the one used for fadeOutStart above. After a predecessor ending at 80
    // with a blend of 5, this one fades in from 75 to 80.
    if (l > 0) {
        const FoliageLodDesc& previous = shape.lods[l - 1];
        fade.fadeInEnd = previous.viewDistance;
        fade.fadeInStart = previous.viewDistance - std::max(previous.blendOutDistance, 0.01f);
        fade.fadeInStartSq = fade.fadeInStart * fade.fadeInStart;
    } else {
        // The range -5 to 0 lies below all real distances, so a first LOD is fully faded in even
        // at distance 0. The squared start is set to 0 by hand, since squaring -5 would give 25
        // and turn the open start into a lower limit of 5 units.
        fade.fadeInStart = -5.0f;
        fade.fadeInEnd = 0.0f;
        fade.fadeInStartSq = 0.0f;
    }
    fade.fadeOutEndSq = lod.viewDistance * lod.viewDistance;
    m_maxViewDistance = std::max(m_maxViewDistance, lod.viewDistance);
    const bool casts = (blockShape->getShapeFlags() & BxShape::FlagCastsShadows) != 0;
    fade.noShadowCasting = casts ? 0 : 1;
    m_castsShadows = m_castsShadows || casts;

    // LODs share a batch when source material, fade range and shadow casting all agree, which
    // saves draws. Exact float comparison works because equal descriptions run through the same
    // arithmetic above.
    auto batch = std::find_if(m_batches.begin(), m_batches.end(), [&](const FoliageBatch& b) {
        return b.sourceMaterial == sourceMaterial && b.fadeInStart == fade.fadeInStart &&
               b.fadeInEnd == fade.fadeInEnd && b.fadeOutStart == fade.fadeOutStart &&
               b.fadeOutEnd == fade.fadeOutEnd && b.fadeInStartSq == fade.fadeInStartSq &&
               b.fadeOutEndSq == fade.fadeOutEndSq && b.noShadowCasting == fade.noShadowCasting;
    });
    if (batch == m_batches.end()) {
        // The batch gets its own material because fade distances and the shadow switch are stored
        // in it. Writing them to the source material would change other batches, and other shapes,
        // that use the same one.
        MaterialDesc desc = sourceMaterial->getDesc();
        desc.noShadowCasting = fade.noShadowCasting != 0;
        if (lod.debugMesh)
            desc.albedoMap = nullptr;
        fade.sourceMaterial = sourceMaterial;
        fade.material = new BxMaterial(desc);
        fade.material->updateMaterialAttributes();
        // This reference is held for the lifetime of the layer and given up in the destructor.
        fade.material->addReference();
        fade.debugMesh = lod.debugMesh ? 1 : 0;
        m_batches.push_back(std::move(fade));
        // push_back may have moved the array, so the iterator is taken again. For the same reason
        // entries store indices and not pointers.
        batch = m_batches.end() - 1;
    }
    entry.batchIndex = static_cast<uint32_t>(batch - m_batches.begin());
    // A mesh appears once per batch, however many states use it. Its position in the batch later
    // becomes its offset from the batch's first instance list.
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

// Runs in two passes. The first digests the states and lets batches collect their meshes; the
// second numbers the instance lists, which is possible only when no batch can gain another mesh.
// Problems are logged and the rest of the layer is still set up.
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
        // States from MaxPlacedStates upwards get no bit, as the mask has no room for them, and
        // buildCell skips them.
        const uint32_t bit = s < MaxPlacedStates ? 1u << s : 0u;
        // States with equal density share one group, so buildCell walks the grid once per distinct
        // density instead of once per state. With 2 blocks per unit and a cell size of 8, a state
        // joins the group of 16 blocks per side.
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
        // packScale covers -8 to 8, and the variance spreads half to either side. A width of 7.5
        // with a variance of 2 reaches 8.5 and triggers the warning; the state is kept all the
        // same.
        if (desc.width + desc.widthVariance / 2 > 8.0f || desc.width - desc.widthVariance / 2 < -8.0f ||
            desc.height + desc.heightVariance / 2 > 8.0f || desc.height - desc.heightVariance / 2 < -8.0f)
            log.printWarning("Warning: width and height scale range is -8 to +8, can be broken by foliage '%s' for "
                             "state %u.\n",
                             name, s);

        const float blockMargin =
            blocksPerCell > 0 ? (cellSize / static_cast<float>(blocksPerCell)) / 2 - desc.horizontalPositionVariance / 2
                              : 0.0f;
        // A shape whose LODs are all refused keeps its slot with an empty list. The random choice
        // in buildCell can still land on it and then places nothing, so the shares of the other
        // shapes do not change.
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
    // The keys are raw pointers and may include the debug box freed just above, so the table must
    // not outlive this pass.
    m_blockMeshSources.clear();
    // extentMin started at half the cell size, so a layer without usable LODs gets an extent of 0.
    // With a cell size of 8 and a smallest margin of -0.4 the extent becomes 4 + 0.4 = 4.4.
    setCellExtent(cellSize / 2 - extentMin);

    for (uint32_t b = 0; b < m_batches.size(); ++b) {
        FoliageBatch& batch = m_batches[b];
        // Lists are numbered batch after batch. If batch 0 has two meshes and batch 1 has three,
        // their first lists are 0 and 2, and the second mesh of batch 1 is list 3.
        batch.firstList = static_cast<uint32_t>(m_instanceLists.size());
        for (uint32_t j = 0; j < batch.meshes.size(); ++j) {
            FoliageInstanceList list;
            list.batchIndex = b;
            list.indexInBatch = j;
            list.mesh = m_blockMeshes[batch.meshes[j]].mesh;
            m_instanceLists.push_back(list);
        }
        // The source pointer served only as a key for merging LODs into batches, and no reference
        // was taken on it.
        batch.sourceMaterial = nullptr;
        batch.material->validateTextures(getStreamQueue());
        CustomShader* shader = batch.material->getCustomShader();
        uint32_t index = 0;
        if (shader != nullptr &&
            shader->getParameterIndex(batch.material->getVariationIndex(), "cellSizeTerrainSizeScaleXZScaleY", index)) {
            // Without a terrain the shader gets neutral values: one unit per pixel, and zero for
            // terrain size and height scale.
            const BaseTerrain* field = getTerrain() != nullptr ? &getTerrain()->getTerrain() : nullptr;
            const float value[4] = {cellSize, field != nullptr ? float(field->getHeightMapSize()) - 1.0f : 0.0f,
                                    field != nullptr ? field->getUnitsPerPixel() : 1.0f,
                                    field != nullptr ? field->getHeightScale() : 0.0f};
            batch.material->setCustomParameter(index, value);
        }
    }
    // Turns batch and position into one flat list number, so that buildCell and fillCellInstances
    // reach a list with a single lookup.
    for (StateInfo& state : m_states)
        for (std::vector<FoliageLodEntry>& lods : state.shapes)
            for (FoliageLodEntry& entry : lods)
                entry.listIndex = m_batches[entry.batchIndex].firstList + entry.indexInBatch;

    // Enough for the densest group with all its blocks filled: 16 blocks per side give 256
    // placements. Groups of different densities can together place more, in which case buildCell
    // enlarges the array.
    m_placementCapacity = maxBlocks * maxBlocks;
    m_placements.resize(m_placementCapacity);
    setViewDistance(m_maxViewDistance);
    m_xmlPath = layer.xmlPath;
    m_numStates = numStates;
    m_firstChannel = getDensityMapChannelOffset();
    m_numChannels = getNumDensityMapChannels();
    DensityMap* map = getDensityMap();
    // Value 0 of the channels means no plant, so n channels hold 2^n - 1 states: 3 channels are
    // enough for 7. The shift is done in 64 bits and guarded below 32 channels, and a mismatch is
    // logged without stopping the setup.
    const bool tooFewChannels = (map != nullptr && map->getNumChannels() < m_numChannels) ||
                                (m_numChannels < 32 && static_cast<uint64_t>(numStates) + 1 > (1ull << m_numChannels));
    if (tooFewChannels)
        log.printError("Error: Foliage, not enough channels to store states.\n");
}

// Returns false, leaving state untouched, for a texel outside the map, of another type or without
// a plant. Otherwise state is the stored value minus one, not yet checked against the number of
// states; buildCell does that.
bool FoliageTransformGroup::getStateAt(uint32_t x, uint32_t z, uint32_t& state) const
{
    const DensityMapModifier* modifier = getModifier();
    if (modifier == nullptr || x >= modifier->width || z >= modifier->height)
        return false;
    const uint32_t texel = ChunkedBitSquare::readValue(*modifier, x, z);
    // A shift by 32 is undefined, so a full-width field takes its own path without a mask.
    const auto bits = [texel](uint32_t first, uint32_t count) {
        return count >= 32 ? texel >> first : (texel >> first) & ((1u << count) - 1u);
    };
    // The type index sits in the lowest channels and tells which layer the texel belongs to; -1
    // means the map is not shared by type and the test is skipped.
    const int32_t typeIndex = getDensityMapTypeIndex();
    if (typeIndex != -1 && bits(0, modifier->numTypeIndexChannels) != static_cast<uint32_t>(typeIndex))
        return false;
    if (m_numChannels == 0 || m_firstChannel >= 32)
        return false;
    // With a first channel of 4 and 3 channels, a texel of 0x50 gives (0x50 >> 4) & 7 = 5, which
    // is state 4.
    const uint32_t value = bits(m_firstChannel, m_numChannels);
    if (value == 0)
        return false;
    state = value - 1;
    return true;
}

// Unregisters from the bending system first, while the group is still whole, then gives back the
// references taken in digestLod and the constructor.
FoliageTransformGroup::~FoliageTransformGroup()
{
    if (m_bendingSystem != nullptr)
        m_bendingSystem->removeFoliageTransformGroup(this);
    for (FoliageBatch& batch : m_batches)
        MaterialManager::getInstance().releaseMaterial(batch.material);
    if (m_desc.material != nullptr)
        MaterialManager::getInstance().releaseMaterial(m_desc.material);
}

// The pointer is stored even when there is no density map, since the destructor uses it to
// unregister. Passing null detaches this group from the pointer without registering anything.
void FoliageTransformGroup::setBendingSystem(FoliageBendingSystem* system)
{
    m_bendingSystem = system;
    DensityMap* map = getDensityMap();
    if (system == nullptr || map == nullptr)
        return;
    system->addDensityMap(map, getModifier(), getTerrain());
    const int32_t typeIndex = getDensityMapTypeIndex();
    const uint32_t typeChannels = map->getNumTypeIndexChannels();
    // A layer bound to a type registers its states for that type alone. An unbound one registers
    // them for all types the channels can express: 3 type channels give 8, and 0 channels give 1.
    const uint32_t numTypes = typeIndex != -1 ? 1 : (typeChannels < 32 ? 1u << typeChannels : 0);
    for (uint32_t s = 0; s < m_states.size(); ++s) {
        const StateInfo& state = m_states[s];
        if (state.shapes.empty())
            continue;
        // The bending system is given the raw map value, hence s + 1, the reverse of the
        // subtraction in getStateAt.
        for (uint32_t t = 0; t < numTypes; ++t)
            system->addBendableState(map, typeIndex != -1 ? static_cast<uint32_t>(typeIndex) : t, m_firstChannel,
                                     m_numChannels, s + 1, state.height);
    }
}

// Packs subset 0 of a triangle set into a shared mesh and measures it. A result without a mesh
// means refusal, which digestLod reports; other subsets are ignored.
FoliageBlockMesh FoliageTransformGroup::createBlockMesh(IndexedTriangleSet& set, const char* groupName)
{
    static constexpr uint32_t FlagFoliageBlock = 0x80;
    set.setFlags(set.getFlags() | FlagFoliageBlock);
    FoliageBlockMesh result;
    // The limits start inverted and beyond the packable range of 16, so the first vertex inside
    // that range replaces both.
    result.minY = 32.0f;
    result.maxY = -32.0f;
    const uint16_t* indices = set.getIndices16();
    if (set.getNumSubsets() == 0 || set.has32BitIndices())
        return result;
    const IndexedTriangleSet::Subset& subset = set.getSubset(0);
    if (subset.numIndices != 0 && indices == nullptr)
        return result;
    // Added in 64 bits, because a 32-bit sum of start and count could wrap to a small number and
    // pass the check below.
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
        // The packed vertices start at the subset's first vertex, so indices are rebased: with
        // firstVertex 100, index 103 becomes 3.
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
        // Warns once per mesh rather than per vertex. The vertex is still packed, and the limits
        // below use its unpacked position.
        if (!inside && !warned) {
            warned = true;
            LogManager::getInstance().printWarning(
                "Warning: XYZ range for block meshes is (-16,-16,-16)-(16,16,16); this rule is broken in foliage "
                "'%s'.\n",
                groupName);
        }
        result.minY = std::min(result.minY, p[1]);
        result.maxY = std::max(result.maxY, p[1]);
        // Measures the distance from the vertical axis only; the height is kept apart in minY and
        // maxY because plants scale their width and height separately.
        radiusSq = std::max(radiusSq, p[0] * p[0] + p[2] * p[2]);
    }
    result.mesh = InstancedGeometryManager::getInstance().getOrCreateMesh(
        sizeof(FoliageBlockVertex), subset.numVertices, vertices.data(), subset.numIndices, packedIndices.data(), 0);
    result.radius = std::sqrt(radiusSq);
    return result;
}

// Must agree field by field with FoliageBlockVertex and FoliageInstanceData. Stream 0 advances per
// vertex and holds 8 + 8 + 8 = 24 bytes; stream 1 advances per instance and holds 8 + 4 + 4 + 8 =
// 24. The seven slots set here are the ones in FoliageCellGeometry::AttributeMask.
VertexDeclarationDesc FoliageTransformGroup::instanceLayout()
{
    VertexDeclarationDesc layout;
    layout.numStreams = 2;
    layout.stepFunctions[0] = 0;
    layout.stepFunctions[1] = 1;
    const auto set = [&layout](uint32_t slot, uint32_t stream, uint32_t format) {
        layout.attributes[slot].format = format;
        layout.attributes[slot].stream = stream;
    };
    set(BX_ATTR_POSITION, 0, VERTEX_FORMAT_SHORT4_NORM);  // position, normal x
    set(BX_ATTR_TEXCOORD0, 0, VERTEX_FORMAT_SHORT4_NORM); // uv, normal y and z
    set(BX_ATTR_TANGENT, 0, VERTEX_FORMAT_SHORT4_NORM);
    set(BX_ATTR_BLENDWEIGHT, 1, VERTEX_FORMAT_SHORT4_NORM); // offset, height, random
    set(BX_ATTR_COLOR0, 1, VERTEX_FORMAT_SHORT2_NORM);      // scales
    set(BX_ATTR_TEXCOORD1, 1, VERTEX_FORMAT_UBYTE4_NORM);   // terrain normal
    set(BX_ATTR_TEXCOORD2, 1, VERTEX_FORMAT_SHORT4_NORM);   // atlas rectangle
    return layout;
}

// All work is done in the first call; later calls just report whether the state is finished. The
// vertex declaration has to come before the grid, because createCellShape passes it on to the cell
// geometries.
bool FoliageTransformGroup::stream(IRenderDevice* device, IAudioDevice*, LuaScriptSystem*)
{
    if (getStreamingState() != StateNotStarted)
        return getStreamingState() == StateFinished;
    // Without a device (a load without rendering) the cells are made without device objects.
    if (device != nullptr)
        m_vertexDeclaration = device->createVertexDeclaration(instanceLayout());
    createCellGrid(device);
    setStreamingState(StateFinished);
    return true;
}

// The geometry keeps using the layer's batches through the raw pointer given here, so m_batches
// must not grow or move afterwards. Mapping material index to batch index relies on the materials
// being added in batch order.
BxShape* FoliageTransformGroup::createCellShape(const char* name, IRenderDevice*)
{
    auto* geometry = new FoliageCellGeometry(name, m_instanceLists.data(), static_cast<uint32_t>(m_instanceLists.size()),
                                             m_batches.data(), static_cast<uint32_t>(m_batches.size()),
                                             FoliageCellGeometry::InstanceStride, m_vertexDeclaration.get(),
                                             FoliageCellGeometry::AttributeMask);
    // A placeholder until fillCellInstances knows the real extent of the plants.
    geometry->setBoundingVolume(std::make_unique<BoundingSphere>(Vector3(0.0f, 0.0f, 0.0f), 1.0f));
    BxShape* shape = makeCellShape(name);
    shape->setGeometry(geometry);
    // Material index = batch index.
    for (const FoliageBatch& batch : m_batches)
        shape->addMaterial(batch.material);
    shape->addShapeFlags(BxShape::FlagReceiveShadows);
    // One casting batch is enough to set the flag on the shape; batches that must not cast are
    // held back by noShadowCasting in their own material.
    if (m_castsShadows)
        shape->addShapeFlags(BxShape::FlagCastsShadows);
    return shape;
}

// Hides the cell and gives up its instances but keeps the shape, so that a later buildCell can
// fill it again and clear the flag.
void FoliageTransformGroup::clearCell(Cell& cell, IRenderDevice*)
{
    if (cell.shape == nullptr)
        return;
    cell.shape->addShapeFlags(BxShape::FlagNonRenderable);
    if (auto* geometry = static_cast<FoliageCellGeometry*>(cell.shape->getGeometry()))
        geometry->releaseInstances();
}

void FoliageTransformGroup::onViewDistanceChanged()
{
    const float k = HardwareScalability::getCurrent().settings.foliageViewDistanceCoeff;
    for (FoliageBatch& batch : m_batches) {
        batch.scaledFade[0] = k * batch.fadeInStart;
        batch.scaledFade[1] = k * batch.fadeInEnd;
        batch.scaledFade[2] = k * batch.fadeOutStart;
        batch.scaledFade[3] = k * batch.fadeOutEnd;
        batch.scaledFadeInStartSq = k * k * batch.fadeInStartSq;
        batch.scaledFadeOutEndSq = k * k * batch.fadeOutEndSq;
        CustomShader* shader = batch.material != nullptr ? batch.material->getCustomShader() : nullptr;
        uint32_t index = 0;
        if (shader != nullptr &&
            shader->getParameterIndex(batch.material->getVariationIndex(), "fadeInOutStartEnd", index))
            batch.material->setCustomParameter(index, batch.scaledFade);
    }
}

// Gathers placements and counts instances first, then has fillCellInstances write them, because
// buffers are mapped for an exact count. Returns false, with the cell cleared, when it lies off
// the terrain grid or holds no plants.
bool FoliageTransformGroup::buildCell(Cell& cell, IRenderDevice* device)
{
    const auto perSide = static_cast<int32_t>(getCellsPerSide());
    // Cell coordinates are centred on the terrain, while map and grid positions count from its
    // corner. With 8 cells per side, cellX -4 to 3 becomes 0 to 7.
    const int32_t cx = cell.cellX + perSide / 2;
    const int32_t cz = cell.cellZ + perSide / 2;
    if (cx < 0 || cz < 0 || cx >= perSide || cz >= perSide || cell.shape == nullptr) {
        clearCell(cell, device);
        return false;
    }
    // These counters still hold the numbers of the cell built before.
    for (FoliageInstanceList& list : m_instanceLists)
        list.count = 0;
    for (FoliageBatch& batch : m_batches)
        batch.instanceCount = 0;
    uint32_t placed = 0;

    const std::array<float, FoliageRandomTableSize>& table = foliageRandomTable();
    const auto random = [&table](uint32_t i) { return table[i & (FoliageRandomTableSize - 1)]; };
    // The start depends only on the cell's position, so rebuilding a cell gives the same plants
    // again. Cell (2, 3) starts at 3 ^ (2 << 8) = 515.
    uint32_t r = static_cast<uint32_t>(cz) ^ (static_cast<uint32_t>(cx) << 8);
    const float pixelsPerCell = getDensityPixelsPerCell();
    const float cellSize = getCellSize();
    for (const BlockGroup& group : m_blockGroups) {
        const uint32_t n = group.blocksPerCell;
        if (n == 0)
            continue;
        // The same block is stepped in map pixels for reading the state and in world units for
        // placing. With 16 pixels per cell and 8 blocks, samples are 2 pixels apart.
        const float pixelStep = pixelsPerCell / static_cast<float>(n);
        const float worldStep = cellSize / static_cast<float>(n);
        float pz = pixelsPerCell * static_cast<float>(cz);
        float wz = cellSize * static_cast<float>(cz);
        for (uint32_t row = 0; row < n; ++row, pz += pixelStep, wz += worldStep) {
            float px = pixelsPerCell * static_cast<float>(cx);
            float wx = cellSize * static_cast<float>(cx);
            // Each block owns four random values. Advancing r in the loop header means skipped
            // blocks use theirs up too, so painting or clearing one block leaves the look of its
            // neighbours alone.
            for (uint32_t column = 0; column < n; ++column, px += pixelStep, wx += worldStep, r += 4) {
                uint32_t s = 0;
                // The range checks must precede the shift by s. The mask test leaves states of
                // another density to the pass of their own group; without it they would be planted
                // once per group.
                if (!getStateAt(static_cast<uint32_t>(px), static_cast<uint32_t>(pz), s) || s >= m_numStates ||
                    s >= MaxPlacedStates || (group.stateMask & (1u << s)) == 0)
                    continue;
                const StateInfo& state = m_states[s];
                // The shape index is stored in a byte.
                const auto numShapes = static_cast<uint32_t>(std::min<size_t>(state.shapes.size(), 256));
                if (numShapes == 0)
                    continue;
                // One random value yields both the shape and a fraction for its size. With 3
                // shapes, 0.7 gives 2.1: shape 2 and fraction 0.1. The limit on the next line
                // catches a product that rounds up to the number of shapes.
                const float c = random(r + 2) * static_cast<float>(numShapes);
                const uint32_t shape = std::min(static_cast<uint32_t>(c), numShapes - 1);
                const std::vector<FoliageLodEntry>& lods = state.shapes[shape];
                if (lods.empty())
                    continue;
                for (const FoliageLodEntry& lod : lods) {
                    // A plant is written to the lists of all its LODs, and the batches' fade
                    // ranges decide at draw time which of them show.
                    m_instanceLists[lod.listIndex].count += 1;
                    m_batches[lod.batchIndex].instanceCount += 1;
                }
                if (placed == m_placementCapacity) {
                    const uint32_t grown = grownPlacementCapacity(placed);
                    LogManager::getInstance().printWarning(
                        "FoliageTransformGroup: blown max instance count (%u), increasing to %u\n", m_placementCapacity,
                        grown);
                    m_placementCapacity = grown;
                    m_placements.resize(grown);
                }
                FoliagePlacement& p = m_placements[placed++];
                // The jitter reaches half the variance to either side. It is applied after the
                // state was read, so a plant may stand slightly outside the texel that produced
                // it.
                p.x = wx + (random(r) - 0.5f) * state.horizontalPositionVariance;
                p.z = wz + (random(r + 1) - 0.5f) * state.horizontalPositionVariance;
                p.shapeFraction = c - std::floor(c);
                p.tileRandom = random(r + 3);
                p.state = static_cast<uint8_t>(s);
                p.shape = static_cast<uint8_t>(shape);
            }
        }
    }
    if (placed == 0) {
        clearCell(cell, device);
        return false;
    }
    auto* geometry = static_cast<FoliageCellGeometry*>(cell.shape->getGeometry());
    // The shape sits at the cell's centre in centred world coordinates, and instance offsets are
    // relative to it. For cellX 2 and a cell size of 8 that is 20.
    const float centreX = (static_cast<float>(cell.cellX) + 0.5f) * cellSize;
    const float centreZ = (static_cast<float>(cell.cellZ) + 0.5f) * cellSize;
    if (geometry != nullptr)
        fillCellInstances(*geometry, m_placements.data(), placed, cell, device, centreX, centreZ);
    cell.shape->removeShapeFlags(BxShape::FlagNonRenderable);
    cell.shape->setTranslation(Vector3(centreX, 0.0f, centreZ));
    cell.shape->onWorldTransformationDirty(cell.shape, 0);
    countBuiltCell();
    return true;
}

// Expects the list and batch counts to match the placements exactly, as buildCell leaves them.
// Maps all lists, writes each plant into the lists of its LODs, closes them and then derives the
// bounds.
void FoliageTransformGroup::fillCellInstances(FoliageCellGeometry& geometry, const FoliagePlacement* placements,
                                              uint32_t count, Cell& cell, IRenderDevice* device, float centreX,
                                              float centreZ)
{
    geometry.setCell(&cell);
    // Lists with a count of 0 are passed as well, so that they give back the buffer of an earlier
    // build.
    for (uint32_t i = 0; i < m_instanceLists.size(); ++i)
        geometry.beginInstances(i, m_instanceLists[i].count, device, m_instanceLists[i].writer);

    const BaseTerrain* field = getTerrain() != nullptr ? &getTerrain()->getTerrain() : nullptr;
    const float upp = field != nullptr ? field->getUnitsPerPixel() : 1.0f;
    const float half = field != nullptr ? field->getHalfHeightMapSize() * upp : 0.0f;
    const float terrainHeightScale = field != nullptr ? field->getHeightScale() : 1.0f;
    const float cellSize = getCellSize();
    float sumY = 0.0f;
    // Reach squared, bottom and top of each plant, for the bounds once the centre is known.
    m_extents.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const FoliagePlacement& p = placements[i];
        const StateInfo& state = m_states[p.state];
        const std::vector<FoliageLodEntry>& lods = state.shapes[p.shape];
        // Width and height use the same fraction, so a tall plant is also a wide one when both
        // variances are positive. A height of 1 with a variance of 0.4 and a fraction of 0.1 gives
        // 1 - 0.4 * 0.4 = 0.84.
        const float heightScale = state.height + (p.shapeFraction - 0.5f) * state.heightVariance;
        const float widthScale = state.width + (p.shapeFraction - 0.5f) * state.widthVariance;
        float h = 0.0f;
        float normal[3] = {0.0f, 1.0f, 0.0f};
        if (field != nullptr) {
            // The terrain is sampled in height-map pixels counted from the corner, so the position
            // is divided by the units per pixel but not yet centred.
            h = field->getInterpolatedHeight(p.x / upp, p.z / upp);
            field->getInterpolatedNormal(normal, p.x / upp, p.z / upp);
        }
        // Moves from corner-based to centred coordinates, then to the cell's centre. With half
        // 1024 and centreX 20, a plant at 1046 gets an offset of 2.
        const float dx = p.x - half - centreX;
        const float dz = p.z - half - centreZ;
        const FoliageLodEntry& first = lods.front();
        const float reach = std::sqrt(dx * dx + dz * dz) + heightScale * first.radius;
        m_extents[i] = {reach * reach, h + heightScale * first.minY, h + heightScale * first.maxY};

        FoliageInstanceData record{};
        record.offsetHeight[0] = FoliageInstanceData::packOffset(dx, cellSize);
        record.offsetHeight[1] = FoliageInstanceData::packHeight(h, terrainHeightScale);
        record.offsetHeight[2] = FoliageInstanceData::packOffset(dz, cellSize);
        record.offsetHeight[3] = FoliageInstanceData::packRandom(p.shapeFraction, p.tileRandom);
        record.scales[0] = FoliageInstanceData::packScale(widthScale);
        record.scales[1] = FoliageInstanceData::packScale(heightScale);
        FoliageInstanceData::packNormal(normal, record.normal);
        // The LODs of a plant share position, scale and normal, so switching between them does not
        // move it; only the atlas rectangle is set anew.
        for (const FoliageLodEntry& lod : lods) {
            // tileRandom < 1, but its product may round up to the size.
            const float tile =
                std::min(std::floor(p.tileRandom * static_cast<float>(lod.atlasSize)), float(lod.atlasSize - 1));
            record.texCoordScale[0] = FoliageInstanceData::packUnit(lod.texCoords[2]);
            record.texCoordScale[1] = FoliageInstanceData::packUnit(lod.texCoords[3]);
            record.texCoordOffset[0] = FoliageInstanceData::packUnit(lod.texCoords[0] + lod.atlasOffset[0] * tile);
            record.texCoordOffset[1] = FoliageInstanceData::packUnit(lod.texCoords[1] + lod.atlasOffset[1] * tile);
            InstancedGeometryManager::addInstance(m_instanceLists[lod.listIndex].writer, &record);
        }
        sumY += h + heightScale * (first.maxY - first.minY) / 2;
    }
    for (uint32_t i = 0; i < m_instanceLists.size(); ++i)
        geometry.endInstances(i, m_instanceLists[i].count, m_instanceLists[i].writer);
    // Reads the instance counts set by buildCell for this cell, so it has to run before another
    // cell resets them.
    geometry.updateActiveBatches();

    // The mean height is just a convenient centre; the radius is measured from it afterwards, so
    // it need not be the exact middle.
    const float centreY = count > 0 ? sumY / static_cast<float>(count) : 0.0f;
    float radiusSq = 0.0f;
    for (uint32_t i = 0; i < count; ++i) {
        const std::array<float, 3>& e = m_extents[i];
        const float up = std::max(std::fabs(e[1] - centreY), std::fabs(e[2] - centreY));
        // Combines horizontal reach and vertical distance by Pythagoras: a reach of 4 and a height
        // difference of 3 give 16 + 9 = 25, a radius of 5. The root is taken once, after the loop.
        radiusSq = std::max(radiusSq, e[0] + up * up);
    }
    const Vector3 centre(0.0f, centreY, 0.0f);
    // Reuses the sphere from createCellShape, and allocates a new one only if the geometry has
    // some other bounding volume or none.
    if (auto* sphere = dynamic_cast<BoundingSphere*>(geometry.getBoundingVolume()))
        sphere->setCenterAndRadius(centre, std::sqrt(radiusSq));
    else
        geometry.setBoundingVolume(std::make_unique<BoundingSphere>(centre, std::sqrt(radiusSq)));
}
