#pragma once

#include <cstdint>

// One playable sound bound to one buffer. Deleted by whoever created it, before its
// buffer and its device; deleting stops it. Times are milliseconds.
class IAudioSource
{
public:
    // What a new voice of a sample is handed, in one call.
    struct Settings
    {
        float volume = 1.0f;
        float innerRange = 0.0f;
        float range = 0.0f;
        float position[3] = {};
        float velocity[3] = {};
        float pitch = 1.0f;
        uint32_t audioGroup = 0;
    };

    // Stops the source.
    virtual ~IAudioSource() = default;

    // Loop count 0 repeats forever, n plays the data n times. The play-after source's
    // remaining time is added to the delay.
    virtual void play(uint32_t loopCount, IAudioSource* playAfter, float volume, float pitch, float offset,
                      float delay) = 0;
    virtual bool isPlaying() const = 0;
    // Frames played so far.
    virtual uint32_t getPlayPosition() const = 0;
    // Frames still to play; 0 when looping forever or when the data has no fixed length.
    virtual uint32_t getSamplesLeft() const = 0;
    virtual void pause() = 0;
    // Both times 0 (or less) stop at once; otherwise the sound plays on for hold + fade.
    virtual void stop(float holdTime, float fadeTime) = 0;
    virtual void resume() = 0;
    virtual void setVolume(float volume) = 0;
    virtual void setPosition(float x, float y, float z) = 0;
    // World units per millisecond.
    virtual void setVelocity(float x, float y, float z) = 0;
    virtual void setDirection(float x, float y, float z) = 0;
    virtual void setRange(float innerRange, float outerRange) = 0;
    virtual void setPitch(float pitch) = 0;
    virtual void setFrequencyFilter(float lowGain, float highGain) = 0;
    virtual void setReverbEffect(uint32_t effectIndex) = 0;
    virtual void clearReverbEffect(uint32_t effectIndex) = 0;
    virtual void setAudioGroup(uint32_t group) = 0;
    // One statistics line into the caller's buffer; true while a voice plays.
    virtual bool getDebugText(char* buffer, uint32_t bufferSize) const = 0;

    // setVolume, then isPlaying, in one call: callers that fade many voices each frame ask both.
    virtual bool setVolumeAndCheckPlaying(float volume)
    {
        setVolume(volume);
        return isPlaying();
    }
    // The setters in this order: volume, ranges, position, velocity, pitch, group. One call
    // where a device can apply them without six dispatches.
    virtual void applySettings(const Settings& settings)
    {
        setVolume(settings.volume);
        setRange(settings.innerRange, settings.range);
        setPosition(settings.position[0], settings.position[1], settings.position[2]);
        setVelocity(settings.velocity[0], settings.velocity[1], settings.velocity[2]);
        setPitch(settings.pitch);
        setAudioGroup(settings.audioGroup);
    }
};
