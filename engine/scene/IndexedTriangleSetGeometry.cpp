/*
 * Draws an indexed triangle mesh from static device buffers. The constructor takes the triangle
 * set and settles bounds and attribute mask; stream then calls createRenderResources, which builds
 * the vertex declaration and both buffers from the set and lets its CPU data go. Both draw calls
 * go through bindSubset, which yields null, and so draws nothing, until the buffers exist. The
 * streaming state guards against building twice, and releaseRenderResources sets it back.
 */
#include "engine/scene/IndexedTriangleSetGeometry.h"

#include "base/log/LogManager.h"
#include "base/math/BoundingSphere.h"
#include "base/render/BufferDesc.h"
#include "base/render/ICommandBuffer.h"
#include "base/render/IIndexBuffer.h"
#include "base/render/IRenderDevice.h"
#include "base/render/IVertexBuffer.h"
#include "base/render/IVertexDeclaration.h"
#include "engine/scene/VertexFormatUtil.h"

#include <string>
#include <vector>

IndexedTriangleSetGeometry::IndexedTriangleSetGeometry(const char* name, std::unique_ptr<IndexedTriangleSet> set,
                                                       const Vector3& center, StreamQueue* queue, float radius)
    : Geometry(name, false), Streamable(queue)
{
    addKindFlags(KindIndexedTriangleSet);
    // A null set is replaced by an empty one, so the code below needs no null checks. An empty
    // mesh is only logged; the geometry is still built.
    if (!set)
        set = std::make_unique<IndexedTriangleSet>();
    if (set->getNumVertices() == 0 || set->getNumIndices() == 0)
        LogManager::getInstance().printError("Error: Mesh '%s' has zero triangles.\n", getName());
    set->optimize();
    // A radius of zero means that the caller has no bounds, so they are computed from the set.
    if (radius != 0.0f)
        setBoundingVolume(std::make_unique<BoundingSphere>(center, radius));
    else
        setBoundingVolume(std::unique_ptr<BoundingVolume>(set->computeBoundingVolume()));
    // The format has to be read before the set is moved away. Adding the first texture-coordinate
    // slot keeps this mask equal to the one createRenderResources sets later.
    const uint32_t format = set->getVertexFormat() | TriangleSet::FormatTexCoords0;
    setTriangleSet(std::move(set));
    setVertexAttributeMask(VertexFormatUtil::getVertexAttributeMask(format));
}

IndexedTriangleSetGeometry::~IndexedTriangleSetGeometry()
{
    releaseRenderResources();
}

const IndexedTriangleSet::Subset* IndexedTriangleSetGeometry::bindSubset(const GeometryDrawArgs& args) const
{
    const IndexedTriangleSet* set = getIndexedTriangleSet();
    // The index is checked here for both draw calls. A null result tells them to leave the
    // statistics alone as well.
    if (set == nullptr || args.subsetIndex >= set->getNumSubsets() || args.commandBuffer == nullptr)
        return nullptr;
    // Without device buffers there is nothing the device could draw.
    if (m_vertexBuffer == nullptr || m_indexBuffer == nullptr)
        return nullptr;
    IVertexBuffer* buffers[1] = {m_vertexBuffer.get()};
    args.commandBuffer->setVertexBuffers(buffers, 1, m_vertexDeclaration.get());
    args.commandBuffer->setIndexBuffer(m_indexBuffer.get());
    // Points into the triangle set, so it is valid only as long as the set keeps its subsets.
    return &set->getSubset(args.subsetIndex);
}

void IndexedTriangleSetGeometry::draw(const GeometryDrawArgs& args)
{
    const IndexedTriangleSet::Subset* subset = bindSubset(args);
    if (subset == nullptr)
        return;
    args.commandBuffer->draw(subset->numIndices, subset->firstIndex, PRIMITIVE_TRIANGLE_LIST);
    if (RenderStatistics* stats = args.statistics) {
        stats->drawCalls += 1;
        // A triangle list uses three indices per triangle: 36 indices count as 12 primitives.
        stats->primitives += subset->numIndices / 3;
        stats->vertices += subset->numVertices;
    }
}

void IndexedTriangleSetGeometry::drawInstanced(const GeometryDrawArgs& args, uint32_t instanceCount)
{
    const IndexedTriangleSet::Subset* subset = bindSubset(args);
    if (subset == nullptr)
        return;
    // The subset's first index is where every instance starts; the instance streams start at 0.
    args.commandBuffer->drawInstanced(subset->numIndices, subset->firstIndex, instanceCount, 0,
                                      PRIMITIVE_TRIANGLE_LIST);
    if (RenderStatistics* stats = args.statistics) {
        stats->drawCalls += 1;
        // Counted over all instances: 36 indices drawn 10 times give 120 primitives, though still
        // one draw call.
        stats->primitives += subset->numIndices * instanceCount / 3;
        stats->vertices += subset->numVertices * instanceCount;
    }
}

