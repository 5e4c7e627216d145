/*
 * Builds the description of foliage layers, as nested states, shapes and LODs, and copies parts of
 * it into the terrain's detail layer record. Layers are filled either call by call through the
 * create and get methods or in one go by loadFromXml, and both ways end in the same m_layers. A
 * density map has to be set before the first layer, because its type index channels decide which
 * type indices are accepted and where the state channels start. Creation failures answer
 * InvalidIndex and failed lookups answer null, with a log line only when the caller asks for one.
 * fillLayerInfo comes last, since it copies the values as they stand at that moment.
 */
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
#include <iterator>
#include <limits>
#include <strings.h>
#include <utility>

namespace
{
// 2^n without overflow: from 64 channels on nothing can reach it.
uint64_t powerOfTwo(uint32_t n) { return n >= 64 ? std::numeric_limits<uint64_t>::max() : uint64_t(1) << n; }

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Exactly `count` floats separated by blanks, else all zero.
void readFloats(const char* text, float* out, uint32_t count)
{
    // Values go straight into out while the text is read, so a text that turns out bad leaves
    // partial results that the last step wipes. With a count of 2, "0.5 0.25" gives both values,
    // while "0.5", "0.5 x" and "1 2 3" all give 0 0.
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
        // The token is copied so that it ends in a null, which lets the parse be checked against
        // the end of this token instead of running on into the rest of the text.
        const std::string token(p, end);
        float value = 0.0f;
        // Words such as "inf" or "nan", which a float parser may accept, hold no digit and fail
        // here.
        const bool hasDigit = std::any_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; });
        // The room check stands first, so a surplus token ends the loop without a write past out.
        // Comparing the returned pointer with the token's end refuses trailing characters, as in
        // "0.5m".
        ok = read < count && hasDigit && StringUtil::parseFloat(token.c_str(), value) == token.c_str() + token.size();
        if (ok)
            out[read++] = value;
        p = end;
    }
    if (!ok || read != count)
        std::fill(out, out + count, 0.0f);
}

// The attributes of one element, each one it lacks taken from the group read off its fallback
// element (when there is one): the document finds each element once per group, not once per
// attribute, and each fallback element once per layer.
template <size_t N> class AttributeGroup
{
public:
    AttributeGroup() = default;
    // path is a scratch buffer lent by the caller, so its storage is reused from element to
    // element. Fallback texts are copied as pointers, so the fallback group may go away
    // afterwards, but the document must outlive this group.
    AttributeGroup(const DomXMLFile& xml, const std::string& element, const AttributeGroup* fallback,
                   const char* const (&names)[N], std::string& path)
    {
        for (size_t i = 0; i < N; ++i) {
            path.assign(element);
            path += '#';
            path += names[i];
            m_values[i] = xml.getValue(path.c_str());
            // Only a null answer counts as lacking. An attribute whose text is present hides the
            // fallback even if that text is of no use.
            if (m_values[i] == nullptr && fallback != nullptr)
                m_values[i] = fallback->m_values[i];
        }
    }

    const char* text(size_t i, const char* defaultValue) const
    {
        return m_values[i] != nullptr ? m_values[i] : defaultValue;
    }
    // Read as the document's own getters read them.
    int32_t integer(size_t i, int32_t defaultValue) const
    {
        return m_values[i] != nullptr ? StringUtil::parseInt(m_values[i]) : defaultValue;
    }
    // The default stands in for an absent attribute only. A text that is present but not a number
    // never brings it back; the result is then whatever the parse left in value, which starts at
    // 0.
    float number(size_t i, float defaultValue) const
    {
        float value = 0.0f;
        if (m_values[i] == nullptr)
            return defaultValue;
        StringUtil::parseFloat(m_values[i], value);
        return value;
    }
    // Case is ignored, so "TRUE" works as well. Any other text means false, even where the default
    // is true.
    bool flag(size_t i, bool defaultValue) const
    {
        return m_values[i] != nullptr ? strcasecmp(m_values[i], "true") == 0 : defaultValue;
    }

private:
    // Texts the document owns until it changes.
    const char* m_values[N] = {};
};

constexpr const char* LayerAttributes[] = {"name",        "shapeSource", "densityMapChannelOffset",
                                           "numDensityMapChannels", "cellSize", "objectMask",
                                           "decalLayer",  "numBlocksPerUnit", "debugMesh"};
// The enumerators index LayerAttributes, so both lists must keep the same order; a name inserted
// in one alone shifts every later attribute onto the wrong text.
enum LayerAttribute { LayerName, ShapeSource, ChannelOffset, NumChannels, CellSize, ObjectMask, DecalLayer,
                      LayerBlocksPerUnit, LayerDebugMesh };
