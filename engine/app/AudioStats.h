#pragma once

#include "engine/app/StatsOverlay.h"

#include <string>

class IAudioDevice;

// The stats page of the audio device: its counters with their maxima, and the debug text of
// every playing source.
class AudioStats : public StatsOverlay
{
public:
    void draw(RenderContext& context, int32_t page) override;
    void setActive(bool) override {}
    const char* getName() const override { return "audio"; }

    static void buildTexts(const IAudioDevice* device, std::string& counters, std::string& sources);
};
