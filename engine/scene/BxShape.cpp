/*
 * Joins a geometry, materials and optional skin bones in one scene node and keeps its entry in the
 * culling grid current. Setters and listeners do not touch the grid themselves: they set stale
 * bits through requestCullingUpdate, which queues the shape once, and updateCulling later
 * recomputes the bounds and places or removes the entry. A small culling record of mask and bits
 * is rewritten alongside when flags, materials or node state change. For drawing, prepareRender
 * refreshes the world matrices and fillInstanceData writes the bone or particle constants.
 */
#include "engine/scene/BxShape.h"

#include "base/log/LogManager.h"
#include "base/math/MathUtil.h"
#include "base/math/MathUtilRotation.h"
#include "base/render/RenderDeviceManager.h"
#include "engine/material/BxMaterial.h"
#include "engine/material/CustomShader.h"
#include "engine/material/MaterialManager.h"
#include "engine/material/PerDrawConstantWriter.h"
#include "engine/scene/CullingWorld.h"
#include "engine/scene/Geometry.h"
#include "engine/entity/EntityManager.h"
#include "engine/scene/LODTransformGroup.h"
#include "engine/scene/ParticleSystem.h"
#include "engine/scene/SplineGeometry.h"

#include <atomic>
#include <cstring>

namespace
{
CullingGrid2D& shapeGrid() { return CullingWorld::getInstance().getShapeGrid(); }

// The hook the constructor hands to the culling world. The cast is unchecked, so every node passed
// in must be a BxShape.
void refreshShape(RawTransformGroup* node) { static_cast<BxShape*>(node)->updateCulling(); }

// Null for a missing geometry as well as for one of another kind, so callers need to test only the
// result.
ParticleSystem* asParticleSystem(Geometry* geometry)
{
    return geometry != nullptr && (geometry->getKindFlags() & Geometry::KindParticleSystem) != 0
               ? static_cast<ParticleSystem*>(geometry)
               : nullptr;
}

DynamicGeometry* asDynamic(Geometry* geometry)
{
    return geometry != nullptr && (geometry->getKindFlags() & Geometry::KindDynamic) != 0
               ? static_cast<DynamicGeometry*>(geometry)
               : nullptr;
}

// The count does not delete by itself here: whoever brings it to zero has to delete the geometry.
void releaseGeometry(Geometry* geometry)
{
    if (geometry != nullptr && geometry->removeReference() == 0)
        delete geometry;
}

// Row vectors: "a x b" applies a first.
Matrix44 product(const Matrix44& a, const Matrix44& b)
{
    Matrix44 result;
    // The operands go in swapped, so that callers can write them in the order they apply.
    MathUtil::multiplyAffineMatrix(result, b, a);
    return result;
}

// The same bits serve in m_materialState, in the node state and in the culling record, so their
// values must not collide with other bits in any of the three.
uint32_t materialStateOf(const BxMaterial& material)
{
    return (material.hasRefractionMap() ? BxShape::HasRefractionMap : 0u) |
           (material.hasReflectionMap() ? BxShape::HasReflectionMap : 0u) |
           (material.isAlphaTested() ? BxShape::HasAlphaTestedMaterial : 0u);
}
} // namespace

BxShape::BxShape(const char* name, Geometry* geometry) : TransformGroup(name)
{
    addClassId(EntityClassId::Shape);
    // Shapes may be built on the streaming thread: the hook is an atomic store.
    CullingWorld::getInstance().setShapeRefresh(refreshShape);
    setGeometry(geometry);
    // setShapeFlags returns early when the flags stay as they are, so the first record has to be
    // written here.
    refreshCullingRecord();
}

// Rebuilds the whole record from the object mask, the material bits and the shape flags.
// RecordReadShape marks shapes that depend on something the record does not hold, such as a
// visibility condition, an LOD group or distance blending.
void BxShape::refreshCullingRecord()
{
    // A shape in an LOD group carries the bit from the membership on: its group is found later.
    const bool readShape = (getState() & (HasVisibilityCondition | InLodGroup)) != 0 || m_lodGroup != nullptr ||
                           (m_shapeFlags & (FlagDistanceBlending | FlagNonRenderable)) != 0;
    uint32_t bits = RecordValid | m_materialState;
    if (readShape)
        bits |= RecordReadShape;
    if ((m_shapeFlags & FlagCastsShadows) != 0)
        bits |= RecordCastsShadows;
    setCullingRecord({getEffectiveObjectMask(), bits});
}

