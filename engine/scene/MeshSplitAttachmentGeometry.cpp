#include "engine/scene/MeshSplitAttachmentGeometry.h"

MeshSplitAttachmentGeometry::MeshSplitAttachmentGeometry(const char* name, FaceList faces,
                                                         std::shared_ptr<MeshSplitAttachmentSharedData> shared,
                                                         StreamQueue*)
    : Geometry(name, true), m_faces(std::move(faces)), m_shared(std::move(shared))
{
    addKindFlags(KindMeshSplitAttachment);
}
