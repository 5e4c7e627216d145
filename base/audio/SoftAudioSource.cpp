/*
 * Plays one buffer through the mixer kit, with at most one voice reachable through the stored
 * handle. play() creates that voice paused, sets its speed, filter and delay, then releases it
 * under the kit's lock; the setters keep their values in the source or the kit and pass them to
 * the voice while a handle is set. A handle of 0 means there is no voice to control, though a
 * stopped one may still be fading out. The state flag decides whether the device lists the source
 * as playing, and it can change from the caller's side or when a voice ends.
 */
#include "base/audio/SoftAudioSource.h"

#include "base/audio/SoftAudioBuffer.h"
#include "base/audio/SoftAudioDevice.h"
#include "base/audio/SoftAudioVoice.h"
#include "base/log/LogManager.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace
{
// Holds the kit's lock for a scope.
class KitLock
{
public:
    // Code here that works on a voice pointer from getVoiceFromHandle holds this lock, since the
    // mixing thread could otherwise end the voice in the meantime.
    explicit KitLock(SoLoud::Soloud* core) : m_core(core) { m_core->lockAudioMutex(); }
    ~KitLock() { m_core->unlockAudioMutex(); }
    KitLock(const KitLock&) = delete;
    KitLock& operator=(const KitLock&) = delete;

private:
    SoLoud::Soloud* m_core;
};

uint32_t roundedInfo(SoLoud::Soloud* core, SoLoud::handle handle, uint32_t key)
{
    const float value = core->getInfo(handle, key);
    // The kit answers in floats. Zero, negative, NaN and values too large for 32 bits all become
    // 0; 99.6 becomes 100.
    return value > 0.0f && value < 4294967295.0f ? static_cast<uint32_t>(value + 0.5f) : 0;
}
} // namespace

std::unique_ptr<SoLoud::FilterInstance> SoftAudioSource::BiquadResonantFilterWithDefaultWet::createInstance()
{
    std::unique_ptr<SoLoud::FilterInstance> instance = BiquadResonantFilter::createInstance();
    // A new voice starts with the source's current wet value, so a filter setting made before
    // play() also holds for it.
    instance->setFilterParameter(WET, m_defaultWet.load());
    return instance;
}

SoftAudioSource::SoftAudioSource(SoftAudioDevice* device, SoftAudioBuffer* buffer, bool is3D)
    : m_device(device), m_buffer(buffer), m_core(device->getCore()),
      m_filter(std::make_unique<BiquadResonantFilterWithDefaultWet>()), m_is3D(is3D ? 1 : 0)
{
    mBaseSamplerate = static_cast<float>(buffer->getSampleRate());
    mChannels = buffer->getNumChannels();
    SoLoud::AudioSource::setVolume(1.0f);
    set3dMinMaxDistance(1.0f, 10.0f);
    set3dAttenuation(SoLoud::INVERSE_DISTANCE, 1.0f);
    set3dDopplerFactor(DopplerFactor);
    m_filter->setParams(SoLoud::BiquadResonantFilter::LOWPASS, FilterCutoff, FilterResonance);
    // Slot 0 belongs to the low-pass filter; applyFrequencyFilter addresses the voice's filter by
    // this same index.
    setFilter(0, m_filter.get());
    // Voices past the mixed limit go on advancing, so that play positions stay true.
    setInaudibleBehavior(true, false);
    setLoopCount(1);
}

SoftAudioSource::~SoftAudioSource()
{
    // The voices go first, while the whole source is there for their end notifications;
    // a voice fading out after a stop is among them.
    m_core->stopAudioSource(*this);
    setState(0);
    // The source must let go of the filter before the filter is destroyed.
    setFilter(0, nullptr);
    m_filter.reset();
    m_device->onSourceDestroyed();
}

void SoftAudioSource::setState(uint32_t to)
{
    // The exchange lets only the call that really changes the state touch the device's list. A
    // stop and a voice's end may both set 0, yet the source is removed once.
    const uint32_t was = m_state.exchange(to);
    if (was == 0 && to != 0)
        m_device->addPlayingSource(this);
    else if (was != 0 && to == 0)
        m_device->removePlayingSource(this);
}

