/*
 * Turns the terrain elements of a scene file into nodes. Start handlers collect texture layers,
 * pairs, detail layers and foliage types in one state object per load, which startTerrain clears
 * for each terrain. endTerrain then builds the terrain node and its detail layers from that state,
 * while the foliage types wait in a pending list until finish() looks up their terrain by entity
 * id. Combined layers and pairs name texture layers and find only those already read, so the order
 * of elements in the scene file matters. Density maps are held as raw pointers, which the state
 * has to release itself.
 */
#include "engine/terrain/TerrainSceneElements.h"

#include "base/io/FileManager.h"
#include "base/log/LogManager.h"
#include "base/os/PathUtil.h"
#include "base/xml/SAXAttributeUtil.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/physics/Bt2PhysicsRBObject.h"
#include "engine/physics/PhysicsObject.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/resource/StreamQueue.h"
#include "engine/entity/EntityClassId.h"
#include "engine/entity/EntityManager.h"
#include "engine/render/SceneRenderer.h"
#include "engine/scene/TransformGroup.h"
#include "engine/scene/U3MElementTable.h"
#include "engine/scene/U3MLoad.h"
#include "engine/terrain/FoliageTransformGroup.h"
#include "engine/terrain/FoliageTransformGroupConstructor.h"
#include "engine/terrain/LocalGeometryTransformGroup.h"
#include "engine/terrain/TerrainDesc.h"
#include "engine/terrain/TerrainLayerTransformGroup.h"
#include "engine/terrain/TerrainLoadSettings.h"
#include "engine/terrain/TerrainTransformGroup.h"

#include <cstring>
#include <memory>
#include <strings.h>
#include <utility>

namespace
{
using U3MAttributes::getFloatOr;
using U3MAttributes::getUIntOr;

using H = U3MElementHandlers;

// Element ids of the loader's table.
constexpr uint32_t TerrainElement = 49;
constexpr uint32_t LayerElement = 51;
constexpr uint32_t CombinedLayerElement = 52;
constexpr uint32_t LayerCombinerElement = 53;
constexpr uint32_t LayerPairElement = 54;
constexpr uint32_t FoliageMultiLayerElement = 55;
constexpr uint32_t FoliageTypeElement = 56;
constexpr uint32_t DetailLayerElement = 57;
constexpr uint32_t InfoLayerElement = 58;

// Sizes of the local arrays that list attributes are split into. They are passed to the splitting
// calls as the limit, so array and limit must change together.
constexpr uint32_t MaxCombinedLayerNames = 5;
constexpr uint32_t MaxPairNames = 16;
constexpr uint32_t MaxLayerAttributes = 16;
// A layer pair's depth scale must stay below 1.
constexpr float MaxDepthScale = 0.999f;

// Takes the pointer by reference and clears it, so a second release through the same variable, as
// when reset() runs again, cannot hand the same map back twice.
void releaseDensityMap(DensityMap*& map)
{
    ResourceManager::getInstance().releaseResource(map);
    map = nullptr;
}

// A foliage type waiting for its terrain's node (an entity id, 0 while unknown).
struct PendingFoliage
{
    // Owned here from the end of startFoliageType until finish() has built its layers or skipped
    // it.
    std::unique_ptr<FoliageTransformGroupConstructor> type;
    uint32_t terrainId = 0;
};

// What the terrain elements collect per load. Whatever it holds goes with it, so a load that
// fails or is dropped with a terrain element open leaks nothing.
class TerrainLoadState : public U3MLoadExtension
{
public:
    ~TerrainLoadState() override
    {
        reset();
        releaseDensityMap(foliageDensityMap);
    }

    // Builds the foliage layers of the terrains that got a node.
    void finish(U3MLoad& loader) override;

    // Forgets the open terrain: the temporary group with its body, the detail layers with
    // their density maps and the description.
    void reset()
    {
        // The pending list and its start index are left alone on purpose of lifetime: foliage
        // types of terrains already closed must survive the next startTerrain and the reset at the
        // end of endTerrain.
        open = false;
        temporary.reset();
        nodeId = 0;
        // The descriptions hold bare map pointers, so the maps must be released before clear()
        // drops the only record of them.
        for (auto& layer : detailLayers)
            releaseDensityMap(layer.second.densityMap);
        detailLayers.clear();
        desc = TerrainDesc();
        releaseDensityMap(foliageDensityMap);
        nextFoliageTypeIndex = 1;
    }

