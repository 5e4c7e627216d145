/*
 * Ties the life of the shared data to this geometry: the constructor adds a reference, the
 * destructor gives it back, and the queue is only kept as a pointer.
 */
#include "engine/scene/MeshSplitAttachmentGeometry.h"

#include "engine/scene/MeshSplitAttachmentSharedData.h"

MeshSplitAttachmentGeometry::MeshSplitAttachmentGeometry(const char* name, std::vector<Entry> entries,
                                                         MeshSplitAttachmentSharedData* shared, StreamQueue* queue)
    : Geometry(name, true), m_entries(std::move(entries)), m_shared(shared), m_queue(queue)
{
    addKindFlags(KindMeshSplitAttachment);
    if (m_shared != nullptr)
        m_shared->addReference();
}

MeshSplitAttachmentGeometry::~MeshSplitAttachmentGeometry()
{
    // release accepts null, so a geometry built without shared data needs no test.
    MeshSplitAttachmentSharedData::release(m_shared);
}

void MeshSplitAttachmentGeometry::draw(const GeometryDrawArgs&) {}