std::unique_ptr<SoLoud::AudioSourceInstance> SoftAudioSource::createVoice()
{
    // Each voice gets a reader of its own, so its position and end state are not shared with an
    // earlier voice.
    return std::make_unique<SoftAudioVoice>(this, m_buffer->createReader());
}

void SoftAudioSource::play(uint32_t loopCount, IAudioSource* playAfter, float volume, float pitch, float, float delay)
{
    // Also ends a voice still fading out after a stop, which the handle no longer reaches.
    m_core->stopAudioSource(*this);
    setLoopCount(loopCount);
    m_volume = volume;

    // The voice's volume is always group volume times source volume: a group at 0.5 and a source
    // at 0.8 give 0.4.
    const float gain = m_device->getGroupVolume(m_audioGroup) * volume;
    SoLoud::handle handle = 0;
    if (m_is3D != 0)
        handle = m_core->play3d(*this, m_position[0], m_position[1], m_position[2], m_velocity[0], m_velocity[1],
                                m_velocity[2], gain, true);
    else
        handle = m_core->play(*this, gain, 0.0f, true);
    // The voice was started paused, so nothing is heard before speed, filter and delay are set.
    m_core->setRelativePlaySpeed(handle, pitch);
    // Stored before applyFrequencyFilter, which reads the handle to reach the new voice.
    m_voiceHandle.store(handle);
    const double rate = m_core->getBackendSamplerate();
    // Milliseconds to output frames: 500 ms at 48000 Hz is 24000 frames.
    double delayFrames = delay > 0.0f ? double(delay) / 1000.0 * rate : 0.0;
    applyFrequencyFilter();

    KitLock lock(m_core);
    SoLoud::AudioSourceInstance* voice = m_core->getVoiceFromHandle(handle);
    if (voice == nullptr) {
        // No free voice: nothing plays, so the source neither plays nor waits to.
        m_voiceHandle.store(0);
        return;
    }
    auto* after = dynamic_cast<SoftAudioSource*>(playAfter);
    // A source of another type, or this one, adds no wait; waiting on itself would count its own
    // new voice.
    if (after != nullptr && after != this) {
        if (SoLoud::AudioSourceInstance* other = m_core->getVoiceFromHandle(after->getVoiceHandle())) {
            // What the other voice has left is counted in source frames and converted to output
            // frames: 22050 frames at 44100 Hz become 24000 at 48000 Hz. The conversion uses this
            // source's rate for both.
            if (mBaseSamplerate > 0.0f)
                delayFrames += double(other->getInfo(2)) / mBaseSamplerate * rate;
            // The other voice may itself still be waiting, so its remaining delay is added and
            // sources can be chained.
            delayFrames += other->mDelaySamples;
        }
    }
    const double total = double(voice->mDelaySamples) + delayFrames + 0.5;
    // Rounded to the nearest frame and capped, because converting a larger double to uint32_t
    // would be undefined.
    voice->mDelaySamples = total < 4294967295.0 ? static_cast<uint32_t>(total) : UINT32_MAX;
    voice->mMix.paused = false;
    // Under the kit's lock: the voice cannot end on the mixing thread before it counts as playing.
    setState(1);
}

uint32_t SoftAudioSource::getPlayPosition() const
{
    return roundedInfo(m_core, m_voiceHandle.load(), 0);
}

uint32_t SoftAudioSource::getSamplesLeft() const
{
    return roundedInfo(m_core, m_voiceHandle.load(), 1);
}

void SoftAudioSource::pause()
{
    const SoLoud::handle handle = m_voiceHandle.load();
    if (handle == 0)
        return;
    // The handle is kept, so resume() can continue the same voice, while the device no longer
    // counts the source as playing.
    m_core->setPause(handle, true);
    setState(0);
}

