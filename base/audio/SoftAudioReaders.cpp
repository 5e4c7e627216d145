/*
 * Feeds the mixer with planar float blocks from three kinds of data: samples already decoded, a
 * compressed stream and a streaming producer. In each reader, read() first takes a pending seek
 * request by atomic exchange, then hands out the next block, starts another pass or marks itself
 * ended. A rewind only stores the request, so position and decoder are touched by read() alone.
 * Once ended, a reader returns false until a rewind arrives. The loop counter counts finished
 * passes: a loop count of 0 repeats without end, and 2 stops when the counter reaches 2.
 */
#include "base/audio/SoftAudioReaders.h"

#include "base/audio/AudioFormat.h"
#include "base/audio/IStreamedAudioData.h"
#include "base/audio/SoftAudioBuffer.h"

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

#include <algorithm>

namespace
{
// The silence of buffers that hold no samples; never written.
float g_silence[SoftAudioStaticReader::SilentBlockFrames] = {};
} // namespace

// Without samples the reader reports one channel, because the shared silence holds just one
// channel's worth of frames.
SoftAudioStaticReader::SoftAudioStaticReader(const float* samples, uint32_t numFrames, uint32_t numChannels)
    : m_samples(samples), m_numFrames(numFrames), m_numChannels(samples != nullptr ? numChannels : 1)
{
}

void SoftAudioStaticReader::fill(SoftAudioBlock& block, uint32_t from)
{
    // Channels lie one after another, so channel c of a block starts at data + c * stride. The
    // stride stays the full buffer length even when `from` is not 0; otherwise the second channel
    // would be read from the wrong place.
    block.firstFrame = from;
    if (m_samples != nullptr) {
        // The kit only reads blocks.
        block.data = const_cast<float*>(m_samples) + from;
        block.stride = m_numFrames;
        block.frames = m_numFrames - from;
        m_position = m_numFrames;
    } else {
        block.data = g_silence;
        block.stride = SilentBlockFrames;
        // 10000 silent frames go out as blocks of 4096, 4096 and 1808, so that the play position
        // advances as it would with real samples.
        block.frames = std::min(SilentBlockFrames, m_numFrames - from);
        m_position = from + block.frames;
    }
}

bool SoftAudioStaticReader::read(SoftAudioBlock& block, uint32_t& loopCounter, uint32_t loopCount)
{
    const int32_t request = m_seekRequest.exchange(-1);
    if (request >= 0) {
        // A request past the end is clamped and so runs into the end-of-pass step below.
        m_position = std::min(static_cast<uint32_t>(request), m_numFrames);
        m_ended = 0;
    } else if (m_ended != 0) {
        return false;
    }
    if (m_position < m_numFrames) {
        fill(block, m_position);
        return true;
    }
    ++loopCounter;
    // An empty buffer ends here even when looping forever; otherwise each read would hand out a
    // block of no frames.
    if ((loopCount == 0 || loopCount != loopCounter) && m_numFrames != 0) {
        fill(block, 0);
        return true;
    }
    block = SoftAudioBlock{};
    m_ended = 1;
    return false;
}

// The decoder is borrowed from the buffer's pool and goes back in the destructor, so the buffer
// must outlive the reader.
SoftAudioStaticOggReader::SoftAudioStaticOggReader(SoftAudioBuffer* buffer, stb_vorbis* decoder,
                                                   uint32_t numChannels)
    : m_buffer(buffer), m_decoder(decoder), m_numChannels(numChannels),
      m_block(new float[size_t(numChannels) * BlockFrames]())
{
    m_totalFrames = stb_vorbis_stream_length_in_samples(decoder);
    m_buffer->addMemory(m_numChannels * MemoryPerChannel);
}

SoftAudioStaticOggReader::~SoftAudioStaticOggReader()
{
    m_buffer->removeMemory(m_numChannels * MemoryPerChannel);
    m_buffer->releaseDecoder(m_decoder);
}

uint32_t SoftAudioStaticOggReader::decode()
{
    if (m_numChannels == 0)
        return 0;
    // Planar layout with a fixed stride of BlockFrames. At most two channels are decoded; further
    // ones keep the zeros the block was created with.
    float* channels[2] = {m_block.get(), m_block.get() + BlockFrames};
    const int got = stb_vorbis_get_samples_float(m_decoder, static_cast<int>(std::min(m_numChannels, 2u)), channels,
                                                 static_cast<int>(BlockFrames));
    return got > 0 ? static_cast<uint32_t>(got) : 0;
}

bool SoftAudioStaticOggReader::read(SoftAudioBlock& block, uint32_t& loopCounter, uint32_t loopCount)
{
    const int32_t request = m_seekRequest.exchange(-1);
    if (request >= 0) {
        stb_vorbis_seek(m_decoder, static_cast<unsigned int>(request));
        m_position = static_cast<uint32_t>(request);
        m_ended = 0;
    } else if (m_ended != 0) {
        return false;
    }
    // The end shows only as a decode that yields nothing, so the last, shorter block is delivered
    // first and the pass is counted on the read after it.
    uint32_t frames = decode();
    if (frames == 0) {
        ++loopCounter;
        if (loopCount != 0 && loopCount == loopCounter) {
            block = SoftAudioBlock{};
            m_ended = 1;
            return false;
        }
        stb_vorbis_seek_start(m_decoder);
        m_position = 0;
        frames = decode();
        // Still nothing right after a restart means the stream has no frames to give; ending here
        // keeps an endless loop from spinning on it.
        if (frames == 0) {
            block = SoftAudioBlock{};
            m_ended = 1;
            return false;
        }
    }
    // The block points into the reader's single buffer, so the next read overwrites it.
    block = SoftAudioBlock{m_block.get(), BlockFrames, frames, m_position};
    m_position += frames;
    return true;
}

