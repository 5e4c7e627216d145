// Cooked collision data: triangle meshes with trees from Bullet's serialisation, convex
// hulls, and a shapes file whose mesh carries both kinds.

#include "tools/fuzz_seeds/FuzzSeeds.h"

#include "engine/scene/ShapesFileFormat.h"
#include "tests/engine/physics/CookedDataTestSupport.h"
#include "tests/engine/scene/ShapesFileTestSupport.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fuzzseeds
{
namespace
{
// The bytes come in by value, so the edit lands on a copy and the caller's mesh stays as cooked.
// Four bytes at treeOffset + 64 are overwritten in place, so they must already lie inside the
// buffer.
std::string recursiveTree(std::string bytes, size_t treeOffset)
{
    const int32_t recursive = 2;
    std::memcpy(bytes.data() + treeOffset + 64, &recursive, 4);
    return bytes;
}

// Bit k of corner c picks the sign on axis k, so c = 5 (binary 101) gives (0.46, -0.46, 0.46).
std::string cubeConvex()
{
    std::vector<float> points;
    for (int c = 0; c < 8; ++c)
        for (int k = 0; k < 3; ++k)
            points.push_back((c >> k & 1) != 0 ? 0.46f : -0.46f);
    const float center[3] = {0, 0, 0};
    // A solid cube of side 1 and mass 1 has a moment of 1/6 about each axis.
    const float inertia[9] = {1.0f / 6, 0, 0, 0, 1.0f / 6, 0, 0, 0, 1.0f / 6};
    return cookedtest::convexData(points, 0.04f, 1.0f, center, inertia);
}

// One indexed triangle set of 3 vertices with a unit-scale block of each kind.
std::string shapesFileWithCookedData(const std::string& mesh, const std::string& convex)
{
    shapestest::Bytes b;
    b.head("cooked", 20).f32({0, 0, 0, 1});
    b.u32(3).u32(1).u32(3).u32(0);
    b.u32(0).u32(3).u32(0).u32(3);
    b.u16(0).u16(1).u16(2).u16(0);
    b.f32({0, 0, 0, 1, 0, 0, 0, 0, 1});
    // This count must match the attachments written below, each one a key, a byte length and then
    // that many bytes.
    b.u32(2);
    b.u32(0).u32(static_cast<uint32_t>(mesh.size())).raw(mesh);
    b.u32(1u << ShapesFileFormat::AttachmentKeyFlagShift).u32(static_cast<uint32_t>(convex.size())).raw(convex);
    shapestest::Bytes file;
    file.u32(6).u32(1).raw(shapestest::record(ShapesFileFormat::RecordIndexedTriangleSet, b.data));
    return file.data;
}
} // namespace

void writeCollisionSeeds(Corpus& corpus)
{
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    cookedtest::gridMesh(4, vertices, indices);
    const std::string grid = cookedtest::cookedTriangleMesh(vertices, indices);
    corpus.add("cooked_triangle_mesh_fuzz", "grid.tm", grid);
    // vertices holds floats, three to a vertex, so 12 * size / 3 is 12 bytes per vertex: 75 floats
    // are 25 vertices and 300 bytes. The indices add two bytes each.
    corpus.add("cooked_triangle_mesh_fuzz", "grid_recursive.tm",
               recursiveTree(grid, 16 + 12 * vertices.size() / 3 + 2 * indices.size()));
    const std::vector<float> quad = {0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1};
    // Three 16-bit indices take 6 bytes, which is no multiple of four; the six of the next mesh
    // take 12.
    const std::string odd = cookedtest::cookedTriangleMesh(quad, {0, 2, 1});
    corpus.add("cooked_triangle_mesh_fuzz", "one_triangle_padded.tm", odd);
    corpus.add("cooked_triangle_mesh_fuzz", "two_triangles.tm", cookedtest::cookedTriangleMesh(quad, {0, 2, 1, 1, 2, 3}));

    const std::string cube = cubeConvex();
    corpus.add("cooked_convex_fuzz", "cube.cm", cube);
    corpus.add("cooked_convex_fuzz", "one_byte_long.cm", cube + '\0');

    corpus.add("shapes_file_fuzz", "cooked_attachments.shapes", shapesFileWithCookedData(odd, cube));
}
} // namespace fuzzseeds
