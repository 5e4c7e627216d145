/*
 * Lets scripts create a terrain deformation, describe its areas, brushes and limits, and then
 * apply it. Creation returns an entity id, and the remaining functions are entity methods that act
 * on that deformation. Layer numbers from scripts pass through makeBrush, which resolves them
 * against the terrain the deformation belongs to. Applying hands a heap-allocated CompletionRecord
 * to the deformation, and onDeformationFinished later calls the script's callback and frees the
 * record.
 */
#include "engine/script/TerrainDeformationScriptFunctions.h"

#include "base/log/LogManager.h"
#include "base/scripting/lua/LuaScriptSystem.h"
#include "engine/densitymap/DensityMapEntity.h"
#include "engine/entity/EntityManager.h"
#include "engine/script/WorldScriptUtil.h"
#include "engine/terrain/TerrainDeformation.h"
#include "engine/terrain/TerrainDetailTransformGroup.h"
#include "engine/terrain/TerrainTransformGroup.h"

#include <string>

namespace TerrainDeformationScriptFunctions
{
using T = Value::Type;
// A single list in the signatures below holds arguments; where there are two, results come first.
// The entity itself is not listed, so arg[0] in a method is the first value after it.
constexpr int32_t I = T::IntType;
constexpr int32_t F = T::FloatType;
const MethodDeclaration createTerrainDeformation({I}, {I});
const MethodDeclaration enableTerrainDeformationMode{};
const MethodDeclaration enableTerrainDeformationSmoothingMode{};
const MethodDeclaration enableTerrainDeformationPaintingMode{};
const MethodDeclaration setTerrainDeformationSmoothingAmount({F});
const MethodDeclaration clearTerrainDeformationAreas{};
const MethodDeclaration addTerrainDeformationArea({F, F, F, F, F, F, F, F, F, I, T::BoolType});
const MethodDeclaration addTerrainDeformationCircle({F, F, F, I});
const MethodDeclaration setTerrainDeformationOutsideAreaBrush({I});
const MethodDeclaration setTerrainDeformationOutsideAreaConstraints({F, F, F});
const MethodDeclaration getTerrainDeformationBlockedAreaMapSize({I}, {});
const MethodDeclaration setTerrainDeformationBlockedAreaMap({I, I});
const MethodDeclaration setTerrainDeformationBlockedAreaMaxDisplacement({F});
const MethodDeclaration setTerrainDeformationDynamicObjectCollisionMask({T::UIntType});
const MethodDeclaration setTerrainDeformationDynamicObjectMaxDisplacement({F});
// The last argument is declared with VoidType, and the handler looks at the type that actually
// arrived to see whether an object was given.
const MethodDeclaration applyTerrainDeformation({T::BoolType, T::StringType, T::VoidType});
const MethodDeclaration cancelTerrainDeformation{};
const MethodDeclaration writeTerrainDeformationBlockedAreas({I});
} // namespace TerrainDeformationScriptFunctions

