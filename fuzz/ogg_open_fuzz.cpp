// Ogg Vorbis files come from data archives and from the user's own music folder. The input
// is opened by all three Ogg paths: as a stream (and pulled and rewound), decoded whole,
// and kept compressed; then played as a sample and as a streamed sample on the silent
// device. None may crash, hang or hand back more than it can hold.
#include "FuzzMemoryFile.h"
#include "FuzzSamplePath.h"

#include "base/audio/AudioBufferDesc.h"
#include "base/audio/AudioFormat.h"
#include "base/audio/AudioLoaderOGG.h"
#include "base/audio/AudioLoaderRegistry.h"

#include <cstdint>
#include <vector>

namespace
{
// Pulls a bounded number of reads; short reads without the end flag may repeat.
void pull(AudioLoaderOGG& loader, uint32_t frames, uint32_t channels)
{
    std::vector<float> buffer(size_t(frames) * channels);
    const uint32_t bytes = frames * channels * 4;
    for (int i = 0; i < 64; ++i) {
        bool ended = false;
        const uint32_t got = loader.read(bytes, buffer.data(), &ended);
        if (got > bytes)
            __builtin_trap();
        if (ended)
            break;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    serveNativePaths();
    FuzzMemoryFile file(data, size);
    if (!file.isValid())
        return 0;
    const std::string name = file.path();

    static const float bufferLengths[] = {1.0f, 0.25f, 0.001f, 0.0f};
    const float bufferLength = bufferLengths[size > 0 ? data[size - 1] % 4 : 0];
    {
        AudioLoaderOGG loader;
        AudioBufferDesc desc;
        desc.bufferLength = bufferLength;
        if (loader.open(name.c_str(), desc)) {
            if (desc.streamedData != &loader || (desc.numChannels != 1 && desc.numChannels != 2))
                __builtin_trap();
            pull(loader, 300, desc.numChannels);
            loader.rewind();
            pull(loader, 5000, desc.numChannels);
        }
    }
    {
        AudioBufferDesc desc;
        if (AudioLoaderRegistry::loadOggDecoded(name.c_str(), desc)) {
            if (desc.data == nullptr || (desc.numChannels != 1 && desc.numChannels != 2) ||
                uint64_t(desc.numFrames) * desc.numChannels * 2 > desc.dataSize)
                __builtin_trap();
        }
    }
    {
        AudioBufferDesc desc;
        if (AudioLoaderRegistry::loadCompressed(name.c_str(), desc, AudioFormat::OggVorbis) &&
            (desc.dataSize != size || desc.numChannels > 2))
            __builtin_trap();
    }
    playAsSample(data, size, "fuzz.ogg");
    playAsStreamedSample(data, size, "fuzz.ogg");
    return 0;
}
