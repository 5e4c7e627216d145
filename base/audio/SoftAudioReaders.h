#pragma once

#include "base/audio/ISoftAudioReader.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class IStreamedAudioData;
class SoftAudioBuffer;
struct stb_vorbis;

// The decoded samples of a buffer, one block per pass. Without samples (XMA2 data, which
// this device never decodes) it serves silence of the buffer's length in short blocks.
class SoftAudioStaticReader : public ISoftAudioReader
{
public:
    static constexpr uint32_t SilentBlockFrames = 4096;

    SoftAudioStaticReader(const float* samples, uint32_t numFrames, uint32_t numChannels);

    uint32_t getNumChannels() const override { return m_numChannels; }
    uint32_t getNumFrames() const override { return m_numFrames; }
    bool read(SoftAudioBlock& block, uint32_t& loopCounter, uint32_t loopCount) override;
    void releaseBlock(SoftAudioBlock&) override {}
    void rewind() override { m_seekRequest.store(0); }

private:
    void fill(SoftAudioBlock& block, uint32_t from);

    const float* m_samples;
    uint32_t m_numFrames;
    uint32_t m_numChannels;
    uint8_t m_ended = 0;
    uint32_t m_position = 0;
    std::atomic<int32_t> m_seekRequest{-1};
};

// One decoder of a compressed buffer's pool, decoded in blocks of 4096 frames.
class SoftAudioStaticOggReader : public ISoftAudioReader
{
public:
    static constexpr uint32_t BlockFrames = 4096;
    // Accounted per channel: the float block and the decoder's share.
    static constexpr uint32_t MemoryPerChannel = 16384;

    SoftAudioStaticOggReader(SoftAudioBuffer* buffer, stb_vorbis* decoder, uint32_t numChannels);
    ~SoftAudioStaticOggReader() override;
    SoftAudioStaticOggReader(const SoftAudioStaticOggReader&) = delete;
    SoftAudioStaticOggReader& operator=(const SoftAudioStaticOggReader&) = delete;

    uint32_t getNumChannels() const override { return m_numChannels; }
    uint32_t getNumFrames() const override { return m_totalFrames; }
    bool read(SoftAudioBlock& block, uint32_t& loopCounter, uint32_t loopCount) override;
    void releaseBlock(SoftAudioBlock&) override {}
    void rewind() override { m_seekRequest.store(0); }

private:
    uint32_t decode();

    SoftAudioBuffer* m_buffer;
    stb_vorbis* m_decoder;
    uint32_t m_numChannels;
    std::unique_ptr<float[]> m_block;
    uint32_t m_totalFrames = 0;
    uint32_t m_position = 0;
    uint8_t m_ended = 0;
    std::atomic<int32_t> m_seekRequest{-1};
};

// A streaming producer read one producer buffer at a time into a small pool of block
// buffers; nothing is allocated while it plays.
class SoftAudioStreamedReader : public ISoftAudioReader
{
public:
    static constexpr uint32_t DefaultBlockBuffers = 4;

    SoftAudioStreamedReader(SoftAudioBuffer* buffer, IStreamedAudioData* producer, uint32_t bytesPerFrame,
                            uint32_t numChannels, uint32_t numBlockBuffers);
    ~SoftAudioStreamedReader() override;
    SoftAudioStreamedReader(const SoftAudioStreamedReader&) = delete;
    SoftAudioStreamedReader& operator=(const SoftAudioStreamedReader&) = delete;

    uint32_t getNumChannels() const override { return m_numChannels; }
    uint32_t getNumFrames() const override { return 0; }
    bool read(SoftAudioBlock& block, uint32_t& loopCounter, uint32_t loopCount) override;
    void releaseBlock(SoftAudioBlock& block) override;
    void rewind() override { m_seekRequest.store(0); }

    uint32_t getMemory() const { return m_memory; }

private:
    // One producer read into `target`; the bytes it gave and whether the data ended.
    uint32_t readProducer(float* buffer, bool& ended);
    void deliver(SoftAudioBlock& block, float* buffer, uint32_t bytes);
    float* takeFree();
    void putFree(float* buffer);

    SoftAudioBuffer* m_buffer;
    IStreamedAudioData* m_producer;
    uint32_t m_position = 0;
    std::unique_ptr<uint8_t[]> m_scratch;
    std::vector<std::unique_ptr<float[]>> m_blockBuffers;
    // The free block buffers, oldest first: a ring over all of them, so that handing buffers
    // back and forth on the mixing thread never allocates.
    std::vector<float*> m_freeRing;
    uint32_t m_freeFirst = 0;
    uint32_t m_freeCount = 0;
    uint32_t m_bufferSize = 0;
    uint32_t m_memory = 0;
    uint32_t m_bytesPerFrame;
    uint32_t m_numChannels;
    std::atomic<int32_t> m_seekRequest{-1};
    uint8_t m_ended = 0;
};
