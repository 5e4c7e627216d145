/*
 * Sets up a light, derives its cone values and refreshes its light grid entry lazily. A change
 * only marks state bits and queues the light once; the culling world later runs updateCulling,
 * which hands lights that enter, leave or sit in an LOD group to placeInGrid. Queue and grid are
 * given the light's address, so the destructor must take it out of both.
 */
#include "engine/scene/LightSource.h"

#include "base/math/MathUtil.h"
#include "engine/scene/CullingWorld.h"
#include "engine/scene/LODTransformGroup.h"

#include <algorithm>
#include <cmath>

namespace
{
CullingGrid2D& lightGrid() { return CullingWorld::getInstance().getLightGrid(); }

uint32_t flagIf(bool on, uint32_t flag) { return on ? flag : 0; }
} // namespace

LightSource::LightSource(const char* name, uint32_t type, const Vector3& color, bool emitDiffuse, bool emitSpecular,
                         bool castShadowMap, int32_t depthMapResolution, float depthMapBias,
                         float depthMapSlopeScaleBias, float depthMapSlopeClamp, float range, float coneAngle,
                         float dropOff, float shadowFarDistance, float shadowExtrusionDistance,
                         bool shadowPerspective, int32_t decayRate, uint32_t numShadowMapSplits,
                         const float splitDistances[MaxShadowMapSplits], bool scattering)
    : TransformGroup(name), m_range(range), m_type(type), m_color(color), m_scatteringColor(color),
      m_dropOff(dropOff), m_coneAngle(coneAngle), m_depthMapBias(depthMapBias),
      m_depthMapSlopeScaleBias(depthMapSlopeScaleBias), m_depthMapSlopeClamp(depthMapSlopeClamp),
      m_depthMapResolution(depthMapResolution), m_shadowFarDistance(shadowFarDistance),
      m_shadowExtrusionDistance(shadowExtrusionDistance), m_decayRate(decayRate == 0 ? 1 : decayRate)
{
    addClassId(EntityClassId::LightSource);
    setStateBits(SpotLight, type == Spot);
    const bool directional = type == Directional;
    // Only a directional light can have more than one split; for it 0 becomes 1 and 6 becomes 4.
    m_numShadowMapSplits = directional ? std::clamp(numShadowMapSplits, 1u, MaxShadowMapSplits) : 1;
    for (uint32_t i = 0; i < MaxShadowMapSplits; ++i)
        m_shadowMapSplitDistances[i] = splitDistances != nullptr ? splitDistances[i] : 0.0f;
    m_lightFlags = LightOn | flagIf(emitDiffuse, EmitDiffuse) | flagIf(emitSpecular, EmitSpecular) |
                   flagIf(castShadowMap, CastShadowMap) | flagIf(shadowPerspective, ShadowPerspective) |
                   flagIf(scattering && directional, Scattering);
    updateConeValues();
    requestCullingUpdate(CullingEntryStale | WorldBoundsDirty);
}

LightSource::~LightSource()
{
    if (hasState(CullingQueued))
        CullingWorld::getInstance().unqueueLight(this);
    if (hasState(InCullingGrid))
        lightGrid().removeEntity(this);
}

void LightSource::updateConeValues()
{
    const float half = m_coneAngle * 0.5f * MathUtil::Pi / 180.0f;
    m_coneCosOuter = std::cos(half);
    // Written so that NaN is held too.
    m_dropOff = m_dropOff >= 0.0f ? std::min(m_dropOff, MaxDropOff) : 0.0f;
    // The drop-off narrows the inner cone linearly. A cone angle of 60 degrees has a half angle of
    // 30; a drop-off of 2.5 makes the inner half 15, 0 keeps it at 30 and the maximum of 5 brings
    // it to 0. The stored inner angle is in radians, unlike m_coneAngle.
    const float inner = half + (half / -MaxDropOff) * m_dropOff;
    m_coneCosInner = std::cos(inner);
    m_innerConeAngle = 2.0f * inner;
}

void LightSource::requestCullingUpdate(uint32_t bits)
{
    // Set before the early return, so a hidden light keeps its marks until it is queued. A light
    // hidden just now still gets through by InCullingGrid, so that placeInGrid can take it out.
    setStateBits(bits);
    if (hasState(CullingQueued) || (m_state & (EffectivelyVisible | InCullingGrid)) == 0)
        return;
    setStateBits(CullingQueued);
    CullingWorld::getInstance().queueLightUpdate(this);
}

