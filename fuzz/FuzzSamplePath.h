#pragma once

// The input served to the engine under a sound file name and played the way games play
// sounds: loaded as a shared sample chunk through the resource cache, streamed to the silent
// device, a sample played and advanced; streamed samples are opened, played and closed.

#include "base/audio/IAudioDevice.h"
#include "base/audio/NullAudioSource.h"
#include "base/io/FileManager.h"
#include "base/io/IFileLoader.h"
#include "base/io/MemoryBufferedFile.h"
#include "engine/resource/GenericResourceLoader.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/sound/Sample.h"
#include "engine/sound/SampleChunk.h"
#include "engine/sound/StreamedSample.h"
#include "tests/support/SampleCache.h"

#include <cstdint>
#include <memory>
#include <string>

// Serves the input under one name, from memory; every other name is unknown to it.
class FuzzInputLoader : public IFileLoader
{
public:
    FuzzInputLoader() : IFileLoader(0) {}
    void serve(const char* name, const uint8_t* data, size_t size)
    {
        m_name = name;
        m_data = data;
        m_size = uint32_t(size);
    }
    File* openFile(const char* path, FileAccessMode mode, bool) override
    {
        if (m_name != path || mode != FileAccessMode::Read)
            return nullptr;
        return new MemoryBufferedFile(m_data, m_size, 0, false);
    }
    void listDirectory(const char*, std::vector<DirectoryEntry>&) override {}
    void notifyPathRemoved(const char*, bool) override {}
    bool fileExists(const char* path, bool) override { return m_name == path; }
    void changeBasePath(const char*, const char*) override {}

private:
    std::string m_name;
    const uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
};

// The silent device as the engine's, the chunk loader and the input loader, set up once.
inline FuzzInputLoader& soundSetup()
{
    static FuzzInputLoader* loader = [] {
        IAudioDevice::createInstance(IAudioDevice::getInstanceHolder(), IAudioDevice::SilentType);
        test::serveSampleChunks();
        auto* served = new FuzzInputLoader;
        FileManager::getInstance().addLoader(served);
        return served;
    }();
    return *loader;
}

inline void advanceVoice(IAudioSource* voice)
{
    auto* silent = dynamic_cast<NullAudioSource*>(voice);
    if (silent == nullptr)
        __builtin_trap();
    for (float ms : {0.5f, 10.0f, 250.0f, 4000.0f})
        silent->advance(ms);
}

// The chunk is released with the sample, so the next input loads afresh.
inline void playAsSample(const uint8_t* data, size_t size, const char* name)
{
    soundSetup().serve(name, data, size);
    Sample sample("fuzz");
    if (!sample.load(name, false, nullptr))
        return;
    if (sample.getVoice() == nullptr || sample.getDuration() < 0.0f)
        __builtin_trap();
    sample.play(2, nullptr, 1.0f, 0.0f, 0.0f);
    advanceVoice(sample.getVoice());
    if (sample.getPlayOffset() < 0.0f || sample.getPlayTimeLeft() < 0.0f)
        __builtin_trap();
    sample.stop(0.0f, 0.0f);
}

inline void playAsStreamedSample(const uint8_t* data, size_t size, const char* name)
{
    soundSetup().serve(name, data, size);
    StreamedSample music("fuzz", false);
    if (!music.load(name))
        return;
    music.play(2);
    advanceVoice(music.getVoice());
    music.stop();
    if (!music.unload() || music.isPlaying() || *music.getTitle() != '\0')
        __builtin_trap();
}
