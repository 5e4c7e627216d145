#include "base/audio/NullAudioSource.h"

#include "base/audio/NullAudioBuffer.h"
#include "base/audio/NullAudioDevice.h"
#include "base/os/TimeUtil.h"

#include <cmath>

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

bool NullAudioSource::advance(float ms)
{
    return advanceFrames(ms);
}

bool NullAudioSource::advanceFrames(float ms)
{
    if (m_playing == 0)
        return false;
    // A higher pitch plays the data faster. Worked out in double and compared with the
    // frames left, so that a long pause cannot overflow the position.
    const double frames = std::floor(double(m_pitch) * m_sampleRate * double(ms) / 1000.0);
    const uint32_t left = m_numFrames - m_position;
    if (frames >= double(left)) {
        m_position = 0;
        return true;
    }
    if (frames > 0.0)
        m_position += static_cast<uint32_t>(frames);
    return false;
}
