/*
 * Drives positional sounds from two sides: the culling world refreshes a node's entry in the audio
 * grid, and the audible pass starts, updates and stops its playback. A node with one sample leaves
 * looping to that sample, while a node with several plays them one at a time with a retrigger
 * delay before each. Every sample keeps its own play request, stamped with device time where
 * needed, so a sound can resume at the place it would have reached out of earshot. Setters mostly
 * just mark state bits and queue the node; updateCullingState later does the grid work, so it must
 * run for a change to take effect there.
 */
#include "engine/sound/AudioSource.h"

#include "base/audio/IAudioDevice.h"
#include "base/log/LogManager.h"
#include "base/math/MathUtilRandom.h"
#include "base/os/FrameTimer.h"
#include "engine/entity/EntityManager.h"
#include "engine/scene/CullingWorld.h"
#include "engine/scene/LODTransformGroup.h"
#include "engine/scene/ScenegraphUtil.h"

#include <algorithm>
#include <cmath>
#include <strings.h>

namespace
{
CullingGrid2D& audioGrid() { return CullingWorld::getInstance().getAudioSourceGrid(); }

// The cast is unchecked and relies on the queue holding AudioSource nodes; requestCullingUpdate
// queues only its own node.
void refreshAudioSource(RawTransformGroup* node) { static_cast<AudioSource*>(node)->updateCullingState(); }

IAudioDevice* audioDevice() { return IAudioDevice::getInstanceHolder()->get(); }

// Without a device the clock reads 0, so a request stamped then carries time 0, and the separate
// m_hasRequestTime flag tells it from no request.
uint64_t deviceTime()
{
    IAudioDevice* device = audioDevice();
    return device != nullptr ? device->getTime() : 0;
}

double engineTime() { return FrameTimer::getInstance().getTotalTime(); }

std::unique_ptr<TransformGroup> cloneAudioSource(TransformGroup& node)
{
    return static_cast<AudioSource&>(node).clone();
}
} // namespace

AudioSource::AudioSource(const char* name, const std::vector<std::string>& files, uint32_t loops,
                         const std::vector<float>& weights, uint32_t audioGroup, StreamQueue* queue, float range,
                         float innerRange, float volume, float retriggerDelayMin, float retriggerDelayMax)
    : TransformGroup(name), m_range(range), m_innerRange(innerRange), m_volume(volume),
      m_loops(loops), m_audioGroup(audioGroup), m_retriggerDelayMin(retriggerDelayMin),
      m_retriggerDelayMax(retriggerDelayMax), m_remainingPlays(loops == 0 ? LoopForever : loops)
{
    addClassId(EntityClassId::AudioSource);
    // The culling world and subtree cloning cannot see this folder: they reach audio
    // sources through hooks, installed before any node can be queued or cloned.
    CullingWorld::getInstance().setAudioSourceRefresh(refreshAudioSource);
    ScenegraphUtil::setAudioSourceClone(cloneAudioSource);
    // The bits are set directly, not through setActive, so the node is not queued here; the one
    // culling request comes at the end, once samples and weights are in place.
    setStateBits(Active | TickInaudible | AutoPlay);
    m_samples.reserve(files.size());
    for (const std::string& file : files)
        addSampleFile(file.c_str(), queue);
    // Weights that do not pair with the samples would pick the wrong ones.
    m_hasProbabilities = !weights.empty() && weights.size() == m_samples.size();
    if (m_hasProbabilities)
        for (size_t i = 0; i < weights.size(); ++i)
            m_samples[i]->setWeight(weights[i]);
    setStateBits(WorldBoundsDirty);
    requestCullingUpdate();
}

AudioSource::AudioSource(const char* name, const char* file, uint32_t loops, uint32_t audioGroup, StreamQueue* queue,
                         float range, float innerRange, float volume)
    : AudioSource(name, file != nullptr ? std::vector<std::string>{file} : std::vector<std::string>{}, loops, {}, audioGroup, queue, range,
                  innerRange, volume, 0.0f, 0.0f)
{
}

