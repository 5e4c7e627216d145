#pragma once

// Bullet is included here: the physics folder's own sources (and tests) only.
#include <LinearMath/btIDebugDraw.h>

#include <cstdint>

class IPhysicsDebugRenderer;

// Bullet's debug drawing calls turned into debug-renderer primitives under the physics
// category. The context attaches it to the world only while its debug pass runs.
class Bt2DebugDraw : public btIDebugDraw
{
public:
    static constexpr uint32_t Category = 64;

    ~Bt2DebugDraw() override = default;

    void drawLine(const btVector3& from, const btVector3& to, const btVector3& color) override;
    void drawLine(const btVector3& from, const btVector3& to, const btVector3& fromColor,
                  const btVector3& toColor) override;
    void drawSphere(const btVector3& position, btScalar radius, const btVector3& color) override;
    using btIDebugDraw::drawSphere;
    void drawTriangle(const btVector3& a, const btVector3& b, const btVector3& c, const btVector3& color,
                      btScalar alpha) override;
    using btIDebugDraw::drawTriangle;
    void drawContactPoint(const btVector3& point, const btVector3& normal, btScalar distance, int lifeTime,
                          const btVector3& color) override;
    void reportErrorWarning(const char* /*text*/) override {}
    void draw3dText(const btVector3& /*position*/, const char* /*text*/) override {}
    void setDebugMode(int mode) override { m_debugMode = mode; }
    int getDebugMode() const override { return m_debugMode; }
    void drawTransform(const btTransform& transform, btScalar length) override;

    void setRenderer(IPhysicsDebugRenderer* renderer) { m_renderer = renderer; }
    IPhysicsDebugRenderer* getRenderer() const { return m_renderer; }

private:
    int m_debugMode = 0;
    IPhysicsDebugRenderer* m_renderer = nullptr;
};

#include "engine/physics/Bt2ScenegraphPhysicsContext.h"

#include <BulletCollision/CollisionShapes/btTriangleCallback.h>
#include <LinearMath/btAlignedObjectArray.h>
#include <LinearMath/btTransform.h>

#include <map>

// Hull edges of the drawn convex shapes by convex key, in the unscaled shape's space: per
// undirected edge its two ends and the normals of the faces on either side.
struct Bt2ScenegraphPhysicsContext::DebugHullCache
{
    struct Entry
    {
        int32_t age = 0;
        btAlignedObjectArray<btVector4> edges;
    };
    // Passes after which an entry not drawn is dropped.
    static constexpr int32_t MaxAge = 11;

    std::map<uint64_t, Entry> entries;
};

// Draws the triangles of a concave shape, given in shape space, as line loops.
struct Bt2ScenegraphPhysicsContext::DebugDrawCallback : btTriangleCallback, btInternalTriangleIndexCallback
{
    DebugDrawCallback(IPhysicsDebugRenderer* renderer, const btVector4& color, const btTransform& worldTransform,
                      bool drawNormals)
        : renderer(renderer), color(color), worldTransform(worldTransform), drawNormals(drawNormals)
    {
    }

    void processTriangle(btVector3* triangle, int partId, int triangleIndex) override;
    void internalProcessTriangleIndex(btVector3* triangle, int partId, int triangleIndex) override
    {
        processTriangle(triangle, partId, triangleIndex);
    }

    IPhysicsDebugRenderer* renderer;
    btVector4 color;
    btTransform worldTransform;
    bool drawNormals;
};
