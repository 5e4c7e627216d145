/*
 * Turns each height type's slope angle and world-unit values into density map levels once, when
 * they are set, so that readers get ready numbers; type remaps are only noted here.
 */
#include "engine/terrain/DensityMapHeightTypes.h"

#include "base/log/LogManager.h"

#include <algorithm>
#include <cmath>

DensityMapHeightTypes::DensityMapHeightTypes(const Scale& scale) : m_scale(scale), m_typeMappingChanged(false)
{
    const HeightType initial{scale.maxHeight, 0.0f, 0.0f, 0.0f, static_cast<float>(scale.maxLevel)};
    m_heightTypes.fill(initial);
    m_typeMapping.fill(NoMapping);
}

void DensityMapHeightTypes::setHeightTypeProperties(uint32_t heightType, int32_t previousType, float maxSlopeAngle,
                                                    float value1, float value2, float value3, float value4)
{
    if (heightType >= NumHeightTypes) {
        LogManager::getInstance().printError("Error: Height type is too big. Maximum allowed is %u.\n",
                                             NumHeightTypes - 1);
        return;
    }
    const float levelsPerUnit = static_cast<float>(m_scale.maxLevel) / m_scale.maxHeight;
    HeightType& t = m_heightTypes[heightType];
    // The angle stops just short of a right angle, where the tangent would blow up. With 10 levels
    // per unit and density pixels 0.5 units wide, 45 degrees gives 5 levels per pixel.
    t.maxSlope = std::tan(std::min(maxSlopeAngle, 1.553f)) * levelsPerUnit * m_scale.unitsPerPixel *
                 static_cast<float>(m_scale.heightMapSize - 1) / static_cast<float>(m_scale.width);
    t.value1 = value1;
    t.value2 = value2 * levelsPerUnit;
    t.value3 = value3 * levelsPerUnit;
    t.value4 = value4 * levelsPerUnit;
    if (previousType >= 1 && previousType < static_cast<int32_t>(NumHeightTypes))
        m_typeMapping[static_cast<uint32_t>(previousType)] = heightType;
    // A previousType of -1 raises the flag too, although it maps nothing.
    if (static_cast<int32_t>(heightType) != previousType)
        m_typeMappingChanged = true;
}
