#include "base/audio/AudioBufferDesc.h"
#include "base/audio/AudioFormat.h"
#include "base/audio/AudioLoaderOGG.h"
#include "base/audio/AudioLoaderRegistry.h"
#include "base/io/FileManager.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr uint32_t BytesPerSample = 2;
// Decoded data grows from this size, so that a stream header claiming a huge length
// costs nothing until the samples really come.
constexpr size_t InitialDecodeSize = 256 * 1024;
constexpr int ReadPieceSize = 64 * 1024;

// The bytes the stream header allows: rate x channels x (whole seconds + 1) 16-bit
// samples, worked out in 64 bits; 0 when that passes the 32-bit data size.
uint64_t getDecodedLimit(uint32_t sampleRate, uint32_t channels, double seconds)
{
    if (!(seconds >= 0.0) || seconds > double(UINT32_MAX))
        return 0;
    const uint64_t limit = uint64_t(sampleRate) * channels * (uint64_t(std::floor(seconds)) + 1) * BytesPerSample;
    return limit <= UINT32_MAX ? limit : 0;
}

// 16-bit signed little-endian interleaved samples until the limit or the end.
void decodeAll(OggVorbis_File& vorbisFile, uint64_t limit, std::vector<uint8_t>& out)
{
    out.resize(std::min<uint64_t>(limit, InitialDecodeSize));
    size_t filled = 0;
    for (;;) {
        if (filled == out.size()) {
            if (out.size() >= limit)
                break;
            out.resize(std::min<uint64_t>(limit, uint64_t(out.size()) * 2));
        }
        const int piece = static_cast<int>(std::min<size_t>(out.size() - filled, ReadPieceSize));
        int section = 0;
        const long got = ov_read(&vorbisFile, reinterpret_cast<char*>(out.data() + filled), piece, 0,
                                 BytesPerSample, 1, &section);
        if (got <= 0)
            break;
        filled += static_cast<size_t>(got);
    }
    out.resize(filled);
}
} // namespace

bool AudioLoaderRegistry::loadOggDecoded(const char* path, AudioBufferDesc& desc)
{
    desc.clearData();
    AudioLoaderOGG::VorbisFileWrap wrap(FileManager::getInstance().openFile(path, FileAccessMode::Read));
    if (wrap.getFile() == nullptr)
        return false;
    OggVorbis_File vorbisFile;
    if (wrap.openVorbis(vorbisFile) != 0)
        return false;

    bool loaded = false;
    const vorbis_info* info = ov_info(&vorbisFile, -1);
    // Only what the 16-bit formats can hold.
    if (info != nullptr && (info->channels == 1 || info->channels == 2) && info->rate > 0 && info->rate <= INT32_MAX) {
        const uint32_t channels = static_cast<uint32_t>(info->channels);
        const uint32_t sampleRate = static_cast<uint32_t>(info->rate);
        const uint64_t limit = getDecodedLimit(sampleRate, channels, ov_time_total(&vorbisFile, -1));
        if (limit > 0) {
            std::vector<uint8_t> samples;
            decodeAll(vorbisFile, limit, samples);
            desc.format = channels == 1 ? AudioFormat::Mono16 : AudioFormat::Stereo16;
            desc.sampleRate = sampleRate;
            desc.numChannels = channels;
            desc.dataSize = static_cast<uint32_t>(samples.size());
            desc.data.reset(new uint8_t[samples.empty() ? 1 : samples.size()]);
            if (!samples.empty())
                memcpy(desc.data.get(), samples.data(), samples.size());
            desc.numFrames = desc.dataSize / (channels * BytesPerSample);
            loaded = true;
        }
    }
    ov_clear(&vorbisFile);
    return loaded;
}
