/*
 * Lets scripts query terrain detail layers, give their density states distance textures, and
 * create and steer detail updaters. The declarations list result and argument types, the handlers
 * read arguments from a MethodInvocation and put results into ret, and the entry points at the end
 * join the two. A distance constructor is filled entry by entry and then finalized against a
 * detail id, which passes its arrays to the LOD texture of that detail's terrain. An updater is
 * made from a detail id, and scripts address it afterwards by the id they get back.
 */
#include "engine/script/TerrainDetailScriptFunctions.h"

#include "base/log/LogManager.h"
#include "base/scripting/lua/LuaScriptSystem.h"
#include "engine/densitymap/DensityMapEntity.h"
#include "engine/entity/EntityManager.h"
#include "engine/script/WorldScriptUtil.h"
#include "engine/terrain/TerrainDetailTransformGroup.h"
#include "engine/terrain/TerrainDetailUpdater.h"
#include "engine/terrain/TerrainLodTexture.h"
#include "engine/terrain/TerrainTransformGroup.h"

namespace TerrainDetailScriptFunctions
{
using T = Value::Type;
constexpr int32_t I = T::IntType;
constexpr int32_t F = T::FloatType;
// With two brace lists the first holds the result types and the second the argument types; a
// single list, as in setUpdateCycleTime, means arguments and no result. The entity a handler acts
// on is not listed, so arg[0] is the value after it.
const MethodDeclaration getTerrainDetailNumChannels({I}, {});
const MethodDeclaration getTerrainDetailTypeIndex({I}, {});
const MethodDeclaration getTerrainDetailViewDistance({F}, {});
const MethodDeclaration getTerrainDetailName({T::StringType}, {});
const MethodDeclaration TerrainDetailDistanceConstructorNew({}, {I, I});
// The positions must match the indices used in Global_createTerrainDetailUpdater: a string at 0,
// integers from 1 to 9 and the cycle time as a float at 10.
const MethodDeclaration createTerrainDetailUpdater({I}, {T::StringType, I, I, I, I, I, I, I, I, I, F});
const MethodDeclaration setUpdateCycleTime({F});
const MethodDeclaration setUpdateDeltaValue({I});
const MethodDeclaration setUpdateMaskFromInfoLayer({I, T::StringType, I, I});
const MethodDeclaration setUpdateMask({I, I, I});
const MethodDeclaration setUpdateMinMaxValue({I, I, I});
const MethodDeclaration saveTerrainDetailUpdaterStateToFile({T::BoolType}, {T::StringType});
const MethodDeclaration loadTerrainDetailUpdaterStateFromFile({T::BoolType}, {T::StringType});
} // namespace TerrainDetailScriptFunctions

// m_numChannels is declared ahead of both arrays, so the clamped count is already set when
// getNumEntries() sizes them. Three channels give (1 << 3) - 1 = 7 entries, eight give 255 and
// none gives 0. make_unique value-initialises the arrays, so an entry that is not filled keeps an
// empty string and the value 0.
TerrainDetailDistanceConstructor::TerrainDetailDistanceConstructor(uint32_t firstChannel, uint32_t numChannels)
    : m_firstChannel(firstChannel), m_numChannels(numChannels < MaxChannels ? numChannels : MaxChannels),
      m_textures(std::make_unique<std::string[]>(getNumEntries())),
      m_values(std::make_unique<uint8_t[]>(getNumEntries()))
{
}

TerrainDetailDistanceConstructor::~TerrainDetailDistanceConstructor() = default;

// One bound check covers both arrays, as they have the same length. With 3 channels, index 6 is
// the last one accepted, and a second call for an index replaces the first.
bool TerrainDetailDistanceConstructor::addTexture(uint32_t index, const char* texture, uint8_t value)
{
    if (index >= getNumEntries())
        return false;
    m_textures[index] = texture;
    m_values[index] = value;
    return true;
}

