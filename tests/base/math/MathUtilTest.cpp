/*
 * Tests the matrix, least-squares and scalar functions of the engine, mostly with Eigen or a
 * formula written out in the test as the reference. Matrices act on row vectors, so a product that
 * applies b first is b x a in Eigen's terms, and the translation sits in row 3. Two helpers recur:
 * filled gives an output known contents, so that an element left unwritten, or written despite a
 * failure, shows up; withGarbageColumn shows whether an affine function really ignores the fourth
 * column. Where a function is also called with the same storage for input and output, the aliased
 * result is compared with the separate one.
 */
#include "base/math/MathUtil.h"

#include "MathTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace mathtest;

namespace
{
constexpr int RandomCases = 500;

// Garbage in the fourth column must never matter to the affine functions.
Matrix44 withGarbageColumn(Matrix44 m, Random& random)
{
    // Elements 3, 7, 11 and 15 are the fourth column in row-major order; m is a copy, so the
    // caller's matrix stays as it was.
    m.m[3] = random.uniform(-9, 9);
    m.m[7] = random.uniform(-9, 9);
    m.m[11] = random.uniform(-9, 9);
    m.m[15] = random.uniform(-9, 9);
    return m;
}

// Callers pick a value that differs from the right answer: a 7 left in the fourth column cannot be
// taken for the expected 0 or 1.
Matrix44 filled(float value)
{
    Matrix44 m;
    for (float& e : m.m)
        e = value;
    return m;
}
} // namespace

TEST(MathUtilMatrix, MultiplyMatchesEigenAndAppliesTheThirdArgumentFirst)
{
    Random random(1);
    for (int i = 0; i < RandomCases; ++i) {
        const Matrix44 a = fromEigen(random.general(-4, 4));
        const Matrix44 b = fromEigen(random.general(-4, 4));
        Matrix44 r;
        MathUtil::multiplyMatrix(r, a, b);
        ASSERT_TRUE(matricesNear(toEigen(r), toEigen(b) * toEigen(a), 1e-5f));

        const Eigen::RowVector4f p(random.uniform(-5, 5), random.uniform(-5, 5), random.uniform(-5, 5), 1.0f);
        // The row vector meets b first and a second, which is what the argument order (r, a, b)
        // stands for.
        ASSERT_TRUE((p * toEigen(r)).isApprox((p * toEigen(b)) * toEigen(a), 1e-4f));

        // Results may alias either input.
        Matrix44 aliasA = a, aliasB = b;
        // Writing into an input must not disturb elements that are still to be read, so an
        // in-place product without temporaries would fail here.
        MathUtil::multiplyMatrix(aliasA, aliasA, b);
        MathUtil::multiplyMatrix(aliasB, a, aliasB);
        ASSERT_EQ(aliasA, r);
        ASSERT_EQ(aliasB, r);
    }
}

TEST(MathUtilMatrix, MultiplyByIdentityGivesTheOtherOperand)
{
    Random random(2);
    const Matrix44 a = fromEigen(random.general(-4, 4));
    const Matrix44 identity;
    Matrix44 r;
    MathUtil::multiplyMatrix(r, a, identity);
    EXPECT_EQ(r, a);
    MathUtil::multiplyMatrix(r, identity, a);
    EXPECT_EQ(r, a);
}

TEST(MathUtilMatrix, AffineMultiplyIgnoresTheFourthColumn)
{
    Random random(3);
    for (int i = 0; i < RandomCases; ++i) {
        const Matrix44 parent = fromEigen(random.affine());
        const Matrix44 local = fromEigen(random.affine());
        Matrix44 world = filled(7.0f);
        MathUtil::multiplyAffineMatrix(world, withGarbageColumn(parent, random), withGarbageColumn(local, random));
        ASSERT_TRUE(matricesNear(toEigen(world), toEigen(local) * toEigen(parent), 1e-5f));
        ASSERT_EQ(world.m[3], 0.0f);
        ASSERT_EQ(world.m[7], 0.0f);
        ASSERT_EQ(world.m[11], 0.0f);
        ASSERT_EQ(world.m[15], 1.0f);

        Matrix44 full;
        MathUtil::multiplyMatrix(full, parent, local);
        // With clean fourth columns the general product has to agree, which ties the two functions
        // to one argument order: parent second, local third.
        ASSERT_TRUE(matricesNear(toEigen(world), toEigen(full), 1e-6f));
    }
}

