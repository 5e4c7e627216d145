#include "base/audio/NullAudioDevice.h"

#include "base/audio/AudioBufferDesc.h"
#include "base/audio/AudioLoaderTables.h"
#include "base/audio/AudioSourceDesc.h"
#include "base/audio/NullAudioStreamedBuffer.h"
#include "base/audio/NullAudioStreamedSource.h"
#include "base/log/LogManager.h"
#include "base/os/TimeUtil.h"

#include <algorithm>

namespace
{
// The device's own sources of fixed data. Final, so the interface's six setter calls, made
// here on this class, reach its own setters directly: one dispatch for a new voice's settings.
class PlainSilentSource final : public NullAudioSource
{
public:
    PlainSilentSource(NullAudioDevice* device, const NullAudioBuffer& buffer) : NullAudioSource(device, buffer)
    {
        // Final, with the base's advance: the update calls that without a dispatch.
        m_advancesPlainly = 1;
    }
    void applySettings(const Settings& settings) override { IAudioSource::applySettings(settings); }
};
} // namespace

NullAudioDevice::NullAudioDevice()
{
    LogManager::getInstance().printInfo("Sound System\n");
    LogManager::getInstance().printInfo("  Driver: NULL\n");
}

NullAudioDevice::~NullAudioDevice()
{
    // Sources outliving the device must not call back into it.
    const std::lock_guard<std::mutex> lock(m_sourcesMutex);
    for (NullAudioSource* source : m_sources)
        source->detachDevice();
}

bool NullAudioDevice::init(const AudioDeviceParams&)
{
    m_lastUpdateTime = TimeUtil::getMicroseconds();
    return true;
}

const AudioLoaderEntry* NullAudioDevice::getLoaderTable() const
{
    return AudioLoaderTables::Silent;
}

IAudioBuffer* NullAudioDevice::createBuffer(const AudioBufferDesc& desc)
{
    if (desc.streamedData != nullptr)
        return new NullAudioStreamedBuffer(desc);
    return new NullAudioBuffer(desc);
}

IAudioSource* NullAudioDevice::makeSource(const AudioSourceDesc& desc, const IAudioSource::Settings* settings)
{
    const NullAudioBuffer* buffer = dynamic_cast<const NullAudioBuffer*>(desc.buffer);
    if (buffer == nullptr)
        return nullptr;
    NullAudioSource* source;
    if (buffer->isStreamed()) {
        source = new NullAudioStreamedSource(this, static_cast<const NullAudioStreamedBuffer&>(*buffer));
        if (settings != nullptr)
            source->applySettings(*settings);
    } else {
        auto* plain = new PlainSilentSource(this, *buffer);
        // Its own class known, the setters are plain stores.
        if (settings != nullptr)
            plain->PlainSilentSource::applySettings(*settings);
        source = plain;
    }
    const std::lock_guard<std::mutex> lock(m_sourcesMutex);
    m_sources.push_back(source);
    return source;
}

IAudioSource* NullAudioDevice::createSource(const AudioSourceDesc& desc)
{
    return makeSource(desc, nullptr);
}

IAudioSource* NullAudioDevice::createSourceWithSettings(const AudioSourceDesc& desc,
                                                        const IAudioSource::Settings& settings)
{
    return makeSource(desc, &settings);
}

void NullAudioDevice::getVersion(int32_t* major, int32_t* minor) const
{
    if (major != nullptr)
        *major = 0;
    if (minor != nullptr)
        *minor = 0;
}

void NullAudioDevice::update()
{
    const uint64_t now = TimeUtil::getMicroseconds();
    // A clock set back gives no elapsed time rather than a huge one.
    const auto millisecondsSince = [now](uint64_t from) {
        return static_cast<float>(TimeUtil::microsecondsToMilliseconds(now > from ? now - from : 0));
    };
    {
        const std::lock_guard<std::mutex> lock(m_sourcesMutex);
        const uint64_t last = m_lastUpdateTime;
        // What every source that started before the last update plays: worked out once.
        const float sinceLast = millisecondsSince(last);
        for (NullAudioSource* source : m_sources) {
            // A source started since the last update has played only since its start, not
            // through the loading or the pause before it.
            const uint64_t start = source->getStartTime();
            const float ms = start > last ? millisecondsSince(start) : sinceLast;
            if (source->advancesPlainly())
                source->advanceFrames(ms);
            else
                source->advance(ms);
        }
    }
    m_lastUpdateTime = TimeUtil::getMicroseconds();
}

double NullAudioDevice::samplesToMilliseconds(uint64_t ticks) const
{
    return TimeUtil::microsecondsToMilliseconds(ticks);
}

void NullAudioDevice::removeSource(NullAudioSource* source)
{
    const std::lock_guard<std::mutex> lock(m_sourcesMutex);
    const auto it = std::find(m_sources.begin(), m_sources.end(), source);
    if (it != m_sources.end())
        m_sources.erase(it);
}

std::vector<NullAudioSource*> NullAudioDevice::getSources() const
{
    const std::lock_guard<std::mutex> lock(m_sourcesMutex);
    return m_sources;
}
