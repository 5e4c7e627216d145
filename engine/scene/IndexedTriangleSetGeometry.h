#pragma once

#include "engine/geometry/IndexedTriangleSet.h"
#include "engine/resource/Streamable.h"
#include "engine/scene/Geometry.h"

#include <memory>

class IIndexBuffer;
class IVertexBuffer;
class IVertexDeclaration;

// A static mesh over an IndexedTriangleSet. Its device buffers are made on the main thread
// by one stream step of the load that built it.
class IndexedTriangleSetGeometry : public Geometry, public Streamable
{
public:
    // Radius 0 takes the bounding sphere from the set. A set without triangles logs an
    // error and still makes a geometry.
    IndexedTriangleSetGeometry(const char* name, std::unique_ptr<IndexedTriangleSet> set, const Vector3& center,
                               StreamQueue* queue, float radius);
    ~IndexedTriangleSetGeometry() override;

    void draw(const GeometryDrawArgs& args) override;
    void drawInstanced(const GeometryDrawArgs& args, uint32_t instanceCount) override;
    uint32_t getNumSubsets(uint32_t limit) const override;
    uint32_t getSubsetMaterialIndex(uint32_t subset) const override { return subset; }
    float getUvDensity(uint32_t subset, uint32_t texCoordSet) const override;
    bool supportsInstancing() const override { return true; }

    // Whether the device data exists; made once, on the first call with state 0.
    virtual bool createRenderResources(IRenderDevice* device);
    // Named after this one with "_clone", over a copy of the set; attachments stay behind.
    virtual std::unique_ptr<IndexedTriangleSetGeometry> clone(StreamQueue* queue) const;
    virtual void releaseRenderResources();

    bool stream(IRenderDevice* renderDevice, IAudioDevice* audioDevice, LuaScriptSystem* scriptSystem) override;
    void resetStreaming() override;

    IndexedTriangleSet* getIndexedTriangleSet() const { return static_cast<IndexedTriangleSet*>(getTriangleSet()); }
    IVertexBuffer* getVertexBuffer() const { return m_vertexBuffer.get(); }
    IIndexBuffer* getIndexBuffer() const { return m_indexBuffer.get(); }
    IVertexDeclaration* getVertexDeclaration() const { return m_vertexDeclaration.get(); }

private:
    // The subset to draw, or null when the index is out of range or nothing can be drawn.
    const IndexedTriangleSet::Subset* bindSubset(const GeometryDrawArgs& args) const;

    std::unique_ptr<IVertexBuffer> m_vertexBuffer;
    std::unique_ptr<IVertexDeclaration> m_vertexDeclaration;
    std::unique_ptr<IIndexBuffer> m_indexBuffer;
};
