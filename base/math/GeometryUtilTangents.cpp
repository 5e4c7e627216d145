/*
 * Builds tangent frames in three passes: check the arrays and indices, add each triangle's texture
 * directions to its corners, then turn the sums into a unit tangent and a sign per vertex. One
 * template does the work for both index widths. Its scratch sums live for one call, and output
 * receives computed frames in the last pass alone.
 */
#include "base/math/GeometryUtilTangents.h"

#include "base/log/LogManager.h"

#include <cmath>
#include <vector>

namespace
{
struct Double3
{
    double x, y, z;

    Double3 operator+(const Double3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Double3 operator-(const Double3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Double3 operator*(double s) const { return {x * s, y * s, z * s}; }
    double dot(const Double3& o) const { return x * o.x + y * o.y + z * o.z; }
    Double3 cross(const Double3& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
};

inline Double3 load(const float* p, size_t i) { return {p[3 * i], p[3 * i + 1], p[3 * i + 2]}; }

// Fills the output on the failure paths. With no vertices it writes nothing, so a null output is
// acceptable then.
void writeDefaultFrames(uint32_t vertexCount, float* output)
{
    for (size_t v = 0; v < vertexCount; ++v) {
        output[4 * v] = 1.0f;
        output[4 * v + 1] = 0.0f;
        output[4 * v + 2] = 0.0f;
        output[4 * v + 3] = 1.0f;
    }
}

template <typename Index>
bool computeTangents(const char* function, uint32_t vertexCount, const float* positions, const float* normals,
                     const float* texCoords, uint32_t triangleCount, const Index* indices, float* output)
{
    if ((vertexCount > 0 && (output == nullptr || positions == nullptr || normals == nullptr || texCoords == nullptr)) ||
        (triangleCount > 0 && indices == nullptr)) {
        LogManager::getInstance().printError("Error: %s needs positions, normals, texture coordinates, indices and "
                                             "an output array.\n",
                                             function);
        if (output != nullptr)
            writeDefaultFrames(vertexCount, output);
        return false;
    }
    const size_t indexCount = 3 * static_cast<size_t>(triangleCount);
    // All indices are checked before the first sum, since they address the vertex arrays and both
    // sum vectors unchecked afterwards.
    for (size_t i = 0; i < indexCount; ++i)
        if (indices[i] >= vertexCount) {
            LogManager::getInstance().printError("Error: %s: index %u at position %zu is not below the vertex "
                                                 "count %u.\n",
                                                 function, static_cast<uint32_t>(indices[i]), i, vertexCount);
            writeDefaultFrames(vertexCount, output);
            return false;
        }

    std::vector<Double3> tan1(vertexCount, Double3{0, 0, 0});
    std::vector<Double3> tan2(vertexCount, Double3{0, 0, 0});
    for (size_t i = 0; i < indexCount; i += 3) {
        const size_t i0 = indices[i], i1 = indices[i + 1], i2 = indices[i + 2];
        const double u0 = texCoords[2 * i0], v0 = texCoords[2 * i0 + 1];
        const double s1 = texCoords[2 * i1] - u0, t1 = texCoords[2 * i1 + 1] - v0;
        const double s2 = texCoords[2 * i2] - u0, t2 = texCoords[2 * i2 + 1] - v0;
        // Twice the signed area in texture space, negative for mirrored triangles. It becomes a
        // divisor, so values up to 1e-8 in size are skipped.
        const double det = s1 * t2 - s2 * t1;
        if (std::fabs(det) <= 1e-8)
            continue;
        const double r = 1.0 / det;
        const Double3 p0 = load(positions, i0);
        const Double3 e1 = load(positions, i1) - p0, e2 = load(positions, i2) - p0;
        // Solves e1 = s1 T + t1 B and e2 = s2 T + t2 B for T (sdir) and B (tdir). Edges (2,0,0)
        // and (0,2,0) with texture steps (1,0) and (0,1) give det = 1, T = (2,0,0), B = (0,2,0).
        // The lengths are kept, so triangles with more stretched texture weigh more in the sums.
        const Double3 sdir = e1 * (t2 * r) - e2 * (t1 * r);
        const Double3 tdir = e2 * (s1 * r) - e1 * (s2 * r);
        for (size_t v : {i0, i1, i2}) {
            tan1[v] = tan1[v] + sdir;
            tan2[v] = tan2[v] + tdir;
        }
    }

    for (size_t v = 0; v < vertexCount; ++v) {
        const Double3 n = load(normals, v);
        const Double3& t = tan1[v];
        // Takes out the part of the sum along the normal; the result is exactly perpendicular when
        // n has unit length.
        const Double3 orthogonal = t - n * n.dot(t);
        const double lengthSquared = orthogonal.dot(orthogonal);
        // A remainder no longer than 0.0001 has no dependable direction, and dividing by its
        // length could mean dividing by zero.
        const Double3 tangent = lengthSquared > 1e-8 ? orthogonal * (1.0 / std::sqrt(lengthSquared)) : Double3{1, 0, 0};
        output[4 * v] = static_cast<float>(tangent.x);
        output[4 * v + 1] = static_cast<float>(tangent.y);
        output[4 * v + 2] = static_cast<float>(tangent.z);
        // The sign compares n x t with the summed v direction. For n = (0,0,1) and t = (1,0,0), n
        // x t is (0,1,0), so a v sum of (0,-1,0) gives -1. Zero sums give +1.
        output[4 * v + 3] = n.cross(t).dot(tan2[v]) < 0.0 ? -1.0f : 1.0f;
    }
    return true;
}
} // namespace

namespace GeometryUtil
{
// The pointer type selects the template's index width; the name passed along appears in its log
// lines.
bool computeTangents16(uint32_t vertexCount, const float* positions, const float* normals, const float* texCoords,
                       uint32_t triangleCount, const uint16_t* indices, float* output)
{
    return computeTangents("computeTangents16", vertexCount, positions, normals, texCoords, triangleCount, indices,
                           output);
}

bool computeTangents32(uint32_t vertexCount, const float* positions, const float* normals, const float* texCoords,
                       uint32_t triangleCount, const uint32_t* indices, float* output)
{
    return computeTangents("computeTangents32", vertexCount, positions, normals, texCoords, triangleCount, indices,
                           output);
}
} // namespace GeometryUtil
