/*
 * Checks the atmosphere formulas against results worked out separately: optical depth against the
 * exponential column, the phase functions against known values and an integral over the sphere,
 * and transmittance against a ray and sphere intersection done in double precision. Optical depth
 * returns the Rayleigh part in x and the Mie part in y, and computeTransmittance turns both, with
 * the fog distance, into a factor per colour channel. The last test sweeps directions and extreme
 * heights to check that the factor stays finite and within 0 to 1.
 */
#include "engine/render/AtmosphereUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
constexpr float RayleighScaleHeight = 7994.0f;
// Double, because at this size neighbouring floats are half a metre apart and the small heights
// added to it would be rounded.
constexpr double PlanetRadius = 6360000.0;

// The vector must not be zero, as the length is divided by without a check.
Vector3 normalised(const Vector3& v)
{
    const float length = std::sqrt(v.dot(v));
    return Vector3(v.x / length, v.y / length, v.z / length);
}
} // namespace

TEST(AtmosphereUtilTest, StraightUpIsOneScaleHeightOfColumn)
{
    for (const float h : {0.0f, 500.0f, 3000.0f}) {
        const Vector2 depth = AtmosphereUtil::computeOpticalDepth(Vector3(0, 1, 0), Vector3(0, 1, 0), h, 0.0f);
        // The density falls as exp(-h / H), so the column above h is H * exp(-h / H): at 3000 m
        // about 5493 m for Rayleigh and 98.5 m for Mie.
        EXPECT_NEAR(depth.x, RayleighScaleHeight * std::exp(-h / RayleighScaleHeight), 1e-3f * depth.x) << h;
        EXPECT_NEAR(depth.y, 1200.0f * std::exp(-h / 1200.0f), 1e-3f * depth.y) << h;
    }
    EXPECT_NEAR(AtmosphereUtil::computeOpticalDepth(Vector3(0, 1, 0), Vector3(0, 1, 0), 0.0f, 0.0f).x, 7994.0f, 0.01f);
    // Below the minimum height the depth is taken at the minimum.
    const Vector2 low = AtmosphereUtil::computeOpticalDepth(Vector3(0, 1, 0), Vector3(0, 1, 0), 10.0f, 200.0f);
    const Vector2 atMinimum = AtmosphereUtil::computeOpticalDepth(Vector3(0, 1, 0), Vector3(0, 1, 0), 200.0f, 0.0f);
    // Exact equality holds because the height of 10 is raised to 200 before the same calculation
    // runs.
    EXPECT_EQ(low.x, atMinimum.x);
    EXPECT_EQ(low.y, atMinimum.y);
}

TEST(AtmosphereUtilTest, PhaseFunctions)
{
    EXPECT_NEAR(AtmosphereUtil::cornetteShanksPhase(1.0f, 0.1f, 0.75f), 0.1151842f, 1e-6f);
    const Vector3 rayleigh = AtmosphereUtil::applyRayleighPhase(Vector3(1, 2, 3), 0.0f);
    // The factor is 3 / (16 pi) * (1 + c * c), so c = 0 gives 0.0596831 and c = 1 twice that.
    EXPECT_FLOAT_EQ(rayleigh.x, 0.059683103f);
    EXPECT_FLOAT_EQ(rayleigh.z, 3.0f * 0.059683103f);
    EXPECT_FLOAT_EQ(AtmosphereUtil::applyRayleighPhase(Vector3(1, 1, 1), 1.0f).y, 2.0f * 0.059683103f);
    // The isotropic case integrates to the scale over the sphere: 3 / (16 pi) x (1 + c^2) x ...
    double integral = 0.0;
    const int steps = 20000;
    for (int i = 0; i < steps; ++i) {
        // Samples the middle of each step, the first at -0.99995; 2 pi times the step width is the
        // solid angle of the ring around that cosine.
        const float c = -1.0f + (2.0f * i + 1.0f) / steps;
        integral += AtmosphereUtil::cornetteShanksPhase(1.0f, 0.0f, c) * 2.0 * 3.14159265358979 * (2.0 / steps);
    }
    EXPECT_NEAR(integral, 1.0, 1e-3);
}