constexpr const char* StateAttributes[] = {"distanceMap", "distanceMapLayer", "numBlocksPerUnit", "width",
                                           "widthVariance", "height", "heightVariance",
                                           "horizontalPositionVariance", "debugMesh"};
// Has to follow the order of StateAttributes, entry for entry.
enum StateAttribute { DistanceMap, DistanceMapLayer, BlocksPerUnit, Width, WidthVariance, Height, HeightVariance,
                      PositionVariance, StateDebugMesh };
constexpr const char* LodAttributes[] = {"viewDistance", "blendOutDistance", "blockShape", "atlasSize",
                                         "atlasOffset",  "texCoords",        "debugMesh"};
// Has to follow the order of LodAttributes, entry for entry.
enum LodAttribute { ViewDistance, BlendOutDistance, BlockShape, AtlasSize, AtlasOffset, TexCoords, LodDebugMesh };
using StateValues = AttributeGroup<std::size(StateAttributes)>;
using LodValues = AttributeGroup<std::size(LodAttributes)>;

// One layer's LOD defaults by LOD number; a later element of a number replaces an earlier one.
class LodDefaults
{
public:
    // The number is kept signed, as the document gives it, and a linear search is enough for the
    // few entries a layer has.
    void set(int32_t lod, const LodValues& values)
    {
        for (auto& entry : m_entries) {
            if (entry.first == lod) {
                entry.second = values;
                return;
            }
        }
        m_entries.emplace_back(lod, values);
    }
    // Negative numbers are ruled out before the cast, so an entry of -1 cannot match a huge
    // unsigned LOD. The pointer leads into m_entries and holds only until the next set; the loader
    // reads all defaults before it looks any up.
    const LodValues* find(uint32_t lod) const
    {
        for (const auto& entry : m_entries)
            if (entry.first >= 0 && static_cast<uint32_t>(entry.first) == lod)
                return &entry.second;
        return nullptr;
    }

private:
    std::vector<std::pair<int32_t, LodValues>> m_entries;
};

// Adds one step to a document path: "foliageType" with "foliageLayer" and 0 becomes
// "foliageType.foliageLayer(0)". The step is cut at 63 characters, so element names must stay
// short.
void appendIndexed(std::string& path, const char* element, uint32_t index)
{
    char segment[64];
    std::snprintf(segment, sizeof(segment), ".%s(%u)", element, index);
    path += segment;
}
} // namespace

// A map passed in gains a reference that belongs to this object, and the destructor or
// setDensityMap gives it back. Null is allowed and leaves createLayer refusing until a map is set.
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
    // The new reference is taken before the old one is released. In the other order, setting the
    // same map again could drop its last reference and leave a dead pointer. Layers already
    // created are not checked again against the new map.
    if (densityMap != nullptr)
        densityMap->addReference();
    ResourceManager::getInstance().releaseResource(m_densityMap);
    m_densityMap = densityMap;
}

// Answers the index of the appended layer. Only its type index and name are set here; channels,
// cell size and states are up to the caller.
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
        // Index 0 is refused, and so is a value that does not fit the type channels: with 4
        // channels, 1 to 15 pass and 16 fails. The comparison is made in 64 bits so that wide
        // channel counts do not overflow.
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

// The limit is 2^numChannels, so numChannels must be set before states are added: 3 channels admit
// eight states and the ninth call answers InvalidIndex. Only the layer passed in is changed, which
// is why the method can be const.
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

// The new shape's index equals the count before the append, so indices run from 0 to
// MaxShapesPerState - 1. The check covers shapes added through this call; loadFromXml appends to
// the list itself.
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

// The pointer leads into m_layers, so fetch it again after createLayer, which grows that
// container.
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
    // The other overload only reads, so casting the const away changes nothing and keeps the range
    // check in one place.
    return const_cast<FoliageTransformGroupConstructor*>(this)->getLayer(layer, report);
}

// The lookups are chained from LOD to shape to state to layer. The level that fails reports its
// own index and the outer ones pass the null on silently, so a bad path logs one message.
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