// Appends one sample per call whether or not the load succeeds, so m_samples stays as long as the
// file list and the weight count in the constructor is compared with the number of files.
void AudioSource::addSampleFile(const char* fileName, StreamQueue* queue)
{
    // Only the stored copy is ever reached by its id: the loaded one stays out of the
    // registry, which every registration makes each thread's lookups start over.
    AudioSourceSample sample(getName(), this, false);
    // A file that does not load keeps its place in the list.
    if (!sample.load(fileName, true, queue))
        LogManager::getInstance().printInfo("AudioSource %s failed to load file %s\n", getName(), fileName);
    // The stored copy loads again without the queue, so it has its voice at once. The
    // settings go on the copy: one that failed to load copies none.
    auto stored = std::make_unique<AudioSourceSample>(sample);
    stored->setAudioGroup(m_audioGroup);
    stored->setVolume(m_volume);
    stored->setRange(m_innerRange, m_range);
    m_samples.push_back(std::move(stored));
}

uint32_t AudioSource::getAudioGroupByName(const char* name)
{
    static const struct
    {
        const char* name;
        uint32_t group;
    } groups[] = {{"UNKNOWN", AudioGroupUnknown},
                  {"DEFAULT", AudioGroupDefault},
                  {"ENVIRONMENT", AudioGroupEnvironment},
                  {"CURRENT_VEHICLE", AudioGroupCurrentVehicle},
                  {"OTHER_VEHICLES", AudioGroupOtherVehicles},
                  {"RADIO", AudioGroupRadio},
                  {"MENU_MUSIC", AudioGroupMenuMusic},
                  {"GUI", AudioGroupGui}};
    if (name == nullptr)
        return AudioGroupDefault;
    for (const auto& entry : groups)
        if (strcasecmp(name, entry.name) == 0)
            return entry.group;
    return AudioGroupDefault;
}

// Goes through the constructor, so the copy starts with nothing active or pending and no play
// requests. Weights are handed over only when in use; an empty list leaves the copy playing in
// order.
std::unique_ptr<AudioSource> AudioSource::clone()
{
    std::vector<std::string> files;
    std::vector<float> weights;
    for (const auto& sample : m_samples) {
        files.push_back(sample->getFileName());
        if (m_hasProbabilities)
            weights.push_back(sample->getWeight());
    }
    auto copy = std::make_unique<AudioSource>(getName(), files, m_loops, weights, m_audioGroup, nullptr, m_range,
                                              m_innerRange, m_volume, m_retriggerDelayMin, m_retriggerDelayMax);
    copy->copyFrom(*this);
    return copy;
}

// Sample::setRange takes both distances, so each sample's outer range is handed back unchanged.
// Samples that already have the value are skipped.
void AudioSource::setInnerRange(float innerRange)
{
    m_innerRange = innerRange;
    for (const auto& sample : m_samples)
        if (sample->getInnerRange() != innerRange)
            sample->setRange(innerRange, sample->getRange());
}

void AudioSource::setVolume(float volume)
{
    m_volume = volume;
    for (const auto& sample : m_samples)
        sample->setVolume(volume);
}

// Turning auto-play off keeps the node active while a sample still plays, and a request waiting
// out of earshot counts as playing. Without auto-play, stopping a sample then clears the active
// bit.
void AudioSource::setAutoPlay(bool autoPlay)
{
    setStateBits(AutoPlay, autoPlay);
    bool active = autoPlay;
    for (const auto& sample : m_samples)
        active = active || sample->isPlaying();
    setActive(active);
}

// Once the time is forgotten, a waiting request no longer reports as playing, and startAudible
// begins it from its requested offset and delay instead of catching up.
void AudioSource::setTickInaudible(bool tickInaudible)
{
    setStateBits(TickInaudible, tickInaudible);
    if (!tickInaudible)
        for (const auto& sample : m_samples)
            sample->forgetRequestTime();
}

// In a list, the silent wait for a retrigger delay counts as playing too, since a sample is
// pending.
bool AudioSource::isPlaying() const
{
    if (m_samples.empty())
        return false;
    if (m_samples.size() == 1)
        return m_samples[0]->isPlaying();
    return m_activeIndex != -1 || m_pendingIndex != -1;
}

// Needs at least one sample, as the count is a divisor; callers have two or more. In order, -1
// gives index 0, and with three samples index 2 wraps to 0. With weights `previous` is ignored, so
// the same sample may come up twice running.
int32_t AudioSource::chooseSample(int32_t previous) const
{
    const auto count = static_cast<int32_t>(m_samples.size());
    if (!m_hasProbabilities)
        return (previous + 1) % count;
    float sum = 0.0f;
    for (const auto& sample : m_samples)
        sum += sample->getWeight();
    // With weights 1 and 3 the sum is 4. A draw of 2.5 passes the first running sum of 1 and stops
    // at the second, 4, giving index 1.
    const float r = MathUtil::getRandomFloatInRange(0.0f, sum);
    float running = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        running += m_samples[static_cast<size_t>(i)]->getWeight();
        if (running >= r)
            return i;
    }
    // Rounding can leave r above every running sum.
    return count - 1;
}

