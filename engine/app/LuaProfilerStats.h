#pragma once

#include "engine/app/StatsOverlay.h"

#include <cstdint>
#include <string>

class LuaScriptSystem;
class Profiler;

// The stats page of the script system: its memory with the highest value seen, and the
// script profile over the time the CPU profiler gave the script update and draw.
class LuaProfilerStats : public StatsOverlay
{
public:
    explicit LuaProfilerStats(Profiler& profiler);
    LuaProfilerStats();

    void draw(RenderContext& context, int32_t page) override;
    void setActive(bool) override {}
    const char* getName() const override { return "scripting"; }

    // Takes the print request: a print goes to the log with the profile.
    void buildTexts(LuaScriptSystem* system, std::string& memory, std::string& names, std::string& values);
    int32_t getMaxMemoryKb() const { return m_maxMemoryKb; }

private:
    Profiler& m_profiler;
    int32_t m_maxMemoryKb = 0;
};