namespace
{
constexpr EntityClassMask DetailMask = EntityClassId::bit(EntityClassId::TerrainDetailTransform);
constexpr EntityClassMask UpdaterMask = EntityClassId::bit(EntityClassId::TerrainDetailUpdater);

// The cast is unchecked, so the class has to be settled beforehand: findDetail and
// Global_setUpdateMask test it, and the handlers that cast their own entity are registered with
// DetailMask.
TerrainDetailTransformGroup* asDetail(Entity* entity)
{
    return static_cast<TerrainDetailTransformGroup*>(entity);
}

TerrainDetailUpdater* asUpdater(Entity* entity)
{
    return static_cast<TerrainDetailUpdater*>(entity);
}

// Gives null both for an unknown id and for an entity of another class, so callers have one
// failure to handle.
TerrainDetailTransformGroup* findDetail(uint32_t id)
{
    Entity* entity = EntityManager::getInstance().findEntity(id);
    return entity != nullptr && entity->isOfClass(EntityClassId::TerrainDetailTransform) ? asDetail(entity) : nullptr;
}

void Global_getTerrainDetailNumChannels(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setInt(int32_t(asDetail(entity)->getNumDensityMapChannels()));
}

void Global_getTerrainDetailTypeIndex(Entity* entity, MethodInvocation& inv)
{
    const TerrainDetailTransformGroup* detail = asDetail(entity);
    const DensityMap* map = detail->getDensityMap();
    // The order of the two tests keeps a null map from being asked for its channels. Without a
    // map, or with one that has no type index channels, the script gets -1.
    const bool typed = map != nullptr && map->getNumTypeIndexChannels() > 0;
    inv.ret[0].setInt(typed ? detail->getDensityMapTypeIndex() : -1);
}

void Global_getTerrainDetailViewDistance(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setFloat(asDetail(entity)->getViewDistance());
}

void Global_getTerrainDetailName(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setString(entity->getName());
}

// More channels than the LOD texture keys, or a negative count, make no object.
void* createDistanceConstructor(MethodInvocation& inv)
{
    const int32_t first = inv.arg[0].i;
    const int32_t count = inv.arg[1].i;
    // The signs are tested before the casts, since a first channel of -1 would otherwise become
    // 4294967295. The class would clamp 9 channels to 8, but here they are refused. A count of 0
    // passes and gives an object without entries.
    if (first < 0 || count < 0 || uint32_t(count) > TerrainDetailDistanceConstructor::MaxChannels)
        return nullptr;
    return new TerrainDetailDistanceConstructor(uint32_t(first), uint32_t(count));
}

// Counterpart of the new in createDistanceConstructor; the cast back from void* lets the
// destructor run and free both arrays.
void deleteDistanceConstructor(void* object)
{
    delete static_cast<TerrainDetailDistanceConstructor*>(object);
}

const MethodDeclaration AddTexture({Value::IntType, Value::StringType, Value::IntType});
const MethodDeclaration Finalize({Value::IntType});

void addTexture(void* self, MethodInvocation& inv)
{
    auto* constructor = static_cast<TerrainDetailDistanceConstructor*>(self);
    const auto index = uint32_t(inv.arg[0].i);
    // A negative index turns into a huge unsigned one and is refused like any other beyond the
    // entries: -1 is reported as 4294967295. The value keeps just its low byte, so 300 is stored
    // as 44.
    if (!constructor->addTexture(index, inv.arg[1].s, uint8_t(inv.arg[2].i)))
        LogManager::getInstance().printError("Error: Distance add texture invalid index %u\n", index);
}

void finalizeDistances(void* self, MethodInvocation& inv)
{
    const auto* constructor = static_cast<const TerrainDetailDistanceConstructor*>(self);
    const auto id = uint32_t(inv.arg[0].i);
    TerrainDetailTransformGroup* detail = findDetail(id);
    if (detail == nullptr) {
        LogManager::getInstance().printError("Error: Terrain detail distance invalid detail id %u.\n", id);
        return;
    }
    TerrainTransformGroup* terrain = detail->getTerrain();
    if (terrain == nullptr)
        return;
    const uint32_t entries = constructor->getNumEntries();
    // The script counts channels from the start of the detail's own range, so the detail's offset
    // in the density map is added: offset 4 and first channel 2 address channel 6. Both arrays
    // have the same length, which is why entries goes in twice, and they stay owned by the
    // constructor object.
    terrain->getTerrain().getLodTexture().addDynamicLayers(
        detail->getDensityMap(), detail->getModifier(), detail->getDensityMapTypeIndex(),
        detail->getDensityMapChannelOffset() + constructor->getFirstChannel(), constructor->getNumChannels(), entries,
        constructor->getTextures(), false, entries, constructor->getValues());
}

// Refused arguments still answer one 0.
void Global_createTerrainDetailUpdater(MethodInvocation& inv)
{
    inv.ret[0].setInt(0);
    const auto detailId = uint32_t(inv.arg[1].i);
    TerrainDetailTransformGroup* detail = findDetail(detailId);
    if (detail == nullptr) {
        LogManager::getInstance().printError("Error: Invalid terrain detail with id %u.\n", detailId);
        return;
    }
    TerrainDetailUpdaterDesc desc;
    desc.terrainDetail = detail;
    desc.firstChannel = uint32_t(inv.arg[2].i);
    desc.numChannels = uint32_t(inv.arg[3].i);
    desc.minValue = inv.arg[4].i;
    desc.maxValue = inv.arg[5].i;
    desc.deltaValue = inv.arg[6].i;
    desc.conditionFirstChannel = uint32_t(inv.arg[7].i);
    desc.conditionNumChannels = uint32_t(inv.arg[8].i);
    desc.conditionMinValue = uint32_t(inv.arg[9].i);
    desc.updateCycleTime = inv.arg[10].f;
    // The pointer is not kept here. The script holds the id alone, and the setters and the save
    // and load functions work on the updater through it.
    auto* updater = new TerrainDetailUpdater(inv.arg[0].s, desc, true);
    inv.ret[0].setInt(int32_t(updater->getId()));
}

void Global_setUpdateCycleTime(Entity* entity, MethodInvocation& inv)
{
    asUpdater(entity)->setUpdateCycleTime(inv.arg[0].f);
}

void Global_setUpdateDeltaValue(Entity* entity, MethodInvocation& inv)
{
    asUpdater(entity)->setUpdateDeltaValue(inv.arg[0].i);
}

void Global_setUpdateMaskFromInfoLayer(Entity* entity, MethodInvocation& inv)
{
    TerrainDetailUpdater* updater = asUpdater(entity);
    const auto id = uint32_t(inv.arg[0].i);
    if (id == 0) {
        updater->setUpdateMask(nullptr, 0, 0);
        return;
    }
    Entity* found = EntityManager::getInstance().findEntity(id);
    // An unknown id, or one of another class, leaves the updater's present mask as it was.
    if (found == nullptr || !found->isOfClass(EntityClassId::TerrainTransform)) {
        LogManager::getInstance().printError("Error: Invalid terrain id %u.\n", id);
        return;
    }
    BaseTerrain::InfoLayer* layer = static_cast<TerrainTransformGroup*>(found)->getTerrain().findInfoLayer(inv.arg[1].s);
    // A layer that is not found, or that has no entity to supply a density map, clears the mask,
    // so the updater does not go on with the previous one.
    if (layer == nullptr || layer->entity == nullptr) {
        updater->setUpdateMask(nullptr, 0, 0);
        LogManager::getInstance().printError("Error: Failed to find update mask info layer '%s'.\n", inv.arg[1].s);
        return;
    }
    updater->setUpdateMask(layer->entity->getDensityMap(), uint32_t(inv.arg[2].i), uint32_t(inv.arg[3].i));
}

void Global_setUpdateMask(Entity* entity, MethodInvocation& inv)
{
    TerrainDetailUpdater* updater = asUpdater(entity);
    const auto id = uint32_t(inv.arg[0].i);
    const auto first = uint32_t(inv.arg[1].i);
    const auto count = uint32_t(inv.arg[2].i);
    if (id == 0) {
        updater->setUpdateMask(nullptr, 0, 0);
        return;
    }
    Entity* found = EntityManager::getInstance().findEntity(id);
    // Channels of a detail are relative to its range and get its offset, while those of a bit
    // vector map are taken as given. With offset 4, first channel 1 becomes 5 for a detail and
    // stays 1 for a bit vector map. An id of another kind leaves the mask unchanged.
    if (found != nullptr && found->isOfClass(EntityClassId::TerrainDetailTransform)) {
        TerrainDetailTransformGroup* detail = asDetail(found);
        updater->setUpdateMask(detail->getDensityMap(), detail->getDensityMapChannelOffset() + first, count);
    } else if (found != nullptr && found->isOfClass(EntityClassId::BitVectorMap)) {
        updater->setUpdateMask(static_cast<DensityMapEntity*>(found)->getDensityMap(), first, count);
    } else {
        LogManager::getInstance().printError("Error: Invalid update mask with id %u.\n", id);
    }
}

void Global_setUpdateMinMaxValue(Entity* entity, MethodInvocation& inv)
{
    asUpdater(entity)->setUpdateMinMaxValue(uint32_t(inv.arg[0].i), inv.arg[1].i, inv.arg[2].i);
}

void Global_saveTerrainDetailUpdaterStateToFile(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setBool(asUpdater(entity)->saveStateToFile(inv.arg[0].s));
}

void Global_loadTerrainDetailUpdaterStateFromFile(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setBool(asUpdater(entity)->loadStateFromFile(inv.arg[0].s));
}
} // namespace