// The factor 1000 brings the delay to the scale of the engine clock that updatePlayback subtracts.
// Bounds of 2 and 5 give a value from 2000 to 5000, and swapped bounds give the same.
double AudioSource::drawRetriggerDelay() const
{
    const float low = std::min(m_retriggerDelayMin, m_retriggerDelayMax);
    const float high = std::max(m_retriggerDelayMin, m_retriggerDelayMax);
    return static_cast<double>(MathUtil::getRandomFloatInRange(low, high)) * 1000.0;
}

void AudioSource::startPlayback()
{
    if (m_samples.empty())
        return;
    if (m_samples.size() == 1) {
        m_samples[0]->startAudible(hasAutoPlay(), m_loops);
        return;
    }
    // A list that is already under way is left alone, so a repeated call neither redraws the delay
    // nor resets the play count.
    if (m_activeIndex != -1 || m_pendingIndex != -1)
        return;
    // Even the first sample of a list waits one retrigger delay.
    m_pendingIndex = chooseSample(-1);
    // The count is of single samples, not passes through the list: three files with a loop count
    // of 3 give three plays altogether.
    m_remainingPlays = m_loops == 0 ? LoopForever : m_loops;
    m_lastDelayUpdate = engineTime();
    m_retriggerDelayLeft = drawRetriggerDelay();
}

// Runs in two steps: a finished sample gives up its slot and names a successor, then the pending
// sample counts down. Both can happen in one call, so with a delay of 0 the successor starts at
// once.
void AudioSource::updatePlayback()
{
    if (m_samples.size() < 2 || (m_activeIndex == -1 && m_pendingIndex == -1))
        return;
    if (m_activeIndex != -1) {
        AudioSourceSample& active = *m_samples[static_cast<size_t>(m_activeIndex)];
        if (!active.isPlaying()) {
            // The finished sample must leave its audible state, because startAudible returns early
            // while it is set and the same sample may be chosen again.
            active.endAudible();
            // A count of 1 means the sample that just ended was the last. From 3 the count goes to
            // 2, then 1, and then no successor is chosen.
            if (m_remainingPlays >= 2) {
                --m_remainingPlays;
                m_pendingIndex = chooseSample(m_activeIndex);
                m_lastDelayUpdate = engineTime();
                m_retriggerDelayLeft = drawRetriggerDelay();
            }
            // Cleared only after chooseSample has used the index to find the next in order.
            m_activeIndex = -1;
        }
    }
    if (m_pendingIndex != -1) {
        const double now = engineTime();
        // Counts down by the clock time since the last update, so the wait does not depend on the
        // frame rate: 2000 left and 16 passed leaves 1984.
        if (m_retriggerDelayLeft != 0.0)
            m_retriggerDelayLeft -= now - m_lastDelayUpdate;
        m_lastDelayUpdate = now;
        if (m_retriggerDelayLeft <= 0.0) {
            m_retriggerDelayLeft = 0.0;
            m_activeIndex = m_pendingIndex;
            m_pendingIndex = -1;
            // A list sample gets a loop count of 1; repetition comes from m_remainingPlays.
            m_samples[static_cast<size_t>(m_activeIndex)]->startAudible(hasAutoPlay(), 1);
        }
    }
}

void AudioSource::stopPlayback()
{
    if (m_samples.empty())
        return;
    if (m_samples.size() == 1) {
        m_samples[0]->endAudible();
        return;
    }
    if (m_activeIndex != -1)
        m_samples[static_cast<size_t>(m_activeIndex)]->endAudible();
    // Clearing both indices lets startPlayback begin anew, with the full play count and a freshly
    // drawn delay; what was left of either is not kept.
    m_activeIndex = -1;
    m_pendingIndex = -1;
}

void AudioSource::setSoundPosition(const Vector3& position)
{
    for (const auto& sample : m_samples)
        sample->setPosition(position);
}

