/*
 * Lets scripts build and steer a field crops updater and count the texels of an area that meet
 * crop and ground conditions. The entity methods act on an existing updater, finding the crop type
 * through a foliage id. The FieldCropsUpdaterConstructor class gathers crop types and ground
 * channels in an UpdaterConstruction until finalize creates the updater from them. The
 * FieldCropsQuery class collects ground value sets and crop state ranges in a CropsQuery, which
 * getParallelogram then tests texel by texel. Both script objects hold references to density maps
 * and give them back when cleared or destroyed.
 */
#include "engine/script/FieldCropsScriptFunctions.h"

#include "base/log/LogManager.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMapChunkRuns.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapEntity.h"
#include "engine/densitymap/DensityMapModifier.h"
#include "engine/densitymap/DensityMapParallelogram.h"
#include "engine/entity/EntityManager.h"
#include "engine/resource/ResourceManager.h"
#include "engine/script/ScriptEntryPoints.h"
#include "engine/terrain/FoliageTransformGroup.h"
#include "engine/terrain/TerrainDetailTransformGroup.h"
#include "engine/terrain/TerrainTransformGroup.h"

#include <algorithm>

namespace FieldCropsScriptFunctions
{
using T = Value::Type;
constexpr int32_t F = T::FloatType;
constexpr int32_t I = T::IntType;
constexpr int32_t B = T::BoolType;
const MethodDeclaration setCropsEnableGrowth({B});
const MethodDeclaration setCropsIgnoreDensityChanges({B});
const MethodDeclaration setCropsMaxNumCellsPerFrame({I});
const MethodDeclaration setCropsGrowthMask({I, I, I});
const MethodDeclaration saveCropsGrowthStateToFile({B}, {T::StringType});
const MethodDeclaration loadCropsGrowthStateFromFile({B}, {T::StringType});
const MethodDeclaration getCropsGrowthStateTime({F}, {I});
const MethodDeclaration setCropsGrowthStateTime({I, F});
const MethodDeclaration setCropsNumGrowthStates({I, I});
const MethodDeclaration setCropsGrowthNextState({I, I, I});
const MethodDeclaration getCropsGrowthNextState({I}, {I, I});
const MethodDeclaration FieldCropsUpdaterConstructorNew({}, {F});
const MethodDeclaration FieldCropsQueryNew({}, {I});
} // namespace FieldCropsScriptFunctions

using namespace FieldCropsScriptFunctions;

