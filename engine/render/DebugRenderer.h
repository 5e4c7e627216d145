#pragma once

#include "base/math/Frustum.h"
#include "base/math/Matrix44.h"
#include "base/math/Vector3.h"
#include "base/shader/ShaderBindingLayout.h"

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

class BoundingVolume;
class IBlendState;
class IConstantBuffer;
class IDepthStencilState;
class IRasterizerState;
class IRenderDevice;
class ITextureObject;
class ViewMatrices;
struct RenderContext;

// Coloured points, lines and triangles in world space, collected for one frame under
// category bits (2 lights, 4 audio sources, 8 shape bounds, 64 physics, 511 scripts) and
// drawn over the main view with "debug.cg" (hidden behind the scene depth) and
// "debug_noz.cg" (always visible). Primitives added while the no-depth-test switch is on go
// to the always-visible set. A disabled category costs only the mask test.
class DebugRenderer
{
public:
    // Flat records: x, y, z, r, g, b, a per vertex (stride 28 bytes, colour at byte 12).
    // Grows without zeroing what it adds: the records are written right after, and a view of
    // a thousand hulls adds megabytes a frame.
    // Buffers from this size on are taken on 2 MB boundaries and asked for huge pages.
    static constexpr size_t HugeBufferBytes = size_t(4) << 20;
    static void* allocateHuge(size_t bytes);
    static void freeHuge(void* p);
    template <typename T> struct UnzeroedAllocator : std::allocator<T>
    {
        template <typename U> struct rebind
        {
            using other = UnzeroedAllocator<U>;
        };
        UnzeroedAllocator() = default;
        template <typename U> UnzeroedAllocator(const UnzeroedAllocator<U>&) noexcept {}
        // Buffers of megabytes are streamed through once a frame: on huge pages their writes
        // miss the TLB once every 2 MB instead of every 4 KB.
        T* allocate(size_t count)
        {
            const size_t bytes = count * sizeof(T);
            if (bytes < HugeBufferBytes)
                return std::allocator<T>::allocate(count);
            return static_cast<T*>(allocateHuge(bytes));
        }
        void deallocate(T* p, size_t count)
        {
            if (count * sizeof(T) < HugeBufferBytes)
                std::allocator<T>::deallocate(p, count);
            else
                freeHuge(p);
        }
        template <typename U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
        template <typename U, typename... Args> void construct(U* p, Args&&... args)
        {
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
        }
    };
    using Floats = std::vector<float, UnzeroedAllocator<float>>;
    struct DebugPrimitiveSet
    {
        Floats points;
        Floats lines;
        Floats triangles;
    };

    static constexpr uint32_t VertexStride = 28;
    static constexpr uint32_t ConstantBufferSize = 72;
    static constexpr float PointSize = 5.0f;
    static constexpr float LineWidth = 1.0f;

    // Loads the two programs and makes the buffers and states; without a device it only
    // collects.
    explicit DebugRenderer(IRenderDevice* device);
    ~DebugRenderer();
    DebugRenderer(const DebugRenderer&) = delete;
    DebugRenderer& operator=(const DebugRenderer&) = delete;

    void setNoDepthTest(bool noDepthTest) { m_noDepthTest = noDepthTest; }
    void setCategoryMask(uint32_t mask) { m_categoryMask = mask; }
    uint32_t getCategoryMask() const { return m_categoryMask; }
    bool isCategoryEnabled(uint32_t bits) const { return (m_categoryMask & bits) != 0; }

    // The category test is inline: a disabled category costs only the test.
    void addPoint(const float position[3], const float color[4], uint32_t category)
    {
        if (isCategoryEnabled(category))
            appendPoint(position, color);
    }
    void addLine(const float position0[3], const float color0[4], const float position1[3], const float color1[4],
                 uint32_t category)
    {
        if (isCategoryEnabled(category))
            appendLine(position0, color0, position1, color1);
    }
    // Room for count lines at the end of the current set's lines (two x, y, z, r, g, b, a
    // vertices each) for the caller to fill, grown once; null when the category is off or
    // count is 0. Valid until the next add.
    float* appendLines(size_t count, uint32_t category)
    {
        if (count == 0 || !isCategoryEnabled(category))
            return nullptr;
        Floats& lines = currentSet().lines;
        const size_t start = lines.size();
        lines.resize(start + 14 * count);
        return lines.data() + start;
    }
    void addTriangle(const float position0[3], const float color0[4], const float position1[3],
                     const float color1[4], const float position2[3], const float color2[4], uint32_t category)
    {
        if (isCategoryEnabled(category))
            appendTriangle(position0, color0, position1, color1, position2, color2);
    }
    // The shaft from the origin to origin + direction * length and four head lines from the
    // tip, shapeSize / 8 long; the direction is used as it is passed.
    void addArrow(const float origin[3], const float direction[3], const float up[3], const float color[4],
                  uint32_t category, float length);

