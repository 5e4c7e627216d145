#pragma once

#include "engine/app/StatsOverlay.h"

#include <string>
#include <vector>

class Bt2PhysicsStats;

// The two physics pages over one set of texts, which the physics context rebuilds once per
// drawn frame while a page is shown: page 0 the step's profile tree, page 1 the awake bodies
// and the time per pair. Registered twice, with 0 and 1; the entry with 0 owns it.
class PhysicsStatsOverlay : public StatsOverlay
{
public:
    struct Line
    {
        std::string text;
        float x;
        float y;
        // 0 left, 2 right.
        int32_t alignment;
    };

    explicit PhysicsStatsOverlay(Bt2PhysicsStats& stats) : m_stats(stats) {}
    // Pair timing stops with the page.
    ~PhysicsStatsOverlay() override;

    void draw(RenderContext& context, int32_t page) override;
    void setActive(bool active) override;
    const char* getName() const override { return "physics"; }

    // What draw shows of a page; nothing before the first update.
    void layout(int32_t page, std::vector<Line>& lines) const;
    // Hands the print request over and lets the next update run.
    void markDrawn();

    // Installs the hook through which the first physics context registers the pages.
    static void installPageHook();

private:
    Bt2PhysicsStats& m_stats;
};
