/*
 * Passes the physics debug view's draw calls and queries straight on to the scene's DebugRenderer.
 * Nothing is stored or checked on the way, so categories, colours and geometry mean whatever the
 * renderer takes them to mean. Each method is a single call, and results come back unchanged.
 */
#include "engine/render/PhysicsDebugRendererAdapter.h"

#include "engine/render/DebugRenderer.h"

bool PhysicsDebugRendererAdapter::isCategoryEnabled(uint32_t bits) const
{
    return m_renderer.isCategoryEnabled(bits);
}

void PhysicsDebugRendererAdapter::addPoint(const float position[3], const float color[4], uint32_t category)
{
    m_renderer.addPoint(position, color, category);
}

void PhysicsDebugRendererAdapter::addLine(const float position0[3], const float color0[4], const float position1[3],
                                          const float color1[4], uint32_t category)
{
    m_renderer.addLine(position0, color0, position1, color1, category);
}

// The pointer returned is the renderer's own, for the caller to fill in; how long it stays valid
// is the renderer's rule, not the adapter's.
float* PhysicsDebugRendererAdapter::appendLines(uint32_t count, uint32_t category)
{
    return m_renderer.appendLines(count, category);
}

void PhysicsDebugRendererAdapter::addTriangle(const float position0[3], const float color0[4],
                                              const float position1[3], const float color1[4],
                                              const float position2[3], const float color2[4], uint32_t category)
{
    m_renderer.addTriangle(position0, color0, position1, color1, position2, color2, category);
}

void PhysicsDebugRendererAdapter::addCircle(const float center[3], const float normal[3], const float color[4],
                                            int32_t segments, uint32_t category, float radius, float rotation)
{
    m_renderer.addCircle(center, normal, color, segments, category, radius, rotation);
}

// The one call whose arguments are rearranged: the renderer takes segments after an extra
// argument, and the three inputs that the physics interface lacks are fixed to nullptr, false and
// nullptr.
void PhysicsDebugRendererAdapter::addSphere(const float center[3], const float color0[4], const float color1[4],
                                            const float color2[4], uint32_t category, int32_t segments, float radius)
{
    m_renderer.addSphere(center, color0, color1, color2, category, nullptr, segments, false, nullptr, radius);
}

const Frustum& PhysicsDebugRendererAdapter::getFrustum() const
{
    return m_renderer.getFrustum();
}

const Matrix44& PhysicsDebugRendererAdapter::getCameraWorld() const
{
    return m_renderer.getCameraWorld();
}
