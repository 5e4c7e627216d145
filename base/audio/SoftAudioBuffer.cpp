/*
 * Turns a descriptor into one of three stores of sound and hands each voice a reader over it. init
 * keeps a producer's pointer, a copy of Ogg bytes with a pool of decoders, or PCM converted to
 * floats; createReader then chooses the reader by which of these is set, the producer first. A
 * decoder moves to the in-use list in createReader and back in releaseDecoder, under one lock.
 * Memory that init reports to the device is taken off again by the destructor.
 */
#include "base/audio/SoftAudioBuffer.h"

#include "base/audio/AudioBufferDesc.h"
#include "base/audio/AudioFormat.h"
#include "base/audio/AudioLoaderRegistry.h"
#include "base/audio/SoftAudioDevice.h"
#include "base/audio/SoftAudioReaders.h"
#include "base/log/LogManager.h"

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

#include <algorithm>
#include <cstring>

namespace
{
// A frame holds one sample for every channel, so 16-bit stereo is {4, 2}: two bytes in each of two
// channels.
struct FormatLayout
{
    uint32_t bytesPerFrame;
    uint32_t channels;
};

// Bytes per frame and channels of formats 0 to 5, as the descriptors carry them.
constexpr FormatLayout PcmLayouts[] = {{1, 1}, {2, 2}, {2, 1}, {4, 2}, {4, 1}, {8, 2}};
} // namespace

// The decoders read from m_compressed, so they are closed here, before the members go. Those in
// use are closed too, so no voice may still be reading through one.
SoftAudioBuffer::~SoftAudioBuffer()
{
    {
        std::lock_guard lock(m_decoderLock);
        for (stb_vorbis* decoder : m_idleDecoders)
            stb_vorbis_close(decoder);
        for (stb_vorbis* decoder : m_decodersInUse)
            stb_vorbis_close(decoder);
        m_idleDecoders.clear();
        m_decodersInUse.clear();
    }
    if (m_device != nullptr) {
        if (m_memory != 0)
            m_device->removeMemory(m_memory);
        m_device->onBufferDestroyed(m_streamedData != nullptr);
    }
}

bool SoftAudioBuffer::init(const AudioBufferDesc& desc, SoftAudioDevice* device, SoLoud::Soloud* core)
{
    // Set before any return below: the destructor needs the device to lower the counter that
    // createBuffer raised, and m_streamedData to pick the right one.
    m_device = device;
    m_core = core;
    m_streamedData = desc.streamedData;
    m_fileName = desc.fileName;

    if (desc.format == AudioFormat::OggVorbis) {
        if (desc.data == nullptr || desc.dataSize == 0) {
            LogManager::getInstance().printError(
                "SoftAudioBuffer: Ogg Vorbis decoder failed to initialize (is the ogg data broken?)");
            return false;
        }
        // stb_vorbis reads from this memory for as long as a decoder is open, so the copy must
        // live as long as the pool.
        m_compressed.reset(new uint8_t[desc.dataSize]);
        std::memcpy(m_compressed.get(), desc.data.get(), desc.dataSize);
        m_compressedSize = desc.dataSize;
        if (!openDecoders(InitialDecoders))
            return false;
        stb_vorbis* first = m_idleDecoders.front();
        const stb_vorbis_info info = stb_vorbis_get_info(first);
        m_numFrames = stb_vorbis_stream_length_in_samples(first);
        m_sampleRate = info.sample_rate;
        m_format = AudioFormat::Mono16;
        if (info.channels == 1) {
            m_numChannels = 1;
            m_bytesPerFrame = 2;
        } else if (info.channels == 2) {
            m_format = AudioFormat::Stereo16;
            m_numChannels = 2;
            m_bytesPerFrame = 4;
        }
        // Counts the compressed bytes held, while getSize gives the decoded 16-bit size: one
        // stereo second at 44100 Hz is 176400 bytes there.
        m_memory = m_compressedSize;
        addMemory(m_memory);
        return true;
    }

    m_format = desc.format;
    m_sampleRate = desc.sampleRate;
    if (desc.format < std::size(PcmLayouts)) {
        m_bytesPerFrame = PcmLayouts[desc.format].bytesPerFrame;
        m_numChannels = PcmLayouts[desc.format].channels;
    } else {
        // A format past the table counts as 16-bit mono, which also keeps the divisor below from
        // being 0.
        m_bytesPerFrame = 2;
        m_numChannels = 1;
    }
    // A stream's frame count stays 0, so getDuration and getSize report 0 for it.
    if (m_streamedData != nullptr)
        return true;

    if (desc.format == AudioFormat::XMA2) {
        // Never decoded here: the play length, heard as silence, and nothing held.
        m_numFrames = desc.numFrames;
        return true;
    }
    // The division drops a partial last frame: 1003 bytes at 4 bytes a frame give 250 frames.
    // Without data the count is 0, yet m_samples is still allocated, so createReader returns a
    // reader rather than null.
    m_numFrames = desc.data != nullptr ? desc.dataSize / m_bytesPerFrame : 0;
    const uint64_t floats = uint64_t(m_numChannels) * m_numFrames;
    // Memory is counted in 32 bits, so the size is worked out in 64 and checked first.
    // 1,200,000,000 bytes of 8-bit mono would need 4,800,000,000 as floats and are refused.
    if (floats * sizeof(float) > UINT32_MAX) {
        LogManager::getInstance().printError("SoftAudioBuffer: '%s' is too long to hold decoded.\n",
                                             m_fileName.c_str());
        m_numFrames = 0;
        return false;
    }
    // Zeroed: the float formats carry no conversion and stay silent without a producer.
    m_samples.reset(new float[floats]());
    if (m_numFrames > 0)
        convertToFloat(m_format, m_numChannels, m_samples.get(), desc.data.get(), m_numFrames);
    m_memory = static_cast<uint32_t>(floats * sizeof(float));
    addMemory(m_memory);
    return true;
}

