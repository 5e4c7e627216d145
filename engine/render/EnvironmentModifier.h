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

private:
    EnvironmentModifier() = default;

    int32_t m_state = -1;
    uint32_t m_values[2] = {0, 0};
};
