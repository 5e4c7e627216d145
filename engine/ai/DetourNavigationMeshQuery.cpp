/*
 * Turns a NavigationMesh into Detour's mesh and query objects and picks random points on it. The
 * constructor copies the mesh into MeshData as 16-bit grid vertices and fixed-width polygons, has
 * Detour pack them into one block of tile data, then gives that block to a dtNavMesh and the mesh
 * to a dtNavMeshQuery. A failing step logs an error and returns, and ready is set only after the
 * last one. findRandomPoint tests ready first, so a failed build answers false instead of reaching
 * a null query object.
 */
#include "engine/ai/DetourNavigationMeshQuery.h"

#include "base/log/LogManager.h"
#include "base/math/MathUtilRandom.h"
#include "engine/ai/NavigationMesh.h"

#include <DetourAlloc.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// Per polygon: six vertex indices, then six neighbours.
constexpr int CornersPerPolygon = static_cast<int>(NavigationMesh::MaxNodeCorners);
// The filter accepts a polygon when its flags share a bit with the include mask 0xffff and none
// with the exclude mask 0. A non-zero value passes; 0 would hide the polygons from the queries.
constexpr unsigned short PolygonFlags = 257;
constexpr float AreaCosts[] = {1.0f, 10.0f, 1.0f, 1.0f, 2.0f, 1.5f};
// The library hashes its node pool into a quarter as many buckets: fewer than four nodes
// give none. Its node indices are 16-bit.
constexpr uint32_t MinQueryNodes = 4;
constexpr uint32_t MaxQueryNodes = 65535;

// Halves away from zero, held inside the 16-bit grid (NaN gives 0).
unsigned short toGridCoordinate(float value, float origin, float unit)
{
    const float cells = std::round((value - origin) / unit);
    // Written as a negated test so that NaN takes this branch too; converting NaN or a large
    // negative number to unsigned short would be undefined. With origin 1 and unit 0.5, a value of
    // 2.3 gives 2.6 cells, rounded to 3.
    if (!(cells > 0.0f))
        return 0;
    return cells >= 65535.0f ? 65535 : static_cast<unsigned short>(cells);
}

struct MeshData
{
    std::vector<unsigned short> vertices;
    std::vector<unsigned short> polygons;
    std::vector<unsigned short> flags;
    std::vector<unsigned char> areas;
};

// False for a node whose corner or neighbour lies outside the mesh: the library would
// read past its arrays.
bool buildMeshData(const NavigationMesh& mesh, MeshData& data)
{
    const Vector3& origin = mesh.getGridMinBound();
    const float* v = mesh.getVertices();
    for (uint32_t i = 0; i < mesh.getNumVertices(); ++i, v += 3) {
        data.vertices.push_back(toGridCoordinate(v[0], origin.x, mesh.getCellSize()));
        data.vertices.push_back(toGridCoordinate(v[1], origin.y, mesh.getCellHeight()));
        data.vertices.push_back(toGridCoordinate(v[2], origin.z, mesh.getCellSize()));
    }
    // Unused slots must hold NoConnection, which marks where a polygon ends. A triangle fills
    // slots 0 to 2 and 6 to 8 of its twelve and leaves 3 to 5 and 9 to 11 as set here.
    data.polygons.assign(size_t(mesh.getNumNodes()) * 2 * CornersPerPolygon, NavigationMesh::NoConnection);
    for (uint32_t n = 0; n < mesh.getNumNodes(); ++n) {
        const NavigationMeshNode& node = *mesh.getNode(n);
        unsigned short* polygon = &data.polygons[size_t(n) * 2 * CornersPerPolygon];
        for (uint32_t k = 0; k < node.getCount(); ++k) {
            // Indices are stored as int16_t, so those above 32767 are negative there: 40000 is
            // kept as -25536, and the cast to uint16_t brings 40000 back.
            const auto corner = static_cast<uint16_t>(node.getVertexIndices()[k]);
            const auto link = static_cast<uint16_t>(node.getConnections()[k]);
            if (corner >= mesh.getNumVertices() || (link != NavigationMesh::NoConnection && link >= mesh.getNumNodes())) {
                LogManager::getInstance().printError(
                    "Error: Navigation mesh node %u refers to a missing vertex or node.\n", n);
                return false;
            }
            polygon[k] = corner;
            polygon[CornersPerPolygon + k] = link;
        }
    }
    data.flags.assign(mesh.getNumNodes(), PolygonFlags);
    data.areas.assign(mesh.getNumNodes(), 0);
    return true;
}
} // namespace

