/*
 * Gives scripts read and write access to a terrain's layers, heights, normals, attributes, LOD
 * blend distances and map files. A world position is taken into the node's local space by toLocal
 * and scaled to height samples by toSample or to weight-map texels by weightTexel, and BaseTerrain
 * does the lookup or the edit. Layer numbers run through the plain layers first and the combined
 * ones after them. Saving in two steps needs the prepare call before the matching savePrepared
 * call, which reports through a script callback.
 */
#include "engine/script/TerrainScriptFunctions.h"

#include "base/math/MathUtil.h"
#include "engine/render/TextureEntity.h"
#include "engine/script/ScriptEntryPoints.h"
#include "engine/script/WorldScriptUtil.h"
#include "engine/entity/EntityManager.h"
#include "engine/terrain/BaseTerrain.h"
#include "engine/terrain/FoliageBendingSystem.h"
#include "engine/terrain/FoliageTransformGroup.h"
#include "engine/terrain/TerrainTransformGroup.h"

#include <cmath>
#include <cstring>

namespace TerrainScriptFunctions
{
using T = Value::Type;
constexpr int32_t F = T::FloatType;
constexpr MethodDeclaration getTerrainNumOfLayers({T::IntType}, {});
constexpr MethodDeclaration getTerrainLayerName({T::StringType}, {T::IntType});
constexpr MethodDeclaration getTerrainLayerNumOfSubLayers({T::IntType}, {T::IntType});
constexpr MethodDeclaration getTerrainLayerSubLayer({T::IntType}, {T::IntType, T::IntType});
constexpr MethodDeclaration createTerrainLayerTexture({T::IntType}, {});
constexpr MethodDeclaration getTerrainLayerAtWorldPos({F}, {T::IntType, F, F, F});
constexpr MethodDeclaration setTerrainLayerAtWorldPos({T::IntType, F, F, F, F});
constexpr MethodDeclaration getTerrainHeightAtWorldPos({F}, {F, F, F});
constexpr MethodDeclaration setTerrainHeightAtWorldPos({F, F, F, F});
constexpr MethodDeclaration getTerrainNormalAtWorldPos({F, F, F}, {F, F, F});
constexpr MethodDeclaration getTerrainAttributesAtWorldPos({F, F, F, F, F}, {F, F, F, T::BoolType, T::BoolType,
                                                                             T::BoolType, T::BoolType, T::BoolType});
constexpr MethodDeclaration getTerrainLodBlendDistances({F, F}, {});
constexpr MethodDeclaration getTerrainLodBlendDynamicDistances({F, F}, {});
constexpr MethodDeclaration setTerrainLodBlendDistances({F, F});
constexpr MethodDeclaration setTerrainLodBlendDynamicDistances({F, F});
constexpr MethodDeclaration getTerrainLodTypeMapFilename({T::StringType}, {});
constexpr MethodDeclaration saveTerrainLodTypeMap({T::BoolType}, {T::StringType});
constexpr MethodDeclaration prepareSaveTerrainLodTypeMap({T::StringType});
constexpr MethodDeclaration savePreparedTerrainLodTypeMap({T::StringType, T::VoidType});
constexpr MethodDeclaration getTerrainLodNormalMapFilename({T::StringType}, {});
constexpr MethodDeclaration saveTerrainLodNormalMap({T::BoolType}, {T::StringType});
constexpr MethodDeclaration getTerrainHeightMapFilename({T::StringType}, {});
constexpr MethodDeclaration saveTerrainHeightMap({T::BoolType}, {T::StringType});
constexpr MethodDeclaration prepareSaveTerrainHeightMap({T::StringType});
constexpr MethodDeclaration savePreparedTerrainHeightMap({T::StringType, T::VoidType});
constexpr MethodDeclaration getTerrainDetailByName({T::IntType}, {T::StringType});
constexpr MethodDeclaration setFoliageBendingSystem({T::IntType});
constexpr MethodDeclaration getTerrainSize({F}, {});

namespace
{
constexpr uint32_t NoiseSeed = 123912039u;

// One octave of the hashed lattice noise: each corner's hash picks a bucket and gets its
// bilinear weight.
void addOctave(float* v, uint32_t count, float px, float pz, float amplitude)
{
    // count - 1 cannot wrap, since pickCombinedSubLayer returns before this for counts of 0 and 1.
    // The call adds to v, so the octaves pile up in the same buckets.
    MathUtil::addBilinearToHashedBuckets(v, count - 1, int32_t(NoiseSeed), px, pz, amplitude);
}
} // namespace

// Chooses a sub layer for a texel by adding three octaves of noise into one bucket per sub layer
// and taking the fullest. count must not exceed MaxCombinedLayers, the length of v; the caller
// caps it. With d = 0.25 and tx = 10, px is 2.5 and the octaves sample at 2.5, 5 and 10. No state
// is kept, so equal arguments give equal picks.
uint32_t pickCombinedSubLayer(uint32_t count, float d, uint32_t tx, uint32_t tz)
{
    if (count <= 1)
        return 0;
    float v[BaseTerrain::MaxCombinedLayers] = {};
    const float px = d * float(tx);
    const float pz = d * float(tz);
    addOctave(v, count, px, pz, 1.0f);
    addOctave(v, count, 2.0f * px, 2.0f * pz, 0.6f);
    addOctave(v, count, 4.0f * px, 4.0f * pz, 0.3f);
    uint32_t best = 0;
    // The strict comparison lets the lower index win a tie: buckets 0.4, 0.75 and 0.75 give 1.
    for (uint32_t i = 1; i < count; ++i)
        if (v[i] > v[best])
            best = i;
    return best;
}
} // namespace TerrainScriptFunctions

