/*
 * Keeps the path query in step with the mesh it is built on: the query goes before the mesh
 * reference is released, and a new one is made once the new mesh is set.
 */
#include "engine/scene/NavigationMeshScenegraphNode.h"

#include "engine/ai/DetourNavigationMeshQuery.h"
#include "engine/ai/NavigationMesh.h"

NavigationMeshScenegraphNode::NavigationMeshScenegraphNode(const char* name, NavigationMesh* mesh)
    : TransformGroup(name)
{
    addClassId(EntityClassId::NavigationMesh);
    setNavigationMesh(mesh);
}

NavigationMeshScenegraphNode::~NavigationMeshScenegraphNode()
{
    // Done by hand because members are destroyed only after this body, when the mesh may already
    // be gone.
    m_query.reset();
    NavigationMesh::release(m_mesh);
}

void NavigationMeshScenegraphNode::setNavigationMesh(NavigationMesh* mesh)
{
    m_query.reset();
    // Referenced first: the old and the new mesh may be the same.
    if (mesh != nullptr)
        mesh->addReference();
    NavigationMesh::release(m_mesh);
    m_mesh = mesh;
    if (mesh != nullptr)
        m_query = std::make_unique<DetourNavigationMeshQuery>(*mesh);
}

std::unique_ptr<NavigationMeshScenegraphNode> NavigationMeshScenegraphNode::clone()
{
    auto copy = std::make_unique<NavigationMeshScenegraphNode>(getName(), m_mesh);
    copy->copyFrom(*this);
    return copy;
}
