#pragma once

#include "base/audio/IAudioSource.h"

#include "platform/linux/mixerkit/SoLoud.h"

#include <atomic>
#include <cstdint>
#include <memory>

class SoftAudioBuffer;
class SoftAudioDevice;

// One playable sound of the software device, bound to one buffer. It is a source of the
// mixer kit as well: each play starts a SoftAudioVoice, tracked by its kit handle. The state
// word and the handle are shared with the mixing thread, where voices end.
class SoftAudioSource : public IAudioSource, public SoLoud::AudioSource
{
public:
    // The low-pass every source carries in its first filter slot; voices start with its wet.
    class BiquadResonantFilterWithDefaultWet : public SoLoud::BiquadResonantFilter
    {
    public:
        std::unique_ptr<SoLoud::FilterInstance> createInstance() override;
        std::atomic<float> m_defaultWet{0.0f};
    };

    static constexpr float FilterSampleRate = 44100.0f;
    static constexpr float FilterCutoff = 5000.0f;
    static constexpr float FilterResonance = 2.0f;
    static constexpr float DopplerFactor = 0.01f;
    // The gain setRange gives at the outer range.
    static constexpr float OuterGain = 0.05f;

    SoftAudioSource(SoftAudioDevice* device, SoftAudioBuffer* buffer, bool is3D);
    ~SoftAudioSource() override;

    void play(uint32_t loopCount, IAudioSource* playAfter, float volume, float pitch, float offset,
              float delay) override;
    bool isPlaying() const override { return m_state.load() != 0; }
    uint32_t getPlayPosition() const override;
    uint32_t getSamplesLeft() const override;
    void pause() override;
    void stop(float holdTime, float fadeTime) override;
    void resume() override;
    void setVolume(float volume) override;
    // As the silent source's: inlined behind a check of the object's type.
    bool setVolumeAndCheckPlaying(float volume) override
    {
        setVolume(volume);
        return isPlaying();
    }
    void setPosition(float x, float y, float z) override;
    void setVelocity(float x, float y, float z) override;
    void setDirection(float, float, float) override {}
    void setRange(float innerRange, float outerRange) override;
    void setPitch(float pitch) override;
    void setFrequencyFilter(float lowGain, float highGain) override;
    void setReverbEffect(uint32_t effectIndex) override;
    void clearReverbEffect(uint32_t effectIndex) override;
    void setAudioGroup(uint32_t group) override;
    bool getDebugText(char* buffer, uint32_t bufferSize) const override;

    std::unique_ptr<SoLoud::AudioSourceInstance> createVoice() override;
    // With the kit's lock held.
    void applyGroupVolume(float groupVolume);
    void applyFrequencyFilter();
    // From a voice's destructor, with the kit's lock held.
    void onVoiceDestroyed();

    uint32_t getAudioGroup() const { return m_audioGroup; }
    float getVolume() const { return m_volume; }
    SoLoud::handle getVoiceHandle() const { return m_voiceHandle.load(); }
    SoftAudioBuffer* getBuffer() const { return m_buffer; }
    SoftAudioDevice* getDevice() const { return m_device; }
    BiquadResonantFilterWithDefaultWet* getFilter() const { return m_filter.get(); }

private:
    // The state word to `to`; the playing list follows the change.
    void setState(uint32_t to);

    SoftAudioDevice* m_device;
    SoftAudioBuffer* m_buffer;
    SoLoud::Soloud* m_core;
    std::unique_ptr<BiquadResonantFilterWithDefaultWet> m_filter;
    std::atomic<SoLoud::handle> m_voiceHandle{0};
    uint32_t m_audioGroup = 0;
    uint8_t m_is3D;
    float m_position[3] = {0, 0, 0};
    float m_velocity[3] = {0, 0, 0}; // per second
    float m_volume = 1.0f;
    std::atomic<uint32_t> m_state{0};
};
