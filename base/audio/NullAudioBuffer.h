/*
 * Answers questions about a sound that is described but not held. The device builds it from a
 * descriptor, and a silent source copies the frame count, rate and sizes when it is made, so
 * advancing never reads the buffer again.
 */
#pragma once

#include "base/audio/IAudioBuffer.h"

#include <string>

struct AudioBufferDesc;

// The silent device's buffer: it keeps only the numbers of the data, never the data.
class NullAudioBuffer : public IAudioBuffer
{
public:
    explicit NullAudioBuffer(const AudioBufferDesc& desc);

    uint32_t getFormat() const override { return m_format; }
    uint32_t getBytesPerFrame() const override { return m_bytesPerFrame; }
    uint32_t getSampleRate() const override { return m_sampleRate; }
    float getDuration() const override;
    uint32_t getSize() const override { return m_size; }
    const char* getFileName() const override { return m_fileName.c_str(); }

    uint32_t getNumFrames() const { return m_numFrames; }
    uint32_t getNumChannels() const { return m_numChannels; }
    // The device casts to the streamed class on this answer alone, so it must be true only for
    // such a buffer.
    bool isStreamed() const { return m_streamed != 0; }

private:
    uint32_t m_format = 0;
    uint32_t m_sampleRate = 0;
    uint32_t m_numFrames = 0;
    uint32_t m_numChannels = 0;
    uint32_t m_bytesPerFrame = 0;
    uint32_t m_size = 0;
    uint32_t m_streamed = 0;
    std::string m_fileName;
};
