#pragma once

#include <cstdint>
#include <vector>

class IRenderDevice;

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
