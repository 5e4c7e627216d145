/*
 * Builds three text blocks from the script system and the CPU profiler and draws them as one stats
 * page. Each draw runs buildTexts before it asks for the font, so the memory maximum and a pending
 * print request are handled even when no font comes back and nothing is shown.
 */
#include "engine/app/LuaProfilerStats.h"

#include "engine/app/StatsPageText.h"
#include "engine/render/TextureFont.h"

#include "base/profiler/Profiler.h"
#include "base/scripting/lua/LuaScriptSystem.h"

#include <algorithm>

LuaProfilerStats::LuaProfilerStats(Profiler& profiler) : m_profiler(profiler) {}

LuaProfilerStats::LuaProfilerStats() : m_profiler(Profiler::getInstance()) {}

void LuaProfilerStats::buildTexts(LuaScriptSystem* system, std::string& memory, std::string& names,
                                  std::string& values)
{
    // Bytes to whole KB, rounded down: 5,243,000 bytes give 5120. Without a script system the
    // value is 0, which leaves the maximum as it was.
    const int32_t used = system != nullptr ? static_cast<int32_t>(system->getMemoryUsage() >> 10) : 0;
    m_maxMemoryKb = std::max(m_maxMemoryKb, used);
    StatsPageText::format(memory, "Script Stats\n\nVM Memory Used %d KB Max %d KB", used, m_maxMemoryKb);
    const uint64_t scriptMicroseconds = m_profiler.getEntry(Profiler::ScriptingUpdate).totalTime +
                                        m_profiler.getEntry(Profiler::ScriptingRender).totalTime;
    // Milliseconds times 1000: the microseconds themselves, without a rounding step between.
    const uint32_t total = static_cast<uint32_t>(scriptMicroseconds);
    names = "Name\n";
    values = "Samples     Time   %\n";
    // The request is cleared before the system is tested, so it counts for one call only and is
    // dropped when there is no script system.
    const bool print = m_printRequested;
    m_printRequested = false;
    if (system != nullptr)
        system->printProfile(names, values, total, print);
}

void LuaProfilerStats::draw(RenderContext& context, int32_t)
{
    std::string memory;
    std::string names;
    std::string values;
    buildTexts(LuaScriptSystem::getInstance(), memory, names, values);
    TextureFont* font = StatsPageText::prepareFont(context);
    if (font == nullptr)
        return;
    // The names and values blocks share one y, so their rows line up only while both have the same
    // number of header lines.
    font->renderText(false, memory.c_str(), 0.03f, 0.94f, StatsPageText::Size);
    font->renderText(false, names.c_str(), 0.03f, 0.86f, StatsPageText::Size);
    font->renderText(true, values.c_str(), 0.29f, 0.86f, StatsPageText::Size);
}