SCRIPT_ENTITY_METHOD(getTerrainDetailNumChannels, TerrainDetailScriptFunctions::getTerrainDetailNumChannels, DetailMask)
SCRIPT_ENTITY_METHOD(getTerrainDetailTypeIndex, TerrainDetailScriptFunctions::getTerrainDetailTypeIndex, DetailMask)
SCRIPT_ENTITY_METHOD(getTerrainDetailViewDistance, TerrainDetailScriptFunctions::getTerrainDetailViewDistance, DetailMask)
SCRIPT_ENTITY_METHOD(getTerrainDetailName, TerrainDetailScriptFunctions::getTerrainDetailName, DetailMask)

int ScriptEntry_TerrainDetailDistanceConstructor_new(lua_State* state)
{
    return ReflectionAndScriptBinding::invokeConstructor(state, "TerrainDetailDistanceConstructor",
                                                         "TerrainDetailDistanceConstructor:new",
                                                         TerrainDetailScriptFunctions::TerrainDetailDistanceConstructorNew,
                                                         &createDistanceConstructor);
}

int ScriptEntry_TerrainDetailDistanceConstructor_gc(lua_State* state)
{
    return ReflectionAndScriptBinding::invokeFinalizer(state, &deleteDistanceConstructor);
}

SCRIPT_CLASS_METHOD(TerrainDetailDistanceConstructor, addTexture, AddTexture, &addTexture)
SCRIPT_CLASS_METHOD(TerrainDetailDistanceConstructor, finalize, Finalize, &finalizeDistances)