namespace
{
constexpr EntityClassMask UpdaterMask = EntityClassId::bit(EntityClassId::FieldCropsUpdater);
// Ground values are kept as bits of a 64-bit word, so 63 is the highest that fits.
constexpr uint32_t MaxGroundValue = 63;

// lowMask(3) is 7 and lowMask(0) is 0. A count of 32 or more is handled apart, because shifting a
// 32-bit value by 32 is undefined.
uint32_t lowMask(uint32_t numBits)
{
    return numBits >= 32 ? 0xFFFFFFFFu : (1u << numBits) - 1u;
}

// Null for an unknown id, for an entity of another class and for a failed cast, so callers need a
// single test.
template <typename Class>
Class* findOfClass(uint32_t id, uint32_t classId)
{
    Entity* entity = EntityManager::getInstance().findEntity(id);
    return entity != nullptr && entity->isOfClass(classId) ? dynamic_cast<Class*>(entity) : nullptr;
}

FoliageTransformGroup* findFoliage(uint32_t id)
{
    return findOfClass<FoliageTransformGroup>(id, EntityClassId::FoliageTransform);
}

// A layer without a density map counts as not found, which is why callers use getDensityMap() of
// the result without testing it.
TerrainDetailTransformGroup* findDetail(uint32_t id)
{
    TerrainDetailTransformGroup* layer = findOfClass<TerrainDetailTransformGroup>(id, EntityClassId::TerrainDetailTransform);
    return layer != nullptr && layer->getDensityMap() != nullptr ? layer : nullptr;
}

// The crop type of a foliage layer (type index t is crop type t - 1); null, after the error,
// for an id that is not a foliage entity. Types without an index give a type past 31.
FoliageTransformGroup* cropFoliage(uint32_t id, uint32_t& cropType)
{
    FoliageTransformGroup* foliage = findFoliage(id);
    if (foliage == nullptr) {
        LogManager::getInstance().printError("Error: Invalid foliage with id %u.\n", id);
        return nullptr;
    }
    // Index 1 is crop type 0. Index 0 wraps round to 4294967295 instead of becoming a small
    // negative number.
    cropType = uint32_t(foliage->getDensityMapTypeIndex() - 1);
    return foliage;
}

// Unchecked cast: the methods that use it are registered with UpdaterMask.
FieldCropsUpdater* asUpdater(Entity* entity)
{
    return static_cast<FieldCropsUpdater*>(entity);
}

// Swaps the held map and its reference. The new reference is taken before the old one is released,
// so setting the same map again cannot drop its last reference in between.
void holdMap(DensityMap*& slot, DensityMap* map)
{
    if (map != nullptr)
        map->addReference();
    if (slot != nullptr)
        ResourceManager::getInstance().releaseResource(slot);
    slot = map;
}

void Global_setCropsEnableGrowth(Entity* entity, MethodInvocation& inv)
{
    asUpdater(entity)->setEnableGrowth(inv.arg[0].b != 0);
}

void Global_setCropsIgnoreDensityChanges(Entity* entity, MethodInvocation& inv)
{
    asUpdater(entity)->setIgnoreDensityChanges(inv.arg[0].b != 0);
}

void Global_setCropsMaxNumCellsPerFrame(Entity* entity, MethodInvocation& inv)
{
    // Negative numbers become 0 first; cast directly, -1 would turn into 4294967295 cells.
    asUpdater(entity)->setMaxNumCellsPerFrame(uint32_t(std::max(inv.arg[0].i, 0)));
}

void Global_setCropsGrowthMask(Entity* entity, MethodInvocation& inv)
{
    const uint32_t id = inv.arg[0].u;
    FieldCropsUpdater* updater = asUpdater(entity);
    // Id 0 is the way to take the mask off, not an error.
    if (id == 0) {
        updater->setGrowthMask(nullptr, 0, 0);
        return;
    }
    if (TerrainDetailTransformGroup* layer = findDetail(id)) {
        // For a detail layer the script's channel counts from the layer's own offset: offset 4 and
        // channel 1 give map channel 5.
        updater->setGrowthMask(layer->getDensityMap(), layer->getDensityMapChannelOffset() + inv.arg[1].u,
                               inv.arg[2].u);
        return;
    }
    auto* bits = findOfClass<DensityMapEntity>(id, EntityClassId::BitVectorMap);
    if (bits != nullptr && bits->getDensityMap() != nullptr) {
        // For a bit-vector map the first channel is passed on as given, with no offset added.
        updater->setGrowthMask(bits->getDensityMap(), inv.arg[1].u, inv.arg[2].u);
        return;
    }
    // Reached when the id is neither kind of map; the updater keeps the mask it had.
    LogManager::getInstance().printError("Error: Invalid growth mask with id %u.\n", id);
}

void Global_saveCropsGrowthStateToFile(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setBool(asUpdater(entity)->saveStateToFile(inv.arg[0].s));
}

void Global_loadCropsGrowthStateFromFile(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setBool(asUpdater(entity)->loadStateFromFile(inv.arg[0].s));
}

void Global_getCropsGrowthStateTime(Entity* entity, MethodInvocation& inv)
{
    uint32_t cropType = 0;
    // Set before the lookup, so an invalid foliage id still returns a number.
    inv.ret[0].setFloat(0.0f);
    if (cropFoliage(inv.arg[0].u, cropType) != nullptr)
        inv.ret[0].setFloat(asUpdater(entity)->getGrowthStateTime(cropType));
}

void Global_setCropsGrowthStateTime(Entity* entity, MethodInvocation& inv)
{
    uint32_t cropType = 0;
    if (cropFoliage(inv.arg[0].u, cropType) != nullptr)
        asUpdater(entity)->setGrowthStateTime(cropType, inv.arg[1].f);
}

void Global_setCropsNumGrowthStates(Entity* entity, MethodInvocation& inv)
{
    uint32_t cropType = 0;
    if (cropFoliage(inv.arg[0].u, cropType) != nullptr)
        asUpdater(entity)->setNumGrowthStates(cropType, inv.arg[1].i);
}

void Global_setCropsGrowthNextState(Entity* entity, MethodInvocation& inv)
{
    uint32_t cropType = 0;
    if (cropFoliage(inv.arg[0].u, cropType) != nullptr)
        asUpdater(entity)->setGrowthNextState(cropType, inv.arg[1].u, inv.arg[2].u);
}

void Global_getCropsGrowthNextState(Entity* entity, MethodInvocation& inv)
{
    uint32_t cropType = 0;
    // 0 is what a script gets after the error for an invalid foliage id.
    inv.ret[0].setInt(0);
    if (cropFoliage(inv.arg[0].u, cropType) != nullptr)
        inv.ret[0].setInt(int32_t(asUpdater(entity)->getGrowthNextState(cropType, inv.arg[1].u)));
}

// FieldCropsUpdaterConstructor

const MethodDeclaration AddCropType({I, I, F, B, I, I, I});
// The ground layer's id, then first channel and channel count for the spray, then the same pair
// for the ground type.
const MethodDeclaration SetGroundTerrainDetail({I, I, I, I, I});
const MethodDeclaration Finalize({I}, {T::StringType});

UpdaterConstruction* asConstruction(void* self)
{
    return static_cast<UpdaterConstruction*>(self);
}

// The script object owns the construction, and deleteConstruction frees it. Only the cell size is
// known now; the rest comes from the later calls.
void* createConstruction(MethodInvocation& inv)
{
    auto* construction = new UpdaterConstruction();
    construction->desc.cellSizeWorld = inv.arg[0].f;
    return construction;
}

void deleteConstruction(void* object)
{
    delete asConstruction(object);
}

// Records the growth settings of one foliage layer. The checks come before the first write, so a
// rejected layer leaves the construction as it was; a second call for the same crop type
// overwrites the first.
void addCropType(void* self, MethodInvocation& inv)
{
    UpdaterConstruction& c = *asConstruction(self);
    LogManager& log = LogManager::getInstance();
    const uint32_t id = inv.arg[0].u;
    FoliageTransformGroup* foliage = findFoliage(id);
    if (foliage == nullptr) {
        log.printError("Error: Invalid foliage with id %u.\n", id);
        return;
    }
    const uint32_t cropType = uint32_t(foliage->getDensityMapTypeIndex() - 1);
    // The crop type indexes the cropTypes array below. Being unsigned, a wrapped value from a
    // missing type index fails this test too.
    if (cropType >= FieldCropsUpdaterDesc::MaxCropTypes) {
        log.printError("Error: Invalid foliage type index %s.\n", foliage->getName());
        return;
    }
    const auto numStates = uint32_t(foliage->getStates().size());
    if (numStates <= 1) {
        log.printError("Error: Invalid foliage with no states %s.\n", foliage->getName());
        return;
    }
    int32_t numGrowthStates = inv.arg[1].i;
    // Asking for 8 growth states on a foliage with 6 gives the warning and 6. The comparison is
    // signed, because the script's number is.
    if (numGrowthStates > int32_t(numStates)) {
        log.printWarning("Warning: Num growth states is bigger than the available foliage states for %s. Limiting "
                         "to %u.\n",
                         foliage->getName(), numStates);
        numGrowthStates = int32_t(numStates);
    }
    // The most recent foliage is the one that leads finalize to the terrain, and its map replaces
    // the one held from earlier calls.
    c.lastFoliageId = id;
    holdMap(c.cropsMap, foliage->getDensityMap());
    FieldCropsUpdaterDesc::CropType& entry = c.desc.cropTypes[cropType];
    entry.numGrowthStates = numGrowthStates;
    entry.growthStateTime = inv.arg[2].f;
    entry.firstChannel = foliage->getDensityMapChannelOffset();
    entry.numChannels = foliage->getNumDensityMapChannels();
    entry.resetSpray = inv.arg[3].b != 0;
    // Negative states become 0 here, while the change type on the next line keeps its sign.
    entry.groundChangeState = std::max(inv.arg[4].i, 0);
    entry.groundChangeType = inv.arg[5].i;
    entry.groundChangeMask = inv.arg[6].u;
    // The first crop type sets the maximum whatever the field held before; later ones can only
    // raise it. Adding types 2 and then 0 leaves it at 2.
    c.desc.maxCropType = c.anyCropType ? std::max(c.desc.maxCropType, cropType) : cropType;
    c.anyCropType = true;
}

void setGroundTerrainDetail(void* self, MethodInvocation& inv)
{
    UpdaterConstruction& c = *asConstruction(self);
    const uint32_t id = inv.arg[0].u;
    if (findDetail(id) == nullptr) {
        LogManager::getInstance().printError("Error: Invalid ground with id %u.\n", id);
        return;
    }
    // Only the id is kept, not the layer, so nothing points to an entity that may be deleted
    // before finalize.
    c.groundId = id;
    // The four channel numbers are stored as the script gave them, without adding the layer's
    // channel offset.
    c.desc.sprayChannelOffset = inv.arg[1].u;
    c.desc.sprayNumChannels = inv.arg[2].u;
    c.desc.groundTypeChannelOffset = inv.arg[3].u;
    c.desc.groundTypeNumChannels = inv.arg[4].u;
}

// The layers are looked up again here: the foliage's terrain must still be there, while a
// ground deleted in between counts as none.
void finalizeUpdater(void* self, MethodInvocation& inv)
{
    // 0 is the answer for missing parameters; success replaces it with the new entity's id.
    inv.ret[0].setInt(0);
    UpdaterConstruction& c = *asConstruction(self);
    // Without an accepted crop type there is no foliage id worth looking up.
    const FoliageTransformGroup* foliage = c.anyCropType ? findFoliage(c.lastFoliageId) : nullptr;
    TerrainTransformGroup* terrain = foliage != nullptr ? foliage->getTerrain() : nullptr;
    if (terrain == nullptr || c.cropsMap == nullptr) {
        LogManager::getInstance().printInfo("FieldCropsUpdaterConstructor::finalize: not all required parameters set!\n");
        return;
    }
    // Works on a copy, so the pointers filled in here do not end up in the construction, which
    // stays as the script built it.
    FieldCropsUpdaterDesc desc = c.desc;
    desc.terrain = &terrain->getTerrain();
    desc.cropsMap = c.cropsMap;
    desc.ground = c.groundId != 0 ? findDetail(c.groundId) : nullptr;
    // The construction does not keep the updater or delete it with itself; the script reaches it
    // through the returned id.
    auto* updater = new FieldCropsUpdater(inv.arg[0].s, desc, true);
    inv.ret[0].setInt(int32_t(updater->getId()));
}

// FieldCropsQuery

const MethodDeclaration GroundValue({I, I, I, I});
// The foliage id, lowest and highest state, then first channel and count for the state and again
// for the ground.
const MethodDeclaration CropCondition({I, I, I, I, I, I, I});
// Two results, the texels that passed and the texels covered; the last argument asks for the
// conditions to be cleared afterwards.
const MethodDeclaration GetParallelogram({I, I}, {F, F, F, F, F, F, B});

CropsQuery* asQuery(void* self)
{
    return static_cast<CropsQuery*>(self);
}

// The ground is checked once here, but the query keeps only its id and looks the layer up again at
// each use.
void* createQuery(MethodInvocation& inv)
{
    const uint32_t id = inv.arg[0].u;
    if (findDetail(id) == nullptr) {
        LogManager::getInstance().printError("Error: Invalid ground with id %u.\n", id);
        // No query object is made for an invalid ground; the null goes back to the binding.
        return nullptr;
    }
    return new CropsQuery(id);
}

void deleteQuery(void* object)
{
    delete asQuery(object);
}

void addRequiredGroundValue(void* self, MethodInvocation& inv)
{
    asQuery(self)->addGroundValue(true, inv.arg[0].i, inv.arg[1].i, inv.arg[2].u, inv.arg[3].u);
}

void addProhibitedGroundValue(void* self, MethodInvocation& inv)
{
    asQuery(self)->addGroundValue(false, inv.arg[0].i, inv.arg[1].i, inv.arg[2].u, inv.arg[3].u);
}

// Shared by the required and prohibited methods, so both read the seven arguments in the same
// order.
void addCropCondition(bool required, void* self, MethodInvocation& inv)
{
    const Value* a = inv.arg;
    asQuery(self)->addCropType(required, a[0].u, a[1].u, a[2].u, a[3].u, a[4].u, a[5].u, a[6].u);
}

void addRequiredCropType(void* self, MethodInvocation& inv)
{
    addCropCondition(true, self, inv);
}

void addProhibitedCropType(void* self, MethodInvocation& inv)
{
    addCropCondition(false, self, inv);
}

void getParallelogram(void* self, MethodInvocation& inv)
{
    const Value* a = inv.arg;
    uint32_t passed = 0;
    uint32_t pixels = 0;
    asQuery(self)->getParallelogram(a[0].f, a[1].f, a[2].f, a[3].f, a[4].f, a[5].f, a[6].b != 0, passed, pixels);
    inv.ret[0].setInt(int32_t(passed));
    inv.ret[1].setInt(int32_t(pixels));
}
} // namespace

