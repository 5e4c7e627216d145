/*
 * Collects coloured primitives as flat float records and replays them through the device's
 * user-memory draws. The no-depth-test switch, read at the moment of adding, decides which of two
 * sets a record joins; render then draws each set with its own program but shared blend, raster
 * and depth states. Large arrays get their memory from the huge-page helpers here. Rendering does
 * not empty the sets, so clear has to run between frames.
 */
#include "engine/render/DebugRenderer.h"

#include "base/render/ConstantBufferLayout.h"
#include "base/render/IRenderDevice.h"
#include "base/shader/AdhocShaderManager.h"
#include "engine/render/RenderContext.h"
#include "engine/render/ViewMatrices.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace
{
// One record of n vertices, appended with a single range insert.
template <size_t N> void appendRecord(DebugRenderer::Floats& out, const float* const (&positions)[N],
                                      const float* const (&colors)[N])
{
    // Gathered on the stack so the vector grows at most once per primitive. Vertex i takes floats
    // 7i to 7i + 6, position first and colour from 7i + 3.
    float record[7 * N];
    for (size_t i = 0; i < N; ++i) {
        std::memcpy(record + 7 * i, positions[i], 3 * sizeof(float));
        std::memcpy(record + 7 * i + 3, colors[i], 4 * sizeof(float));
    }
    out.insert(out.end(), record, record + 7 * N);
}

// The depth-tested program samples the scene depth here.
constexpr uint32_t DepthTextureSlot = 0;
const char* const DepthTextureNames[] = {"depthTexture"};

// Swaps rows and columns on the way out: the element at row 3, column 0 lands in out[3].
void writeTransposed(float* out, const Matrix44& matrix)
{
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            out[4 * column + row] = matrix.at(row, column);
}
} // namespace

DebugRenderer::DebugRenderer(IRenderDevice* device) : m_device(device)
{
    // Programs, buffers and states stay null without a device; adding still works and render
    // returns at once.
    if (device == nullptr)
        return;

    ConstantBufferLayout depthLayout("DebugConstants");
    depthLayout.addEntry("viewProjMatrix", 4, 4, 0);
    depthLayout.addEntry("nearPlane", 0, 0, 0);
    depthLayout.addEntry("farPlane", 0, 0, 0);
    depthLayout.finalize();
    ConstantBufferLayout noDepthLayout("DebugConstantsNoZ");
    noDepthLayout.addEntry("viewProjMatrix", 4, 4, 0);
    noDepthLayout.finalize();

    ShaderBindingLayout depthBinding;
    depthBinding.textureNames = DepthTextureNames;
    depthBinding.textureCount = 1;
    depthBinding.setConstantBuffer(0, depthLayout);
    ShaderBindingLayout noDepthBinding;
    noDepthBinding.setConstantBuffer(0, noDepthLayout);

    AdhocShaderManager& shaders = AdhocShaderManager::getInstance();
    shaders.loadShader(device, "debug.cg", nullptr, nullptr, 0, depthBinding, m_depthProgram);
    shaders.loadShader(device, "debug_noz.cg", nullptr, nullptr, 0, noDepthBinding, m_noDepthProgram);

    ConstantBufferDesc constants;
    // Sixteen matrix floats and two plane distances make 18 * 4 = 72 bytes. The no-depth buffer
    // has the same size, though only its matrix is written.
    constants.size = ConstantBufferSize;
    m_depthConstants = device->createConstantBuffer(constants);
    m_noDepthConstants = device->createConstantBuffer(constants);

    DepthStencilStateDesc depth;
    // Debug shapes leave the depth buffer as the scene wrote it.
    depth.depthWrite = 0;
    depth.depthCompare = 1; // always: "debug.cg" compares with the scene depth itself
    m_depthStencilState = device->createDepthStencilState(depth);

    RasterizerStateDesc rasterizer;
    rasterizer.fill = 1;
    rasterizer.cullMode = 1;
    m_rasterizerState = device->createRasterizerState(rasterizer);

    BlendStateDesc blend;
    blend.srcColor = 7; // source alpha
    blend.dstColor = 9; // one minus source alpha
    blend.srcAlpha = 0;
    blend.dstAlpha = 1;
    m_blendState = device->createBlendState(blend);
}

// Defined here because destroying the unique_ptr members needs complete types, which the header
// only forward-declares.
DebugRenderer::~DebugRenderer() = default;

void DebugRenderer::appendPoint(const float position[3], const float color[4])
{
    appendRecord<1>(currentSet().points, {position}, {color});
}

void DebugRenderer::appendLine(const float position0[3], const float color0[4], const float position1[3],
                               const float color1[4])
{
    // The values are copied into the list before the vector can reallocate, so the pointers may
    // even refer to this set's own storage.
    currentSet().lines.insert(currentSet().lines.end(),
                              {position0[0], position0[1], position0[2], color0[0], color0[1], color0[2], color0[3],
                               position1[0], position1[1], position1[2], color1[0], color1[1], color1[2], color1[3]});
}

