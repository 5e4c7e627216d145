/*
 * Gives scripts access to the density maps behind terrain detail and layer entities. A declaration
 * lists the result and argument types, a Global_ function casts the entity, reads inv.arg and
 * writes inv.ret, and the registrations at the end tie a method name to its declaration and class
 * mask. Point queries first turn the world position into the layer's frame with toLayer, while
 * rectangle queries pass their numbers on as given. A prepared save runs in two calls: the first
 * names the file, the second hands over a report that carries the script callback to the end of
 * the save.
 */
#include "engine/script/DensityMapScriptFunctions.h"

#include "engine/densitymap/DensityMap.h"
#include "engine/script/ScriptEntryPoints.h"
#include "engine/script/WorldScriptUtil.h"
#include "engine/terrain/TerrainDetailTransformGroup.h"
#include "engine/terrain/TerrainLayerTransformGroup.h"

#include <cstring>

namespace DensityMapScriptFunctions
{
using T = Value::Type;
constexpr int32_t F = T::FloatType;
constexpr int32_t I = T::IntType;
constexpr int32_t S = T::StringType;
// With two lists the first holds the results and the second the arguments; a single list, as for
// saveDensityMapToFile, holds arguments and the method returns nothing.
const MethodDeclaration getDensityAtWorldPos({I}, {F, F, F});
const MethodDeclaration getDensityHeightAtWorldPos({F, F}, {F, F, F});
const MethodDeclaration getDensityNormalAtWorldPos({F, F, F}, {F, F, F});
const MethodDeclaration getDensityRegion({I}, {F, F, F, F, I, I});
const MethodDeclaration getDensityRegionWorld({I}, {F, F, F, F, I, I});
const MethodDeclaration saveDensityMapToFile({S});
const MethodDeclaration prepareSaveDensityMapToFile({S});
// The second argument is the callback target; makeSaveReport looks at its run-time type to see
// whether it is an object.
const MethodDeclaration savePreparedDensityMapToFile({S, T::VoidType});
const MethodDeclaration getDensityMapFilename({S}, {});
const MethodDeclaration getDensityMapSize({I}, {});
const MethodDeclaration getDensityMapHeightFirstChannel({I}, {});
const MethodDeclaration getDensityMapHeightNumChannels({I}, {});
const MethodDeclaration getDensityMapMaxHeight({F}, {});

// "maps/a/fruit.gdm" gives "fruit.gdm", a name without a slash comes back whole, and "maps/" gives
// an empty text. Backslashes are not treated as separators.
std::string baseFileName(const char* fileName)
{
    // strrchr must not be given a null pointer, so this test has to come first.
    if (fileName == nullptr)
        return std::string();
    const char* slash = strrchr(fileName, '/');
    return slash != nullptr ? std::string(slash + 1) : std::string(fileName);
}

ScriptingGenericReport* makeSaveReport(const char* callbackName, Value& target)
{
    auto* report = new ScriptingGenericReport();
    report->callbackName = callbackName != nullptr ? callbackName : "";
    if (target.m_type == Value::ObjectType) {
        report->target = target.object;
        // The reference now belongs to the report. Emptying the argument keeps the caller's later
        // releaseObject from giving up the same reference.
        target.object = nullptr;
        target.clearType();
    }
    return report;
}
} // namespace DensityMapScriptFunctions

