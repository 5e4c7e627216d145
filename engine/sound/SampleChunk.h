#pragma once

#include "base/audio/AudioBufferDesc.h"
#include "engine/resource/Resource.h"

#include <memory>

class IAudioBuffer;

// The audio data of one sound file, shared through the resource cache as type 3: loading
// fills the buffer description by the current audio device's loader table, the stream step
// makes the device buffer from it and frees the decoded arrays.
class SampleChunk : public Resource
{
public:
    // Stream state when the device made no buffer.
    static constexpr int32_t StateFailed = 4;

    SampleChunk(const char* name, int32_t typeId, StreamQueue* queue);
    ~SampleChunk() override;

    // The requested name, a new array (freed with delete[]) naming the preferred replacement
    // that exists, or null: no extension, no loader for it, or no audio device.
    static const char* resolveFileName(const char* name);

    bool load() override;
    // Frees the data bytes and the extra format block.
    void unload() override;
    bool stream(IRenderDevice* renderDevice, IAudioDevice* audioDevice, LuaScriptSystem* scriptSystem) override;
    // Deletes the buffer.
    void resetStreaming() override;

    IAudioBuffer* getBuffer() const { return m_buffer.get(); }
    const AudioBufferDesc& getAudioData() const { return m_audioData; }

private:
    std::unique_ptr<IAudioBuffer> m_buffer;
    AudioBufferDesc m_audioData;
};
