#pragma once

#include "base/math/Vector2.h"
#include "base/math/Vector3.h"

// The analytic sky model: Rayleigh and Mie scattering over a spherical planet (up is +y),
// an optional fog layer and two phase functions. Coefficients are per metre.
namespace AtmosphereUtil
{
// Rayleigh scattering of red, green and blue times the scale.
Vector3 getRayleighCoefficients(float scale);
// Mie scattering times the scale.
float getMieCoefficient(float scale);
// Rayleigh and Mie optical depth (metres of column) along the direction from the height,
// taken no lower than minHeight, over a planet of radius 6360 km; a Chapman-function
// approximation. Heights above 10000 km count as 10000 km: no air is left there.
Vector2 computeOpticalDepth(const Vector3& up, const Vector3& direction, float height, float minHeight);
// RGB transmittance along the direction from the height; below the fog plane the depth is
// taken at its height and the distance to the far side of the fog layer adds Mie depth.
Vector3 computeTransmittance(const Vector3& direction, float height, float fogPlaneHeight, float fogMieScale,
                             float mieScale, float rayleighScale);
// colour x transmittance, each channel at most the largest float.
Vector3 computeLightColorAtGround(const Vector3& direction, const Vector3& color, float height,
                                  float fogPlaneHeight, float fogMieScale, float mieScale, float rayleighScale);
// colour x (1 + cos^2) x 3 / (16 pi).
Vector3 applyRayleighPhase(const Vector3& color, float cosTheta);
// The Cornette-Shanks phase function of asymmetry g, times scale.
float cornetteShanksPhase(float scale, float g, float cosTheta);
} // namespace AtmosphereUtil