    // Set by startTerrain and cleared by reset(); endTerrain does nothing without it.
    bool open = false;
    TerrainDesc desc;
    std::unique_ptr<TransformGroup> temporary;
    // Id the scene file gives the node, 0 when it gives none; not the entity id that pending
    // foliage waits for.
    uint32_t nodeId = 0;
    // Name and record of each detail layer in file order. The list holds one reference to each
    // record's density map and gives it up in reset().
    std::vector<std::pair<std::string, TerrainDetailLayerDesc>> detailLayers;
    // Set only inside a foliage multi layer whose map could be loaded; foliage types read while it
    // is null are refused.
    DensityMap* foliageDensityMap = nullptr;
    // Index for the next foliage type: counts up from 1, or stays -1 when the current map has no
    // type index channels.
    int32_t nextFoliageTypeIndex = 1;
    // Gathers the types of all terrains in the load and is emptied by finish().
    std::vector<PendingFoliage> pending;
    // Where the open terrain's foliage types begin in the pending list.
    size_t firstPendingOfTerrain = 0;
};

// Only the address of this constant serves as the key, so its value plays no part.
const char g_stateKey = 0;

// The first handler to ask creates the state and later ones get the same object. The casts rely on
// the key being used for no other extension type; it is local to this file and only this function
// adds under it.
TerrainLoadState& state(U3MLoad& loader)
{
    if (U3MLoadExtension* found = loader.findExtension(&g_stateKey))
        return static_cast<TerrainLoadState&>(*found);
    return static_cast<TerrainLoadState&>(loader.addExtension(&g_stateKey, std::make_unique<TerrainLoadState>()));
}

void markQueueEnd(U3MLoad& loader)
{
    if (StreamQueue* queue = loader.getLoadQueue())
        queue->markEnd();
}

// The file-table path of an atoi fileId attribute, or null.
const char* findFileAttribute(U3MLoad& loader, const char* name, const char** attributes)
{
    int32_t id = 0;
    // A missing attribute ends here, so callers see the same null for "not given" and for an id
    // the file table does not resolve.
    if (!U3MAttributes::getAtoi(name, id, attributes))
        return nullptr;
    return loader.findFilePath(static_cast<uint32_t>(id));
}

std::string fileAttributeOrEmpty(U3MLoad& loader, const char* name, const char** attributes)
{
    const char* path = findFileAttribute(loader, name, attributes);
    return path != nullptr ? path : "";
}

// The first layer of that exact name read so far.
bool findLayer(const TerrainDesc& desc, const std::string& name, uint32_t& index)
{
    // With duplicate names the earlier layer wins, and index is left untouched when nothing
    // matches. Since only layers read so far are searched, an element that names a layer must come
    // after it.
    for (uint32_t i = 0; i < desc.layers.size(); ++i) {
        if (desc.layers[i].name == name) {
            index = i;
            return true;
        }
    }
    return false;
}

// The map from its load-directory twin, else the file-table path; null when neither loads.
DensityMap* loadDensityMap(const std::string& tablePath, const DensityMapDesc& desc, StreamQueue* queue)
{
    ResourceManager& resources = ResourceManager::getInstance();
    // Names are tried in order and the first that yields a density map wins. A resource of another
    // type is released again before the next name is tried, otherwise its reference would be lost.
    for (const std::string& name : TerrainSceneElements::getDensityMapNames(tablePath)) {
        Resource* resource = resources.loadResource(name.c_str(), ResourceTypeDensityMap, &desc, queue, true, true);
        if (resource == nullptr)
            continue;
        if (auto* map = dynamic_cast<DensityMap*>(resource))
            return map;
        resources.releaseResource(resource);
    }
    return nullptr;
}

void readCompression(DensityMapDesc& desc, const char** attributes)
{
    const uint32_t count = SAXAttributeUtil::getUIntArray("compressionChannels", desc.compressionRangeFirstChannel,
                                                          DensityMapDesc::MaxCompressionFirstChannels, ';', attributes);
    // The attribute lists where the further ranges begin, so there is one range more than entries:
    // "4;8" gives three ranges, and a missing attribute gives one.
    desc.numCompressionRanges = count + 1;
}

void startTerrain(U3MLoad& loader, const char*, const char** attributes)
{
    TerrainLoadState& s = state(loader);
    // Clearing first drops whatever a terrain without an end left behind. Foliage types it had
    // already queued stay in the list with terrain id 0, which finish() skips.
    s.reset();
    s.open = true;
    // Must be taken before any foliage type of this terrain is read: from here to the end of the
    // list, the entries belong to it.
    s.firstPendingOfTerrain = s.pending.size();

    const char* nameAttribute = SAXAttributeUtil::getString("name", attributes);
    const std::string name = nameAttribute != nullptr ? nameAttribute : "Terrain";
    s.temporary = std::make_unique<TransformGroup>(name.c_str());
    H::readCommonAttributes(loader, *s.temporary, attributes, false);
    H::readPhysicsAttributes(*s.temporary, attributes);

    TerrainDesc& desc = s.desc;
    desc.name = name;
    s.nodeId = getUIntOr("nodeId", 0, attributes);

    PathUtil::getFilename(loader.getFileName(), desc.sceneFileStem, false);
    desc.sceneFileStem += '.';
    const char* prefix = SAXAttributeUtil::getString("cacheFilenamesPrefix", attributes);
    // Without a prefix of its own the terrain uses its name, which is "Terrain" when that is
    // missing too.
    desc.cacheFilenamesPrefix = prefix != nullptr ? prefix : name;
    desc.sceneDirectory = loader.getBaseDirectory();

    desc.heightMapPath = fileAttributeOrEmpty(loader, "heightMapId", attributes);
    uint32_t materialId = 0;
    // Neither a missing nor an unknown material stops the terrain; both only log a warning and
    // leave the build to go on.
    if (SAXAttributeUtil::tryGetUInt("materialId", materialId, attributes)) {
        desc.material = loader.findMaterial(materialId);
        if (desc.material == nullptr)
            LogManager::getInstance().printWarning("Warning: Material with id %u not found in terrain '%s'.\n",
                                                   materialId, name.c_str());
    } else {
        LogManager::getInstance().printWarning("Warning: Material id not specified for terrain '%s'", name.c_str());
    }

    // Each call passes the field's present value as the fallback, so an absent attribute keeps the
    // default from TerrainDesc.
    desc.patchSize = getUIntOr("patchSize", desc.patchSize, attributes);
    desc.maxLODDistance = getFloatOr("maxLODDistance", desc.maxLODDistance, attributes);
    desc.heightScale = getFloatOr("heightScale", desc.heightScale, attributes);
    desc.unitsPerPixel = getFloatOr("unitsPerPixel", desc.unitsPerPixel, attributes);
    desc.lodBlendStart = getFloatOr("lodBlendStart", desc.lodBlendStart, attributes);
    desc.lodBlendEnd = getFloatOr("lodBlendEnd", desc.lodBlendEnd, attributes);
    // The dynamic distances fall back to the static ones just read, so these two lines must stay
    // below them. With lodBlendStart 120 and no dynamic value, both starts are 120.
    desc.lodBlendStartDynamic = getFloatOr("lodBlendStartDynamic", desc.lodBlendStart, attributes);
    desc.lodBlendEndDynamic = getFloatOr("lodBlendEndDynamic", desc.lodBlendEnd, attributes);
    SAXAttributeUtil::tryGetBool("castShadowMap", desc.castShadowMap, attributes);
    // Exactly "true": the comparison is case-sensitive.
    if (const char* visibility = SAXAttributeUtil::getString("patchVisibility", attributes))
        desc.patchVisibility = std::strcmp(visibility, "true") == 0;
}

// The node of the open terrain under the current parent, its body and its detail layers.
void buildTerrain(U3MLoad& loader, TerrainLoadState& s)
{
    Node* parent = H::getCurrentParent(loader);
    if (parent == nullptr)
        return;
    StreamQueue* queue = loader.getLoadQueue();
    TransformGroup& temporary = *s.temporary;
    // The element's mask goes to the patch shapes as well as to the node.
    s.desc.objectMask = temporary.getObjectMask();
    auto* terrain = new TerrainTransformGroup(s.desc.name.c_str(), s.desc, queue);
    // Registers the node under its file id before it enters the tree; 0 means that the file gave
    // none.
    if (s.nodeId != 0)
        H::registerNode(loader, s.nodeId, terrain);
    // The getters bring the components up to date when the matrix was set directly.
    terrain->setTranslation(temporary.getTranslation());
    terrain->setRotation(temporary.getRotation());
    terrain->setVisibility((temporary.getState() & ScenegraphNode::Visible) != 0);
    terrain->setObjectMask(temporary.getObjectMask());
    parent->insertChild(terrain, Node::InvalidIndex);

    // Only a static body carries over.
    constexpr uint32_t StaticBody = PhysicsObject::RIGID_BODY | PhysicsObject::STATIC;
    const auto* body = dynamic_cast<const Bt2PhysicsRBObject*>(temporary.getPhysicsObject());
    if (body != nullptr && body->hasFlags(StaticBody)) {
        auto own = std::make_unique<Bt2PhysicsRBObject>(terrain);
        own->setCollisionMask(body->getCollisionMask());
        own->setRestitution(body->getRestitution());
        own->setDynamicFriction(body->getDynamicFriction());
        own->setStaticFriction(body->getStaticFriction());
        // The move below empties own, so the plain pointer has to be taken first to reach the body
        // after it is attached.
        Bt2PhysicsRBObject* made = own.get();
        terrain->setPhysicsObject(std::move(own));
        // The static bits are added to whatever flags the body already has, and the same bits are
        // then marked as changed.
        made->setFlags(made->getFlags() | StaticBody);
        made->markChanged(StaticBody);
    }

    if (queue != nullptr)
        queue->markEnd();
    // Now that the node exists, its entity id goes to the types queued since startTerrain. An id
    // is kept and not a pointer because the node may be gone by the time finish() runs.
    for (size_t i = s.firstPendingOfTerrain; i < s.pending.size(); ++i)
        if (s.pending[i].terrainId == 0)
            s.pending[i].terrainId = terrain->getId();

    for (auto& [name, layerDesc] : s.detailLayers) {
        // The scene file gives the cell size in height map pixels, the node takes world units: 8
        // pixels at 2 units per pixel become 16. The list entry itself is changed, which is
        // harmless only because the list is cleared right afterwards.
        layerDesc.cellSize *= s.desc.unitsPerPixel;
        terrain->insertChild(new TerrainLayerTransformGroup(name.c_str(), layerDesc, terrain, true, queue),
                             Node::InvalidIndex);
        if (queue != nullptr)
            queue->markEnd();
    }
}

void endTerrain(U3MLoad& loader)
{
    TerrainLoadState& s = state(loader);
    if (!s.open)
        return;
    // Without a texture layer there is no terrain: its foliage types have nowhere to go.
    if (!s.desc.layers.empty() && H::getCurrentParent(loader) != nullptr)
        buildTerrain(loader, s);
    else
        s.pending.resize(s.firstPendingOfTerrain);
    // Releases the density maps of the detail layers as well, so it has to come after
    // buildTerrain, which passes those records to the nodes.
    s.reset();
}

void startLayer(U3MLoad& loader, const char*, const char** attributes)
{
    TerrainLoadState& s = state(loader);
    const char* detailMap = findFileAttribute(loader, "detailMapId", attributes);
    const char* weightMap = findFileAttribute(loader, "weightMapId", attributes);
    float unitSize = 0.0f;
    // A layer needs a resolvable detail map, a weight map and a unit size. One that lacks any of
    // them is dropped without a message, so elements naming it later report it as not found; if
    // all are dropped, endTerrain builds no terrain.
    if (detailMap == nullptr || weightMap == nullptr || !SAXAttributeUtil::tryGetFloat("unitSize", unitSize, attributes))
        return;
    TerrainLayerDesc layer;
    layer.unitSize = unitSize;
    layer.detailMapPath = detailMap;
    layer.weightMapPath = weightMap;
    // The name is what combined layers and pairs look up. It falls back to the "detailMap"
    // attribute and then to a fixed name, which several layers may share; a lookup then finds the
    // first.
    const char* name = SAXAttributeUtil::getString("name", attributes);
    if (name == nullptr)
        name = SAXAttributeUtil::getString("detailMap", attributes);
    layer.name = name != nullptr ? name : "UnnamedLayer";
    layer.normalMapPath = fileAttributeOrEmpty(loader, "normalMapId", attributes);
    // The plane is stored as a number: "xy" gives 0.5 and "zy" gives 1. Any other text, including
    // one in other case, keeps the default of the record.
    if (const char* plane = SAXAttributeUtil::getString("plane", attributes)) {
        if (std::strcmp(plane, "xy") == 0)
            layer.plane = 0.5f;
        else if (std::strcmp(plane, "zy") == 0)
            layer.plane = 1.0f;
    }
    layer.blendContrast = getFloatOr("blendContrast", 0.5f, attributes);
    float values[MaxLayerAttributes];
    // Up to 16 numbers separated by spaces; only as many as were read are copied, so the vector's
    // size tells how many the layer has.
    const uint32_t count = SAXAttributeUtil::getFloatArray("attributes", values, MaxLayerAttributes, ' ', attributes);
    layer.attributes.assign(values, values + count);
    layer.distanceMapPath = fileAttributeOrEmpty(loader, "distanceMapId", attributes);
    layer.priority = static_cast<int32_t>(getUIntOr("priority", 0, attributes));
    s.desc.layers.push_back(std::move(layer));
}

void startCombinedLayer(U3MLoad& loader, const char*, const char** attributes)
{
    TerrainLoadState& s = state(loader);
    const char* nameAttribute = SAXAttributeUtil::getString("name", attributes);
    TerrainCombinedLayerDesc combined;
    combined.name = nameAttribute != nullptr ? nameAttribute : "UnnamedLayer";
    combined.noiseFrequency = getFloatOr("noiseFrequency", 1.0f, attributes);
    std::string names[MaxCombinedLayerNames];
    uint32_t count = SAXAttributeUtil::getStringArray("layers", names, MaxCombinedLayerNames, ';', attributes);
    // Without the attribute the combined layer is dropped. If it is there but none of its names
    // match, the layer is still stored, with a count of 0.
    if (SAXAttributeUtil::getString("layers", attributes) == nullptr)
        return;
    LogManager& log = LogManager::getInstance();
    // Cutting the count here keeps the writes to layerIndices below in range.
    if (count > TerrainCombinedLayerDesc::MaxLayers) {
        log.printWarning("Warning: Too many layers for combined layer %s. Maximum is %u.\n", combined.name.c_str(),
                         TerrainCombinedLayerDesc::MaxLayers);
        count = TerrainCombinedLayerDesc::MaxLayers;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t index = 0;
        // A name that is not found leaves no gap: with "a;x;b" and x unknown, a and b take slots 0
        // and 1 and the count is 2.
        if (findLayer(s.desc, names[i], index))
            combined.layerIndices[combined.count++] = index;
        else
            log.printWarning("Warning: Layer %s for combined layer %s was not found.\n", names[i].c_str(),
                             combined.name.c_str());
    }
    s.desc.combinedLayers.push_back(combined);
}

void startLayerCombiner(U3MLoad& loader, const char*, const char** attributes)
{
    TerrainDesc& desc = state(loader).desc;
    // These defaults are used by startLayerPair at the moment a pair is read, so they affect only
    // the pairs that follow this element.
    desc.defaultDepthScale = getFloatOr("defaultDepthScale", 0.0f, attributes);
    if (desc.defaultDepthScale >= 1.0f)
        desc.defaultDepthScale = MaxDepthScale;
    desc.defaultSharpness = getFloatOr("defaultSharpness", 1.0f, attributes);
}

// "*" (every layer, in order) or up to 16 names.
std::vector<std::string> readPairNames(const char* name, const char** attributes, const TerrainDesc& desc, bool& all)
{
    std::vector<std::string> names;
    // The attribute must be present, since strcmp needs a string; startLayerPair checks both
    // before it calls.
    all = std::strcmp(SAXAttributeUtil::getString(name, attributes), "*") == 0;
    if (all) {
        for (const TerrainLayerDesc& layer : desc.layers)
            names.push_back(layer.name);
        return names;
    }
    std::string parts[MaxPairNames];
    const uint32_t count = SAXAttributeUtil::getStringArray(name, parts, MaxPairNames, ';', attributes);
    names.assign(parts, parts + count);
    return names;
}

void startLayerPair(U3MLoad& loader, const char*, const char** attributes)
{
    TerrainDesc& desc = state(loader).desc;
    LogManager& log = LogManager::getInstance();
    // Both attributes are checked before readPairNames is called. A pair element that lacks either
    // is ignored as a whole.
    const char* base = SAXAttributeUtil::getString("base", attributes);
    if (base == nullptr) {
        log.printWarning("Warning: no base layer(s) specified - ignoring LayerPair.\n");
        return;
    }
    const char* top = SAXAttributeUtil::getString("top", attributes);
    if (top == nullptr) {
        log.printWarning("Warning: no top layer(s) specified - ignoring LayerPair.\n");
        return;
    }
    bool allBase = false;
    bool allTop = false;
    const std::vector<std::string> baseNames = readPairNames("base", attributes, desc, allBase);
    const std::vector<std::string> topNames = readPairNames("top", attributes, desc, allTop);
    float depthScale = getFloatOr("depthScale", desc.defaultDepthScale, attributes);
    if (depthScale > 1.0f)
        depthScale = MaxDepthScale;
    const float sharpness = getFloatOr("sharpness", desc.defaultSharpness, attributes);

    // Each base name is combined with each top name, so 2 bases and 3 tops give up to 6 pairs. An
    // unknown name skips just its own combinations.
    for (const std::string& baseName : baseNames) {
        uint32_t baseIndex = 0;
        if (!findLayer(desc, baseName, baseIndex)) {
            log.printWarning("Warning: base layer '%s' not found.\n", baseName.c_str());
            continue;
        }
        for (const std::string& topName : topNames) {
            uint32_t topIndex = 0;
            if (!findLayer(desc, topName, topIndex)) {
                log.printWarning("Warning: top layer '%s' not found.\n", topName.c_str());
                continue;
            }
            // The layer with the smaller priority number counts as the upper one: base 5 with top
            // 2 makes a pair, while equal priorities do not. With "*" on either side the misfits
            // are expected, among them a layer met with itself, so they pass without a warning.
            if (desc.layers[topIndex].priority < desc.layers[baseIndex].priority)
                desc.layerPairs.push_back({baseIndex, topIndex, depthScale, sharpness});
            else if (!allBase && !allTop)
                log.printWarning("Warning: top layer '%s' is not above base layer '%s' -ignoring setting.\n",
                                 topName.c_str(), baseName.c_str());
        }
    }
}

void startInfoLayer(U3MLoad& loader, const char*, const char** attributes)
{
    const char* name = SAXAttributeUtil::getString("name", attributes);
    const char* path = findFileAttribute(loader, "fileId", attributes);
    // An info layer needs a name and a resolvable file; without them it is skipped silently.
    if (name == nullptr || path == nullptr)
        return;
    TerrainInfoLayerDesc info;
    info.name = name;
    info.filePath = path;
    info.numChannels = getUIntOr("numChannels", 1, attributes);
    SAXAttributeUtil::tryGetBool("runtime", info.runtime, attributes);
    state(loader).desc.infoLayers.push_back(std::move(info));
}

void startFoliageMultiLayer(U3MLoad& loader, const char*, const char** attributes)
{
    TerrainLoadState& s = state(loader);
    // Drops the map of a previous multi layer that was not closed, so that the types below cannot
    // attach to it if this element fails to load its own.
    releaseDensityMap(s.foliageDensityMap);
    s.nextFoliageTypeIndex = 1;
    const char* path = findFileAttribute(loader, "densityMapId", attributes);
    DensityMapDesc desc;
    // Both channel counts are mandatory. On an early return the map stays null, and each foliage
    // type inside this element is then refused with an error.
    if (path == nullptr || !SAXAttributeUtil::tryGetUInt("numChannels", desc.numChannels, attributes) ||
        !SAXAttributeUtil::tryGetUInt("numTypeIndexChannels", desc.numTypeIndexChannels, attributes))
        return;
    readCompression(desc, attributes);
    s.foliageDensityMap = loadDensityMap(path, desc, loader.getLoadQueue());
    // Type indices start at 1 when the map stores them; -1 tells startFoliageType that there is no
    // index to count.
    if (s.foliageDensityMap != nullptr)
        s.nextFoliageTypeIndex = s.foliageDensityMap->hasTypeIndexChannels() ? 1 : -1;
    markQueueEnd(loader);
}

void endFoliageMultiLayer(U3MLoad& loader)
{
    TerrainLoadState& s = state(loader);
    // Gives up only the state's own reference. The types read inside this element are still
    // pending, and buildFoliage asks each of them for its density map later.
    releaseDensityMap(s.foliageDensityMap);
    s.nextFoliageTypeIndex = 1;
}

void startFoliageType(U3MLoad& loader, const char*, const char** attributes)
{
    TerrainLoadState& s = state(loader);
    LogManager& log = LogManager::getInstance();
    const char* name = SAXAttributeUtil::getString("name", attributes);
    const char* path = findFileAttribute(loader, "foliageXmlId", attributes);
    // One message covers three causes: no name, no resolvable description file, or no density map
    // from the enclosing multi layer.
    if (name == nullptr || path == nullptr || s.foliageDensityMap == nullptr) {
        log.printError("Error: Failed to load terrain foliage layer '%s'.\n", name != nullptr ? name : "Unknown");
        return;
    }
    auto type = std::make_unique<FoliageTransformGroupConstructor>(s.foliageDensityMap);
    const bool loaded = type->loadFromXml(name, path, s.nextFoliageTypeIndex);
    // A type index is its element's place in the map: a failed type still takes its index, so
    // the types after it keep theirs.
    if (s.nextFoliageTypeIndex != -1)
        ++s.nextFoliageTypeIndex;
    if (!loaded) {
        log.printError("Error: Failed to load foliage type '%s'.\n", name);
        return;
    }
    // The terrain node does not exist yet, so the entry starts with id 0 and buildTerrain fills it
    // in. If no terrain is built, endTerrain cuts the entry off again.
    s.pending.push_back({std::move(type), 0});
}

// Up to two values, each true when "true" in any case; missing ones stay true.
void readInterpolation(bool out[2], const char** attributes)
{
    std::string values[2];
    const uint32_t count = SAXAttributeUtil::getStringArray("useInterpolatedDensityMap", values, 2, ';', attributes);
    // Only the entries given are written: "false" alone clears the first value and leaves the
    // second as it was.
    for (uint32_t i = 0; i < count; ++i)
        out[i] = strcasecmp(values[i].c_str(), "true") == 0;
}

// Entries "first second shader" separated by ';'; the pair goes to shader 0 or 1.
void readCombinedValues(TerrainDetailLayerDesc& desc, const char* text)
{
    desc.hasCombinedValues = true;
    // Walks the text entry by entry. For "3 5 1;2 4" the pair 3, 5 goes to shader 1, and 2, 4 goes
    // to shader 0 because the missing third number counts as 0.
    for (const char* p = text; *p != '\0';) {
        const char* end = std::strchr(p, ';');
        if (end == nullptr)
            end = p + std::strlen(p);
        uint32_t numbers[3] = {0, 0, 0};
        uint32_t count = 0;
        for (const char* q = p; q < end && count < 3;) {
            while (q < end && *q == ' ')
                ++q;
            // Anything but a digit ends the entry, keeping the numbers read before it; "7 x"
            // yields one number and so no pair.
            if (q >= end || *q < '0' || *q > '9')
                break;
            uint32_t value = 0;
            for (; q < end && *q >= '0' && *q <= '9'; ++q)
                value = value * 10u + static_cast<uint32_t>(*q - '0');
            numbers[count++] = value;
        }
        const uint32_t shader = numbers[2];
        // An entry is dropped without a message if it has fewer than two numbers, names a shader
        // above 1, or finds that shader's list full. The last test also keeps the write below in
        // range.
        if (count >= 2 && shader < 2 && desc.numCombinedValuePairs[shader] < TerrainDetailLayerDesc::MaxCombinedPairs) {
            uint32_t* pair = desc.combinedValuePairs[shader][desc.numCombinedValuePairs[shader]++];
            pair[0] = numbers[0];
            pair[1] = numbers[1];
        }
        // Steps over the separator, or stays on the final zero, which ends the loop. An empty
        // entry, as in ";;", just yields no pair.
        p = *end == ';' ? end + 1 : end;
    }
}

void startDetailLayer(U3MLoad& loader, const char*, const char** attributes)
{
    TerrainLoadState& s = state(loader);
    TerrainDetailLayerDesc desc;
    const uint32_t numShaderNames =
        SAXAttributeUtil::getStringArray("densityMapShaderNames", desc.densityMapShaderNames, 2, ';', attributes);
    // Longer names are cut, not rejected, so two names that differ only beyond the limit become
    // the same.
    for (std::string& shaderName : desc.densityMapShaderNames)
        if (shaderName.size() > TerrainDetailLayerDesc::MaxShaderNameLength)
            shaderName.resize(TerrainDetailLayerDesc::MaxShaderNameLength);
    uint32_t materialId = 0;
    if (SAXAttributeUtil::tryGetUInt("materialId", materialId, attributes))
        desc.material = loader.findMaterial(materialId);
    const char* name = SAXAttributeUtil::getString("name", attributes);
    // All that can fail is checked before the density map is loaded, so these early returns have
    // nothing to release. A known material, a name and at least one shader name are required.
    if (desc.material == nullptr || name == nullptr || numShaderNames == 0)
        return;

    uint32_t fileId = 0;
    const char* path = SAXAttributeUtil::tryGetUInt("densityMapId", fileId, attributes) ? loader.findFilePath(fileId)
                                                                                         : nullptr;
    if (path == nullptr)
        return;
    desc.numDensityMapChannels = getUIntOr("numDensityMapChannels", desc.numDensityMapChannels, attributes);
    DensityMapDesc mapDesc;
    // The map must be described with the layer's own channel count, so that count is read before
    // the load.
    mapDesc.numChannels = desc.numDensityMapChannels;
    readCompression(mapDesc, attributes);
    desc.densityMap = loadDensityMap(path, mapDesc, nullptr);
    // This is the last early return. From here the function must reach the end, where the list
    // takes over the map; a return in between would leave it held by nobody.
    if (desc.densityMap == nullptr)
        return;

    // The remapping attributes are not applied. The break limits the warning to one per layer,
    // even if all three are given.
    for (const char* remapping : {"remappingFirstChannel", "remappingNumChannels", "remappings"}) {
        if (SAXAttributeUtil::getString(remapping, attributes) != nullptr) {
            LogManager::getInstance().printWarning("Warning: Unsupported U3M terrain detail feature 'remappings'\n");
            break;
        }
    }
    desc.densityMapTypeIndex = getUIntOr("densityMapTypeIndex", desc.densityMapTypeIndex, attributes);
    desc.densityMapChannelOffset = getUIntOr("densityMapChannelOffset", desc.densityMapChannelOffset, attributes);
    desc.decalLayer = getUIntOr("decalLayer", desc.decalLayer, attributes);
    desc.objectMask = getUIntOr("objectMask", desc.objectMask, attributes);
    desc.cellSize = getFloatOr("cellSize", desc.cellSize, attributes);
    desc.distanceMapFirstChannel = getUIntOr("distanceMapFirstChannel", desc.distanceMapFirstChannel, attributes);
    // Falls back to the layer's own channel count and not to the record's default, so it depends
    // on numDensityMapChannels having been read above.
    desc.distanceMapNumChannels = getUIntOr("distanceMapNumChannels", desc.numDensityMapChannels, attributes);
    uint32_t layers[TerrainDetailLayerDesc::MaxDistanceMaps];
    desc.numDistanceMapLayers = SAXAttributeUtil::getUIntArray("distanceMapLayers", layers,
                                                               TerrainDetailLayerDesc::MaxDistanceMaps, ';', attributes);
    for (uint32_t i = 0; i < desc.numDistanceMapLayers; ++i)
        desc.distanceMapLayers[i] = static_cast<uint8_t>(layers[i]);
    uint32_t ids[TerrainDetailLayerDesc::MaxDistanceMaps];
    desc.numDistanceMaps = SAXAttributeUtil::getUIntArray("distanceMapIds", ids, TerrainDetailLayerDesc::MaxDistanceMaps,
                                                          ';', attributes);
    // Position matters: an id that resolves to no path leaves its slot at the default while the
    // count and the later slots stay as they are.
    for (uint32_t i = 0; i < desc.numDistanceMaps; ++i)
        if (const char* mapPath = loader.findFilePath(ids[i]))
            desc.distanceMapPaths[i] = mapPath;
    desc.repeatLastDistanceMap = U3MAttributes::getFlagNotFalse("repeatLastDistanceMap", attributes);

    desc.viewDistance = getFloatOr("viewDistance", desc.viewDistance, attributes);
    desc.blendOutDistance = getFloatOr("blendOutDistance", desc.blendOutDistance, attributes);
    readInterpolation(desc.useInterpolatedDensityMap, attributes);
    if (const char* combined = SAXAttributeUtil::getString("combinedValuesChannels", attributes))
        readCombinedValues(desc, combined);
    desc.heightFirstChannel = getUIntOr("heightFirstChannel", desc.heightFirstChannel, attributes);
    desc.heightNumChannels = getUIntOr("heightNumChannels", desc.heightNumChannels, attributes);
    desc.maxHeight = getFloatOr("maxHeight", desc.maxHeight, attributes);
    // The copied record carries the density map pointer, and from now on reset() is responsible
    // for releasing it.
    s.detailLayers.emplace_back(name, desc);
}

// The record a foliage layer starts from before the layer writes its own fields.
TerrainDetailLayerDesc makeFoliageLayerRecord()
{
    TerrainDetailLayerDesc desc;
    // Differs from a detail layer read from the scene file, where the channel count falls back to
    // that of the density map.
    desc.distanceMapNumChannels = 0;
    return desc;
}

// Each layer of the type loads its shapes from a scene file of its own.
void buildFoliage(U3MLoad& loader, FoliageTransformGroupConstructor& type, TerrainTransformGroup& terrain)
{
    // Converts the cell sizes with the terrain's units per pixel before any layer is read below.
    // The type knows nothing of its terrain until now, which is why this waits for the node.
    type.scaleLayerCellSizes(terrain.getTerrain().getUnitsPerPixel());
    for (uint32_t i = 0; i < type.getNumLayers(); ++i) {
        const FoliageLayerDesc* layer = type.getLayer(i, false);
        bool externalData = false;
        // The loaded shapes are owned by this iteration only. The new node receives a plain
        // pointer to the group, which is destroyed when the loop moves on.
        std::unique_ptr<TransformGroup> shapes(
            U3MLoad::loadBlocking(layer->shapeSource.c_str(), false, false, true, externalData, false));
        if (shapes == nullptr) {
            LogManager::getInstance().printError("Error: FoliageTransformGroup: cannot load '%s' - ignoring layer '%s'\n",
                                                 layer->shapeSource.c_str(), layer->name.c_str());
            // A shape file that cannot be loaded costs just its own layer; the other layers of the
            // type are still built.
            continue;
        }
        TerrainDetailLayerDesc desc = makeFoliageLayerRecord();
        // Fills the record from the layer, the type's density map and the loaded shapes, so it
        // must run before the node is constructed from that record.
        type.fillLayerInfo(*layer, type.getDensityMap(), desc, shapes.get());
        terrain.insertChild(
            new FoliageTransformGroup(layer->name.c_str(), layer, desc, shapes.get(), &terrain, loader.getLoadQueue()),
            Node::InvalidIndex);
        markQueueEnd(loader);
        // The record is local and releases nothing by itself, so the reference in it is given up
        // by hand, and only after the node has been built from it.
        releaseDensityMap(desc.densityMap);
    }
}

void TerrainLoadState::finish(U3MLoad& loader)
{
    // The tree may have changed since the terrain was built: look it up again.
    for (PendingFoliage& entry : pending) {
        // An id of 0 marks a type whose terrain was never built; it is not looked up.
        Entity* entity = entry.terrainId != 0 ? EntityManager::getInstance().findEntity(entry.terrainId) : nullptr;
        // The class check is what permits the static_cast: the id may by now belong to nothing, or
        // to an entity that is no terrain.
        if (entity != nullptr && entity->isOfClass(EntityClassId::TerrainTransform))
            buildFoliage(loader, *entry.type, static_cast<TerrainTransformGroup&>(*entity));
        // Frees each type once it has been dealt with, so that it is not kept while the following
        // ones load their shapes.
        entry.type.reset();
    }
    pending.clear();
}
} // namespace

