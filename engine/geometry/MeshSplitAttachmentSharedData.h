#pragma once

#include "base/math/Vector3.h"
#include "engine/geometry/IndexedTriangleSet.h"

#include <memory>
#include <vector>

class StreamQueue;

// The mesh of the attachments of splittable shapes (one subset per attachment) with each
// attachment's placement, shared by the attachment geometries made from it. For now it
// keeps the data; the pieces are placed once mesh splitting is there.
class MeshSplitAttachmentSharedData
{
public:
    struct Record
    {
        // Row-major, row vectors, translation in elements 12 to 14.
        float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        Vector3 center;
        float radius = 0.0f;
    };

    MeshSplitAttachmentSharedData(std::unique_ptr<IndexedTriangleSet> set, std::vector<Record> records,
                                  StreamQueue* queue)
        : m_set(std::move(set)), m_records(std::move(records)), m_queue(queue)
    {
    }

    const IndexedTriangleSet* getTriangleSet() const { return m_set.get(); }
    const std::vector<Record>& getRecords() const { return m_records; }
    StreamQueue* getStreamQueue() const { return m_queue; }

private:
    std::unique_ptr<IndexedTriangleSet> m_set;
    std::vector<Record> m_records;
    StreamQueue* m_queue;
};