int ScriptEntry_createTerrainDetailUpdater(lua_State* state)
{
    // This function has no entity in front of its arguments, so the entry fills the invocation
    // itself and does not use SCRIPT_ENTITY_METHOD.
    LuaScriptSystem* system = LuaScriptSystem::getInstance();
    const MethodDeclaration& declaration = TerrainDetailScriptFunctions::createTerrainDetailUpdater;
    MethodInvocation inv;
    inv.clearTypes();
    // Set before the arguments are read: if getArguments fails, the handler is skipped and the
    // push below still has an integer to return.
    inv.ret[0].setInt(0);
    if (system->getArguments(state, "createTerrainDetailUpdater", declaration.m_numArgs, declaration.m_argTypes, inv))
        Global_createTerrainDetailUpdater(inv);
    return system->pushResults(state, "createTerrainDetailUpdater", 1, inv.ret);
}

SCRIPT_ENTITY_METHOD(setUpdateCycleTime, TerrainDetailScriptFunctions::setUpdateCycleTime, UpdaterMask)
SCRIPT_ENTITY_METHOD(setUpdateDeltaValue, TerrainDetailScriptFunctions::setUpdateDeltaValue, UpdaterMask)
SCRIPT_ENTITY_METHOD(setUpdateMaskFromInfoLayer, TerrainDetailScriptFunctions::setUpdateMaskFromInfoLayer, UpdaterMask)
SCRIPT_ENTITY_METHOD(setUpdateMask, TerrainDetailScriptFunctions::setUpdateMask, UpdaterMask)
SCRIPT_ENTITY_METHOD(setUpdateMinMaxValue, TerrainDetailScriptFunctions::setUpdateMinMaxValue, UpdaterMask)
SCRIPT_ENTITY_METHOD(saveTerrainDetailUpdaterStateToFile,
                     TerrainDetailScriptFunctions::saveTerrainDetailUpdaterStateToFile, UpdaterMask)
SCRIPT_ENTITY_METHOD(loadTerrainDetailUpdaterStateFromFile,
                     TerrainDetailScriptFunctions::loadTerrainDetailUpdaterStateFromFile, UpdaterMask)