void AudioSource::setSoundVelocity(const Vector3& velocity)
{
    for (const auto& sample : m_samples)
        sample->setVelocity(velocity);
}

AudioSource::AudioSourceSample::AudioSourceSample(const char* name, AudioSource* owner, bool registered)
    : Sample(name, registered), m_owner(owner)
{
    addClassId(EntityClassId::AudioSourceSample);
}

// The fields are listed by hand, so a new one must be added here or the copy silently gets its
// default. The copy keeps the same owner.
AudioSource::AudioSourceSample::AudioSourceSample(const AudioSourceSample& other)
    : Sample(other), m_owner(other.m_owner), m_audible(other.m_audible), m_requestedLoops(other.m_requestedLoops),
      m_syncSampleId(other.m_syncSampleId), m_syncTimeLeft(other.m_syncTimeLeft),
      m_requestedDelay(other.m_requestedDelay), m_weight(other.m_weight), m_hasRequestTime(other.m_hasRequestTime),
      m_requestTime(other.m_requestTime), m_requestedOffset(other.m_requestedOffset)
{
    addClassId(EntityClassId::AudioSourceSample);
}

double AudioSource::AudioSourceSample::millisecondsSinceRequest() const
{
    IAudioDevice* device = audioDevice();
    const uint64_t now = deviceTime();
    // The times are unsigned, so a clock reading below the request time would wrap to a huge
    // difference; it counts as no time passed instead.
    if (device == nullptr || now < m_requestTime)
        return 0.0;
    return device->samplesToMilliseconds(now - m_requestTime);
}

// With offset 500, delay 200 and 700 ms passed, the position is 500 + (700 - 200) = 1000. While
// the delay still runs, it stays at the offset.
float AudioSource::AudioSourceSample::requestPosition() const
{
    const double elapsed = millisecondsSinceRequest() - static_cast<double>(m_requestedDelay);
    return m_requestedOffset + static_cast<float>(std::max(0.0, elapsed));
}

// Activates the node first, so that it can enter the grid and be found audible. An audible sample
// plays at once through the base class; otherwise the fields stored here are what startAudible
// plays later.
bool AudioSource::AudioSourceSample::play(int32_t loops, Sample* syncSample, float volume, float offset, float delay)
{
    m_owner->setActive(true);
    m_requestedLoops = loops;
    m_requestedDelay = delay;
    m_requestedOffset = offset;
    // The sync sample is kept by id, not by pointer, as it may be gone when the request is finally
    // played.
    m_syncSampleId = syncSample != nullptr ? syncSample->getId() : 0;
    m_syncTimeLeft = 0.0f;
    if (m_audible) {
        Sample::play(loops, syncSample, volume, offset, delay);
        return true;
    }
    m_hasRequestTime = false;
    m_requestTime = 0;
    // The clock is stamped only when the node ticks while inaudible. Without the stamp the request
    // still waits, but does not age or report as playing.
    if (m_owner->hasTickInaudible()) {
        m_syncTimeLeft = syncSample != nullptr ? syncSample->getPlayTimeLeft() : 0.0f;
        m_requestTime = deviceTime();
        m_hasRequestTime = true;
    }
    return true;
}

bool AudioSource::AudioSourceSample::stop(float delay, float fadeTime)
{
    // An auto-playing node stays active, since it does not depend on a request to remain in the
    // grid.
    if (m_owner->hasState(Active) && !m_owner->hasAutoPlay())
        m_owner->setActive(false);
    // -1 marks that no request is left; 0 would mean an endless one.
    m_requestedLoops = -1;
    m_hasRequestTime = false;
    m_requestTime = 0;
    Sample::stop(delay, fadeTime);
    return true;
}

float AudioSource::AudioSourceSample::getPlayOffset() const
{
    if (m_audible)
        return Sample::getPlayOffset();
    return hasWaitingRequest() ? requestPosition() : 0.0f;
}

// A request of 3 loops of 4000 ms that stands at 5000 has 7000 left. An endless request reports 0,
// so isPlaying has to be asked to tell it from a finished one.
float AudioSource::AudioSourceSample::getPlayTimeLeft() const
{
    if (m_audible)
        return Sample::getPlayTimeLeft();
    if (!hasWaitingRequest() || m_requestedLoops == 0)
        return 0.0f;
    return std::max(0.0f, getDuration() * static_cast<float>(m_requestedLoops) - requestPosition());
}

