#include "engine/sound/AudioSource.h"

#include "base/log/LogManager.h"
#include "engine/scene/CullingWorld.h"
#include "engine/scene/LODTransformGroup.h"
#include "engine/scene/ScenegraphUtil.h"

#include <strings.h>

namespace
{
CullingGrid2D& audioGrid() { return CullingWorld::getInstance().getAudioSourceGrid(); }

void refreshAudioSource(RawTransformGroup* node) { static_cast<AudioSource*>(node)->updateCullingState(); }

std::unique_ptr<TransformGroup> cloneAudioSource(TransformGroup& node)
{
    return static_cast<AudioSource&>(node).clone();
}
} // namespace

AudioSource::AudioSource(const char* name, const std::vector<std::string>& files, uint32_t loops,
                         const std::vector<float>& weights, uint32_t audioGroup, StreamQueue* queue, float range,
                         float innerRange, float volume, float retriggerDelayMin, float retriggerDelayMax)
    : TransformGroup(name), m_range(range), m_innerRange(innerRange), m_volume(volume),
      m_loops(loops == 0 ? LoopForever : loops), m_audioGroup(audioGroup), m_retriggerDelayMin(retriggerDelayMin),
      m_retriggerDelayMax(retriggerDelayMax)
{
    addClassId(EntityClassId::AudioSource);
    // The culling world and subtree cloning cannot see this folder: they reach audio
    // sources through hooks, installed before any node can be queued or cloned.
    CullingWorld::getInstance().setAudioSourceRefresh(refreshAudioSource);
    ScenegraphUtil::setAudioSourceClone(cloneAudioSource);
    setStateBits(Active | TickInaudible | AutoPlay);
    m_samples.reserve(files.size());
    for (const std::string& file : files)
        addSampleFile(file.c_str(), queue);
    // Weights that do not pair with the files would pick the wrong samples.
    m_hasProbabilities = !weights.empty() && weights.size() == files.size();
    if (m_hasProbabilities)
        for (size_t i = 0; i < weights.size(); ++i)
            m_samples[i]->setWeight(weights[i]);
    setStateBits(WorldBoundsDirty);
    requestCullingUpdate();
}

AudioSource::AudioSourceSample::AudioSourceSample(const char* name, AudioSource* owner) : Sample(name), m_owner(owner)
{
    addClassId(EntityClassId::AudioSourceSample);
}

void AudioSource::addSampleFile(const char* fileName, StreamQueue* queue)
{
    auto sample = std::make_unique<AudioSourceSample>(getName(), this);
    // A file that does not load keeps its place in the list.
    if (!sample->load(fileName, true, queue))
        LogManager::getInstance().printInfo("AudioSource %s failed to load file %s\n", getName(), fileName);
    sample->setAudioGroup(m_audioGroup);
    sample->setVolume(m_volume);
    sample->setRange(m_innerRange, m_range);
    m_samples.push_back(std::move(sample));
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

void AudioSource::setColor(float r, float g, float b)
{
    m_color[0] = r;
    m_color[1] = g;
    m_color[2] = b;
}

AudioSource::~AudioSource()
{
    if (hasState(CullingQueued))
        CullingWorld::getInstance().unqueueAudioSource(this);
    if (hasState(InCullingGrid))
        audioGrid().removeEntity(this);
}

void AudioSource::requestCullingUpdate()
{
    setStateBits(CullingEntryStale);
    if (hasState(CullingQueued))
        return;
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

void AudioSource::updateCullingState()
{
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
    if (hasState(WorldBoundsDirty)) {
        clearStateBits(WorldBoundsDirty);
        updateWorldTransformation();
        m_cullingSphere.setCenterAndRadius(getWorldMatrix().getTranslation(), m_range);
    }
    if (hasState(InLodGroup) && m_lodGroup == nullptr)
        m_lodGroup = LODTransformGroup::findEnclosing(*this, m_lodChildIndex);

    Vector3 centre = m_cullingSphere.getCenter();
    float radius = m_cullingSphere.getRadius();
    float maxDistance = getEffectiveClipDistance();
    float minDistance = getEffectiveMinClipDistance();
    if (m_lodGroup != nullptr && hasState(InLodGroup)) {
        m_lodGroup->updateWorldTransformation();
        centre = m_lodGroup->getWorldMatrix().getTranslation();
        radius = 0.0f;
        m_lodGroup->getDistanceBand(m_lodChildIndex, getEffectiveClipDistance(), minDistance, maxDistance);
    }
    const BoundingSphere* sphere = hasState(CullOverride) ? nullptr : &m_cullingSphere;
    setStateBits(InCullingGrid, audioGrid().placeEntity(this, hasState(InCullingGrid), sphere, centre, false, radius,
                                                        maxDistance, minDistance));
}
