/*
 * Exercises polyline and smooth splines that share the Spline interface, in open and closed form.
 * The parameter t runs from 0 to 1 in proportion to length; open splines clamp it and closed ones
 * wrap it. The polyline results are worked by hand on a unit square. The smooth curve is measured
 * by stepping along it or by dense sampling. Control points (CVs) must be set before a spline is
 * queried.
 */
#include "base/math/CubicSpline.h"
#include "base/math/LinearSpline.h"
#include "base/math/Matrix44.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

namespace
{
// Corners of a unit square in the xz plane, in order around it. The three open edges give length
// 3, and the closing edge back to the first corner makes it 4.
const Vector3 Square[] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};

void expectNear(const Vector3& a, const Vector3& b, float tolerance = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Drops the tangent, for checks that need the position alone.
Vector3 positionAt(const Spline& spline, float t)
{
    Vector3 position, tangent;
    spline.getPosition(t, position, tangent);
    return position;
}

std::vector<Vector3> randomCurve(std::mt19937& rng, int count)
{
    std::uniform_real_distribution<float> step(-3.0f, 3.0f);
    std::vector<Vector3> cvs;
    Vector3 p;
    for (int i = 0; i < count; ++i) {
        // x grows by 1.1 to 2.9 per point, so neighbouring CVs never coincide and the curve keeps
        // moving along x however y and z vary.
        p += Vector3(2.0f + step(rng) * 0.3f, step(rng), step(rng));
        cvs.push_back(p);
    }
    return cvs;
}
} // namespace

TEST(LinearSplineTest, SquareClosedAndOpen)
{
    LinearSpline closed(true);
    closed.setCVs(4, Square);
    EXPECT_FLOAT_EQ(closed.getLength(), 4.0f);
    Vector3 position, tangent;
    // 0.875 * 4 = 3.5, which is halfway along the closing edge from (0, 0, 1) back to (0, 0, 0).
    closed.getPosition(0.875f, position, tangent);
    expectNear(position, {0, 0, 0.5f});
    expectNear(tangent, {0, 0, -1});

    LinearSpline open(false);
    open.setCVs(4, Square);
    EXPECT_FLOAT_EQ(open.getLength(), 3.0f);
    // At the very end the position is the last CV, but the tangent points from there towards the
    // first CV, also on an open spline.
    open.getPosition(1.0f, position, tangent);
    expectNear(position, {0, 0, 1});
    expectNear(tangent, {0, 0, -1});
    expectNear(positionAt(open, 0.5f), {1, 0, 0.5f});
    expectNear(positionAt(open, 7.0f), {0, 0, 1}); // clamped
    expectNear(positionAt(closed, 1.125f), positionAt(closed, 0.125f));

    // Takes a segment index and a fraction within that segment instead of a t over the whole
    // length: a quarter of the way from CV 1 to CV 2.
    open.getSegmentPosition(1, position, tangent, 0.25f);
    expectNear(position, {1, 0, 0.25f});
}

TEST(LinearSplineTest, ClosestParameterAndUnsupportedQueries)
{
    LinearSpline open(false);
    open.setCVs(4, Square);
    // The nearest point is (0.5, 0, 0), which is 0.5 along a length of 3, so t = 1/6. The third
    // query lies beyond the first corner and is held at t = 0.
    EXPECT_NEAR(open.getClosestParameter({0.5f, 5, -1}), 1.0f / 6.0f, 1e-6f);
    EXPECT_NEAR(open.getClosestParameter({2, 0, 0.5f}), 0.5f, 1e-6f);
    EXPECT_NEAR(open.getClosestParameter({-1, 0, -1}), 0.0f, 1e-6f);

    // The closing segment of a closed polyline is not searched.
    LinearSpline closed(true);
    closed.setCVs(4, Square);
    // The nearest point overall would be on the closing edge at t = 0.875. Among the searched
    // edges the corners (0, 0, 0) and (0, 0, 1) are equally far, so rounding may pick t = 0 or t =
    // 3/4.
    const float t = closed.getClosestParameter({-0.1f, 0, 0.5f});
    EXPECT_TRUE(std::fabs(t - 0.0f) < 1e-6f || std::fabs(t - 0.75f) < 1e-6f) << t;

    Vector3 untouched(7, 7, 7);
    // The polyline does not carry out these two searches: it returns 0 and leaves the output
    // position alone.
    EXPECT_EQ(open.findClosestParameter({0, 0, 0}, untouched, 0.5f, 1.0f, 0.01f), 0.0f);
    EXPECT_EQ(open.getParameterAtDistance(0.0f, true, untouched, 1.0f, 0.01f), 0.0f);
    EXPECT_EQ(untouched, Vector3(7, 7, 7));

    LinearSpline single(false);
    // One CV has no segment to search, so the result is 0.
    single.setCVs(1, Square);
    EXPECT_EQ(single.getClosestParameter({1, 1, 1}), 0.0f);
}

