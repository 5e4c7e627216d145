#include "engine/render/AtmosphereUtil.h"

namespace
{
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
