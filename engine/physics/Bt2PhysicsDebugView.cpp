#include "base/math/Frustum.h"
#include "engine/physics/Bt2DebugDraw.h"
#include "engine/physics/Bt2PhysicsContextSimulation.h"
#include "engine/physics/Bt2RaycastVehicle.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/Bt2ShapeCaches.h"
#include "engine/physics/IPhysicsDebugRenderer.h"
#include "engine/physics/IPhysicsNode.h"

#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btConcaveShape.h>
#include <BulletCollision/CollisionShapes/btConvexPointCloudShape.h>
#include <LinearMath/btConvexHullComputer.h>

namespace {

constexpr int DebugModeOfPass = btIDebugDraw::DBG_DrawContactPoints | btIDebugDraw::DBG_DrawConstraints |
                                btIDebugDraw::DBG_DrawConstraintLimits;
constexpr uint64_t TerrainTransformClass = uint64_t(1) << 7;
constexpr int ConvexPointCloudType = CONVEX_POINT_CLOUD_SHAPE_PROXYTYPE;
constexpr int HeightfieldTerrainType = 29;
constexpr int FirstConcaveType = 21;
constexpr int LastConcaveType = 28;
constexpr int CompoundType = COMPOUND_SHAPE_PROXYTYPE;
constexpr float TerrainHalfBox[3] = {20.0f, 100.0f, 20.0f};
constexpr float EveryTriangle = 1e18f;
constexpr float NormalFromCorner = 0.6666f;

void toFloats(const btVector3& v, float out[3])
{
    out[0] = v.x();
    out[1] = v.y();
    out[2] = v.z();
}

bool boxInFrustum(const IPhysicsDebugRenderer& renderer, const btVector3& boxMin, const btVector3& boxMax)
{
    return renderer.getFrustum().intersectsBoxMinMax(Vector3(boxMin.x(), boxMin.y(), boxMin.z()),
                                                     Vector3(boxMax.x(), boxMax.y(), boxMax.z()));
}

bool bodyInFrustum(const IPhysicsDebugRenderer& renderer, const btCollisionObject& body)
{
    btVector3 boxMin;
    btVector3 boxMax;
    body.getCollisionShape()->getAabb(body.getWorldTransform(), boxMin, boxMax);
    return boxInFrustum(renderer, boxMin, boxMax);
}

void addLine(IPhysicsDebugRenderer& renderer, const btVector3& from, const btVector3& to, const float color[4])
{
    float p0[3];
    float p1[3];
    toFloats(from, p0);
    toFloats(to, p1);
    renderer.addLine(p0, color, p1, color, Bt2DebugDraw::Category);
}

} // namespace

void Bt2ScenegraphPhysicsContext::DebugDrawCallback::processTriangle(btVector3* triangle, int /*partId*/,
                                                                     int /*triangleIndex*/)
{
    const btVector3 w0 = worldTransform * triangle[0];
    const btVector3 w1 = worldTransform * triangle[1];
    const btVector3 w2 = worldTransform * triangle[2];
    if (drawNormals) {
        static constexpr float Yellow[4] = {1.0f, 1.0f, 0.0f, 1.0f};
        const btVector3 middle = w0 + ((w1 + w2) * 0.5f - w0) * NormalFromCorner;
        btVector3 normal = (w1 - w0).cross(w2 - w0);
        // Debug output only: a degenerate triangle's normal is left unguarded.
        normal /= normal.length();
        addLine(*renderer, middle, middle + normal, Yellow);
    }
    const float c[4] = {color.x(), color.y(), color.z(), color.w()};
    addLine(*renderer, w0, w1, c);
    addLine(*renderer, w1, w2, c);
    addLine(*renderer, w2, w0, c);
}