void LightSource::notifyStateChanged(uint32_t change, uint32_t source)
{
    TransformGroup::notifyStateChanged(change, source);
    // The remembered group may be gone once the light has moved: it is looked up again.
    if ((change & ChangedLodMembership) != 0)
        m_lodGroup = nullptr;
    if ((change & (ChangedTransformation | ChangedVisibility)) != 0)
        requestCullingUpdate(CullingEntryStale | WorldBoundsDirty);
    else if ((change & (ChangedLodMembership | ChangedClipRange)) != 0)
        requestCullingUpdate(CullingEntryStale);
}

void LightSource::setRange(float range)
{
    m_range = range;
    updateConeValues();
    requestCullingUpdate(CullingEntryStale | WorldBoundsDirty);
}

void LightSource::getScatteringDirection(Vector3& direction) const
{
    // An all-zero vector counts as unset. A stored direction is returned as it was set, without
    // being normalised.
    if (m_scatteringDirection.x != 0.0f || m_scatteringDirection.y != 0.0f || m_scatteringDirection.z != 0.0f) {
        direction = m_scatteringDirection;
        return;
    }
    direction = getWorldMatrix().getRow(2);
    direction.normalizeIfNotTiny();
}

void LightSource::computeShadowSplitDistances(uint32_t count, float out[MaxShadowMapSplits], float nearDistance,
                                              float farDistance, float weight)
{
    count = std::clamp(count, 1u, MaxShadowMapSplits);
    for (uint32_t i = 1; i < count; ++i) {
        const float part = static_cast<float>(i) / static_cast<float>(count);
        // nearDistance must not be 0, as the logarithmic part divides by it. With count 2, near 1,
        // far 100 and weight 0.5, uniform is 50.5 and logarithmic 10, so the first split is 30.25
        // and the other entries are 100.
        const float uniform = nearDistance + (farDistance - nearDistance) * part;
        const float logarithmic = nearDistance * std::pow(farDistance / nearDistance, part);
        out[i - 1] = uniform + (logarithmic - uniform) * weight;
    }
    for (uint32_t i = count - 1; i < MaxShadowMapSplits; ++i)
        out[i] = farDistance;
}

void LightSource::placeInGrid(CullingGrid2D& grid, const CullingGrid2D::MovePlan* plan)
{
    if (!hasState(EffectivelyVisible) || (m_lightFlags & LightOn) == 0) {
        if (hasState(InCullingGrid)) {
            clearStateBits(InCullingGrid);
            grid.removeEntity(this);
        }
        return;
    }
    // Kept until notifyStateChanged reports a membership change, which saves climbing the parents
    // on every refresh.
    if (hasState(InLodGroup) && m_lodGroup == nullptr)
        m_lodGroup = LODTransformGroup::findEnclosing(*this, m_lodIndex);

    Vector3 refPoint = m_worldBoundingSphere.getCenter();
    float maxDistance = getEffectiveClipDistance();
    float minDistance = getEffectiveMinClipDistance();
    float extra = m_worldBoundingSphere.getRadius();
    if (hasState(InLodGroup) && m_lodGroup != nullptr) {
        // Inside an LOD group the reference point is the group's origin, not the light's, so
        // lights in different levels share it. The matrix must be up to date before it is read.
        m_lodGroup->updateWorldTransformation();
        refPoint = m_lodGroup->getWorldMatrix().getTranslation();
        m_lodGroup->getDistanceBand(m_lodIndex, getEffectiveClipDistance(), minDistance, maxDistance);
        extra = 0.0f;
    }
    const BoundingSphere* sphere = hasState(CullOverride) ? nullptr : &m_worldBoundingSphere;
    // The bit follows placeEntity's answer, because the next call uses it to tell the grid whether
    // the light is already entered.
    setStateBits(InCullingGrid, grid.placeEntity(this, hasState(InCullingGrid), sphere, refPoint, false, extra,
                                                 maxDistance, minDistance, plan));
}

std::unique_ptr<LightSource> LightSource::clone()
{
    auto copy = std::make_unique<LightSource>(
        getName(), m_type, m_color, false, false, false, m_depthMapResolution, m_depthMapBias,
        m_depthMapSlopeScaleBias, m_depthMapSlopeClamp, m_range, m_coneAngle, m_dropOff, m_shadowFarDistance,
        m_shadowExtrusionDistance, false, m_decayRate, m_numShadowMapSplits, m_shadowMapSplitDistances, false);
    // Replaces the flags the constructor built from the false arguments, so a light that is off
    // stays off in the copy.
    copy->setLightFlags(m_lightFlags);
    copy->copyFrom(*this);
    return copy;
}
