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

    // The loop count that plays without end.
    static constexpr uint32_t LoopForever = 0xffffffffu;

    // One sample of the node: it knows its node and its selection weight in a list.
    class AudioSourceSample : public Sample
    {
    public:
        AudioSourceSample(const char* name, AudioSource* owner);

        AudioSource* getOwner() const { return m_owner; }
        float getWeight() const { return m_weight; }
        void setWeight(float weight) { m_weight = weight; }

    private:
        AudioSource* m_owner;
        float m_weight = 1.0f;
    };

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
    float getVolume() const { return m_volume; }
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
    // Clears the pending culling-update bit (the active bit) and reports whether it was set.
    bool takePendingCullingUpdate()
    {
        const bool pending = hasState(Active);
        clearStateBits(Active);
        return pending;
    }
    bool hasAutoPlay() const { return hasState(AutoPlay); }
    void setAutoPlay(bool autoPlay) { setStateBits(AutoPlay, autoPlay); }

    // Playback keeps a flag until the audio device plays the samples.
    bool isPlaying() const { return m_playing; }
    void startPlayback() { m_playing = true; }
    void stopPlayback() { m_playing = false; }
    void updatePlayback() {}
    // The sample that plays: the only one, or the list's active one.
    AudioSourceSample* getCurrentSample() const
    {
        return m_samples.empty() ? nullptr : m_samples[m_currentSample < m_samples.size() ? m_currentSample : 0].get();
    }

    // An inactive node leaves the grid at its next refresh.
    void setActive(bool active);

    // Marks the entry stale and queues the node when it is entered, or active and
    // effectively visible.
    void requestCullingUpdate();
    // Run by the culling world for a queued node.
    void updateCullingState();

    const BoundingSphere& getCullingSphere() const { return m_cullingSphere; }

private:
    void addSampleFile(const char* fileName, StreamQueue* queue);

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
    size_t m_currentSample = 0;
    bool m_playing = false;
};
