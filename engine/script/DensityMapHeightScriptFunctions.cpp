/*
 * Binds the script functions for material heaps to DensityMapHeightUpdater. A table fixes the
 * types of results and arguments, and the handlers read the argument slots by their position in
 * it, then clamp, convert and reorder them for the updater. Creation is written out as an entry of
 * its own, since it has no updater to work on: it finds the terrain layer, checks the channel
 * ranges and answers an id. Occlusion areas are static state shared by the updaters, so a script
 * must add them before the edit they are meant for.
 */
#include "engine/script/DensityMapHeightScriptFunctions.h"

#include "base/log/LogManager.h"
#include "base/scripting/lua/LuaScriptSystem.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/entity/EntityManager.h"
#include "engine/script/ScriptEntryPoints.h"
#include "engine/terrain/DensityMapHeightUpdater.h"
#include "engine/terrain/TerrainLayerTransformGroup.h"

#include <algorithm>
#include <cstdint>

namespace DensityMapHeightScriptFunctions
{
using T = Value::Type;
// Short names for the signatures below. Where two lists are given, the first holds the results and
// the second the arguments; a single list holds arguments. The entity is not listed.
constexpr int32_t I = T::IntType;
constexpr int32_t F = T::FloatType;
constexpr int32_t B = T::BoolType;
constexpr MethodDeclaration createDensityMapHeightUpdater({I}, {T::StringType, I, I, I, I});
constexpr MethodDeclaration setDensityMapHeightTypeProperties({I, I, F, F, F, F, F});
constexpr MethodDeclaration initDensityMapHeightTypeProperties({B});
constexpr MethodDeclaration setDensityMapHeightCollisionMap({B}, {I, B});
constexpr MethodDeclaration getDensityMapHeightTypeAtWorldPos({I}, {F, F, F, F});
constexpr MethodDeclaration getDensityMapHeightTypeAtWorldLine({I, I}, {F, F, F, F, F, F, F});
constexpr MethodDeclaration addDensityMapHeightAtWorldPos({F}, {F, F, F, F, I, F, F, B, B});
constexpr MethodDeclaration addDensityMapHeightAtWorldLine({F, I}, {F, F, F, F, F, F, F, I, F, F, B, I, B});
constexpr MethodDeclaration smoothDensityMapHeightAtWorldPos({F}, {F, F, F, F, I, F, F, F});
constexpr MethodDeclaration addDensityMapHeightOcclusionArea({F, F, F, F, F, F, F, F, F, B});
constexpr MethodDeclaration getDensityMapCollisionHeightAtWorldPos({F, F, F}, {F, F, F});
} // namespace DensityMapHeightScriptFunctions