namespace FieldCropsScriptFunctions
{
// Gives back the reference that holdMap took in addCropType; without an accepted crop type there
// is none.
UpdaterConstruction::~UpdaterConstruction()
{
    if (cropsMap != nullptr)
        ResourceManager::getInstance().releaseResource(cropsMap);
}

CropsQuery::~CropsQuery()
{
    clear();
}

// Empties the conditions but keeps the ground id, so the query can be filled again.
void CropsQuery::clear()
{
    m_required.clear();
    m_prohibited.clear();
    m_hasRequiredCrops = false;
    // The records hold plain pointers to the modifiers in m_maps, so they go before those are
    // destroyed.
    m_records.clear();
    for (QueryCropMap& entry : m_maps) {
        // The modifier was built on the map, so it is destroyed before the map's reference is
        // given up.
        entry.handle.reset();
        ResourceManager::getInstance().releaseResource(entry.map);
    }
    m_maps.clear();
}

// Turns a value range into a set of bits and files it under the channels it reads. A query whose
// ground layer is gone ignores the call.
void CropsQuery::addGroundValue(bool required, int32_t minValue, int32_t maxValue, uint32_t firstChannel,
                                uint32_t numChannels)
{
    const TerrainDetailTransformGroup* ground = findDetail(m_groundId);
    if (ground == nullptr)
        return;
    if (maxValue > int32_t(MaxGroundValue)) {
        LogManager::getInstance().printWarning(
            required ? "Warning: addRequiredGroundValue maximum value %u is too big. Maximum supported is 63\n"
                     : "Warning: addProhibitedGroundValue maximum value %u is too big. Maximum supported is 63\n",
            uint32_t(maxValue));
        // The cap also keeps the shift below 64, past which it would be undefined.
        maxValue = int32_t(MaxGroundValue);
    }
    GroundTest test;
    test.firstChannel = ground->getDensityMapChannelOffset() + firstChannel;
    test.mask = lowMask(numChannels);
    // The range 2 to 4 sets bits 2, 3 and 4, which makes 28. A negative minimum starts at 0, and a
    // maximum below the minimum leaves the set empty, so it matches no value.
    for (int32_t v = std::max(minValue, 0); v <= maxValue; ++v)
        test.values |= uint64_t(1) << uint32_t(v);
    std::vector<GroundTest>& tests = required ? m_required : m_prohibited;
    // Tests on the same channels can be merged because one match is enough in either list: adding
    // value 6 to the set 28 gives 92, and one test does the work of two.
    for (GroundTest& existing : tests) {
        if (existing.firstChannel == test.firstChannel && existing.mask == test.mask) {
            existing.values |= test.values;
            return;
        }
    }
    tests.push_back(test);
}

// Adds a state range for one foliage type, with the crop map registered on first use. m_maps owns
// the maps and modifiers, while m_records holds what the texel test reads; the two grow together
// and share their indexes.
void CropsQuery::addCropType(bool required, uint32_t foliageId, uint32_t minState, uint32_t maxState,
                             uint32_t stateFirstChannel, uint32_t stateNumChannels, uint32_t groundFirstChannel,
                             uint32_t groundNumChannels)
{
    LogManager& log = LogManager::getInstance();
    const char* name = required ? "addRequiredCropType" : "addProhibitedCropType";
    const FoliageTransformGroup* foliage = findFoliage(foliageId);
    if (foliage == nullptr || foliage->getDensityMap() == nullptr) {
        log.printError("Error: %s has invalid foliage with id %u.\n", name, foliageId);
        return;
    }
    DensityMap* map = foliage->getDensityMap();
    const TerrainDetailTransformGroup* ground = findDetail(m_groundId);
    // getParallelogram uses the ground's column and row directly in the crop maps, which works
    // only if both maps have the same size.
    if (ground == nullptr || ground->getDensityMap()->getWidth() != map->getWidth() ||
        ground->getDensityMap()->getHeight() != map->getHeight()) {
        log.printError("Error: %s foliage must match the size of the ground terrain detail.\n", name);
        return;
    }
    auto found = std::find_if(m_maps.begin(), m_maps.end(), [&](const QueryCropMap& e) { return e.map == map; });
    // The limit matters only for a new map; more conditions on a registered one are still accepted
    // here.
    if (found == m_maps.end() && m_maps.size() >= FieldCropsQuery::MaxCropMaps) {
        log.printError("Error: Trying to set too many field crops density maps. Maximum allowed is '%u'.\n",
                       FieldCropsQuery::MaxCropMaps);
        return;
    }
    const uint32_t typeBits = map->getNumTypeIndexChannels();
    uint32_t typeIndex = 0;
    // A map without type index channels has a single kind of texel, so its ranges all go to index
    // 0.
    if (typeBits != 0) {
        typeIndex = uint32_t(foliage->getDensityMapTypeIndex());
        // With 3 type bits, indexes 0 to 7 fit. The test for 32 bits comes first because that
        // shift would be undefined.
        if (typeBits < 32 && typeIndex >= (1u << typeBits)) {
            log.printError("Error: Trying to set crop type with invalid type index %u.\n", typeIndex);
            return;
        }
    }
    // Kept as a number, since push_back below may move the elements and make the iterator invalid.
    size_t slot = size_t(found - m_maps.begin());
    if (found == m_maps.end()) {
        QueryCropMap entry;
        // The query's own reference, given back in clear().
        map->addReference();
        entry.map = map;
        entry.handle = std::make_unique<DensityMapModifier>(map);
        m_maps.push_back(std::move(entry));
        FieldCropsQueryCropMap record;
        // The record may keep this plain pointer while m_maps grows: moving an entry moves its
        // unique_ptr but not the modifier it points to.
        record.cropMapHandle = m_maps.back().handle.get();
        record.typeIndexMask = lowMask(typeBits);
        m_records.push_back(record);
        slot = m_maps.size() - 1;
    }
    FieldCropsQueryCropMap& record = m_records[slot];
    // The type index is the place in this list, so it grows to reach it: index 5 needs six
    // entries, and the gaps stay at their defaults.
    if (record.typeRanges.size() <= typeIndex)
        record.typeRanges.resize(size_t(typeIndex) + 1);
    FieldCropsQueryTypeRanges& ranges = record.typeRanges[typeIndex];
    // A reference, so the increment when the range is stored updates the count in the record
    // itself.
    uint16_t& count = required ? ranges.numRequired : ranges.numProhibited;
    if (count >= FieldCropsQueryTypeRanges::MaxRanges) {
        log.printError(required ? "Error: Trying to set too many required crop types for the same type index. "
                                  "Maximum allowed is '%u'.\n"
                                : "Error: Trying to set too many prohibited crop types for the same type index. "
                                  "Maximum allowed is '%u'.\n",
                       FieldCropsQueryTypeRanges::MaxRanges);
        return;
    }
    // States are stored in place, at the bits they have in the texel. Offset 4, first channel 0
    // and 4 channels give the mask 0xF0, and states 2 to 5 become 0x20 to 0x50; the common shift
    // keeps their order.
    const uint32_t shift = foliage->getDensityMapChannelOffset() + stateFirstChannel;
    FieldCropsQueryRange range;
    // Shifting by 32 or more is undefined, so a start past the texel's bits leaves the range at
    // its defaults.
    if (shift < 32) {
        range.stateMask = lowMask(stateNumChannels) << shift;
        range.minState = (minState << shift) & range.stateMask;
        range.maxState = (maxState << shift) & range.stateMask;
    }
    const uint32_t groundShift = ground->getDensityMapChannelOffset() + groundFirstChannel;
    // A channel count of 0 means no ground bits for this range, and the mask keeps its default.
    if (groundNumChannels != 0 && groundShift < 32)
        range.groundMask = lowMask(groundNumChannels) << groundShift;
    (required ? ranges.required : ranges.prohibited)[count++] = range;
    // Passed to testCropTexel with the records, so it knows whether a required crop exists
    // anywhere in the query.
    if (required)
        m_hasRequiredCrops = true;
}

namespace
{
// Picks the test's channels out of the texel and looks the result up as a bit: 0x34 with first
// channel 4 and mask 7 gives 3, and bit 3 is set in the set 28.
bool groundMatches(const GroundTest& test, uint32_t value)
{
    const uint32_t v = test.firstChannel < 32 ? (value >> test.firstChannel) & test.mask : 0;
    // Wider channels can give values past 63; they are in no set, and the test for 64 also keeps
    // the shift valid.
    return v < 64 && (test.values >> v & 1u) != 0;
}
} // namespace

// One matching required test is enough, and an empty required list passes. After that a single
// prohibited match rejects the texel, so prohibited values win over required ones.
bool CropsQuery::groundPasses(uint32_t value) const
{
    bool ok = m_required.empty();
    for (const GroundTest& test : m_required)
        ok = ok || groundMatches(test, value);
    if (!ok)
        return false;
    for (const GroundTest& test : m_prohibited)
        if (groundMatches(test, value))
            return false;
    return true;
}

// Walks the parallelogram row by row in the ground map's texels, counting those it covers and
// those that pass both ground and crop conditions. Both counts stay 0 if the ground layer or its
// modifier is gone.
void CropsQuery::getParallelogram(float x, float z, float wx, float wz, float hx, float hz, bool clearAfter,
                                  uint32_t& passed, uint32_t& pixels)
{
    passed = 0;
    pixels = 0;
    const TerrainDetailTransformGroup* ground = findDetail(m_groundId);
    if (ground != nullptr && ground->getModifier() != nullptr) {
        float sx = 0.0f, sz = 0.0f, ax = 0.0f, az = 0.0f, bx = 0.0f, bz = 0.0f;
        // The start is converted as a position and the two edges as vectors, since an edge must
        // not pick up the map's origin.
        ground->worldToDensityMapCoords(x, z, sx, sz);
        ground->worldVectorToDensityMap(wx, wz, ax, az);
        ground->worldVectorToDensityMap(hx, hz, bx, bz);
        const DensityMap* map = ground->getDensityMap();
        DensityMapParallelogramScan scan;
        DensityMapParallelogram::initScan(scan, map->getWidth(), map->getHeight(), 0, sx, sz, ax, az, bx, bz);
        const DensityMapModifier& handle = *ground->getModifier();
        const ChunkedBitSquare* store = handle.chunkedStorage;
        const auto numMaps = uint32_t(m_records.size());
        // Ground values come a chunk row at a time rather than a texel lookup each.
        uint32_t values[32];
        for (uint32_t row = scan.firstRow; row < scan.endRow; ++row) {
            // Fills in the first and end column of this row; they are valid for this row alone.
            DensityMapParallelogram::getRowRange(scan, row);
            for (uint32_t column = scan.rowFirstColumn; column < scan.rowEndColumn;) {
                // Stops at the next multiple of 32, so a run stays within one chunk and fits
                // values. Columns 45 to 99 are read as 45 to 63 (19), 64 to 95 (32) and 96 to 99
                // (4).
                const uint32_t count = std::min(scan.rowEndColumn - column, 32 - (column & 31));
                // Without chunked storage the values are read singly through the modifier; the
                // tests below are the same for both ways.
                if (store != nullptr)
                    DensityMapChunkRuns::decodeChunkRow(store, store->getChunkSlots(column, row),
                                                        ChunkedBitSquare::texelIndex(column, row), count, values);
                else
                    for (uint32_t k = 0; k < count; ++k)
                        values[k] = ChunkedBitSquare::readValue(handle, column + k, row);
                // Counts covered texels before the tests, so passed divided by pixels is the share
                // that meets the conditions.
                pixels += count;
                for (uint32_t k = 0; k < count; ++k) {
                    const uint32_t value = values[k];
                    // The ground value is already at hand, so it is tested first and the crop maps
                    // are read only for texels that pass. With no crop map registered the ground
                    // decides alone.
                    if (groundPasses(value) &&
                        (numMaps == 0 || FieldCropsQuery::testCropTexel(column + k, row, numMaps, m_records.data(),
                                                                        value, m_hasRequiredCrops)))
                        ++passed;
                }
                column += count;
            }
        }
    }
    // Outside the ground test, so the conditions are dropped even when nothing was counted; the
    // script must then add them again before the next count.
    if (clearAfter)
        clear();
}
} // namespace FieldCropsScriptFunctions

