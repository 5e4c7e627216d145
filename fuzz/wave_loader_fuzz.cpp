// WAVE files come from data archives and mods: every chunk size and format field is
// hostile. The input is the whole file; a load must describe exactly the data it made, and
// a sample of it plays on the silent device.
#include "FuzzMemoryFile.h"
#include "FuzzSamplePath.h"

#include "base/audio/AudioBufferDesc.h"
#include "base/audio/AudioFormat.h"
#include "base/audio/AudioLoaderRegistry.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    serveNativePaths();
    FuzzMemoryFile file(data, size);
    if (!file.isValid())
        return 0;
    playAsSample(data, size, "fuzz.wav");
    AudioBufferDesc desc;
    if (!AudioLoaderRegistry::loadWave(file.path().c_str(), desc)) {
        if (desc.data != nullptr || desc.dataSize != 0)
            __builtin_trap(); // a failed load keeps nothing
        return 0;
    }
    if (desc.data == nullptr || desc.dataSize > size)
        __builtin_trap();
    memset(desc.data.get(), 0, desc.dataSize);
    if (desc.format == AudioFormat::XMA2) {
        if (desc.extraData == nullptr || desc.extraDataSize != 52)
            __builtin_trap();
        memset(desc.extraData.get(), 0, desc.extraDataSize);
    } else {
        if (desc.numChannels != 1 && desc.numChannels != 2)
            __builtin_trap();
        if (desc.format > AudioFormat::Stereo16 || desc.extraData != nullptr)
            __builtin_trap();
    }
    return 0;
}
