// Matrix products, point transforms, inverses and frustum box culling against the same
// work written with Eigen.
#include "base/math/Frustum.h"
#include "base/math/MathUtil.h"

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
using EigenMat4 = Eigen::Matrix<float, 4, 4, Eigen::RowMajor>;
// Products are taken over neighbouring pairs, so 1024 matrices give 1023 products; the inverses
// use all 1024.
constexpr size_t MatrixCount = 1024;
constexpr size_t PointCount = 1 << 16;

// One generator feeds the matrices, points and boxes. Each list is filled on first use, so its
// values depend on which benchmarks ran before, but an engine benchmark and its Eigen counterpart
// in the same run share the same list.
std::mt19937& rng()
{
    static std::mt19937 engine(11);
    return engine;
}

float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng()); }

// Builds a rotation from a normalized random quaternion, scales it uniformly by 0.5 to 2 and puts
// the translation in the fourth row. The last column stays 0, 0, 0, 1 from the identity, as the
// affine functions need. The determinant of the upper 3x3 is the scale cubed, 0.125 to 8, so every
// matrix can be inverted.
Matrix44 randomAffine()
{
    const Eigen::Quaternionf q =
        Eigen::Quaternionf(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)).normalized();
    EigenMat4 e = EigenMat4::Identity();
    e.topLeftCorner<3, 3>() = q.toRotationMatrix().transpose() * uniform(0.5f, 2.0f);
    e.block<1, 3>(3, 0) = Eigen::RowVector3f(uniform(-50, 50), uniform(-50, 50), uniform(-50, 50));
    Matrix44 m;
    // Writes the 16 floats straight into the engine matrix, row by row.
    Eigen::Map<EigenMat4>(m.m) = e;
    return m;
}

// Built once and kept, so generating the data falls outside the timed loops as long as the first
// call is made before them.
const std::vector<Matrix44>& matrices()
{
    static const std::vector<Matrix44> list = [] {
        std::vector<Matrix44> v(MatrixCount);
        for (Matrix44& m : v)
            m = randomAffine();
        return v;
    }();
    return list;
}

const std::vector<Vector3>& points()
{
    static const std::vector<Vector3> list = [] {
        std::vector<Vector3> v(PointCount);
        for (Vector3& p : v)
            p.set(uniform(-100, 100), uniform(-100, 100), uniform(-100, 100));
        return v;
    }();
    return list;
}

