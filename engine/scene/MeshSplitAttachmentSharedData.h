#pragma once

#include "base/math/Matrix44.h"
#include "engine/geometry/TriangleSet.h"
#include "engine/resource/AtomicRefCounted.h"

#include <memory>
#include <vector>

class StreamQueue;

// The mesh and placements that the attachment geometries of one splittable mesh share.
// Counted: each geometry over it holds a reference, and the last release deletes it.
class MeshSplitAttachmentSharedData : public AtomicRefCounted
{
public:
    struct Attachment
    {
        Matrix44 transform;
        float values[3] = {};
        uint32_t value = 0;
    };

    MeshSplitAttachmentSharedData(std::unique_ptr<TriangleSet> set, std::vector<Attachment> attachments,
                                  StreamQueue* queue);

    TriangleSet* getTriangleSet() const { return m_set.get(); }
    uint32_t getNumAttachments() const { return static_cast<uint32_t>(m_attachments.size()); }
    const Attachment& getAttachment(uint32_t index) const { return m_attachments[index]; }
    StreamQueue* getStreamQueue() const { return m_queue; }

    static void release(MeshSplitAttachmentSharedData* data)
    {
        if (data != nullptr && data->removeReference() == 0)
            delete data;
    }

private:
    std::unique_ptr<TriangleSet> m_set;
    std::vector<Attachment> m_attachments;
    StreamQueue* m_queue;
};
