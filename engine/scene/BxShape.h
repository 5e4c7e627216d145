#pragma once

#include "base/math/BoundingSphere.h"
#include "engine/scene/CullingGrid2D.h"
#include "engine/scene/DynamicGeometry.h"
#include "engine/scene/SceneObjectPool.h"
#include "engine/scene/TransformGroup.h"

#include <cstdint>
#include <memory>
#include <vector>

class BxMaterial;
class DualQuaternion;
class Geometry;
class IPerDrawConstantWriter;
class LODTransformGroup;
class StreamQueue;
struct PerDrawConstantLayout;
struct RenderContext;

// The drawable node: a transform group with one geometry, its materials, the shape flags,
// optional skinning bones, per-shape overrides of the first material's custom-shader
// parameters and a world bounding sphere, entered in the culling world's shape grid.
// On a line boundary, so that the members culling and the queues read are two whole lines:
// the state word with the transform slot link, clip range and effective mask, and the
// shape's own first line with its culling record, geometry, first material and flags.
class alignas(64) BxShape : public TransformGroup,
                public DynamicGeometry::BoundingVolumeDirtyListener,
                public ScenegraphNode::WorldTransformationDirtyListener,
                public CullingGrid2D::CullingEntity,
                public SceneObjectPool::Pooled
{
public:
    enum ShapeFlags : uint32_t
    {
        FlagSkinning = 0x1,
        FlagSkinningSingleWeight = 0x2,
        FlagParticleSystem = 0x4,
        FlagInstancing = 0x8,
        FlagCastsShadows = 0x10,
        FlagReceiveShadows = 0x20,
        FlagNonRenderable = 0x40,
        FlagDistanceBlending = 0x80,
        FlagOccluder = 0x100,
        FlagAdPlacement = 0x200,
    };
    // The navigation-mesh build mask.
    static constexpr uint32_t NavMeshMaskShift = 10;
    static constexpr uint32_t NavMeshMask = 0xffu << NavMeshMaskShift;

    // The node state bits of shapes.
    enum ShapeState : uint32_t
    {
        HasRefractionMap = 0x4000,
        HasReflectionMap = 0x8000,
        HasAlphaTestedMaterial = 0x10000,
        MaterialStateBits = HasRefractionMap | HasReflectionMap | HasAlphaTestedMaterial,
    };

    // The bits of the shape's culling record, whose mask is its effective object mask: with
    // them a view's walk decides about most shapes without reading them. The material
    // state bits (MaterialStateBits) go in as they are.
    static constexpr uint32_t RecordValid = 0x1;
    // The view must read the shape: a visibility condition, an LOD group, distance
    // blending or no rendering.
    static constexpr uint32_t RecordReadShape = 0x2;
    static constexpr uint32_t RecordCastsShadows = 0x4;

    // Bones a skinned mesh is made for; more are bound all the same, with a warning.
    static constexpr uint32_t MaxSkinBones = 60;
    // Room for every line of getFlagsDescription and the NUL.
    static constexpr uint32_t FlagsDescriptionSize = 128;

    // No flags, materials, overrides or skinning; then setGeometry.
    BxShape(const char* name, Geometry* geometry);
    // Frees the overrides, releases the materials and the geometry, and leaves the refresh
    // queue and the shape grid.
    ~BxShape() override;

    void notifyStateChanged(uint32_t change, uint32_t source) override;

    // Takes a reference on the new geometry, drops the old one, and derives the skinning and
    // particle-system flags from it.
    void setGeometry(Geometry* geometry);
    Geometry* getGeometry() const { return m_geometry; }
    // Hints only, for loops over many shapes that run a few shapes ahead of their reads:
    // the node's state word, its effective mask and clip range, and its own line up to the
    // LOD link (what culling lists and draw queues read of it); once those have arrived, its
    // geometry's first line with its materials (queue building) or its world matrix (drawing).
    void prefetchForQueues() const
    {
        prefetchForRefresh();
        prefetchLines(&m_geometry, &m_lodGroup + 1);
    }
    // The shape's own line: what the queues read of it, the geometry, first material, flags
    // and material state.
    void prefetchOwnLine() const { __builtin_prefetch(&m_geometry); }
    void prefetchGeometryAndMaterials() const
    {
        if (m_geometry != nullptr)
            m_geometry->prefetchForQueues();
        // The first material is kept on the shape's own line.
        if (m_materials.size() > 1)
            __builtin_prefetch(m_materials.data());
    }
    // Once the own line has arrived: what preparing the shape reads next, its slot (the
    // check epoch and world matrix) and its geometry's first line; and the shape's first
    // line, whose table the preparation is called through.
    void prefetchForPrepare() const
    {
        __builtin_prefetch(m_slotLink);
        __builtin_prefetch(m_geometry);
        __builtin_prefetch(this);
    }
    void prefetchGeometryAndWorldMatrix() const
    {
        __builtin_prefetch(m_geometry);
        prefetchLines(&getWorldMatrix(), &getWorldMatrix() + 1);
    }
    IPhysicsGeometry* getNodeGeometry() const override;

    // Instancing is dropped without a geometry that can instance.
    void setShapeFlags(uint32_t flags);
    void addShapeFlags(uint32_t bits) { setShapeFlags(m_shapeFlags | bits); }
    void removeShapeFlags(uint32_t bits) { setShapeFlags(m_shapeFlags & ~bits); }
    uint32_t getShapeFlags() const { return m_shapeFlags; }
    // One line for each of the bits 0x1, 0x2, 0x4 and 0x8 that is set, NUL-terminated;
    // text holds FlagsDescriptionSize bytes.
    static void getFlagsDescription(uint32_t flags, char* text);

    // Null is refused.
    void addMaterial(BxMaterial* material);
    // Out-of-range indices do nothing; index 0 drops the parameter overrides.
    void removeMaterial(uint32_t index);
    void setMaterial(BxMaterial* material, uint32_t index);
    void updateMaterialFlags();
    uint32_t getNumMaterials() const { return static_cast<uint32_t>(m_materials.size()); }
    // Null past the end.
    BxMaterial* getMaterial(uint32_t index) const
    {
        if (index == 0)
            return m_firstMaterial;
        return index < m_materials.size() ? m_materials[index] : nullptr;
    }
    // The refraction, reflection and alpha-test bits of the node state (MaterialStateBits),
    // kept on the shape's own line for the queues.
    uint32_t getMaterialState() const { return m_materialState; }

    // Only the first material's custom shader is asked; false when it has no such parameter.
    bool setShaderParameter(const char* name, const float value[4]);
    // A value equal to the first material's own clears the override; indices past that
    // material's parameters do nothing.
    void setShaderParameterByIndex(uint32_t index, const float value[4]);
    // Null unless material is the first one and the override is set.
    const float* getShaderParameterOverride(uint32_t index, const BxMaterial* material) const;
    bool getShaderParameter(const char* name, float out[4]) const;
    bool hasShaderParameterOverrides() const { return m_parameterOverrides != nullptr; }

    void setSkinBones(TransformGroup* const* bones, uint32_t count);
    // Null and 0 without skinning.
    void getSkinBones(TransformGroup* const*& bones, uint32_t& count) const;
    // For each bone, up to capacity: the dual quaternion of inverse bind matrix x bone
    // world, eight floats each. Returns how many were written.
    uint32_t computeSkinningMatrices(float* out, uint32_t capacity);
    // Writes the skinning block, or else the particle block, of one draw; never more dual
    // quaternions than the layout's skinning block holds.
    void fillInstanceData(IPerDrawConstantWriter& writer, const PerDrawConstantLayout& layout, void* skinningArgument,
                          void* particleArgument);
    virtual void prepareRender(RenderContext* context);
    // True the first time a frame's mark is set: a frame's renderer prepares each shape once
    // however many views list it. Marks are unique per frame (takeFrameMark).
    bool setFrameMark(uint32_t mark)
    {
        const bool first = m_frameMark != mark;
        m_frameMark = mark;
        return first;
    }
    static uint32_t takeFrameMark();
    // Whether the frame's mark is set already.
    bool hasFrameMark(uint32_t mark) const { return m_frameMark == mark; }

    void updateWorldBoundingVolume();
    // Run by the culling world for a queued shape.
    void updateCulling();
    const BoundingSphere& getWorldBoundingSphere() const { return m_worldBoundingSphere; }
    LODTransformGroup* getLodGroup() const { return m_lodGroup; }
    uint32_t getLodIndex() const { return m_lodIndex; }

    // A particle-system or spline geometry is cloned (made on the current device at once
    // without a load context); any other is shared. A skinned clone binds the given bones.
    virtual std::unique_ptr<BxShape> clone(const char* name, TransformGroup* const* bones, uint32_t boneCount,
                                           StreamQueue* loadContext);
    void copyFrom(BxShape& source);

    void onBoundingVolumeDirty(DynamicGeometry* geometry) override;
    void onWorldTransformationDirty(ScenegraphNode* node, uint32_t source) override;

private:
    struct Skinning
    {
        std::vector<TransformGroup*> bones;
        std::vector<Matrix44> inverseBindMatrices;
    };

    struct ParameterOverride
    {
        bool set = false;
        float value[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    };

    bool isCullingEligible() const;
    // The record from the shape's mask, flags, materials, condition and LOD group; run
    // after each change of one of them.
    void refreshCullingRecord();
    void onVisibilityConditionChanged() override { refreshCullingRecord(); }
    // Sets the bits and queues the shape when it is eligible and not queued yet.
    void requestCullingUpdate(uint32_t bits);
    void clearSkinning();
    void stopListeningToBone();
    void freeParameterOverrides() { m_parameterOverrides.reset(); }

    // One line of its own: what culling, frame preparation and the queues read of the shape
    // itself, so that a shape costs them one fetch here.
    alignas(64) Geometry* m_geometry = nullptr;
    // m_materials[0], or null: most shapes draw their one material without a read of the array.
    BxMaterial* m_firstMaterial = nullptr;
    uint32_t m_shapeFlags = 0;
    uint32_t m_frameMark = 0;
    LODTransformGroup* m_lodGroup = nullptr;
    uint32_t m_lodIndex = 0;
    uint32_t m_materialState = 0;
    // The node's slot link again: preparation reaches the world matrix from this line.
    TransformSlot* const m_slotLink = getSlot();
    // Its begin and end still on the line: the queues ask its size.
    std::vector<BxMaterial*> m_materials;
    std::unique_ptr<std::vector<ParameterOverride>> m_parameterOverrides;
    BoundingSphere m_worldBoundingSphere;
    std::unique_ptr<Skinning> m_skinning;
    // The bone whose moves re-queue the bounds, by id: a skeleton may die before the shape.
    uint32_t m_listenedBoneId = 0;
};
