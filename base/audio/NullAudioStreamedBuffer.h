#pragma once

#include "base/audio/NullAudioBuffer.h"

class IStreamedAudioData;

// A silent buffer fed by a streaming producer; its size is one producer buffer.
class NullAudioStreamedBuffer : public NullAudioBuffer
{
public:
    explicit NullAudioStreamedBuffer(const AudioBufferDesc& desc);

    IStreamedAudioData* getStreamedData() const { return m_streamedData; }

private:
    IStreamedAudioData* m_streamedData; // not owned
};
