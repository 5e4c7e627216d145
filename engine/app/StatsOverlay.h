#pragma once

#include <cstdint>

struct RenderContext;

// One diagnostic text page drawn over the frame. The registry sets the two flags: active
// while the page is the shown one, and a print request that the page's draw takes and
// clears, writing its text to the log as well.
class StatsOverlay
{
public:
    virtual ~StatsOverlay() = default;
    virtual void draw(RenderContext& context, int32_t page) = 0;
    virtual void setActive(bool active) = 0;
    virtual const char* getName() const = 0;

    bool m_active = false;
    bool m_printRequested = false;
};
