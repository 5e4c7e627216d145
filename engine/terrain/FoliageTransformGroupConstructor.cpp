#include "engine/terrain/FoliageTransformGroupConstructor.h"

#include "base/log/LogManager.h"
#include "base/os/PathUtil.h"
#include "base/string/StringUtil.h"
#include "base/xml/DomXMLFile.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/resource/ResourceManager.h"
#include "engine/terrain/TerrainDesc.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>

namespace
{
// 2^n without overflow: from 64 channels on nothing can reach it.
uint64_t powerOfTwo(uint32_t n) { return n >= 64 ? std::numeric_limits<uint64_t>::max() : uint64_t(1) << n; }

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Exactly `count` floats separated by blanks, else all zero.
void readFloats(const char* text, float* out, uint32_t count)
{
    uint32_t read = 0;
    const char* p = text;
    bool ok = true;
    while (ok) {
        while (isBlank(*p))
            ++p;
        if (*p == '\0')
            break;
        const char* end = p;
        while (*end != '\0' && !isBlank(*end))
            ++end;
        const std::string token(p, end);
        float value = 0.0f;
        const bool hasDigit = std::any_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; });
        ok = read < count && hasDigit && StringUtil::parseFloat(token.c_str(), value) == token.c_str() + token.size();
        if (ok)
            out[read++] = value;
        p = end;
    }
    if (!ok || read != count)
        std::fill(out, out + count, 0.0f);
}

// The element paths of one layer's LOD defaults, by LOD number; a later one replaces an earlier.
class LodDefaults
{
public:
    void set(int32_t lod, std::string path)
    {
        for (auto& entry : m_entries) {
            if (entry.first == lod) {
                entry.second = std::move(path);
                return;
            }
        }
        m_entries.emplace_back(lod, std::move(path));
    }
    const char* find(uint32_t lod) const
    {
        for (const auto& entry : m_entries)
            if (entry.first >= 0 && static_cast<uint32_t>(entry.first) == lod)
                return entry.second.c_str();
        return nullptr;
    }

private:
    std::vector<std::pair<int32_t, std::string>> m_entries;
};

void appendIndexed(std::string& path, const char* element, uint32_t index)
{
    char segment[64];
    std::snprintf(segment, sizeof(segment), ".%s(%u)", element, index);
    path += segment;
}
} // namespace

FoliageTransformGroupConstructor::FoliageTransformGroupConstructor(DensityMap* densityMap) : m_densityMap(densityMap)
{
    if (m_densityMap != nullptr)
        m_densityMap->addReference();
}

FoliageTransformGroupConstructor::~FoliageTransformGroupConstructor()
{
    ResourceManager::getInstance().releaseResource(m_densityMap);
}

void FoliageTransformGroupConstructor::setDensityMap(DensityMap* densityMap)
{
    if (densityMap != nullptr)
        densityMap->addReference();
    ResourceManager::getInstance().releaseResource(m_densityMap);
    m_densityMap = densityMap;
}

uint32_t FoliageTransformGroupConstructor::createLayer(int32_t typeIndex, const char* name, bool report)
{
    LogManager& log = LogManager::getInstance();
    if (m_densityMap == nullptr) {
        if (report)
            log.printError("Error: FoliageTransformGroup: density map must be set before creating layers.\n");
        return InvalidIndex;
    }
    const uint32_t typeIndexChannels = m_densityMap->getNumTypeIndexChannels();
    const uint32_t index = static_cast<uint32_t>(typeIndex);
    if (typeIndexChannels > 0) {
        if (index < 1 || uint64_t(index) >= powerOfTwo(typeIndexChannels)) {
            if (report)
                log.printError("Error: FoliageTransformGroup: type index %u is invalid.\n", index);
            return InvalidIndex;
        }
    } else if (typeIndex != NO_TYPE_INDEX) {
        if (report)
            log.printError("Error: FoliageTransformGroup: only NO_TYPE_INDEX (-1) can be used for this density map.\n");
        return InvalidIndex;
    }
    FoliageLayerDesc layer;
    layer.typeIndex = typeIndex;
    layer.name = name != nullptr ? name : "";
    m_layers.push_back(std::move(layer));
    return static_cast<uint32_t>(m_layers.size() - 1);
}