BxShape::~BxShape()
{
    freeParameterOverrides();
    for (BxMaterial* material : m_materials)
        MaterialManager::getInstance().releaseMaterial(material);
    m_materials.clear();
    m_firstMaterial = nullptr;
    // This requests a culling update and can thereby queue the shape, so leaving the queue and the
    // grid must come after it; otherwise the queue would keep a pointer to a destroyed shape.
    setGeometry(nullptr);
    if (hasState(CullingQueued))
        CullingWorld::getInstance().unqueueShape(this);
    if (hasState(InCullingGrid))
        shapeGrid().removeEntity(this);
}

// A shape in the grid is eligible even when it is hidden, because the update is what takes it out
// again.
bool BxShape::isCullingEligible() const
{
    if (hasState(InCullingGrid))
        return true;
    // The comparison fails only for a shape that is non-renderable and no occluder. With both
    // flags set the masked value differs from FlagNonRenderable, so the occluder still gets its
    // entry.
    return hasState(EffectivelyVisible) && (m_shapeFlags & (FlagNonRenderable | FlagOccluder)) != FlagNonRenderable;
}

void BxShape::requestCullingUpdate(uint32_t bits)
{
    // The bits are kept even if the shape is not queued now, so a hidden shape still carries its
    // stale marks when it becomes visible. One place in the queue is enough, since updateCulling
    // reads the bits as they stand when it runs.
    setStateBits(bits);
    if (hasState(CullingQueued) || !isCullingEligible())
        return;
    setStateBits(CullingQueued);
    CullingWorld::getInstance().queueShapeUpdate(this);
}

void BxShape::setGeometry(Geometry* geometry)
{
    if (m_geometry != nullptr) {
        // The old geometry may live on with other holders, so it has to forget this shape before
        // the reference is given up; otherwise it would go on notifying a shape that no longer
        // uses it.
        if (DynamicGeometry* dynamic = asDynamic(m_geometry))
            dynamic->removeBoundingVolumeDirtyListener(this);
        if (ParticleSystem* particles = asParticleSystem(m_geometry)) {
            particles->setOwnerShape(nullptr);
            particles->setUpdateActive(false);
        }
        releaseGeometry(m_geometry);
    }
    m_geometry = geometry;
    if (geometry != nullptr) {
        if (DynamicGeometry* dynamic = asDynamic(geometry))
            dynamic->addBoundingVolumeDirtyListener(this);
        ParticleSystem* particles = asParticleSystem(geometry);
        if (particles != nullptr) {
            particles->setOwnerShape(this);
            particles->setUpdateActive(hasState(EffectivelyVisible));
        }
        // Skinning and particle flags follow from the geometry and replace the former ones; all
        // other flags are carried over. Single-weight skinning sets both skinning flags, so
        // testing FlagSkinning alone covers both modes.
        uint32_t derived = particles != nullptr ? FlagParticleSystem : 0u;
        if (geometry->getSkinningMode() == Geometry::SkinningSingleWeight)
            derived |= FlagSkinning | FlagSkinningSingleWeight;
        else if (geometry->getSkinningMode() == Geometry::SkinningFourWeights)
            derived |= FlagSkinning;
        setShapeFlags((m_shapeFlags & ~(FlagSkinning | FlagSkinningSingleWeight | FlagParticleSystem)) | derived);
        geometry->addReference();
        // Bones bound for the former geometry do not carry over, so setSkinBones has to be called
        // after setGeometry.
        if (m_skinning)
            clearSkinning();
    } else {
        stopListeningToBone();
        m_skinning.reset();
    }
    requestCullingUpdate(CullingEntryStale | WorldBoundsDirty);
}

