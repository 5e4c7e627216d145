#include "engine/terrain/FoliageTransformGroup.h"

#include "base/math/RandomGenerator.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/material/BxMaterial.h"
#include "engine/material/MaterialManager.h"
#include "engine/entity/EntityClassId.h"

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
    if (layer != nullptr)
        m_layer = *layer;
    if (shapes != nullptr) {
        std::vector<RawTransformGroup*> found;
        shapes->collectByClassMask(EntityClassId::bit(EntityClassId::Shape), found);
        m_numShapes = static_cast<uint32_t>(found.size());
    }
    if (m_desc.material != nullptr)
        m_desc.material->addReference();
}

FoliageTransformGroup::~FoliageTransformGroup()
{
    if (m_desc.material != nullptr)
        MaterialManager::getInstance().releaseMaterial(m_desc.material);
}