void SoftAudioSource::resume()
{
    const SoLoud::handle handle = m_voiceHandle.load();
    if (handle == 0)
        return;
    KitLock lock(m_core);
    SoLoud::AudioSourceInstance* voice = m_core->getVoiceFromHandle(handle);
    if (voice == nullptr)
        return; // the voice is gone; nothing would play
    // Picks up the group volume as it is now, in case it changed during the pause.
    m_core->setVoiceVolume(voice, m_device->getGroupVolume(m_audioGroup) * m_volume);
    voice->mMix.paused = false;
    setState(1);
}

void SoftAudioSource::stop(float holdTime, float fadeTime)
{
    const SoLoud::handle handle = m_voiceHandle.load();
    if (handle == 0)
        return;
    const float hold = holdTime > 0.0f ? holdTime : 0.0f;
    const float fade = fadeTime > 0.0f ? fadeTime : 0.0f;
    // Negative times count as 0, and without hold or fade the voice stops at once.
    if (hold <= 0.0f && fade <= 0.0f) {
        m_core->stop(handle);
    } else {
        KitLock lock(m_core);
        if (SoLoud::AudioSourceInstance* voice = m_core->getVoiceFromHandle(handle)) {
            const double span = (double(hold) + fade) / 1000.0;
            voice->mStopScheduler.set(1.0f, 0.0f, span, voice->mStreamTime);
            // One linear fade covers hold and fade together, so it starts above the set volume.
            // With a hold of 100 ms, a fade of 50 ms and volume 1 it starts at 3, passes 1 after
            // 100 ms and reaches 0 at 150 ms.
            if (fade > 0.0f)
                voice->mVolumeFader.set((hold + fade) * voice->mSetVolume / fade, 0.0f, span, voice->mStreamTime);
        }
    }
    // The source lets go of the voice at once, even while it fades; later setters no longer affect
    // it.
    m_voiceHandle.store(0);
    setState(0);
}

void SoftAudioSource::setVolume(float volume)
{
    // Kept for later group volume changes and for resume(); play() replaces it with its own
    // argument.
    m_volume = volume;
    if (const SoLoud::handle handle = m_voiceHandle.load())
        m_core->setVolume(handle, m_device->getGroupVolume(m_audioGroup) * volume);
}

void SoftAudioSource::setAudioGroup(uint32_t group)
{
    m_audioGroup = group;
    // Only the volume follows at once; the new group's filter gains are read the next time
    // applyFrequencyFilter runs.
    if (const SoLoud::handle handle = m_voiceHandle.load())
        m_core->setVolume(handle, m_device->getGroupVolume(group) * m_volume);
}

void SoftAudioSource::setPosition(float x, float y, float z)
{
    m_position[0] = x;
    m_position[1] = y;
    m_position[2] = z;
    if (const SoLoud::handle handle = m_voiceHandle.load())
        m_core->set3dSourcePosition(handle, x, y, z);
}

void SoftAudioSource::setVelocity(float x, float y, float z)
{
    // The kit gets velocities per second: an argument of 0.02 per millisecond is stored as 20.
    m_velocity[0] = x * 1000.0f;
    m_velocity[1] = y * 1000.0f;
    m_velocity[2] = z * 1000.0f;
    if (const SoLoud::handle handle = m_voiceHandle.load())
        m_core->set3dSourceVelocity(handle, m_velocity[0], m_velocity[1], m_velocity[2]);
}

void SoftAudioSource::setRange(float innerRange, float outerRange)
{
    // The rolloff is chosen so that inverse-distance gain, inner / (inner + rolloff * (distance -
    // inner)), is 1 at the inner range and OuterGain at the outer one. When the ranges are equal
    // or reversed it is 0, which also avoids dividing by zero.
    const float rolloff = innerRange < outerRange ? (innerRange / OuterGain - innerRange) / (outerRange - innerRange) : 0.0f;
    set3dMinMaxDistance(innerRange, outerRange);
    set3dAttenuation(SoLoud::INVERSE_DISTANCE, rolloff);
    if (const SoLoud::handle handle = m_voiceHandle.load()) {
        m_core->set3dSourceMinMaxDistance(handle, innerRange, outerRange);
        m_core->set3dSourceAttenuation(handle, SoLoud::INVERSE_DISTANCE, rolloff);
    }
}