void BxShape::setShapeFlags(uint32_t flags)
{
    if (flags == m_shapeFlags)
        return;
    // Instancing is dropped without a message when the geometry is missing or does not support it.
    // The second comparison ends the call if that was the only difference.
    if ((flags & FlagInstancing) != 0 && (m_geometry == nullptr || !m_geometry->supportsInstancing())) {
        flags &= ~FlagInstancing;
        if (flags == m_shapeFlags)
            return;
    }
    const uint32_t changed = flags ^ m_shapeFlags;
    m_shapeFlags = flags;
    if ((flags & FlagSkinning) != 0) {
        if (!m_skinning)
            m_skinning = std::make_unique<Skinning>();
    } else if (m_skinning) {
        // The listened bone id lives outside the skinning record, so freeing the record alone
        // would leave this shape registered with the bone.
        stopListeningToBone();
        m_skinning.reset();
    }
    if ((changed & (FlagNonRenderable | FlagOccluder)) != 0)
        requestCullingUpdate(CullingEntryStale);
    if ((flags & FlagOccluder) != 0 && m_geometry != nullptr && m_geometry->getTriangleSet() != nullptr) {
        TriangleSet* set = m_geometry->getTriangleSet();
        set->setFlags(set->getFlags() | TriangleSet::FlagOccluder);
    }
    refreshCullingRecord();
}

// Writes one line for each known flag that is set and ends with a zero; other bits are passed
// over. The function takes no size, so text needs room for all four lines and the zero, 88
// characters in all. Without a known flag the result is an empty string.
void BxShape::getFlagsDescription(uint32_t flags, char* text)
{
    static const struct
    {
        uint32_t bit;
        const char* line;
    } Lines[] = {
        {FlagSkinning, "- FLAG_SKINNING\n"},
        {FlagSkinningSingleWeight, "- FLAG_SKINNING_SINGLE_WEIGHT\n"},
        {FlagParticleSystem, "- FLAG_PARTICLE_SYSTEM\n"},
        {FlagInstancing, "- FLAG_INSTANCING\n"},
    };
    char* end = text;
    for (const auto& entry : Lines) {
        if ((flags & entry.bit) == 0)
            continue;
        const size_t length = std::strlen(entry.line);
        std::memcpy(end, entry.line, length);
        end += length;
    }
    *end = '\0';
}

void BxShape::addMaterial(BxMaterial* material)
{
    if (material == nullptr)
        return;
    material->addReference();
    m_materials.push_back(material);
    m_firstMaterial = m_materials[0];
    // Adding a material can only turn bits on, so OR is enough. Removing or replacing one needs
    // the full pass in updateMaterialFlags, because another material may still need the same bit.
    m_materialState |= materialStateOf(*material);
    setStateBits(materialStateOf(*material));
    refreshCullingRecord();
}

void BxShape::removeMaterial(uint32_t index)
{
    if (index >= m_materials.size())
        return;
    // Overrides are indexed by the first material's parameters, so they mean nothing once another
    // material moves to the front.
    if (index == 0)
        freeParameterOverrides();
    MaterialManager::getInstance().releaseMaterial(m_materials[index]);
    m_materials.erase(m_materials.begin() + index);
    m_firstMaterial = m_materials.empty() ? nullptr : m_materials[0];
    updateMaterialFlags();
}

void BxShape::setMaterial(BxMaterial* material, uint32_t index)
{
    if (material == nullptr || index >= m_materials.size())
        return;
    if (index == 0)
        freeParameterOverrides();
    // Taken before the old reference is released, so that setting the same material again cannot
    // drop its last reference.
    material->addReference();
    MaterialManager::getInstance().releaseMaterial(m_materials[index]);
    m_materials[index] = material;
    m_firstMaterial = m_materials[0];
    updateMaterialFlags();
}

void BxShape::updateMaterialFlags()
{
    uint32_t bits = 0;
    for (const BxMaterial* material : m_materials)
        bits |= materialStateOf(*material);
    m_materialState = bits;
    clearStateBits(MaterialStateBits);
    setStateBits(bits);
    refreshCullingRecord();
}

bool BxShape::setShaderParameter(const char* name, const float value[4])
{
    if (m_materials.empty())
        return false;
    const BxMaterial* first = m_materials[0];
    const CustomShader* shader = first->getCustomShader();
    uint32_t index = 0;
    if (shader == nullptr || !shader->getParameterIndex(first->getVariationIndex(), name, index))
        return false;
    setShaderParameterByIndex(index, value);
    return true;
}

