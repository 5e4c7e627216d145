/*
 * Feeds a mixer voice from a reader, one block at a time. produceAudio copies out of the held
 * block and fetches the next once m_position reaches its end; rewind and the destructor give a
 * held block back through releaseBlock. The end comes in two steps: m_dataEnded when the reader
 * runs out, m_ended one request later.
 */
#include "base/audio/SoftAudioVoice.h"

#include "base/audio/SoftAudioDevice.h"
#include "base/audio/SoftAudioSource.h"

#include <algorithm>
#include <cstring>

SoftAudioVoice::SoftAudioVoice(SoftAudioSource* source, std::unique_ptr<ISoftAudioReader> reader)
    : m_reader(std::move(reader)), m_source(source)
{
    // Without a reader there is nothing to play: the voice ends at its first mix.
    m_ended = m_reader == nullptr ? 1 : 0;
}

SoftAudioVoice::~SoftAudioVoice()
{
    m_source->onVoiceDestroyed();
    releaseBlock();
}

void SoftAudioVoice::releaseBlock()
{
    // Only a block with data goes back; the reset below makes a second call harmless.
    if (m_block.data != nullptr && m_reader != nullptr)
        m_reader->releaseBlock(m_block);
    m_block = SoftAudioBlock{};
    m_position = 0;
}

// Each channel starts stride floats after the previous one. With 300-frame blocks, a request for
// 512 takes 300 frames from the first and 212 from the second, where m_position stays for the next
// call.
uint32_t SoftAudioVoice::produceAudio(float* buffer, uint32_t frames, uint32_t stride)
{
    uint32_t done = 0;
    if (m_dataEnded != 0)
        m_ended = 1;
    while (m_ended == 0 && m_dataEnded == 0 && done < frames) {
        if (m_position >= m_block.frames) {
            releaseBlock();
            if (!m_reader->read(m_block, mLoopCounter, mLoopCount)) {
                // Cleared so that releaseBlock cannot later give back what a failed read left
                // here.
                m_block = SoftAudioBlock{};
                m_dataEnded = 1;
                break;
            }
            if (m_block.frames == 0)
                break; // nothing yet: silence for the rest of this call
        }
        const uint32_t k = std::min(m_block.frames - m_position, frames - done);
        for (uint32_t c = 0; c < mChannels; ++c)
            std::memcpy(buffer + size_t(c) * stride + done, m_block.data + size_t(c) * m_block.stride + m_position,
                        k * sizeof(float));
        m_position += k;
        done += k;
    }
    if (done < frames)
        for (uint32_t c = 0; c < mChannels; ++c)
            std::fill(buffer + size_t(c) * stride + done, buffer + size_t(c) * stride + frames, 0.0f);
    return frames;
}

SoLoud::result SoftAudioVoice::rewind()
{
    releaseBlock();
    if (m_reader != nullptr) {
        m_reader->rewind();
        m_ended = 0;
        m_dataEnded = 0;
    }
    mStreamTime = 0.0;
    return SoLoud::SO_NO_ERROR;
}

float SoftAudioVoice::getInfo(uint32_t key)
{
    const double n = m_reader != nullptr ? m_reader->getNumFrames() : 0;
    // With 1000 frames per loop, loop counter 1, first frame 256 and position 44, 1300 are played;
    // a loop count of 3 leaves 1700.
    const double played = double(m_block.firstFrame) + m_position + double(mLoopCounter) * n;
    const double total = double(mLoopCount) * n;
    switch (key) {
    case 0:
        return static_cast<float>(played);
    case 1: {
        if (mLoopCount == 0 || total < played)
            return 0.0f;
        const SoLoud::Soloud* core = m_source->getDevice() != nullptr ? m_source->getDevice()->getCore() : nullptr;
        const double rate = core != nullptr ? core->getBackendSamplerate() : 0;
        // The delay counts output samples, so it is rescaled: 4800 at 48000 Hz become 4410 frames
        // of a 44100 Hz voice.
        const double delay = rate > 0 ? double(mDelaySamples) / rate * mSamplerate : 0.0;
        return static_cast<float>(delay + (total - played));
    }
    case 2:
        return mLoopCount == 0 || total < played ? 0.0f : static_cast<float>(total - played);
    default:
        return 0.0f;
    }
}

int32_t SoftAudioVoice::getDebugPosition() const
{
    // Signed 64-bit arithmetic lets a pending delay give a negative position.
    return static_cast<int32_t>(int64_t(m_block.firstFrame) + m_position - int64_t(mDelaySamples));
}
