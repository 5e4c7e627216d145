#pragma once

#include "base/audio/IAudioBuffer.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct AudioBufferDesc;
class IStreamedAudioData;
class ISoftAudioReader;
class SoftAudioDevice;
struct stb_vorbis;
namespace SoLoud
{
class Soloud;
}

// The software device's buffer: decoded planar floats (PCM), the compressed Ogg Vorbis
// bytes with a pool of in-memory decoders, or only a streaming producer. Every voice gets
// a reader of its own.
class SoftAudioBuffer : public IAudioBuffer
{
public:
    // Decoders opened with a compressed buffer; the pool grows past them when needed.
    static constexpr uint32_t InitialDecoders = 4;

    SoftAudioBuffer() = default;
    ~SoftAudioBuffer() override;
    SoftAudioBuffer(const SoftAudioBuffer&) = delete;
    SoftAudioBuffer& operator=(const SoftAudioBuffer&) = delete;

    bool init(const AudioBufferDesc& desc, SoftAudioDevice* device, SoLoud::Soloud* core);

    uint32_t getFormat() const override { return m_format; }
    uint32_t getBytesPerFrame() const override { return m_bytesPerFrame; }
    uint32_t getSampleRate() const override { return m_sampleRate; }
    float getDuration() const override;
    uint32_t getSize() const override { return m_bytesPerFrame * m_numFrames; }
    const char* getFileName() const override { return m_fileName.c_str(); }

    uint32_t getNumChannels() const { return m_numChannels; }
    uint32_t getNumFrames() const { return m_numFrames; }
    uint32_t getMemory() const { return m_memory; }
    bool isStreamed() const { return m_streamedData != nullptr; }
    const float* getSamples() const { return m_samples.get(); }
    // Decoders idle and in use (the pool's size is their sum).
    uint32_t getNumIdleDecoders() const;
    uint32_t getNumDecodersInUse() const;

    // A new reader for a voice; null when none can be made (no decoder opens).
    std::unique_ptr<ISoftAudioReader> createReader();
    bool openDecoders(uint32_t count);
    void releaseDecoder(stb_vorbis* decoder);
    // Interleaved 8-bit or 16-bit PCM of `format` into planar floats, n frames per channel.
    static void convertToFloat(uint32_t format, uint32_t channels, float* destination, const uint8_t* source,
                               uint32_t n);

    void addMemory(uint32_t bytes);
    void removeMemory(uint32_t bytes);

private:
    uint32_t m_format = 0;
    uint32_t m_sampleRate = 0;
    uint32_t m_bytesPerFrame = 0;
    uint32_t m_numFrames = 0;
    uint32_t m_numChannels = 0;
    uint32_t m_memory = 0;
    std::string m_fileName;
    SoftAudioDevice* m_device = nullptr;
    SoLoud::Soloud* m_core = nullptr;
    std::unique_ptr<float[]> m_samples;
    IStreamedAudioData* m_streamedData = nullptr;
    std::unique_ptr<uint8_t[]> m_compressed;
    uint32_t m_compressedSize = 0;
    // Both lists are touched on the main thread and, as Ogg voices end, on the mixing thread.
    mutable std::recursive_mutex m_decoderLock;
    std::vector<stb_vorbis*> m_idleDecoders;
    std::vector<stb_vorbis*> m_decodersInUse;
};
