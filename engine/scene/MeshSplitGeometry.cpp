/*
 * Builds a split geometry from finished parts, or from a copy of an indexed set whose bounding
 * sphere then gives the centre and radius.
 */
#include "engine/scene/MeshSplitGeometry.h"

#include "base/math/BoundingSphere.h"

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

std::unique_ptr<MeshSplitGeometry> MeshSplitGeometry::createFromTriangleSet(const char* name, const TriangleSet* set,
                                                                            StreamQueue* queue)
{
    // The cast gives null for a null set as well as for one of another type, so both end at the
    // same return as an empty mesh.
    const auto* indexed = dynamic_cast<const IndexedTriangleSet*>(set);
    if (indexed == nullptr || indexed->getNumVertices() == 0)
        return nullptr;
    std::unique_ptr<TriangleSet> copy = indexed->clone();
    // clone returns the base type; ownership moves over through release, and the unchecked cast
    // relies on the copy having the source's type.
    std::unique_ptr<IndexedTriangleSet> mesh(static_cast<IndexedTriangleSet*>(copy.release()));
    std::unique_ptr<BoundingSphere> sphere(mesh->computeBoundingVolume());
    // Without a sphere the geometry gets a default centre and radius 0.
    const Vector3 center = sphere ? sphere->getCenter() : Vector3();
    const float radius = sphere ? sphere->getRadius() : 0.0f;
    return std::make_unique<MeshSplitGeometry>(name, std::move(mesh), center, nullptr,
                                               std::vector<std::unique_ptr<Brep>>(), 0, queue, radius);
}
