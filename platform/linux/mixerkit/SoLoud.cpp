/*
 * Keeps the voices of a software mixer: it starts them from sources, gives out handles to them,
 * changes their settings and destroys them. A source holds defaults, which are copied into the
 * voice's own mix state when it starts, so later changes to the source leave running voices alone.
 * Calls on a voice lock the core's mutex, turn the handle into a slot and do nothing if the voice
 * has gone. For 3D voices, the position, velocity and listener data are boiled down to a gain, a
 * pan and a pitch factor. A core has to be initialised before it accepts voices, and a source
 * belongs to one core for as long as it has voices there.
 */
#include "platform/linux/mixerkit/SoLoud.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace SoLoud
{
namespace
{
// Shared by all cores in the process. While it is null, init with AUTO returns UNKNOWN_ERROR.
std::atomic<Soloud::BackendStart> g_platformBackend{nullptr};
std::atomic<uint32_t> g_nextSourceId{1};

bool finite3(float x, float y, float z)
{
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

// The largest step through a voice's source frames per output frame; keeps every refill of
// the resampler's block to one per output frame.
constexpr double MaxStep = 32.0;
} // namespace

// Values that are not finite leave a running fade as it was. A negative duration counts as zero,
// so endTime never lies before startTime.
void Fader::set(float fromValue, float toValue, time duration, time start)
{
    if (!std::isfinite(fromValue) || !std::isfinite(toValue) || !std::isfinite(duration) || !std::isfinite(start))
        return;
    active = true;
    from = fromValue;
    to = toValue;
    startTime = start;
    endTime = start + std::max(duration, 0.0);
}

// Linear between the two times: from 0 to 1, starting at 10 and lasting 4, gives 0.25 at 11. The
// active flag is not touched here, so a finished fade goes on returning its target.
float Fader::get(time now) const
{
    // Tested first so that a fade of zero length gives its target at once; past both tests endTime
    // is greater than startTime and the division is by a positive number.
    if (now >= endTime)
        return to;
    if (now <= startTime)
        return from;
    const double t = (now - startTime) / (endTime - startTime);
    return static_cast<float>(from + (to - from) * t);
}

result AudioSourceInstance::seek(time)
{
    return NOT_IMPLEMENTED;
}

result AudioSourceInstance::rewind()
{
    return NOT_IMPLEMENTED;
}

float AudioSourceInstance::getInfo(uint32_t)
{
    return 0.0f;
}

// The atomic counter gives sources built on different threads different ids.
AudioSource::AudioSource() : m_sourceId(g_nextSourceId.fetch_add(1))
{
}

// Voices keep a raw pointer to their source, so they must end before it does. Members of a derived
// source are already gone when this runs; if its voices use them, the derived destructor has to
// stop those voices first.
AudioSource::~AudioSource()
{
    if (Soloud* core = m_core.load())
        core->stopAudioSource(*this);
}

void AudioSource::setVolume(float volume)
{
    if (std::isfinite(volume))
        mVolume = volume;
}

// Only the pointer is kept, and null empties the slot. startVoice makes an instance from it for
// each new voice, so the filter must stay alive for as long as it is set here and the source can
// be played.
void AudioSource::setFilter(uint32_t slot, Filter* filter)
{
    if (slot < FILTERS_PER_STREAM)
        mFilter[slot] = filter;
}

void AudioSource::set3dMinMaxDistance(float minDistance, float maxDistance)
{
    if (std::isfinite(minDistance) && std::isfinite(maxDistance)) {
        m3dMinDistance = minDistance;
        m3dMaxDistance = maxDistance;
    }
}

// A model past INVERSE_DISTANCE or a bad rolloff rejects both values together, so the pair stays
// consistent.
void AudioSource::set3dAttenuation(uint32_t model, float rolloff)
{
    if (model <= INVERSE_DISTANCE && std::isfinite(rolloff)) {
        m3dAttenuation = model;
        m3dRolloff = rolloff;
    }
}

void AudioSource::set3dDopplerFactor(float factor)
{
    if (std::isfinite(factor))
        m3dDopplerFactor = factor;
}

void AudioSource::setInaudibleBehavior(bool mustTick, bool kill)
{
    mMustTick = mustTick;
    mKillInaudible = kill;
}

// Soft limiter: samples up to 0.5 in size pass unchanged and louder ones are bent towards 1, for
// example 1.0 to 0.75 and -2.0 to -0.875.
float roundoffClip(float x)
{
    const float a = std::fabs(x);
    if (a <= 0.5f)
        return x;
    // 1 - 0.25 / |x| meets the identity at 0.5 with slope 1 and stays below 1.
    const float y = 1.0f - 0.25f / a;
    return x < 0.0f ? -y : y;
}

void Soloud::setPlatformBackend(BackendStart start)
{
    g_platformBackend.store(start);
}

Soloud::Soloud() = default;

Soloud::~Soloud()
{
    deinit();
}

// Calling it on a running core shuts that down first, ending all its voices, even if the new start
// then fails.
result Soloud::init(uint32_t flags, uint32_t backend, uint32_t samplerate, uint32_t bufferSize, uint32_t channels)
{
    deinit();
    const uint32_t rate = samplerate != AUTO_VALUE ? samplerate : DefaultSamplerate;
    const uint32_t frames = bufferSize != AUTO_VALUE ? bufferSize : DefaultBufferSize;
    switch (backend) {
    case AUTO: {
        BackendStart start = g_platformBackend.load();
        if (start == nullptr)
            return UNKNOWN_ERROR;
        // The rate and buffer size are resolved by now, but channels may still be AUTO_VALUE for
        // the back end to settle. This path does not call postinit, so the start function must do
        // that for the core to accept voices.
        const result r = start(this, flags, rate, frames, channels);
        if (r != SO_NO_ERROR) {
            // Forgets whatever the failed start had set, without running a cleanup function, so a
            // start that fails must release its own resources.
            clearBackend();
            return r;
        }
        return SO_NO_ERROR;
    }
    case MANUAL:
    case NULLDRIVER:
        // These two modes have no back end to ask and mix in stereo, so an explicit channel count
        // other than 2 is refused.
        if (channels != AUTO_VALUE && channels != 2)
            return INVALID_PARAMETER;
        postinit(rate, frames, flags, 2);
        return SO_NO_ERROR;
    default:
        return INVALID_PARAMETER;
    }
}

// Sizes the mixing buffers and opens the core to startVoice, which refuses every voice until
// m_initialised is set.
void Soloud::postinit(uint32_t samplerate, uint32_t bufferSize, uint32_t flags, uint32_t channels)
{
    std::lock_guard lock(m_mutex);
    m_samplerate = samplerate;
    m_bufferSize = bufferSize;
    m_flags = flags;
    m_channels = channels;
    m_scratch.assign(static_cast<size_t>(MAX_CHANNELS) * MixChunk, 0.0f);
    m_mixBuffer.assign(2 * MixSpan, 0.0f);
    m_initialised = true;
}

void Soloud::clearBackend()
{
    std::lock_guard lock(m_mutex);
    m_backendCleanup = nullptr;
    m_backendString = nullptr;
    mBackendData = nullptr;
    m_initialised = false;
    m_samplerate = 0;
    m_bufferSize = 0;
    m_channels = 0;
}

void Soloud::deinit()
{
    // The back end goes first, so that nothing mixes while the voices are destroyed.
    if (BackendCleanup cleanup = m_backendCleanup) {
        // Cleared before the call, so a cleanup that comes back into deinit does not run a second
        // time.
        m_backendCleanup = nullptr;
        // Called without m_mutex held, so a cleanup that waits for a thread needing that mutex can
        // finish.
        cleanup(this);
    }
    std::lock_guard lock(m_mutex);
    for (uint32_t slot = 0; slot < m_highestVoice; ++slot)
        destroyVoice(slot);
    m_highestVoice = 0;
    // This locks m_mutex a second time on the same thread, so the mutex has to be a recursive one.
    clearBackend();
}

void Soloud::setGlobalVolume(float volume)
{
    if (std::isfinite(volume)) {
        std::lock_guard lock(m_mutex);
        m_globalVolume = volume;
    }
}

// Counts above VOICE_COUNT are cut to it; zero is accepted.
void Soloud::setMaxActiveVoiceCount(uint32_t count)
{
    std::lock_guard lock(m_mutex);
    m_maxActiveVoices = std::min(count, VOICE_COUNT);
}

uint32_t Soloud::getActiveVoiceCount()
{
    std::lock_guard lock(m_mutex);
    return m_activeVoices;
}

uint32_t Soloud::getVoiceCount()
{
    std::lock_guard lock(m_mutex);
    uint32_t count = 0;
    for (uint32_t slot = 0; slot < m_highestVoice; ++slot)
        count += m_voices[slot] != nullptr ? 1 : 0;
    return count;
}

// Only stores the values, like the other listener setters. A voice's gain, pan and pitch follow
// when update3dVoice next runs for it.
void Soloud::set3dListenerPosition(float x, float y, float z)
{
    if (!finite3(x, y, z))
        return;
    std::lock_guard lock(m_mutex);
    m_listenerPosition[0] = x;
    m_listenerPosition[1] = y;
    m_listenerPosition[2] = z;
}

void Soloud::set3dListenerVelocity(float x, float y, float z)
{
    if (!finite3(x, y, z))
        return;
    std::lock_guard lock(m_mutex);
    m_listenerVelocity[0] = x;
    m_listenerVelocity[1] = y;
    m_listenerVelocity[2] = z;
}

void Soloud::set3dListenerAt(float x, float y, float z)
{
    if (!finite3(x, y, z))
        return;
    std::lock_guard lock(m_mutex);
    m_listenerAt[0] = x;
    m_listenerAt[1] = y;
    m_listenerAt[2] = z;
}

void Soloud::set3dListenerUp(float x, float y, float z)
{
    if (!finite3(x, y, z))
        return;
    std::lock_guard lock(m_mutex);
    m_listenerUp[0] = x;
    m_listenerUp[1] = y;
    m_listenerUp[2] = z;
}

void Soloud::update3dAudio()
{
    std::lock_guard lock(m_mutex);
    for (uint32_t slot = 0; slot < m_highestVoice; ++slot)
        if (m_voices[slot] != nullptr && m_voices[slot]->mMix.is3d)
            update3dVoice(*m_voices[slot]);
}

// Works out gain, pan and pitch factor from the voice's and listener's positions and velocities.
// The caller holds m_mutex.
void Soloud::update3dVoice(AudioSourceInstance& voice) const
{
    AudioSourceInstance::MixState& m = voice.mMix;
    // Doubles: positions near the float range must not overflow into infinities here.
    double d[3];
    for (int i = 0; i < 3; ++i)
        d[i] = static_cast<double>(m.position[i]) - m_listenerPosition[i];
    const double distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);

    double gain = 1.0;
    // Any other model keeps the gain at 1, whatever the distance.
    if (m.attenuation == INVERSE_DISTANCE) {
        const double minDistance = m.minDistance;
        // Within the minimum distance the gain stays at 1, and beyond the maximum it falls no
        // further. With minimum 1, maximum 100 and rolloff 1, a source at distance 4 gives 1 / (1
        // + 1 * 3) = 0.25.
        const double clamped = std::min(std::max(distance, minDistance), static_cast<double>(m.maxDistance));
        const double denominator = minDistance + static_cast<double>(m.rolloff) * (clamped - minDistance);
        gain = denominator > 0.0 ? minDistance / denominator : 1.0;
    }
    // Kept inside the float range: an odd rolloff may drive the quotient past it.
    m.gain3d = std::isfinite(gain) ? static_cast<float>(std::clamp(gain, -1e30, 1e30)) : 0.0f;

    double pan = 0.0;
    double doppler = 1.0;
    // A source exactly at the listener has no direction, so it stays centred and at its normal
    // pitch.
    if (distance > 0.0 && std::isfinite(distance)) {
        const double u[3] = {d[0] / distance, d[1] / distance, d[2] / distance};
        const double* at = nullptr;
        double a[3] = {m_listenerAt[0], m_listenerAt[1], m_listenerAt[2]};
        double up[3] = {m_listenerUp[0], m_listenerUp[1], m_listenerUp[2]};
        at = a;
        // The cross product of at and up, which points to the listener's right. Both are
        // directions, not points: at (0, 0, -1) and up (0, 1, 0) give (1, 0, 0), so a source on
        // the positive x side pans to 1.
        double right[3] = {at[1] * up[2] - at[2] * up[1], at[2] * up[0] - at[0] * up[2], at[0] * up[1] - at[1] * up[0]};
        const double length = std::sqrt(right[0] * right[0] + right[1] * right[1] + right[2] * right[2]);
        // If at and up are parallel or zero there is no right-hand side, and the pan stays in the
        // middle.
        if (length > 0.0 && std::isfinite(length))
            pan = std::clamp((u[0] * right[0] + u[1] * right[1] + u[2] * right[2]) / length, -1.0, 1.0);

        // Listener speed towards the source raises the pitch, source speed away lowers it.
        const double factor = m.dopplerFactor;
        const double towards = factor * (u[0] * m_listenerVelocity[0] + u[1] * m_listenerVelocity[1] +
                                         u[2] * m_listenerVelocity[2]);
        const double away = factor * (u[0] * m.velocity[0] + u[1] * m.velocity[1] + u[2] * m.velocity[2]);
        const double c = SPEED_OF_SOUND;
        // Neither side can turn negative, and the divisor keeps at least a hundredth of the speed
        // of sound, so very fast movement cannot divide by zero or reverse playback. A listener
        // nearing a still source at a tenth of that speed gets 1.1.
        const double numerator = std::max(c + towards, 0.0);
        const double denominator = std::max(c + away, c * 0.01);
        doppler = numerator / denominator;
        if (!std::isfinite(doppler))
            doppler = 1.0;
    }
    m.pan = static_cast<float>(pan);
    m.doppler = static_cast<float>(std::clamp(doppler, 0.0, MaxStep));
}

handle Soloud::play(AudioSource& source, float volume, float pan, bool paused, uint32_t)
{
    return startVoice(source, volume, pan, paused, false, nullptr, nullptr);
}

handle Soloud::play3d(AudioSource& source, float x, float y, float z, float vx, float vy, float vz, float volume,
                      bool paused, uint32_t)
{
    const float position[3] = {x, y, z};
    const float velocity[3] = {vx, vy, vz};
    return startVoice(source, volume, 0.0f, paused, true, position, velocity);
}

// Shared by play and play3d. Returns 0, which is never a valid handle, when the voice cannot be
// started.
handle Soloud::startVoice(AudioSource& source, float volume, float pan, bool paused, bool is3d,
                          const float* position, const float* velocity)
{
    std::lock_guard lock(m_mutex);
    if (!m_initialised || source.mChannels == 0 || source.mChannels > MAX_CHANNELS)
        return 0;
    // A source's voices live in one core at a time: its destructor stops them there.
    const Soloud* holder = source.m_core.load();
    if (holder != nullptr && holder != this)
        return 0;
    uint32_t slot = 0;
    // Takes the lowest free slot, which keeps m_highestVoice and the loops over it short.
    while (slot < VOICE_COUNT && m_voices[slot] != nullptr)
        ++slot;
    if (slot == VOICE_COUNT)
        return 0;
    // Runs with m_mutex held. No state of the core has changed yet, so a null result needs no
    // undoing.
    std::unique_ptr<AudioSourceInstance> voice = source.createVoice();
    if (voice == nullptr)
        return 0;

    voice->mLoopCount = source.mLoopCount;
    voice->mChannels = source.mChannels;
    voice->mSamplerate = source.mBaseSamplerate;
    // A negative or non-finite volume, such as -1, selects the source's own; zero is a real volume
    // and starts the voice silent.
    voice->mSetVolume = volume >= 0.0f && std::isfinite(volume) ? volume : source.mVolume;
    AudioSourceInstance::MixState& m = voice->mMix;
    m.sourceId = source.m_sourceId;
    m.paused = paused;
    m.is3d = is3d;
    m.pan = std::isfinite(pan) ? std::clamp(pan, -1.0f, 1.0f) : 0.0f;
    m.mustTick = source.mMustTick;
    m.killInaudible = source.mKillInaudible;
    m.dopplerFactor = source.m3dDopplerFactor;
    m.minDistance = source.m3dMinDistance;
    m.maxDistance = source.m3dMaxDistance;
    m.rolloff = source.m3dRolloff;
    m.attenuation = source.m3dAttenuation;
    if (position != nullptr && finite3(position[0], position[1], position[2]))
        std::copy(position, position + 3, m.position);
    if (velocity != nullptr && finite3(velocity[0], velocity[1], velocity[2]))
        std::copy(velocity, velocity + 3, m.velocity);
    m.source.assign(static_cast<size_t>(voice->mChannels) * (SourceBlock + 1) + SourcePadding, 0.0f);
    for (uint32_t i = 0; i < FILTERS_PER_STREAM; ++i)
        if (source.mFilter[i] != nullptr)
            m.filters[i] = source.mFilter[i]->createInstance();
    // Done before the voice enters its slot, so it is never there with gain, pan and pitch not yet
    // worked out. This replaces the pan set above.
    if (is3d)
        update3dVoice(*voice);

    // The generation changes with each use of a slot, so old handles stop matching. It has 20 bits
    // and skips 0 when it wraps, so an old handle could match again only after 1048575 reuses of
    // the slot.
    m_generation[slot] = (m_generation[slot] + 1) & 0xFFFFF;
    if (m_generation[slot] == 0)
        m_generation[slot] = 1;
    m_voices[slot] = std::move(voice);
    m_voices[slot]->mMix.sourceId = source.m_sourceId;
    m_highestVoice = std::max(m_highestVoice, slot + 1);
    ++source.m_liveVoices;
    source.m_core.store(this);
    m_owners[slot] = &source;
    // The low 12 bits hold the slot plus one and the rest the generation: slot 2 in generation 5
    // gives 0x5003.
    return (m_generation[slot] << 12) | (slot + 1);
}

AudioSourceInstance* Soloud::getVoiceFromHandle(handle voice) const
{
    // Handle 0 wraps round to the largest unsigned value here and fails the range test. The
    // pointer returned is good only while the caller holds m_mutex.
    const uint32_t slot = (voice & 0xFFF) - 1;
    if (slot >= VOICE_COUNT || m_voices[slot] == nullptr || m_generation[slot] != (voice >> 12))
        return nullptr;
    return m_voices[slot].get();
}

void Soloud::setVoiceVolume(AudioSourceInstance* voice, float volume)
{
    if (voice != nullptr && std::isfinite(volume))
        voice->mSetVolume = volume;
}

// The caller holds m_mutex. An empty slot is left alone, so loops may call this for every slot.
void Soloud::destroyVoice(uint32_t slot)
{
    // Moved out first, so the slot already reads as empty if the voice's destructor calls back
    // into the core.
    std::unique_ptr<AudioSourceInstance> voice = std::move(m_voices[slot]);
    if (voice == nullptr)
        return;
    AudioSource* owner = m_owners[slot];
    m_owners[slot] = nullptr;
    // The voice's destructor may call back into its source; the source still counts it.
    voice.reset();
    // With its last voice gone, the source is free to be played by another core.
    if (owner != nullptr && --owner->m_liveVoices == 0)
        owner->m_core.store(nullptr);
    // Drops empty slots from the end only. With slots 0 to 2 in use, ending 1 leaves the bound at
    // 3, and ending 2 then brings it down to 1.
    while (m_highestVoice > 0 && m_voices[m_highestVoice - 1] == nullptr)
        --m_highestVoice;
}

void Soloud::stop(handle voice)
{
    std::lock_guard lock(m_mutex);
    if (getVoiceFromHandle(voice) != nullptr)
        destroyVoice((voice & 0xFFF) - 1);
}

void Soloud::stopAudioSource(AudioSource& source)
{
    std::lock_guard lock(m_mutex);
    // The bound may shrink during the loop, but only past slots that are already empty, so no
    // voice is missed.
    for (uint32_t slot = 0; slot < m_highestVoice; ++slot)
        if (m_owners[slot] == &source)
            destroyVoice(slot);
}

void Soloud::stopAll()
{
    std::lock_guard lock(m_mutex);
    for (uint32_t slot = 0; slot < m_highestVoice; ++slot)
        destroyVoice(slot);
}

bool Soloud::isValidVoiceHandle(handle voice)
{
    std::lock_guard lock(m_mutex);
    return getVoiceFromHandle(voice) != nullptr;
}

void Soloud::setPause(handle voice, bool paused)
{
    std::lock_guard lock(m_mutex);
    if (AudioSourceInstance* v = getVoiceFromHandle(voice))
        v->mMix.paused = paused;
}

void Soloud::setVolume(handle voice, float volume)
{
    std::lock_guard lock(m_mutex);
    setVoiceVolume(getVoiceFromHandle(voice), volume);
}

// On a 3D voice this lasts only until update3dVoice next computes the pan from the positions.
void Soloud::setPan(handle voice, float pan)
{
    if (!std::isfinite(pan))
        return;
    std::lock_guard lock(m_mutex);
    if (AudioSourceInstance* v = getVoiceFromHandle(voice))
        v->mMix.pan = std::clamp(pan, -1.0f, 1.0f);
}

// Zero and negative speeds are ignored, so this cannot be used to halt a voice; setPause does
// that.
void Soloud::setRelativePlaySpeed(handle voice, float speed)
{
    if (!std::isfinite(speed) || speed <= 0.0f)
        return;
    std::lock_guard lock(m_mutex);
    if (AudioSourceInstance* v = getVoiceFromHandle(voice))
        v->mMix.relativeSpeed = speed;
}

void Soloud::set3dSourcePosition(handle voice, float x, float y, float z)
{
    if (!finite3(x, y, z))
        return;
    std::lock_guard lock(m_mutex);
    if (AudioSourceInstance* v = getVoiceFromHandle(voice)) {
        v->mMix.position[0] = x;
        v->mMix.position[1] = y;
        v->mMix.position[2] = z;
    }
}

void Soloud::set3dSourceVelocity(handle voice, float x, float y, float z)
{
    if (!finite3(x, y, z))
        return;
    std::lock_guard lock(m_mutex);
    if (AudioSourceInstance* v = getVoiceFromHandle(voice)) {
        v->mMix.velocity[0] = x;
        v->mMix.velocity[1] = y;
        v->mMix.velocity[2] = z;
    }
}

void Soloud::set3dSourceMinMaxDistance(handle voice, float minDistance, float maxDistance)
{
    if (!std::isfinite(minDistance) || !std::isfinite(maxDistance))
        return;
    std::lock_guard lock(m_mutex);
    if (AudioSourceInstance* v = getVoiceFromHandle(voice)) {
        v->mMix.minDistance = minDistance;
        v->mMix.maxDistance = maxDistance;
    }
}

void Soloud::set3dSourceAttenuation(handle voice, uint32_t model, float rolloff)
{
    if (model > INVERSE_DISTANCE || !std::isfinite(rolloff))
        return;
    std::lock_guard lock(m_mutex);
    if (AudioSourceInstance* v = getVoiceFromHandle(voice)) {
        v->mMix.attenuation = model;
        v->mMix.rolloff = rolloff;
    }
}

void Soloud::set3dSourceDopplerFactor(handle voice, float factor)
{
    if (!std::isfinite(factor))
        return;
    std::lock_guard lock(m_mutex);
    if (AudioSourceInstance* v = getVoiceFromHandle(voice))
        v->mMix.dopplerFactor = factor;
}

// Reaches only this voice's filter instance, not the source's filter or other voices. Nothing
// happens if the source had no filter in that slot when the voice started.
void Soloud::setFilterParameter(handle voice, uint32_t filterId, uint32_t attribute, float value)
{
    if (filterId >= FILTERS_PER_STREAM || !std::isfinite(value))
        return;
    std::lock_guard lock(m_mutex);
    if (AudioSourceInstance* v = getVoiceFromHandle(voice))
        if (v->mMix.filters[filterId] != nullptr)
            v->mMix.filters[filterId]->setFilterParameter(attribute, value);
}

// A dead handle gives 0, which a caller cannot tell from a real value of 0.
float Soloud::getInfo(handle voice, uint32_t key)
{
    std::lock_guard lock(m_mutex);
    AudioSourceInstance* v = getVoiceFromHandle(voice);
    return v != nullptr ? v->getInfo(key) : 0.0f;
}

// The set volume times the 3D gain, so 0.5 at a gain of 0.25 gives 0.125. The global volume is not
// included.
float Soloud::getOverallVolume(handle voice)
{
    std::lock_guard lock(m_mutex);
    AudioSourceInstance* v = getVoiceFromHandle(voice);
    return v != nullptr ? v->mSetVolume * v->mMix.gain3d : 0.0f;
}
} // namespace SoLoud
