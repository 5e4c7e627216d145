#pragma once

#include "base/audio/IMediaMetaData.h"

#include "engine/entity/Entity.h"

#include <cstdint>
#include <memory>

class AudioLoaderOGG;
class IAudioBuffer;
class IAudioSource;

// One Ogg Vorbis file played as a stream (music): the loader decodes it block by block
// while the device plays, instead of decoding it once into a shared chunk. The artist,
// album and title comments of the open file are its metadata.
class StreamedSample : public Entity, public IMediaMetaData
{
public:
    // The source flag is handed on with the voice's description; no device reads it.
    StreamedSample(const char* name, bool sourceFlag);
    StreamedSample(const StreamedSample&) = delete;
    StreamedSample& operator=(const StreamedSample&) = delete;
    ~StreamedSample() override;

    const char* getArtist() const override;
    const char* getAlbum() const override;
    const char* getTitle() const override;

    // Opens a ".ogg" or ".oga" file (any letter case) and makes its streamed buffer and
    // voice on the current audio device. False when already loaded or the file cannot be
    // opened (both logged), or silently when the device makes no buffer or voice.
    bool load(const char* fileName);
    // A loop count of 0 plays without end.
    bool play(int32_t loops);
    bool pause();
    bool resume();
    // True when a file is loaded.
    bool stop();
    bool isPlaying() const;
    // Kept for the next play; reaches a playing voice at once.
    void setVolume(float volume);
    float getVolume() const { return m_volume; }
    // Reaches the voice only; a group set before loading is lost.
    void setAudioGroup(uint32_t group);
    // Closes the stream: voice, buffer and loader go.
    bool unload();

    bool isLoaded() const { return m_loaded; }
    bool getSourceFlag() const { return m_sourceFlag; }
    IAudioSource* getVoice() const { return m_voice.get(); }

private:
    bool m_loaded = false;
    bool m_sourceFlag = false;
    float m_volume = 1.0f;
    // The voice goes before the buffer it plays, the buffer before the loader it reads.
    std::unique_ptr<AudioLoaderOGG> m_loader;
    std::unique_ptr<IAudioBuffer> m_buffer;
    std::unique_ptr<IAudioSource> m_voice;
    const IMediaMetaData* m_metadata = nullptr;
};
