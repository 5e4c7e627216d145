/*
 * Fills two kinds of bit-vector map from the terrain and answers a box query that combines a
 * physics overlap with terrain height sampling. The two map updates share one path: a lookup turns
 * the script's ids into a square map and a terrain, the four trailing floats become a pixel
 * rectangle, and TerrainCollisionMapUtil writes that area. The box query reports a hit, or failing
 * that the ground height and slope around the box. It has a hand-written script entry because its
 * results must exist even when its arguments are refused.
 */
#include "engine/script/CollisionMapScriptFunctions.h"

#include "base/log/LogManager.h"
#include "base/math/MathUtil.h"
#include "base/scripting/lua/LuaScriptSystem.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapEntity.h"
#include "engine/entity/EntityManager.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/scene/TransformGroup.h"
#include "engine/terrain/TerrainCollisionMapUtil.h"
#include "engine/terrain/TerrainTransformGroup.h"

#include <algorithm>
#include <cmath>

namespace CollisionMapScriptFunctions
{
using T = Value::Type;
constexpr int32_t I = T::IntType;
constexpr int32_t F = T::FloatType;
const MethodDeclaration updateTerrainCollisionMap({I, I, T::StringType, I, T::UIntType, F, F, F, F});
const MethodDeclaration updatePlacementCollisionMap({I, I, T::UIntType, F, F, F, F});
// Results come first, then the arguments: terrain id, node id, three floats of offset, three of
// half extents, and the mask for the physics query. The function reads them by index, so a change
// of order here must be repeated there.
const MethodDeclaration getAIHelperCollisionBoxInfo({T::BoolType, F, F, F}, {I, I, F, F, F, F, F, F, T::UIntType});
} // namespace CollisionMapScriptFunctions