// The affine product element by element, in the documented order of operations: the
// row kernel must give the same bits, also when the result aliases an input and for
// values that are not finite.
TEST(MathUtilMatrix, AffineMultiplyGivesTheBitsOfTheElementFormula)
{
    const auto reference = [](const Matrix44& a, const Matrix44& b) {
        Matrix44 r;
        for (int row = 0; row < 4; ++row)
            for (int c = 0; c < 3; ++c) {
                // Float addition is not associative, so the three products are summed from left to
                // right and the translation is added last, for row 3 only. The fourth column of a
                // and b is never read.
                float v = b.m[4 * row] * a.m[c] + b.m[4 * row + 1] * a.m[4 + c] + b.m[4 * row + 2] * a.m[8 + c];
                if (row == 3)
                    v += a.m[12 + c];
                r.m[4 * row + c] = v;
            }
        r.m[3] = r.m[7] = r.m[11] = 0.0f;
        r.m[15] = 1.0f;
        return r;
    };
    // Comparing bytes lets a NaN match the same NaN, which float equality would reject, and tells
    // -0 from 0.
    const auto sameBits = [](const Matrix44& x, const Matrix44& y) { return std::memcmp(x.m, y.m, sizeof(x.m)) == 0; };
    Random random(31);
    for (int i = 0; i < RandomCases; ++i) {
        Matrix44 a = withGarbageColumn(fromEigen(random.general(-1000, 1000)), random);
        Matrix44 b = withGarbageColumn(fromEigen(random.general(-1000, 1000)), random);
        // Ten rounds get special values at changing places: i = 51 puts the NaN into a.m[3], in
        // the ignored column, and the infinity into b.m[1], from where it spreads into row 0 of
        // the result.
        if (i % 50 == 1) {
            a.m[i % 16] = std::numeric_limits<float>::quiet_NaN();
            b.m[(i / 3) % 16] = std::numeric_limits<float>::infinity();
        }
        const Matrix44 expected = reference(a, b);
        Matrix44 r;
        MathUtil::multiplyAffineMatrix(r, a, b);
        ASSERT_TRUE(sameBits(r, expected)) << i;
        Matrix44 aliasA = a, aliasB = b;
        MathUtil::multiplyAffineMatrix(aliasA, aliasA, b);
        MathUtil::multiplyAffineMatrix(aliasB, a, aliasB);
        ASSERT_TRUE(sameBits(aliasA, expected)) << i;
        ASSERT_TRUE(sameBits(aliasB, expected)) << i;
    }
}

TEST(MathUtilMatrix, AffineInverseMatchesEigen)
{
    Random random(4);
    for (int i = 0; i < RandomCases; ++i) {
        const Mat4 e = random.affine();
        Matrix44 inverse = filled(7.0f);
        ASSERT_TRUE(MathUtil::invertAffineMatrix(inverse, withGarbageColumn(fromEigen(e), random)));
        ASSERT_TRUE(matricesNear(toEigen(inverse), e.inverse(), 1e-4f));
        ASSERT_EQ(inverse.m[3], 0.0f);
        ASSERT_EQ(inverse.m[7], 0.0f);
        ASSERT_EQ(inverse.m[11], 0.0f);
        ASSERT_EQ(inverse.m[15], 1.0f);
    }
}

TEST(MathUtilMatrix, AffineInverseOfATranslationNegatesIt)
{
    Matrix44 t;
    t.setTranslation(Vector3(3, -4, 5.5f));
    Matrix44 inverse;
    ASSERT_TRUE(MathUtil::invertAffineMatrix(inverse, t));
    Matrix44 expected;
    expected.setTranslation(Vector3(-3, 4, -5.5f));
    EXPECT_EQ(inverse, expected);
}

