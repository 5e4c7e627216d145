#pragma once

#include "base/audio/NullAudioSource.h"

#include <memory>

class IStreamedAudioData;
class NullAudioStreamedBuffer;

// A silent source over a streaming producer: each pass of one producer buffer's frames
// pulls the next buffer, at the rate the sound would play. A short buffer ends a loop.
class NullAudioStreamedSource : public NullAudioSource
{
public:
    NullAudioStreamedSource(NullAudioDevice* device, const NullAudioStreamedBuffer& buffer);
    ~NullAudioStreamedSource() override { leaveDevice(); }

    void play(uint32_t loopCount, IAudioSource* playAfter, float volume, float pitch, float offset,
              float delay) override;
    // Rewinds the producer as well.
    void stop(float holdTime, float fadeTime) override;
    uint32_t getPlayPosition() const override { return m_earlierFrames + m_position; }
    bool advance(float ms) override;

private:
    bool hasLoopsLeft() const { return m_loopForever != 0 || m_loopsRemaining > 0; }
    uint32_t readProducerBuffer();

    IStreamedAudioData* m_streamedData;
    std::unique_ptr<uint8_t[]> m_bufferData; // one producer buffer
    uint32_t m_earlierFrames = 0;
    uint8_t m_loopForever = 0;
    uint32_t m_loopsRemaining = 0;
};
