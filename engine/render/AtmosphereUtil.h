#pragma once

#include "base/math/Vector3.h"

// The analytic sky model's scattering coefficients, per metre.
namespace AtmosphereUtil
{
// Rayleigh scattering of red, green and blue times the scale.
Vector3 getRayleighCoefficients(float scale);
// Mie scattering times the scale.
float getMieCoefficient(float scale);
} // namespace AtmosphereUtil
