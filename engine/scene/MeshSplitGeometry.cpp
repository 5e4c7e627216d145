#include "engine/scene/MeshSplitGeometry.h"

MeshSplitGeometry::MeshSplitGeometry(const char* name, std::unique_ptr<IndexedTriangleSet> set, const Vector3& center,
                                     std::unique_ptr<Brep> wholeMesh, std::vector<std::unique_ptr<Brep>> pieces,
                                     uint32_t splitType, StreamQueue* queue, float radius)
    : IndexedTriangleSetGeometry(name, std::move(set), center, queue, radius)
    , m_wholeMesh(std::move(wholeMesh))
    , m_pieces(std::move(pieces))
    , m_splitType(splitType)
{
    addKindFlags(KindMeshSplit);
}