namespace
{
constexpr EntityClassMask DetailMask = EntityClassId::bit(EntityClassId::TerrainDetailTransform);
constexpr EntityClassMask LayerMask = EntityClassId::bit(EntityClassId::TerrainLayerTransform);

// The cast is unchecked, so it holds only for entities of the DetailMask class; the methods that
// use it are registered with that mask.
TerrainDetailTransformGroup* asDetail(Entity* entity)
{
    return static_cast<TerrainDetailTransformGroup*>(entity);
}

// Unchecked as well: its users are registered with LayerMask.
TerrainLayerTransformGroup* asLayer(Entity* entity)
{
    return static_cast<TerrainLayerTransformGroup*>(entity);
}

// The position in the layer's frame: translation taken off, the rotation rows applied
// transposed; the node's scale stays in.
void toLayer(TerrainDetailTransformGroup* layer, const MethodInvocation& inv, float& x, float& z)
{
    // Brings the world matrix up to date before it is read, so that a node moved since the last
    // update does not give an old position.
    layer->updateWorldTransformation();
    const Matrix44& m = layer->getWorldMatrix();
    const Vector3 d = WorldScriptUtil::vectorArgs(inv, 0) - m.getTranslation();
    // The offset is projected on matrix rows 0 and 2; the height row is not needed for a flat map.
    // With no rotation, an x scale of 2 and a translation of 4, world x 10 gives (10 - 4) * 2 =
    // 12.
    x = d.x * m.at(0, 0) + d.y * m.at(0, 1) + d.z * m.at(0, 2);
    z = d.x * m.at(2, 0) + d.y * m.at(2, 1) + d.z * m.at(2, 2);
}

void Global_getDensityAtWorldPos(Entity* entity, MethodInvocation& inv)
{
    float x = 0.0f, z = 0.0f;
    toLayer(asDetail(entity), inv, x, z);
    inv.ret[0].setInt(int32_t(asDetail(entity)->getDensityAtWorldPos(x, z)));
}

void Global_getDensityHeightAtWorldPos(Entity* entity, MethodInvocation& inv)
{
    float x = 0.0f, z = 0.0f;
    toLayer(asLayer(entity), inv, x, z);
    // The second result: the call fills it by reference beside the height it returns.
    float relief = 0.0f;
    const float height = asLayer(entity)->getDensityHeightAtWorldPos(x, z, relief);
    inv.ret[0].setFloat(height);
    inv.ret[1].setFloat(relief);
}

void Global_getDensityNormalAtWorldPos(Entity* entity, MethodInvocation& inv)
{
    float x = 0.0f, z = 0.0f;
    toLayer(asLayer(entity), inv, x, z);
    // Straight up is the starting value, and so the answer if the call leaves the array untouched.
    float normal[3] = {0.0f, 1.0f, 0.0f};
    asLayer(entity)->getDensityNormalAtWorldPos(x, z, normal);
    WorldScriptUtil::writeVector(inv, Vector3(normal[0], normal[1], normal[2]));
}

void Global_getDensityRegion(Entity* entity, MethodInvocation& inv)
{
    const Value* a = inv.arg;
    // Scripts give the four floats first and the two integers last, but the layer's method takes
    // the integers first.
    inv.ret[0].setInt(int32_t(asDetail(entity)->getDensityRegion(a[4].u, a[5].u, a[0].f, a[1].f, a[2].f, a[3].f)));
}

void Global_getDensityRegionWorld(Entity* entity, MethodInvocation& inv)
{
    const Value* a = inv.arg;
    inv.ret[0].setInt(
        int32_t(asDetail(entity)->getDensityRegionWorld(a[4].u, a[5].u, a[0].f, a[1].f, a[2].f, a[3].f)));
}

void Global_saveDensityMapToFile(Entity* entity, MethodInvocation& inv)
{
    // A layer without a map makes this a silent no-op, as the method has no result to report it
    // with.
    if (DensityMap* map = asDetail(entity)->getDensityMap())
        map->saveToFile(inv.arg[0].s);
}

void Global_prepareSaveDensityMapToFile(Entity* entity, MethodInvocation& inv)
{
    // The file name is handed over here and savePreparedDensityMapToFile takes none, so this call
    // has to come first.
    if (DensityMap* map = asDetail(entity)->getDensityMap())
        map->prepareSaveToFile(inv.arg[0].s);
}

void Global_savePreparedDensityMapToFile(Entity* entity, MethodInvocation& inv)
{
    // The report must be built before the release below, because it takes an object target out of
    // the argument.
    ScriptingGenericReport* report = DensityMapScriptFunctions::makeSaveReport(inv.arg[0].s, inv.arg[1]);
    // Drops what makeSaveReport left in the argument; for an object target that is nothing, since
    // the argument was emptied.
    WorldScriptUtil::releaseObject(inv.arg[1]);
    DensityMap* map = asDetail(entity)->getDensityMap();
    // Both branches end in StaticCallback with the same report: the map gets it to call later, and
    // without a map it is called at once with false.
    if (map != nullptr)
        map->savePreparedToFile(&ScriptingGenericReport::StaticCallback, report);
    else
        ScriptingGenericReport::StaticCallback(report, false);
}

void Global_getDensityMapFilename(Entity* entity, MethodInvocation& inv)
{
    // One buffer for every call: the binding copies the text into Lua first.
    static std::string name;
    const DensityMap* map = asDetail(entity)->getDensityMap();
    name = DensityMapScriptFunctions::baseFileName(map != nullptr ? map->getFilename() : nullptr);
    // The result points into the static text, which therefore has to outlive this function; the
    // next call overwrites it.
    inv.ret[0].setString(name.c_str());
}

void Global_getDensityMapSize(Entity* entity, MethodInvocation& inv)
{
    const DensityMap* map = asDetail(entity)->getDensityMap();
    // The width alone stands for the size; 0 means that the layer has no map.
    inv.ret[0].setInt(map != nullptr ? int32_t(map->getWidth()) : 0);
}

void Global_getDensityMapHeightFirstChannel(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setInt(int32_t(asLayer(entity)->getHeightFirstChannel()));
}

void Global_getDensityMapHeightNumChannels(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setInt(int32_t(asLayer(entity)->getHeightNumChannels()));
}

void Global_getDensityMapMaxHeight(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setFloat(asLayer(entity)->getMaxHeight());
}
} // namespace

