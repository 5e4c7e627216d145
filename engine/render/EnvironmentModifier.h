#pragma once

#include <cstdint>

struct VisibilityCondition;

// Decides whether a shape's or light's visibility condition holds in the current
// environment. No condition excludes anything yet: every one is met.
class EnvironmentModifier
{
public:
    static EnvironmentModifier& getInstance();

    bool isConditionMet(const VisibilityCondition* condition) const;

    // The environment the conditions would be tested against: no state (-1) and two zero words.
    int32_t getState() const { return m_state; }
    uint32_t getValue(uint32_t index) const { return index < 2 ? m_values[index] : 0; }

    // What the scripts say of the world: the flag words keep their low 16 bits.
    void setEnvironment(uint32_t weatherFlags, uint32_t viewerSpacialityFlags, uint32_t timeOfDay, uint32_t dayOfYear)
    {
        m_weatherFlags = uint16_t(weatherFlags);
        m_viewerSpacialityFlags = uint16_t(viewerSpacialityFlags);
        m_timeOfDay = timeOfDay;
        m_dayOfYear = dayOfYear;
    }
    uint16_t getWeatherFlags() const { return m_weatherFlags; }
    uint16_t getViewerSpacialityFlags() const { return m_viewerSpacialityFlags; }
    uint32_t getTimeOfDay() const { return m_timeOfDay; }
    uint32_t getDayOfYear() const { return m_dayOfYear; }

private:
    EnvironmentModifier() = default;

    int32_t m_state = -1;
    uint32_t m_values[2] = {0, 0};
    uint16_t m_weatherFlags = 0xFFFF;
    uint16_t m_viewerSpacialityFlags = 0xFFFF;
    uint32_t m_timeOfDay = 0;
    uint32_t m_dayOfYear = 0;
};