// Keeps an override only where the value differs from the first material's own. If that is (1, 0,
// 0, 0), passing (0.5, 0, 0, 0) stores an override, and passing (1, 0, 0, 0) later unsets it. When
// no entry is set any more, the whole array is freed.
void BxShape::setShaderParameterByIndex(uint32_t index, const float value[4])
{
    if (m_materials.empty())
        return;
    const BxMaterial* first = m_materials[0];
    float own[4];
    // An index the variation does not have would write past the override array.
    if (!first->getCustomParameter(index, own))
        return;
    const bool differs = own[0] != value[0] || own[1] != value[1] || own[2] != value[2] || own[3] != value[3];
    if (differs) {
        if (!m_parameterOverrides)
            m_parameterOverrides = std::make_unique<std::vector<ParameterOverride>>(first->getNumCustomParameters());
        ParameterOverride& entry = (*m_parameterOverrides)[index];
        entry.set = true;
        std::memcpy(entry.value, value, sizeof(entry.value));
        return;
    }
    if (!m_parameterOverrides)
        return;
    (*m_parameterOverrides)[index].set = false;
    for (const ParameterOverride& entry : *m_parameterOverrides)
        if (entry.set)
            return;
    freeParameterOverrides();
}

// Null means that the material's own value applies. A returned pointer leads into the override
// array, so it must not be kept past a change of the overrides or of the first material.
const float* BxShape::getShaderParameterOverride(uint32_t index, const BxMaterial* material) const
{
    if (!m_parameterOverrides || m_materials.empty() || material != m_materials[0] ||
        index >= m_parameterOverrides->size())
        return nullptr;
    const ParameterOverride& entry = (*m_parameterOverrides)[index];
    return entry.set ? entry.value : nullptr;
}

// Takes the first material whose shader knows the name. Overrides exist only for the material at
// the front, so a match further back normally yields that material's own value.
bool BxShape::getShaderParameter(const char* name, float out[4]) const
{
    for (size_t i = 0; i < m_materials.size(); ++i) {
        const BxMaterial* material = m_materials[i];
        const CustomShader* shader = material->getCustomShader();
        uint32_t index = 0;
        if (shader == nullptr || !shader->getParameterIndex(material->getVariationIndex(), name, index))
            continue;
        if (const float* value = getShaderParameterOverride(index, material)) {
            std::memcpy(out, value, 4 * sizeof(float));
            return true;
        }
        return material->getCustomParameter(index, out);
    }
    return false;
}

void BxShape::stopListeningToBone()
{
    // Id 0 means that no bone is listened to, so calling this repeatedly does no harm.
    if (m_listenedBoneId == 0)
        return;
    // Ids are never reused: a bone that is gone is simply not found.
    Entity* bone = EntityManager::getInstance().findEntity(m_listenedBoneId);
    if (bone != nullptr && bone->isOfClass(EntityClassId::Transform))
        static_cast<TransformGroup*>(bone)->removeWorldTransformationDirtyListener(this);
    m_listenedBoneId = 0;
}

// m_skinning must exist, which both callers check first. Bones and inverse bind matrices are read
// by the same index, so they are emptied together.
void BxShape::clearSkinning()
{
    stopListeningToBone();
    m_skinning->bones.clear();
    m_skinning->inverseBindMatrices.clear();
}