TEST(CubicSplineTest, OpenCurvePassesThroughItsEnds)
{
    std::mt19937 rng(3);
    // Includes counts below four, where the curve must still reach both of its end CVs.
    for (int count : {2, 3, 5, 12}) {
        const std::vector<Vector3> cvs = randomCurve(rng, count);
        CubicSpline spline(false);
        spline.setCVs(static_cast<uint32_t>(cvs.size()), cvs.data());
        expectNear(positionAt(spline, 0.0f), cvs.front(), 1e-4f);
        expectNear(positionAt(spline, 1.0f), cvs.back(), 1e-4f);
        expectNear(positionAt(spline, -0.5f), cvs.front(), 1e-4f);
        expectNear(positionAt(spline, 1.5f), cvs.back(), 1e-4f);

        // t is proportional to arc length: the chord sum over fine steps matches t * length.
        float walked = 0.0f;
        Vector3 previous = positionAt(spline, 0.0f);
        for (int i = 1; i <= 400; ++i) {
            const Vector3 p = positionAt(spline, static_cast<float>(i) / 400.0f);
            walked += (p - previous).length();
            previous = p;
            // Step 200 of 400 is t = 0.5. Checking the halfway mark as well shows that t advances
            // evenly; the total alone would also match with uneven spacing.
            if (i == 200) {
                EXPECT_NEAR(walked, 0.5f * spline.getLength(), 0.01f * spline.getLength()) << count;
            }
        }
        EXPECT_NEAR(walked, spline.getLength(), 0.01f * spline.getLength()) << count;
    }
}

TEST(CubicSplineTest, ClosedCurveWrapsAndSingleCV)
{
    CubicSpline closed(true);
    closed.setCVs(4, Square);
    expectNear(positionAt(closed, 1.25f), positionAt(closed, 0.25f));
    expectNear(positionAt(closed, -0.25f), positionAt(closed, 0.75f));
    EXPECT_GT((positionAt(closed, 0.0f) - Square[0]).length(), 0.1f); // does not pass through CVs

    CubicSpline single(false);
    const Vector3 cv(3, 6, -9);
    // With one CV the curve shrinks to a single point at two thirds of it, here (2, 4, -6), for
    // every t.
    single.setCVs(1, &cv);
    EXPECT_EQ(single.getLength(), 0.0f);
    for (float t : {0.0f, 0.5f, 1.0f})
        expectNear(positionAt(single, t), cv * (2.0f / 3.0f));
}

TEST(CubicSplineTest, ClosestParameterAgreesWithDenseSampling)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
    const std::vector<Vector3> cvs = randomCurve(rng, 6);
    CubicSpline spline(false);
    spline.setCVs(static_cast<uint32_t>(cvs.size()), cvs.data());
    for (int i = 0; i < 20; ++i) {
        const float t = 0.05f + 0.9f * static_cast<float>(i) / 19.0f;
        // Moves the target off the curve by at most 0.003 per axis, so its nearest point stays
        // close to t.
        const Vector3 target = positionAt(spline, t) + Vector3(jitter(rng), jitter(rng), jitter(rng)) * 0.01f;
        Vector3 found;
        // The search starts from a guess 0.01 away from t, close enough to settle on the right
        // stretch of the curve.
        const float result = spline.findClosestParameter(target, found, t + 0.01f, 0.1f, 0.001f);
        // Brute-force reference: the smallest distance over 20001 samples. The search may be at
        // most 0.01 worse than that.
        float bestDistance = 1e30f;
        for (int k = 0; k <= 20000; ++k)
            bestDistance = std::min(bestDistance, (positionAt(spline, static_cast<float>(k) / 20000.0f) - target).length());
        EXPECT_LE((found - target).length(), bestDistance + 0.01f) << i;
        // The returned parameter and the written position must describe the same point.
        expectNear(found, positionAt(spline, result), 1e-4f);
    }
}

TEST(CubicSplineTest, SearchesEndOnDegenerateArguments)
{
    CubicSpline spline(false);
    spline.setCVs(4, Square);
    Vector3 position;
    // A zero tolerance can never be met exactly; the halving still ends.
    spline.findClosestParameter({5, 5, 5}, position, 0.5f, 1.0f, 0.0f);
    Vector3 start = positionAt(spline, 0.2f);
    // No point on the curve is twice its length away, so the search gives up, returns the starting
    // parameter and writes the starting position. A negative tolerance also returns the start.
    EXPECT_EQ(spline.getParameterAtDistance(0.2f, true, position, spline.getLength() * 2.0f, 0.01f), 0.2f);
    EXPECT_EQ(position, start);
    EXPECT_EQ(spline.getParameterAtDistance(0.2f, true, position, 0.5f, -1.0f), 0.2f);

    // The distance is measured in a straight line from the starting point, not along the curve, as
    // the next check shows.
    const float t = spline.getParameterAtDistance(0.0f, true, position, 1.0f, 1e-4f);
    EXPECT_NEAR((position - positionAt(spline, 0.0f)).length(), 1.0f, 1e-3f);
    EXPECT_GT(t, 0.0f);
}

TEST(SplineTest, CVsTransformedAndClone)
{
    Matrix44 move;
    move.setTranslation({10, 0, 0});
    LinearSpline spline(false);
    // The matrix is applied before the CVs are stored, so getCV returns the moved point: (1, 0, 1)
    // becomes (11, 0, 1).
    spline.setCVsTransformed(4, Square, move);
    Vector3 cv;
    spline.getCV(2, cv);
    EXPECT_EQ(cv, Vector3(11, 0, 1));

    // The caller owns the clone, hence the unique_ptr. It keeps the concrete type behind the base
    // pointer, and its length is still 3 because a translation does not stretch the edges.
    std::unique_ptr<Spline> copy(spline.clone());
    EXPECT_EQ(copy->getType(), Spline::Linear);
    EXPECT_EQ(copy->getNumCVs(), 4u);
    EXPECT_FLOAT_EQ(copy->getLength(), 3.0f);

    CubicSpline cubic(true);
    cubic.setCVs(4, Square);
    std::unique_ptr<Spline> cubicCopy(cubic.clone());
    EXPECT_TRUE(cubicCopy->isClosed());
    expectNear(positionAt(*cubicCopy, 0.3f), positionAt(cubic, 0.3f));

    cubic.setCVs(3, Square); // a different count reallocates
    EXPECT_EQ(cubic.getNumCVs(), 3u);
}
