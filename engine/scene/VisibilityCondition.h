#pragma once

#include <cstdint>

// The optional condition under which the renderer shows a transform group; copied as a
// whole. The scene loader starts from all ones.
struct VisibilityCondition
{
    uint32_t weatherFlags = 0xffffffff;
    uint32_t viewerSpacialityFlags = 0xffffffff;
    uint16_t timeOfDayStart = 0xffff;
    uint16_t timeOfDayEnd = 0xffff;
    uint16_t dayOfYearStart = 0xffff;
    uint16_t dayOfYearEnd = 0xffff;

    bool operator==(const VisibilityCondition&) const = default;
};
