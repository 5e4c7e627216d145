#pragma once

// The software mixer kit: a core that owns up to 1024 voices, mixes them in float with
// resampling, 3D gain, Doppler, panning and per-voice filters, and hands interleaved signed
// 16-bit stereo to an output back end. Sits below the base library and uses none of it.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace SoLoud
{
using result = uint32_t;
using handle = uint32_t;
using time = double;

enum ResultCode : result {
    SO_NO_ERROR = 0,
    INVALID_PARAMETER = 1,
    FILE_NOT_FOUND = 2,
    FILE_LOAD_FAILED = 3,
    DLL_NOT_FOUND = 4,
    OUT_OF_MEMORY = 5,
    NOT_IMPLEMENTED = 6,
    UNKNOWN_ERROR = 7,
};

constexpr uint32_t VOICE_COUNT = 1024;
constexpr uint32_t FILTERS_PER_STREAM = 8;
constexpr uint32_t MAX_CHANNELS = 8;
constexpr float SPEED_OF_SOUND = 343.0f;

class Soloud;

// A linear ramp of a value over a span of voice time; inactive ramps leave the value alone.
class Fader
{
public:
    void set(float from, float to, time duration, time startTime);
    float get(time now) const;
    bool isDone(time now) const { return active && now >= endTime; }

    bool active = false;
    float from = 0.0f;
    float to = 0.0f;
    time startTime = 0.0;
    time endTime = 0.0;
};

class FilterInstance
{
public:
    virtual ~FilterInstance() = default;
    // Filters `frames` frames of each of `channels` planar channels, `stride` floats apart.
    virtual void filter(float* buffer, uint32_t frames, uint32_t stride, uint32_t channels, float samplerate) = 0;
    virtual void setFilterParameter(uint32_t attribute, float value);
    float getFilterParameter(uint32_t attribute) const;
    // True while the filter leaves its input as it is; the mix then skips it.
    virtual bool isIdentity() const { return false; }

protected:
    static constexpr uint32_t MaxParameters = 4;
    std::array<float, MaxParameters> m_params{};
};

class Filter
{
public:
    virtual ~Filter() = default;
    virtual std::unique_ptr<FilterInstance> createInstance() = 0;
};

// The resonant biquad in the RBJ form; parameter 0 is the wet amount.
class BiquadResonantFilter : public Filter
{
public:
    enum Type { LOWPASS = 0 };
    enum Attribute { WET = 0, TYPE = 1, FREQUENCY = 2, RESONANCE = 3 };

    result setParams(int type, float frequency, float resonance);
    std::unique_ptr<FilterInstance> createInstance() override;

    int m_type = LOWPASS;
    float m_frequency = 1000.0f;
    float m_resonance = 2.0f;
};

class BiquadResonantFilterInstance : public FilterInstance
{
public:
    explicit BiquadResonantFilterInstance(const BiquadResonantFilter& parent);
    void filter(float* buffer, uint32_t frames, uint32_t stride, uint32_t channels, float samplerate) override;
    void setFilterParameter(uint32_t attribute, float value) override;
    bool isIdentity() const override { return m_params[BiquadResonantFilter::WET] <= 0.0f; }

private:
    void computeCoefficients(float samplerate);

    struct State {
        float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    };
    std::array<State, MAX_CHANNELS> m_state{};
    float m_b0 = 1, m_b1 = 0, m_b2 = 0, m_a1 = 0, m_a2 = 0;
    float m_coefficientRate = 0.0f;
    bool m_dirty = true;
    bool m_dry = false;
};

enum AttenuationModel : uint32_t { NO_ATTENUATION = 0, INVERSE_DISTANCE = 1 };

// A playing instance of a source. Subclasses deliver planar blocks; the kit does the rest.
class AudioSourceInstance
{
public:
    virtual ~AudioSourceInstance() = default;
    // Fills `frames` frames of every channel, channel c at buffer + c × stride; returns the
    // frames written (the rest is taken as silence).
    virtual uint32_t produceAudio(float* buffer, uint32_t frames, uint32_t stride) = 0;
    virtual bool hasEnded() = 0;
    virtual result seek(time seconds);
    virtual result rewind();
    virtual float getInfo(uint32_t key);

    // The fields a voice and its source may read and set (under the core's lock).
    uint32_t mLoopCounter = 0;
    uint32_t mLoopCount = 1;
    uint32_t mChannels = 1;
    float mSamplerate = 44100.0f;
    uint32_t mDelaySamples = 0; // pending start delay, output frames
    float mSetVolume = 1.0f;
    Fader mVolumeFader;
    Fader mStopScheduler;
    time mStreamTime = 0.0; // voice time, the faders' time base

    // The kit's own state of the voice.
    struct MixState {
        uint32_t sourceId = 0;
        bool paused = false;
        bool is3d = false;
        bool mustTick = true;
        bool killInaudible = false;
        float relativeSpeed = 1.0f;
        float pan = 0.0f;
        float dopplerFactor = 1.0f;
        float position[3] = {0, 0, 0};
        float velocity[3] = {0, 0, 0};
        float minDistance = 1.0f;
        float maxDistance = 1000000.0f;
        float rolloff = 1.0f;
        uint32_t attenuation = NO_ATTENUATION;
        float gain3d = 1.0f;
        float doppler = 1.0f;
        uint64_t streamFrames = 0; // output frames mixed, the voice time's count
        // The pan's two side gains, kept until the pan changes.
        float panOf = 2.0f;
        float panLeft = 0.0f;
        float panRight = 0.0f;
        // Linear-interpolation resampler over a block of source frames (history frame first).
        std::vector<float> source; // MAX_CHANNELS × (SourceBlock + 1), then SourcePadding
        uint32_t sourceFrames = 0;
        uint64_t sourcePosition = 0; // 32.32 fixed point
        bool primed = false;
        std::array<std::unique_ptr<FilterInstance>, FILTERS_PER_STREAM> filters;
    } mMix;
};

class AudioSource
{
public:
    AudioSource();
    virtual ~AudioSource();
    AudioSource(const AudioSource&) = delete;
    AudioSource& operator=(const AudioSource&) = delete;

    virtual std::unique_ptr<AudioSourceInstance> createVoice() = 0;

    void setVolume(float volume);
    void setLoopCount(uint32_t count) { mLoopCount = count; }
    void setFilter(uint32_t slot, Filter* filter);
    void set3dMinMaxDistance(float minDistance, float maxDistance);
    void set3dAttenuation(uint32_t model, float rolloff);
    void set3dDopplerFactor(float factor);
    void setInaudibleBehavior(bool mustTick, bool kill);

    float mBaseSamplerate = 44100.0f;
    uint32_t mChannels = 1;
    float mVolume = 1.0f;
    uint32_t mLoopCount = 1;
    float m3dMinDistance = 1.0f;
    float m3dMaxDistance = 1000000.0f;
    float m3dRolloff = 1.0f;
    uint32_t m3dAttenuation = NO_ATTENUATION;
    float m3dDopplerFactor = 1.0f;
    bool mMustTick = true;
    bool mKillInaudible = false;
    std::array<Filter*, FILTERS_PER_STREAM> mFilter{};

private:
    friend class Soloud;
    uint32_t m_sourceId;
    // The core that holds voices of this source; cleared when the last one goes.
    std::atomic<Soloud*> m_core{nullptr};
    uint32_t m_liveVoices = 0;
};

class Soloud
{
public:
    enum Backend : uint32_t { AUTO = 0, MANUAL = 1, NULLDRIVER = 2 };
    enum Flags : uint32_t { CLIP_ROUNDOFF = 1 };
    static constexpr uint32_t AUTO_VALUE = 0;
    static constexpr uint32_t DefaultSamplerate = 44100;
    static constexpr uint32_t DefaultBufferSize = 2048;

    // A platform back end: completes the set-up with `postinit` and may register a cleanup.
    using BackendStart = result (*)(Soloud* core, uint32_t flags, uint32_t samplerate, uint32_t bufferSize,
                                    uint32_t channels);
    using BackendCleanup = void (*)(Soloud* core);
    // The back end `AUTO` starts; none installed makes `AUTO` fail with UNKNOWN_ERROR.
    static void setPlatformBackend(BackendStart start);

    Soloud();
    ~Soloud();
    Soloud(const Soloud&) = delete;
    Soloud& operator=(const Soloud&) = delete;

    result init(uint32_t flags = CLIP_ROUNDOFF, uint32_t backend = AUTO, uint32_t samplerate = AUTO_VALUE,
                uint32_t bufferSize = AUTO_VALUE, uint32_t channels = AUTO_VALUE);
    void deinit();

    // For back ends.
    void postinit(uint32_t samplerate, uint32_t bufferSize, uint32_t flags, uint32_t channels);
    void setBackendCleanup(BackendCleanup cleanup) { m_backendCleanup = cleanup; }
    void setBackendString(const char* name) { m_backendString = name; }
    void* mBackendData = nullptr;

    uint32_t getBackendChannels() const { return m_channels; }
    const char* getBackendString() const { return m_backendString; }
    uint32_t getBackendSamplerate() const { return m_samplerate; }
    uint32_t getBackendBufferSize() const { return m_bufferSize; }

    // Interleaved signed 16-bit stereo, clipped with round-off.
    void mix(int16_t* out, uint32_t frames);
    uint64_t getMixedFrameCount() const { return m_mixedFrames.load(std::memory_order_relaxed); }
    void setMixedFrameCountForTest(uint64_t frames) { m_mixedFrames.store(frames); }

    void setGlobalVolume(float volume);
    float getGlobalVolume() const { return m_globalVolume; }
    void setMaxActiveVoiceCount(uint32_t count);
    uint32_t getMaxActiveVoiceCount() const { return m_maxActiveVoices; }
    uint32_t getActiveVoiceCount();
    uint32_t getVoiceCount();

    void set3dListenerPosition(float x, float y, float z);
    void set3dListenerVelocity(float x, float y, float z);
    void set3dListenerAt(float x, float y, float z);
    void set3dListenerUp(float x, float y, float z);
    void update3dAudio();

    handle play(AudioSource& source, float volume = -1.0f, float pan = 0.0f, bool paused = false, uint32_t bus = 0);
    handle play3d(AudioSource& source, float x, float y, float z, float vx = 0, float vy = 0, float vz = 0,
                  float volume = -1.0f, bool paused = false, uint32_t bus = 0);
    void stop(handle voice);
    void stopAudioSource(AudioSource& source);
    void stopAll();
    bool isValidVoiceHandle(handle voice);

    void setPause(handle voice, bool paused);
    void setVolume(handle voice, float volume);
    void setPan(handle voice, float pan);
    void setRelativePlaySpeed(handle voice, float speed);
    void set3dSourcePosition(handle voice, float x, float y, float z);
    void set3dSourceVelocity(handle voice, float x, float y, float z);
    void set3dSourceMinMaxDistance(handle voice, float minDistance, float maxDistance);
    void set3dSourceAttenuation(handle voice, uint32_t model, float rolloff);
    void set3dSourceDopplerFactor(handle voice, float factor);
    void setFilterParameter(handle voice, uint32_t filterId, uint32_t attribute, float value);
    float getInfo(handle voice, uint32_t key);
    float getOverallVolume(handle voice);

    // The lock the mixing holds; recursive.
    void lockAudioMutex() { m_mutex.lock(); }
    void unlockAudioMutex() { m_mutex.unlock(); }
    // Under the lock: the voice a handle names, none when it is stale.
    AudioSourceInstance* getVoiceFromHandle(handle voice) const;
    // Under the lock.
    void setVoiceVolume(AudioSourceInstance* voice, float volume);

private:
    static constexpr uint32_t MixChunk = 512;
    static constexpr uint32_t SourceBlock = 512;
    static constexpr uint32_t MixSpan = 4 * MixChunk;
    // Floats after a voice's last block that the wide resampler may read and then discard,
    // so it runs to a block's end instead of finishing its last frames one by one.
    static constexpr uint32_t SourcePadding = 16;

    handle startVoice(AudioSource& source, float volume, float pan, bool paused, bool is3d, const float* position,
                      const float* velocity);
    void destroyVoice(uint32_t slot);
    void update3dVoice(AudioSourceInstance& voice) const;
    void mixChunk(float* left, float* right, uint32_t frames);
    // Up to MixSpan frames: chunk by chunk as mixChunk, or voice by voice when all are heard.
    void mixSpan(float* left, float* right, uint32_t frames);
    // One voice's share of a chunk; false when the voice was deleted.
    bool mixVoice(uint32_t slot, bool heard, float* left, float* right, uint32_t frames);
    // Resamples the voice's next `frames` output frames into m_scratch (planar, MixChunk
    // apart), or, given `left`, adds a mono voice straight into the mix with the two gains.
    void renderVoice(AudioSourceInstance& voice, uint32_t frames, float* left = nullptr, float* right = nullptr,
                     float gainLeft = 0.0f, float gainRight = 0.0f);
    void clearBackend();

    std::recursive_mutex m_mutex;
    std::array<std::unique_ptr<AudioSourceInstance>, VOICE_COUNT> m_voices;
    std::array<uint32_t, VOICE_COUNT> m_generation{};
    std::array<AudioSource*, VOICE_COUNT> m_owners{};
    std::array<uint32_t, VOICE_COUNT> m_order{};
    std::array<float, VOICE_COUNT> m_loudness{};
    uint32_t m_highestVoice = 0;
    uint32_t m_activeVoices = 0;
    uint32_t m_maxActiveVoices = 16;

    bool m_initialised = false;
    uint32_t m_samplerate = 0;
    uint32_t m_bufferSize = 0;
    uint32_t m_channels = 0;
    uint32_t m_flags = 0;
    const char* m_backendString = nullptr;
    BackendCleanup m_backendCleanup = nullptr;

    float m_globalVolume = 1.0f;
    float m_listenerPosition[3] = {0, 0, 0};
    float m_listenerVelocity[3] = {0, 0, 0};
    float m_listenerAt[3] = {0, 0, -1};
    float m_listenerUp[3] = {0, 1, 0};

    std::atomic<uint64_t> m_mixedFrames{0};
    std::vector<float> m_scratch; // MAX_CHANNELS × MixChunk
    std::vector<float> m_mixBuffer; // left and right, MixSpan each
};

// Round-off clipping: the identity up to ±0.5, then a smooth curve that approaches ±1.
float roundoffClip(float x);
} // namespace SoLoud
