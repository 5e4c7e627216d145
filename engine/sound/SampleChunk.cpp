/*
 * Turns a sound file into a device buffer in two steps. load decodes the file into m_audioData
 * with the current device's loader table, then stream makes m_buffer from it and drops the decoded
 * data. getBuffer therefore returns null until stream has succeeded.
 */
#include "engine/sound/SampleChunk.h"

#include "base/audio/AudioLoaderRegistry.h"
#include "base/audio/IAudioBuffer.h"
#include "base/audio/IAudioDevice.h"

#include <cstring>

namespace
{
const AudioLoaderEntry* currentLoaderTable()
{
    const IAudioDevice* device = IAudioDevice::getInstanceHolder()->get();
    return device != nullptr ? device->getLoaderTable() : nullptr;
}
} // namespace

SampleChunk::SampleChunk(const char* name, int32_t typeId, StreamQueue* queue) : Resource(name, typeId, queue)
{
    m_audioData.format = 2;
    m_audioData.fileName = "<unnamed>";
    m_audioData.bufferLength = 1.0f;
}

SampleChunk::~SampleChunk()
{
    m_buffer.reset();
    unload();
}

const char* SampleChunk::resolveFileName(const char* name)
{
    const AudioLoaderEntry* entry = nullptr;
    const std::string resolved = AudioLoaderRegistry::resolveFile(name, currentLoaderTable(), entry);
    if (entry == nullptr)
        return nullptr;
    // Returning the caller's own pointer means nothing was allocated; only a different, non-null
    // pointer is the caller's to delete.
    if (resolved == name)
        return name;
    char* copy = new char[resolved.size() + 1];
    std::memcpy(copy, resolved.c_str(), resolved.size() + 1);
    return copy;
}

bool SampleChunk::load()
{
    if (isLoaded())
        return true;
    if (!AudioLoaderRegistry::load(getName().c_str(), currentLoaderTable(), m_audioData))
        return false;
    setLoaded(true);
    return true;
}

void SampleChunk::unload()
{
    m_audioData.clearData();
    m_audioData.extraData.reset();
    m_audioData.extraDataSize = 0;
    Resource::unload();
}

bool SampleChunk::stream(IRenderDevice*, IAudioDevice* audioDevice, LuaScriptSystem*)
{
    if (isLoaded() && getStreamingState() == StateNotStarted) {
        // Set before the attempt, so a missing device or a null buffer leaves the chunk failed
        // without a branch of its own.
        setStreamingState(StateFailed);
        if (audioDevice != nullptr)
            m_buffer.reset(audioDevice->createBuffer(m_audioData));
        if (m_buffer)
            setStreamingState(StateFinished);
        // Runs after failure too: the state has left StateNotStarted, so this data would not be
        // used again.
        unload();
    }
    return getStreamingState() == StateFinished;
}

void SampleChunk::resetStreaming()
{
    m_buffer.reset();
    Resource::resetStreaming();
}
