// Sound data reaches the software device's buffers from data archives and mods: the input
// as a kept-compressed Ogg file and as PCM of every format. Buffer creation may refuse it;
// a made buffer plays through its readers with each loop count and a rewind, and all the
// memory it accounted is given back.
#include "FuzzMemoryFile.h"

#include "base/audio/AudioBufferDesc.h"
#include "base/audio/AudioDeviceParams.h"
#include "base/audio/AudioFormat.h"
#include "base/audio/AudioLoaderRegistry.h"
#include "base/audio/AudioSourceDesc.h"
#include "base/audio/SoftAudioBuffer.h"
#include "base/audio/SoftAudioDevice.h"
#include "base/audio/SoftAudioSource.h"
#include "base/audio/SoftAudioVoice.h"
#include "platform/linux/mixerkit/SoLoud.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
// Builds buffers from the input on a software device whose mixer runs only when this code calls
// mix, so playback happens on the calling thread. The entry function first collects descriptions,
// one compressed if the loader accepts the input and one for each PCM format, then turns them into
// buffers one at a time. A buffer that is made goes through play(), which owns the source for that
// time. Counts on the device are checked after each buffer and again at the end.
constexpr uint32_t PulledFrames = 8192;

// The kit's manual back end: this target mixes on its own thread.
SoLoud::result manualStart(SoLoud::Soloud* core, uint32_t flags, uint32_t samplerate, uint32_t bufferSize, uint32_t)
{
    // The last argument asks for 2 channels, which is what the output buffer in play() is sized
    // for.
    core->postinit(samplerate, bufferSize, flags, 2);
    return SoLoud::SO_NO_ERROR;
}

void play(SoftAudioDevice& device, IAudioBuffer* buffer)
{
    AudioSourceDesc sourceDesc;
    sourceDesc.buffer = buffer;
    std::unique_ptr<IAudioSource> source(device.createSource(sourceDesc));
    if (source == nullptr)
        __builtin_trap();
    auto& soft = static_cast<SoftAudioSource&>(*source);
    // One mix call asks for 4096 frames, 8192 samples in stereo, so the 16384 samples here are
    // twice what a call needs.
    std::vector<int16_t> out(size_t(PulledFrames) * 2);
    SoLoud::Soloud& core = *device.getCore();
    for (uint32_t loops : {0u, 1u, 2u}) {
        source->play(loops, nullptr, 1.0f, 1.0f, 0.0f, 0.0f);
        core.mix(out.data(), PulledFrames / 2);
        // The voice is looked up and rewound under the audio mutex, as the mixer owns it. A short
        // sound may have ended in the first mix, hence the null test.
        core.lockAudioMutex();
        if (auto* voice = static_cast<SoftAudioVoice*>(core.getVoiceFromHandle(soft.getVoiceHandle())))
            voice->getReader()->rewind();
        core.unlockAudioMutex();
        // This mix carries on from the rewound reader, so data is read again after the jump back.
        core.mix(out.data(), PulledFrames / 2);
        (void)source->getPlayPosition();
        (void)source->getSamplesLeft();
        char line[128];
        (void)source->getDebugText(line, sizeof(line));
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    serveNativePaths();
    // The back end is set before init() so that it is in place when the device comes up.
    SoLoud::Soloud::setPlatformBackend(&manualStart);
    SoftAudioDevice device;
    if (!device.init(AudioDeviceParams{}))
        __builtin_trap();

    // Declared after the device, so the descriptions are destroyed before it, and they outlive the
    // buffers made from them below.
    std::vector<std::unique_ptr<AudioBufferDesc>> descs;
    {
        FuzzMemoryFile file(data, size);
        auto desc = std::make_unique<AudioBufferDesc>();
        if (file.isValid() &&
            AudioLoaderRegistry::loadCompressed(file.path().c_str(), *desc, AudioFormat::OggVorbis))
            descs.push_back(std::move(desc));
    }
    for (uint32_t format = AudioFormat::Mono8; format <= AudioFormat::StereoFloat; ++format) {
        auto desc = std::make_unique<AudioBufferDesc>();
        desc->format = format;
        // The first byte picks a rate from 8000 to 36000: a byte of 10 gives 10 % 8 = 2, so 16000.
        // Empty input has no first byte to read and takes 44100.
        desc->sampleRate = size > 0 ? 8000u + 4000u * (data[0] % 8) : 44100u;
        desc->dataSize = static_cast<uint32_t>(size);
        // Empty input still gets a one-byte block, while dataSize stays 0.
        desc->data.reset(new uint8_t[size > 0 ? size : 1]);
        if (size > 0)
            std::memcpy(desc->data.get(), data, size);
        descs.push_back(std::move(desc));
    }
    for (const auto& desc : descs) {
        std::unique_ptr<IAudioBuffer> buffer(device.createBuffer(*desc));
        if (buffer != nullptr) {
            if (buffer->getBytesPerFrame() == 0 && static_cast<SoftAudioBuffer&>(*buffer).getNumChannels() != 0)
                __builtin_trap();
            play(device, buffer.get());
        }
        // The source was destroyed when play() returned, so none may be counted here even though
        // the buffer is still alive.
        if (device.getNumSources() != 0 || device.getNumPlayingSources() != 0)
            __builtin_trap();
    }
    // The buffers ended with their loop passes but the descriptions still exist, so the device's
    // account has to reach 0 without them.
    if (device.getMemoryUsage() != 0 || device.getNumStaticBuffers() != 0)
        __builtin_trap();
    return 0;
}