    // The segment count that 0 picks: max(8, min(trunc(radius * 8), 128)).
    static int32_t getAutomaticSegments(float radius);
    // Segments 0 picks max(8, min(trunc(radius * 8), 128)); negative ones draw nothing.
    void addCircle(const float center[3], const float normal[3], const float color[4], int32_t segments,
                   uint32_t category, float radius, float rotation);
    // Three circles (x-y, y-z, x-z planes) in the three colours, each point through the
    // transform when one is given. View-facing keeps the segments whose first point lies on
    // the view direction's side of the centre and adds a grey 32-segment silhouette.
    void addSphere(const float center[3], const float color0[4], const float color1[4], const float color2[4],
                   uint32_t category, const Matrix44* transform, int32_t segments, bool viewFacingOnly,
                   const float viewDirection[3], float radius);
    // A 32-segment circle at apex + direction * length and four lines from the apex to it.
    void addCone(const float apex[3], const float direction[3], const float axisU[3], const float axisV[3],
                 const float color[4], uint32_t category, float angle, float length);
    // The twelve edges of the box, its corners through the transform when one is given.
    void addBox(const float boxMin[3], const float boxMax[3], const Matrix44* transform, const float color[4],
                uint32_t category);
    // Spheres and boxes in white at alpha 0.95; other volumes draw nothing.
    void addBoundingVolume(const BoundingVolume& volume, uint32_t category);
    // Light types 0 directional, 1 point, 2 spot; angles are full angles in radians.
    void addLightSource(const Matrix44& world, int32_t type, float range, float outerAngle, float innerAngle);
    // A point at the source and a sphere of its range; a differing inner range above 0.001
    // gets a second, fainter sphere.
    void addAudioSource(const Matrix44& world, const float color[3], uint32_t category, float innerRange,
                        float outerRange);
    // As Bullet's debug drawer draws arcs and sphere patches, with the step in radians. A step
    // that is not positive and finite, or an arc of more segments than an int holds, draws
    // nothing; the patch's rows and columns are clamped to 2 ... 74.
    void addArc(const float center[3], const float normal[3], const float axis[3], bool drawSector,
                const float color[4], uint32_t category, float radiusA, float radiusB, float minAngle,
                float maxAngle, float step);
    void addSpherePatch(const float center[3], const float up[3], const float axis[3], bool drawCenter,
                        const float color[4], uint32_t category, float radius, float minTh, float maxTh, float minPs,
                        float maxPs, float step);
    // Axis lines with cone heads, plane squares and handle cubes. Colour arrays may be null
    // for the defaults: three axis colours, four handle colours, three plane colours.
    void addAxisGizmo(const Matrix44& matrix, bool showHandles, const float (*axisColors)[4],
                      const float (*handleColors)[4], const float (*planeColors)[4], int32_t planeMode,
                      uint32_t category, float size, int32_t mode);

    // The debug camera: its world matrix and the frustum of its view-projection.
    void setCamera(const Matrix44& cameraWorld, const Matrix44& viewProjection);
    const Frustum& getFrustum() const { return m_frustum; }
    const Matrix44& getCameraWorld() const { return m_cameraWorld; }

    // Draws the depth-tested set against the scene depth, then the always-visible set. A set
    // whose program did not load is not drawn.
    void render(RenderContext& context, const ViewMatrices& view, ITextureObject* sceneDepth);

    // Empties every array and keeps its capacity.
    void clear();

    const DebugPrimitiveSet& getDepthTestedSet() const { return m_depthTestedSet; }
    const DebugPrimitiveSet& getAlwaysVisibleSet() const { return m_alwaysVisibleSet; }
    float getShapeSize() const { return m_shapeSize; }
    bool getNoDepthTest() const { return m_noDepthTest; }
    IRenderDevice* getDevice() const { return m_device; }
    const ShaderProgramBinding& getDepthProgram() const { return m_depthProgram; }
    const ShaderProgramBinding& getNoDepthProgram() const { return m_noDepthProgram; }

private:
    DebugPrimitiveSet& currentSet() { return m_noDepthTest ? m_alwaysVisibleSet : m_depthTestedSet; }
    void appendPoint(const float position[3], const float color[4]);
    void appendLine(const float position0[3], const float color0[4], const float position1[3],
                    const float color1[4]);
    void appendTriangle(const float position0[3], const float color0[4], const float position1[3],
                        const float color1[4], const float position2[3], const float color2[4]);
    void addLineUnchecked(const Vector3& p0, const Vector3& p1, const float color[4]);
    void drawSet(const DebugPrimitiveSet& set);

    DebugPrimitiveSet m_depthTestedSet;
    DebugPrimitiveSet m_alwaysVisibleSet;
    bool m_noDepthTest = false;
    Frustum m_frustum;
    Matrix44 m_cameraWorld;
    ShaderProgramBinding m_depthProgram;
    ShaderProgramBinding m_noDepthProgram;
    std::unique_ptr<IConstantBuffer> m_depthConstants;
    std::unique_ptr<IConstantBuffer> m_noDepthConstants;
    std::unique_ptr<IDepthStencilState> m_depthStencilState;
    std::unique_ptr<IRasterizerState> m_rasterizerState;
    std::unique_ptr<IBlendState> m_blendState;
    IRenderDevice* m_device;
    uint32_t m_categoryMask = 0;
    float m_shapeSize = 10.0f;
};
