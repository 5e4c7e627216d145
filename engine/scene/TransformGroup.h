#pragma once

#include "base/math/Vector3.h"
#include "engine/scene/RawTransformGroup.h"
#include "engine/scene/VisibilityCondition.h"

#include <memory>

class TriggerCallbackListener;

// The node class that scenes are made of: the local matrix is also held as translation,
// rotation (Euler x, y, z in radians, fixed axes) and scale. While the matrix was set
// directly (TransformComponentsStale) the components are recomputed before any use.
class TransformGroup : public RawTransformGroup
{
public:
    explicit TransformGroup(const char* name);
    // Tells the trigger-callback listener about a trigger body before it goes.
    ~TransformGroup() override;

    // Copies the matrix and marks the components stale; notifies nothing.
    void setLocalMatrix(const Matrix44& matrix) override;

    void setTransformation(const Vector3& translation, const Vector3& rotation, const Vector3& scale);
    void setTranslation(const Vector3& translation) override;
    void setRotation(const Vector3& rotation);
    void setScale(const Vector3& scale);
    const Vector3& getTranslation();
    const Vector3& getRotation();
    const Vector3& getScale();

    // Scale, then rotation about x, y and z, then translation; notifies change 1.
    void updateLocalMatrix();
    // Row lengths as scale (snapped to 1 within 1e-5), Euler angles with the scale
    // divided out, translation from row 3.
    void updateTransformComponents();

    // A copy of the record; null removes the condition.
    void setVisibilityCondition(const VisibilityCondition* condition);
    const VisibilityCondition* getVisibilityCondition() const { return m_visibilityCondition.get(); }

    // A new registered node with the same name and settings; not attached, no children.
    std::unique_ptr<TransformGroup> clone();
    // What every clone operation ends with: components, physics (cloned for this node),
    // own clip range and mask, reference file, state bits, user attributes and the
    // visibility condition.
    void copyFrom(TransformGroup& source);

    // Installed by the layer that keeps trigger callbacks; null uninstalls.
    static void setTriggerCallbackListener(TriggerCallbackListener* listener);

protected:
    // After the condition was set or removed: for subclasses that keep what culling reads.
    virtual void onVisibilityConditionChanged() {}

private:
    void refreshComponents()
    {
        if ((m_state & TransformComponentsStale) != 0)
            updateTransformComponents();
    }

    Vector3 m_translation;
    Vector3 m_rotation;
    Vector3 m_scale{1.0f, 1.0f, 1.0f};
    std::unique_ptr<VisibilityCondition> m_visibilityCondition;
};