uint32_t IndexedTriangleSetGeometry::getNumSubsets(uint32_t limit) const
{
    const IndexedTriangleSet* set = getIndexedTriangleSet();
    const uint32_t count = set != nullptr ? set->getNumSubsets() : 0;
    // With 5 subsets a limit of 3 gives 3 and a limit of 8 gives 5; without a set the result is 0.
    return count < limit ? count : limit;
}

float IndexedTriangleSetGeometry::getUvDensity(uint32_t subset, uint32_t texCoordSet) const
{
    const IndexedTriangleSet* set = getIndexedTriangleSet();
    if (set == nullptr || subset >= set->getNumSubsets() || texCoordSet >= TriangleSet::NumTexCoordSets)
        return 0.0f;
    return set->getSubset(subset).uvDensities[texCoordSet];
}

bool IndexedTriangleSetGeometry::createRenderResources(IRenderDevice* device)
{
    // A second call after finishing builds nothing and reports success; any other state than not
    // started reports false.
    if (getStreamingState() != StateNotStarted)
        return getStreamingState() == StateFinished;
    IndexedTriangleSet* set = getIndexedTriangleSet();
    if (device != nullptr && set != nullptr) {
        // Every mesh has a first texture-coordinate slot, zeros when the set has none.
        const uint32_t format = set->getVertexFormat() | TriangleSet::FormatTexCoords0;
        VertexDeclarationDesc desc;
        VertexFormatUtil::fillVertexDeclarationDesc(format, desc);
        setVertexAttributeMask(VertexFormatUtil::getVertexAttributeMask(format));
        m_vertexDeclaration = device->createVertexDeclaration(desc);

        const uint32_t stride = VertexFormatUtil::getStreamStride(desc, 0);
        // Sized from the declaration's stride for stream 0, so the declaration must be filled in
        // first. 100 vertices of 32 bytes take 3200 bytes. The size is widened before the
        // multiplication.
        std::vector<uint8_t> vertices(static_cast<size_t>(set->getNumVertices()) * stride);
        VertexFormatUtil::createBuffersFromTriangleSet(*set, true, vertices.data());
        BufferDesc vertexDesc;
        vertexDesc.initialData = vertices.data();
        vertexDesc.size = static_cast<uint32_t>(vertices.size());
        vertexDesc.usage = BufferDesc::UsageStatic;
        vertexDesc.debugName = getName();
        m_vertexBuffer = device->createVertexBuffer(vertexDesc);

        BufferDesc indexDesc;
        const bool wide = set->has32BitIndices();
        // The cast gives both branches a common type, as the two index pointers differ.
        indexDesc.initialData = wide ? static_cast<const void*>(set->getIndices32()) : set->getIndices16();
        // 300 indices take 600 bytes at 16 bits and 1200 at 32; the index format below must agree
        // with this width.
        indexDesc.size = set->getNumIndices() * (wide ? 4u : 2u);
        indexDesc.usage = BufferDesc::UsageStatic;
        indexDesc.indexFormat = wide ? BufferDesc::IndexFormat32 : 0;
        indexDesc.debugName = getName();
        m_indexBuffer = device->createIndexBuffer(indexDesc);
    }
    // Objects the device could not make stay null; the step is done either way.
    setStreamingState(StateFinished);
    // Comes last, since the vertex and index data above are read from the set.
    if (set != nullptr)
        set->releaseCpuData(getName(), true);
    return true;
}

void IndexedTriangleSetGeometry::releaseRenderResources()
{
    m_indexBuffer.reset();
    m_vertexBuffer.reset();
    m_vertexDeclaration.reset();
    // Without this createRenderResources would return early and never build the buffers again.
    setStreamingState(StateNotStarted);
}

std::unique_ptr<IndexedTriangleSetGeometry> IndexedTriangleSetGeometry::clone(StreamQueue* queue) const
{
    std::unique_ptr<IndexedTriangleSet> set;
    // The base class's clone returns a plain TriangleSet pointer; the cast back relies on the copy
    // having the source's type.
    if (const IndexedTriangleSet* source = getIndexedTriangleSet())
        set.reset(static_cast<IndexedTriangleSet*>(source->clone().release()));
    Vector3 center;
    float radius = 0.0f;
    // Without a volume the radius stays 0, which makes the constructor compute the bounds from the
    // copied set.
    if (const BoundingVolume* volume = getBoundingVolume()) {
        center = volume->getCenter();
        radius = volume->getRadius();
    }
    const std::string name = std::string(getName()) + "_clone";
    // Only the set and bounds are passed on; the clone shares no device buffers and has to stream
    // its own through the given queue.
    return std::make_unique<IndexedTriangleSetGeometry>(name.c_str(), std::move(set), center, queue, radius);
}

bool IndexedTriangleSetGeometry::stream(IRenderDevice* renderDevice, IAudioDevice*, LuaScriptSystem*)
{
    // Only the render device is needed, and the whole build happens in this one step.
    return createRenderResources(renderDevice);
}

void IndexedTriangleSetGeometry::resetStreaming()
{
    releaseRenderResources();
}