float SoftAudioBuffer::getDuration() const
{
    if (m_sampleRate == 0)
        return 0.0f;
    return static_cast<float>(static_cast<double>(m_numFrames) / m_sampleRate * 1000.0);
}

uint32_t SoftAudioBuffer::getNumIdleDecoders() const
{
    std::lock_guard lock(m_decoderLock);
    return static_cast<uint32_t>(m_idleDecoders.size());
}

uint32_t SoftAudioBuffer::getNumDecodersInUse() const
{
    std::lock_guard lock(m_decoderLock);
    return static_cast<uint32_t>(m_decodersInUse.size());
}

bool SoftAudioBuffer::openDecoders(uint32_t count)
{
    // createReader calls this with the lock already held, which is why the mutex is recursive.
    std::lock_guard lock(m_decoderLock);
    // stb_vorbis trusts the pages it reads; libvorbis judges them first.
    const bool accepted = m_compressed != nullptr &&
                          AudioLoaderRegistry::areVorbisHeadersAccepted(m_compressed.get(), m_compressedSize);
    for (uint32_t i = 0; i < count; ++i) {
        int error = 0;
        stb_vorbis* decoder =
            accepted ? stb_vorbis_open_memory(m_compressed.get(), static_cast<int>(m_compressedSize), &error, nullptr)
                     : nullptr;
        if (decoder == nullptr) {
            LogManager::getInstance().printError(
                "SoftAudioBuffer: Ogg Vorbis decoder failed to initialize (is the ogg data broken?)");
            // Decoders opened before the failure stay in the idle list, where the destructor
            // closes them.
            return false;
        }
        m_idleDecoders.push_back(decoder);
    }
    return true;
}

void SoftAudioBuffer::releaseDecoder(stb_vorbis* decoder)
{
    std::lock_guard lock(m_decoderLock);
    const auto found = std::find(m_decodersInUse.begin(), m_decodersInUse.end(), decoder);
    // A decoder that is not in use is ignored, so a second release cannot list it as idle twice
    // and give it to two voices.
    if (found == m_decodersInUse.end())
        return;
    m_decodersInUse.erase(found);
    m_idleDecoders.push_back(decoder);
    stb_vorbis_seek_start(decoder);
}

std::unique_ptr<ISoftAudioReader> SoftAudioBuffer::createReader()
{
    if (m_streamedData != nullptr)
        return std::make_unique<SoftAudioStreamedReader>(this, m_streamedData, m_bytesPerFrame, m_numChannels,
                                                         SoftAudioStreamedReader::DefaultBlockBuffers);
    if (m_compressed != nullptr) {
        stb_vorbis* decoder = nullptr;
        {
            std::lock_guard lock(m_decoderLock);
            // The pool grows by one when it is empty: with four decoders in use, a fifth voice
            // opens a fifth.
            if (m_idleDecoders.empty() && !openDecoders(1))
                return nullptr;
            decoder = m_idleDecoders.back();
            m_idleDecoders.pop_back();
            m_decodersInUse.push_back(decoder);
        }
        // Needs no lock: the decoder is already off the idle list, so no other voice can be given
        // it.
        stb_vorbis_seek_start(decoder);
        return std::make_unique<SoftAudioStaticOggReader>(this, decoder, m_numChannels);
    }
    if (m_samples != nullptr || m_format == AudioFormat::XMA2)
        return std::make_unique<SoftAudioStaticReader>(m_samples.get(), m_numFrames, m_numChannels);
    return nullptr;
}

void SoftAudioBuffer::convertToFloat(uint32_t format, uint32_t channels, float* destination, const uint8_t* source,
                                     uint32_t n)
{
    if (format == AudioFormat::Mono16 || format == AudioFormat::Stereo16) {
        // Channel c starts at n * c in the destination: with 3 stereo frames, the right sample of
        // frame 1 moves from index 3 to index 4.
        for (uint32_t f = 0; f < n; ++f)
            for (uint32_t c = 0; c < channels; ++c) {
                const uint8_t* bytes = source + (size_t(f) * channels + c) * 2;
                // Joined low byte first, so neither alignment nor the machine's byte order
                // matters. Bytes 0x00 0x80 make -32768, which becomes -1.0.
                const int16_t sample = static_cast<int16_t>(uint16_t(bytes[0]) | uint16_t(bytes[1]) << 8);
                destination[f + size_t(n) * c] = static_cast<float>(sample) / 32768.0f;
            }
    } else if (format == AudioFormat::Mono8 || format == AudioFormat::Stereo8) {
        // 8-bit samples are unsigned around 128: 0 becomes -1.0, 128 becomes 0.0 and 255 about
        // 0.992.
        for (uint32_t f = 0; f < n; ++f)
            for (uint32_t c = 0; c < channels; ++c)
                destination[f + size_t(n) * c] =
                    (static_cast<float>(source[size_t(f) * channels + c]) - 128.0f) / 128.0f;
    }
}

void SoftAudioBuffer::addMemory(uint32_t bytes)
{
    if (m_device != nullptr)
        m_device->addMemory(bytes);
}

void SoftAudioBuffer::removeMemory(uint32_t bytes)
{
    if (m_device != nullptr)
        m_device->removeMemory(bytes);
}
