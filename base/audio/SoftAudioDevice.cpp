/*
 * Drives the mixing core and keeps the state around it: the listener, group volumes, mute flags,
 * the list of playing sources and usage counters. init creates the core, and createSource gives
 * null before that. Listener setters only store their values, which update hands to the core
 * together, while volumes reach it at once. Buffers keep a pointer to the device and report to it
 * as they are destroyed, so it must outlive them. Counters are atomic, and the playing list is
 * guarded by m_mutex.
 */
#include "base/audio/SoftAudioDevice.h"

#include "base/audio/AudioBufferDesc.h"
#include "base/audio/AudioDeviceParams.h"
#include "base/audio/AudioLoaderTables.h"
#include "base/audio/AudioSourceDesc.h"
#include "base/audio/SoftAudioBuffer.h"
#include "base/audio/SoftAudioSource.h"
#include "base/log/LogManager.h"

#include "platform/linux/mixerkit/SoLoud.h"

#include <algorithm>
#include <mutex>

namespace
{
const char* const ChannelNames[] = {"Mono", "Stereo", "Stereo Headphones", "Quadraphonic", "5.1 Surround",
                                    "7.1 Surround"};
constexpr uint32_t DefaultChannels = 2;

// Raises `maximum` to `value` when it is higher; counters change on several threads.
void raiseMaximum(std::atomic<uint32_t>& maximum, uint32_t value)
{
    uint32_t seen = maximum.load();
    // A failed exchange reloads `seen`, so the test runs again on the newest value. If 5 is to
    // become 7 and another thread stores 8 first, the loop ends and 8 stays.
    while (seen < value && !maximum.compare_exchange_weak(seen, value)) {
    }
}

void increment(std::atomic<uint32_t>& counter, std::atomic<uint32_t>& maximum)
{
    // fetch_add returns the count before the addition, so adding 1 gives the count this very call
    // reached, whatever other threads do next.
    raiseMaximum(maximum, counter.fetch_add(1) + 1);
}

// Lowered only from above 0.
void decrement(std::atomic<uint32_t>& counter)
{
    uint32_t seen = counter.load();
    // Without the test a counter at 0 would wrap to 4294967295.
    while (seen > 0 && !counter.compare_exchange_weak(seen, seen - 1)) {
    }
}
} // namespace

SoftAudioDevice::SoftAudioDevice()
{
    std::fill(std::begin(m_groupVolumes), std::end(m_groupVolumes), 1.0f);
    for (uint32_t i = 0; i < NumReverbSlots; ++i)
        m_reverbSlots[i] = ReverbSlot{nullptr, i};
}

SoftAudioDevice::~SoftAudioDevice()
{
    // The core stops the output before its voices go.
    m_core.reset();
}

const char* SoftAudioDevice::getChannelName(uint32_t channels)
{
    // Counts start at 1, so 2 gives "Stereo". Null tells init that the count has no name.
    return channels >= 1 && channels <= std::size(ChannelNames) ? ChannelNames[channels - 1] : nullptr;
}

bool SoftAudioDevice::init(const AudioDeviceParams& params)
{
    m_core = std::make_unique<SoLoud::Soloud>();
    // A count outside 1 to 6 leaves the choice to the core.
    const uint32_t requested = params.numOutputChannels >= 1 && params.numOutputChannels <= 6 ? params.numOutputChannels
                                                                                              : SoLoud::Soloud::AUTO_VALUE;
    if (m_core->init(SoLoud::Soloud::CLIP_ROUNDOFF, SoLoud::Soloud::AUTO, SoLoud::Soloud::AUTO_VALUE,
                     SoLoud::Soloud::AUTO_VALUE, requested) != SoLoud::SO_NO_ERROR)
        return false;
    m_core->setMaxActiveVoiceCount(MaxActiveSources);

    // The output may differ from the request, so the real count is read back. One without a name,
    // such as 8, is logged and stored as stereo.
    uint32_t channels = m_core->getBackendChannels();
    const char* channelName = getChannelName(channels);
    if (channelName == nullptr) {
        channelName = getChannelName(DefaultChannels);
        channels = DefaultChannels;
    }
    m_numOutputChannels = channels;

    const char* backend = m_core->getBackendString();
    LogManager& log = LogManager::getInstance();
    log.printInfo("Audio System\n");
    log.printInfo("  Driver: SoftMixer %s %s\n", backend != nullptr ? backend : "Default", channelName);
    log.printInfo("  Version: %d.%d\n", KitVersionMajor, KitVersionMinor);
    log.printInfo("  Frequency: %u\n", m_core->getBackendSamplerate());
    log.printInfo("  Max. active sources: %u\n", MaxActiveSources);
    return true;
}

