/*
 * Works out how much light survives a path through a spherical atmosphere, and how strongly light
 * scatters at a given angle. computeLightColorAtGround scales a colour by computeTransmittance,
 * which takes column depths from computeOpticalDepth, weights them with the Rayleigh and Mie
 * coefficients and puts the sum into a negative exponential. The two phase functions stand apart
 * from that chain. No state is kept between calls. The depth work runs in double, because near
 * 6360000 m neighbouring floats lie half a metre apart.
 */
#include "engine/render/AtmosphereUtil.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Blue scatters about 5.7 times as strongly as red, so a long path dims blue first and leaves the
// light reddish.
constexpr double RayleighRed = 5.804542996261092e-6;
constexpr double RayleighGreen = 1.3562911419845633e-5;
constexpr double RayleighBlue = 3.3112576708607496e-5;
constexpr double Mie = 2e-5;
} // namespace

Vector3 AtmosphereUtil::getRayleighCoefficients(float scale)
{
    return Vector3(static_cast<float>(RayleighRed * scale), static_cast<float>(RayleighGreen * scale),
                   static_cast<float>(RayleighBlue * scale));
}

float AtmosphereUtil::getMieCoefficient(float scale)
{
    return static_cast<float>(Mie * scale);
}

namespace
{
constexpr double PlanetRadius = 6360000.0;
constexpr double RayleighScaleHeight = 7994.0;
constexpr double MieScaleHeight = 1200.0;
constexpr double SqrtHalfPi = 1.2533141;
// At this height exp(-h / H) is already 0 in double for both scale heights. Without the cap an
// infinite height would multiply that 0 by an infinite k and give NaN.
constexpr double TopHeight = 1.0e7;
// Floor for each coefficient: a scale of 0 still leaves a trace of extinction, about 0.00008 in
// the exponent over a 7994 m column.
constexpr double MinCoefficient = 1e-8;
constexpr float Pi = 3.14159265358979f;

double chapmanK(double x)
{
    return 1.5 * std::sqrt(x) * SqrtHalfPi;
}

// The depth of one component; exp(-h / H) and the closest point's exp(ht / H) are joined
// into one exponent, which never overflows.
double componentDepth(double h, double r, double mu, double scaleHeight)
{
    const double k = chapmanK(r / scaleHeight);
    // Level or upward rays. Straight up (mu = 1) k cancels and leaves H * exp(-h / H), 7994 m for
    // Rayleigh at the ground; at the horizon (mu = 0) the whole factor k stays, about 53 there.
    if (mu >= 0.0)
        return scaleHeight * std::exp(-h / scaleHeight) * k / (mu * (k - 1.0) + 1.0);
    // Height of the ray's closest point to the planet's centre. It is never above h, so the joined
    // exponent is at most 0; it turns negative when the line passes below the surface.
    const double ht = r * std::sqrt(std::max(0.0, 1.0 - mu * mu)) - PlanetRadius;
    const double rt = ht + PlanetRadius;
    return scaleHeight * scaleHeight * std::exp((ht - h) / scaleHeight) * 2.0 * chapmanK(rt / scaleHeight) * k /
           (1.0 - mu * (k - 1.0));
}
} // namespace

Vector2 AtmosphereUtil::computeOpticalDepth(const Vector3& up, const Vector3& direction, float height,
                                            float minHeight)
{
    // Both vectors must have unit length; the clamp only absorbs rounding slightly past 1.
    const double mu = std::clamp(static_cast<double>(up.dot(direction)), -1.0, 1.0);
    // NaN is tested first because std::max would hand a NaN height straight through. If minHeight
    // is NaN as well, the next line falls back to 0.
    double h = std::isnan(height) ? minHeight : std::max(height, minHeight);
    h = std::min(std::isnan(h) ? 0.0 : h, TopHeight);
    const double r = h + PlanetRadius;
    return Vector2(static_cast<float>(componentDepth(h, r, mu, RayleighScaleHeight)),
                   static_cast<float>(componentDepth(h, r, mu, MieScaleHeight)));
}

Vector3 AtmosphereUtil::computeTransmittance(const Vector3& direction, float height, float fogPlaneHeight,
                                             float fogMieScale, float mieScale, float rayleighScale)
{
    const Vector3 rayleigh = getRayleighCoefficients(rayleighScale);
    const double betaR[3] = {std::max<double>(rayleigh.x, MinCoefficient), std::max<double>(rayleigh.y, MinCoefficient),
                             std::max<double>(rayleigh.z, MinCoefficient)};
    const double betaM = std::max<double>(getMieCoefficient(mieScale), MinCoefficient);
    const Vector2 depth = computeOpticalDepth(Vector3(0.0f, 1.0f, 0.0f), direction, height, fogPlaneHeight);
    double depthM = depth.y;
    // A fog scale of 0 adds nothing (and with a Mie scale of 0 would be 0 / 0).
    if (fogMieScale != 0.0f) {
        // Ray against sphere, solved for the far root of a*t*t + b*t + c = 0. From height 0
        // straight up to a fog plane at 100, the root is 100 m. Dividing by mieScale cancels the
        // one inside betaM, so the fog adds 2e-5 * 100 * fogMieScale to the exponent while betaM
        // is above its floor.
        const double originY = static_cast<double>(height) + PlanetRadius;
        const double fogRadius = static_cast<double>(fogPlaneHeight) + PlanetRadius;
        const double a = static_cast<double>(direction.dot(direction));
        const double b = 2.0 * originY * direction.y;
        const double c = originY * originY - fogRadius * fogRadius;
        const double disc = b * b - 4.0 * a * c;
        // Above the fog layer a ray may meet its sphere only behind the camera: a negative
        // distance would make the transmittance exceed 1.
        if (disc >= 1e-5 && a > 0.0)
            depthM += std::max(0.0, (std::sqrt(disc) - b) / (2.0 * a)) * fogMieScale / mieScale;
    }
    const double mie = betaM * depthM;
    return Vector3(static_cast<float>(std::exp(-(betaR[0] * depth.x + mie))),
                   static_cast<float>(std::exp(-(betaR[1] * depth.x + mie))),
                   static_cast<float>(std::exp(-(betaR[2] * depth.x + mie))));
}

Vector3 AtmosphereUtil::computeLightColorAtGround(const Vector3& direction, const Vector3& color, float height,
                                                  float fogPlaneHeight, float fogMieScale, float mieScale,
                                                  float rayleighScale)
{
    const Vector3 t = computeTransmittance(direction, height, fogPlaneHeight, fogMieScale, mieScale, rayleighScale);
    // An infinite product is brought back to the largest finite float.
    const float largest = std::numeric_limits<float>::max();
    return Vector3(std::min(color.x * t.x, largest), std::min(color.y * t.y, largest),
                   std::min(color.z * t.z, largest));
}

Vector3 AtmosphereUtil::applyRayleighPhase(const Vector3& color, float cosTheta)
{
    const float factor = (1.0f + cosTheta * cosTheta) * 0.059683103f;
    return Vector3(color.x * factor, color.y * factor, color.z * factor);
}

float AtmosphereUtil::cornetteShanksPhase(float scale, float g, float cosTheta)
{
    // g must lie strictly between -1 and 1, or the denominator can reach 0. With g = 0 the result
    // is the Rayleigh factor times scale; a positive g favours cosTheta near 1.
    const float g2 = g * g;
    return scale / (4.0f * Pi) * 3.0f * (1.0f - g2) / (2.0f * (2.0f + g2)) * (1.0f + cosTheta * cosTheta) /
           std::pow(1.0f + g2 - 2.0f * g * cosTheta, 1.5f);
}