void BxShape::setSkinBones(TransformGroup* const* bones, uint32_t count)
{
    if (!m_skinning)
        return;
    clearSkinning();
    if (m_geometry == nullptr || m_geometry->getTriangleSet() == nullptr || bones == nullptr)
        return;
    // Exceeding the limit brings only a warning and all bones are stored; computeSkinningMatrices
    // later stops at the capacity of the constant block.
    if (count > MaxSkinBones)
        LogManager::getInstance().printWarning("Warning: Max bones per skinned mesh limit exceeded. Maximum is %u.\n",
                                               MaxSkinBones);
    m_skinning->bones.reserve(count);
    m_skinning->inverseBindMatrices.reserve(count);
    // The bind pose is taken from the matrices as they are now, so the shape and, in the loop,
    // each bone must be brought up to date before their matrices are read.
    updateWorldTransformation();
    Matrix44 inverseShapeWorld;
    MathUtil::invertAffineMatrix(inverseShapeWorld, getWorldMatrix());
    for (uint32_t i = 0; i < count; ++i) {
        TransformGroup* bone = bones[i];
        if (bone == nullptr) {
            // Clearing the skinning flag deletes the record.
            setShapeFlags(m_shapeFlags & ~(FlagSkinning | FlagSkinningSingleWeight));
            // The record is gone at this point, so the loop must not go on. No listener has been
            // added yet, because that happens only after the last bone.
            return;
        }
        bone->updateWorldTransformation();
        Matrix44 inverseBind;
        // Leads from the shape's space at binding to the bone's space. With the shape at x = 10
        // and the bone at x = 12, the product is an offset of 2 and its inverse is -2.
        MathUtil::invertAffineMatrix(inverseBind, product(bone->getWorldMatrix(), inverseShapeWorld));
        m_skinning->bones.push_back(bone);
        m_skinning->inverseBindMatrices.push_back(inverseBind);
    }
    if (count > 0) {
        // Only the first bone is listened to, because updateWorldBoundingVolume derives a skinned
        // shape's bounds from that bone alone.
        bones[0]->addWorldTransformationDirtyListener(this);
        m_listenedBoneId = bones[0]->getId();
    }
}

void BxShape::getSkinBones(TransformGroup* const*& bones, uint32_t& count) const
{
    if (!m_skinning || m_skinning->bones.empty()) {
        bones = nullptr;
        count = 0;
        return;
    }
    bones = m_skinning->bones.data();
    count = static_cast<uint32_t>(m_skinning->bones.size());
}

// Writes eight floats per bone, a rotation and a translation as one dual quaternion, and returns
// the number of bones written. capacity counts bones, not floats.
uint32_t BxShape::computeSkinningMatrices(float* out, uint32_t capacity)
{
    if (!m_skinning)
        return 0;
    const uint32_t count = std::min(capacity, static_cast<uint32_t>(m_skinning->bones.size()));
    for (uint32_t i = 0; i < count; ++i) {
        TransformGroup* bone = m_skinning->bones[i];
        bone->updateWorldTransformation();
        // The result leads straight to world space. With the inverse bind offset of -2 from the
        // example in setSkinBones and the bone now at x = 15, the skin offset is 13, so a vertex
        // at x = 2 in the shape lands on the bone at 15.
        const Matrix44 skin = product(m_skinning->inverseBindMatrices[i], bone->getWorldMatrix());
        Quaternion rotation;
        MathUtil::getQuaternionFromMatrix(rotation, skin);
        DualQuaternion dq;
        MathUtil::toDualQuaternion(rotation, skin.getTranslation(), dq);
        // The constant block need not be aligned for the class.
        std::memcpy(out + 8 * i, &dq, sizeof(dq));
    }
    return count;
}

void BxShape::fillInstanceData(IPerDrawConstantWriter& writer, const PerDrawConstantLayout& layout,
                               void* skinningArgument, void* particleArgument)
{
    // Skinning takes precedence, so one call fills at most one of the two blocks. A failed map
    // writes nothing and must not be followed by unmap.
    if ((m_shapeFlags & FlagSkinning) != 0 && m_skinning && layout.skinningSlot != PerDrawConstantLayout::NoBlock) {
        void* block = writer.map(layout.skinningSlot, skinningArgument);
        if (block == nullptr)
            return;
        // The block size in bytes is turned into a number of bones: at 32 bytes each, a block of
        // 2048 bytes takes 64, and further bones are left out.
        computeSkinningMatrices(static_cast<float*>(block), layout.skinningBlockSize / sizeof(DualQuaternion));
        writer.unmap(layout.skinningSlot, skinningArgument);
        return;
    }
    ParticleSystem* particles = asParticleSystem(m_geometry);
    if ((m_shapeFlags & FlagParticleSystem) == 0 || particles == nullptr ||
        layout.particleSlot == PerDrawConstantLayout::NoBlock)
        return;
    void* block = writer.map(layout.particleSlot, particleArgument);
    if (block == nullptr)
        return;
    float parameters[ParticleSystem::NumShaderParameters];
    particles->getShaderParameters(parameters);
    std::memcpy(block, parameters, sizeof(parameters));
    writer.unmap(layout.particleSlot, particleArgument);
}