struct DetourNavigationMeshQuery::Library
{
    // The query holds a pointer to the mesh, so it goes first. Both calls accept null, which
    // covers a build that stopped early.
    ~Library()
    {
        dtFreeNavMeshQuery(query);
        dtFreeNavMesh(navMesh);
    }

    dtNavMesh* navMesh = nullptr;
    dtNavMeshQuery* query = nullptr;
    dtQueryFilter defaultFilter;
    bool ready = false;
};

DetourNavigationMeshQuery::DetourNavigationMeshQuery(const NavigationMesh& mesh) : m_library(std::make_unique<Library>())
{
    Library& library = *m_library;
    for (int area = 0; area < static_cast<int>(std::size(AreaCosts)); ++area)
        library.defaultFilter.setAreaCost(area, AreaCosts[area]);
    library.defaultFilter.setIncludeFlags(0xffff);
    library.defaultFilter.setExcludeFlags(0);

    LogManager& log = LogManager::getInstance();
    if (mesh.getNumVertices() == 0) {
        log.printError("Error: No vertices to create navigation mesh.\n");
        return;
    }
    MeshData data;
    if (!buildMeshData(mesh, data))
        return;

    dtNavMeshCreateParams params = {};
    params.verts = data.vertices.data();
    params.vertCount = static_cast<int>(mesh.getNumVertices());
    params.polys = data.polygons.data();
    params.polyFlags = data.flags.data();
    params.polyAreas = data.areas.data();
    params.polyCount = static_cast<int>(mesh.getNumNodes());
    params.nvp = CornersPerPolygon;
    const Vector3& minBound = mesh.getGridMinBound();
    const Vector3& maxBound = mesh.getGridMaxBound();
    const float bmin[3] = {minBound.x, minBound.y, minBound.z};
    const float bmax[3] = {maxBound.x, maxBound.y, maxBound.z};
    // The lower bound must be the origin used for the grid coordinates: Detour rebuilds x as bound
    // plus grid value times cell size, so 3 cells of 0.5 from 1 come back as 2.5.
    std::copy(bmin, bmin + 3, params.bmin);
    std::copy(bmax, bmax + 3, params.bmax);
    params.cs = mesh.getCellSize();
    params.ch = mesh.getCellHeight();
    params.buildBvTree = true;

    // Each step needs the one before: the library does not check for missing data.
    unsigned char* navData = nullptr;
    int navDataSize = 0;
    if (!dtCreateNavMeshData(&params, &navData, &navDataSize)) {
        log.printError("Error: Could not ceate navigation mesh.\n");
        return;
    }
    library.navMesh = dtAllocNavMesh();
    // DT_TILE_FREE_DATA passes ownership of navData to the mesh once init succeeds; from then on
    // it must not be freed here.
    if (library.navMesh == nullptr || dtStatusFailed(library.navMesh->init(navData, navDataSize, DT_TILE_FREE_DATA))) {
        // A mesh that failed to take the data does not own it.
        dtFree(navData);
        log.printError("Error: Could not init navigation mesh.\n");
        return;
    }
    library.query = dtAllocNavMeshQuery();
    if (library.query == nullptr ||
        dtStatusFailed(library.query->init(
            library.navMesh, static_cast<int>(std::clamp(mesh.getNumNodes(), MinQueryNodes, MaxQueryNodes))))) {
        log.printError("Error: Could not init navigation query object.\n");
        return;
    }
    library.ready = true;
}

DetourNavigationMeshQuery::~DetourNavigationMeshQuery() = default;

bool DetourNavigationMeshQuery::isReady() const { return m_library->ready; }

bool DetourNavigationMeshQuery::findRandomPoint(Vector3& point) const
{
    if (!m_library->ready)
        return false;
    dtPolyRef polygon = 0;
    float found[3];
    // The caller's point is written only on success, so its old value survives a failure. The
    // polygon reference is required by the call and then dropped.
    if (dtStatusFailed(m_library->query->findRandomPoint(&m_library->defaultFilter, MathUtil::getRandomFloat,
                                                         &polygon, found)))
        return false;
    point.set(found[0], found[1], found[2]);
    return true;
}