// These methods share UpdaterMask, which the unchecked cast in asUpdater relies on.
SCRIPT_ENTITY_METHOD(setCropsEnableGrowth, FieldCropsScriptFunctions::setCropsEnableGrowth, UpdaterMask)
SCRIPT_ENTITY_METHOD(setCropsIgnoreDensityChanges, FieldCropsScriptFunctions::setCropsIgnoreDensityChanges,
                     UpdaterMask)
SCRIPT_ENTITY_METHOD(setCropsMaxNumCellsPerFrame, FieldCropsScriptFunctions::setCropsMaxNumCellsPerFrame, UpdaterMask)
SCRIPT_ENTITY_METHOD(setCropsGrowthMask, FieldCropsScriptFunctions::setCropsGrowthMask, UpdaterMask)
SCRIPT_ENTITY_METHOD(saveCropsGrowthStateToFile, FieldCropsScriptFunctions::saveCropsGrowthStateToFile, UpdaterMask)
SCRIPT_ENTITY_METHOD(loadCropsGrowthStateFromFile, FieldCropsScriptFunctions::loadCropsGrowthStateFromFile,
                     UpdaterMask)
SCRIPT_ENTITY_METHOD(getCropsGrowthStateTime, FieldCropsScriptFunctions::getCropsGrowthStateTime, UpdaterMask)
SCRIPT_ENTITY_METHOD(setCropsGrowthStateTime, FieldCropsScriptFunctions::setCropsGrowthStateTime, UpdaterMask)
SCRIPT_ENTITY_METHOD(setCropsNumGrowthStates, FieldCropsScriptFunctions::setCropsNumGrowthStates, UpdaterMask)
SCRIPT_ENTITY_METHOD(setCropsGrowthNextState, FieldCropsScriptFunctions::setCropsGrowthNextState, UpdaterMask)
SCRIPT_ENTITY_METHOD(getCropsGrowthNextState, FieldCropsScriptFunctions::getCropsGrowthNextState, UpdaterMask)

