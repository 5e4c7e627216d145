/*
 * Derives format, frame count, byte size and duration from a descriptor without copying its
 * samples. The constructor takes the frame layout from layoutOf and computes the size, and
 * getDuration works from the stored frame count and rate.
 */
#include "base/audio/NullAudioBuffer.h"

#include "base/audio/AudioBufferDesc.h"
#include "base/audio/AudioFormat.h"
#include "base/audio/IStreamedAudioData.h"

namespace
{
struct FormatLayout
{
    uint32_t numChannels;
    uint32_t bytesPerFrame;
    uint32_t storedFormat;
};

FormatLayout layoutOf(uint32_t format, uint32_t descChannels)
{
    switch (format) {
    case AudioFormat::Mono8:
        return {1, 1, format};
    case AudioFormat::Stereo8:
        return {2, 2, format};
    case AudioFormat::Stereo16:
        return {2, 4, format};
    case AudioFormat::MonoFloat:
        return {1, 4, format};
    case AudioFormat::StereoFloat:
        return {2, 8, format};
    // Any channel count but 2 is taken as mono, including the 0 left by a stream whose headers
    // were rejected.
    case AudioFormat::OggVorbis:
        // Decoded to 16-bit PCM.
        return descChannels == 2 ? FormatLayout{2, 4, AudioFormat::Stereo16} : FormatLayout{1, 2, AudioFormat::Mono16};
    // Mono16 lands here, as do unlisted formats such as XMA2.
    default:
        return {1, 2, format};
    }
}
} // namespace

NullAudioBuffer::NullAudioBuffer(const AudioBufferDesc& desc)
    : m_sampleRate(desc.sampleRate), m_numFrames(desc.numFrames), m_fileName(desc.fileName)
{
    const FormatLayout layout = layoutOf(desc.format, desc.numChannels);
    m_format = layout.storedFormat;
    m_numChannels = layout.numChannels;
    m_bytesPerFrame = layout.bytesPerFrame;
    if (desc.streamedData != nullptr) {
        // One producer buffer stands for the whole data.
        m_streamed = 1;
        m_size = desc.streamedData->getBufferSize();
        // Replaces the descriptor's count: 8192 bytes of Stereo16 give 2048 frames.
        m_numFrames = m_size / m_bytesPerFrame;
    } else {
        // Multiplied in 64 bits and capped, since 8 bytes x 600,000,000 frames would overflow 32
        // bits.
        const uint64_t size = uint64_t(m_bytesPerFrame) * m_numFrames;
        m_size = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
    }
}

float NullAudioBuffer::getDuration() const
{
    // A rate of 0 would otherwise divide by zero.
    if (m_sampleRate == 0)
        return 0.0f;
    return static_cast<float>(double(m_numFrames) / m_sampleRate * 1000.0);
}