// False means only that the file could not be loaded. Later problems are logged and the answer
// stays true, so a caller who needs layers must look at what was added. Layers are appended to
// those already present.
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
    // The folder is later put in front of file names as plain text, so it needs its closing slash
    // unless it is empty.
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
    std::string path;
    std::string stateKey;
    std::string shapeKey;
    std::string lodKey;
    for (uint32_t i = 0;; ++i) {
        key = "foliageType";
        appendIndexed(key, "foliageLayer", i);
        // The first absent number ends the list. The state, shape and LOD loops below stop the
        // same way.
        if (!xml.hasProperty(key.c_str()))
            break;
        const AttributeGroup<std::size(LayerAttributes)> layerValues(xml, key, nullptr, LayerAttributes, path);
        std::string layerName = type;
        const char* suffix = layerValues.text(LayerName, nullptr);
        // Type "grass" with the layer name "tall" gives "grass_tall"; without a name the layer is
        // called "grass".
        if (suffix != nullptr && *suffix != '\0') {
            layerName += '_';
            layerName += suffix;
        }
        const uint32_t index = createLayer(typeIndex, layerName.c_str(), true);
        // createLayer judges only the density map and the type index, which are the same for every
        // layer of the file, so after one refusal the rest would fail too.
        if (index == InvalidIndex)
            break;
        FoliageLayerDesc& layer = m_layers[index];
        // Only the file's first layer carries the path; the others keep theirs as created.
        if (i == 0)
            layer.xmlPath = file;
        const char* shapeSource = layerValues.text(ShapeSource, nullptr);
        // The layer has already been appended and stays in m_layers without states, while the loop
        // goes on to the next one.
        if (shapeSource == nullptr) {
            log.printError("Error: FoliageTransformGroup: layer %s has no shape source specified.\n",
                           layer.name.c_str());
            continue;
        }
        layer.shapeSource = resolve(shapeSource);
        // The file counts its channel offset from the end of the type index channels: with 4 of
        // those and an offset of 2, the layer starts at channel 6. The map cannot be null here,
        // because createLayer would have refused.
        layer.firstChannel = m_densityMap->getNumTypeIndexChannels() +
                             static_cast<uint32_t>(layerValues.integer(ChannelOffset, 0));
        layer.numChannels = static_cast<uint32_t>(layerValues.integer(NumChannels, 0));
        layer.cellSize = layerValues.number(CellSize, 0.0f);
        layer.objectMask = static_cast<uint32_t>(layerValues.integer(ObjectMask, 0));
        layer.decalLayer = static_cast<uint32_t>(layerValues.integer(DecalLayer, 0));
        // Last link of a chain: a state's own value wins, then the state defaults, then this one,
        // then 1.
        const float layerBlocksPerUnit = layerValues.number(LayerBlocksPerUnit, 1.0f);
        const bool layerDebugMesh = layerValues.flag(LayerDebugMesh, false);

        const StateValues stateDefaults(xml, key + ".foliageStateDefaults", nullptr, StateAttributes, path);
        LodDefaults lodDefaults;
        for (uint32_t j = 0;; ++j) {
            std::string defaultsKey = key;
            appendIndexed(defaultsKey, "foliageLodDefaults", j);
            if (!xml.hasProperty(defaultsKey.c_str()))
                break;
            // Defaults are matched by their "lod" attribute and not by their position in the file;
            // without the attribute they apply to LOD 0.
            const int32_t lod = xml.getAttributeInt(defaultsKey.c_str(), nullptr, "lod", 0);
            lodDefaults.set(lod, LodValues(xml, defaultsKey, nullptr, LodAttributes, path));
        }

        for (uint32_t s = 0;; ++s) {
            stateKey = key;
            appendIndexed(stateKey, "foliageState", s);
            if (!xml.hasProperty(stateKey.c_str()))
                break;
            FoliageStateDesc state;
            // The name has no fallback.
            if (const char* name = xml.getAttributeString(stateKey.c_str(), nullptr, "name", nullptr)) {
                state.name = name;
            } else {
                char generated[32];
                // Numbered from 1, so an unnamed first state is called "State 1".
                std::snprintf(generated, sizeof(generated), "State %u", s + 1);
                state.name = generated;
            }
            // stateDefaults lies outside the state loop, so the defaults element is looked up once
            // per layer however many states there are.
            const StateValues values(xml, stateKey, &stateDefaults, StateAttributes, path);
            state.distanceMap = values.text(DistanceMap, "");
            // An empty name stays empty instead of becoming the bare folder, so a state without a
            // distance map can still be told apart.
            if (!state.distanceMap.empty())
                state.distanceMap.insert(0, distanceTexturePath);
            state.distanceMapLayer = values.integer(DistanceMapLayer, 0);
            state.numBlocksPerUnit = values.number(BlocksPerUnit, layerBlocksPerUnit);
            state.width = values.number(Width, 0.0f);
            state.widthVariance = values.number(WidthVariance, 0.0f);
            state.height = values.number(Height, 0.0f);
            state.heightVariance = values.number(HeightVariance, 0.0f);
            state.horizontalPositionVariance = values.number(PositionVariance, 0.0f);
            const bool stateDebugMesh = values.flag(StateDebugMesh, layerDebugMesh);

            for (uint32_t k = 0;; ++k) {
                shapeKey = stateKey;
                appendIndexed(shapeKey, "foliageShape", k);
                if (!xml.hasProperty(shapeKey.c_str()))
                    break;
                // Added before its LODs are read, so a shape whose LODs are all skipped remains as
                // an empty one and later shapes keep their numbers.
                FoliageShapeDesc& shape = state.shapes.emplace_back();
                for (uint32_t l = 0;; ++l) {
                    lodKey = shapeKey;
                    appendIndexed(lodKey, "foliageLod", l);
                    if (!xml.hasProperty(lodKey.c_str()))
                        break;
                    // The defaults go by the element's number l and not by how many LODs were
                    // kept. If element 0 is skipped, element 1 still takes the defaults of LOD 1
                    // although it lands at index 0 of the list.
                    const LodValues lodValues(xml, lodKey, lodDefaults.find(l), LodAttributes, path);
                    FoliageLodDesc lod;
                    lod.blockShape = lodValues.text(BlockShape, "");
                    // Reached only when neither the element nor its LOD defaults name a block
                    // shape.
                    if (lod.blockShape.empty()) {
                        log.printError("Error: FoliageTransformGroup: Lod %s[%u][%u][%u] has no block shape specified.\n",
                                       layer.name.c_str(), s, k, l);
                        continue;
                    }
                    lod.viewDistance = lodValues.number(ViewDistance, 80.0f);
                    lod.blendOutDistance = lodValues.number(BlendOutDistance, 5.0f);
                    lod.atlasSize = lodValues.integer(AtlasSize, 1);
                    // The share of the atlas one tile takes along an edge: an atlasSize of 4 gives
                    // 0.25.
                    const float tile = 1.0f / static_cast<float>(lod.atlasSize);
                    // Without an offset the value is one tile along the first axis, 0.25 and 0 for
                    // a size of 4. A malformed text gives 0 and 0, not this default.
                    if (const char* offset = lodValues.text(AtlasOffset, nullptr)) {
                        readFloats(offset, lod.atlasOffset, 2);
                    } else {
                        lod.atlasOffset[0] = tile;
                        lod.atlasOffset[1] = 0.0f;
                    }
                    if (const char* texCoords = lodValues.text(TexCoords, nullptr))
                        readFloats(texCoords, lod.texCoords, 4);
                    else
                        lod.texCoords[2] = tile;
                    // The flag is inherited from LOD to LOD defaults, then state, state defaults
                    // and layer, so a single attribute on the layer can switch it for everything
                    // below that says nothing itself.
                    lod.debugMesh = lodValues.flag(LodDebugMesh, stateDebugMesh);
                    shape.lods.push_back(std::move(lod));
                }
            }
            // The state is moved in once complete. The layer reference stays good throughout,
            // because no layer is added while its states are read.
            layer.states.push_back(std::move(state));
        }
    }
    return true;
}