TEST(MathUtilMatrix, SingularInversesFailAndLeaveTheOutputUntouched)
{
    const Matrix44 sentinel = filled(42.0f);
    struct Case
    {
        const char* name;
        Matrix44 m;
        // The two flags differ for a matrix whose affine part is fine while its full determinant
        // is 0.
        bool affineInvertible;
        bool generalInvertible;
    };
    Matrix44 zeroRow;
    zeroRow.setRow(1, Vector3(0, 0, 0));
    Matrix44 equalRows = Matrix44(1, 2, 3, 0, 1, 2, 3, 0, 0, 0, 1, 0, 5, 6, 7, 1);
    // The two scales bracket the determinant limit: 1e-13 cubed is 1e-39 and counts as singular,
    // 1e-11 cubed is 1e-33 and is still inverted.
    Matrix44 tiny(1e-13f, 0, 0, 0, 0, 1e-13f, 0, 0, 0, 0, 1e-13f, 0, 0, 0, 0, 1);
    Matrix44 small(1e-11f, 0, 0, 0, 0, 1e-11f, 0, 0, 0, 0, 1e-11f, 0, 0, 0, 0, 1);
    Matrix44 flatW; // affine part fine, but the fourth column is zero
    flatW.m[15] = 0.0f;
    const Case cases[] = {
        {"zero row", zeroRow, false, false},
        {"equal rows", equalRows, false, false},
        {"determinant 1e-39", tiny, false, false},
        {"determinant 1e-33", small, true, true},
        {"zero fourth column", flatW, true, false},
    };
    for (const Case& c : cases) {
        Matrix44 out = sentinel;
        EXPECT_EQ(MathUtil::invertAffineMatrix(out, c.m), c.affineInvertible) << c.name;
        if (!c.affineInvertible) {
            EXPECT_EQ(out, sentinel) << c.name;
        }
        out = sentinel;
        EXPECT_EQ(MathUtil::invertMatrix(out, c.m), c.generalInvertible) << c.name;
        if (!c.generalInvertible) {
            EXPECT_EQ(out, sentinel) << c.name;
        }
    }

    Matrix44 out;
    ASSERT_TRUE(MathUtil::invertAffineMatrix(out, small));
    EXPECT_FLOAT_EQ(out.m[0], 1e11f);

    Matrix44 nan = Matrix44();
    nan.m[5] = std::numeric_limits<float>::quiet_NaN();
    out = sentinel;
    // A NaN determinant has to count as singular. A test such as |det| < limit is false for NaN
    // and would let it through, so the check has to be phrased for acceptance.
    EXPECT_FALSE(MathUtil::invertMatrix(out, nan));
    EXPECT_EQ(out, sentinel);
}

TEST(MathUtilMatrix, GeneralInverseMatchesEigen)
{
    Random random(5);
    int checked = 0;
    while (checked < RandomCases) {
        const Mat4 e = random.general(-3, 3);
        // Nearly singular matrices would magnify rounding beyond the tolerance, so small
        // determinants are drawn again; checked counts just the accepted ones.
        if (std::fabs(e.determinant()) < 0.5f)
            continue;
        ++checked;
        Matrix44 inverse;
        ASSERT_TRUE(MathUtil::invertMatrix(inverse, fromEigen(e)));
        ASSERT_TRUE(matricesNear(toEigen(inverse), e.inverse(), 1e-3f));
        ASSERT_TRUE(matricesNear(toEigen(inverse) * e, Mat4::Identity(), 1e-4f));
    }

    // A perspective projection (fourth column not 0, 0, 0, 1) and its use for unprojecting.
    const float n = 0.25f, f = 1000.0f;
    // Row 2 puts -z into w and maps the depth range to -1..1: z = -0.25 gives -0.25 / 0.25 = -1, z
    // = -1000 gives 1000 / 1000 = 1. The bottom right element is 0, so the affine inverse would
    // not do.
    const Matrix44 projection(1.5f, 0, 0, 0, 0, 2.0f, 0, 0, 0, 0, -(f + n) / (f - n), -1, 0, 0, -2 * f * n / (f - n), 0);
    Matrix44 inverse;
    ASSERT_TRUE(MathUtil::invertMatrix(inverse, projection));
    EXPECT_TRUE(matricesNear(toEigen(inverse), toEigen(projection).inverse(), 1e-5f));
    Matrix44 aliased = projection;
    ASSERT_TRUE(MathUtil::invertMatrix(aliased, aliased));
    EXPECT_EQ(aliased, inverse);
}

