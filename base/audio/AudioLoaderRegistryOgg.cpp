#include "base/audio/AudioBufferDesc.h"
#include "base/audio/AudioFormat.h"
#include "base/audio/AudioLoaderOGG.h"
#include "base/audio/AudioLoaderRegistry.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace
{
constexpr uint32_t BytesPerSample = 2;
// Decoded data grows from this size, so that a stream header claiming a huge length
// costs nothing until the samples really come.
constexpr size_t InitialDecodeSize = 256 * 1024;
// Decoded bytes per compressed byte that the first block allows for.
constexpr uint64_t PlausibleRatio = 16;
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

// 16-bit signed little-endian interleaved samples until the limit or the end. The first
// block takes what the file could plausibly hold and grows only as samples really come.
uint32_t decodeAll(OggVorbis_File& vorbisFile, uint64_t limit, uint64_t fileSize, std::unique_ptr<uint8_t[]>& out)
{
    uint64_t capacity = std::min(limit, std::max<uint64_t>(InitialDecodeSize, fileSize * PlausibleRatio));
    out.reset(new uint8_t[capacity]);
    uint64_t filled = 0;
    for (;;) {
        if (filled == capacity) {
            if (capacity >= limit)
                break;
            capacity = std::min(limit, capacity * 2);
            std::unique_ptr<uint8_t[]> grown(new uint8_t[capacity]);
            memcpy(grown.get(), out.get(), filled);
            out = std::move(grown);
        }
        const int piece = static_cast<int>(std::min<uint64_t>(capacity - filled, ReadPieceSize));
        int section = 0;
        const long got = ov_read(&vorbisFile, reinterpret_cast<char*>(out.get() + filled), piece, 0, BytesPerSample,
                                 1, &section);
        if (got <= 0)
            break;
        filled += static_cast<uint64_t>(got);
    }
    return static_cast<uint32_t>(filled);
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
            const int64_t fileSize = wrap.getFile()->getSize();
            desc.dataSize = decodeAll(vorbisFile, limit, fileSize > 0 ? uint64_t(fileSize) : 0, desc.data);
            desc.format = channels == 1 ? AudioFormat::Mono16 : AudioFormat::Stereo16;
            desc.sampleRate = sampleRate;
            desc.numChannels = channels;
            desc.numFrames = desc.dataSize / (channels * BytesPerSample);
            loaded = true;
        }
    }
    ov_clear(&vorbisFile);
    return loaded;
}
