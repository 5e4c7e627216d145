#pragma once

#include "engine/app/StatsOverlay.h"

#include <string>

class GpuProfiler;

// The stats page of the GPU profiler's report; showing it keeps the profiler measuring.
class GpuProfilerStats : public StatsOverlay
{
public:
    explicit GpuProfilerStats(GpuProfiler& profiler);
    GpuProfilerStats();

    void draw(RenderContext& context, int32_t page) override;
    void setActive(bool) override {}
    const char* getName() const override { return "gpu"; }

    void buildTexts(std::string& labels, std::string& values) const;

private:
    GpuProfiler& m_profiler;
};