int ScriptEntry_FieldCropsUpdaterConstructor_new(lua_State* state)
{
    // createConstruction makes the object behind the script value; its one float argument is the
    // cell size.
    return ReflectionAndScriptBinding::invokeConstructor(state, "FieldCropsUpdaterConstructor",
                                                         "FieldCropsUpdaterConstructor:new",
                                                         FieldCropsScriptFunctions::FieldCropsUpdaterConstructorNew,
                                                         &createConstruction);
}

int ScriptEntry_FieldCropsUpdaterConstructor_gc(lua_State* state)
{
    // Runs deleteConstruction when Lua collects the object, which also releases the crops map it
    // holds.
    return ReflectionAndScriptBinding::invokeFinalizer(state, &deleteConstruction);
}

// These run on the construction, not on an entity, so they are bound as class methods and get the
// object as self.
SCRIPT_CLASS_METHOD(FieldCropsUpdaterConstructor, addCropType, AddCropType, &addCropType)
SCRIPT_CLASS_METHOD(FieldCropsUpdaterConstructor, setGroundTerrainDetail, SetGroundTerrainDetail,
                    &setGroundTerrainDetail)
SCRIPT_CLASS_METHOD(FieldCropsUpdaterConstructor, finalize, Finalize, &finalizeUpdater)

