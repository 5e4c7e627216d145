#include "base/math/GeometryUtilHull.h"

#include "base/log/LogManager.h"

#include <LinearMath/btConvexHullComputer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace
{
struct HullPoint
{
    float x;
    float y;
    uint32_t index;
};

// NaN sorts after every number so that the order stays strict and weak whatever the input.
inline bool lessCoordinate(float a, float b) { return a < b || (!std::isnan(a) && std::isnan(b)); }

inline bool lessPoint(const HullPoint& a, const HullPoint& b)
{
    if (lessCoordinate(a.x, b.x))
        return true;
    if (lessCoordinate(b.x, a.x))
        return false;
    return lessCoordinate(a.y, b.y);
}

// True when o -> a -> b is not a strict left turn; a NaN turn keeps a.
inline bool notLeftTurn(const HullPoint& o, const HullPoint& a, const HullPoint& b)
{
    const float cross = (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    return cross <= 0.0f;
}

// Andrew's monotone chain over the sorted copy; returns the hull without the closing
// repeat of the first point.
std::vector<HullPoint> monotoneChain(std::vector<HullPoint>& sorted)
{
    std::sort(sorted.begin(), sorted.end(), lessPoint);
    const size_t count = sorted.size();
    std::vector<HullPoint> chain;
    chain.reserve(2 * count);
    for (size_t i = 0; i < count; ++i) {
        while (chain.size() >= 2 && notLeftTurn(chain[chain.size() - 2], chain.back(), sorted[i]))
            chain.pop_back();
        chain.push_back(sorted[i]);
    }
    const size_t lower = chain.size();
    for (size_t i = count - 1; i-- > 0;) {
        while (chain.size() > lower && notLeftTurn(chain[chain.size() - 2], chain.back(), sorted[i]))
            chain.pop_back();
        chain.push_back(sorted[i]);
    }
    chain.pop_back();
    return chain;
}

constexpr float MergeDistanceSquared = 0.001f;
// Points that merge lie less than 0.0317 apart on every axis: under 0.4 of a cell of 1/12,
// so the other point is in the same cell or the neighbour on the side of the nearer half.
constexpr double CellsPerUnit = 12.0;
constexpr double CellLimit = 1099511627776.0; // 2^40; clamping keeps neighbours neighbours

struct CellKey
{
    int64_t x, y, z;
    bool operator==(const CellKey& o) const { return x == o.x && y == o.y && z == o.z; }
};

struct CellKeyHash
{
    size_t operator()(const CellKey& k) const
    {
        uint64_t h = static_cast<uint64_t>(k.x) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<uint64_t>(k.y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
        h ^= static_cast<uint64_t>(k.z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
        return static_cast<size_t>(h);
    }
};

// The cell of v and the step (-1 or +1) towards the neighbour on the side of its nearer half.
inline int64_t cellOf(float v, int64_t& side)
{
    const double scaled = static_cast<double>(v) * CellsPerUnit;
    const double cell = std::floor(scaled);
    side = scaled - cell < 0.5 ? -1 : 1;
    return static_cast<int64_t>(std::clamp(cell, -CellLimit, CellLimit));
}

// Compacts the points that are not within the merge distance of an earlier kept point over
// the front of the array and returns their number. A grid of kept points gives the same
// answer as comparing with every kept point.
uint32_t mergeNearPoints(float* points, uint32_t count)
{
    std::unordered_map<CellKey, uint32_t, CellKeyHash> cells; // cell -> first kept point in it
    std::vector<uint32_t> nextInCell;                         // kept point -> next one in its cell
    nextInCell.reserve(count);
    cells.reserve(count);
    constexpr uint32_t None = 0xFFFFFFFFu;
    uint32_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
        const float x = points[3 * i], y = points[3 * i + 1], z = points[3 * i + 2];
        int64_t sx, sy, sz;
        const CellKey key{cellOf(x, sx), cellOf(y, sy), cellOf(z, sz)};
        bool near = false;
        for (int corner = 0; corner < 8 && !near; ++corner) {
            const CellKey cell{key.x + ((corner & 1) ? sx : 0), key.y + ((corner & 2) ? sy : 0),
                               key.z + ((corner & 4) ? sz : 0)};
            const auto found = cells.find(cell);
            if (found == cells.end())
                continue;
            for (uint32_t k = found->second; k != None && !near; k = nextInCell[k]) {
                const float* q = points + 3 * static_cast<size_t>(k);
                const float ex = x - q[0], ey = y - q[1], ez = z - q[2];
                near = ex * ex + ey * ey + ez * ez < MergeDistanceSquared;
            }
        }
        if (near)
            continue;
        float* slot = points + 3 * static_cast<size_t>(kept);
        slot[0] = x;
        slot[1] = y;
        slot[2] = z;
        const auto inserted = cells.try_emplace(key, kept);
        nextInCell.push_back(inserted.second ? None : inserted.first->second);
        inserted.first->second = kept;
        ++kept;
    }
    return kept;
}

// Calls fn(source, previous target, target) for each triangle of the face fan that starts
// at edge first; the walk is bounded by the edge count in case a face does not close.
template <typename Fn>
void fanFace(const btConvexHullComputer::Edge* first, int edgeCount, Fn&& fn)
{
    const int source = first->getSourceVertex();
    int previous = first->getTargetVertex();
    const btConvexHullComputer::Edge* edge = first->getNextEdgeOfFace();
    for (int steps = 0; steps < edgeCount && edge->getTargetVertex() != source; ++steps) {
        fn(source, previous, edge->getTargetVertex());
        previous = edge->getTargetVertex();
        edge = edge->getNextEdgeOfFace();
    }
}
} // namespace

namespace GeometryUtil
{
bool computeConvexHull2D(const float* points, uint32_t stride, uint32_t count, std::vector<uint32_t>& out)
{
    out.clear();
    if (count == 0)
        return true;
    if (points == nullptr) {
        LogManager::getInstance().printError("Error: computeConvexHull2D got no point array for %u points.\n", count);
        return false;
    }
    std::vector<HullPoint> sorted(count);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(points);
    uint32_t offset = 0;
    for (uint32_t i = 0; i < count; ++i, offset += stride) {
        float xy[2];
        std::memcpy(xy, bytes + offset, sizeof(xy)); // strides need not keep floats aligned
        sorted[i] = HullPoint{xy[0], xy[1], i};
    }
    const std::vector<HullPoint> hull = monotoneChain(sorted);
    out.reserve(hull.size());
    for (const HullPoint& p : hull)
        out.push_back(p.index);
    return true;
}

int32_t computeConvexHull2DPoints(const float* points, int32_t count, float* out)
{
    if (count < 1)
        return -1;
    if (points == nullptr || out == nullptr) {
        LogManager::getInstance().printError("Error: computeConvexHull2DPoints needs an input and an output array.\n");
        return -1;
    }
    std::vector<HullPoint> sorted(static_cast<size_t>(count));
    for (size_t i = 0; i < sorted.size(); ++i)
        sorted[i] = HullPoint{points[2 * i], points[2 * i + 1], 0};
    const std::vector<HullPoint> hull = monotoneChain(sorted);
    for (size_t i = 0; i < hull.size(); ++i) {
        out[2 * i] = hull[i].x;
        out[2 * i + 1] = hull[i].y;
    }
    return static_cast<int32_t>(hull.size());
}

bool computeMinAreaRectangle(const float* points, uint32_t count, float* corner, float* edges)
{
    if (points == nullptr || count == 0 || corner == nullptr || edges == nullptr) {
        LogManager::getInstance().printError("Error: computeMinAreaRectangle needs points and both output arrays.\n");
        if (corner != nullptr)
            corner[0] = corner[1] = 0.0f;
        if (edges != nullptr)
            edges[0] = edges[1] = edges[2] = edges[3] = 0.0f;
        return false;
    }
    float bestArea = 1e28f;
    float ux = 0.0f, uy = 0.0f, minAlong = 0.0f, maxAlong = 0.0f, minAcross = 0.0f, maxAcross = 0.0f;
    bool found = false;
    for (size_t i = 0; i < count; ++i) {
        const size_t j = i + 1 < count ? i + 1 : 0;
        const float dx = points[2 * j] - points[2 * i], dy = points[2 * j + 1] - points[2 * i + 1];
        const float length = std::sqrt(dx * dx + dy * dy);
        const float ex = dx / length, ey = dy / length;
        float lowAlong = 1e28f, highAlong = -1e28f, lowAcross = 1e28f, highAcross = -1e28f;
        for (size_t k = 0; k < count; ++k) {
            const float px = points[2 * k], py = points[2 * k + 1];
            const float along = ex * px + ey * py;
            const float across = ey * px - ex * py;
            lowAlong = std::min(lowAlong, along);
            highAlong = std::max(highAlong, along);
            lowAcross = std::min(lowAcross, across);
            highAcross = std::max(highAcross, across);
        }
        const float area = (highAlong - lowAlong) * (highAcross - lowAcross);
        if (area < bestArea) {
            bestArea = area;
            ux = ex, uy = ey;
            minAlong = lowAlong, maxAlong = highAlong, minAcross = lowAcross, maxAcross = highAcross;
            found = true;
        }
    }
    if (!found) {
        corner[0] = points[0];
        corner[1] = points[1];
        edges[0] = edges[1] = edges[2] = edges[3] = 0.0f;
        return false;
    }
    corner[0] = minAlong * ux + minAcross * uy;
    corner[1] = minAlong * uy - minAcross * ux;
    edges[0] = (maxAlong - minAlong) * ux;
    edges[1] = (maxAlong - minAlong) * uy;
    edges[2] = (maxAcross - minAcross) * uy;
    edges[3] = (maxAcross - minAcross) * -ux;
    return true;
}

bool computeConvexHull3D(float* points, int32_t count, float*& vertices, uint32_t& vertexCount,
                         int32_t*& triangles, uint32_t& triangleCount)
{
    vertices = nullptr;
    triangles = nullptr;
    vertexCount = 0;
    triangleCount = 0;
    if (count < 0 || (count > 0 && points == nullptr)) {
        LogManager::getInstance().printError("Error: computeConvexHull3D got %d points%s.\n", count,
                                             points == nullptr ? " and no array" : "");
        return false;
    }
    for (size_t i = 0; i < 3 * static_cast<size_t>(count); ++i)
        if (!std::isfinite(points[i])) {
            LogManager::getInstance().printError("Error: computeConvexHull3D got a non-finite coordinate (point %zu).\n",
                                                 i / 3);
            return false;
        }

    const uint32_t kept = mergeNearPoints(points, static_cast<uint32_t>(count));
    btConvexHullComputer computer;
    computer.compute(points, 12, static_cast<int>(kept), 0.0f, 0.0f);

    // The computer works on coordinates snapped to a grid of about 1/10000 of the extent
    // and reports its vertices on that grid; the kept points it names are exact.
    const int numVertices = computer.vertices.size();
    vertices = new float[3 * static_cast<size_t>(numVertices)];
    for (int i = 0; i < numVertices; ++i) {
        const int source = i < computer.original_vertex_index.size() ? computer.original_vertex_index[i] : -1;
        float* out = vertices + 3 * static_cast<size_t>(i);
        if (source >= 0 && static_cast<uint32_t>(source) < kept) {
            std::memcpy(out, points + 3 * static_cast<size_t>(source), 3 * sizeof(float));
        } else {
            const btVector3& v = computer.vertices[i];
            out[0] = static_cast<float>(v.x());
            out[1] = static_cast<float>(v.y());
            out[2] = static_cast<float>(v.z());
        }
    }
    vertexCount = static_cast<uint32_t>(numVertices);

    const int edgeCount = computer.edges.size();
    size_t numTriangles = 0;
    for (int f = 0; f < computer.faces.size(); ++f)
        fanFace(&computer.edges[computer.faces[f]], edgeCount, [&](int, int, int) { ++numTriangles; });
    triangles = new int32_t[3 * numTriangles];
    size_t written = 0;
    for (int f = 0; f < computer.faces.size(); ++f)
        fanFace(&computer.edges[computer.faces[f]], edgeCount, [&](int a, int b, int c) {
            triangles[written++] = a;
            triangles[written++] = b;
            triangles[written++] = c;
        });
    triangleCount = static_cast<uint32_t>(numTriangles);
    return true;
}
} // namespace GeometryUtil