uint32_t BxShape::takeFrameMark()
{
    // Shared by every renderer, so that two never take the same mark; 0 is no frame's.
    static std::atomic<uint32_t> next{0};
    uint32_t mark = ++next;
    // After 4294967295 the counter wraps to 0, and this takes the next value, 1, instead.
    while (mark == 0)
        mark = ++next;
    return mark;
}

void BxShape::prepareRender(RenderContext* context)
{
    // Through the link on the shape's own line, which the frame's marking has just read.
    updateSlotWorldTransformation(*m_slotLink);
    if (m_geometry != nullptr)
        m_geometry->prepareRender(context, m_slotLink->worldMatrix);
    if ((m_shapeFlags & FlagSkinning) != 0 && m_skinning)
        for (TransformGroup* bone : m_skinning->bones)
            bone->updateWorldTransformation();
}

// Does nothing unless the bounds were marked dirty, so whoever changes the geometry, a bone or the
// transformation has to set WorldBoundsDirty first.
void BxShape::updateWorldBoundingVolume()
{
    if (!hasState(WorldBoundsDirty))
        return;
    clearStateBits(WorldBoundsDirty);
    const BoundingVolume* volume = m_geometry != nullptr ? m_geometry->getBoundingVolume() : nullptr;
    if (volume == nullptr) {
        m_worldBoundingSphere.reset();
        return;
    }
    m_worldBoundingSphere.setCenterAndRadius(volume->getCenter(), volume->getRadius());
    // The sphere follows the first bone's skin matrix. That matrix already leads to world space,
    // so the shape's own world matrix must not be applied as well.
    if ((m_shapeFlags & FlagSkinning) != 0 && m_skinning && !m_skinning->bones.empty()) {
        TransformGroup* bone = m_skinning->bones[0];
        bone->updateWorldTransformation();
        m_worldBoundingSphere.transform(product(m_skinning->inverseBindMatrices[0], bone->getWorldMatrix()));
    } else {
        updateWorldTransformation();
        m_worldBoundingSphere.transform(getWorldMatrix());
    }
}

void BxShape::updateCulling()
{
    // Cleared before the work, so that a request made from here on can queue the shape again.
    clearStateBits(CullingQueued);
    if (!hasState(CullingEntryStale))
        return;
    clearStateBits(CullingEntryStale);
    const bool renderable = (m_shapeFlags & (FlagNonRenderable | FlagOccluder)) != FlagNonRenderable;
    if (hasState(EffectivelyVisible) && renderable) {
        updateWorldBoundingVolume();
        const float radius = m_worldBoundingSphere.getRadius();
        if (radius > 0.0f) {
            // The enclosing group is looked up on first need and kept until notifyStateChanged
            // reports a changed membership.
            if (hasState(InLodGroup) && m_lodGroup == nullptr)
                m_lodGroup = LODTransformGroup::findEnclosing(*this, m_lodIndex);
            Vector3 refPoint = m_worldBoundingSphere.getCenter();
            float maxDistance = getEffectiveClipDistance();
            float minDistance = getEffectiveMinClipDistance();
            // Outside an LOD group the distance gets the sphere's radius as a margin, plus 3 for
            // distance blending: a radius of 5 gives 5 or 8.
            float extra = radius + ((m_shapeFlags & FlagDistanceBlending) != 0 ? 3.0f : 0.0f);
            bool negate = false;
            if (m_lodGroup != nullptr) {
                m_lodGroup->updateWorldTransformation();
                // Shapes of one group are measured from the group's position, not from their own
                // centers, and the radius is left out of the margin. The distance to the viewer is
                // thus the same for each level, whatever the size of its shapes.
                refPoint = m_lodGroup->getWorldMatrix().getTranslation();
                m_lodGroup->getDistanceBand(m_lodIndex, getEffectiveClipDistance(), minDistance, maxDistance);
                extra = m_lodGroup->isBlending() ? 1.5f : 0.0f;
                negate = true;
            }
            const BoundingSphere* sphere = hasState(CullOverride) ? nullptr : &m_worldBoundingSphere;
            // The result becomes the new InCullingGrid state. The bit has to match the grid,
            // because the destructor and the removal below rely on it to know whether there is an
            // entry.
            setStateBits(InCullingGrid, shapeGrid().placeEntity(this, hasState(InCullingGrid), sphere, refPoint, negate,
                                                                extra, maxDistance, minDistance));
            return;
        }
    }
    // Reached by shapes that are hidden, not renderable or without a positive radius; an entry
    // left from before has to go.
    if (hasState(InCullingGrid)) {
        clearStateBits(InCullingGrid);
        shapeGrid().removeEntity(this);
    }
}