const AudioLoaderEntry* SoftAudioDevice::getLoaderTable() const
{
    return AudioLoaderTables::Software;
}

IAudioBuffer* SoftAudioDevice::createBuffer(const AudioBufferDesc& desc)
{
    // Counted before init runs, so the maximum includes a buffer whose init then fails.
    if (desc.streamedData != nullptr)
        increment(m_numStreamedBuffers, m_maxNumStreamedBuffers);
    else
        increment(m_numStaticBuffers, m_maxNumStaticBuffers);
    // The buffer's destructor lowers the counter again, also after a failed init.
    auto buffer = std::make_unique<SoftAudioBuffer>();
    if (!buffer->init(desc, this, m_core.get()))
        return nullptr;
    return buffer.release();
}

IAudioSource* SoftAudioDevice::createSource(const AudioSourceDesc& desc)
{
    // The cast gives null for a missing buffer as well as for one of another class.
    auto* buffer = dynamic_cast<SoftAudioBuffer*>(desc.buffer);
    if (buffer == nullptr || m_core == nullptr)
        return nullptr;
    increment(m_numSources, m_maxNumSources);
    return new SoftAudioSource(this, buffer, desc.is3D);
}

void SoftAudioDevice::setListenerPosition(float x, float y, float z)
{
    m_listenerPosition[0] = x;
    m_listenerPosition[1] = y;
    m_listenerPosition[2] = z;
}

void SoftAudioDevice::setListenerVelocity(float x, float y, float z)
{
    // The core receives 1000 times the value passed in: 0.5 becomes 500.
    m_listenerVelocity[0] = x * 1000.0f;
    m_listenerVelocity[1] = y * 1000.0f;
    m_listenerVelocity[2] = z * 1000.0f;
}

void SoftAudioDevice::setListenerOrientation(float forwardX, float forwardY, float forwardZ, float upX, float upY,
                                             float upZ)
{
    m_listenerForward[0] = forwardX;
    m_listenerForward[1] = forwardY;
    m_listenerForward[2] = forwardZ;
    m_listenerUp[0] = upX;
    m_listenerUp[1] = upY;
    m_listenerUp[2] = upZ;
}

void SoftAudioDevice::setGroupVolume(uint32_t group, float volume)
{
    if (group >= NumGroups) {
        LogManager::getInstance().printWarning("SoftAudioDevice groupId must be less than %u.", NumGroups);
        return;
    }
    // An unchanged volume returns before either lock is taken, so repeating a call does not hold
    // up the mixer.
    if (m_groupVolumes[group] == volume)
        return;
    // Stored even without a core, so a volume set before init is kept for getGroupVolume.
    m_groupVolumes[group] = volume;
    if (m_core == nullptr)
        return;
    // The core's lock is taken first and m_mutex second. Code that needs both must keep this
    // order, or two threads could each wait for the other.
    m_core->lockAudioMutex();
    {
        std::lock_guard lock(m_mutex);
        for (SoftAudioSource* source : m_playingSources)
            if (source->getAudioGroup() == group)
                source->applyGroupVolume(volume);
    }
    m_core->unlockAudioMutex();
}

void SoftAudioDevice::getVersion(int32_t* major, int32_t* minor) const
{
    if (major != nullptr)
        *major = 0;
    if (minor != nullptr)
        *minor = 0;
}

void SoftAudioDevice::setMasterVolume(float volume)
{
    m_masterVolume = volume;
    // While a flag is set the volume is only stored; setMuteFlags(0) later hands it to the core.
    if (m_muteFlags == 0 && m_core != nullptr)
        m_core->setGlobalVolume(volume);
}

void SoftAudioDevice::setMuteFlags(uint32_t flags)
{
    // Only the low eight bits are kept, so 257 is stored as 1. Of these, bit 0 alone silences the
    // output.
    const uint8_t stored = static_cast<uint8_t>(flags);
    if (stored == m_muteFlags)
        return;
    if (m_core != nullptr)
        m_core->setGlobalVolume((stored & 1) != 0 ? 0.0f : m_masterVolume);
    m_muteFlags = stored;
}