namespace
{
using WorldScriptUtil::vectorArgs;
using WorldScriptUtil::writeVector;

constexpr EntityClassMask TerrainMask = EntityClassId::bit(EntityClassId::TerrainTransform);

TerrainTransformGroup* asNode(Entity* entity)
{
    return static_cast<TerrainTransformGroup*>(entity);
}

BaseTerrain& terrainOf(Entity* entity)
{
    return asNode(entity)->getTerrain();
}

// The world point in the node's local space, through the inverse of its world matrix.
Vector3 toLocal(TerrainTransformGroup* node, const Vector3& p)
{
    node->updateWorldTransformation();
    Matrix44 inverse;
    // A matrix that cannot be inverted gives NaN in all three components. Callers that write have
    // to reject it, as the layer and height setters do.
    if (!MathUtil::invertAffineMatrix(inverse, node->getWorldMatrix()))
        return Vector3(NAN, NAN, NAN);
    // Row-vector form: rows 0 to 2 are scaled by the components and row 3 carries the translation.
    // For an unrotated, unscaled node at x = 10, row 3 has x = -10, so world x = 12 becomes local
    // 2.
    return inverse.getRow(0) * p.x + inverse.getRow(1) * p.y + inverse.getRow(2) * p.z + inverse.getRow(3);
}

// Height-map sample coordinates of a world point.
void toSample(Entity* entity, const MethodInvocation& inv, int first, float& sx, float& sz)
{
    const BaseTerrain& terrain = terrainOf(entity);
    const Vector3 local = toLocal(asNode(entity), vectorArgs(inv, first));
    const float u = terrain.getUnitsPerPixel();
    // Local 0 maps to half the map size. At 2 units per pixel and a half size of 256, local x =
    // -20 gives -10 + 256 = 246. The result keeps its fraction for the interpolation, and the
    // local height is not used.
    sx = local.x / u + terrain.getHalfHeightMapSize();
    sz = local.z / u + terrain.getHalfHeightMapSize();
}

// The weight-map texel coordinate of a local coordinate (bias -0.5 for layers, 0 for the
// attributes), saturated so that no position reaches an undefined conversion.
int32_t weightTexel(const BaseTerrain& terrain, float local, float bias)
{
    // The same length spans w texels and heightMapSize - 1 gaps between samples. With w = 1024,
    // 513 samples and 2 units per pixel, size is 1024, so local 10 gives 512 + 10 = 522, or 521.5
    // with the bias for layers, before toInt.
    const double w = terrain.getWeightMapSize();
    const double size = double(terrain.getUnitsPerPixel()) * (double(terrain.getHeightMapSize()) - 1.0);
    return WorldScriptUtil::toInt(w * 0.5 + double(local) * w / size + bias);
}

uint32_t layerCount(const BaseTerrain& terrain)
{
    return uint32_t(terrain.getLayers().size() + terrain.getCombinedLayers().size());
}

void Global_getTerrainNumOfLayers(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setInt(int32_t(layerCount(terrainOf(entity))));
}

// With 4 plain and 2 combined layers, 0 to 3 name the plain ones, 4 and 5 name combined entries 0
// and 1, and any other number gives an empty string.
void Global_getTerrainLayerName(Entity* entity, MethodInvocation& inv)
{
    const BaseTerrain& terrain = terrainOf(entity);
    const uint32_t base = uint32_t(terrain.getLayers().size());
    const uint32_t layer = uint32_t(inv.arg[0].i);
    if (inv.arg[0].i >= 0 && layer < base)
        inv.ret[0].setString(terrain.getLayerName(layer));
    else if (inv.arg[0].i >= 0 && layer < layerCount(terrain))
        inv.ret[0].setString(terrain.getCombinedLayers()[layer - base].name.c_str());
    else
        inv.ret[0].setString("");
}

// A plain layer counts as its own single sub layer, so a script can loop over sub layers without
// telling the two kinds apart. A number outside both lists gives 0, and such a loop then does
// nothing.
void Global_getTerrainLayerNumOfSubLayers(Entity* entity, MethodInvocation& inv)
{
    const BaseTerrain& terrain = terrainOf(entity);
    const uint32_t base = uint32_t(terrain.getLayers().size());
    const uint32_t layer = uint32_t(inv.arg[0].i);
    int32_t count = 0;
    if (inv.arg[0].i >= 0 && layer < base)
        count = 1;
    else if (inv.arg[0].i >= 0 && layer < layerCount(terrain))
        count = int32_t(terrain.getCombinedLayers()[layer - base].count);
    inv.ret[0].setInt(count);
}

// Translates a layer and sub layer into a plain layer number. For a combined layer whose
// layerIndices are 2 and 5, sub 1 gives 5; a plain layer answers with itself for sub 0 alone. Any
// other pair gives -1.
void Global_getTerrainLayerSubLayer(Entity* entity, MethodInvocation& inv)
{
    const BaseTerrain& terrain = terrainOf(entity);
    const uint32_t base = uint32_t(terrain.getLayers().size());
    const int32_t layer = inv.arg[0].i;
    const int32_t sub = inv.arg[1].i;
    int32_t index = -1;
    if (layer >= 0 && uint32_t(layer) < base) {
        if (sub == 0)
            index = layer;
    } else if (layer >= 0 && uint32_t(layer) < layerCount(terrain)) {
        const BaseTerrain::CombinedLayer& combined = terrain.getCombinedLayers()[uint32_t(layer) - base];
        if (sub >= 0 && uint32_t(sub) < combined.count)
            index = int32_t(combined.layerIndices[sub]);
    }
    inv.ret[0].setInt(index);
}

void Global_createTerrainLayerTexture(Entity* entity, MethodInvocation& inv)
{
    // Each call makes a new TextureEntity around the terrain's diffuse texture array. Nothing here
    // keeps the pointer; the script gets the id.
    auto* texture = new TextureEntity(terrainOf(entity).getDiffuseTextureArray());
    inv.ret[0].setInt(int32_t(texture->getId()));
}

void Global_getTerrainLayerAtWorldPos(Entity* entity, MethodInvocation& inv)
{
    const BaseTerrain& terrain = terrainOf(entity);
    float weight = 0.0f;
    // Weights are read for plain layers alone; the number of a combined layer, like one out of
    // range, gives 0.
    if (inv.arg[0].i >= 0 && size_t(inv.arg[0].i) < terrain.getLayers().size()) {
        const Vector3 local = toLocal(asNode(entity), vectorArgs(inv, 1));
        terrain.getLayerAtWeightMapPos(uint32_t(inv.arg[0].i), weightTexel(terrain, local.x, -0.5f),
                                       weightTexel(terrain, local.z, -0.5f), 1, 1, &weight);
    }
    inv.ret[0].setFloat(weight);
}

void Global_setTerrainLayerAtWorldPos(Entity* entity, MethodInvocation& inv)
{
    BaseTerrain& terrain = terrainOf(entity);
    // The negated comparison refuses NaN along with 0 and negative values. Past this test the last
    // argument has no further influence: 0.2 and 1 both write a mask of 1.
    if (!(inv.arg[4].f > 0.0f) || inv.arg[0].i < 0 || uint32_t(inv.arg[0].i) >= layerCount(terrain))
        return;
    const Vector3 local = toLocal(asNode(entity), vectorArgs(inv, 1));
    if (!std::isfinite(local.x) || !std::isfinite(local.z))
        return;
    const int32_t tx = weightTexel(terrain, local.x, -0.5f);
    const int32_t tz = weightTexel(terrain, local.z, -0.5f);
    const uint32_t w = terrain.getWeightMapSize();
    // Has to come before the noise pick, which takes the texel as unsigned numbers.
    if (tx < 0 || tz < 0 || uint32_t(tx) >= w || uint32_t(tz) >= w)
        return;
    const uint32_t base = uint32_t(terrain.getLayers().size());
    uint32_t layer = uint32_t(inv.arg[0].i);
    if (layer >= base) {
        const BaseTerrain::CombinedLayer& combined = terrain.getCombinedLayers()[layer - base];
        if (combined.count == 0)
            return;
        const float size = terrain.getUnitsPerPixel() * float(terrain.getHeightMapSize() - 1);
        // d is the noise step per texel: the frequency times the length of one texel. With
        // frequency 0.1, a terrain of 1024 units and 512 texels it is 0.2, so the pattern keeps
        // its scale in local units when the weight map has another resolution.
        const float d = combined.noiseFrequency * size / float(w);
        layer = combined.layerIndices[TerrainScriptFunctions::pickCombinedSubLayer(
            std::min(combined.count, BaseTerrain::MaxCombinedLayers), d, uint32_t(tx), uint32_t(tz))];
    }
    const float mask = 1.0f;
    // By now a combined number has been replaced by a plain one. It is passed as a byte, which
    // holds numbers up to 255.
    terrain.setLayerAtWeightMapPos(uint8_t(layer), tx, tz, 1, 1, &mask);
}

void Global_getTerrainHeightAtWorldPos(Entity* entity, MethodInvocation& inv)
{
    float sx, sz;
    toSample(entity, inv, 0, sx, sz);
    // Interpolates between samples, while the setter writes a single sample, so a height just set
    // need not read back unchanged between samples.
    inv.ret[0].setFloat(terrainOf(entity).getInterpolatedHeight(sx, sz));
}

void Global_setTerrainHeightAtWorldPos(Entity* entity, MethodInvocation& inv)
{
    BaseTerrain& terrain = terrainOf(entity);
    float sx, sz;
    toSample(entity, inv, 0, sx, sz);
    // Adding 0.5 and truncating picks the nearest sample: 7.4 becomes 7.9 and then 7, while 7.6
    // becomes 8.1 and then 8. NaN coordinates fail the comparisons below, so the terrain stays
    // untouched.
    const double cx = double(sx) + 0.5;
    const double cz = double(sz) + 0.5;
    const double size = terrain.getHeightMapSize();
    // Truncation toward zero: anything above -1 lands on sample 0.
    if (!(cx > -1.0 && cz > -1.0 && cx < size && cz < size))
        return;
    // Values between -1 and 0 pass the test above, and max lifts them to 0 before the cast: sx =
    // -1.2 gives cx = -0.7 and column 0.
    const auto col = uint32_t(std::max(0.0, cx));
    const auto row = uint32_t(std::max(0.0, cz));
    terrain.setHeightAtSample(col, row, inv.arg[3].f);
    // Follows the write, so that the update of this one sample works from the new height.
    terrain.updateHeightRegion(int32_t(col), int32_t(row), 1, 1);
}

void Global_getTerrainNormalAtWorldPos(Entity* entity, MethodInvocation& inv)
{
    float sx, sz;
    toSample(entity, inv, 0, sx, sz);
    float n[3];
    terrainOf(entity).getInterpolatedNormal(n, sx, sz);
    writeVector(inv, Vector3(n[0], n[1], n[2]));
}

void Global_getTerrainAttributesAtWorldPos(Entity* entity, MethodInvocation& inv)
{
    const BaseTerrain& terrain = terrainOf(entity);
    const Vector3 local = toLocal(asNode(entity), vectorArgs(inv, 0));
    // The length 5 recurs in the call, the loop and the five result floats of the declaration, so
    // they have to change together.
    float values[5];
    terrain.getAttributesAtWeightMapPos(weightTexel(terrain, local.x, 0.0f), weightTexel(terrain, local.z, 0.0f),
                                        values, 5);
    for (int i = 0; i < 5; ++i)
        inv.ret[i].setFloat(values[i]);
}

void Global_getTerrainLodBlendDistances(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setFloat(terrainOf(entity).getLodBlendStart());
    inv.ret[1].setFloat(terrainOf(entity).getLodBlendEnd());
}

void Global_getTerrainLodBlendDynamicDistances(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setFloat(terrainOf(entity).getLodBlendStartDynamic());
    inv.ret[1].setFloat(terrainOf(entity).getLodBlendEndDynamic());
}

void Global_setTerrainLodBlendDistances(Entity* entity, MethodInvocation& inv)
{
    terrainOf(entity).setLodBlendStart(inv.arg[0].f);
    terrainOf(entity).setLodBlendEnd(inv.arg[1].f);
}

void Global_setTerrainLodBlendDynamicDistances(Entity* entity, MethodInvocation& inv)
{
    terrainOf(entity).setLodBlendStartDynamic(inv.arg[0].f);
    terrainOf(entity).setLodBlendEndDynamic(inv.arg[1].f);
}

void Global_getTerrainLodTypeMapFilename(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setString(asNode(entity)->getLodTypeCacheName().c_str());
}

void Global_saveTerrainLodTypeMap(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setBool(terrainOf(entity).saveLodTypeMap(inv.arg[0].s));
}

void Global_prepareSaveTerrainLodTypeMap(Entity* entity, MethodInvocation& inv)
{
    // The file name is given at this step, because savePreparedTerrainLodTypeMap takes just a
    // callback name and a target.
    terrainOf(entity).prepareSaveLodTypeMap(inv.arg[0].s);
}

// The report that the save queue hands back on the main thread.
ScriptingGenericReport* saveReport(MethodInvocation& inv)
{
    auto* report = new ScriptingGenericReport;
    report->callbackName = inv.arg[0].s;
    // The report takes over the script object, and the slot is emptied and marked VoidType so that
    // releaseObjects below does not release the same object as well.
    if (inv.arg[1].m_type == Value::ObjectType) {
        report->target = inv.arg[1].object;
        inv.arg[1].object = nullptr;
        inv.arg[1].m_type = Value::VoidType;
    }
    WorldScriptUtil::releaseObjects(inv, 2);
    return report;
}

void Global_savePreparedTerrainLodTypeMap(Entity* entity, MethodInvocation& inv)
{
    terrainOf(entity).savePreparedLodTypeMap(&ScriptingGenericReport::StaticCallback, saveReport(inv));
}

void Global_getTerrainLodNormalMapFilename(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setString(asNode(entity)->getNormalCacheName().c_str());
}

void Global_saveTerrainLodNormalMap(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setBool(terrainOf(entity).saveLodNormalMap(inv.arg[0].s));
}

void Global_getTerrainHeightMapFilename(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setString(asNode(entity)->getHeightMapCopyName().c_str());
}

void Global_saveTerrainHeightMap(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setBool(terrainOf(entity).saveHeightMap(inv.arg[0].s));
}

void Global_prepareSaveTerrainHeightMap(Entity* entity, MethodInvocation& inv)
{
    terrainOf(entity).prepareSaveHeightMap(inv.arg[0].s);
}

void Global_savePreparedTerrainHeightMap(Entity* entity, MethodInvocation& inv)
{
    terrainOf(entity).savePreparedHeightMap(&ScriptingGenericReport::StaticCallback, saveReport(inv));
}

void Global_getTerrainDetailByName(Entity* entity, MethodInvocation& inv)
{
    TerrainTransformGroup* node = asNode(entity);
    int32_t id = 0;
    // Looks at direct children alone and stops at the first match, since a non-zero id ends the
    // loop; of two details with the same name the earlier child wins. The comparison is
    // case-sensitive, and 0 means not found.
    for (uint32_t i = 0; i < node->getNumChildren() && id == 0; ++i) {
        Node* child = node->getChild(i);
        if (child->isOfClass(EntityClassId::TerrainDetailTransform) && std::strcmp(child->getName(), inv.arg[0].s) == 0)
            id = int32_t(child->getId());
    }
    inv.ret[0].setInt(id);
}

// The system keeps each group once, however often the terrain is handed to it.
void Global_setFoliageBendingSystem(Entity* entity, MethodInvocation& inv)
{
    Entity* found = EntityManager::getInstance().findEntity(inv.arg[0].u);
    if (found == nullptr || !found->isOfClass(EntityClassId::FoliageBendingSystem))
        return;
    auto* system = static_cast<FoliageBendingSystem*>(found);
    TerrainTransformGroup* node = asNode(entity);
    for (uint32_t i = 0; i < node->getNumChildren(); ++i) {
        Node* child = node->getChild(i);
        if (child->isOfClass(EntityClassId::FoliageTransform))
            system->addFoliageTransformGroup(static_cast<FoliageTransformGroup*>(child));
    }
    // Runs once, after all the foliage groups among the direct children have been added.
    system->initAnimationMap();
}

void Global_getTerrainSize(Entity* entity, MethodInvocation& inv)
{
    const BaseTerrain& terrain = terrainOf(entity);
    // A row of 513 samples has 512 gaps, so at 2 units per pixel the side is 1024 and not 1026.
    // weightTexel works with the same length.
    inv.ret[0].setFloat(terrain.getUnitsPerPixel() * float(terrain.getHeightMapSize() - 1));
}
} // namespace