TEST(MathUtilMatrix, TransformMatrixAppliesPositionThenFrameThenOffset)
{
    Random random(6);
    for (int i = 0; i < 100; ++i) {
        const Mat4 frame = random.affine();
        const Row3 offset = random.vector(-5, 5);
        const Row3 position = random.vector(-5, 5);
        Matrix44 r = filled(7.0f);
        // offset is added to the frame's translation row and so is not turned or scaled by the
        // frame, while position is applied before the frame and is.
        MathUtil::buildTransformMatrix(toVector(offset), withGarbageColumn(fromEigen(frame), random),
                                       toVector(position), r);
        Mat4 expected = Mat4::Identity();
        expected.block<1, 3>(3, 0) = position;
        Mat4 shifted = frame;
        shifted.block<1, 3>(3, 0) += offset;
        ASSERT_TRUE(matricesNear(toEigen(r), expected * shifted, 1e-5f));

        const Row3 p = random.vector(-5, 5);
        const Row3 mapped = (p + position) * frame.topLeftCorner<3, 3>() + frame.block<1, 3>(3, 0) + offset;
        ASSERT_TRUE(vectorsNear(r.transformPoint(toVector(p)), toVector(mapped), 1e-3f));
    }
}

TEST(MathUtilMatrix, ViewMatrixIsTheInverseOfTheCameraFrame)
{
    Random random(7);
    for (int i = 0; i < RandomCases; ++i) {
        const Row3 eye = random.vector(-100, 100);
        // The direction is not a unit vector, so buildViewMatrix has to normalise it itself.
        const Row3 direction = random.vector(-1, 1) * random.uniform(0.1f, 10.0f);
        const Row3 up = random.vector(-1, 1);
        const Row3 f = direction.normalized();
        // With up almost parallel to the view direction the side axis has no stable direction, so
        // such draws are skipped.
        if (f.cross(up).norm() < 0.05f)
            continue;
        const Row3 s = f.cross(up).normalized();
        // The camera's world frame: x = side, y = s x f, z = -f (looks along -z), at the eye.
        Mat4 camera = Mat4::Identity();
        camera.block<1, 3>(0, 0) = s;
        camera.block<1, 3>(1, 0) = s.cross(f);
        camera.block<1, 3>(2, 0) = -f;
        camera.block<1, 3>(3, 0) = eye;

        Matrix44 view = filled(7.0f);
        Matrix44& returned = MathUtil::buildViewMatrix(view, toVector(eye), toVector(direction), toVector(up));
        ASSERT_EQ(&returned, &view);
        // The camera axes are orthonormal, so the view matrix holds them as columns, and its
        // translation is minus the eye's coordinates along them.
        ASSERT_TRUE(matricesNear(toEigen(view), camera.inverse(), 1e-4f));
        ASSERT_TRUE(vectorsNear(view.transformPoint(toVector(eye + f)), Vector3(0, 0, -1), 1e-3f));
    }
}

TEST(MathUtilMatrix, ViewMatrixEdgeCases)
{
    Matrix44 view = filled(7.0f);
    MathUtil::buildViewMatrix(view, Vector3(0, 0, 0), Vector3(0, 0, -1), Vector3(0, 1, 0));
    EXPECT_EQ(view, Matrix44());

    MathUtil::buildViewMatrix(view, Vector3(1, 2, 3), Vector3(0, 0, -1), Vector3(0, 1, 0));
    EXPECT_EQ(view.getTranslation(), Vector3(-1, -2, -3));

    view = filled(7.0f);
    // A zero direction gives no axes: the 3x3 part and the translation become 0 and only the last
    // element is 1, without any NaN from a division by zero.
    MathUtil::buildViewMatrix(view, Vector3(1, 2, 3), Vector3(0, 0, 0), Vector3(0, 1, 0));
    Matrix44 zero = filled(0.0f);
    zero.m[15] = 1.0f;
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(view.m[i], zero.m[i]) << i; // -0 and 0 compare equal

    // A direction of squared length 1e-8 is used as it is, and so is the short side axis.
    MathUtil::buildViewMatrix(view, Vector3(0, 0, 0), Vector3(0, 0, -1e-4f), Vector3(0, 1, 0));
    // f = (0, 0, -1e-4) and side = f x up = (1e-4, 0, 0); neither is stretched to unit length, so
    // both diagonal elements stay at 1e-4.
    EXPECT_FLOAT_EQ(view.m[10], 1e-4f);
    EXPECT_FLOAT_EQ(view.m[0], 1e-4f);
}

