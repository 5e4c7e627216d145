#pragma once

#include "base/math/BoundingSphere.h"
#include "engine/scene/CullingGrid2D.h"
#include "engine/scene/TransformGroup.h"
#include "engine/sound/Sample.h"

#include <memory>
#include <string>
#include <vector>

class LODTransformGroup;
class StreamQueue;

// The positional audio node: one sample per file, heard within a range around its world
// position, entered in the audio-source grid while active, refreshed through the culling
// world's queue. Playback comes later; for now the node holds its samples and settings.
class AudioSource : public TransformGroup, public CullingGrid2D::CullingEntity
{
public:
    // Node state bits of this class.
    static constexpr uint32_t Active = 0x4000;
    static constexpr uint32_t TickInaudible = 0x10000;
    static constexpr uint32_t AutoPlay = 0x20000;
    // Set by the audible-source pass once it has dealt with the node in a frame.
    static constexpr uint32_t Handled = 0x8000;

    // Volume group numbers, named for scene files.
    static constexpr uint32_t AudioGroupUnknown = 0;
    static constexpr uint32_t AudioGroupDefault = 1;
    static constexpr uint32_t AudioGroupEnvironment = 2;
    static constexpr uint32_t AudioGroupCurrentVehicle = 3;
    static constexpr uint32_t AudioGroupOtherVehicles = 4;
    static constexpr uint32_t AudioGroupRadio = 5;
    static constexpr uint32_t AudioGroupMenuMusic = 6;
    static constexpr uint32_t AudioGroupGui = 7;

    // The count of list samples still to play for an endless list.
    static constexpr uint32_t LoopForever = 0xffffffffu;

    // One sample of the node: it knows its node and its selection weight in a list, and
    // keeps a play request alive while the node is out of earshot.
    class AudioSourceSample : public Sample
    {
    public:
        AudioSourceSample(const char* name, AudioSource* owner, bool registered = true);
        // Loads the other's file again without a queue, so the copy has its voice at once.
        AudioSourceSample(const AudioSourceSample& other);
        AudioSourceSample& operator=(const AudioSourceSample&) = delete;

        AudioSource* getOwner() const { return m_owner; }
        float getWeight() const { return m_weight; }
        void setWeight(float weight) { m_weight = weight; }
        bool isAudible() const { return m_audible; }
        // -1 while the sample has no play request of its own.
        int32_t getRequestedLoops() const { return m_requestedLoops; }

        // A request made while the node is out of earshot waits for it and brings the node
        // back into the grid; the volume is then the sample's own.
        bool play(int32_t loops, Sample* syncSample, float volume, float offset, float delay) override;
        bool stop(float delay, float fadeTime) override;
        // While inaudible, a waiting request reports where it would be by now.
        float getPlayOffset() const override;
        float getPlayTimeLeft() const override;
        bool isPlaying() const override;

        // The node became audible: plays the waiting request, else with auto-play the
        // given loop count, caught up with the time spent out of earshot.
        void startAudible(bool autoPlay, uint32_t loops);
        // The node stopped being audible: remembers where the sound was, then stops it.
        void endAudible();
        // Tick-inaudible went off: the cut-off place no longer counts.
        void forgetRequestTime() { m_hasRequestTime = false; }

    private:
        double millisecondsSinceRequest() const;
        // Position of a waiting request, in ms.
        float requestPosition() const;
        bool hasWaitingRequest() const { return !m_audible && m_requestedLoops != -1 && m_hasRequestTime; }

        AudioSource* m_owner;
        bool m_audible = false;
        int32_t m_requestedLoops = -1;
        uint32_t m_syncSampleId = 0;
        float m_syncTimeLeft = 0.0f;
        float m_requestedDelay = 0.0f;
        float m_weight = 1.0f;
        // The device clock starts at 0, so whether a time is held is kept apart.
        bool m_hasRequestTime = false;
        uint64_t m_requestTime = 0;
        float m_requestedOffset = 0.0f;
    };

    // One file, no weights, no retrigger delays.
    AudioSource(const char* name, const char* file, uint32_t loops, uint32_t audioGroup, StreamQueue* queue,
                float range, float innerRange, float volume);
    // A loop count of 0 plays without end. The weights are taken only when there is one
    // per file. A file that cannot be loaded still gets its sample, without data.
    AudioSource(const char* name, const std::vector<std::string>& files, uint32_t loops,
                const std::vector<float>& weights, uint32_t audioGroup, StreamQueue* queue, float range,
                float innerRange, float volume, float retriggerDelayMin, float retriggerDelayMax);
    // Leaves the refresh queue and the audio-source grid.
    ~AudioSource() override;