void BxShape::notifyStateChanged(uint32_t change, uint32_t source)
{
    TransformGroup::notifyStateChanged(change, source);
    if ((change & ChangedVisibility) != 0)
        if (ParticleSystem* particles = asParticleSystem(m_geometry))
            particles->setUpdateActive(hasState(EffectivelyVisible));
    // A new LOD membership or clip range changes only the distances, so the world sphere stays
    // valid and WorldBoundsDirty is not set. The old group pointer is dropped at once, and
    // updateCulling finds the new one.
    if ((change & (ChangedLodMembership | ChangedClipRange)) != 0) {
        if ((change & ChangedLodMembership) != 0)
            m_lodGroup = nullptr;
        requestCullingUpdate(CullingEntryStale);
    }
    if ((change & (ChangedTransformation | ChangedVisibility)) != 0)
        requestCullingUpdate(CullingEntryStale | WorldBoundsDirty);
    // The effective mask and the LOD membership may have changed.
    refreshCullingRecord();
}

std::unique_ptr<BxShape> BxShape::clone(const char* name, TransformGroup* const* bones, uint32_t boneCount,
                                        StreamQueue* loadContext)
{
    Geometry* geometry = m_geometry;
    // Particle systems and splines get a geometry of their own; any other geometry is shared with
    // the copy and only gains a reference.
    if (geometry != nullptr && geometry->isOfClass(EntityClassId::ParticleSystemGeometry)) {
        // The raw pointer is handed to the new shape below, whose setGeometry takes the reference
        // that keeps it alive.
        geometry = static_cast<ParticleSystem*>(geometry)->clone(loadContext).release();
    } else if (geometry != nullptr && geometry->isOfClass(EntityClassId::SplineGeometry)) {
        std::unique_ptr<SplineGeometry> spline = static_cast<SplineGeometry*>(geometry)->clone(loadContext);
        // Without a load context the spline's render resources are created right here, so the
        // render device is needed in this case.
        if (loadContext == nullptr)
            spline->createRenderResources(RenderDeviceManager::getInstance().getDevice());
        geometry = spline.release();
    }
    auto copy = std::make_unique<BxShape>(name, geometry);
    copy->copyFrom(*this);
    // Comes after copyFrom, because setSkinBones does nothing without a skinning record and takes
    // the bind matrices from the copy's own world matrix.
    if ((m_shapeFlags & FlagSkinning) != 0)
        copy->setSkinBones(bones, boneCount);
    return copy;
}

void BxShape::copyFrom(BxShape& source)
{
    // The geometry has to be in place already, since setShapeFlags drops the instancing flag
    // without one.
    setShapeFlags(source.m_shapeFlags);
    for (BxMaterial* material : source.m_materials)
        addMaterial(material);
    TransformGroup::copyFrom(source);
}

void BxShape::onBoundingVolumeDirty(DynamicGeometry*) { requestCullingUpdate(CullingEntryStale | WorldBoundsDirty); }

// Sent by the first skin bone, whose movement shifts the bounds even while the shape's own node
// stays still.
void BxShape::onWorldTransformationDirty(ScenegraphNode*, uint32_t)
{
    requestCullingUpdate(CullingEntryStale | WorldBoundsDirty);
}

IPhysicsGeometry* BxShape::getNodeGeometry() const { return m_geometry; }
