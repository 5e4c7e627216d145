#include "engine/terrain/FoliageTransformGroup.h"

#include "base/math/RandomGenerator.h"
#include "base/log/LogManager.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapModifier.h"
#include "engine/geometry/IndexedTriangleSet.h"
#include "engine/terrain/FoliageCellGeometry.h"
#include "engine/material/BxMaterial.h"
#include "engine/material/MaterialManager.h"
#include "engine/entity/EntityClassId.h"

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
        digestStates(*layer);
    }
    if (shapes != nullptr) {
        std::vector<RawTransformGroup*> found;
        shapes->collectByClassMask(EntityClassId::bit(EntityClassId::Shape), found);
        m_numShapes = static_cast<uint32_t>(found.size());
    }
    if (m_desc.material != nullptr)
        m_desc.material->addReference();
}

void FoliageTransformGroup::digestStates(const FoliageLayerDesc& layer)
{
    LogManager& log = LogManager::getInstance();
    const char* name = getName();
    const auto numStates = static_cast<uint32_t>(layer.states.size());
    if (numStates > MaxStates)
        log.printWarning("Warning: foliage '%s' has more than the maximum number of states (%u vs %u)\n", name,
                         numStates, MaxStates);

    const float cellSize = getCellSize();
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
    }

    m_placementCapacity = maxBlocks * maxBlocks;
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