SoftAudioStreamedReader::SoftAudioStreamedReader(SoftAudioBuffer* buffer, IStreamedAudioData* producer,
                                                 uint32_t bytesPerFrame, uint32_t numChannels,
                                                 uint32_t numBlockBuffers)
    : m_buffer(buffer), m_producer(producer), m_bytesPerFrame(bytesPerFrame), m_numChannels(numChannels)
{
    m_bufferSize = m_producer->getBufferSize();
    // Each block buffer holds one full producer read as floats. With 65536 bytes of 4-byte stereo
    // frames that is 16384 frames, or 32768 floats.
    const size_t floats = size_t(m_bufferSize / m_bytesPerFrame) * m_numChannels;
    // The ring needs its full size before the first putFree, which drops buffers when the count
    // equals the size.
    m_freeRing.assign(numBlockBuffers, nullptr);
    for (uint32_t i = 0; i < numBlockBuffers; ++i) {
        m_blockBuffers.emplace_back(new float[floats]());
        putFree(m_blockBuffers.back().get());
    }
    m_scratch.reset(new uint8_t[m_bufferSize]());
    m_memory = static_cast<uint32_t>(numBlockBuffers * floats * sizeof(float) + m_bufferSize);
    m_buffer->addMemory(m_memory);
}

SoftAudioStreamedReader::~SoftAudioStreamedReader()
{
    m_buffer->removeMemory(m_memory);
}

float* SoftAudioStreamedReader::takeFree()
{
    if (m_freeCount == 0)
        return nullptr;
    float* buffer = m_freeRing[m_freeFirst];
    m_freeFirst = (m_freeFirst + 1) % static_cast<uint32_t>(m_freeRing.size());
    --m_freeCount;
    return buffer;
}

void SoftAudioStreamedReader::putFree(float* buffer)
{
    // Every buffer is the reader's own, so the ring never overflows.
    if (m_freeCount == m_freeRing.size())
        return;
    m_freeRing[(m_freeFirst + m_freeCount) % m_freeRing.size()] = buffer;
    ++m_freeCount;
}

uint32_t SoftAudioStreamedReader::readProducer(float* buffer, bool& ended)
{
    const uint32_t format = m_buffer->getFormat();
    const bool planarFloat = format == AudioFormat::MonoFloat || format == AudioFormat::StereoFloat;
    // Planar float data needs no conversion and goes straight into the block buffer; other formats
    // wait in the scratch buffer for deliver.
    void* target = planarFloat ? static_cast<void*>(buffer) : static_cast<void*>(m_scratch.get());
    ended = false;
    const uint32_t got = m_producer->read(m_bufferSize, target, &ended);
    // A producer never gives more than asked; whole frames only.
    return std::min(got, m_bufferSize) / m_bytesPerFrame * m_bytesPerFrame;
}

void SoftAudioStreamedReader::deliver(SoftAudioBlock& block, float* buffer, uint32_t bytes)
{
    // The stride comes from the full producer buffer, not from the bytes received, so channels
    // start at the same offsets in a short block.
    const uint32_t stride = m_bufferSize / m_bytesPerFrame;
    block = SoftAudioBlock{buffer, stride, bytes / m_bytesPerFrame, m_position};
    m_position += block.frames;
    const uint32_t format = m_buffer->getFormat();
    if (format != AudioFormat::MonoFloat && format != AudioFormat::StereoFloat)
        SoftAudioBuffer::convertToFloat(format, m_numChannels, buffer, m_scratch.get(), stride);
}

bool SoftAudioStreamedReader::read(SoftAudioBlock& block, uint32_t& loopCounter, uint32_t loopCount)
{
    // The requested value is not used: a producer can only be rewound, so each request restarts
    // from the beginning.
    if (m_seekRequest.exchange(-1) >= 0) {
        m_position = 0;
        m_producer->rewind();
        m_ended = 0;
    } else if (m_ended != 0) {
        return false;
    }
    block = SoftAudioBlock{nullptr, 0, 0, m_position};
    float* buffer = takeFree();
    // The mixer still holds all the buffers. An empty block with true means "nothing now", not the
    // end.
    if (buffer == nullptr)
        return true;

    bool ended = false;
    uint32_t bytes = readProducer(buffer, ended);
    // Bytes that arrive together with the end flag are still played; the end is acted on by a read
    // that gives none.
    if (bytes > 0) {
        deliver(block, buffer, bytes);
        return true;
    }
    if (ended) {
        ++loopCounter;
        if (loopCount == 0 || loopCount != loopCounter) {
            m_position = 0;
            m_producer->rewind();
            bytes = readProducer(buffer, ended);
            if (bytes > 0) {
                deliver(block, buffer, bytes);
                return true;
            }
        }
    }
    // The unused buffer must go back, or repeated empty reads would drain the pool and silence the
    // stream.
    putFree(buffer);
    block = SoftAudioBlock{nullptr, 0, 0, m_position};
    if (ended) {
        m_ended = 1;
        return false;
    }
    return true;
}

void SoftAudioStreamedReader::releaseBlock(SoftAudioBlock& block)
{
    // Empty blocks own no buffer. Clearing the block afterwards keeps a second release from
    // putting the same buffer into the ring twice.
    if (block.data != nullptr)
        putFree(block.data);
    block = SoftAudioBlock{};
}
