/*
 * Manages one sound from loading to release, with its settings held apart from the device voice.
 * load takes a chunk from the resource cache, and the voice is made from that chunk's buffer, at
 * once or later through stream. The setters write m_settings and pass the value on when a voice
 * exists, so they may be called before or after loading. release undoes the load but leaves the
 * settings and the file name in place.
 */
#include "engine/sound/Sample.h"

#include "base/audio/AudioFormat.h"
#include "base/audio/AudioSourceDesc.h"
#include "base/audio/IAudioBuffer.h"
#include "base/audio/IAudioDevice.h"
#include "base/audio/IAudioSource.h"
#include "base/log/LogManager.h"
#include "base/os/PathUtil.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/sound/SampleChunk.h"

namespace
{
bool isStereo(uint32_t format)
{
    return format == AudioFormat::Stereo8 || format == AudioFormat::Stereo16 || format == AudioFormat::StereoFloat;
}
} // namespace

Sample::Sample(const char* name) : Sample(name, true) {}

Sample::Sample(const char* name, bool registered) : Entity(name, registered), Streamable(nullptr)
{
    addClassId(EntityClassId::Sample);
}

// The copy is registered even when the other sample is not. It loads the file itself, so it shares
// the cached chunk but has its own voice.
Sample::Sample(const Sample& other) : Entity(other.getName(), true), Streamable(nullptr)
{
    addClassId(EntityClassId::Sample);
    assign(other);
}

Sample::~Sample() { release(); }

void Sample::release()
{
    // The voice plays from the chunk's buffer, so it must go before the chunk reference is given
    // back.
    m_voice.reset();
    if (m_chunk != nullptr)
        ResourceManager::getInstance().releaseResource(m_chunk);
    m_chunk = nullptr;
    m_loaded = false;
    // Left at finished or failed, the state would make stream return early after the next load,
    // without making a voice.
    setStreamingState(StateNotStarted);
    enterStreamQueue(nullptr);
}

bool Sample::refuseLoad() const
{
    LogManager::getInstance().printError("Error: Sample file already loaded, unload before loading another file.\n");
    return false;
}

bool Sample::reportMissingFile() const
{
    // m_fileName already holds the new name here, while m_loaded is still false, so another load
    // may follow.
    LogManager::getInstance().printError("Error: Can't load sample '%s'.\n", m_fileName.c_str());
    return false;
}

void Sample::warnIfStereo() const
{
    // makeVoice has tested the buffer before calling, so it is not null. The warning does not
    // prevent the voice from being made.
    const IAudioBuffer* buffer = m_chunk->getBuffer();
    if (isStereo(buffer->getFormat()))
        LogManager::getInstance().printWarning(
            "Warning: 3D stereo audio files are not supported. Convert '%s' to mono.\n", m_fileName.c_str());
}

bool Sample::failVoice()
{
    // The chunk made no buffer, or the device no voice: nothing to play, now or later.
    setStreamingState(SampleChunk::StateFailed);
    return false;
}

void Sample::takeFileName(const char* name)
{
    m_chunkLookup = ResourceManager::NameLookup();
    m_fileName.assign(name);
    // Most names are written with forward slashes already: one scan instead of a rewrite.
    if (m_fileName.find('\\') != std::string::npos || m_fileName.starts_with("//"))
        PathUtil::convertToForwardSlashes(m_fileName);
}

bool Sample::stream(IRenderDevice*, IAudioDevice* audioDevice, LuaScriptSystem*)
{
    // The voice is made once. Later calls only report how that went: true after success, false
    // after failure.
    if (getStreamingState() != StateNotStarted)
        return getStreamingState() == StateFinished;
    if (!m_loaded)
        return false;
    return makeVoice(audioDevice);
}

void Sample::assign(const Sample& other)
{
    if (&other == this)
        return;
    if (m_loaded)
        release();
    // When the other sample has no file, this one ends up unloaded and keeps its own settings.
    // Loading without a queue tries to make the voice at once, so the setters below reach it
    // directly.
    if (!other.m_loaded || !load(other.m_fileName.c_str(), other.m_is3D, nullptr))
        return;
    setVolume(other.m_settings.volume);
    setPosition(other.getPosition());
    setVelocity(other.getVelocity());
    setRange(other.m_settings.innerRange, other.m_settings.range);
    setPitch(other.m_settings.pitch);
    setAudioGroup(other.m_settings.audioGroup);
}

bool Sample::play(int32_t loops, Sample* syncSample, float volume, float offset, float delay)
{
    if (m_loaded && m_voice) {
        // A sync sample without a voice counts as none, and playback does not wait for it.
        IAudioSource* playAfter = syncSample != nullptr ? syncSample->m_voice.get() : nullptr;
        // The volume given here goes to the voice alone; m_settings.volume keeps its value. The
        // pitch comes from the settings.
        m_voice->play(static_cast<uint32_t>(loops), playAfter, volume, m_settings.pitch, offset, delay);
    }
    return m_loaded;
}

bool Sample::stop(float delay, float fadeTime)
{
    if (m_voice)
        m_voice->stop(delay, fadeTime);
    return true;
}

float Sample::getPlayOffset() const
{
    // A rate of 0 stands for "no voice" and also guards the division. A position of 22050 at 44100
    // samples per second gives 500 ms.
    const uint32_t rate = m_voice ? m_chunk->getBuffer()->getSampleRate() : 0;
    if (rate == 0)
        return 0.0f;
    return static_cast<float>(m_voice->getPlayPosition()) / static_cast<float>(rate) * 1000.0f;
}

float Sample::getPlayTimeLeft() const
{
    const uint32_t rate = m_voice ? m_chunk->getBuffer()->getSampleRate() : 0;
    if (rate == 0)
        return 0.0f;
    return static_cast<float>(m_voice->getSamplesLeft()) / static_cast<float>(rate) * 1000.0f;
}

float Sample::getDuration() const
{
    // Needs the buffer, not the voice, so the duration is known even when the device made no
    // voice.
    if (m_chunk == nullptr || m_chunk->getBuffer() == nullptr)
        return 0.0f;
    return m_chunk->getBuffer()->getDuration();
}

void Sample::setRange(float innerRange, float range)
{
    m_settings.innerRange = innerRange;
    m_settings.range = range;
    if (m_voice)
        m_voice->setRange(innerRange, range);
}

void Sample::setPosition(const Vector3& position)
{
    m_settings.position[0] = position.x;
    m_settings.position[1] = position.y;
    m_settings.position[2] = position.z;
    if (m_voice)
        m_voice->setPosition(position.x, position.y, position.z);
}

void Sample::setVelocity(const Vector3& velocity)
{
    m_settings.velocity[0] = velocity.x;
    m_settings.velocity[1] = velocity.y;
    m_settings.velocity[2] = velocity.z;
    if (m_voice)
        m_voice->setVelocity(velocity.x, velocity.y, velocity.z);
}

void Sample::setPitch(float pitch)
{
    m_settings.pitch = pitch;
    if (m_voice)
        m_voice->setPitch(pitch);
}

void Sample::setAudioGroup(uint32_t group)
{
    m_settings.audioGroup = group;
    if (m_voice)
        m_voice->setAudioGroup(group);
}

void Sample::setFrequencyFilter(float lowGain, float highGain)
{
    if (m_voice)
        m_voice->setFrequencyFilter(lowGain, highGain);
}