namespace
{
// Names the class that the methods registered at the end of the file expect.
constexpr EntityClassMask DeformationMask = EntityClassId::bit(EntityClassId::TerrainDeformation);

// The cast checks nothing itself. It relies on the methods being registered with DeformationMask,
// so do not use it on an entity from another source.
TerrainDeformation* asDeformation(Entity* entity)
{
    return static_cast<TerrainDeformation*>(entity);
}

// The terrain the deformation works on, or null once it is gone.
const BaseTerrain* terrainOf(const TerrainDeformation* deformation)
{
    // Looked up by id on each call instead of keeping a pointer, which could outlive the terrain.
    Entity* entity = EntityManager::getInstance().findEntity(deformation->getTerrainNodeId());
    if (entity == nullptr || !entity->isOfClass(EntityClassId::TerrainTransform))
        return nullptr;
    return &static_cast<TerrainTransformGroup*>(entity)->getTerrain();
}

// A layer number below the layer count names that layer; the next numbers the combined
// layers, weighted by their value in weight-map texels; anything else gives no brush.
std::unique_ptr<TerrainDeformation::Brush> makeBrush(const TerrainDeformation* deformation, int32_t number)
{
    // With 8 layers and 3 combined layers, 0 to 7 select a layer, 8 to 10 select combined layers 0
    // to 2, and 11 gives null. Negative numbers are refused before the cast, which would turn them
    // into large unsigned ones.
    const BaseTerrain* terrain = terrainOf(deformation);
    if (terrain == nullptr || number < 0)
        return nullptr;
    const auto n = uint32_t(number);
    const auto layers = uint32_t(terrain->getLayers().size());
    auto brush = std::make_unique<TerrainDeformation::Brush>();
    if (n < layers) {
        brush->count = 1;
        brush->layers[0] = n;
        brush->noiseScale = 1.0f;
        return brush;
    }
    // n is at least layers here, so the subtraction cannot wrap. The weight map size is tested
    // because it is a divisor below.
    if (n - layers >= terrain->getCombinedLayers().size() || terrain->getWeightMapSize() == 0)
        return nullptr;
    const BaseTerrain::CombinedLayer& combined = terrain->getCombinedLayers()[n - layers];
    // At most four layer indices are taken over, even if the combined layer lists more.
    brush->count = std::min<uint32_t>(combined.count, 4);
    for (uint32_t i = 0; i < brush->count; ++i)
        brush->layers[i] = combined.layerIndices[i];
    // Converts the frequency to weight-map texels by multiplying it with the terrain length one
    // texel covers. With frequency 0.5, 2 units per pixel, a height map of 1025 and a weight map
    // of 2048, that is 0.5 * 2 * 1024 / 2048 = 0.5.
    brush->noiseScale = combined.noiseFrequency * terrain->getUnitsPerPixel() *
                        float(terrain->getHeightMapSize() - 1) / float(terrain->getWeightMapSize());
    return brush;
}

// The completion record: the callback's name and the target, released with the record.
struct CompletionRecord
{
    // A copy, because the record outlives the script call that supplied the string.
    std::string callbackName;
    // A reference held by the record, or null when the script passed no object.
    ScriptObjectReference* target = nullptr;
};

// Takes over the record passed as userData and destroys it, so it has to run exactly once per
// record: a second run would touch freed memory, and without a run the record and its reference
// would stay allocated.
void onDeformationFinished(uint32_t code, const char* name, void* userData, float value)
{
    auto* record = static_cast<CompletionRecord*>(userData);
    if (record == nullptr)
        return;
    if (LuaScriptSystem* system = LuaScriptSystem::getInstance()) {
        MethodInvocation invocation;
        invocation.clearTypes();
        // The script sees code, value and name in that order, which is not the order of this
        // function's parameters. A null name arrives as an empty string.
        invocation.arg[0].setInt(int32_t(code));
        invocation.arg[1].setFloat(value);
        invocation.arg[2].setString(name != nullptr ? name : "");
        system->callFunction(record->callbackName.c_str(), invocation, 3, 0, record->target);
    }
    // Runs after the call, which still needs the target, and also when there is no script system,
    // so the reference is given back either way.
    releaseScriptReference(record->target);
    delete record;
}

void Global_enableTerrainDeformationMode(Entity* entity, MethodInvocation&)
{
    asDeformation(entity)->enableDeformationMode();
}

void Global_enableTerrainDeformationSmoothingMode(Entity* entity, MethodInvocation&)
{
    asDeformation(entity)->enableSmoothingMode();
}

void Global_enableTerrainDeformationPaintingMode(Entity* entity, MethodInvocation&)
{
    asDeformation(entity)->enablePaintingMode();
}

void Global_setTerrainDeformationSmoothingAmount(Entity* entity, MethodInvocation& inv)
{
    asDeformation(entity)->setSmoothingAmount(inv.arg[0].f);
}

void Global_clearTerrainDeformationAreas(Entity* entity, MethodInvocation&)
{
    asDeformation(entity)->clearAreas();
}

void Global_addTerrainDeformationArea(Entity* entity, MethodInvocation& inv)
{
    TerrainDeformation* d = asDeformation(entity);
    // Scripts pass the brush number and the flag after the nine floats, whereas addArea takes them
    // first. A number that names no layer passes a null brush.
    d->addArea(makeBrush(d, inv.arg[9].i), inv.arg[10].b != 0, inv.arg[0].f, inv.arg[1].f, inv.arg[2].f, inv.arg[3].f,
               inv.arg[4].f, inv.arg[5].f, inv.arg[6].f, inv.arg[7].f, inv.arg[8].f);
}

void Global_addTerrainDeformationCircle(Entity* entity, MethodInvocation& inv)
{
    TerrainDeformation* d = asDeformation(entity);
    d->addCircle(makeBrush(d, inv.arg[3].i), inv.arg[0].f, inv.arg[1].f, inv.arg[2].f);
}

void Global_setTerrainDeformationOutsideAreaBrush(Entity* entity, MethodInvocation& inv)
{
    TerrainDeformation* d = asDeformation(entity);
    d->setOutsideAreaBrush(makeBrush(d, inv.arg[0].i));
}

void Global_setTerrainDeformationOutsideAreaConstraints(Entity* entity, MethodInvocation& inv)
{
    asDeformation(entity)->setOutsideAreaConstraints(inv.arg[0].f, inv.arg[1].f, inv.arg[2].f);
}

void Global_getTerrainDeformationBlockedAreaMapSize(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setInt(int32_t(asDeformation(entity)->getBlockedAreaMapSize()));
}

void Global_setTerrainDeformationBlockedAreaMap(Entity* entity, MethodInvocation& inv)
{
    TerrainDeformation* d = asDeformation(entity);
    // Id 0 is the way to clear the map and is silent. Any other id that leads to neither supported
    // class also clears it, but logs an error.
    const auto id = uint32_t(inv.arg[0].i);
    const auto channel = uint32_t(inv.arg[1].i);
    Entity* owner = id != 0 ? EntityManager::getInstance().findEntity(id) : nullptr;
    if (owner != nullptr && owner->isOfClass(EntityClassId::TerrainDetailTransform)) {
        auto* detail = static_cast<TerrainDetailTransformGroup*>(owner);
        // A detail layer's channel counts from that layer's own offset within the density map:
        // channel 1 with an offset of 4 becomes channel 5. A bit vector map, handled next, uses
        // the channel as given.
        d->setBlockedAreaMap(detail->getDensityMap(), channel + detail->getDensityMapChannelOffset());
    } else if (owner != nullptr && owner->isOfClass(EntityClassId::BitVectorMap)) {
        d->setBlockedAreaMap(static_cast<DensityMapEntity*>(owner)->getDensityMap(), channel);
    } else {
        d->setBlockedAreaMap(nullptr, 0);
        if (id != 0)
            LogManager::getInstance().printError("Error: Invalid blocked area map with id %u.\n", id);
    }
}

void Global_setTerrainDeformationBlockedAreaMaxDisplacement(Entity* entity, MethodInvocation& inv)
{
    asDeformation(entity)->setBlockedAreaMaxDisplacement(inv.arg[0].f);
}

void Global_setTerrainDeformationDynamicObjectCollisionMask(Entity* entity, MethodInvocation& inv)
{
    asDeformation(entity)->setDynamicObjectCollisionMask(inv.arg[0].u);
}

void Global_setTerrainDeformationDynamicObjectMaxDisplacement(Entity* entity, MethodInvocation& inv)
{
    asDeformation(entity)->setDynamicObjectMaxDisplacement(inv.arg[0].f);
}

// Builds the record for onDeformationFinished. The target's reference moves from the argument to
// the record, and the remaining arguments are released before the work is started.
void Global_applyTerrainDeformation(Entity* entity, MethodInvocation& inv)
{
    auto* record = new CompletionRecord;
    record->callbackName = inv.arg[1].s;
    if (inv.arg[2].m_type == Value::ObjectType) {
        record->target = inv.arg[2].object;
        // Emptying the argument keeps releaseObjects below from releasing the reference that the
        // record now holds.
        inv.arg[2].object = nullptr;
        inv.arg[2].m_type = Value::VoidType;
    }
    WorldScriptUtil::releaseObjects(inv, 3);
    // Comes last: from here on the record belongs to the callback and may already be deleted when
    // apply returns, so it must not be touched afterwards.
    asDeformation(entity)->apply(inv.arg[0].b != 0, &onDeformationFinished, record);
}

// Leaves the completion record alone; releasing it is the task of onDeformationFinished.
void Global_cancelTerrainDeformation(Entity* entity, MethodInvocation&)
{
    asDeformation(entity)->cancel();
}

void Global_writeTerrainDeformationBlockedAreas(Entity* entity, MethodInvocation& inv)
{
    asDeformation(entity)->writeBlockedAreas(uint32_t(inv.arg[0].i));
}
} // namespace

