#include "base/audio/NullAudioSource.h"

#include "base/audio/NullAudioBuffer.h"
#include "base/audio/NullAudioDevice.h"
#include "base/os/TimeUtil.h"


namespace
{
// NaN counts as below the floor.
float atLeast(float value, float floor) { return value >= floor ? value : floor; }
} // namespace

NullAudioSource::NullAudioSource(NullAudioDevice* device, const NullAudioBuffer& buffer)
    : m_device(device), m_numFrames(buffer.getNumFrames()), m_sampleRate(buffer.getSampleRate()),
      m_bytesPerFrame(buffer.getBytesPerFrame()), m_size(buffer.getSize())
{
}

NullAudioSource::~NullAudioSource()
{
    leaveDevice();
}

void NullAudioSource::leaveDevice()
{
    if (m_device != nullptr)
        m_device->removeSource(this);
    m_device = nullptr;
}

void NullAudioSource::start()
{
    if (m_playing == 0)
        m_startTime = TimeUtil::getMicroseconds();
    m_playing = 1;
}

void NullAudioSource::play(uint32_t, IAudioSource*, float, float pitch, float, float)
{
    start();
    m_pitch = atLeast(pitch, MinPlayPitch);
}

void NullAudioSource::resume()
{
    if (m_playing != 0)
        m_playing = 0;
    else
        start();
}

void NullAudioSource::stop(float, float)
{
    m_playing = 0;
}