TEST(MathUtilMatrix, OrthonormalizeRepairsRowsAndKeepsTheRest)
{
    // Exactly orthonormal rotations stay bit for bit.
    const Matrix44 exact[] = {Matrix44(), Matrix44(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1),
                              Matrix44(0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1)};
    for (const Matrix44& m : exact) {
        Matrix44 copy = m;
        MathUtil::orthonormalize(copy);
        EXPECT_EQ(copy, m);
    }

    Matrix44 doubled(2, 0, 0, 9, 0, 2, 0, 9, 0, 0, 2, 9, 1, 2, 3, 9);
    MathUtil::orthonormalize(doubled);
    // Rows of length 2 are halved; the 9s in the fourth column and the translation 1, 2, 3 are
    // left alone.
    EXPECT_EQ(doubled, Matrix44(1, 0, 0, 9, 0, 1, 0, 9, 0, 0, 1, 9, 1, 2, 3, 9));

    // A drifted rotation becomes orthonormal; row 0 keeps its direction.
    Random random(8);
    for (int i = 0; i < 200; ++i) {
        Mat4 e = random.affine();
        e.topLeftCorner<3, 3>() += Mat3::Random() * 0.05f;
        Matrix44 m = fromEigen(e);
        MathUtil::orthonormalize(m);
        const Mat3 r = toEigen(m).topLeftCorner<3, 3>();
        ASSERT_TRUE((r * r.transpose()).isApprox(Mat3::Identity(), 1e-5f));
        // Row 0 is the anchor: it is only normalised, and the other rows are adjusted to it.
        ASSERT_TRUE(r.row(0).isApprox(e.block<1, 3>(0, 0).normalized(), 1e-5f));
        ASSERT_EQ(toEigen(m).row(3), e.row(3));
        ASSERT_EQ(toEigen(m).col(3), e.col(3));
    }

    // Each projection is skipped only while its dot products lie in the band around 1.
    const struct
    {
        Vector3 row2, expected;
    } bands[] = {
        {Vector3(1, 0.5f, 0), Vector3(0, 0, 0)},                 // d0 = 1, d1 = 0.5: projected to nothing
        {Vector3(1, 1, 0), Vector3(0.70710677f, 0.70710677f, 0)}, // both 1: only normalised
        {Vector3(0.5f, 0.5f, 2), Vector3(0, 0, 1)},
    };
    // Rows 0 and 1 are the x and y axes, so d0 and d1 are the row's own x and y. For (0.5, 0.5, 2)
    // both are outside the band: the projections leave (0, 0, 2), which normalises to (0, 0, 1).
    // In the first case nothing is left, and a zero row is not rescaled.
    for (const auto& c : bands) {
        Matrix44 m;
        m.setRow(2, c.row2);
        MathUtil::orthonormalize(m);
        EXPECT_TRUE(vectorsNear(m.getRow(2), c.expected, 1e-6f));
    }

    // Too short rows are not rescaled.
    Matrix44 tiny(1e-4f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    MathUtil::orthonormalize(tiny);
    EXPECT_EQ(tiny.m[0], 1e-4f);
}

TEST(MathUtilMatrix, TransformPointsHonoursStrideAndWorksInPlace)
{
    Random random(9);
    const Mat4 e = random.affine();
    const Matrix44 m = fromEigen(e);
    // u and v lie between the positions, so the source stride is larger than a Vector3; the output
    // is packed.
    struct Vertex
    {
        Vector3 position;
        float u, v;
    };
    std::vector<Vertex> vertices(100);
    for (Vertex& v : vertices)
        v.position = toVector(random.vector(-10, 10));
    std::vector<Vector3> out(vertices.size());
    ASSERT_TRUE(MathUtil::transformPoints(out.data(), m, vertices.data(), static_cast<uint32_t>(vertices.size()),
                                          sizeof(Vertex)));
    for (size_t i = 0; i < vertices.size(); ++i) {
        const Eigen::RowVector4f p(vertices[i].position.x, vertices[i].position.y, vertices[i].position.z, 1.0f);
        const Eigen::RowVector4f q = p * e;
        ASSERT_TRUE(vectorsNear(out[i], Vector3(q(0), q(1), q(2)), 1e-3f));
    }

    std::vector<Vector3> inPlace(vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i)
        inPlace[i] = vertices[i].position;
    // Leaving out the stride means packed Vector3s. In place, each point has to be read in full
    // before its x is overwritten.
    ASSERT_TRUE(MathUtil::transformPoints(inPlace.data(), m, inPlace.data(), static_cast<uint32_t>(inPlace.size())));
    EXPECT_EQ(0, std::memcmp(inPlace.data(), out.data(), out.size() * sizeof(Vector3)));

    ErrorCapture capture;
    // A count of 0 succeeds even with null pointers and logs nothing, as the total of two errors
    // below shows.
    EXPECT_TRUE(MathUtil::transformPoints(nullptr, m, nullptr, 0));
    // 8 bytes are less than three floats, so neighbouring points would overlap; the call is
    // refused.
    EXPECT_FALSE(MathUtil::transformPoints(out.data(), m, vertices.data(), 2, 8));
    EXPECT_FALSE(MathUtil::transformPoints(out.data(), m, nullptr, 2));
    ASSERT_EQ(capture.errors.size(), 2u);
    EXPECT_EQ(capture.errors[0].rfind("Error: ", 0), 0u);
}

TEST(MathUtilLeastSquares, MatchesEigenAndMayWorkInPlace)
{
    Random random(10);
    for (int trial = 0; trial < 100; ++trial) {
        // m runs from 6 to 15 and n from 1 to 6, so there are never more unknowns than rows.
        const uint32_t m = 6 + trial % 10, n = 1 + trial % 6;
        Eigen::MatrixXf a(m, n); // column-major, like the engine's layout
        for (uint32_t i = 0; i < m * n; ++i)
            a.data()[i] = random.uniform(-2, 2);
        Eigen::VectorXf b(m);
        for (uint32_t i = 0; i < m; ++i)
            b(i) = random.uniform(-2, 2);

        // x is given m floats, the length of b, though only the first n are compared as the
        // solution.
        std::vector<float> qr(m * n), rdiag(n), x(m);
        ASSERT_TRUE(MathUtil::decomposeQR(m, n, a.data(), qr.data(), rdiag.data()));
        ASSERT_TRUE(MathUtil::solveQR(m, n, qr.data(), rdiag.data(), b.data(), x.data()));
        const Eigen::VectorXf expected = a.householderQr().solve(b);
        const Eigen::MatrixXf r = a.householderQr().matrixQR().triangularView<Eigen::Upper>();
        for (uint32_t k = 0; k < n; ++k) {
            ASSERT_NEAR(x[k], expected(k), 2e-3f * std::max(1.0f, std::fabs(expected(k))));
            // The sign of a diagonal element of R depends on how each reflection is chosen, so
            // magnitudes are compared.
            ASSERT_NEAR(std::fabs(rdiag[k]), std::fabs(r(k, k)), 1e-4f);
        }

        // Source = destination and b = x.
        std::vector<float> inPlace(a.data(), a.data() + m * n), rhs(b.data(), b.data() + m), rdiag2(n);
        ASSERT_TRUE(MathUtil::decomposeQR(m, n, inPlace.data(), inPlace.data(), rdiag2.data()));
        ASSERT_TRUE(MathUtil::solveQR(m, n, inPlace.data(), rdiag2.data(), rhs.data(), rhs.data()));
        for (uint32_t k = 0; k < n; ++k)
            ASSERT_EQ(rhs[k], x[k]);
    }
}

TEST(MathUtilLeastSquares, FitsAnExactAffineMap)
{
    // Six unknowns of u = a x + b y + c, v = d x + e y + f from five point pairs.
    const float pts[5][2] = {{0, 0}, {1, 0}, {0, 1}, {2, 3}, {-1, 4}};
    const uint32_t m = 10, n = 6;
    std::vector<float> a(m * n, 0.0f), b(m), rdiag(n), x(m);
    for (uint32_t i = 0; i < 5; ++i) {
        const float px = pts[i][0], py = pts[i][1];
        const uint32_t ru = 2 * i, rv = 2 * i + 1;
        // Column k starts at k x m. Point 3, (2, 3), fills rows 6 and 7, with the right-hand sides
        // 2 x 2 - 3 + 3 = 4 and 0.5 x 2 + 4 x 3 - 1 = 12.
        a[0 * m + ru] = px, a[1 * m + ru] = py, a[2 * m + ru] = 1;
        a[3 * m + rv] = px, a[4 * m + rv] = py, a[5 * m + rv] = 1;
        b[ru] = 2 * px - py + 3;
        b[rv] = 0.5f * px + 4 * py - 1;
    }
    ASSERT_TRUE(MathUtil::decomposeQR(m, n, a.data(), a.data(), rdiag.data()));
    ASSERT_TRUE(MathUtil::solveQR(m, n, a.data(), rdiag.data(), b.data(), x.data()));
    const float expected[6] = {2, -1, 3, 0.5f, 4, -1};
    for (uint32_t k = 0; k < n; ++k)
        EXPECT_NEAR(x[k], expected[k], 1e-4f) << k;
}

TEST(MathUtilLeastSquares, RankDeficiencyAndBadArguments)
{
    // Column 1 all zero.
    const float a[] = {1, 2, 3, 0, 0, 0, 4, 5, 7};
    float qr[9], rdiag[3];
    EXPECT_FALSE(MathUtil::decomposeQR(3, 3, a, qr, rdiag));
    EXPECT_EQ(rdiag[1], 0.0f);
    // EXPECT_EQ takes -0 for 0, so signbit is needed to show that a zero column yields a negative
    // zero.
    EXPECT_TRUE(std::signbit(rdiag[1]));

    // More columns than rows cannot have full rank and must stay inside the arrays.
    const float wide[] = {1, 2, 3, 4, 5, 6};
    float wideQr[6], wideDiag[3];
    EXPECT_FALSE(MathUtil::decomposeQR(2, 3, wide, wideQr, wideDiag));

    // The capture starts after the rank-deficient calls, so the three errors belong to the calls
    // below: too few rows, a null matrix and a null diagonal.
    ErrorCapture capture;
    float x[2];
    EXPECT_FALSE(MathUtil::solveQR(2, 3, wideQr, wideDiag, wide, x));
    EXPECT_FALSE(MathUtil::decomposeQR(3, 3, nullptr, qr, rdiag));
    EXPECT_FALSE(MathUtil::solveQR(3, 3, qr, nullptr, a, x));
    EXPECT_EQ(capture.errors.size(), 3u);
}

TEST(MathUtilScalar, ConversionsAndClassification)
{
    EXPECT_EQ(MathUtil::degToRad(180.0f), 3.1415927f);
    EXPECT_EQ(MathUtil::degToRad(90.0f), MathUtil::HalfPi);
    EXPECT_FLOAT_EQ(MathUtil::radToDeg(MathUtil::Pi), 180.0f);
    EXPECT_FLOAT_EQ(MathUtil::radToDeg(MathUtil::degToRad(37.5f)), 37.5f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        float value, sign;
        bool isNaN, isFinite;
    } cases[] = {{2.5f, 1, false, true},  {-1e-30f, -1, false, true}, {0.0f, 0, false, true},
                 {-0.0f, 0, false, true}, {nan, 0, true, false},      {inf, 1, false, false},
                 {-inf, -1, false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(MathUtil::sign(c.value), c.sign) << c.value;
        // The equality check above cannot tell -0 from 0, so the sign bit is looked at separately.
        EXPECT_FALSE(std::signbit(MathUtil::sign(c.value)) && c.sign == 0) << "sign(-0) must be +0";
        EXPECT_EQ(MathUtil::isNaN(c.value), c.isNaN) << c.value;
        EXPECT_EQ(MathUtil::isFinite(c.value), c.isFinite) << c.value;
    }

    // The comparison is strict, so -3 against 3 fails, and NaN compares as false.
    EXPECT_TRUE(MathUtil::isAbsLess(-2.0, 3.0));
    EXPECT_FALSE(MathUtil::isAbsLess(-3.0, 3.0));
    EXPECT_FALSE(MathUtil::isAbsLess(nan, 3.0));
}

TEST(Matrix44Layout, RowVectorsAndTranslationRow)
{
    // Rows 0-2 are the images of the axes, row 3 the translation.
    const Matrix44 m(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1);
    // The x axis goes to row 0 plus row 3: (0, 1, 0) + (10, 20, 30).
    EXPECT_EQ(m.transformPoint(Vector3(1, 0, 0)), Vector3(10, 21, 30));
    EXPECT_EQ(m.transformPoint(Vector3(0, 1, 0)), Vector3(9, 20, 30));
    // A direction leaves out row 3, so only row 1 remains.
    EXPECT_EQ(m.transformDirection(Vector3(0, 1, 0)), Vector3(-1, 0, 0));
    EXPECT_EQ(m.at(3, 1), 20.0f);
    EXPECT_EQ(Vector3(1, 0, 0).cross(Vector3(0, 1, 0)), Vector3(0, 0, 1));
}
