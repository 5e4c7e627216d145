#pragma once

#include "base/math/BoundingSphere.h"
#include "base/math/Vector3.h"
#include "engine/physics/LowResHeightWindow.h"

#include <cstdint>

class Bt2ScenegraphPhysicsContext;
class IPhysicsNode;

// A cheap stand-in for the physics world around the viewer, for the drops of precipitation:
// a height window that follows the viewer and up to five spheres on the terrain around him
// that stand for what stands on it there. A drop's ray is tested against the spheres, then
// marched through the window.
class LowResCollisionHandler
{
public:
    static constexpr uint32_t MaxSpheres = 5;
    // The sphere probes start this far above the terrain and reach down to it.
    static constexpr float SphereProbeHeight = 40.0f;

    // The window's sides and cell size must satisfy LowResHeightWindow::isValidWindow.
    LowResCollisionHandler(uint32_t cellsX, uint32_t cellsZ, int32_t probeMask, uint32_t refreshesPerUpdate,
                           uint32_t sphereProbeMask, uint32_t sphereCount, float cellSize);

    // The node is not owned and a script may delete it: the handler keeps its entity id and
    // finds it again at each update. Null, or a node that is no registered entity, is no terrain.
    void setTerrainRootNode(const IPhysicsNode* node);
    uint32_t getTerrainRootNodeId() const { return m_terrainId; }

    // The window follows the viewer; with a terrain the spheres are built anew around him.
    void update(Bt2ScenegraphPhysicsContext& context, const Vector3& position, const Vector3& direction,
                float cosThreshold);
    // The distance along the unit direction to the first sphere or cell top, or maxDistance.
    // A sphere wholly behind the origin is not hit; an origin inside one is hit at 0.
    float raycast(const Vector3& origin, const Vector3& direction, float maxDistance) const;

    const LowResHeightWindow& getWindow() const { return m_window; }
    LowResHeightWindow& getWindow() { return m_window; }
    uint32_t getSphereCount() const { return m_sphereCount; }
    uint32_t getSphereProbeMask() const { return m_sphereProbeMask; }
    uint32_t getActiveSpheres() const { return m_activeSpheres; }
    // No bounds check.
    const BoundingSphere& getSphere(uint32_t index) const { return m_spheres[index]; }

private:
    void updateSpheres(Bt2ScenegraphPhysicsContext& context, const Vector3& position);

    uint32_t m_terrainId = 0;
    LowResHeightWindow m_window;
    uint32_t m_sphereCount;
    uint32_t m_sphereProbeMask;
    uint32_t m_activeSpheres = 0;
    BoundingSphere m_spheres[MaxSpheres];
};