uint32_t FoliageTransformGroupConstructor::createStateForLayer(FoliageLayerDesc& layer, bool report) const
{
    const uint64_t maxStates = powerOfTwo(layer.numChannels);
    const uint64_t count = layer.states.size();
    if (count >= maxStates) {
        if (report)
            LogManager::getInstance().printError(
                "Error: FoliageTransformGroup: no more states can be created for layer '%s' - max %u.\n",
                layer.name.c_str(), static_cast<uint32_t>(maxStates));
        return InvalidIndex;
    }
    layer.states.emplace_back();
    return static_cast<uint32_t>(count);
}

uint32_t FoliageTransformGroupConstructor::createShapeForState(FoliageStateDesc& state, bool report) const
{
    const auto count = static_cast<uint32_t>(state.shapes.size());
    if (count >= MaxShapesPerState) {
        if (report)
            LogManager::getInstance().printError("Error: FoliageTransformGroup: %u exceeds maximum shape count\n", count);
        return InvalidIndex;
    }
    state.shapes.emplace_back();
    return count;
}

uint32_t FoliageTransformGroupConstructor::createLodForShape(FoliageShapeDesc& shape, bool report) const
{
    const auto count = static_cast<uint32_t>(shape.lods.size());
    if (count >= MaxLodsPerShape) {
        if (report)
            LogManager::getInstance().printError("Error: FoliageTransformGroup: %u exceeds maximum LOD count\n", count);
        return InvalidIndex;
    }
    shape.lods.emplace_back();
    return count;
}

FoliageLayerDesc* FoliageTransformGroupConstructor::getLayer(uint32_t layer, bool report)
{
    if (layer < m_layers.size())
        return &m_layers[layer];
    if (report)
        LogManager::getInstance().printError("Error: FoliageTransformGroup: layer index %u is out of range.\n", layer);
    return nullptr;
}

const FoliageLayerDesc* FoliageTransformGroupConstructor::getLayer(uint32_t layer, bool report) const
{
    return const_cast<FoliageTransformGroupConstructor*>(this)->getLayer(layer, report);
}

FoliageStateDesc* FoliageTransformGroupConstructor::getState(uint32_t layer, uint32_t state, bool report)
{
    FoliageLayerDesc* found = getLayer(layer, report);
    if (found == nullptr)
        return nullptr;
    if (state < found->states.size())
        return &found->states[state];
    if (report)
        LogManager::getInstance().printError("Error: FoliageTransformGroup: state index %u is out of range.\n", state);
    return nullptr;
}

FoliageShapeDesc* FoliageTransformGroupConstructor::getShape(uint32_t layer, uint32_t state, uint32_t shape,
                                                             bool report)
{
    FoliageStateDesc* found = getState(layer, state, report);
    if (found == nullptr)
        return nullptr;
    if (shape < found->shapes.size())
        return &found->shapes[shape];
    if (report)
        LogManager::getInstance().printError("Error: FoliageTransformGroup: shape index %u is out of range.\n", shape);
    return nullptr;
}

FoliageLodDesc* FoliageTransformGroupConstructor::getLod(uint32_t layer, uint32_t state, uint32_t shape, uint32_t lod,
                                                         bool report)
{
    FoliageShapeDesc* found = getShape(layer, state, shape, report);
    if (found == nullptr)
        return nullptr;
    if (lod < found->lods.size())
        return &found->lods[lod];
    if (report)
        LogManager::getInstance().printError("Error: FoliageTransformGroup: LOD index %u is out of range.\n", lod);
    return nullptr;
}