int ScriptEntry_FieldCropsQuery_new(lua_State* state)
{
    return ReflectionAndScriptBinding::invokeConstructor(state, "FieldCropsQuery", "FieldCropsQuery:new",
                                                         FieldCropsScriptFunctions::FieldCropsQueryNew, &createQuery);
}

// Collection deletes the query, whose destructor clears it and so releases its crop maps.
int ScriptEntry_FieldCropsQuery_gc(lua_State* state)
{
    return ReflectionAndScriptBinding::invokeFinalizer(state, &deleteQuery);
}

// The required and prohibited forms share one declaration, so a change to its arguments affects
// both.
SCRIPT_CLASS_METHOD(FieldCropsQuery, addRequiredGroundValue, GroundValue, &addRequiredGroundValue)
SCRIPT_CLASS_METHOD(FieldCropsQuery, addProhibitedGroundValue, GroundValue, &addProhibitedGroundValue)
SCRIPT_CLASS_METHOD(FieldCropsQuery, addRequiredCropType, CropCondition, &addRequiredCropType)
SCRIPT_CLASS_METHOD(FieldCropsQuery, addProhibitedCropType, CropCondition, &addProhibitedCropType)
SCRIPT_CLASS_METHOD(FieldCropsQuery, getParallelogram, GetParallelogram, &getParallelogram)
