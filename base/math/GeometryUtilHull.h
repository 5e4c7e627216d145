#pragma once

#include <cstdint>
#include <vector>

// Convex hulls in 2D and 3D and the minimum-area rectangle around a convex polygon.
// Stateless: every call allocates its own scratch memory, so calls on different data may
// run on any threads at once.
namespace GeometryUtil
{
// Monotone-chain hull of count 2D points, point i read at byte offset i * stride (32-bit
// arithmetic) from points. out is replaced by the hull's point indices, counter-clockwise
// (x right, y up) from the point of smallest x (smallest y among those); only strict
// turns remain, so points on edges and repeated points drop out. One point gives an
// empty list, two or more coincident points give two entries. False, with a log line and
// out empty, for a null array with points.
bool computeConvexHull2D(const float* points, uint32_t stride, uint32_t count, std::vector<uint32_t>& out);

// The same hull of packed (x, y) points, written as points to out (room for count points;
// out may be points itself). Returns the number of hull points, or -1 when count is below
// 1 or an array is null.
int32_t computeConvexHull2DPoints(const float* points, int32_t count, float* out);

// Smallest rectangle around a convex polygon (packed (x, y) points in boundary order)
// with one side along a polygon edge; on equal areas the earliest edge wins. The
// rectangle is corner + s * E1 + t * E2 for s, t in [0, 1], with edges = (E1.x, E1.y,
// E2.x, E2.y). When no edge has a direction (all points coincident, non-finite input) the
// result is a zero-size rectangle at the first point and the call returns false; no
// points or null arrays give a log line, zeros where there is room, and false.
bool computeMinAreaRectangle(const float* points, uint32_t count, float* corner, float* edges);

// 3D hull of count (x, y, z) points. Points closer than sqrt(0.001) to an earlier kept
// point are dropped first: the kept points are compacted, in input order, over the front
// of points. The hull comes from Bullet's convex hull computer: vertices (3 floats each,
// new[]) in its order, and its faces fanned into triangles (3 ints each, new[]) around
// each face's first corner, counter-clockwise seen from outside. Degenerate input keeps
// what the computer makes of it (two points: no triangles; a flat set: both sides). The
// caller releases both arrays with delete[]. False, with a log line, null arrays and zero
// counts, for a negative count, a null array with points or a non-finite coordinate
// (points then stay untouched).
bool computeConvexHull3D(float* points, int32_t count, float*& vertices, uint32_t& vertexCount,
                         int32_t*& triangles, uint32_t& triangleCount);
} // namespace GeometryUtil
