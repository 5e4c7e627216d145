#pragma once

#include "base/math/BoundingSphere.h"
#include "engine/scene/CullingGrid2D.h"
#include "engine/scene/TransformGroup.h"

#include <cstdint>
#include <memory>

class LODTransformGroup;

// A light: what the renderer's light lists and shadow passes read, entered in the light
// grid of the culling world while it is effectively visible and on. On a line boundary: the
// culling refresh then finds the node's state, slot link and clip range on one line and the
// grid's handle word, the light's flags, range and sphere on one other.
class alignas(64) LightSource : public TransformGroup, public CullingGrid2D::CullingEntity
{
public:
    enum Type : uint32_t
    {
        Directional = 0,
        Point = 1,
        Spot = 2,
    };

    enum LightFlags : uint32_t
    {
        LightOn = 0x1,
        EmitDiffuse = 0x2,
        EmitSpecular = 0x4,
        CastShadowMap = 0x20,
        ShadowPerspective = 0x40,
        Scattering = 0x80,
    };

    static constexpr uint32_t MaxShadowMapSplits = 4;
    static constexpr float MaxDropOff = 5.0f;

    LightSource(const char* name, uint32_t type, const Vector3& color, bool emitDiffuse, bool emitSpecular,
                bool castShadowMap, int32_t depthMapResolution, float depthMapBias, float depthMapSlopeScaleBias,
                float depthMapSlopeClamp, float range, float coneAngle, float dropOff, float shadowFarDistance,
                float shadowExtrusionDistance, bool shadowPerspective, int32_t decayRate, uint32_t numShadowMapSplits,
                const float splitDistances[MaxShadowMapSplits], bool scattering);
    // Leaves the refresh queue and the light grid.
    ~LightSource() override;

    void notifyStateChanged(uint32_t change, uint32_t source) override;

    // Recomputes the cone values and queues the light.
    void setRange(float range);
    float getRange() const { return m_range; }
    void setColor(const Vector3& color) { m_color = color; }
    const Vector3& getColor() const { return m_color; }
    void setScatteringDirection(const Vector3& direction) { m_scatteringDirection = direction; }
    // The stored direction, or when it is unset the world z axis as it stands (not brought
    // up to date), normalised.
    void getScatteringDirection(Vector3& direction) const;
    void setScatteringColor(const Vector3& color) { m_scatteringColor = color; }
    const Vector3& getScatteringColor() const { return m_scatteringColor; }
    // Notifies nothing.
    void setLightFlags(uint32_t flags) { m_lightFlags = flags; }
    uint32_t getLightFlags() const { return m_lightFlags; }

    uint32_t getType() const { return m_type; }
    float getDropOff() const { return m_dropOff; }
    float getConeAngle() const { return m_coneAngle; }
    float getInnerConeAngle() const { return m_innerConeAngle; }
    float getConeCosOuter() const { return m_coneCosOuter; }
    float getConeCosInner() const { return m_coneCosInner; }
    float getDepthMapBias() const { return m_depthMapBias; }
    float getDepthMapSlopeScaleBias() const { return m_depthMapSlopeScaleBias; }
    float getDepthMapSlopeClamp() const { return m_depthMapSlopeClamp; }
    int32_t getDepthMapResolution() const { return m_depthMapResolution; }
    void setDepthMapResolution(int32_t resolution) { m_depthMapResolution = resolution; }
    float getShadowFarDistance() const { return m_shadowFarDistance; }
    float getShadowExtrusionDistance() const { return m_shadowExtrusionDistance; }
    uint32_t getNumShadowMapSplits() const { return m_numShadowMapSplits; }
    // 0 for an index above 3.
    float getShadowMapSplitDistance(uint32_t index) const
    {
        return index < MaxShadowMapSplits ? m_shadowMapSplitDistances[index] : 0.0f;
    }
    int32_t getDecayRate() const { return m_decayRate; }
    const BoundingSphere& getWorldBoundingSphere() const { return m_worldBoundingSphere; }
    LODTransformGroup* getLodGroup() const { return m_lodGroup; }
    uint32_t getLodIndex() const { return m_lodIndex; }

    // Cascade splits between a uniform and a logarithmic scheme, weight 1 fully
    // logarithmic; the entries from count - 1 on are far. A count outside 1 to 4 is
    // brought into range.
    static void computeShadowSplitDistances(uint32_t count, float out[MaxShadowMapSplits], float nearDistance,
                                            float farDistance, float weight);

