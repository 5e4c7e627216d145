/*
 * Builds the base from the descriptor and keeps its producer's pointer.
 */
#include "base/audio/NullAudioStreamedBuffer.h"

#include "base/audio/AudioBufferDesc.h"

NullAudioStreamedBuffer::NullAudioStreamedBuffer(const AudioBufferDesc& desc)
    : NullAudioBuffer(desc), m_streamedData(desc.streamedData)
{
}
