#pragma once

#include "base/thread/Mutex.h"
#include "base/thread/Semaphore.h"

#include "engine/entity/Entity.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

class LocalFileListChannel;
class Sample;
class Thread;

// The in-game music player and the world's ambient sound. A thread of its own turns every
// sub-folder of the music folder into a radio channel and then loads the ambient samples;
// each frame the scripts hand over the environment flags, and every ambient sample whose
// condition on them holds fades in, and out again once it no longer holds.
class SoundPlayer : public Entity
{
public:
    // One channel of music the scripts can pick.
    class IChannel
    {
    public:
        virtual ~IChannel() = default;
        virtual const char* getName() const = 0;
        virtual void play() = 0;
        virtual bool isPlaying() const = 0;
        virtual void pause() = 0;
        virtual void stop() = 0;
        virtual uint32_t getNumItems() const = 0;
        virtual const char* getCurrentItemName() = 0;
        virtual void setItem(uint32_t index) = 0;
        virtual void setVolume(float volume) = 0;
        virtual bool isStreamed() const = 0;
    };

    // What the ambient pass reads each frame comes first, in one cache line.
    struct alignas(64) AmbientSample
    {
        std::unique_ptr<Sample> sample;
        float volume = 1.0f;
        float indoorVolumeFactor = 0.8f;
        uint32_t flags = 0;
        uint32_t mask = 0;
        float fade = 0.0f;
        float delayLeft = 0.0f;
        // Set by the loading thread once the sample's load has returned, loaded or not: only
        // then may the main thread touch the sample.
        std::atomic<bool> loadFinished{false};
        // Milliseconds; an absent play bound is the largest float.
        float minPlay = 0.0f;
        float maxPlay = 0.0f;
        float minDelay = 0.0f;
        float maxDelay = 0.0f;
        std::string file;
    };

    struct AmbientLoadRequest
    {
        AmbientSample* ambient = nullptr;
        std::string file;
    };

    static constexpr int32_t ThreadPriority = 2;
    static constexpr uint32_t ThreadStackSize = 0x80000;
    // A full fade takes this many milliseconds of frame time.
    static constexpr float FadeTime = 2500.0f;

    // text1 is ignored; of the others only text4, the music folder, is used.
    SoundPlayer(const char* name, const char* text1, const char* text2, const char* text3, const char* text4,
                const char* text5, const char* text6, int32_t musicAudioGroup);
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;
    // Ends the loading thread after its current work, then drops channels and ambient samples.
    ~SoundPlayer() override;

    bool isLoaded() const { return m_loaded.load(std::memory_order_acquire); }
    bool getShowContentRatingWarning() const { return m_contentRatingWarning; }

    // Channel operations do nothing (0, empty, false) before loading has finished, without a
    // channel, or for an index outside the channels.
    uint32_t getNumChannels() const;
    const char* getChannelName(uint32_t index) const;
    bool isChannelStreamed(uint32_t index) const;
    // A playing channel is stopped and the new one started.
    void setChannel(uint32_t index);
    uint32_t getCurrentChannel() const { return m_currentChannel; }
    bool isPlaying() const;
    void play();
    void pause();
    uint32_t getNumItems() const;
    const char* getItemName();
    void setItem(uint32_t index);

    // Replaces the ambient samples with those of the XML file, loaded on the player's thread.
    void loadAmbientSound(const char* fileName, uint32_t audioGroup);
    // Deletes every ambient sample; waits for a load in progress.
    void unloadAmbientSound();
    void removeAllAmbientSamples() { unloadAmbientSound(); }
    // Kept for the scripts; does nothing.
    void addAmbientSample(const char* file, float volume, float indoorVolumeFactor, float minPlay, float maxPlay,
                          float minDelay, float maxDelay, uint32_t flags, uint32_t mask, float extra1, float extra2);
    void setEnableAmbientSound(bool enable);
    // flags: the environment flags word; dt: frame time in ms.
    void updateAmbientSound(uint32_t flags, float dt) { updateAmbientSamples(flags, dt); }

    uint32_t getNumAmbientSamples() const { return uint32_t(m_ambientSamples.size()); }
    const AmbientSample& getAmbientSample(uint32_t index) const { return *m_ambientSamples[index]; }
    uint32_t getIndoorFlag() const { return m_indoorFlag; }
    uint32_t getAmbientMask() const { return m_ambientMask; }
    const std::string& getMusicFolder() const { return m_text4; }
    // The channels the loading thread made, in the order it found them; empty until loaded.
    const std::vector<LocalFileListChannel*>& getMusicChannels() const
    {
        static const std::vector<LocalFileListChannel*> none;
        return isLoaded() ? m_musicChannels : none;
    }
    const Thread* getLoadingThread() const { return m_loadingThread.get(); }
    // The loop count the pass gives a sample of this duration (ms).
    static int32_t getLoopCount(const AmbientSample& ambient, float duration);

private:
    static void loadingThreadMain(void* player, const std::atomic<bool>& stopFlag);
    void loadRadioChannels(const std::atomic<bool>& stopFlag);
    void updateAmbientSamples(uint32_t flags, float dt);
    IChannel* currentChannel() const;

    std::vector<std::unique_ptr<AmbientSample>> m_ambientSamples;
    uint32_t m_ambientMask = 0xFFFFFFFFu;
    uint32_t m_indoorFlag = 1;
    uint32_t m_lastFlags = 0;
    std::string m_text2, m_text3, m_text4, m_text5, m_text6;
    std::vector<LocalFileListChannel*> m_musicChannels;
    bool m_ambientEnabled = true;
    std::atomic<bool> m_loaded{false};
    std::vector<std::unique_ptr<IChannel>> m_channels;
    uint32_t m_currentChannel = 0;
    int32_t m_musicAudioGroup;
    bool m_contentRatingWarning = false;
    std::atomic<bool> m_stopRequested{false};
    // Guards the load queue, the loads themselves and the ambient samples' deletion.
    mutable Mutex m_mutex;
    std::deque<AmbientLoadRequest> m_loadQueue;
    Semaphore m_loadSignal{0};
    // Last: the thread ends before anything it touches goes.
    std::unique_ptr<Thread> m_loadingThread;
};
