#pragma once

#include "base/audio/IAudioDevice.h"
#include "base/thread/Mutex.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class SoftAudioSource;
namespace SoLoud
{
class Filter;
class Soloud;
} // namespace SoLoud

// The audio device whenever audio is on: every voice is mixed in software by the mixer kit,
// which hands the result to the platform's output. Lock order: the kit's lock before the
// device mutex, never the other way.
class SoftAudioDevice : public IAudioDevice
{
public:
    static constexpr uint32_t MaxActiveSources = 256;
    static constexpr uint32_t NumGroups = 128;
    static constexpr uint32_t NumReverbEffects = 7;
    static constexpr uint32_t NumReverbSlots = 8;
    static constexpr int32_t KitVersionMajor = 2018;
    static constexpr int32_t KitVersionMinor = 11;

    struct ReverbSlot
    {
        SoLoud::Filter* filter = nullptr;
        uint32_t filterId = 0;
    };
    struct FilterGains
    {
        float low = 1.0f;
        float high = 1.0f;
    };

    SoftAudioDevice();
    ~SoftAudioDevice() override;
    SoftAudioDevice(const SoftAudioDevice&) = delete;
    SoftAudioDevice& operator=(const SoftAudioDevice&) = delete;

    bool init(const AudioDeviceParams& params) override;
    const AudioLoaderEntry* getLoaderTable() const override;
    uint32_t getNumOutputChannels() const override { return m_numOutputChannels; }
    IAudioBuffer* createBuffer(const AudioBufferDesc& desc) override;
    // Null for a buffer this device did not make.
    IAudioSource* createSource(const AudioSourceDesc& desc) override;
    void setListenerPosition(float x, float y, float z) override;
    void setListenerVelocity(float x, float y, float z) override;
    void setListenerOrientation(float forwardX, float forwardY, float forwardZ, float upX, float upY,
                                float upZ) override;
    uint32_t getNumReverbEffects() const override { return NumReverbEffects; }
    void createReverbEffect(uint32_t, const AudioReverbProperties&, const AudioReverbProperties&, float) override {}
    void setGroupVolume(uint32_t group, float volume) override;
    void setGroupFrequencyFilter(uint32_t, float, float) override {}
    const char* getVendor() const override { return "BRAXEN"; }
    const char* getName() const override { return "SoftAudioDevice"; }
    void getVersion(int32_t* major, int32_t* minor) const override;

    uint32_t getNumSources() const override { return m_numSources.load(); }
    uint32_t getMaxNumSources() const override { return m_maxNumSources.load(); }
    uint32_t getNumPlayingSources() const override { return m_numPlayingSources.load(); }
    uint32_t getMaxNumPlayingSources() const override { return m_maxNumPlayingSources.load(); }
    uint32_t getNumStaticBuffers() const override { return m_numStaticBuffers.load(); }
    uint32_t getMaxNumStaticBuffers() const override { return m_maxNumStaticBuffers.load(); }
    uint32_t getNumStreamedBuffers() const override { return m_numStreamedBuffers.load(); }
    uint32_t getMaxNumStreamedBuffers() const override { return m_maxNumStreamedBuffers.load(); }
    uint32_t getMemoryUsage() const override { return m_memory.load(); }
    uint32_t getMaxMemoryUsage() const override { return m_maxMemory.load(); }

    bool hasFailed() const override { return false; }
    void setMasterVolume(float volume) override;
    float getMasterVolume() const override { return m_masterVolume; }
    void setMuteFlags(uint32_t flags) override;
    uint32_t getMuteFlags() const override { return m_muteFlags; }
    // Hands the listener to the kit and recomputes every 3D voice.
    void update() override;
    // Output frames mixed since init.
    uint64_t getTime() const override;
    double samplesToMilliseconds(uint64_t ticks) const override;
    void getActiveSources(std::vector<IAudioSource*>& sources) const override;

    // For the sources and buffers.
    void addPlayingSource(SoftAudioSource* source);
    void removePlayingSource(SoftAudioSource* source);
    float getGroupVolume(uint32_t group) const;
    FilterGains getGroupFrequencyFilter(uint32_t group) const;
    ReverbSlot getReverbSlot(uint32_t effectIndex) const;
    void addMemory(uint32_t bytes);
    void removeMemory(uint32_t bytes);
    void onSourceDestroyed();
    void onBufferDestroyed(bool streamed);
    SoLoud::Soloud* getCore() const { return m_core.get(); }
    // The interface's setGroupFrequencyFilter leaves the gains at 1; tests set them here.
    void setGroupFilterGains(uint32_t group, FilterGains gains)
    {
        if (group < NumGroups)
            m_groupFilters[group] = gains;
    }
    uint32_t getSampleRate() const;

    // The name of an output channel count in the start-up lines; null past the table.
    static const char* getChannelName(uint32_t channels);

private:
    std::unique_ptr<SoLoud::Soloud> m_core;
    mutable Mutex m_mutex; // the playing list
    std::vector<SoftAudioSource*> m_playingSources;
    float m_groupVolumes[NumGroups];
    ReverbSlot m_reverbSlots[NumReverbSlots];
    FilterGains m_groupFilters[NumGroups];
    uint8_t m_muteFlags = 0;
    float m_masterVolume = 1.0f;
    float m_listenerPosition[3] = {0, 0, 0};
    float m_listenerVelocity[3] = {0, 0, 0}; // per second
    float m_listenerForward[3] = {0, 0, 1};
    float m_listenerUp[3] = {0, 1, 0};
    // Sources and buffers come and go on the loading and streaming threads as well.
    std::atomic<uint32_t> m_numSources{0};
    std::atomic<uint32_t> m_maxNumSources{0};
    std::atomic<uint32_t> m_numPlayingSources{0};
    std::atomic<uint32_t> m_maxNumPlayingSources{0};
    std::atomic<uint32_t> m_numStaticBuffers{0};
    std::atomic<uint32_t> m_maxNumStaticBuffers{0};
    std::atomic<uint32_t> m_numStreamedBuffers{0};
    std::atomic<uint32_t> m_maxNumStreamedBuffers{0};
    std::atomic<uint32_t> m_memory{0};
    std::atomic<uint32_t> m_maxMemory{0};
    uint32_t m_numOutputChannels = 2;
};
