/*
 * Plays a stream in silence by pulling producer buffers at the pace of the clock. The constructor
 * reads the first buffer; after that each completed pass in advance reads the next, and a short
 * read uses up a loop and rewinds.
 */
#include "base/audio/NullAudioStreamedSource.h"

#include "base/audio/IStreamedAudioData.h"
#include "base/audio/NullAudioStreamedBuffer.h"

NullAudioStreamedSource::NullAudioStreamedSource(NullAudioDevice* device, const NullAudioStreamedBuffer& buffer)
    : NullAudioSource(device, buffer), m_streamedData(buffer.getStreamedData()),
      m_bufferData(new uint8_t[m_size]())
{
    readProducerBuffer();
}

uint32_t NullAudioStreamedSource::readProducerBuffer()
{
    if (m_streamedData == nullptr)
        return 0;
    bool endOfData = false;
    const uint32_t got = m_streamedData->read(m_size, m_bufferData.get(), &endOfData);
    return got < m_size ? got : m_size;
}

void NullAudioStreamedSource::play(uint32_t loopCount, IAudioSource*, float, float, float, float)
{
    start();
    // A count of 0 loops until stopped; a count of 2 lasts through two short reads, 2 to 1 to 0,
    // and then advance stops the source.
    m_loopForever = loopCount == 0 ? 1 : 0;
    m_loopsRemaining = loopCount;
}

void NullAudioStreamedSource::stop(float, float)
{
    m_playing = 0;
    if (m_streamedData != nullptr)
        m_streamedData->rewind();
    m_earlierFrames = 0;
}

bool NullAudioStreamedSource::advance(float ms)
{
    if (m_playing == 0 || !hasLoopsLeft())
        return true;
    if (NullAudioSource::advance(ms)) {
        const uint32_t got = readProducerBuffer();
        if (got < m_size && hasLoopsLeft()) {
            if (m_loopForever == 0)
                --m_loopsRemaining;
            if (m_streamedData != nullptr)
                m_streamedData->rewind();
            // A short buffer adds only the frames it held: 1000 bytes at 4 bytes a frame add 250.
            m_earlierFrames += m_bytesPerFrame != 0 ? got / m_bytesPerFrame : 0;
        } else {
            m_earlierFrames += m_numFrames;
        }
    }
    if (!hasLoopsLeft())
        stop(0.0f, 0.0f);
    return true;
}
