#pragma once

#include "base/audio/ISoftAudioReader.h"

#include "platform/linux/mixerkit/SoLoud.h"

#include <cstdint>
#include <memory>

class SoftAudioSource;

// The kit's voice of a SoftAudioSource: pulls blocks from its own reader and copies them
// into the mixer's buffers on the mixing thread, with silence where the reader has nothing.
class SoftAudioVoice : public SoLoud::AudioSourceInstance
{
public:
    SoftAudioVoice(SoftAudioSource* source, std::unique_ptr<ISoftAudioReader> reader);
    ~SoftAudioVoice() override;
    SoftAudioVoice(const SoftAudioVoice&) = delete;
    SoftAudioVoice& operator=(const SoftAudioVoice&) = delete;

    uint32_t produceAudio(float* buffer, uint32_t frames, uint32_t stride) override;
    bool hasEnded() override { return m_ended != 0; }
    SoLoud::result seek(SoLoud::time) override { return SoLoud::NOT_IMPLEMENTED; }
    SoLoud::result rewind() override;
    // 0: frames played; 1: frames left, with the start delay; 2: frames left.
    float getInfo(uint32_t key) override;

    // Frames played less the pending start delay, for the debug line.
    int32_t getDebugPosition() const;
    ISoftAudioReader* getReader() const { return m_reader.get(); }

private:
    void releaseBlock();

    std::unique_ptr<ISoftAudioReader> m_reader;
    SoftAudioSource* m_source;
    uint8_t m_ended = 0;
    // The reader has ended; the voice ends at the next request, once the kit has played
    // what it fetched ahead.
    uint8_t m_dataEnded = 0;
    SoftAudioBlock m_block;
    uint32_t m_position = 0;
};
