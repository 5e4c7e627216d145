/*
 * Draws the GPU profiler's report as two text columns. Both strings open with three line breaks'
 * worth of header, so each label row lines up with its values; changing one header means changing
 * the other.
 */
#include "engine/app/GpuProfilerStats.h"

#include "engine/app/StatsPageText.h"

#include "base/profiler/GpuProfiler.h"

GpuProfilerStats::GpuProfilerStats(GpuProfiler& profiler) : m_profiler(profiler) {}

GpuProfilerStats::GpuProfilerStats() : m_profiler(GpuProfiler::getInstance()) {}

void GpuProfilerStats::buildTexts(std::string& labels, std::string& values) const
{
    labels = "Engine GPU Profiler\n\nLabels\n" + m_profiler.getLabelsText();
    values = "\n\nCount     Time     Self     %\n" + m_profiler.getValuesText();
}

void GpuProfilerStats::draw(RenderContext& context, int32_t)
{
    std::string labels;
    std::string values;
    buildTexts(labels, values);
    StatsPageText::drawProfilerColumns(context, labels, values);
}