void BM_MultiplyMatrix(benchmark::State& state)
{
    const std::vector<Matrix44>& in = matrices();
    std::vector<Matrix44> out(MatrixCount);
    for (auto _ : state) {
        // Stops one short because each product reads in[i + 1]; the last element of out is never
        // written.
        for (size_t i = 0; i + 1 < MatrixCount; ++i)
            MathUtil::multiplyMatrix(out[i], in[i], in[i + 1]);
        // Lets the address of the results escape, so that the ClobberMemory after it forces the
        // stores to be made.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(MatrixCount - 1));
}

void BM_EigenMultiplyMatrix(benchmark::State& state)
{
    std::vector<EigenMat4> in(MatrixCount), out(MatrixCount);
    for (size_t i = 0; i < MatrixCount; ++i)
        in[i] = Eigen::Map<const EigenMat4>(matrices()[i].m);
    for (auto _ : state) {
        // The factors are swapped against the engine call. There the second argument is applied
        // first, as viewProjection() shows with projection and view, and for row vectors the
        // matrix applied first stands on the left. noalias() writes into out without a temporary.
        for (size_t i = 0; i + 1 < MatrixCount; ++i)
            out[i].noalias() = in[i + 1] * in[i];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(MatrixCount - 1));
}

void BM_MultiplyAffineMatrix(benchmark::State& state)
{
    const std::vector<Matrix44>& in = matrices();
    std::vector<Matrix44> out(MatrixCount);
    for (auto _ : state) {
        // Valid for these inputs because randomAffine() leaves the last column at 0, 0, 0, 1.
        for (size_t i = 0; i + 1 < MatrixCount; ++i)
            MathUtil::multiplyAffineMatrix(out[i], in[i], in[i + 1]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(MatrixCount - 1));
}

void BM_EigenMultiplyAffine(benchmark::State& state)
{
    // Column-vector transforms: the engine's row-vector matrix is the transpose.
    std::vector<Eigen::Affine3f> in(MatrixCount), out(MatrixCount);
    for (size_t i = 0; i < MatrixCount; ++i)
        in[i].matrix() = Eigen::Map<const EigenMat4>(matrices()[i].m).transpose();
    for (auto _ : state) {
        // Transposing a product reverses its factors, so with the transposed inputs the order is
        // the same as in the engine call, unlike in BM_EigenMultiplyMatrix.
        for (size_t i = 0; i + 1 < MatrixCount; ++i)
            out[i] = in[i] * in[i + 1];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(MatrixCount - 1));
}

void BM_InvertAffineMatrix(benchmark::State& state)
{
    const std::vector<Matrix44>& in = matrices();
    std::vector<Matrix44> out(MatrixCount);
    for (auto _ : state) {
        // The return value is consumed for each matrix, so the compiler can't discard the work
        // that produces it.
        for (size_t i = 0; i < MatrixCount; ++i)
            benchmark::DoNotOptimize(MathUtil::invertAffineMatrix(out[i], in[i]));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(MatrixCount));
}

void BM_EigenInvertAffine(benchmark::State& state)
{
    std::vector<Eigen::Affine3f> in(MatrixCount), out(MatrixCount);
    for (size_t i = 0; i < MatrixCount; ++i)
        in[i].matrix() = Eigen::Map<const EigenMat4>(matrices()[i].m).transpose();
    for (auto _ : state) {
        // The Affine hint makes Eigen invert the 3x3 part in full. Isometry would merely transpose
        // it, which is wrong for matrices scaled by 0.5 to 2.
        for (size_t i = 0; i < MatrixCount; ++i)
            out[i] = in[i].inverse(Eigen::Affine);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(MatrixCount));
}

void BM_InvertMatrix(benchmark::State& state)
{
    const std::vector<Matrix44>& in = matrices();
    std::vector<Matrix44> out(MatrixCount);
    for (auto _ : state) {
        // The general inverse runs on the same affine matrices, so its time can be set directly
        // against BM_InvertAffineMatrix.
        for (size_t i = 0; i < MatrixCount; ++i)
            benchmark::DoNotOptimize(MathUtil::invertMatrix(out[i], in[i]));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(MatrixCount));
}

void BM_EigenInvertMatrix(benchmark::State& state)
{
    std::vector<EigenMat4> in(MatrixCount), out(MatrixCount);
    for (size_t i = 0; i < MatrixCount; ++i)
        in[i] = Eigen::Map<const EigenMat4>(matrices()[i].m);
    for (auto _ : state) {
        // Here the matrices keep the engine's layout: inverting a transpose gives the transpose of
        // the inverse, so no conversion is needed.
        for (size_t i = 0; i < MatrixCount; ++i)
            out[i] = in[i].inverse();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(MatrixCount));
}

void BM_TransformPoints(benchmark::State& state)
{
    const Matrix44 m = matrices()[0];
    std::vector<Vector3> out(PointCount);
    for (auto _ : state) {
        MathUtil::transformPoints(out.data(), m, points().data(), PointCount);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(PointCount));
    // Counts the bytes read and the bytes written, hence the factor of 2. With 12-byte vectors
    // that is 1572864 bytes an iteration.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(2 * PointCount * sizeof(Vector3)));
}

void BM_EigenTransformPoints(benchmark::State& state)
{
    Eigen::Affine3f t;
    t.matrix() = Eigen::Map<const EigenMat4>(matrices()[0].m).transpose();
    // Views the engine's point array as a 3 x N matrix with one point in each column, without
    // copying. This holds only while Vector3 is exactly three packed floats.
    const Eigen::Map<const Eigen::Matrix3Xf> in(&points()[0].x, 3, PointCount);
    Eigen::Matrix3Xf out(3, PointCount);
    for (auto _ : state) {
        // Multiplying by an affine transform treats each column as a point with w = 1, so the
        // translation is added too.
        out.noalias() = t * in;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(PointCount));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(2 * PointCount * sizeof(Vector3)));
}

struct Box
{
    Vector3 center, halfExtents;
};

// Centers reach 200 units either way on each axis and half extents run from 0.5 to 10, so no box
// is empty or inverted.
const std::vector<Box>& boxes()
{
    static const std::vector<Box> list = [] {
        std::vector<Box> v(PointCount);
        for (Box& b : v) {
            b.center.set(uniform(-200, 200), uniform(-200, 200), uniform(-200, 200));
            b.halfExtents.set(uniform(0.5f, 10), uniform(0.5f, 10), uniform(0.5f, 10));
        }
        return v;
    }();
    return list;
}

Matrix44 viewProjection()
{
    // The vertical half angle is 0.5 radians, so y is about 1.83, and the 1.5 aspect ratio makes
    // the horizontal scale about 1.22. Depth maps to -1 at the near plane and 1 at the far plane:
    // at z = -0.25 the clip z is -0.25 and w is 0.25.
    const float n = 0.25f, f = 500.0f, y = 1.0f / std::tan(0.5f);
    const Matrix44 projection(y / 1.5f, 0, 0, 0, 0, y, 0, 0, 0, 0, -(f + n) / (f - n), -1, 0, 0, -2 * f * n / (f - n),
                              0);
    Matrix44 view, vp;
    MathUtil::buildViewMatrix(view, Vector3(10, 20, 30), Vector3(0.3f, -0.2f, -1), Vector3(0, 1, 0));
    // With projection first and view second, a point goes through the view matrix before the
    // projection.
    MathUtil::multiplyMatrix(vp, projection, view);
    return vp;
}

void BM_FrustumBoxes(benchmark::State& state)
{
    const Frustum frustum(viewProjection());
    const std::vector<Box>& list = boxes();
    for (auto _ : state) {
        uint32_t visible = 0;
        // intersectsBox adds 0 or 1, and the sum is what keeps the calls from being optimized
        // away.
        for (const Box& b : list)
            visible += frustum.intersectsBox(b.center, b.halfExtents);
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(list.size()));
}

void BM_EigenFrustumBoxes(benchmark::State& state)
{
    const Frustum frustum(viewProjection());
    Eigen::Matrix<float, 6, 3> normals;
    Eigen::Matrix<float, 6, 1> distances;
    // Takes the planes from the engine's own Frustum, so both versions test against the same six.
    for (int i = 0; i < 6; ++i) {
        const Plane& p = frustum.getPlane(i);
        normals.row(i) << p.nx, p.ny, p.nz;
        distances(i) = p.d;
    }
    // Computed once outside the loop, since the planes don't change from box to box.
    const Eigen::Matrix<float, 6, 3> absNormals = normals.cwiseAbs();
    const std::vector<Box>& list = boxes();
    for (auto _ : state) {
        uint32_t visible = 0;
        for (const Box& b : list) {
            const Eigen::Vector3f c(b.center.x, b.center.y, b.center.z);
            const Eigen::Vector3f e(b.halfExtents.x, b.halfExtents.y, b.halfExtents.z);
            // A box counts when, for every plane, the signed distance of its center plus its reach
            // along the normal is above 0. For normal (1, 0, 0) and distance 0, a center at x = -3
            // with half extent 5 gives 2 and passes; with half extent 2 it gives -1 and fails. All
            // six planes are evaluated at once.
            visible += ((normals * c + distances + absNormals * e).array() > 0.0f).all();
        }
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(list.size()));
}

void BM_FrustumSpheres(benchmark::State& state)
{
    const Frustum frustum(viewProjection());
    const std::vector<Box>& list = boxes();
    for (auto _ : state) {
        uint32_t visible = 0;
        // Reuses the boxes as spheres, with the x half extent as the radius, so the centers are
        // the same as in the box tests.
        for (const Box& b : list)
            visible += frustum.intersectsSphere(b.center, b.halfExtents.x);
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(list.size()));
}
} // namespace

// Registration order is the order of the report, so each engine benchmark stands right before its
// Eigen counterpart. The sphere test at the end has none.
BENCHMARK(BM_MultiplyMatrix);
BENCHMARK(BM_EigenMultiplyMatrix);
BENCHMARK(BM_MultiplyAffineMatrix);
BENCHMARK(BM_EigenMultiplyAffine);
BENCHMARK(BM_InvertAffineMatrix);
BENCHMARK(BM_EigenInvertAffine);
BENCHMARK(BM_InvertMatrix);
BENCHMARK(BM_EigenInvertMatrix);
BENCHMARK(BM_TransformPoints);
BENCHMARK(BM_EigenTransformPoints);
BENCHMARK(BM_FrustumBoxes);
BENCHMARK(BM_EigenFrustumBoxes);
BENCHMARK(BM_FrustumSpheres);
