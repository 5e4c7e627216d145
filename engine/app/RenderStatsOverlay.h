#pragma once

#include "engine/app/StatsOverlay.h"

#include <cstddef>
#include <string>
#include <vector>

class IRenderDevice;
struct RenderStats;

// The "rendering" stats page: the frame's render counters, the shader compiler's timings,
// memory use and the scene's object counts, one text line each.
class RenderStatsOverlay : public StatsOverlay
{
public:
    static constexpr float TextSize = 0.02f;
    static constexpr float LabelX = 0.03f;
    static constexpr float Top = 0.94f;
    static constexpr float LineStep = 0.022f;
    static constexpr float GroupStep = 0.016f;
    static constexpr size_t FormatBufferSize = 512;

    // One text of the page: where it goes and what it says.
    struct Text
    {
        float x;
        float y;
        std::string text;
    };

    // Without counters the page reads those of the engine's current scene renderer (zeros
    // without one), so it outlives any renderer safely.
    RenderStatsOverlay(const RenderStats* frameStats, const RenderStats* totalStats);

    void draw(RenderContext& context, int32_t page) override;
    void setActive(bool active) override { m_active = active; }

    const char* getName() const override { return "rendering"; }

    // The page's texts in drawing order, with the device's names and memory (none without one).
    void buildTexts(IRenderDevice* device, std::vector<Text>& texts) const;
    // Every space becomes the figure space U+2007, so columns keep the width of digits; the
    // replacement stops where the next one would not fit the buffer.
    static void replaceSpaces(char* text, size_t bufferSize);

private:
    const RenderStats* m_frameStats;
    const RenderStats* m_totalStats;
};