    // The group of a name, letters compared without regard to case; null and unknown
    // names give the default group.
    static uint32_t getAudioGroupByName(const char* name);

    // Same name, files, weights, loop count, group, ranges, volume and retrigger delays,
    // loaded without a queue, then the transform group's settings; the colour stays at its
    // default.
    std::unique_ptr<AudioSource> clone();

    void notifyStateChanged(uint32_t change, uint32_t source) override;

    float getRange() const { return m_range; }
    // A new range moves the culling sphere.
    void setRange(float range);
    float getInnerRange() const { return m_innerRange; }
    // The culling sphere does not depend on it.
    void setInnerRange(float innerRange);
    float getVolume() const { return m_volume; }
    void setVolume(float volume);
    uint32_t getLoops() const { return m_loops; }
    uint32_t getAudioGroup() const { return m_audioGroup; }
    bool hasProbabilities() const { return m_hasProbabilities; }
    float getRetriggerDelayMin() const { return m_retriggerDelayMin; }
    float getRetriggerDelayMax() const { return m_retriggerDelayMax; }

    uint32_t getNumSamples() const { return static_cast<uint32_t>(m_samples.size()); }
    AudioSourceSample* getSample(uint32_t index) const { return m_samples[index].get(); }

    // The colour of the node in the debug view; red by default.
    const float* getColor() const { return m_color; }
    void setColor(float r, float g, float b);

    // The audible-source pass's mark of a node dealt with this frame.
    bool isHandled() const { return hasState(Handled); }
    void setHandled(bool handled) { setStateBits(Handled, handled); }
    // Clears the active bit and reports whether it was set; the caller then requests the
    // culling update that takes the node out of the grid.
    bool clearActiveBit()
    {
        const bool wasActive = hasState(Active);
        clearStateBits(Active);
        return wasActive;
    }
    bool hasAutoPlay() const { return hasState(AutoPlay); }
    // The node stays active while it auto-plays or a sample plays.
    void setAutoPlay(bool autoPlay);
    bool hasTickInaudible() const { return hasState(TickInaudible); }
    // Off, the samples forget where they were cut off.
    void setTickInaudible(bool tickInaudible);

    // One sample: whether it plays; a list: whether a sample is active or pending.
    bool isPlaying() const;
    // Called by the audible pass when the node becomes audible, every frame it stays
    // audible, and when it stops being audible. A node without samples does nothing.
    void startPlayback();
    void updatePlayback();
    void stopPlayback();
    // The list sample sounding and the one waiting for its retrigger delay; -1 none.
    int32_t getActiveIndex() const { return m_activeIndex; }
    int32_t getPendingIndex() const { return m_pendingIndex; }
    uint32_t getRemainingPlays() const { return m_remainingPlays; }
    double getRetriggerDelayLeft() const { return m_retriggerDelayLeft; }
    // The sample that plays: the only one, or the list's active one (the first while none).
    AudioSourceSample* getCurrentSample() const
    {
        if (m_samples.empty())
            return nullptr;
        return m_samples[m_activeIndex >= 0 ? static_cast<size_t>(m_activeIndex) : 0].get();
    }
    // Where every sample sounds from and how fast it moves.
    void setSoundPosition(const Vector3& position);
    void setSoundVelocity(const Vector3& velocity);

    // An inactive node leaves the grid at its next refresh.
    void setActive(bool active);

    // Marks the entry stale and queues the node when it is entered, or active and
    // effectively visible.
    void requestCullingUpdate();
    // Run by the culling world for a queued node.
    void updateCullingState();

    // Refreshes the culling sphere when the world bounds are dirty.
    void updateCullingSphere();
    const BoundingSphere& getCullingSphere() const { return m_cullingSphere; }

private:
    void addSampleFile(const char* fileName, StreamQueue* queue);
    // The next list sample: by weight, or the one after `previous` in order.
    int32_t chooseSample(int32_t previous) const;
    double drawRetriggerDelay() const;

    float m_range;
    float m_innerRange;
    float m_volume;
    uint32_t m_loops;
    std::vector<std::unique_ptr<AudioSourceSample>> m_samples;
    BoundingSphere m_cullingSphere;
    uint32_t m_audioGroup;
    bool m_hasProbabilities = false;
    float m_retriggerDelayMin;
    float m_retriggerDelayMax;
    float m_color[3] = {1.0f, 0.0f, 0.0f};
    uint32_t m_lodChildIndex = 0;
    LODTransformGroup* m_lodGroup = nullptr;
    int32_t m_activeIndex = -1;
    int32_t m_pendingIndex = -1;
    uint32_t m_remainingPlays;
    double m_retriggerDelayLeft = 0.0;
    double m_lastDelayUpdate = 0.0;
};
