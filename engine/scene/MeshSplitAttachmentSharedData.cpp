/*
 * Takes over the triangle set and the placement records by move; the queue stays a plain pointer.
 */
#include "engine/scene/MeshSplitAttachmentSharedData.h"

MeshSplitAttachmentSharedData::MeshSplitAttachmentSharedData(std::unique_ptr<TriangleSet> set,
                                                             std::vector<Attachment> attachments, StreamQueue* queue)
    : m_set(std::move(set)), m_attachments(std::move(attachments)), m_queue(queue)
{
}