void SoftAudioDevice::update()
{
    if (m_core == nullptr)
        return;
    m_core->set3dListenerPosition(m_listenerPosition[0], m_listenerPosition[1], m_listenerPosition[2]);
    m_core->set3dListenerVelocity(m_listenerVelocity[0], m_listenerVelocity[1], m_listenerVelocity[2]);
    m_core->set3dListenerAt(m_listenerForward[0], m_listenerForward[1], m_listenerForward[2]);
    m_core->set3dListenerUp(m_listenerUp[0], m_listenerUp[1], m_listenerUp[2]);
    // Must come last: the core applies the listener values set above to its 3D voices only in this
    // call.
    m_core->update3dAudio();
}

uint64_t SoftAudioDevice::getTime() const
{
    // The clock counts mixed frames, not time, so callers convert its differences with
    // samplesToMilliseconds.
    return m_core != nullptr ? m_core->getMixedFrameCount() : 0;
}

uint32_t SoftAudioDevice::getSampleRate() const
{
    return m_core != nullptr ? m_core->getBackendSamplerate() : 0;
}

double SoftAudioDevice::samplesToMilliseconds(uint64_t ticks) const
{
    const uint32_t rate = getSampleRate();
    // 24000 frames at 48000 Hz are 500 ms. A rate of 0, as without a core, gives 0 instead of a
    // division by zero.
    return rate != 0 ? static_cast<double>(ticks) / rate * 1000.0 : 0.0;
}

void SoftAudioDevice::getActiveSources(std::vector<IAudioSource*>& sources) const
{
    std::lock_guard lock(m_mutex);
    // Appends to what the caller's list already holds. The lock covers only the copying, so the
    // pointers are good only while their sources live.
    sources.insert(sources.end(), m_playingSources.begin(), m_playingSources.end());
}

void SoftAudioDevice::addPlayingSource(SoftAudioSource* source)
{
    std::lock_guard lock(m_mutex);
    m_playingSources.push_back(source);
    // Raised under the lock, so that the counter and the list change together.
    increment(m_numPlayingSources, m_maxNumPlayingSources);
}

void SoftAudioDevice::removePlayingSource(SoftAudioSource* source)
{
    std::lock_guard lock(m_mutex);
    const auto found = std::find(m_playingSources.begin(), m_playingSources.end(), source);
    // A source not in the list changes nothing, so removing one twice lowers the counter once. For
    // a listed one, the last entry fills its place, which avoids shifting the rest but does not
    // keep their order.
    if (found == m_playingSources.end())
        return;
    *found = m_playingSources.back();
    m_playingSources.pop_back();
    decrement(m_numPlayingSources);
}

float SoftAudioDevice::getGroupVolume(uint32_t group) const
{
    if (group < NumGroups)
        return m_groupVolumes[group];
    LogManager::getInstance().printWarning("SoftAudioDevice groupId must be less than %u.", NumGroups);
    // Full volume, so an unknown group leaves a source's loudness unchanged when multiplied in.
    return 1.0f;
}

SoftAudioDevice::FilterGains SoftAudioDevice::getGroupFrequencyFilter(uint32_t group) const
{
    if (group < NumGroups)
        return m_groupFilters[group];
    LogManager::getInstance().printWarning("SoftAudioDevice groupId must be less than %u.", NumGroups);
    return FilterGains{};
}

SoftAudioDevice::ReverbSlot SoftAudioDevice::getReverbSlot(uint32_t effectIndex) const
{
    // Slot numbers run one ahead of effect numbers: effect 0 is in slot 1. An index out of range
    // gets the last slot but one.
    const uint32_t slot = effectIndex < NumReverbEffects ? effectIndex + 1 : NumReverbSlots - 2;
    return m_reverbSlots[slot];
}

void SoftAudioDevice::addMemory(uint32_t bytes)
{
    raiseMaximum(m_maxMemory, m_memory.fetch_add(bytes) + bytes);
}

void SoftAudioDevice::removeMemory(uint32_t bytes)
{
    uint32_t seen = m_memory.load();
    // Stops at 0 instead of wrapping: taking 300 from 100 leaves 0. A failed exchange reloads
    // `seen`, and the difference is worked out afresh.
    while (!m_memory.compare_exchange_weak(seen, seen > bytes ? seen - bytes : 0)) {
    }
}

void SoftAudioDevice::onSourceDestroyed()
{
    decrement(m_numSources);
}

void SoftAudioDevice::onBufferDestroyed(bool streamed)
{
    // The flag must match the choice made in createBuffer, or one counter would stay too high and
    // the other fall too low.
    decrement(streamed ? m_numStreamedBuffers : m_numStaticBuffers);
}
