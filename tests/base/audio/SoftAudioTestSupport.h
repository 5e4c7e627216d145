#pragma once

// The software device on the kit's manual back end: the test pumps the mix itself.

#include "base/audio/AudioBufferDesc.h"
#include "base/audio/AudioFormat.h"
#include "base/audio/AudioSourceDesc.h"
#include "base/audio/IAudioBuffer.h"
#include "base/audio/IAudioSource.h"
#include "base/audio/SoftAudioDevice.h"
#include "base/audio/SoftAudioSource.h"
#include "platform/linux/mixerkit/SoLoud.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace test
{
// What the manual back end reports; set before the device starts.
struct ManualBackEnd
{
    static inline const char* name = "CoreAudio";
    static inline uint32_t channels = 2;

    static SoLoud::result start(SoLoud::Soloud* core, uint32_t flags, uint32_t samplerate, uint32_t bufferSize,
                                uint32_t)
    {
        core->postinit(samplerate, bufferSize, flags, channels);
        if (name != nullptr)
            core->setBackendString(name);
        return SoLoud::SO_NO_ERROR;
    }
    static void install()
    {
        name = "CoreAudio";
        channels = 2;
        SoLoud::Soloud::setPlatformBackend(&start);
    }
    static void uninstall() { SoLoud::Soloud::setPlatformBackend(nullptr); }
};

inline std::unique_ptr<IAudioBuffer> makePcmBuffer(IAudioDevice& device, uint32_t format, uint32_t rate,
                                                   const std::vector<int16_t>& interleaved, const char* name = "pcm")
{
    AudioBufferDesc desc;
    desc.format = format;
    desc.sampleRate = rate;
    desc.fileName = name;
    desc.dataSize = static_cast<uint32_t>(interleaved.size() * 2);
    desc.data.reset(new uint8_t[desc.dataSize]);
    std::memcpy(desc.data.get(), interleaved.data(), desc.dataSize);
    return std::unique_ptr<IAudioBuffer>(device.createBuffer(desc));
}

// A mono 16-bit buffer of a constant value.
inline std::unique_ptr<IAudioBuffer> makeConstantBuffer(IAudioDevice& device, uint32_t frames, int16_t value = 16384,
                                                        uint32_t rate = 44100, const char* name = "const")
{
    return makePcmBuffer(device, AudioFormat::Mono16, rate, std::vector<int16_t>(frames, value), name);
}

inline std::unique_ptr<SoftAudioSource> makeSource(IAudioDevice& device, IAudioBuffer* buffer, bool is3D = false)
{
    AudioSourceDesc desc;
    desc.buffer = buffer;
    desc.is3D = is3D;
    return std::unique_ptr<SoftAudioSource>(static_cast<SoftAudioSource*>(device.createSource(desc)));
}

// Interleaved stereo out of the kit.
inline std::vector<int16_t> mixFrames(SoftAudioDevice& device, uint32_t frames)
{
    std::vector<int16_t> out(size_t(frames) * 2);
    device.getCore()->mix(out.data(), frames);
    return out;
}

// Under the kit's lock: the voice the source plays, or null.
template <typename F> void withVoice(SoftAudioSource& source, F f)
{
    SoLoud::Soloud* core = source.getDevice()->getCore();
    core->lockAudioMutex();
    f(core->getVoiceFromHandle(source.getVoiceHandle()));
    core->unlockAudioMutex();
}
} // namespace test
