#pragma once

#include "base/audio/IAudioDevice.h"

#include <cstdint>
#include <mutex>
#include <vector>

class NullAudioSource;

// The device used when audio is off or the software mixer cannot start. It makes no
// sound, but its sources advance with wall-clock time, so game logic that waits for play
// positions or streamed data behaves as with sound. Its clock counts microseconds.
class NullAudioDevice : public IAudioDevice
{
public:
    NullAudioDevice();
    ~NullAudioDevice() override;

    bool init(const AudioDeviceParams& params) override;
    const AudioLoaderEntry* getLoaderTable() const override;
    uint32_t getNumOutputChannels() const override { return 2; }
    IAudioBuffer* createBuffer(const AudioBufferDesc& desc) override;
    // Null for a buffer this device did not make.
    IAudioSource* createSource(const AudioSourceDesc& desc) override;
    // The settings reach the new source before it is listed, where an update may see it. A
    // derived device that makes its own sources in createSource overrides this as well.
    IAudioSource* createSourceWithSettings(const AudioSourceDesc& desc,
                                           const IAudioSource::Settings& settings) override;
    void setListenerPosition(float, float, float) override {}
    void setListenerVelocity(float, float, float) override {}
    void setListenerOrientation(float, float, float, float, float, float) override {}
    uint32_t getNumReverbEffects() const override { return 0; }
    void createReverbEffect(uint32_t, const AudioReverbProperties&, const AudioReverbProperties&, float) override {}
    void setGroupVolume(uint32_t, float) override {}
    void setGroupFrequencyFilter(uint32_t, float, float) override {}
    const char* getVendor() const override { return "BRAXEN"; }
    const char* getName() const override { return "NullAudioDevice"; }
    void getVersion(int32_t* major, int32_t* minor) const override;

    uint32_t getNumSources() const override { return 0; }
    uint32_t getMaxNumSources() const override { return 0; }
    uint32_t getNumPlayingSources() const override { return 0; }
    uint32_t getMaxNumPlayingSources() const override { return 0; }
    uint32_t getNumStaticBuffers() const override { return 0; }
    uint32_t getMaxNumStaticBuffers() const override { return 0; }
    uint32_t getNumStreamedBuffers() const override { return 0; }
    uint32_t getMaxNumStreamedBuffers() const override { return 0; }
    uint32_t getMemoryUsage() const override { return 0; }
    uint32_t getMaxMemoryUsage() const override { return 0; }

    bool hasFailed() const override { return false; }
    void setMasterVolume(float) override {}
    float getMasterVolume() const override { return 0.0f; }
    void setMuteFlags(uint32_t) override {}
    uint32_t getMuteFlags() const override { return 0; }
    // Advances every source by the wall-clock time since the last update.
    void update() override;
    uint64_t getTime() const override { return m_lastUpdateTime; }
    double samplesToMilliseconds(uint64_t ticks) const override;
    void getActiveSources(std::vector<IAudioSource*>&) const override {}

    // Called by a source as it goes; the others keep their order.
    void removeSource(NullAudioSource* source);
    // A copy of every source created and not yet destroyed, oldest first.
    std::vector<NullAudioSource*> getSources() const;

private:
    // Inline in both creations, so createSource carries no test for settings.
    [[gnu::always_inline]] inline IAudioSource* makeSource(const AudioSourceDesc& desc,
                                                           const IAudioSource::Settings* settings);

    // Loading threads create sources while the main thread updates and deletes them.
    mutable std::mutex m_sourcesMutex;
    std::vector<NullAudioSource*> m_sources;
    uint64_t m_lastUpdateTime = 0; // microseconds
};