// Skips the category test, so the caller must have made it; the no-depth-test switch still picks
// the set.
void DebugRenderer::addLineUnchecked(const Vector3& p0, const Vector3& p1, const float color[4])
{
    Floats& lines = currentSet().lines;
    lines.insert(lines.end(), {p0.x, p0.y, p0.z, color[0], color[1], color[2], color[3], p1.x, p1.y, p1.z, color[0],
                               color[1], color[2], color[3]});
}

void DebugRenderer::appendTriangle(const float position0[3], const float color0[4], const float position1[3],
                                   const float color1[4], const float position2[3], const float color2[4])
{
    appendRecord<3>(currentSet().triangles, {position0, position1, position2}, {color0, color1, color2});
}

void* DebugRenderer::allocateHuge(size_t bytes)
{
    constexpr size_t HugePage = size_t(2) << 20;
    // Keeps the rounding below from wrapping around to a small size.
    if (bytes > SIZE_MAX - HugePage)
        throw std::bad_alloc();
    // Rounds up to whole 2 MB pages, so 5 MB becomes 6 MB; the mask works because HugePage is a
    // power of two. aligned_alloc expects a multiple of the alignment.
    const size_t rounded = (bytes + HugePage - 1) & ~(HugePage - 1);
    void* p = std::aligned_alloc(HugePage, rounded);
    if (p == nullptr)
        throw std::bad_alloc();
#if defined(__linux__)
    // Advice only: without huge pages the buffer works as any other.
    ::madvise(p, rounded, MADV_HUGEPAGE);
#endif
    return p;
}

void DebugRenderer::freeHuge(void* p)
{
    // Pairs with aligned_alloc. The allocator chooses between this and the standard path by the
    // same size threshold on both sides.
    std::free(p);
}

// Without this call between frames, old primitives would be drawn again and the arrays would keep
// growing.
void DebugRenderer::clear()
{
    for (DebugPrimitiveSet* set : {&m_depthTestedSet, &m_alwaysVisibleSet}) {
        set->points.clear();
        set->lines.clear();
        set->triangles.clear();
    }
}

// Kept for the getters; render takes its matrices from its own view argument.
void DebugRenderer::setCamera(const Matrix44& cameraWorld, const Matrix44& viewProjection)
{
    m_cameraWorld = cameraWorld;
    m_frustum.setFromMatrix(viewProjection);
}

void DebugRenderer::drawSet(const DebugPrimitiveSet& set)
{
    // The device's user-memory draws read the colour at byte 12 of the same records.
    ICommandBuffer* commands = m_device->getMainCommandBuffer();
    // Each test asks for one whole primitive of 7, 14 or 21 floats. Points and lines pass
    // primitive counts but triangles pass vertices: 28 line floats give 2 lines, 42 triangle
    // floats give 6 vertices.
    if (set.points.size() >= 7)
        commands->drawUserPoints(set.points.data(), VertexStride, 0, 0, static_cast<uint32_t>(set.points.size() / 7),
                                 PointSize);
    if (set.lines.size() >= 14)
        commands->drawUserLines(set.lines.data(), VertexStride, 0, 0, static_cast<uint32_t>(set.lines.size() / 14),
                                LineWidth);
    if (set.triangles.size() >= 21)
        commands->drawUserPrimitives(set.triangles.data(), VertexStride, 0, 0, PRIMITIVE_TRIANGLE_LIST,
                                     static_cast<uint32_t>(set.triangles.size() / 7));
}

void DebugRenderer::render(RenderContext& context, const ViewMatrices& view, ITextureObject* sceneDepth)
{
    static_cast<void>(context);
    if (m_device == nullptr)
        return;
    ICommandBuffer* commands = m_device->getMainCommandBuffer();
    if (commands == nullptr)
        return;

    if (m_depthProgram.program != nullptr && m_depthConstants != nullptr) {
        commands->setProgram(m_depthProgram.program);
        if (auto* constants = static_cast<float*>(commands->setDynamicConstants(0, m_depthConstants.get()))) {
            writeTransposed(constants, view.viewProjection);
            constants[16] = view.nearPlane;
            constants[17] = view.farPlane;
        }
        commands->setInlineConstants(0, m_depthConstants.get());
        commands->setFragmentTexture(DepthTextureSlot, sceneDepth);
        commands->setBlendState(m_blendState.get());
        commands->setRasterizerState(m_rasterizerState.get());
        commands->setDepthStencilState(m_depthStencilState.get());
        drawSet(m_depthTestedSet);
        // Unbinds the scene depth so the binding does not outlast this draw.
        commands->setFragmentTexture(DepthTextureSlot, nullptr);
    }

    if (m_noDepthProgram.program != nullptr && m_noDepthConstants != nullptr) {
        commands->setProgram(m_noDepthProgram.program);
        if (auto* constants = static_cast<float*>(commands->setDynamicConstants(0, m_noDepthConstants.get())))
            writeTransposed(constants, view.viewProjection);
        commands->setInlineConstants(0, m_noDepthConstants.get());
        // Set again because the first block is skipped when its program or buffer is missing.
        commands->setBlendState(m_blendState.get());
        commands->setRasterizerState(m_rasterizerState.get());
        commands->setDepthStencilState(m_depthStencilState.get());
        drawSet(m_alwaysVisibleSet);
    }
}
