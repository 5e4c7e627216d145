/*
 * Keeps a node's local matrix in step with its translation, rotation and scale, whichever side is
 * written. Writing a component rebuilds the matrix at once; setLocalMatrix only sets the stale
 * bit, and the next getter or single-component setter decomposes the matrix. The state bits also
 * record whether a visibility condition is held. A process-wide listener pointer lets the
 * destructor report a node that still has a trigger callback.
 */
#include "engine/scene/TransformGroup.h"

#include "base/log/LogManager.h"
#include "base/math/MathUtilRotation.h"
#include "engine/physics/PhysicsObject.h"
#include "engine/scene/TriggerCallbackListener.h"

#include <atomic>
#include <cmath>

namespace
{
// Installed once at start-up, read wherever a node dies (the streaming thread too).
std::atomic<TriggerCallbackListener*> g_triggerCallbackListener{nullptr};

// Rounding leaves the rows of a pure rotation slightly off unit length: 0.999995 becomes exactly
// 1, while 1.0001 is kept as a real scale.
float snappedLength(const Vector3& row)
{
    const float length = row.length();
    return length > 0.99999f && length < 1.00001f ? 1.0f : length;
}
} // namespace

TransformGroup::TransformGroup(const char* name) : RawTransformGroup(name) { addClassId(EntityClassId::Transform); }

TransformGroup::~TransformGroup()
{
    if (getPhysicsObject()->hasFlags(PhysicsObject::RIGID_BODY | PhysicsObject::TRIGGER)) {
        // The acquire load pairs with the release store in setTriggerCallbackListener, so a thread
        // that sees the pointer also sees the listener as it was before being installed.
        TriggerCallbackListener* listener = g_triggerCallbackListener.load(std::memory_order_acquire);
        if (listener != nullptr && listener->removeTriggerCallback(this))
            LogManager::getInstance().printWarning("Warning: Deleting object '%s' before all triggers are removed.\n",
                                                   getName());
    }
}

void TransformGroup::setTriggerCallbackListener(TriggerCallbackListener* listener)
{
    g_triggerCallbackListener.store(listener, std::memory_order_release);
}

void TransformGroup::setLocalMatrix(const Matrix44& matrix)
{
    RawTransformGroup::setLocalMatrix(matrix);
    setStateBits(TransformComponentsStale);
}

void TransformGroup::setTransformation(const Vector3& translation, const Vector3& rotation, const Vector3& scale)
{
    m_translation = translation;
    m_rotation = rotation;
    m_scale = scale;
    clearStateBits(TransformComponentsStale);
    updateLocalMatrix();
}

void TransformGroup::setTranslation(const Vector3& translation)
{
    // Without this, a rebuild after setLocalMatrix would put the old rotation and scale back over
    // the new matrix.
    refreshComponents();
    m_translation = translation;
    updateLocalMatrix();
}

void TransformGroup::setRotation(const Vector3& rotation)
{
    refreshComponents();
    m_rotation = rotation;
    updateLocalMatrix();
}

void TransformGroup::setScale(const Vector3& scale)
{
    refreshComponents();
    m_scale = scale;
    updateLocalMatrix();
}

const Vector3& TransformGroup::getTranslation()
{
    refreshComponents();
    return m_translation;
}

const Vector3& TransformGroup::getRotation()
{
    refreshComponents();
    return m_rotation;
}

const Vector3& TransformGroup::getScale()
{
    refreshComponents();
    return m_scale;
}

void TransformGroup::updateLocalMatrix()
{
    Matrix44 matrix;
    MathUtil::buildRotationMatrix(matrix, m_rotation);
    const float scale[3] = {m_scale.x, m_scale.y, m_scale.z};
    // Scaling rows applies the scale before the rotation: a y scale of 2 doubles m[4] to m[6] and
    // leaves the other rows alone.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            matrix.m[4 * row + column] *= scale[row];
    matrix.setTranslation(m_translation);
    setLocalMatrixAndNotify(matrix, 0);
    // The matrix came from the components, so they are current; a bit left set would make the next
    // getter replace the given angles with decomposed ones.
    clearStateBits(TransformComponentsStale);
}

void TransformGroup::updateTransformComponents()
{
    const Matrix44& local = getLocalMatrix();
    m_translation = local.getTranslation();
    // Must precede the angles, which are extracted with this scale. Lengths carry no sign, so a
    // negative scale does not come back from a matrix.
    m_scale.set(snappedLength(local.getRow(0)), snappedLength(local.getRow(1)), snappedLength(local.getRow(2)));
    MathUtil::getEulerFromMatrix(local, m_rotation, &m_scale);
    clearStateBits(TransformComponentsStale);
}

void TransformGroup::setVisibilityCondition(const VisibilityCondition* condition)
{
    if (condition == nullptr) {
        m_visibilityCondition.reset();
        clearStateBits(HasVisibilityCondition);
    } else {
        // Overwriting the record keeps its address, so a pointer from getVisibilityCondition
        // survives a change, though not a removal.
        if (m_visibilityCondition)
            *m_visibilityCondition = *condition;
        else
            m_visibilityCondition = std::make_unique<VisibilityCondition>(*condition);
        setStateBits(HasVisibilityCondition);
    }
    onVisibilityConditionChanged();
}

std::unique_ptr<TransformGroup> TransformGroup::clone()
{
    auto copy = std::make_unique<TransformGroup>(getName());
    copy->copyFrom(*this);
    return copy;
}

void TransformGroup::copyFrom(TransformGroup& source)
{
    // May recompute the source's components, which is why source is not const.
    source.refreshComponents();
    m_translation = source.m_translation;
    m_rotation = source.m_rotation;
    m_scale = source.m_scale;
    clearStateBits(TransformComponentsStale);
    updateLocalMatrix();
    setPhysicsObject(source.getPhysicsObject()->clone(this));
    setClipDistance(source.getClipDistance());
    setMinClipDistance(source.getMinClipDistance());
    setObjectMask(source.getObjectMask());
    setReferenceFilename(source.getReferenceFilename());
    copyStateFrom(source);
    // Follows copyStateFrom, so that HasVisibilityCondition ends up matching this node's own
    // record, whatever bits were copied.
    setVisibilityCondition(source.getVisibilityCondition());
}