void Bt2ScenegraphPhysicsContext::drawDebugView()
{
    Simulation& simulation = *m_simulation;
    Bt2World* world = simulation.world;
    if (world == nullptr || m_debugRenderer == nullptr)
        return;

    m_debugDraw->setDebugMode(DebugModeOfPass);
    world->setDebugDrawer(m_debugDraw.get());
    world->debugDrawWorld();
    world->setDebugDrawer(nullptr);

    std::map<uint64_t, DebugHullCache::Entry>& entries = m_debugHullCache->entries;
    for (auto it = entries.begin(); it != entries.end();) {
        if (++it->second.age >= DebugHullCache::MaxAge)
            it = entries.erase(it);
        else
            ++it;
    }

    const btCollisionObjectArray& objects = world->getCollisionObjectArray();
    for (int i = 0; i < objects.size(); ++i) {
        btCollisionObject* object = objects[i];
        if ((object->getInternalType() & btCollisionObject::CO_RIGID_BODY) == 0)
            continue;
        const auto* userData = static_cast<const TransformUserData*>(object->getUserPointer());
        if (userData == nullptr)
            continue;
        const uint32_t flags = userData->flags.load(std::memory_order_relaxed);
        if ((flags & TransformUserData::HasNode) == 0 || (flags & TransformUserData::Removed) != 0)
            continue;
        debugDrawRigidBody(userData->node, btRigidBody::upcast(object));
    }

    for (Bt2RaycastVehicle* vehicle : simulation.vehicles) {
        for (int slot = 0; slot < Bt2RaycastVehicle::MaxBodies; ++slot) {
            const btRigidBody* body = vehicle->getBody(slot);
            if (body != nullptr && bodyInFrustum(*m_debugRenderer, *body)) {
                vehicle->debugDraw(m_debugDraw.get());
                break;
            }
        }
    }
}

void Bt2ScenegraphPhysicsContext::debugDrawRigidBody(IPhysicsNode* node, btRigidBody* body)
{
    if (node == nullptr || body == nullptr || node->getNodePhysicsObject() == nullptr)
        return;
    if (!bodyInFrustum(*m_debugRenderer, *body))
        return;
    btCollisionShape* shape = body->getCollisionShape();
    const btTransform& transform = body->getWorldTransform();
    const int type = shape->getShapeType();
    if (type == HeightfieldTerrainType) {
        if ((node->getNodeClassMask() & TerrainTransformClass) == 0)
            return;
        const Vector3 camera = m_debugRenderer->getCameraWorld().getTranslation();
        const btVector3 position(camera.x, camera.y, camera.z);
        const btVector3 half(TerrainHalfBox[0], TerrainHalfBox[1], TerrainHalfBox[2]);
        DebugDrawCallback callback(m_debugRenderer, btVector4(0.8f, 0.0f, 0.0f, 1.0f), transform, true);
        static_cast<btConcaveShape*>(shape)->processAllTriangles(&callback, position - half, position + half);
    } else if (type >= FirstConcaveType && type <= LastConcaveType) {
        const btVector3 all(EveryTriangle, EveryTriangle, EveryTriangle);
        DebugDrawCallback callback(m_debugRenderer, btVector4(1.0f, 0.0f, 0.0f, 1.0f), transform, false);
        static_cast<btConcaveShape*>(shape)->processAllTriangles(&callback, -all, all);
    } else if (type == ConvexPointCloudType) {
        debugDrawConvexShape(transform, body, shape);
    } else if (type == CompoundType) {
        const auto* compound = static_cast<const btCompoundShape*>(shape);
        for (int i = 0; i < compound->getNumChildShapes(); ++i) {
            const btCollisionShape* child = compound->getChildShape(i);
            if (child->getShapeType() == ConvexPointCloudType)
                debugDrawConvexShape(transform * compound->getChildTransform(i), body, child);
        }
    }
}