    // Recomputes the sphere when WorldBoundsDirty says so; inline, as the culling refresh
    // mostly finds it done by prepareCulling.
    void updateWorldBoundingVolume()
    {
        if (hasState(WorldBoundsDirty))
            recomputeWorldBoundingSphere();
    }
    // Run by the culling world for a queued light; grid: the world's light grid, handed in
    // so that the refresh need not ask for the world per light; plan: the grid's, made when
    // the light was prepared, or null; cellHint: the cell the grid's prefetchCell found for
    // the light, or NoMove.
    // Inline for a light outside LOD groups that stays entered, which the refresh mostly meets.
    [[gnu::always_inline]] void updateCulling(CullingGrid2D& grid, const CullingGrid2D::MovePlan* plan = nullptr,
                                              uint32_t cellHint = CullingGrid2D::NoMove)
    {
        clearStateBits(CullingQueued);
        if (!hasState(CullingEntryStale))
            return;
        clearStateBits(CullingEntryStale);
        updateWorldBoundingVolume();
        // A light without a sphere in the grid (CullOverride) takes the road out of line too:
        // this one then knows its sphere, and the grid's checks for none fold away.
        if ((m_state & (EffectivelyVisible | InLodGroup | InCullingGrid | CullOverride)) !=
                (EffectivelyVisible | InCullingGrid) ||
            (m_lightFlags & LightOn) == 0) {
            placeInGrid(grid, plan);
            return;
        }
        // InCullingGrid is set here: only a light the grid lost takes a write of the state.
        if (!grid.placeEntity(this, true, &m_worldBoundingSphere, m_worldBoundingSphere.getCenter(), false,
                              m_worldBoundingSphere.getRadius(), getEffectiveClipDistance(),
                              getEffectiveMinClipDistance(), plan, cellHint))
            clearStateBits(InCullingGrid);
    }
    // Run by the culling world a few lights before updateCulling: brings the sphere up to
    // date early when the refresh will read it, so that the grid can fetch ahead what the
    // move will touch. Changes nothing that updateCulling would not.
    void prepareCulling()
    {
        if (hasState(CullingEntryStale))
            updateWorldBoundingVolume();
    }
    // A hint only: starts fetching what updateCulling reads and writes of a light outside
    // LOD groups: the transform part (prefetchForRefresh), and the light's
    // own part from the grid's handle word to the sphere. A spot light's
    // type and cone value, just after, may come on their own.
    void prefetchForCulling() const
    {
        prefetchForRefresh();
        prefetchGridPart();
    }
    // The light's own part alone: the grid's handle word, read first by the refresh (a few
    // lights before the rest), to the sphere.
    void prefetchGridPart() const
    {
        prefetchSpan(static_cast<const CullingGrid2D::CullingEntity*>(this), &m_worldBoundingSphere + 1);
    }

    std::unique_ptr<LightSource> clone();

private:
    // Inline: the refresh's prepare stage runs it for every moved light.
    void recomputeWorldBoundingSphere()
    {
        clearStateBits(WorldBoundsDirty);
        updateWorldTransformation();
        const Matrix44& world = getWorldMatrix();
        Vector3 centre = world.getTranslation();
        if (hasState(SpotLight))
            centre += world.getRow(2) * (-0.5f * m_range / m_coneCosInner);
        m_worldBoundingSphere.setCenterAndRadius(centre, m_range);
    }
    // The rest of updateCulling, with the sphere up to date: leaves the grid, enters it, or
    // takes the distances of the LOD group.
    void placeInGrid(CullingGrid2D& grid, const CullingGrid2D::MovePlan* plan);
    void updateConeValues();
    // Marks the entry stale and queues the light when it is visible or entered.
    void requestCullingUpdate(uint32_t bits);

    // Set for a spot light, whose type never changes: the sphere's refresh tells a spot
    // light by the state word it has read anyway, and the type lies off the line below.
    static constexpr uint32_t SpotLight = 0x4000;

    // What the culling refresh of a point light reads and writes follows the grid's handle
    // word and record (16 bytes) on the line they start, 40 bytes of flags, range and sphere;
    // the LOD fields, read only inside an LOD group, come after it instead of in its middle.
    uint32_t m_lightFlags = 0;
    float m_range;
    BoundingSphere m_worldBoundingSphere;
    uint32_t m_type;
    float m_coneCosInner = 1.0f;
    LODTransformGroup* m_lodGroup = nullptr;
    uint32_t m_lodIndex = 0;
    Vector3 m_color;
    Vector3 m_scatteringDirection;
    Vector3 m_scatteringColor;
    float m_dropOff;
    float m_coneAngle;
    float m_innerConeAngle = 0.0f;
    float m_coneCosOuter = 1.0f;
    float m_depthMapBias;
    float m_depthMapSlopeScaleBias;
    float m_depthMapSlopeClamp;
    int32_t m_depthMapResolution;
    float m_shadowFarDistance;
    float m_shadowExtrusionDistance;
    uint32_t m_numShadowMapSplits;
    float m_shadowMapSplitDistances[MaxShadowMapSplits];
    int32_t m_decayRate;
};
