/*
 * Pairs a data holder, shared by reference count among all instances of a prefractured mesh, with
 * a light geometry that only points to it, so further geometries can be made without copying mesh
 * or chunks.
 */
#include "engine/scene/DestructionGeometry.h"

DestructionGeometryShared::DestructionGeometryShared(std::unique_ptr<IndexedTriangleSet> set, uint32_t startLevel,
                                                     std::vector<std::unique_ptr<DestructionChunk>> chunks,
                                                     StreamQueue* queue)
    : m_set(std::move(set)), m_startLevel(startLevel), m_chunks(std::move(chunks)), m_queue(queue)
{
}

DestructionGeometry::DestructionGeometry(const char* name, std::shared_ptr<DestructionGeometryShared> shared)
    : Geometry(name, true), m_shared(std::move(shared))
{
    addKindFlags(KindDestruction);
}

void DestructionGeometry::draw(const GeometryDrawArgs&) {}