bool FoliageTransformGroupConstructor::loadFromXml(const char* typeName, const char* xmlPath, int32_t typeIndex)
{
    const std::string file = xmlPath != nullptr ? xmlPath : "";
    DomXMLFile xml;
    if (!xml.loadFromFile(file.c_str(), true))
        return false;
    LogManager& log = LogManager::getInstance();
    const std::string type = typeName != nullptr ? typeName : "";

    std::string dir;
    PathUtil::getDirectory(file, dir);
    std::string distanceTexturePath;
    PathUtil::resolveRelative(dir, xml.getValue("foliageType#distanceTexturePath"), distanceTexturePath);
    if (!distanceTexturePath.empty() && distanceTexturePath.back() != '/')
        distanceTexturePath += '/';
    // Absolute paths are taken as they are, not joined to the file's folder.
    const auto resolve = [&dir](const char* path) {
        std::string out;
        if (PathUtil::isAbsolute(path))
            out = path;
        else
            PathUtil::resolveRelative(dir, path, out);
        return out;
    };

    std::string key;
    std::string stateKey;
    std::string shapeKey;
    std::string lodKey;
    for (uint32_t i = 0;; ++i) {
        key = "foliageType";
        appendIndexed(key, "foliageLayer", i);
        if (!xml.hasProperty(key.c_str()))
            break;
        const char* element = key.c_str();
        std::string layerName = type;
        const char* suffix = xml.getAttributeString(element, nullptr, "name", nullptr);
        if (suffix != nullptr && *suffix != '\0') {
            layerName += '_';
            layerName += suffix;
        }
        const uint32_t index = createLayer(typeIndex, layerName.c_str(), true);
        if (index == InvalidIndex)
            break;
        FoliageLayerDesc& layer = m_layers[index];
        if (i == 0)
            layer.xmlPath = file;
        const char* shapeSource = xml.getAttributeString(element, nullptr, "shapeSource", nullptr);
        if (shapeSource == nullptr) {
            log.printError("Error: FoliageTransformGroup: layer %s has no shape source specified.\n",
                           layer.name.c_str());
            continue;
        }
        layer.shapeSource = resolve(shapeSource);
        layer.firstChannel = m_densityMap->getNumTypeIndexChannels() +
                             static_cast<uint32_t>(xml.getAttributeInt(element, nullptr, "densityMapChannelOffset", 0));
        layer.numChannels = static_cast<uint32_t>(xml.getAttributeInt(element, nullptr, "numDensityMapChannels", 0));
        layer.cellSize = xml.getAttributeFloat(element, nullptr, "cellSize", 0.0f);
        layer.objectMask = static_cast<uint32_t>(xml.getAttributeInt(element, nullptr, "objectMask", 0));
        layer.decalLayer = static_cast<uint32_t>(xml.getAttributeInt(element, nullptr, "decalLayer", 0));
        const float layerBlocksPerUnit = xml.getAttributeFloat(element, nullptr, "numBlocksPerUnit", 1.0f);
        const bool layerDebugMesh = xml.getAttributeBool(element, nullptr, "debugMesh", false);

        const std::string stateDefaults = key + ".foliageStateDefaults";
        LodDefaults lodDefaults;
        for (uint32_t j = 0;; ++j) {
            std::string defaultsKey = key;
            appendIndexed(defaultsKey, "foliageLodDefaults", j);
            if (!xml.hasProperty(defaultsKey.c_str()))
                break;
            const int32_t lod = xml.getAttributeInt(defaultsKey.c_str(), nullptr, "lod", 0);
            lodDefaults.set(lod, std::move(defaultsKey));
        }

        for (uint32_t s = 0;; ++s) {
            stateKey = key;
            appendIndexed(stateKey, "foliageState", s);
            if (!xml.hasProperty(stateKey.c_str()))
                break;
            const char* st = stateKey.c_str();
            const char* fallback = stateDefaults.c_str();
            FoliageStateDesc state;
            if (const char* name = xml.getAttributeString(st, nullptr, "name", nullptr)) {
                state.name = name;
            } else {
                char generated[32];
                std::snprintf(generated, sizeof(generated), "State %u", s + 1);
                state.name = generated;
            }
            state.distanceMap = xml.getAttributeString(st, fallback, "distanceMap", "");
            if (!state.distanceMap.empty())
                state.distanceMap.insert(0, distanceTexturePath);
            state.distanceMapLayer = xml.getAttributeInt(st, fallback, "distanceMapLayer", 0);
            state.numBlocksPerUnit = xml.getAttributeFloat(st, fallback, "numBlocksPerUnit", layerBlocksPerUnit);
            state.width = xml.getAttributeFloat(st, fallback, "width", 0.0f);
            state.widthVariance = xml.getAttributeFloat(st, fallback, "widthVariance", 0.0f);
            state.height = xml.getAttributeFloat(st, fallback, "height", 0.0f);
            state.heightVariance = xml.getAttributeFloat(st, fallback, "heightVariance", 0.0f);
            state.horizontalPositionVariance = xml.getAttributeFloat(st, fallback, "horizontalPositionVariance", 0.0f);
            const bool stateDebugMesh = xml.getAttributeBool(st, fallback, "debugMesh", layerDebugMesh);

            for (uint32_t k = 0;; ++k) {
                shapeKey = stateKey;
                appendIndexed(shapeKey, "foliageShape", k);
                if (!xml.hasProperty(shapeKey.c_str()))
                    break;
                FoliageShapeDesc& shape = state.shapes.emplace_back();
                for (uint32_t l = 0;; ++l) {
                    lodKey = shapeKey;
                    appendIndexed(lodKey, "foliageLod", l);
                    if (!xml.hasProperty(lodKey.c_str()))
                        break;
                    const char* lk = lodKey.c_str();
                    const char* lodFallback = lodDefaults.find(l);
                    FoliageLodDesc lod;
                    lod.viewDistance = xml.getAttributeFloat(lk, lodFallback, "viewDistance", 80.0f);
                    lod.blendOutDistance = xml.getAttributeFloat(lk, lodFallback, "blendOutDistance", 5.0f);
                    lod.blockShape = xml.getAttributeString(lk, lodFallback, "blockShape", "");
                    if (lod.blockShape.empty()) {
                        log.printError("Error: FoliageTransformGroup: Lod %s[%u][%u][%u] has no block shape specified.\n",
                                       layer.name.c_str(), s, k, l);
                        continue;
                    }
                    lod.atlasSize = xml.getAttributeInt(lk, lodFallback, "atlasSize", 1);
                    const float tile = 1.0f / static_cast<float>(lod.atlasSize);
                    if (const char* offset = xml.getAttributeString(lk, lodFallback, "atlasOffset", nullptr)) {
                        readFloats(offset, lod.atlasOffset, 2);
                    } else {
                        lod.atlasOffset[0] = tile;
                        lod.atlasOffset[1] = 0.0f;
                    }
                    if (const char* texCoords = xml.getAttributeString(lk, lodFallback, "texCoords", nullptr)) {
                        readFloats(texCoords, lod.texCoords, 4);
                    } else {
                        lod.texCoords[2] = tile;
                    }
                    lod.debugMesh = xml.getAttributeBool(lk, lodFallback, "debugMesh", stateDebugMesh);
                    shape.lods.push_back(std::move(lod));
                }
            }
            layer.states.push_back(std::move(state));
        }
    }
    return true;
}