// The fog term is the distance to the far side of the fog sphere times fogMieScale / mieScale.
TEST(AtmosphereUtilTest, BelowTheFogPlaneTheFarSideDistanceAddsMieDepth)
{
    const float height = 50.0f, fog = 200.0f, mieScale = 2.0f;
    const float mie = AtmosphereUtil::getMieCoefficient(mieScale);
    const Vector3 rayleigh = AtmosphereUtil::getRayleighCoefficients(1.0f);
    for (const Vector3& d : {Vector3(0, 1, 0), normalised(Vector3(1, 0.2f, 0)), normalised(Vector3(0, -1, 1)),
                             Vector3(0, -1, 0)}) {
        for (const float fogMieScale : {0.5f, 3.0f}) {
            const Vector2 depth = AtmosphereUtil::computeOpticalDepth(Vector3(0, 1, 0), d, height, fog);
            // Solves t * t + b * t + c = 0 for a ray from height oy. The viewer is inside the fog
            // sphere, so c is negative and the larger root is the far side: 150 m straight up, and
            // through the whole planet straight down.
            const double oy = height + PlanetRadius, rf = fog + PlanetRadius;
            const double b = 2.0 * oy * d.y, c = oy * oy - rf * rf;
            const double farSide = (std::sqrt(b * b - 4.0 * c) - b) / 2.0;
            // Looking up with a fog scale of 0.5 and a Mie scale of 2, the 150 m count as 37.5 m
            // of extra Mie depth.
            const double mieDepth = depth.y + farSide * fogMieScale / mieScale;
            const Vector3 t = AtmosphereUtil::computeTransmittance(d, height, fog, fogMieScale, mieScale, 1.0f);
            EXPECT_NEAR(t.x, std::exp(-(rayleigh.x * depth.x + mie * mieDepth)), 1e-5) << d.y << " " << fogMieScale;
            EXPECT_NEAR(t.z, std::exp(-(rayleigh.z * depth.x + mie * mieDepth)), 1e-5) << d.y << " " << fogMieScale;
        }
    }
}

TEST(AtmosphereUtilTest, AFogMieScaleOfZeroAddsNothingEvenWithoutMie)
{
    const Vector3 d = normalised(Vector3(1, 0.3f, 0));
    // With both scales at 0 the fog ratio would be 0 / 0, so the fog term has to drop out before
    // it makes the result NaN.
    for (const float mieScale : {0.0f, 1.0f}) {
        const Vector3 withoutFog = AtmosphereUtil::computeTransmittance(d, 10.0f, 200.0f, 0.0f, mieScale, 1.0f);
        ASSERT_TRUE(std::isfinite(withoutFog.x)) << mieScale;
        const Vector2 depth = AtmosphereUtil::computeOpticalDepth(Vector3(0, 1, 0), d, 10.0f, 200.0f);
        // Mirrors the lower limit of 1e-8 on the Mie coefficient, which applies when the Mie scale
        // is 0.
        const float betaM = std::max(AtmosphereUtil::getMieCoefficient(mieScale), 1e-8f);
        EXPECT_NEAR(withoutFog.y,
                    std::exp(-(AtmosphereUtil::getRayleighCoefficients(1.0f).y * depth.x + betaM * depth.y)), 1e-5)
            << mieScale;
    }
}

// Every direction and height gives a finite transmittance in [0, 1], below the horizon too.
TEST(AtmosphereUtilTest, TransmittanceIsFiniteAndBoundedForEveryDirection)
{
    // A fixed seed gives the same directions in each run, so a failure can be repeated.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    // Covers heights below the ground, far outside the atmosphere, and the infinite and NaN inputs
    // that must still give a usable colour.
    const float heights[] = {-100.0f, 0.0f, 150.0f, 5000.0f, 1e6f, 1e9f, INFINITY, NAN};
    for (const float h : heights)
        for (int i = 0; i < 200; ++i) {
            Vector3 d(unit(random), unit(random), unit(random));
            // Very short vectors are dropped before normalised divides by their length.
            if (d.dot(d) < 1e-4f)
                continue;
            d = normalised(d);
            const Vector3 t = AtmosphereUtil::computeTransmittance(d, h, 200.0f, 1.0f, 1.0f, 1.0f);
            for (const float c : {t.x, t.y, t.z}) {
                ASSERT_TRUE(std::isfinite(c)) << h << " " << d.x << "," << d.y << "," << d.z;
                ASSERT_GE(c, 0.0f);
                ASSERT_LE(c, 1.0f);
            }
            // The light is close to the largest float, about 3.4e38, so a factor even slightly too
            // large would overflow to infinity.
            const Vector3 color = AtmosphereUtil::computeLightColorAtGround(d, Vector3(3e38f, 3e38f, 1), h, 200.0f,
                                                                             1.0f, 1.0f, 1.0f);
            EXPECT_TRUE(std::isfinite(color.x));
        }
    // Looking up through less air lets more light through than looking along the horizon.
    const Vector3 up = AtmosphereUtil::computeTransmittance(Vector3(0, 1, 0), 0.0f, 0.0f, 1.0f, 1.0f, 1.0f);
    // A slope of 0.05 stays just above the horizon, where the path through the air is much longer
    // than overhead.
    const Vector3 side = AtmosphereUtil::computeTransmittance(normalised(Vector3(1, 0.05f, 0)), 0.0f, 0.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_GT(up.z, side.z);
    EXPECT_GT(up.x, up.z); // blue is scattered most
}
