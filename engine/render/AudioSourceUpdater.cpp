/*
 * Starts, updates and stops audio sources as the camera moves through their ranges. Each update
 * queries a culling grid at the camera, drops sources whose visibility condition fails, then
 * compares the rest with the list kept from the previous frame. The handled flag on the source
 * carries that comparison from step to step, so the order of the three loops matters. Listed
 * sources are kept by id and looked up again each frame, so a deleted one simply falls out.
 */
#include "engine/render/AudioSourceUpdater.h"

#include "engine/entity/EntityManager.h"
#include "engine/render/DebugRenderer.h"
#include "engine/render/EnvironmentModifier.h"
#include "engine/render/RenderContext.h"
#include "engine/scene/CullingWorld.h"
#include "engine/sound/AudioSource.h"

#include <algorithm>

namespace
{
AudioSource* findSource(uint32_t id)
{
    return dynamic_cast<AudioSource*>(EntityManager::getInstance().findEntity(id));
}

Vector3 worldPosition(AudioSource& source)
{
    // The matrix is brought up to date before its translation, elements 12 to 14, is read.
    source.updateWorldTransformation();
    const Matrix44& world = source.getWorldMatrix();
    return Vector3(world.m[12], world.m[13], world.m[14]);
}
} // namespace

AudioSourceUpdater::AudioSourceUpdater(RenderContext* renderContext) : m_renderContext(renderContext)
{
    m_activeSources.reserve(Capacity);
}

void AudioSourceUpdater::update(float frameTimeMs, const CullingGrid2D* grid)
{
    if (m_renderContext == nullptr)
        return;
    // Velocities over at least 100 ms smooth out the frame-to-frame jitter.
    float inverseInterval = 0.0f;
    // With 40 ms frames the sum reaches 120 on the third one, which gives 1 / 120 and restarts the
    // count. In between, inverseInterval stays 0 and doubles as the sign to leave velocities
    // alone.
    m_timeSinceVelocity += frameTimeMs;
    if (m_timeSinceVelocity > VelocityInterval) {
        inverseInterval = 1.0f / m_timeSinceVelocity;
        m_timeSinceVelocity = 0.0f;
    }

    const CullingGrid2D& audioGrid = grid != nullptr ? *grid : CullingWorld::getInstance().getAudioSourceGrid();
    const uint32_t found = audioGrid.queryEntitiesAtPoint(m_renderContext->cameraPosition, m_queryResults, Capacity,
                                                          m_renderContext->lodDistanceFactor, 0.0f);
    // Keeps the loops inside the fixed arrays whatever number the query reports.
    uint32_t count = std::min(found, Capacity);

    const EnvironmentModifier& environment = EnvironmentModifier::getInstance();
    AudioSource* results[Capacity];
    for (uint32_t i = 0; i < count; ++i)
        // The audio grid holds audio sources only.
        results[i] = static_cast<AudioSource*>(m_queryResults[i].handle);
    for (uint32_t i = 0; i < count;) {
        AudioSource* source = results[i];
        if (source == nullptr || !environment.isConditionMet(source->getVisibilityCondition())) {
            results[i] = results[--count]; // the last one is tested in its place
            continue;
        }
        // Cleared only for sources that passed. A listed source that is out of range or fails its
        // condition keeps the true from an earlier frame, and the next loop stops it.
        source->setHandled(false);
        ++i;
    }

    size_t kept = 0;
    for (size_t i = 0; i < m_activeSources.size(); ++i) {
        ActiveAudioSource entry = m_activeSources[i];
        AudioSource* source = findSource(entry.id);
        if (source == nullptr)
            continue;
        if (source->isHandled()) {
            // Not found this frame: out of range.
            source->stopPlayback();
            continue;
        }
        // Set again so that the loop over new sources skips this one, and so that next frame's
        // comparison starts from true.
        source->setHandled(true);
        if (!source->hasAutoPlay() && !source->isPlaying()) {
            // A finished source that does not play by itself leaves the list without stopPlayback.
            // Culling is refreshed only if clearActiveBit returns true.
            if (source->clearActiveBit())
                source->requestCullingUpdate();
            continue;
        }
        const Vector3 position = worldPosition(*source);
        source->setSoundPosition(position);
        if (inverseInterval != 0.0f)
            source->setSoundVelocity((position - entry.position) * inverseInterval);
        // The stored position moves only together with a velocity update, so the next difference
        // spans the whole interval: 0.6 units in 120 ms give 0.005 units per ms.
        if (inverseInterval != 0.0f)
            entry.position = position;
        source->updatePlayback();
        // Compacts the list in place; kept never passes i, so no unread entry is overwritten. The
        // entry is a copy and must be written back to keep its new position.
        m_activeSources[kept++] = entry;
    }
    m_activeSources.resize(kept);

    for (uint32_t i = 0; i < count; ++i) {
        AudioSource* source = results[i];
        // Already dealt with above, or a repeat within the results; starting it here would list it
        // twice.
        if (source->isHandled())
            continue;
        source->setHandled(true);
        if (!source->hasAutoPlay() && !source->isPlaying()) {
            if (source->clearActiveBit())
                source->requestCullingUpdate();
            continue;
        }
        const Vector3 position = worldPosition(*source);
        m_activeSources.push_back({source->getId(), position});
        source->setSoundPosition(position);
        // There is no earlier position to measure from yet, so the sound starts at rest, with
        // position and velocity set before playback begins.
        source->setSoundVelocity(Vector3(0.0f, 0.0f, 0.0f));
        source->startPlayback();
    }

    DebugRenderer* debug = m_renderContext->debugRenderer;
    // Only debug drawing follows, so work needed in every frame belongs above this return.
    if (m_renderContext->debugDraw == 0 || debug == nullptr || !debug->isCategoryEnabled(DebugCategory))
        return;
    for (const ActiveAudioSource& entry : m_activeSources)
        if (AudioSource* source = findSource(entry.id)) {
            source->updateWorldTransformation();
            debug->addAudioSource(source->getWorldMatrix(), source->getColor(), DebugCategory,
                                  source->getInnerRange(), source->getRange());
        }
}
