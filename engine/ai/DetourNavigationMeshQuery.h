#pragma once

#include "base/math/Vector3.h"

#include <memory>

class NavigationMesh;

// The path queries on one navigation mesh: the library's mesh and query objects built
// from the mesh's vertices and polygons, owned by the node that places the mesh. A mesh
// the library cannot take leaves the query not ready, with an error line.
class DetourNavigationMeshQuery
{
public:
    explicit DetourNavigationMeshQuery(const NavigationMesh& mesh);
    ~DetourNavigationMeshQuery();
    DetourNavigationMeshQuery(const DetourNavigationMeshQuery&) = delete;
    DetourNavigationMeshQuery& operator=(const DetourNavigationMeshQuery&) = delete;

    // The library mesh and query stand.
    bool isReady() const;
    // A random point on the mesh, in the mesh's space; false when there is none.
    bool findRandomPoint(Vector3& point) const;

private:
    struct Library;
    std::unique_ptr<Library> m_library;
};