namespace
{
constexpr const char* BoxInfoName = "getAIHelperCollisionBoxInfo";
// How far behind the front edge, and beside it, the slope samples lie.
constexpr float SlopeReach = 3.0f;

// The square map and the terrain the ids name, or nothing.
struct MapAndTerrain
{
    DensityMap* map = nullptr;
    TerrainTransformGroup* terrain = nullptr;
};

// Both members are set together at the very end, so callers need to test only the map. An unknown
// id or an entity of another class yields the empty pair without a warning.
MapAndTerrain findMapAndTerrain(const Value& mapId, const Value& terrainId)
{
    MapAndTerrain found;
    EntityManager& entities = EntityManager::getInstance();
    Entity* mapEntity = entities.findEntity(mapId.u);
    Entity* terrainEntity = entities.findEntity(terrainId.u);
    if (mapEntity == nullptr || !mapEntity->isOfClass(EntityClassId::BitVectorMap) || terrainEntity == nullptr ||
        !terrainEntity->isOfClass(EntityClassId::TerrainTransform))
        return found;
    DensityMap* map = static_cast<DensityMapEntity*>(mapEntity)->getDensityMap();
    // The callers pass the width alone as the map's size, so a map that is not square has to be
    // refused here.
    if (map == nullptr || map->getBitVector() == nullptr || map->getWidth() != map->getHeight() || map->getWidth() == 0)
        return found;
    found.map = map;
    found.terrain = static_cast<TerrainTransformGroup*>(terrainEntity);
    return found;
}

void Global_updateTerrainCollisionMap(MethodInvocation& inv)
{
    const MapAndTerrain found = findMapAndTerrain(inv.arg[0], inv.arg[1]);
    if (found.map == nullptr)
        return;
    const uint32_t size = found.map->getWidth();
    // Converts the area given by the last four arguments into pixels of a map with this size; the
    // update is limited to that rectangle.
    const TerrainCollisionMapUtil::PixelRect r = TerrainCollisionMapUtil::getPixelRect(
        found.terrain->getTerrain(), size, inv.arg[5].f, inv.arg[6].f, inv.arg[7].f, inv.arg[8].f);
    TerrainCollisionMapUtil::updateTipCollisionMap(found.map->getBitVector(), found.terrain, inv.arg[2].s,
                                                   uint32_t(inv.arg[3].i), inv.arg[4].u, size, r.startX, r.startZ,
                                                   r.endX, r.endZ);
}

void Global_updatePlacementCollisionMap(MethodInvocation& inv)
{
    const MapAndTerrain found = findMapAndTerrain(inv.arg[0], inv.arg[1]);
    if (found.map == nullptr)
        return;
    const uint32_t size = found.map->getWidth();
    const TerrainCollisionMapUtil::PixelRect r = TerrainCollisionMapUtil::getPixelRect(
        found.terrain->getTerrain(), size, inv.arg[3].f, inv.arg[4].f, inv.arg[5].f, inv.arg[6].f);
    TerrainCollisionMapUtil::updatePlacementCollisionMap(found.map->getBitVector(), found.terrain, inv.arg[2].u, size,
                                                         r.startX, r.startZ, r.endX, r.endZ);
}

// The entity of the id when it is of the class; else null after the entity warning (no call
// stack: the AI helpers ask every frame).
Entity* findWithWarning(uint32_t id, uint32_t classId)
{
    Entity* entity = EntityManager::getInstance().findEntity(id);
    if (entity == nullptr) {
        LogManager::getInstance().printWarning("Warning (script): Unknown entity id %u in method '%s'.\n", id,
                                               BoxInfoName);
        return nullptr;
    }
    if (!entity->isOfClass(classId)) {
        LogManager::getInstance().printWarning("Warning (script): Entity '%s' has invalid type in method '%s'.\n",
                                               entity->getName(), BoxInfoName);
        return nullptr;
    }
    return entity;
}

// Stops the query at the first object.
class FirstObjectReport : public IPhysicsEntityReport
{
public:
    bool onPhysicsEntity(IPhysicsNode*, uint32_t) override
    {
        found = true;
        return false;
    }
    bool found = false;
};

// Points are row vectors: rows 0 to 2 are the axes and row 3 is the translation.
Vector3 transformPoint(const Matrix44& m, const Vector3& p)
{
    return m.getRow(0) * p.x + m.getRow(1) * p.y + m.getRow(2) * p.z + m.getRow(3);
}

// Leaves out row 3, since a direction must not be moved by the translation.
Vector3 transformDirection(const Matrix44& m, const Vector3& d)
{
    return m.getRow(0) * d.x + m.getRow(1) * d.y + m.getRow(2) * d.z;
}

// A zero vector comes back unchanged, which avoids dividing by zero.
Vector3 unit(const Vector3& v)
{
    const float length = std::sqrt(v.lengthSquared());
    return length > 0.0f ? v / length : v;
}

// Returns hit, lowest height and steepest slope. A hit ends the work early with both numbers at 0,
// so they describe the ground only when the first result is false. The fourth result stays 0 on
// every path.
void Global_getAIHelperCollisionBoxInfo(MethodInvocation& inv)
{
    inv.ret[0].setBool(false);
    for (int i = 1; i < 4; ++i)
        inv.ret[i].setFloat(0.0f);
    Entity* terrainEntity = findWithWarning(inv.arg[0].u, EntityClassId::TerrainTransform);
    // Both lookups run before either result is tested, so two bad ids give two warnings in one
    // call.
    Entity* nodeEntity = findWithWarning(inv.arg[1].u, EntityClassId::Transform);
    if (terrainEntity == nullptr || nodeEntity == nullptr)
        return;
    auto* terrainNode = static_cast<TerrainTransformGroup*>(terrainEntity);
    auto* node = static_cast<TransformGroup*>(nodeEntity);
    const Vector3 offset(inv.arg[2].f, inv.arg[3].f, inv.arg[4].f);
    const Vector3 halfExtents(inv.arg[5].f, inv.arg[6].f, inv.arg[7].f);

    node->updateWorldTransformation();
    const Matrix44& world = node->getWorldMatrix();
    // The offset goes through the node's full matrix, pitch and roll included, whereas the half
    // extents are used as given and do not follow the node's scale.
    const Vector3 centre = transformPoint(world, offset);
    const Vector3 zAxis = world.getRow(2);
    // Only the heading is kept, so the box stays upright on a tilted node. With a z axis of (1, 0,
    // 0) the yaw is 90 degrees, c is 0 and s is 1, giving box rows (0, 0, -1) and (1, 0, 0).
    const float yaw = std::atan2(zAxis.x, zAxis.z);
    const float c = std::cos(yaw), s = std::sin(yaw);
    Matrix44 box;
    box.setRow(0, Vector3(c, 0.0f, -s));
    box.setRow(1, Vector3(0.0f, 1.0f, 0.0f));
    box.setRow(2, Vector3(s, 0.0f, c));
    box.setRow(3, centre);
    FirstObjectReport report;
    PhysicsManager::getInstance().getContext()->overlapBox(box, halfExtents, &report, inv.arg[8].u, true, true, true);
    if (report.found) {
        inv.ret[0].setBool(true);
        return;
    }

    terrainNode->updateWorldTransformation();
    Matrix44 inverse;
    // Without an inverse the terrain cannot be sampled, and the answer stays false with zeros.
    if (!MathUtil::invertAffineMatrix(inverse, terrainNode->getWorldMatrix()))
        return;
    const BaseTerrain& terrain = terrainNode->getTerrain();
    const float u = terrain.getUnitsPerPixel();
    const float half = terrain.getHalfHeightMapSize();
    // From here on everything is in the terrain's local space. The axes are made unit length again
    // because the inverse may scale them, and the extents below are multiplied onto them.
    const Vector3 C = transformPoint(inverse, centre);
    const Vector3 X = unit(transformDirection(inverse, box.getRow(0)));
    const Vector3 Z = unit(transformDirection(inverse, box.getRow(2)));
    const float ex = halfExtents.x, ez = halfExtents.z;
    // Local coordinates have their origin at the middle of the height map. With 2 units per pixel
    // and a half size of 512, a local x of 10 samples column 517.
    const auto height = [&](const Vector3& p) {
        return terrain.getInterpolatedHeight(half + p.x / u, half + p.z / u);
    };
    // Takes the lower of the ground heights at the middle of the front and back edges.
    const float minHeight = std::min(height(C + Z * ez), height(C - Z * ez));
    // Each pair spans SlopeReach: two run back from the front corners, two run across from them,
    // and the last runs back along a line shifted sideways by -offset.x from the box's centre.
    const Vector3 pairs[5][2] = {
        {C + Z * ez + X * ex, C + Z * (ez - SlopeReach) + X * ex},
        {C + Z * ez - X * ex, C + Z * (ez - SlopeReach) - X * ex},
        {C + Z * ez + X * ex, C + Z * ez + X * (ex - SlopeReach)},
        {C + Z * ez - X * ex, C + Z * ez + X * (SlopeReach - ex)},
        {C + Z * ez - X * offset.x, C + Z * (ez - SlopeReach) - X * offset.x},
    };
    float maxSlope = 0.0f;
    for (const auto& pair : pairs) {
        // Distances are measured in pixels here and converted once at the end. With 2 units per
        // pixel, points 3 units apart are 1.5 pixels apart; a height difference of 0.6 gives 0.4,
        // and dividing by 2 gives the slope 0.2.
        const float dx = (pair[0].x - pair[1].x) / u, dz = (pair[0].z - pair[1].z) / u;
        const float distance = std::sqrt(dx * dx + dz * dz);
        // Points that coincide in the ground plane have no slope and would divide by zero.
        if (distance > 0.0f)
            maxSlope = std::max(maxSlope, std::fabs(height(pair[0]) - height(pair[1])) / distance);
    }
    inv.ret[1].setFloat(minHeight);
    inv.ret[2].setFloat(maxSlope / u);
}
} // namespace

SCRIPT_GLOBAL_FUNCTION(updateTerrainCollisionMap, CollisionMapScriptFunctions::updateTerrainCollisionMap)
SCRIPT_GLOBAL_FUNCTION(updatePlacementCollisionMap, CollisionMapScriptFunctions::updatePlacementCollisionMap)

// Refused arguments still answer the four values.
int ScriptEntry_getAIHelperCollisionBoxInfo(lua_State* state)
{
    LuaScriptSystem* system = LuaScriptSystem::getInstance();
    const MethodDeclaration& declaration = CollisionMapScriptFunctions::getAIHelperCollisionBoxInfo;
    MethodInvocation inv;
    inv.clearTypes();
    // Set before the arguments are read, because a refusal skips the function that would otherwise
    // set them.
    inv.ret[0].setBool(false);
    for (int i = 1; i < 4; ++i)
        inv.ret[i].setFloat(0.0f);
    if (system->getArguments(state, BoxInfoName, declaration.m_numArgs, declaration.m_argTypes, inv))
        Global_getAIHelperCollisionBoxInfo(inv);
    return system->pushResults(state, BoxInfoName, 4, inv.ret);
}
