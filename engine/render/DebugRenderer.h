#pragma once

#include "base/math/Vector3.h"

#include <cstdint>
#include <vector>

class BoundingAxisAlignedBox;
class BoundingVolume;
class IRenderDevice;
class Matrix44;

// Coloured points, lines and triangles in world space, collected for one frame under
// category bits (2 lights, 4 audio sources, 8 shape bounds, 64 physics, 511 scripts).
// Drawing them needs the debug shaders, which come with the scene passes; until then the
// collected primitives are cleared after each frame unseen. Primitives added while the
// no-depth-test switch is on go to the always-visible set.
class DebugRenderer
{
public:
    // Flat records: x, y, z, r, g, b, a per vertex (stride 28 bytes, colour at byte 12).
    struct DebugPrimitiveSet
    {
        std::vector<float> points;
        std::vector<float> lines;
        std::vector<float> triangles;
    };

    explicit DebugRenderer(IRenderDevice* device) : m_device(device) {}

    void setNoDepthTest(bool noDepthTest) { m_noDepthTest = noDepthTest; }
    void setCategoryMask(uint32_t mask) { m_categoryMask = mask; }
    uint32_t getCategoryMask() const { return m_categoryMask; }
    bool isCategoryEnabled(uint32_t bits) const { return (m_categoryMask & bits) != 0; }

    void addPoint(const float position[3], const float color[4], uint32_t category);
    void addLine(const float position0[3], const float color0[4], const float position1[3], const float color1[4],
                 uint32_t category);
    void addTriangle(const float position0[3], const float color0[4], const float position1[3],
                     const float color1[4], const float position2[3], const float color2[4], uint32_t category);
    // The shaft from the origin to origin + direction * length and four head lines from the
    // tip, shapeSize / 8 long; the direction is used as it is passed.
    void addArrow(const float origin[3], const float direction[3], const float up[3], const float color[4],
                  uint32_t category, float length);

    // The category of light gizmos.
    static constexpr uint32_t CategoryLights = 2;

    // Segment counts of 0 take max(8, min(trunc(radius x 8), 128)); negative ones draw nothing.
    static int32_t getAutomaticSegments(float radius);
    // A circle of lines around the normal, its start turned by the rotation angle (radians).
    void addCircle(const Vector3& centre, const Vector3& normal, const float color[4], int32_t segments,
                   uint32_t category, float radius, float rotation);
    // Three circles, in the x-y, y-z and x-z planes, in the three colours, each point through
    // the transform when one is given. View-facing, only the segments that start on the
    // viewer's side along the view direction, and a grey silhouette of 32 segments.
    void addSphere(const Vector3& centre, const float* const colors[3], uint32_t category, const Matrix44* transform,
                   int32_t segments, bool viewFacingOnly, const Vector3& viewDirection, float radius);
    // The twelve edges of the box, its corners through the transform when one is given.
    void addBox(const BoundingAxisAlignedBox& box, const Matrix44* transform, const float color[4],
                uint32_t category);
    // A sphere or box in white; other kinds draw nothing.
    void addBoundingVolume(const BoundingVolume& volume, uint32_t category);
    // A circle of 32 segments at apex + direction x length, of the radius the full opening
    // angle (radians) gives there, and four lines from the apex to it along the two axes.
    void addCone(const Vector3& apex, const Vector3& direction, const Vector3& axisU, const Vector3& axisV,
                 const float color[4], uint32_t category, float angle, float length);
    // A light under the lights category: directional and point lights a point and their range
    // sphere, directional ones four arrows along the light, spot lights an arrow and cones
    // of the outer and inner angles (full angles, radians).
    void addLightSource(const Matrix44& world, uint32_t type, float range, float outerAngle, float innerAngle);

    // Empties every array and keeps its capacity.
    void clear();

    const DebugPrimitiveSet& getDepthTestedSet() const { return m_depthTestedSet; }
    const DebugPrimitiveSet& getAlwaysVisibleSet() const { return m_alwaysVisibleSet; }
    float getShapeSize() const { return m_shapeSize; }
    bool getNoDepthTest() const { return m_noDepthTest; }
    IRenderDevice* getDevice() const { return m_device; }

private:
    DebugPrimitiveSet& currentSet() { return m_noDepthTest ? m_alwaysVisibleSet : m_depthTestedSet; }

    DebugPrimitiveSet m_depthTestedSet;
    DebugPrimitiveSet m_alwaysVisibleSet;
    bool m_noDepthTest = false;
    IRenderDevice* m_device;
    uint32_t m_categoryMask = 0;
    float m_shapeSize = 10.0f;
};
