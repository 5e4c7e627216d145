#pragma once

#include "engine/scene/TransformGroup.h"

#include <memory>

class DetourNavigationMeshQuery;
class NavigationMesh;

// Places a navigation mesh in the scene: holds a reference to the mesh and owns the path
// query object built for it.
class NavigationMeshScenegraphNode : public TransformGroup
{
public:
    NavigationMeshScenegraphNode(const char* name, NavigationMesh* mesh);
    // Deletes the query and drops the mesh reference.
    ~NavigationMeshScenegraphNode() override;

    // Drops the old query and mesh; takes a reference to the new mesh and builds a query
    // for it. Null leaves the node without either.
    void setNavigationMesh(NavigationMesh* mesh);
    NavigationMesh* getNavigationMesh() const { return m_mesh; }
    DetourNavigationMeshQuery* getQuery() const { return m_query.get(); }

    // Shares the mesh, with a query of its own.
    std::unique_ptr<NavigationMeshScenegraphNode> clone();

private:
    NavigationMesh* m_mesh = nullptr;
    std::unique_ptr<DetourNavigationMeshQuery> m_query;
};