bool AudioSource::AudioSourceSample::isPlaying() const
{
    if (m_audible)
        return Sample::isPlaying();
    if (!hasWaitingRequest())
        return false;
    return m_requestedLoops == 0 || requestPosition() < getDuration() * static_cast<float>(m_requestedLoops);
}

// The sample's own request comes before auto-play; with neither, the sample is marked audible but
// stays silent. A past start becomes an offset into the sound, a future one a delay.
void AudioSource::AudioSourceSample::startAudible(bool autoPlay, uint32_t loops)
{
    if (m_audible)
        return;
    m_audible = true;
    const float duration = getDuration();
    if (m_requestedLoops != -1) {
        float offset = m_requestedOffset;
        auto delay = static_cast<double>(m_requestedDelay);
        Sample* sync = nullptr;
        // The start is due after the sync sample's remaining time plus the requested delay. With
        // 3000 and 500, 1000 ms of waiting leaves a delay of 2500, while 4000 ms gives -500, so
        // the sound begins 500 ms in.
        if (m_hasRequestTime)
            delay = static_cast<double>(m_syncTimeLeft) + static_cast<double>(m_requestedDelay) -
                    millisecondsSinceRequest();
        if (delay < 0.0) {
            // The start lies in the past: the sound is that far in.
            offset -= static_cast<float>(delay);
            delay = 0.0;
        } else if (m_syncSampleId != 0) {
            sync = dynamic_cast<Sample*>(EntityManager::getInstance().findEntity(m_syncSampleId));
            // A sync sample that is itself out of earshot is dropped, and the delay computed from
            // the clock stands in for it.
            const auto* sourceSample = dynamic_cast<const AudioSourceSample*>(sync);
            if (sourceSample != nullptr && !sourceSample->isAudible())
                sync = nullptr;
            // With a sync sample to follow, its remaining time is left out of the delay, which
            // would otherwise count that wait as well.
            if (sync != nullptr)
                delay = static_cast<double>(m_requestedDelay);
        }
        // Takes whole loops out of a finite request. With a duration of 4000, offset 9000 and 5
        // loops, 2 are over, leaving offset 1000 and 3 loops. With only 2 loops the request has
        // run out, and auto-play, if on, starts from the beginning. The duration test also
        // prevents a division by zero.
        if (m_requestedLoops > 0 && offset > 0.0f && m_owner->hasTickInaudible() && duration > 0.0f &&
            offset >= duration) {
            const float whole = std::floor(offset / duration);
            if (static_cast<float>(m_requestedLoops) <= whole) {
                m_requestedLoops = -1;
                if (autoPlay)
                    Sample::play(static_cast<int32_t>(loops), nullptr, getVolume(), 0.0f, 0.0f);
                return;
            }
            offset -= whole * duration;
            m_requestedLoops -= static_cast<int32_t>(whole);
        }
        Sample::play(m_requestedLoops, sync, getVolume(), offset, static_cast<float>(delay));
        return;
    }
    if (!autoPlay)
        return;
    float offset = 0.0f;
    // Auto-play resumes as if it had looped on: cut off at 3000, away for 6000 and 4000 long, it
    // starts at 9000 mod 4000 = 1000. The loop count is not reduced for the time away.
    if (m_hasRequestTime && duration > 0.0f)
        offset = std::fmod(m_requestedOffset + static_cast<float>(millisecondsSinceRequest()), duration);
    Sample::play(static_cast<int32_t>(loops), nullptr, getVolume(), offset, 0.0f);
}

// A request still sounding is kept for the next startAudible, and one that has ended is dropped.
// Without a request, the place and time are noted for auto-play to resume from.
void AudioSource::AudioSourceSample::endAudible()
{
    if (m_requestedLoops != -1) {
        if (!Sample::isPlaying())
            m_requestedLoops = -1;
    } else if (m_owner->hasTickInaudible()) {
        m_requestTime = deviceTime();
        m_hasRequestTime = true;
        m_requestedOffset = Sample::getPlayOffset();
    } else {
        m_hasRequestTime = false;
        m_requestTime = 0;
    }
    m_audible = false;
    // Calls the base class on purpose: the override would clear the request and could deactivate
    // the node. It comes last, as the playing state and offset are read above.
    Sample::stop(0.0f, 0.0f);
}

void AudioSource::setColor(float r, float g, float b)
{
    m_color[0] = r;
    m_color[1] = g;
    m_color[2] = b;
}

