/*
 * A plain shape that adds its own class id and shares ownership of its uv record.
 */
#include "engine/scene/MeshSplitShape.h"

#include "engine/entity/EntityClassId.h"

MeshSplitShape::MeshSplitShape(const char* name, Geometry* geometry, std::shared_ptr<MeshSplitUvs> uvs)
    : BxShape(name, geometry), m_uvs(std::move(uvs))
{
    addClassId(EntityClassId::MeshSplitShape);
}
