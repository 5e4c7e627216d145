/*
 * Lets physics code draw through its own interface without depending on the scene's renderer
 * class. The adapter holds nothing but a reference to that renderer and forwards each call to it.
 */
#pragma once

#include "engine/physics/IPhysicsDebugRenderer.h"

// A declaration is enough here, since only a reference is held; users of this header do not pull
// in the renderer's own.
class DebugRenderer;

// The physics debug view's drawing target over the scene's debug renderer; the renderer's
// inline category tests stay where they are.
class PhysicsDebugRendererAdapter final : public IPhysicsDebugRenderer
{
public:
    explicit PhysicsDebugRendererAdapter(DebugRenderer& renderer) : m_renderer(renderer) {}

    bool isCategoryEnabled(uint32_t bits) const override;
    void addPoint(const float position[3], const float color[4], uint32_t category) override;
    void addLine(const float position0[3], const float color0[4], const float position1[3], const float color1[4],
                 uint32_t category) override;
    float* appendLines(uint32_t count, uint32_t category) override;
    void addTriangle(const float position0[3], const float color0[4], const float position1[3],
                     const float color1[4], const float position2[3], const float color2[4],
                     uint32_t category) override;
    void addCircle(const float center[3], const float normal[3], const float color[4], int32_t segments,
                   uint32_t category, float radius, float rotation) override;
    void addSphere(const float center[3], const float color0[4], const float color1[4], const float color2[4],
                   uint32_t category, int32_t segments, float radius) override;
    const Frustum& getFrustum() const override;
    const Matrix44& getCameraWorld() const override;

private:
    // Not owned: the renderer must outlive the adapter. Being a reference, it cannot be pointed at
    // another renderer later.
    DebugRenderer& m_renderer;
};
