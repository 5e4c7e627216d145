#pragma once

#include "engine/app/StatsOverlay.h"

#include <string>
#include <vector>

class Profiler;

// The stats page of the CPU profiler's report; a print request also writes the table to
// the log, one ";"-separated line per row.
class ProfilerStats : public StatsOverlay
{
public:
    explicit ProfilerStats(Profiler& profiler);
    ProfilerStats();

    void draw(RenderContext& context, int32_t page) override;
    void setActive(bool) override {}
    const char* getName() const override { return "profiler"; }

    // The labels column and the numbers column as the page draws them.
    void buildTexts(std::string& labels, std::string& values) const;
    // The two columns as log lines, joined by ";", blanks that only align dropped.
    static std::vector<std::string> formatTable(std::string labels, std::string values);

private:
    Profiler& m_profiler;
};