// One name serves for the script function, its declaration in TerrainScriptFunctions and its
// Global_ handler, so the three must be spelled alike. TerrainMask goes with each entry because
// asNode casts without a test.
#define TERRAIN_METHOD(name) SCRIPT_ENTITY_METHOD(name, TerrainScriptFunctions::name, TerrainMask)
TERRAIN_METHOD(getTerrainNumOfLayers)
TERRAIN_METHOD(getTerrainLayerName)
TERRAIN_METHOD(getTerrainLayerNumOfSubLayers)
TERRAIN_METHOD(getTerrainLayerSubLayer)
TERRAIN_METHOD(createTerrainLayerTexture)
TERRAIN_METHOD(getTerrainLayerAtWorldPos)
TERRAIN_METHOD(setTerrainLayerAtWorldPos)
TERRAIN_METHOD(getTerrainHeightAtWorldPos)
TERRAIN_METHOD(setTerrainHeightAtWorldPos)
TERRAIN_METHOD(getTerrainNormalAtWorldPos)
TERRAIN_METHOD(getTerrainAttributesAtWorldPos)
TERRAIN_METHOD(getTerrainLodBlendDistances)
TERRAIN_METHOD(getTerrainLodBlendDynamicDistances)
TERRAIN_METHOD(setTerrainLodBlendDistances)
TERRAIN_METHOD(setTerrainLodBlendDynamicDistances)
TERRAIN_METHOD(getTerrainLodTypeMapFilename)
TERRAIN_METHOD(saveTerrainLodTypeMap)
TERRAIN_METHOD(prepareSaveTerrainLodTypeMap)
TERRAIN_METHOD(savePreparedTerrainLodTypeMap)
TERRAIN_METHOD(getTerrainLodNormalMapFilename)
TERRAIN_METHOD(saveTerrainLodNormalMap)
TERRAIN_METHOD(getTerrainHeightMapFilename)
TERRAIN_METHOD(saveTerrainHeightMap)
TERRAIN_METHOD(prepareSaveTerrainHeightMap)
TERRAIN_METHOD(savePreparedTerrainHeightMap)
TERRAIN_METHOD(getTerrainDetailByName)
TERRAIN_METHOD(setFoliageBendingSystem)
TERRAIN_METHOD(getTerrainSize)
#undef TERRAIN_METHOD