void FoliageTransformGroupConstructor::scaleLayerCellSizes(float factor)
{
    for (FoliageLayerDesc& layer : m_layers)
        layer.cellSize *= factor;
}

bool FoliageTransformGroupConstructor::fillLayerInfo(const FoliageLayerDesc& layer, DensityMap* densityMap,
                                                     TerrainDetailLayerDesc& desc, TransformGroup*) const
{
    desc.cellSize = layer.cellSize;
    desc.objectMask = layer.objectMask;
    desc.decalLayer = layer.decalLayer;
    if (densityMap != nullptr)
        densityMap->addReference();
    desc.densityMap = densityMap;
    desc.densityMapChannelOffset = layer.firstChannel;
    desc.numDensityMapChannels = layer.numChannels;
    desc.densityMapTypeIndex = static_cast<uint32_t>(layer.typeIndex);
    // The record holds 32 distance maps; the reader sets no limit on states.
    const auto states = static_cast<uint32_t>(layer.states.size());
    const uint32_t copied = std::min(states, TerrainDetailLayerDesc::MaxDistanceMaps);
    if (copied < states)
        LogManager::getInstance().printWarning(
            "Warning: FoliageTransformGroup: layer '%s' has %u states, only %u get distance maps.\n", layer.name.c_str(),
            states, TerrainDetailLayerDesc::MaxDistanceMaps);
    desc.numDistanceMaps = copied;
    desc.distanceMapFirstChannel = 0;
    desc.distanceMapNumChannels = layer.numChannels;
    desc.numDistanceMapLayers = copied;
    for (uint32_t s = 0; s < copied; ++s) {
        desc.distanceMapPaths[s] = layer.states[s].distanceMap;
        desc.distanceMapLayers[s] = static_cast<uint8_t>(layer.states[s].distanceMapLayer);
    }
    return true;
}
