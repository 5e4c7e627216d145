#pragma once

#include "base/audio/AudioSourceDesc.h"
#include "base/audio/IAudioDevice.h"
#include "base/audio/IAudioSource.h"
#include "base/math/Vector3.h"

#include "engine/entity/Entity.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/resource/Streamable.h"
#include "engine/sound/SampleChunk.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

class StreamQueue;

// A loadable sound: one file whose decoded data is shared through the resource cache as a
// SampleChunk, and the device voice made from the chunk's buffer by the streaming step.
// Settings made before the voice exists are kept and handed to it when it is made.
class Sample : public Entity, public Streamable
{
public:
    explicit Sample(const char* name);
    // Unregistered, a sample no script can reach by its id.
    Sample(const char* name, bool registered);
    // Takes the other's entity name, then copies it as assign does.
    Sample(const Sample& other);
    Sample& operator=(const Sample&) = delete;
    // Deletes the voice and releases the chunk reference.
    ~Sample() override;

    // Makes the voice from the chunk's buffer and hands it the stored settings. False while
    // nothing is loaded, or when the chunk has no buffer (the sample then stays voiceless).
    bool stream(IRenderDevice* renderDevice, IAudioDevice* audioDevice, LuaScriptSystem* scriptSystem) override;
    // A loop count of 0 plays without end; the sync sample's voice is the one to play after.
    // Without a voice nothing plays; the result is whether a file is loaded.
    virtual bool play(int32_t loops, Sample* syncSample, float volume, float offset, float delay);
    // Holds for `delay` ms, then fades out over `fadeTime` ms.
    virtual bool stop(float delay, float fadeTime);
    // Milliseconds played and left; 0 without a voice.
    virtual float getPlayOffset() const;
    virtual float getPlayTimeLeft() const;
    // Inline: the ambient pass asks every sample each frame.
    virtual bool isPlaying() const { return m_voice && m_voice->isPlaying(); }

    // Drops what this sample holds, then loads the other's file without a queue and copies
    // its settings. Nothing happens when both are the same sample.
    void assign(const Sample& other);

    // Asks the resource cache for the file's chunk (created when missing, errors reported).
    // With a queue the voice is made when the queue reaches the sample, else at once with
    // the current audio device. False when a file is already loaded or the chunk cannot be had.
    // Inline: most loads find the name held and the chunk cached, and a caller's constant
    // arguments then fold away the roads it does not take.
    bool load(const char* fileName, bool is3D, StreamQueue* queue)
    {
        if (m_loaded) [[unlikely]]
            return refuseLoad();
        // The stored name is always converted already, and converting twice changes nothing,
        // so a sample loaded again with the name it holds keeps it as it is.
        const char* name = fileName != nullptr ? fileName : "";
        if (!holdsFileName(name))
            takeFileName(name);
        Resource* chunk = ResourceManager::getInstance().loadResource(m_fileName, ResourceTypeSampleChunk, queue,
                                                                      true, true, m_chunkLookup);
        if (chunk == nullptr) [[unlikely]]
            return reportMissingFile();
        m_chunk = static_cast<SampleChunk*>(chunk);
        m_is3D = is3D;
        m_loaded = true;
        // Unloaded, the sample had not started streaming: the voice is made straight away.
        if (queue != nullptr)
            enterStreamQueue(queue);
        else
            makeVoice(IAudioDevice::getInstanceHolder()->get());
        return true;
    }

    bool isLoaded() const { return m_loaded; }
    SampleChunk* getChunk() const { return m_chunk; }
    IAudioSource* getVoice() const { return m_voice.get(); }
    // The name as loaded, with forward slashes.
    const std::string& getFileName() const { return m_fileName; }
    bool is3D() const { return m_is3D; }
    // The chunk buffer's duration in ms; 0 without one.
    float getDuration() const;