// The culling world and the grid were both given this node's address, so both must let go of it
// before it dies.
AudioSource::~AudioSource()
{
    if (hasState(CullingQueued))
        CullingWorld::getInstance().unqueueAudioSource(this);
    if (hasState(InCullingGrid))
        audioGrid().removeEntity(this);
}

void AudioSource::requestCullingUpdate()
{
    // Marked even when the node is not queued, because updateCullingState does nothing without
    // this bit.
    setStateBits(CullingEntryStale);
    // The bit stays set until the refresh runs, so several changes in between lead to one queue
    // entry.
    if (hasState(CullingQueued))
        return;
    // A node that is neither in the grid nor due to enter it has nothing to refresh.
    if (!hasState(InCullingGrid) && !hasState(Active | EffectivelyVisible))
        return;
    setStateBits(CullingQueued);
    CullingWorld::getInstance().queueAudioSourceUpdate(this);
}

void AudioSource::notifyStateChanged(uint32_t change, uint32_t source)
{
    TransformGroup::notifyStateChanged(change, source);
    // The remembered group may be gone once the node has moved: it is looked up again.
    if ((change & ChangedLodMembership) != 0)
        m_lodGroup = nullptr;
    // Only marks the bounds; the sphere is worked out at the refresh, so several moves before it
    // cost one computation.
    if ((change & (ChangedTransformation | ChangedVisibility)) != 0)
        setStateBits(WorldBoundsDirty);
    if ((change & (ChangedTransformation | ChangedVisibility | ChangedLodMembership | ChangedClipRange)) != 0)
        requestCullingUpdate();
}

void AudioSource::setRange(float range)
{
    if (range == m_range)
        return;
    m_range = range;
    for (const auto& sample : m_samples)
        sample->setRange(sample->getInnerRange(), range);
    setStateBits(WorldBoundsDirty);
    requestCullingUpdate();
}

void AudioSource::setActive(bool active)
{
    if (hasState(Active) == active)
        return;
    setStateBits(Active, active);
    requestCullingUpdate();
}

void AudioSource::updateCullingSphere()
{
    if (!hasState(WorldBoundsDirty))
        return;
    clearStateBits(WorldBoundsDirty);
    updateWorldTransformation();
    // Only the translation of the world matrix is used, so scaling the node does not change how
    // far it is heard.
    m_cullingSphere.setCenterAndRadius(getWorldMatrix().getTranslation(), m_range);
}

void AudioSource::updateCullingState()
{
    // Cleared before any early return, or the node could never be queued again.
    clearStateBits(CullingQueued);
    if (!hasState(CullingEntryStale))
        return;
    clearStateBits(CullingEntryStale);
    if (!hasState(Active | EffectivelyVisible)) {
        if (hasState(InCullingGrid)) {
            clearStateBits(InCullingGrid);
            audioGrid().removeEntity(this);
        }
        return;
    }
    updateCullingSphere();
    // The enclosing group is looked up once and remembered with the child index until a change of
    // LOD membership clears it.
    if (hasState(InLodGroup) && m_lodGroup == nullptr)
        m_lodGroup = LODTransformGroup::findEnclosing(*this, m_lodChildIndex);

    Vector3 centre = m_cullingSphere.getCenter();
    float radius = m_cullingSphere.getRadius();
    float maxDistance = getEffectiveClipDistance();
    float minDistance = getEffectiveMinClipDistance();
    // Inside a LOD group, distance is measured from the group's centre with radius 0 and the
    // limits come from its band for this child, so the sound follows the group's switching rather
    // than its own position.
    if (m_lodGroup != nullptr && hasState(InLodGroup)) {
        m_lodGroup->updateWorldTransformation();
        centre = m_lodGroup->getWorldMatrix().getTranslation();
        radius = 0.0f;
        m_lodGroup->getDistanceBand(m_lodChildIndex, getEffectiveClipDistance(), minDistance, maxDistance);
    }
    const BoundingSphere* sphere = hasState(CullOverride) ? nullptr : &m_cullingSphere;
    // The bit takes the grid's answer, so it shows whether the node was really entered; removal
    // here and in the destructor depends on it.
    setStateBits(InCullingGrid, audioGrid().placeEntity(this, hasState(InCullingGrid), sphere, centre, false, radius,
                                                        maxDistance, minDistance));
}