namespace
{
constexpr EntityClassMask UpdaterMask = EntityClassId::bit(EntityClassId::DensityMapHeightUpdater);

// The static cast checks nothing, so the entity must already be a height updater; the bindings at
// the end pass UpdaterMask for that.
DensityMapHeightUpdater* asUpdater(Entity* entity)
{
    return static_cast<DensityMapHeightUpdater*>(entity);
}

// The channel reads index per-channel tables: every channel must lie on the map.
bool channelsFitMap(const TerrainLayerTransformGroup& layer, uint32_t typeFirst, uint32_t typeCount)
{
    const DensityMap* map = layer.getDensityMap();
    // Without a map there are no channels to compare with, so the range is let through.
    if (map == nullptr)
        return true;
    // The sums below are taken in 64 bits, because 0xffffffff + 1 would wrap to 0 in 32 bits and
    // look like a fit. On a map of 12 channels, types from 8 with a count of 4 end at 12 and fit,
    // while from 9 they end at 13 and are refused. An empty range is not tested, wherever it
    // starts.
    const uint64_t channels = map->getNumChannels();
    const TerrainDetailLayerDesc& desc = layer.getDesc();
    return (typeCount == 0 || uint64_t(typeFirst) + typeCount <= channels) &&
           (desc.heightNumChannels == 0 || uint64_t(desc.heightFirstChannel) + desc.heightNumChannels <= channels);
}

// The second argument is floored at -1: -5 arrives as -1, while 0 and above pass unchanged.
void Global_setDensityMapHeightTypeProperties(Entity* entity, MethodInvocation& inv)
{
    asUpdater(entity)->setHeightTypeProperties(uint32_t(inv.arg[0].i), std::max(inv.arg[1].i, -1), inv.arg[2].f,
                                               inv.arg[3].f, inv.arg[4].f, inv.arg[5].f, inv.arg[6].f);
}

void Global_initDensityMapHeightTypeProperties(Entity* entity, MethodInvocation& inv)
{
    asUpdater(entity)->initHeightTypeProperties(inv.arg[0].b != 0);
}

void Global_setDensityMapHeightCollisionMap(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setBool(asUpdater(entity)->setCollisionMap(inv.arg[0].u, inv.arg[1].b != 0));
}

void Global_getDensityMapHeightTypeAtWorldPos(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setInt(
        int32_t(asUpdater(entity)->getHeightTypeAtWorldPos(inv.arg[0].f, inv.arg[1].f, inv.arg[2].f, inv.arg[3].f)));
}

// Two results are declared; the second stays nil.
void Global_getDensityMapHeightTypeAtWorldLine(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setInt(int32_t(asUpdater(entity)->getHeightTypeAtWorldLine(
        inv.arg[0].f, inv.arg[1].f, inv.arg[2].f, inv.arg[3].f, inv.arg[4].f, inv.arg[5].f, inv.arg[6].f)));
}

void Global_addDensityMapHeightAtWorldPos(Entity* entity, MethodInvocation& inv)
{
    // The areas are taken before the edit. The script's argument order is not the updater's: slot
    // 4 goes first and the floats go last, so a change to the declaration has to be followed here.
    const std::vector<DensityMapHeightOcclusionArea> areas = DensityMapHeightUpdater::takeOcclusionAreas();
    inv.ret[0].setFloat(asUpdater(entity)->addHeightAtWorldPos(
        uint32_t(inv.arg[4].i), inv.arg[7].b != 0, areas, inv.arg[8].b != 0, inv.arg[0].f, inv.arg[1].f,
        inv.arg[2].f, inv.arg[3].f, inv.arg[5].f, inv.arg[6].f));
}

void Global_addDensityMapHeightAtWorldLine(Entity* entity, MethodInvocation& inv)
{
    const std::vector<DensityMapHeightOcclusionArea> areas = DensityMapHeightUpdater::takeOcclusionAreas();
    // A negative step becomes 0. The variable is handed to the updater and read back afterwards as
    // the second result.
    uint32_t step = uint32_t(std::max(inv.arg[11].i, 0));
    inv.ret[0].setFloat(asUpdater(entity)->addHeightAtWorldLine(
        uint32_t(inv.arg[7].i), inv.arg[10].b != 0, areas, step, inv.arg[12].b != 0, inv.arg[0].f, inv.arg[1].f,
        inv.arg[2].f, inv.arg[3].f, inv.arg[4].f, inv.arg[5].f, inv.arg[6].f, inv.arg[8].f, inv.arg[9].f));
    // The script slot is signed, so a step above 0x7fffffff is capped there instead of turning
    // negative.
    inv.ret[1].setInt(int32_t(std::min<uint32_t>(step, INT32_MAX)));
}

void Global_smoothDensityMapHeightAtWorldPos(Entity* entity, MethodInvocation& inv)
{
    const std::vector<DensityMapHeightOcclusionArea> areas = DensityMapHeightUpdater::takeOcclusionAreas();
    inv.ret[0].setFloat(asUpdater(entity)->smoothHeightAtWorldPos(uint32_t(inv.arg[4].i), areas, inv.arg[0].f,
                                                                  inv.arg[1].f, inv.arg[2].f, inv.arg[3].f,
                                                                  inv.arg[5].f, inv.arg[6].f, inv.arg[7].f));
}

// The entity is not used: the area goes to the static list, where an edit through another updater
// can take it too.
void Global_addDensityMapHeightOcclusionArea(Entity*, MethodInvocation& inv)
{
    DensityMapHeightUpdater::addOcclusionArea({inv.arg[0].f, inv.arg[1].f, inv.arg[2].f, inv.arg[3].f, inv.arg[4].f,
                                               inv.arg[5].f, inv.arg[6].f, inv.arg[7].f, inv.arg[8].f,
                                               inv.arg[9].b != 0});
}

// Three results are declared; the third stays nil.
void Global_getDensityMapCollisionHeightAtWorldPos(Entity* entity, MethodInvocation& inv)
{
    const auto [height, extra] =
        asUpdater(entity)->getCollisionHeightAtWorldPos(inv.arg[0].f, inv.arg[1].f, inv.arg[2].f);
    inv.ret[0].setFloat(height);
    inv.ret[1].setFloat(extra);
}
} // namespace

