#pragma once

#include <cstdint>

class Frustum;
class Matrix44;

// What the physics debug view needs of the renderer that collects debug primitives; the
// physics sits below rendering and draws only through this. The category tests stay with
// the renderer, so a disabled category costs only the test.
class IPhysicsDebugRenderer
{
public:
    virtual ~IPhysicsDebugRenderer() = default;

    virtual bool isCategoryEnabled(uint32_t bits) const = 0;
    virtual void addPoint(const float position[3], const float color[4], uint32_t category) = 0;
    virtual void addLine(const float position0[3], const float color0[4], const float position1[3],
                         const float color1[4], uint32_t category) = 0;
    // Room for `count` lines at the end of the renderer's lines, each two vertices of x, y, z,
    // r, g, b, a, for the caller to fill in one go; null when the category is off or count is
    // 0. It stays valid until the next add.
    static constexpr uint32_t FloatsPerLine = 14;
    virtual float* appendLines(uint32_t count, uint32_t category) = 0;
    virtual void addTriangle(const float position0[3], const float color0[4], const float position1[3],
                             const float color1[4], const float position2[3], const float color2[4],
                             uint32_t category) = 0;
    // Segments 0 picks the automatic count.
    virtual void addCircle(const float center[3], const float normal[3], const float color[4], int32_t segments,
                           uint32_t category, float radius, float rotation) = 0;
    // Three circles in the three colours; without a transform, no view-facing test.
    virtual void addSphere(const float center[3], const float color0[4], const float color1[4],
                           const float color2[4], uint32_t category, int32_t segments, float radius) = 0;
    virtual const Frustum& getFrustum() const = 0;
    virtual const Matrix44& getCameraWorld() const = 0;
};