// Multiplies in place, so calls add up: a cell size of 8 scaled twice by 2 ends at 32. Call it
// after the layers are loaded and before fillLayerInfo, which copies the size.
void FoliageTransformGroupConstructor::scaleLayerCellSizes(float factor)
{
    for (FoliageLayerDesc& layer : m_layers)
        layer.cellSize *= factor;
}

// The map comes from the caller and need not be the one held here. The record gets its own
// reference to it, and it should come in without a map, because the pointer is overwritten without
// a release.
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
    // NO_TYPE_INDEX, which is -1, turns into the largest 32-bit value here, so code that reads the
    // record must compare in unsigned form.
    desc.densityMapTypeIndex = static_cast<uint32_t>(layer.typeIndex);
    // The record holds 32 distance maps; the reader sets no limit on states.
    const auto states = static_cast<uint32_t>(layer.states.size());
    // A layer of 40 states fills 32 slots; the other 8 only show up in the warning.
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
        // Slot s always belongs to state s. A state without a distance map leaves an empty path in
        // its slot instead of being skipped, which would shift the later ones.
        desc.distanceMapPaths[s] = layer.states[s].distanceMap;
        // The record keeps this number in one byte, so it has to lie between 0 and 255.
        desc.distanceMapLayers[s] = static_cast<uint8_t>(layer.states[s].distanceMapLayer);
    }
    return true;
}
