/*
 * Turns a spline into geometry drawn as a line strip, bounded by a sphere round its control
 * vertices. The constructor takes over the spline and sets that volume at once, while the vertex
 * buffer waits until stream passes a device to createRenderResources. The streaming state makes
 * that build run once. A clone copies the spline but not the buffer, so it builds its own strip
 * through the queue it is given.
 */
#include "engine/scene/SplineGeometry.h"

#include "base/math/BoundingSphere.h"
#include "base/render/BufferDesc.h"
#include "base/render/IRenderDevice.h"
#include "base/render/IVertexBuffer.h"
#include "base/render/IVertexDeclaration.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

SplineGeometry::SplineGeometry(const char* name, std::unique_ptr<Spline> spline, StreamQueue* queue)
    : VertexBufferGeometry(name), Streamable(queue), m_spline(std::move(spline))
{
    addClassId(EntityClassId::SplineGeometry);
    addKindFlags(KindSpline);
    setVertexAttributeMask(AttributeMask);
    // The parameter is empty once moved from, so m_spline is read here. A null spline is accepted
    // and sets no volume.
    if (m_spline)
        setBoundingVolume(computeBoundingVolume(*m_spline));
}

SplineGeometry::~SplineGeometry() = default;

// With box corners (0, 0, 0) and (2, 4, 4) the centre is (1, 2, 2), the distance to the corner 3
// and the radius 3.6.
std::unique_ptr<BoundingSphere> SplineGeometry::computeBoundingVolume(const Spline& spline)
{
    const uint32_t n = spline.getNumCVs();
    if (n == 0)
        return std::make_unique<BoundingSphere>();
    const uint32_t count = spline.isClosed() ? n + 1 : n;
    Vector3 minimum;
    Vector3 maximum;
    for (uint32_t i = 0; i < count; ++i) {
        Vector3 cv;
        // The closing vertex is the first one again; there is no control vertex n.
        spline.getCV(i < n ? i : 0, cv);
        // The first vertex seeds both extremes, so the box does not have to contain the origin.
        if (i == 0) {
            minimum = maximum = cv;
            continue;
        }
        minimum = Vector3(std::min(minimum.x, cv.x), std::min(minimum.y, cv.y), std::min(minimum.z, cv.z));
        maximum = Vector3(std::max(maximum.x, cv.x), std::max(maximum.y, cv.y), std::max(maximum.z, cv.z));
    }
    const Vector3 center((minimum.x + maximum.x) * 0.5f, (minimum.y + maximum.y) * 0.5f,
                         (minimum.z + maximum.z) * 0.5f);
    const Vector3 d(maximum.x - center.x, maximum.y - center.y, maximum.z - center.z);
    return std::make_unique<BoundingSphere>(center, 1.2f * std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
}

bool SplineGeometry::createRenderResources(IRenderDevice* device)
{
    if (getStreamingState() != StateNotStarted)
        return getStreamingState() == StateFinished;
    // Set before the checks, so a missing device or an empty spline also ends as finished, without
    // a subset, and later calls do not try again.
    setStreamingState(StateFinished);
    if (device == nullptr || !m_spline || m_spline->getNumCVs() == 0)
        return true;

    // The closing stretch counts as a segment: four control vertices give 128 samples when open
    // and 160 when closed.
    const uint32_t segments = m_spline->getNumCVs() + (m_spline->isClosed() ? 1 : 0);
    const uint32_t samples = segments * SamplesPerSegment;
    VertexDeclarationDesc desc;
    desc.numStreams = 1;
    desc.attributes[BX_ATTR_POSITION].format = VERTEX_FORMAT_FLOAT3;
    desc.attributes[BX_ATTR_NORMAL].format = VERTEX_FORMAT_UBYTE4_NORM;
    desc.attributes[BX_ATTR_COLOR0].format = VERTEX_FORMAT_UBYTE4_NORM;
    desc.attributes[BX_ATTR_TEXCOORD0].format = VERTEX_FORMAT_SHORT2_NORM;
    std::unique_ptr<IVertexDeclaration> declaration = device->createVertexDeclaration(desc);

    // One vertex more than samples, so that both ends are written: 128 samples take 129 vertices,
    // or 3096 bytes.
    std::vector<uint8_t> data(static_cast<size_t>(samples + 1) * VertexStride);
    const float step = 1.0f / static_cast<float>(samples);
    float t = 0.0f;
    for (uint32_t i = 0; i <= samples; ++i, t += step) {
        Vector3 position;
        Vector3 tangent;
        m_spline->getPosition(t, position, tangent);
        // The writes below must keep to the declared formats: 12 bytes of position, then 4 each
        // for normal, colour and texture coordinate, together VertexStride.
        uint8_t* out = data.data() + static_cast<size_t>(i) * VertexStride;
        const float xyz[3] = {position.x, position.y, position.z};
        std::memcpy(out, xyz, 12);
        std::memcpy(out + 12, &NormalWord, 4);
        std::memcpy(out + 16, &ColorWord, 4);
        std::memset(out + 20, 0, 4);
    }
    BufferDesc bufferDesc;
    bufferDesc.initialData = data.data();
    bufferDesc.size = static_cast<uint32_t>(data.size());
    bufferDesc.usage = BufferDesc::UsageStatic;
    bufferDesc.debugName = "Spline";
    addSubset(PRIMITIVE_LINE_STRIP, device->createVertexBuffer(bufferDesc), std::move(declaration));
    return true;
}

std::unique_ptr<SplineGeometry> SplineGeometry::clone(StreamQueue* queue) const
{
    std::unique_ptr<Spline> spline(m_spline ? m_spline->clone() : nullptr);
    return std::make_unique<SplineGeometry>(getName(), std::move(spline), queue);
}

bool SplineGeometry::stream(IRenderDevice* renderDevice, IAudioDevice*, LuaScriptSystem*)
{
    return createRenderResources(renderDevice);
}
