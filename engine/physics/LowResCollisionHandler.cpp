/*
 * Answers ray queries from up to five spheres and a height window, so that a ray need not go to
 * the physics world itself. update does the costly part: it moves and probes the window, then
 * rebuilds the spheres from the terrain height and one downward probe each. raycast only reads
 * what the last update left, the spheres first and then the window, with the distance the spheres
 * have already cut down.
 */
#include "engine/physics/LowResCollisionHandler.h"

#include "base/math/MathUtil.h"
#include "engine/entity/Entity.h"
#include "engine/entity/EntityManager.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/IPhysicsNode.h"
#include "engine/physics/IPhysicsTerrain.h"

#include <algorithm>
#include <cmath>

namespace
{
// Sphere 0 under the viewer, the others one radius of sphere 0 away along +x, -x, +z, -z.
constexpr float SphereOffsetX[LowResCollisionHandler::MaxSpheres] = {0.0f, 1.0f, -1.0f, 0.0f, 0.0f};
constexpr float SphereOffsetZ[LowResCollisionHandler::MaxSpheres] = {0.0f, 0.0f, 0.0f, 1.0f, -1.0f};

bool isFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
} // namespace

// The sphere count bounds the loops over the fixed array m_spheres, so it is cut to MaxSpheres: 9
// becomes 5.
LowResCollisionHandler::LowResCollisionHandler(uint32_t cellsX, uint32_t cellsZ, int32_t probeMask,
                                               uint32_t refreshesPerUpdate, uint32_t sphereProbeMask,
                                               uint32_t sphereCount, float cellSize)
    : m_window(cellsX, cellsZ, probeMask, refreshesPerUpdate, cellSize),
      m_sphereCount(std::min(sphereCount, MaxSpheres)), m_sphereProbeMask(sphereProbeMask)
{
}

void LowResCollisionHandler::setTerrainRootNode(const IPhysicsNode* node)
{
    // Id 0 stands for no terrain and makes updateSpheres stop early.
    m_terrainId = node != nullptr ? node->getNodeEntityId() : 0;
}

void LowResCollisionHandler::update(Bt2ScenegraphPhysicsContext& context, const Vector3& position,
                                    const Vector3& direction, float cosThreshold)
{
    m_window.update(context, position, direction, cosThreshold);
    updateSpheres(context, position);
}

void LowResCollisionHandler::updateSpheres(Bt2ScenegraphPhysicsContext& context, const Vector3& position)
{
    // Cleared first and set again only once the spheres are built, so each early return leaves
    // raycast with the window alone instead of spheres from an earlier position.
    m_activeSpheres = 0;
    if (m_terrainId == 0 || !isFinite(position))
        return;
    // A terrain deleted since it was set is gone from the registry: no terrain.
    auto* node = dynamic_cast<IPhysicsNode*>(EntityManager::getInstance().findEntity(m_terrainId));
    IPhysicsTerrain* terrain = node != nullptr ? node->getNodeTerrain() : nullptr;
    if (terrain == nullptr)
        return;
    // The inverse below is taken from the world matrix, so a pending change has to be applied
    // first.
    if (node->isNodeWorldMatrixDirty())
        node->updateNodeWorldMatrix();
    Matrix44 toLocal;
    if (!MathUtil::invertAffineMatrix(toLocal, node->getNodeWorldMatrix()))
        return;
    const float unitsPerPixel = terrain->getTerrainUnitsPerPixel();
    const float half = terrain->getHalfHeightMapSize();
    const float* m = toLocal.m;
    for (uint32_t i = 0; i < m_sphereCount; ++i) {
        // Sphere 0 has to be built first, as its new radius spaces the others: with radius 5 and
        // the viewer at x = 100, sphere 1 goes to x = 105 and sphere 2 to x = 95.
        const float offset = i == 0 ? 0.0f : m_spheres[0].getRadius();
        const float x = position.x + offset * SphereOffsetX[i];
        const float z = position.z + offset * SphereOffsetZ[i];
        const float localX = x * m[0] + position.y * m[4] + z * m[8] + m[12];
        const float localZ = x * m[2] + position.y * m[6] + z * m[10] + m[14];
        // Local units become height map pixels, and half shifts the zero from the middle to the
        // edge: at 2 units per pixel and a half of 512, local x = -100 reads pixel 462.
        const float h = terrain->getInterpolatedHeight(localX / unitsPerPixel + half, localZ / unitsPerPixel + half);
        const float distance = context.raycastClosestDistance(Vector3(x, h + SphereProbeHeight, z), Vector3(0, -1, 0),
                                                              m_sphereProbeMask, SphereProbeHeight);
        // The sphere reaches from the terrain up to the hit. With h = 10 and a hit after 30, top
        // is 20, the centre 15 and the radius 5. A distance of the full 40 gives radius 0.
        const float top = h + SphereProbeHeight - distance;
        m_spheres[i].setCenterAndRadius(Vector3(x, (h + top) / 2.0f, z), (top - h) / 2.0f);
    }
    m_activeSpheres = m_sphereCount;
}

float LowResCollisionHandler::raycast(const Vector3& origin, const Vector3& direction, float maxDistance) const
{
    float best = maxDistance;
    for (uint32_t i = 0; i < m_activeSpheres; ++i) {
        const BoundingSphere& sphere = m_spheres[i];
        float t;
        if (!sphere.intersectsRay(origin, direction, t))
            continue;
        // The near crossing lies behind the origin when the origin is inside the sphere or
        // past it; only inside counts, at once.
        if (!(t >= 0.0f)) {
            const float radius = sphere.getRadius();
            if (!((origin - sphere.getCenter()).lengthSquared() <= radius * radius))
                continue;
            t = 0.0f;
        }
        best = std::min(best, t);
    }
    // The window gets the nearest sphere as its limit and returns that limit when no cell top
    // comes sooner, so the result is the nearer of the two. With a maximum of 50 and a sphere at
    // 20, cells beyond 20 are not looked at.
    return m_window.raycast(origin, direction, best);
}