// Refused arguments still answer one 0.
int ScriptEntry_createTerrainDeformation(lua_State* state)
{
    // Written out by hand rather than through a registration macro, so it reads the arguments and
    // pushes the result itself. The id starts at 0 and changes only when the arguments are
    // accepted and name a terrain entity.
    LuaScriptSystem* system = LuaScriptSystem::getInstance();
    const MethodDeclaration& declaration = TerrainDeformationScriptFunctions::createTerrainDeformation;
    MethodInvocation inv;
    inv.clearTypes();
    int32_t id = 0;
    if (system->getArguments(state, "createTerrainDeformation", declaration.m_numArgs, declaration.m_argTypes, inv)) {
        Entity* entity = EntityManager::getInstance().findEntity(inv.arg[0].u);
        // The class test makes the cast valid. The pointer to the new deformation is not kept;
        // scripts reach it through its id.
        if (entity != nullptr && entity->isOfClass(EntityClassId::TerrainTransform))
            id = int32_t((new TerrainDeformation(static_cast<TerrainTransformGroup*>(entity)))->getId());
    }
    inv.ret[0].setInt(id);
    return system->pushResults(state, "createTerrainDeformation", 1, inv.ret);
}

// Builds each registration from one name, so the method and its declaration cannot drift apart,
// and adds the class mask that asDeformation depends on. createTerrainDeformation is absent
// because it has its own entry above and takes a terrain, not a deformation.
#define DEFORMATION_METHOD(name) SCRIPT_ENTITY_METHOD(name, TerrainDeformationScriptFunctions::name, DeformationMask)
DEFORMATION_METHOD(enableTerrainDeformationMode)
DEFORMATION_METHOD(enableTerrainDeformationSmoothingMode)
DEFORMATION_METHOD(enableTerrainDeformationPaintingMode)
DEFORMATION_METHOD(setTerrainDeformationSmoothingAmount)
DEFORMATION_METHOD(clearTerrainDeformationAreas)
DEFORMATION_METHOD(addTerrainDeformationArea)
DEFORMATION_METHOD(addTerrainDeformationCircle)
DEFORMATION_METHOD(setTerrainDeformationOutsideAreaBrush)
DEFORMATION_METHOD(setTerrainDeformationOutsideAreaConstraints)
DEFORMATION_METHOD(getTerrainDeformationBlockedAreaMapSize)
DEFORMATION_METHOD(setTerrainDeformationBlockedAreaMap)
DEFORMATION_METHOD(setTerrainDeformationBlockedAreaMaxDisplacement)
DEFORMATION_METHOD(setTerrainDeformationDynamicObjectCollisionMask)
DEFORMATION_METHOD(setTerrainDeformationDynamicObjectMaxDisplacement)
DEFORMATION_METHOD(applyTerrainDeformation)
DEFORMATION_METHOD(cancelTerrainDeformation)
DEFORMATION_METHOD(writeTerrainDeformationBlockedAreas)
#undef DEFORMATION_METHOD