    void setVolume(float volume)
    {
        m_settings.volume = volume;
        if (m_voice)
            m_voice->setVolume(volume);
    }
    float getVolume() const { return m_settings.volume; }
    // setVolume, then whether the voice plays, with one look at the voice: the ambient pass
    // asks both of every fading sample each frame.
    bool setVolumeAndCheckPlaying(float volume)
    {
        m_settings.volume = volume;
        IAudioSource* voice = m_voice.get();
        if (voice == nullptr)
            return false;
        return voice->setVolumeAndCheckPlaying(volume);
    }
    void setRange(float innerRange, float range);
    float getInnerRange() const { return m_settings.innerRange; }
    float getRange() const { return m_settings.range; }
    // Where the sample sounds from and how fast it moves (world units per millisecond).
    void setPosition(const Vector3& position);
    Vector3 getPosition() const { return toVector(m_settings.position); }
    void setVelocity(const Vector3& velocity);
    Vector3 getVelocity() const { return toVector(m_settings.velocity); }
    void setPitch(float pitch);
    float getPitch() const { return m_settings.pitch; }
    void setAudioGroup(uint32_t group);
    uint32_t getAudioGroup() const { return m_settings.audioGroup; }
    // Reaches the voice only; not kept for a later one.
    void setFrequencyFilter(float lowGain, float highGain);

private:
    // Deletes the voice, releases the chunk and leaves the stream queue.
    void release();
    // The cold roads of load, apart so the inline road stays short.
    [[gnu::cold, gnu::noinline]] bool refuseLoad() const;
    [[gnu::cold, gnu::noinline]] bool reportMissingFile() const;
    [[gnu::cold, gnu::noinline]] bool failVoice();
    // In place: scene loads give every node's samples their name, and a copy is one more
    // allocation each. Forgets where the chunk of the old name was found.
    [[gnu::noinline]] void takeFileName(const char* name);
    // 3D voices play mono data only.
    void warnIfStereo() const;
    // Whether the name is the one held, without measuring it first. A short held name is
    // compared byte by byte in place, where the library call costs more than the compare:
    // the held name has no zero byte before its end, so the loop stops at the first
    // difference or at the name's end and never reads past either.
    bool holdsFileName(const char* name) const
    {
        const size_t size = m_fileName.size();
        const char* held = m_fileName.data();
        if (size >= ShortFileName) [[unlikely]]
            return std::strcmp(held, name) == 0;
        for (size_t i = 0; i <= size; ++i)
            if (name[i] != held[i])
                return false;
        return true;
    }
    static constexpr size_t ShortFileName = 16;
    // The streaming step of a loaded sample that has not started.
    bool makeVoice(IAudioDevice* audioDevice)
    {
        IAudioBuffer* buffer = m_chunk->getBuffer();
        if (buffer == nullptr || audioDevice == nullptr) [[unlikely]]
            return failVoice();
        if (m_is3D)
            warnIfStereo();
        AudioSourceDesc desc;
        desc.buffer = buffer;
        desc.is3D = m_is3D;
        // The settings in the same device call: the device may apply them without a dispatch.
        IAudioSource* voice = audioDevice->createSourceWithSettings(desc, m_settings);
        if (voice == nullptr) [[unlikely]]
            return failVoice();
        m_voice.reset(voice);
        setStreamingState(StateFinished);
        return true;
    }
    static Vector3 toVector(const float (&v)[3]) { return Vector3(v[0], v[1], v[2]); }

    SampleChunk* m_chunk = nullptr;
    // Together: what the ambient pass reads and writes each frame (the volume leads the settings).
    std::unique_ptr<IAudioSource> m_voice;
    bool m_loaded = false;
    bool m_is3D = true;
    // Kept in the form a new voice takes them, so they reach it in one call.
    IAudioSource::Settings m_settings;
    std::string m_fileName;
    // Where the cache found the chunk of m_fileName; forgotten when the name changes.
    ResourceManager::NameLookup m_chunkLookup;
};
