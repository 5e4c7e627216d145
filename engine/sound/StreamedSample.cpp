/*
 * Opens an Ogg file through a loader, has the current audio device build a buffer from it and a
 * voice on that buffer, and passes playback calls on to the voice. The loaded flag is set only
 * once a voice exists, so loader, buffer and voice stand behind it together. The metadata pointer
 * borrows the loader and lives exactly as long. Volume belongs to the object instead of the voice,
 * so it outlasts unloading and applies to the next play.
 */
#include "engine/sound/StreamedSample.h"

#include "base/audio/AudioBufferDesc.h"
#include "base/audio/AudioFormat.h"
#include "base/audio/AudioLoaderOGG.h"
#include "base/audio/AudioSourceDesc.h"
#include "base/audio/IAudioBuffer.h"
#include "base/audio/IAudioDevice.h"
#include "base/audio/IAudioSource.h"
#include "base/log/LogManager.h"
#include "base/string/StringUtil.h"

#include <cstring>

StreamedSample::StreamedSample(const char* name, bool sourceFlag) : Entity(name, true), m_sourceFlag(sourceFlag)
{
    addClassId(EntityClassId::StreamedSample);
}

StreamedSample::~StreamedSample() { unload(); }

// Answers as soon as the loader has opened the file, even when the device then made no voice and
// the sample counts as not loaded. With no open loader the result is an empty string, not null.
const char* StreamedSample::getArtist() const { return m_metadata != nullptr ? m_metadata->getArtist() : ""; }

const char* StreamedSample::getAlbum() const { return m_metadata != nullptr ? m_metadata->getAlbum() : ""; }

const char* StreamedSample::getTitle() const { return m_metadata != nullptr ? m_metadata->getTitle() : ""; }

bool StreamedSample::load(const char* fileName)
{
    if (m_loaded) {
        static const char AlreadyLoaded[] =
            "Error: Stream sample already loaded, please unload before loading another file.\n";
        LogManager::getInstance().writeInfo(AlreadyLoaded, uint32_t(std::strlen(AlreadyLoaded)));
        return false;
    }
    const char* name = fileName != nullptr ? fileName : "";
    AudioBufferDesc desc;
    desc.format = AudioFormat::Mono16;
    desc.bufferLength = 1.0f;
    desc.fileName = name;
    // A new load replaces whatever a failed one left open.
    unload();
    auto loader = std::make_unique<AudioLoaderOGG>();
    const bool isOgg = StringUtil::endsWithNoCase(name, ".ogg") || StringUtil::endsWithNoCase(name, ".oga");
    if (!isOgg || !loader->open(name, desc)) {
        LogManager::getInstance().printError("Error: Can't load streamed sample '%s'.\n", name);
        return false;
    }
    // The loader is kept before the device is asked for anything, since the streamed buffer goes
    // on reading from it. If buffer or voice creation fails below, the loader stays open until the
    // next load or unload.
    m_loader = std::move(loader);
    m_metadata = m_loader.get();
    IAudioDevice* device = IAudioDevice::getInstanceHolder()->get();
    if (device != nullptr)
        m_buffer.reset(device->createBuffer(desc));
    desc.clearData();
    // A buffer can only have come from a device, so the device pointer needs no second null check
    // here.
    if (m_buffer) {
        AudioSourceDesc sourceDesc;
        sourceDesc.buffer = m_buffer.get();
        sourceDesc.is3D = false;
        m_voice.reset(device->createSource(sourceDesc));
        m_loaded = m_voice != nullptr;
    }
    return m_loaded;
}

bool StreamedSample::play(int32_t loops)
{
    if (!m_loaded) {
        LogManager::getInstance().printError("Error: Can't play stream sample, no file loaded.\n");
        return false;
    }
    if (!m_voice) {
        LogManager::getInstance().printError("Error: streamed sampled play.\n");
        return false;
    }
    // The signed count is passed on as unsigned: 0 stays 0 and repeats without end, while -1 would
    // arrive as 4294967295.
    m_voice->play(static_cast<uint32_t>(loops), nullptr, m_volume, 1.0f, 0.0f, 0.0f);
    return true;
}

bool StreamedSample::pause()
{
    if (!m_loaded) {
        LogManager::getInstance().printError("Error: Can't pause, no streamed sampled file loaded.\n");
        return false;
    }
    if (!m_voice) {
        LogManager::getInstance().printError("Error: Streamed sampled pause\n");
        return false;
    }
    m_voice->pause();
    return true;
}

bool StreamedSample::resume()
{
    if (!m_loaded) {
        LogManager::getInstance().printError("Error: Can't play, no streamed sample music file loaded.\n");
        return false;
    }
    if (!m_voice) {
        LogManager::getInstance().printError("Error: Streamed sampled resume.\n");
        return false;
    }
    m_voice->resume();
    return true;
}

bool StreamedSample::stop()
{
    if (!m_loaded) {
        LogManager::getInstance().printError("Error: Can't stop streamed sample, no file loaded.\n");
        return false;
    }
    if (m_voice)
        m_voice->stop(0.0f, 0.0f);
    return true;
}

bool StreamedSample::isPlaying() const { return m_loaded && m_voice && m_voice->isPlaying(); }

void StreamedSample::setVolume(float volume)
{
    m_volume = volume;
    if (m_voice)
        m_voice->setVolume(volume);
}

void StreamedSample::setAudioGroup(uint32_t group)
{
    if (m_voice)
        m_voice->setAudioGroup(group);
}

// Also clears a half-finished load and does no harm when nothing is open, which is why load and
// the destructor can call it unconditionally. The metadata pointer must be cleared along with the
// loader, or the title getters would read a destroyed object.
bool StreamedSample::unload()
{
    m_voice.reset();
    m_buffer.reset();
    m_loader.reset();
    m_metadata = nullptr;
    m_loaded = false;
    return true;
}