void SoftAudioSource::setPitch(float pitch)
{
    // The pitch is not stored: without a voice the call has no effect, and play() brings its own.
    if (const SoLoud::handle handle = m_voiceHandle.load())
        m_core->setRelativePlaySpeed(handle, pitch);
}

void SoftAudioSource::setFrequencyFilter(float, float)
{
    // The group's gains decide; this device keeps them at 1.
    applyFrequencyFilter();
}

void SoftAudioSource::applyFrequencyFilter()
{
    // The wet share stands in for the high gain: low 1 and high 0.3 give a wet of 0.7, and both at
    // 1 switch the filter off. A low gain below 1 only logs a warning and leaves the previous wet
    // value in force.
    const SoftAudioDevice::FilterGains gains = m_device->getGroupFrequencyFilter(m_audioGroup);
    float wet = m_filter->m_defaultWet.load();
    if (gains.low >= 1.0f && gains.high >= 1.0f) {
        wet = 0.0f;
    } else if (gains.low >= 1.0f) {
        wet = 1.0f - gains.high;
    } else if (gains.high >= 1.0f) {
        LogManager::getInstance().printWarning("SoftAudioSource: High Pass filter is currently not supported.\n");
        return;
    } else {
        LogManager::getInstance().printWarning("SoftAudioSource: Band Pass filter is currently not supported.\n");
        return;
    }
    m_filter->m_defaultWet.store(wet);
    if (const SoLoud::handle handle = m_voiceHandle.load())
        m_core->setFilterParameter(handle, 0, SoLoud::BiquadResonantFilter::WET, wet);
}

void SoftAudioSource::setReverbEffect(uint32_t effectIndex)
{
    const SoftAudioDevice::ReverbSlot slot = m_device->getReverbSlot(effectIndex);
    setFilter(slot.filterId, slot.filter);
}

void SoftAudioSource::clearReverbEffect(uint32_t effectIndex)
{
    // The slot is looked up by the same effect index as in setReverbEffect, so the filter is taken
    // out where it was put in.
    const SoftAudioDevice::ReverbSlot slot = m_device->getReverbSlot(effectIndex);
    setFilter(slot.filterId, nullptr);
}

bool SoftAudioSource::getDebugText(char* buffer, uint32_t bufferSize) const
{
    const SoLoud::handle handle = m_voiceHandle.load();
    if (handle == 0 || buffer == nullptr || bufferSize == 0)
        return false;
    KitLock lock(m_core);
    // The cast holds because createVoice makes nothing but SoftAudioVoice objects for this source.
    const auto* voice = static_cast<const SoftAudioVoice*>(m_core->getVoiceFromHandle(handle));
    if (voice == nullptr)
        return false;
    const char* name = m_buffer->getFileName();
    if (const char* slash = std::strrchr(name, '/'))
        name = slash + 1;
    // The name is padded or cut to 32 characters, and snprintf shortens the line to fit the
    // caller's buffer, ending it with a null.
    std::snprintf(buffer, bufferSize, "%-32.32s  %8d %3u/%3u  %1.4f", name, voice->getDebugPosition(),
                  voice->mLoopCounter, voice->mLoopCount,
                  static_cast<double>(m_device->getGroupVolume(m_audioGroup) * m_volume));
    return true;
}

void SoftAudioSource::applyGroupVolume(float groupVolume)
{
    // Takes no lock itself, so the caller must already hold the kit's lock while the voice pointer
    // is in use.
    if (SoLoud::AudioSourceInstance* voice = m_core->getVoiceFromHandle(m_voiceHandle.load()))
        m_core->setVoiceVolume(voice, groupVolume * m_volume);
}

void SoftAudioSource::onVoiceDestroyed()
{
    // Harmless after a stop(), which has already set both to 0.
    setState(0);
    m_voiceHandle.store(0);
}