namespace
{
// The scene renderer's hook: one productive cell build per frame, nearest first.
void buildNearestLocalGeometryCell(RenderContext* view) { LocalGeometryLoadBalancer::getInstance().buildNearestCell(view); }
} // namespace

// Ties the handlers to their element ids. Only two elements need an end handler: the terrain,
// which is built there, and the foliage multi layer, which gives up its map. The others are
// complete once their attributes are read.
void TerrainSceneElements::install()
{
    U3MElementHooks::install(TerrainElement, &startTerrain, &endTerrain);
    U3MElementHooks::install(LayerElement, &startLayer, nullptr);
    U3MElementHooks::install(CombinedLayerElement, &startCombinedLayer, nullptr);
    U3MElementHooks::install(LayerCombinerElement, &startLayerCombiner, nullptr);
    U3MElementHooks::install(LayerPairElement, &startLayerPair, nullptr);
    U3MElementHooks::install(FoliageMultiLayerElement, &startFoliageMultiLayer, &endFoliageMultiLayer);
    U3MElementHooks::install(FoliageTypeElement, &startFoliageType, nullptr);
    U3MElementHooks::install(DetailLayerElement, &startDetailLayer, nullptr);
    U3MElementHooks::install(InfoLayerElement, &startInfoLayer, nullptr);
    SceneRenderer::setAfterUpdatesHook(&buildNearestLocalGeometryCell);
}