void Bt2ScenegraphPhysicsContext::debugDrawConvexShape(const btTransform& worldTransform, const btRigidBody* body,
                                                       const btCollisionShape* shape)
{
    const btCollisionShape* unscaled = shape;
    if (unscaled->getUserPointer() == nullptr)
        return;
    while (isScaledConvex(unscaled)) {
        unscaled = static_cast<const ScaledShapeInfo*>(unscaled->getUserPointer())->source;
        if (unscaled == nullptr || unscaled->getUserPointer() == nullptr)
            return;
    }
    const uint64_t key = static_cast<const ConvexShapeInfo*>(unscaled->getUserPointer())->entry.key;
    if (key == 0)
        return;

    const auto* cloud = static_cast<const btConvexPointCloudShape*>(shape);
    std::map<uint64_t, DebugHullCache::Entry>& entries = m_debugHullCache->entries;
    auto found = entries.find(key);
    if (found == entries.end()) {
        btConvexHullComputer computer;
        computer.compute(&cloud->getUnscaledPoints()->x(), static_cast<int>(sizeof(btVector3)),
                         cloud->getNumPoints(), 0.0f, 0.0f);
        found = entries.emplace(key, DebugHullCache::Entry()).first;
        btAlignedObjectArray<btVector4>& edges = found->second.edges;
        edges.reserve(2 * computer.edges.size());
        for (int i = 0; i < computer.edges.size(); ++i) {
            const btConvexHullComputer::Edge& edge = computer.edges[i];
            if (edge.getReverseEdge() - &edge < 0)
                continue;
            const btVector3& a = computer.vertices[edge.getSourceVertex()];
            const btVector3& b = computer.vertices[edge.getTargetVertex()];
            const btVector3& c1 = computer.vertices[edge.getNextEdgeOfFace()->getTargetVertex()];
            const btVector3& c2 = computer.vertices[edge.getReverseEdge()->getNextEdgeOfFace()->getTargetVertex()];
            const btVector3 nA = ((b - a).cross(c1 - a)).safeNormalize();
            const btVector3 nB = ((a - b).cross(c2 - b)).safeNormalize();
            edges.push_back(btVector4(a.x(), a.y(), a.z(), 0.0f));
            edges.push_back(btVector4(b.x(), b.y(), b.z(), 0.0f));
            edges.push_back(btVector4(nA.x(), nA.y(), nA.z(), 0.0f));
            edges.push_back(btVector4(nB.x(), nB.y(), nB.z(), 0.0f));
        }
    }

    float color[4] = {1.0f, 0.217f, 0.047f, 1.0f};
    if (body->getActivationState() == ISLAND_SLEEPING)
        color[0] = 0.4f;
    if (body->getMotionState() != nullptr) {
        static constexpr float White[4] = {1.0f, 1.0f, 1.0f, 0.4f};
        float centre[3];
        toFloats(body->getWorldTransform().getOrigin(), centre);
        m_debugRenderer->addPoint(centre, White, Bt2DebugDraw::Category);
    }
    const btVector3& scale = shape->getLocalScaling();
    DebugHullCache::Entry& entry = found->second;
    entry.age = 0;
    const float margin = shape->getMargin();
    const btMatrix3x3& rotation = worldTransform.getBasis();
    for (int i = 0; i + 3 < entry.edges.size(); i += 4) {
        const btVector3 p1 = worldTransform * (scale * entry.edges[i]);
        const btVector3 p2 = worldTransform * (scale * entry.edges[i + 1]);
        const btVector3 nA = (rotation * (scale * entry.edges[i + 2])).safeNormalize() * margin;
        const btVector3 nB = (rotation * (scale * entry.edges[i + 3])).safeNormalize() * margin;
        addLine(*m_debugRenderer, p1 + nA, p2 + nA, color);
        addLine(*m_debugRenderer, p1 + nB, p2 + nB, color);
        addLine(*m_debugRenderer, p1 + nA, p1 + nB, color);
        addLine(*m_debugRenderer, p2 + nA, p2 + nB, color);
    }
}
