/*
 * Turns the audio device's state into two columns of text and draws them on the stats overlay. The
 * draw call fetches the font first and builds no text without one, then passes the engine's audio
 * device to the text builder. That builder needs no render context and can be used by itself.
 */
#include "engine/app/AudioStats.h"

#include "engine/app/EngineManager.h"
#include "engine/app/StatsPageText.h"
#include "engine/render/TextureFont.h"

#include "base/audio/IAudioDevice.h"
#include "base/audio/IAudioSource.h"

#include <vector>

namespace
{
constexpr double BytesPerMegabyte = 1048576.0;
constexpr uint32_t DebugTextSize = 1024;
} // namespace

// Both strings are cleared before the device check, so a null device leaves them empty instead of
// keeping old text.
void AudioStats::buildTexts(const IAudioDevice* device, std::string& counters, std::string& sources)
{
    counters.clear();
    sources.clear();
    if (device == nullptr)
        return;
    // The divisor is a double, which keeps the fraction: 1572864 bytes show as 1.50 MB.
    StatsPageText::format(counters,
                          "Audio Stats\n\n"
                          "Sources %u Max %u\n"
                          "Active Sources %u Max %u\n"
                          "Buffers %u Max %u\n"
                          "Streamed Buffers %u Max %u\n"
                          "Buffer memory %7.2f MB max: %7.2f MB\n",
                          device->getNumSources(), device->getMaxNumSources(), device->getNumPlayingSources(),
                          device->getMaxNumPlayingSources(), device->getNumStaticBuffers(),
                          device->getMaxNumStaticBuffers(), device->getNumStreamedBuffers(),
                          device->getMaxNumStreamedBuffers(), device->getMemoryUsage() / BytesPerMegabyte,
                          device->getMaxMemoryUsage() / BytesPerMegabyte);
    std::vector<IAudioSource*> active;
    device->getActiveSources(active);
    char text[DebugTextSize];
    for (const IAudioSource* source : active) {
        if (source == nullptr || !source->getDebugText(text, sizeof(text)))
            continue;
        // Ends the text inside the buffer even when a source filled all 1024 bytes, because the
        // append below reads up to the terminator.
        text[sizeof(text) - 1] = '\0';
        sources += text;
        sources += '\n';
    }
}

void AudioStats::draw(RenderContext& context, int32_t)
{
    TextureFont* font = StatsPageText::prepareFont(context);
    if (font == nullptr)
        return;
    std::string counters;
    std::string sources;
    buildTexts(EngineManager::getInstance().getAudioDevice(), counters, sources);
    font->renderText(false, counters.c_str(), 0.03f, 0.94f, StatsPageText::Size);
    font->renderText(true, sources.c_str(), 0.3f, 0.94f, StatsPageText::Size);
}
