/*
 * Keeps the break settings of a prefractured mesh and copies them, with the geometry, into clones.
 */
#include "engine/scene/DestructionShape.h"

#include "engine/scene/DestructionGeometry.h"
#include "engine/entity/EntityClassId.h"

#include <cmath>

DestructionShape::DestructionShape(const char* name, Geometry* geometry) : BxShape(name, geometry)
{
    addClassId(EntityClassId::DestructionShape);
}

// An angle of pi/4 is stored as about 0.7071, the default. A larger angle gives a smaller cosine,
// so comparisons run the other way round.
void DestructionShape::setAngularBreakThreshold(float radians) { m_angularBreakThreshold = std::cos(radians); }

std::unique_ptr<BxShape> DestructionShape::clone(const char* name, TransformGroup* const* bones, uint32_t boneCount,
                                                 StreamQueue*)
{
    Geometry* geometry = getGeometry();
    // Only a destruction geometry is replaced; with another kind, or null, the clone is built on
    // the same pointer.
    if (auto* destruction = dynamic_cast<DestructionGeometry*>(geometry))
        geometry = new DestructionGeometry(destruction->getName(), destruction->getShared());
    auto copy = std::make_unique<DestructionShape>(name, geometry);
    copy->copyFrom(*this);
    copy->m_innerJointsBreakForce = m_innerJointsBreakForce;
    copy->m_innerJointsBreakTorque = m_innerJointsBreakTorque;
    copy->m_worldJointsBreakForce = m_worldJointsBreakForce;
    copy->m_worldJointsBreakTorque = m_worldJointsBreakTorque;
    copy->m_worldJointsYOffset = m_worldJointsYOffset;
    copy->m_breakThreshold = m_breakThreshold;
    copy->m_angularBreakThreshold = m_angularBreakThreshold;
    copy->m_renderUpdateThreshold = m_renderUpdateThreshold;
    copy->m_density = m_density;
    // The bones come from the caller, so the clone follows its own skeleton rather than this
    // shape's.
    if ((getShapeFlags() & FlagSkinning) != 0)
        copy->setSkinBones(bones, boneCount);
    return copy;
}
