#include "engine/app/GpuProfilerStats.h"

#include "engine/app/StatsPageText.h"
#include "engine/render/TextureFont.h"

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
    if (TextureFont* font = StatsPageText::prepareFont(context)) {
        font->renderText(false, labels.c_str(), 0.03f, 0.94f, StatsPageText::Size);
        font->renderText(true, values.c_str(), 0.29f, 0.94f, StatsPageText::Size);
    }
}
