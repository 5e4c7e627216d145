#pragma once

#include "engine/geometry/DestructionChunk.h"
#include "engine/geometry/IndexedTriangleSet.h"
#include "engine/scene/Geometry.h"

#include <cstdint>
#include <memory>
#include <vector>

class StreamQueue;

// The mesh and chunk hierarchy that all instances of one prefractured mesh share. For now
// it keeps them; device buffers and breaking come with destruction.
class DestructionGeometryShared
{
public:
    DestructionGeometryShared(std::unique_ptr<IndexedTriangleSet> set, uint32_t startLevel,
                              std::vector<std::unique_ptr<DestructionChunk>> chunks, StreamQueue* queue);

    const IndexedTriangleSet* getTriangleSet() const { return m_set.get(); }
    uint32_t getStartLevel() const { return m_startLevel; }
    uint32_t getNumChunks() const { return static_cast<uint32_t>(m_chunks.size()); }
    const DestructionChunk& getChunk(uint32_t index) const { return *m_chunks[index]; }
    StreamQueue* getStreamQueue() const { return m_queue; }

private:
    std::unique_ptr<IndexedTriangleSet> m_set;
    uint32_t m_startLevel;
    std::vector<std::unique_ptr<DestructionChunk>> m_chunks;
    StreamQueue* m_queue;
};

// A prefractured mesh as a shape draws it; it draws nothing yet.
class DestructionGeometry : public Geometry
{
public:
    DestructionGeometry(const char* name, std::shared_ptr<DestructionGeometryShared> shared);

    void draw(const GeometryDrawArgs& args) override;
    const std::shared_ptr<DestructionGeometryShared>& getShared() const { return m_shared; }

private:
    std::shared_ptr<DestructionGeometryShared> m_shared;
};
