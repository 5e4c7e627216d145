/*
 * Checks the per-vertex tangent frames computed from positions, normals, texture coordinates and
 * triangle indices. A mesh goes through the tangents helper, which converts its indices to the
 * width under test, calls the matching function and returns four floats per vertex: a tangent
 * direction and a handedness of 1 or -1. The typed tests run once with 16-bit and once with 32-bit
 * indices, from single triangles with hand-worked results through a curved grid to meshes with
 * mirrored or degenerate textures. The last test calls both functions directly with bad input.
 */
#include "base/math/GeometryUtilTangents.h"

#include "../../support/LogCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace
{
using Frame = std::array<float, 4>;

// Three floats per vertex in positions and normals, two in texCoords, three indices per triangle.
// The vertex count comes from positions alone, so the other two vertex arrays must cover as many
// vertices.
struct Mesh
{
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<float> texCoords;
    std::vector<uint32_t> indices;
    uint32_t vertexCount() const { return static_cast<uint32_t>(positions.size() / 3); }
};

template <typename Index>
std::vector<Frame> tangents(const Mesh& mesh)
{
    const std::vector<Index> indices(mesh.indices.begin(), mesh.indices.end());
    // Filled with 7, a value no expected frame holds, so that a vertex left unwritten shows up.
    std::vector<float> out(4 * mesh.vertexCount(), 7.0f);
    bool ok;
    if constexpr (sizeof(Index) == 2)
        ok = GeometryUtil::computeTangents16(mesh.vertexCount(), mesh.positions.data(), mesh.normals.data(),
                                             mesh.texCoords.data(), static_cast<uint32_t>(indices.size() / 3),
                                             indices.data(), out.data());
    else
        ok = GeometryUtil::computeTangents32(mesh.vertexCount(), mesh.positions.data(), mesh.normals.data(),
                                             mesh.texCoords.data(), static_cast<uint32_t>(indices.size() / 3),
                                             indices.data(), out.data());
    EXPECT_TRUE(ok);
    std::vector<Frame> frames;
    for (uint32_t v = 0; v < mesh.vertexCount(); ++v)
        frames.push_back({out[4 * v], out[4 * v + 1], out[4 * v + 2], out[4 * v + 3]});
    return frames;
}

// A right triangle in the plane z = 0, facing +z, whose (u, v) equals (x, y). Its tangent is +x,
// and the normal crossed with it gives +y, the direction of v, hence handedness 1.
Mesh unitTriangle()
{
    return Mesh{{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1, 0, 0, 1, 0, 0, 1}, {0, 0, 1, 0, 0, 1}, {0, 1, 2}};
}

template <typename Index>
class GeometryUtilTangents : public ::testing::Test
{
};
using IndexTypes = ::testing::Types<uint16_t, uint32_t>;
TYPED_TEST_SUITE(GeometryUtilTangents, IndexTypes);

struct TriangleCase
{
    const char* name;
    Mesh mesh;
    Frame expected; // at every vertex
};

std::vector<TriangleCase> triangleCases()
{
    std::vector<TriangleCase> cases;
    cases.push_back({"Plain", unitTriangle(), {1, 0, 0, 1}});
    Mesh mirrored = unitTriangle();
    mirrored.texCoords[2] = -1; // u of the second vertex
    // u now falls along x, so the tangent is -x. Normal cross tangent is then -y while v still
    // rises along +y, which makes the handedness -1.
    cases.push_back({"MirroredU", mirrored, {-1, 0, 0, -1}});
    Mesh mirroredV = unitTriangle();
    mirroredV.texCoords[5] = -1; // v of the third vertex: same u direction, flipped v
    cases.push_back({"MirroredV", mirroredV, {1, 0, 0, -1}});
    Mesh equal = unitTriangle();
    equal.texCoords = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    cases.push_back({"EqualTexCoords", equal, {1, 0, 0, 1}});
    Mesh collinear = unitTriangle();
    // The edges in texture space are (1, 1) and (2, 2): determinant 1 * 2 - 1 * 2 = 0, so the
    // triangle gives no direction and the default (1, 0, 0, 1) remains.
    collinear.texCoords = {0, 0, 1, 1, 2, 2};
    cases.push_back({"CollinearTexCoords", collinear, {1, 0, 0, 1}});
    // A mirrored texture on a tiny area: skipped below |det| = 1e-8, used above it.
    Mesh tiny = unitTriangle();
    // Determinant -5e-5 * 5e-5 = -2.5e-9. Were it used, the result would be (-1, 0, 0, -1).
    tiny.texCoords = {0, 0, -5e-5f, 0, 0, 5e-5f};
    cases.push_back({"DeterminantBelowTheLimit", tiny, {1, 0, 0, 1}});
    Mesh small = unitTriangle();
    // Determinant -2e-4 * 2e-4 = -4e-8, four times the limit.
    small.texCoords = {0, 0, -2e-4f, 0, 0, 2e-4f};
    cases.push_back({"DeterminantAboveTheLimit", small, {-1, 0, 0, -1}});
    Mesh alongNormal = unitTriangle();
    // The tangent +x lies along the normal, so nothing of it is left at right angles to the
    // normal, and the default is expected.
    alongNormal.normals = {1, 0, 0, 1, 0, 0, 1, 0, 0};
    cases.push_back({"TangentAlongTheNormal", alongNormal, {1, 0, 0, 1}});
    Mesh rotated = unitTriangle();
    rotated.texCoords = {0, 0, 0, 1, -1, 0}; // u runs along -y
    cases.push_back({"RotatedTexture", rotated, {0, -1, 0, 1}});
    Mesh none = unitTriangle();
    none.indices.clear();
    cases.push_back({"NoTriangles", none, {1, 0, 0, 1}});
    return cases;
}

TYPED_TEST(GeometryUtilTangents, SingleTriangles)
{
    for (const TriangleCase& c : triangleCases()) {
        const std::vector<Frame> frames = tangents<TypeParam>(c.mesh);
        for (const Frame& f : frames)
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(f[k], c.expected[k], 1e-6f) << c.name << " component " << k;
    }
}

// A wavy height field z = h(x, y) over [0, 1]^2 with analytic unit normals, textured by
// an affine map (u, v) = A (x, y) + offset. Where A mirrors (det < 0) the handedness is -1.
Mesh wavyGrid(uint32_t size, const std::array<float, 4>& a)
{
    Mesh mesh;
    // Vertices go row by row, (size + 1) to a row, so (i, j) has number j * (size + 1) + i; the
    // index loop below depends on it.
    for (uint32_t j = 0; j <= size; ++j)
        for (uint32_t i = 0; i <= size; ++i) {
            const float x = float(i) / size, y = float(j) / size;
            const float z = 0.1f * std::sin(3 * x) * std::cos(2 * y);
            const float dzdx = 0.3f * std::cos(3 * x) * std::cos(2 * y), dzdy = -0.2f * std::sin(3 * x) * std::sin(2 * y);
            const float len = std::sqrt(dzdx * dzdx + dzdy * dzdy + 1);
            mesh.positions.insert(mesh.positions.end(), {x, y, z});
            mesh.normals.insert(mesh.normals.end(), {-dzdx / len, -dzdy / len, 1 / len});
            // The offset shifts all coordinates alike. Frames depend on their differences, so it
            // must not change the result.
            mesh.texCoords.insert(mesh.texCoords.end(), {a[0] * x + a[1] * y + 0.25f, a[2] * x + a[3] * y - 3});
        }
    for (uint32_t j = 0; j < size; ++j)
        for (uint32_t i = 0; i < size; ++i) {
            const uint32_t v = j * (size + 1) + i;
            mesh.indices.insert(mesh.indices.end(), {v, v + 1, v + size + 2, v, v + size + 2, v + size + 1});
        }
    return mesh;
}

TYPED_TEST(GeometryUtilTangents, FramesAreOrthonormalAndFollowTheTextureDirection)
{
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> entry(-2.0f, 2.0f);
    for (int round = 0; round < 8; ++round) {
        std::array<float, 4> a{entry(rng), entry(rng), entry(rng), entry(rng)};
        const float det = a[0] * a[3] - a[1] * a[2];
        // A nearly singular map has no dependable direction for u, so its round is skipped after
        // its four numbers are drawn.
        if (std::fabs(det) < 0.2f)
            continue;
        const Mesh mesh = wavyGrid(12, a);
        const std::vector<Frame> frames = tangents<TypeParam>(mesh);
        // dP/du in the x-y plane: the first column of A's inverse.
        const float ex = a[3] / det, ey = -a[2] / det;
        for (uint32_t v = 0; v < mesh.vertexCount(); ++v) {
            const Frame& f = frames[v];
            const float* n = &mesh.normals[3 * v];
            EXPECT_NEAR(f[0] * f[0] + f[1] * f[1] + f[2] * f[2], 1.0f, 1e-5f);
            EXPECT_NEAR(f[0] * n[0] + f[1] * n[1] + f[2] * n[2], 0.0f, 1e-5f);
            EXPECT_EQ(f[3], det > 0 ? 1.0f : -1.0f) << "round " << round;
            // The projection onto the plane follows dP/du (the surface is gentle).
            const float planar = (f[0] * ex + f[1] * ey) / (std::hypot(f[0], f[1]) * std::hypot(ex, ey));
            // Cosine 0.95 is about 18 degrees. The allowance is needed because the tangent is laid
            // into a plane tilted by slopes of up to 0.3.
            EXPECT_GT(planar, 0.95f) << "round " << round << " vertex " << v;
        }
    }
}

TYPED_TEST(GeometryUtilTangents, MirroredHalfFlipsOnlyItsVertices)
{
    // Two quads side by side; the right one's texture is mirrored in u, as on a symmetric
    // model whose halves share one texture. The seam vertices are split.
    Mesh mesh;
    const auto quad = [&mesh](float x0, float u0, float u1) {
        const uint32_t base = mesh.vertexCount();
        // Bit 0 of the corner picks the right edge and bit 1 the upper one, so corners 0 to 3 are
        // (x0, 0), (x0 + 1, 0), (x0, 1), (x0 + 1, 1).
        for (int corner = 0; corner < 4; ++corner) {
            const float x = x0 + float(corner & 1), y = float(corner >> 1);
            mesh.positions.insert(mesh.positions.end(), {x, y, 0});
            mesh.normals.insert(mesh.normals.end(), {0, 0, 1});
            mesh.texCoords.insert(mesh.texCoords.end(), {(corner & 1) ? u1 : u0, y});
        }
        mesh.indices.insert(mesh.indices.end(), {base, base + 1, base + 3, base, base + 3, base + 2});
    };
    quad(0, 0, 1);
    // u is 1 on both sides of the seam at x = 1, yet vertices 1 and 3 stay separate from 4 and 6,
    // since one vertex could not hold both handedness values.
    quad(1, 1, 0);
    const std::vector<Frame> frames = tangents<TypeParam>(mesh);
    for (uint32_t v = 0; v < 8; ++v) {
        const float expected = v < 4 ? 1.0f : -1.0f;
        EXPECT_EQ(frames[v], (Frame{expected, 0, 0, expected})) << v;
    }
}

TYPED_TEST(GeometryUtilTangents, VertexOfOnlyFlatTexturedTrianglesGetsTheDefault)
{
    // Vertex 3 is used only by a triangle whose texture coordinates are collinear; its
    // normal does not matter then. Vertices 0 and 1 keep what the first triangle gives.
    Mesh mesh = unitTriangle();
    mesh.texCoords[2] = -1; // the first triangle mirrored: (-1, 0, 0, -1)
    mesh.positions.insert(mesh.positions.end(), {0, 0, 1});
    mesh.normals.insert(mesh.normals.end(), {1, 0, 0});
    mesh.texCoords.insert(mesh.texCoords.end(), {-2, 0});
    // Texture coordinates (0, 0), (-1, 0), (-2, 0) have determinant 0, so this triangle adds
    // nothing to vertices 0 and 1 either.
    mesh.indices.insert(mesh.indices.end(), {0, 1, 3});
    const std::vector<Frame> frames = tangents<TypeParam>(mesh);
    for (uint32_t v = 0; v < 3; ++v)
        EXPECT_EQ(frames[v], (Frame{-1, 0, 0, -1})) << v;
    EXPECT_EQ(frames[3], (Frame{1, 0, 0, 1}));
}

TEST(GeometryUtilTangents, BadInputIsReported)
{
    test::LogCapture log;
    const Mesh mesh = unitTriangle();
    // Index 3 is one past the last of three vertices; 70000 below would not fit in 16 bits.
    const uint16_t bad16[3] = {0, 1, 3};
    const uint32_t bad32[3] = {0, 70000, 2};
    std::vector<float> out(12, 7.0f);
    EXPECT_FALSE(GeometryUtil::computeTangents16(3, mesh.positions.data(), mesh.normals.data(),
                                                 mesh.texCoords.data(), 1, bad16, out.data()));
    // On a bad index the whole output still holds default frames, with none of the 7s left.
    EXPECT_EQ(out, (std::vector<float>{1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1}));
    std::fill(out.begin(), out.end(), 7.0f);
    EXPECT_FALSE(GeometryUtil::computeTangents32(3, mesh.positions.data(), mesh.normals.data(),
                                                 mesh.texCoords.data(), 1, bad32, out.data()));
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_FALSE(GeometryUtil::computeTangents32(3, mesh.positions.data(), nullptr, mesh.texCoords.data(), 1,
                                                 bad32, out.data()));
    EXPECT_FALSE(GeometryUtil::computeTangents32(0, nullptr, nullptr, nullptr, 1, bad32, nullptr));
    // One error from each of the four failing calls.
    EXPECT_EQ(log.errors.size(), 4u);
}
} // namespace
