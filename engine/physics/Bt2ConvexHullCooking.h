#pragma once

// Convex hulls for the convex shapes: the corners of Bullet's shrunk hull, with the mass
// properties of the exact hull. Bullet is included here, so only the physics folder's
// sources (and tests) include this.
#include <LinearMath/btVector3.h>

#include <cstdint>
#include <memory>
#include <vector>

class btConvexHullComputer;
class TriangleSet;

namespace Bt2ConvexHullCooking
{
struct Hull
{
    uint32_t pointCount = 0;
    // Aligned, and handed to the shape that is made over them.
    std::unique_ptr<btVector3[]> points;
    float margin = 0.0f;
    float volume = 0.0f;
    float centerOfMass[3] = {};
    // Per unit mass about the shape's origin, row by row.
    float inertia[9] = {};
};

// False when fewer than 4 corners remain. A flat hull has volume 0, its points' mean as
// centre and no inertia.
bool build(uint32_t pointCount, const float* points, Hull& out);
// The indices of the points build keeps, in order: a point closer than about 0.0316 to one
// kept before it is dropped.
std::vector<uint32_t> keptPoints(uint32_t pointCount, const float* points);
// All vertex positions of a set with positions and at least 3 vertices.
bool buildFromTriangleSet(const TriangleSet& set, Hull& out);
// The positions as 3 floats per vertex; false for a set without them or with fewer than 3.
bool copyPositions(const TriangleSet& set, std::unique_ptr<float[]>& out, uint32_t& count);
// Leaves only the vertices that are corners of some face outline.
void pruneHullVertices(btConvexHullComputer& hull);
} // namespace Bt2ConvexHullCooking