// The mask must fit the cast in the function behind the name: DetailMask for asDetail, LayerMask
// for asLayer.
SCRIPT_ENTITY_METHOD(getDensityAtWorldPos, DensityMapScriptFunctions::getDensityAtWorldPos, DetailMask)
SCRIPT_ENTITY_METHOD(getDensityHeightAtWorldPos, DensityMapScriptFunctions::getDensityHeightAtWorldPos, LayerMask)
SCRIPT_ENTITY_METHOD(getDensityNormalAtWorldPos, DensityMapScriptFunctions::getDensityNormalAtWorldPos, LayerMask)
SCRIPT_ENTITY_METHOD(getDensityRegion, DensityMapScriptFunctions::getDensityRegion, DetailMask)
SCRIPT_ENTITY_METHOD(getDensityRegionWorld, DensityMapScriptFunctions::getDensityRegionWorld, DetailMask)
SCRIPT_ENTITY_METHOD(saveDensityMapToFile, DensityMapScriptFunctions::saveDensityMapToFile, DetailMask)
SCRIPT_ENTITY_METHOD(prepareSaveDensityMapToFile, DensityMapScriptFunctions::prepareSaveDensityMapToFile, DetailMask)
SCRIPT_ENTITY_METHOD(savePreparedDensityMapToFile, DensityMapScriptFunctions::savePreparedDensityMapToFile,
                     DetailMask)
SCRIPT_ENTITY_METHOD(getDensityMapFilename, DensityMapScriptFunctions::getDensityMapFilename, DetailMask)
SCRIPT_ENTITY_METHOD(getDensityMapSize, DensityMapScriptFunctions::getDensityMapSize, DetailMask)
SCRIPT_ENTITY_METHOD(getDensityMapHeightFirstChannel, DensityMapScriptFunctions::getDensityMapHeightFirstChannel,
                     LayerMask)
SCRIPT_ENTITY_METHOD(getDensityMapHeightNumChannels, DensityMapScriptFunctions::getDensityMapHeightNumChannels,
                     LayerMask)
SCRIPT_ENTITY_METHOD(getDensityMapMaxHeight, DensityMapScriptFunctions::getDensityMapMaxHeight, LayerMask)
