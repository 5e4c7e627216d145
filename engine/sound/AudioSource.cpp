#include "engine/sound/AudioSource.h"

#include "engine/scene/CullingWorld.h"
#include "engine/scene/LODTransformGroup.h"

namespace
{
CullingGrid2D& audioGrid() { return CullingWorld::getInstance().getAudioSourceGrid(); }

void refreshAudioSource(RawTransformGroup* node) { static_cast<AudioSource*>(node)->updateCullingState(); }
} // namespace

AudioSource::AudioSource(const char* name, float range) : TransformGroup(name), m_range(range)
{
    addClassId(EntityClassId::AudioSource);
    // The culling world cannot see this folder: it refreshes queued audio sources
    // through the hook, installed before any node can be queued.
    CullingWorld::getInstance().setAudioSourceRefresh(refreshAudioSource);
    setStateBits(Active | TickInaudible | AutoPlay);
    setStateBits(WorldBoundsDirty);
    requestCullingUpdate();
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
