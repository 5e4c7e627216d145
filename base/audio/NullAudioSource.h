#pragma once

#include "base/audio/IAudioSource.h"

class NullAudioBuffer;
class NullAudioDevice;

// A silent source: its play position advances with the time the device hands it, as if
// the sound were heard, and wraps at the end of the data until it is stopped.
class NullAudioSource : public IAudioSource
{
public:
    static constexpr float MinPlayPitch = 0.01f;
    static constexpr float MinSetPitch = 0.1f;

    NullAudioSource(NullAudioDevice* device, const NullAudioBuffer& buffer);
    // Leaves the device's list.
    ~NullAudioSource() override;

    void play(uint32_t loopCount, IAudioSource* playAfter, float volume, float pitch, float offset,
              float delay) override;
    bool isPlaying() const override { return m_playing != 0; }
    uint32_t getPlayPosition() const override { return m_position; }
    uint32_t getSamplesLeft() const override { return m_numFrames - m_position; }
    void pause() override { m_playing = 0; }
    void stop(float holdTime, float fadeTime) override;
    void resume() override;
    void setVolume(float) override {}
    void setPosition(float, float, float) override {}
    void setVelocity(float, float, float) override {}
    void setDirection(float, float, float) override {}
    void setRange(float, float) override {}
    // Inline, NaN counting as below the floor: a new voice's settings call it.
    void setPitch(float pitch) override { m_pitch = pitch >= MinSetPitch ? pitch : MinSetPitch; }
    void setFrequencyFilter(float, float) override {}
    void setReverbEffect(uint32_t) override {}
    void clearReverbEffect(uint32_t) override {}
    void setAudioGroup(uint32_t) override {}
    bool getDebugText(char*, uint32_t) const override { return false; }
    // Here, where the compiler sees this class's own two, it can inline them behind a check of
    // the object's type.
    bool setVolumeAndCheckPlaying(float volume) override
    {
        setVolume(volume);
        return isPlaying();
    }

    // Moves the position on by the frames `ms` milliseconds play at the pitch; true when a
    // pass over the data completed.
    virtual bool advance(float ms);
    // True for a source of a final class whose advance is this class's own: the device's
    // update then calls this class's step without a dispatch.
    bool advancesPlainly() const { return m_advancesPlainly != 0; }
    // This class's step.
    bool advanceFrames(float ms);

    float getPitch() const { return m_pitch; }
    // When the source last started playing, microseconds of wall-clock time; 0 before that.
    uint64_t getStartTime() const { return m_startTime; }
    // The device went first; the source no longer reports to it.
    void detachDevice() { m_device = nullptr; }

protected:
    // Leaves the device's list; a derived source calls it before its own members go, so an
    // update on another thread never advances a half-destroyed source.
    void leaveDevice();
    // Starts playing; a source already playing keeps its start time.
    void start();

    NullAudioDevice* m_device;
    uint8_t m_playing = 0;
    // Set by such a final class in its constructor.
    uint8_t m_advancesPlainly = 0;
    float m_pitch = 1.0f;
    uint32_t m_position = 0;
    uint32_t m_numFrames = 0;
    uint32_t m_sampleRate = 0;
    uint32_t m_bytesPerFrame = 0;
    uint32_t m_size = 0;
    uint64_t m_startTime = 0;
};