// Refused arguments still answer one 0.
int ScriptEntry_createDensityMapHeightUpdater(lua_State* state)
{
    LuaScriptSystem* system = LuaScriptSystem::getInstance();
    const MethodDeclaration& declaration = DensityMapHeightScriptFunctions::createDensityMapHeightUpdater;
    MethodInvocation inv;
    inv.clearTypes();
    int32_t id = 0;
    if (system->getArguments(state, "createDensityMapHeightUpdater", declaration.m_numArgs, declaration.m_argTypes,
                             inv)) {
        const uint32_t layerId = inv.arg[1].u;
        Entity* entity = EntityManager::getInstance().findEntity(layerId);
        auto* layer = entity != nullptr && entity->isOfClass(EntityClassId::TerrainLayerTransform)
                          ? dynamic_cast<TerrainLayerTransformGroup*>(entity)
                          : nullptr;
        // A negative first channel becomes 0 here, but the raw argument is tested again below and
        // refused. The count is clamped before the fit test, so that the test sees the number the
        // updater will get: -3 becomes 0, and a count above MaxTypeChannels becomes
        // MaxTypeChannels.
        const uint32_t typeFirst = uint32_t(std::max(inv.arg[2].i, 0));
        const uint32_t typeCount = std::min(uint32_t(std::max(inv.arg[3].i, 0)), DensityMapHeightUpdater::MaxTypeChannels);
        // The null test has to come first, since the channel test and its message both use the
        // layer.
        if (layer == nullptr) {
            LogManager::getInstance().printError("Error: Invalid terrain detail with id %u.\n", layerId);
        } else if (inv.arg[2].i < 0 || !channelsFitMap(*layer, typeFirst, typeCount)) {
            LogManager::getInstance().printError(
                "Error: DensityMapHeightUpdater channels outside the density map of '%s'.\n", layer->getName());
        } else {
            id = int32_t((new DensityMapHeightUpdater(inv.arg[0].s, layer, typeFirst, typeCount))->getId());
        }
    }
    inv.ret[0].setInt(id);
    return system->pushResults(state, "createDensityMapHeightUpdater", 1, inv.ret);
}

// The function name also picks the declaration, so the two have to share it.
#define HEIGHT_METHOD(name) SCRIPT_ENTITY_METHOD(name, DensityMapHeightScriptFunctions::name, UpdaterMask)
HEIGHT_METHOD(setDensityMapHeightTypeProperties)
HEIGHT_METHOD(initDensityMapHeightTypeProperties)
HEIGHT_METHOD(setDensityMapHeightCollisionMap)
HEIGHT_METHOD(getDensityMapHeightTypeAtWorldPos)
HEIGHT_METHOD(getDensityMapHeightTypeAtWorldLine)
HEIGHT_METHOD(addDensityMapHeightAtWorldPos)
HEIGHT_METHOD(addDensityMapHeightAtWorldLine)
HEIGHT_METHOD(smoothDensityMapHeightAtWorldPos)
HEIGHT_METHOD(addDensityMapHeightOcclusionArea)
HEIGHT_METHOD(getDensityMapCollisionHeightAtWorldPos)