// Gives one or two names in the order they should be tried; the table path is always there and
// always last, so loadDensityMap can fall back to it.
std::vector<std::string> TerrainSceneElements::getDensityMapNames(const std::string& tablePath)
{
    std::vector<std::string> names;
    const std::string directory = TerrainLoadSettings::getDirectory();
    if (!directory.empty() && (TerrainLoadSettings::getFlags() & TerrainLoadSettings::DensityMapsUseLoadDir) != 0) {
        std::string fileName;
        PathUtil::getFilename(PathUtil::convertToForwardSlashesCopy(tablePath), fileName, true);
        // Directory and file name are joined as they are, so the directory has to bring its own
        // trailing separator.
        const std::string candidate = directory + fileName;
        FileManager& files = FileManager::getInstance();
        const size_t dot = fileName.rfind('.');
        std::string chosen;
        if (dot != std::string::npos) {
            // The dot was found in the file name alone, hence the added directory length: "cache/"
            // and "fruit.png" give 6 + 5 characters, "cache/fruit". Dots in the directory
            // therefore do no harm.
            const std::string stem = candidate.substr(0, directory.size() + dot);
            // For that example "cache/fruit.bdm" is tried first, then "cache/fruit.brle", and only
            // then the unchanged "cache/fruit.png".
            for (const char* extension : {".bdm", ".brle"}) {
                if (files.fileExists((stem + extension).c_str())) {
                    chosen = stem + extension;
                    break;
                }
            }
        }
        if (chosen.empty() && files.fileExists(candidate.c_str()))
            chosen = candidate;
        // If the table path already points to the chosen file, it is not added twice, which would
        // repeat a failed load.
        if (!chosen.empty() && chosen != tablePath)
            names.push_back(chosen);
    }
    names.push_back(tablePath);
    return names;
}
