#include "engine/terrain/FoliageTransformGroupConstructor.h"

#include "base/log/LogManager.h"
#include "base/os/PathUtil.h"
#include "base/string/StringUtil.h"
#include "base/xml/DomXMLFile.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/resource/ResourceManager.h"
#include "engine/terrain/TerrainDesc.h"

#include <cstdio>
#include <cstring>

FoliageTransformGroupConstructor::FoliageTransformGroupConstructor(DensityMap* densityMap) : m_densityMap(densityMap)
{
    if (m_densityMap != nullptr)
        m_densityMap->addReference();
}

FoliageTransformGroupConstructor::~FoliageTransformGroupConstructor()
{
    ResourceManager::getInstance().releaseResource(m_densityMap);
}

bool FoliageTransformGroupConstructor::loadFromXml(const char* name, const char* path, int32_t typeIndex)
{
    m_name = name != nullptr ? name : "";
    m_typeIndex = typeIndex;
    m_layers.clear();
    const char* file = path != nullptr ? path : "";
    DomXMLFile xml;
    if (!xml.loadFromFile(file, false) || xml.getRootName() == nullptr ||
        std::strcmp(xml.getRootName(), "foliageType") != 0)
        return false;
    const char* typeName = xml.getValue("foliageType#name");
    if (typeName == nullptr || *typeName == '\0')
        return false;
    std::string directory;
    PathUtil::getDirectory(PathUtil::convertToForwardSlashesCopy(file), directory);

    std::vector<Layer> layers;
    const uint32_t count = xml.getNumElements("foliageType.foliageLayer");
    for (uint32_t i = 0; i < count; ++i) {
        char prefix[64];
        std::snprintf(prefix, sizeof(prefix), "foliageType.foliageLayer(%u)", i);
        const std::string base(prefix);
        const char* layerName = xml.getValue((base + "#name").c_str());
        const char* shapes = xml.getValue((base + "#shapes").c_str());
        if (layerName == nullptr || *layerName == '\0' || shapes == nullptr || *shapes == '\0')
            return false;
        Layer layer;
        layer.name = layerName;
        if (PathUtil::isAbsolute(shapes))
            layer.shapesPath = shapes;
        else
            PathUtil::resolveRelative(directory, shapes, layer.shapesPath);
        if (const char* distance = xml.getValue((base + "#viewDistance").c_str()))
            StringUtil::parseFloat(distance, layer.viewDistance);
        layers.push_back(std::move(layer));
    }
    if (layers.empty())
        return false;
    m_typeName = typeName;
    m_layers = std::move(layers);
    return true;
}

const FoliageTransformGroupConstructor::Layer* FoliageTransformGroupConstructor::getLayer(uint32_t index,
                                                                                         bool log) const
{
    if (index < m_layers.size())
        return &m_layers[index];
    if (log)
        LogManager::getInstance().printError("Error: Foliage type '%s' has no layer %u.\n", m_name.c_str(), index);
    return nullptr;
}

bool FoliageTransformGroupConstructor::fillLayerInfo(const Layer* layer, DensityMap* densityMap,
                                                     TerrainDetailLayerDesc& desc, TransformGroup* shapes) const
{
    if (layer == nullptr || densityMap == nullptr || shapes == nullptr)
        return false;
    desc.viewDistance = layer->viewDistance;
    desc.densityMapTypeIndex = static_cast<uint32_t>(m_typeIndex);
    densityMap->addReference();
    desc.densityMap = densityMap;
    return true;
}

void FoliageTransformGroupConstructor::scaleLayerDistances(float factor)
{
    for (Layer& layer : m_layers)
        layer.viewDistance *= factor;
}
