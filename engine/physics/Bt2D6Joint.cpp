/*
 * Turns the relative pose of two rigid bodies into solver rows that hold, limit or drive three
 * offsets and three angles. getInfo1 recomputes the frames, offsets, angles and limit states from
 * the bodies and counts the rows; getInfo2 then writes those rows from the cached results. So
 * getInfo1 must run first, and limits and motor switches must not change between the two, or the
 * row count no longer fits. The limit states 0, 3 and 4 set by testLimit steer both the counting
 * and the writing.
 */
#include "engine/physics/Bt2D6Joint.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float Pi = 3.14159265358979f;
constexpr float TwoPi = 6.28318530717959f;
// Bullet gives static bodies an inverse mass of 0, so an inverse mass below this counts as static.
constexpr float StaticInverseMass = 1.1920929e-7f;

// Adds or subtracts 2 pi once, into [-pi, pi] for values within one turn of it.
float wrap(float v)
{
    if (v < -Pi)
        return v + TwoPi;
    if (v > Pi)
        return v - TwoPi;
    return v;
}

// Moves an angle by a turn toward its range when that brings it closer (the hinge rule).
float adjustToRange(float angle, float lo, float hi)
{
    // Free axes (lo > hi) and locked ones (lo == hi) keep their angle as it is.
    if (!(lo < hi))
        return angle;
    // With the range [3.0, 3.3] and angle -3.1, the wrapped distances are about 0.18 to lo and
    // 0.12 to hi. The upper end is nearer, so the angle becomes about 3.18, which lies inside the
    // range.
    if (angle < lo)
        return std::fabs(wrap(lo - angle)) < std::fabs(wrap(hi - angle)) ? angle : angle + TwoPi;
    if (angle > hi)
        return std::fabs(wrap(angle - lo)) < std::fabs(wrap(angle - hi)) ? angle - TwoPi : angle;
    return angle;
}

// How far v lies outside [lo, hi], never negative. A free axis (lo > hi) gives 0, so it has no say
// when two readings of the angles are compared.
float violation(float v, float lo, float hi)
{
    if (!(lo <= hi))
        return 0.0f;
    if (v > hi)
        return v - hi;
    if (v < lo)
        return lo - v;
    return 0.0f;
}

// Sets the state that the row code switches on: 0 free, 3 locked, 4 limited. State 4 applies
// inside the range too: v = 0.2 in [0, 1] gives error 0.2 and errorHi -0.8, so a negative error or
// a positive errorHi means the limit is passed. errorHi is written in state 4 alone and is stale
// otherwise.
void testLimit(float v, float lo, float hi, float& error, float& errorHi, uint32_t& limit)
{
    if (lo > hi) {
        limit = 0;
        error = 0.0f;
    } else if (lo == hi) {
        error = v - lo;
        limit = 3;
    } else {
        error = v - lo;
        errorHi = v - hi;
        limit = 4;
    }
}

// A degenerate frame (zero scale) gives zero axes, whose rows then carry no weight.
btVector3 normalizedOrZero(const btVector3& v)
{
    const btScalar length = v.length();
    return length > 1e-12f ? v / length : btVector3(0.0f, 0.0f, 0.0f);
}

// Reads the errors by their state, since errorHi means something in state 4 only. A free axis is
// never violated.
bool isViolated(const Bt2D6Joint::AngularLimit& limit)
{
    const float t = Bt2D6Joint::RotationViolationThreshold;
    if (limit.currentLimit == 3)
        return std::fabs(limit.currentLimitError) > t;
    if (limit.currentLimit == 4)
        return limit.currentLimitError < -t || limit.currentLimitErrorHi > t;
    return false;
}
} // namespace

Bt2D6Joint::Bt2D6Joint(btRigidBody& bodyA, btRigidBody& bodyB, const btTransform& frameA, const btTransform& frameB)
    : btTypedConstraint(static_cast<btTypedConstraintType>(ConstraintType), bodyA, bodyB), frameInA(frameA),
      frameInB(frameB)
{
    // The limits still hold their defaults here, translation locked and rotation free, so the
    // limit states found now last only until getInfo1 computes them again.
    calculateTransforms(bodyA.getCenterOfMassTransform(), bodyB.getCenterOfMassTransform());
}

void Bt2D6Joint::calculateTransforms(const btTransform& transformA, const btTransform& transformB)
{
    calculatedTransformA = transformA * frameInA;
    calculatedTransformB = transformB * frameInB;
    const btVector3& a = calculatedTransformA.getOrigin();
    const btVector3& b = calculatedTransformB.getOrigin();
    const btMatrix3x3 toA = calculatedTransformA.getBasis().transpose();
    // The offset of B's origin from A's, measured along frame A's axes.
    btVector3 d = toA * (b - a);
    // Both anchors move along their own frame's x axis, so turning one frame against the other
    // changes the x and y offsets. The z offset keeps its unshifted value, and jacobian picks its
    // anchor by the same split.
    if (zRotationXOffset != 0.0f) {
        anchorA = a + zRotationXOffset * calculatedTransformA.getBasis().getColumn(0);
        anchorB = b + zRotationXOffset * calculatedTransformB.getBasis().getColumn(0);
        const btVector3 shifted = toA * (anchorB - anchorA);
        d.setX(shifted.x());
        d.setY(shifted.y());
    }
    for (int i = 0; i < 3; ++i) {
        linear.currentLinearDiff[i] = d[i];
        testLimit(d[i], linear.lowerLimit[i], linear.upperLimit[i], linear.currentLimitError[i],
                  linear.currentLimitErrorHi[i], linear.currentLimit[i]);
    }
    calculateAngles();
    const float inverseA = getRigidBodyA().getInvMass();
    const float inverseB = getRigidBodyB().getInvMass();
    hasStaticBody = inverseA < StaticInverseMass || inverseB < StaticInverseMass;
    const float sum = inverseA + inverseB;
    // Each body's share grows as its own inverse mass shrinks: a static A with a moving B gives
    // factA = 1 and factB = 0. Two static bodies have a sum of 0 and get half each, which avoids
    // the division.
    factA = sum > 0.0f ? inverseB / sum : 0.5f;
    factB = 1.0f - factA;
}

void Bt2D6Joint::calculateAngles()
{
    const btMatrix3x3& basisA = calculatedTransformA.getBasis();
    const btMatrix3x3& basisB = calculatedTransformB.getBasis();
    // Frame B's axes expressed in frame A, so r[2][0] is the dot product of A's z axis and B's x
    // axis.
    const btMatrix3x3 r = basisA.transpose() * basisB;
    const btVector3 u0 = basisB.getColumn(0);
    float angle[3];
    btVector3 axis[3];
    const float r20 = r[2][0];
    const bool xyz = r20 > -SingularityBound && r20 < SingularityBound;
    if (xyz) {
        angle[0] = std::atan2(-r[2][1], r[2][2]);
        angle[1] = std::asin(std::clamp(r20, -1.0f, 1.0f));
        angle[2] = std::atan2(-r[1][0], r[0][0]);
        // The middle axis is perpendicular to A's z and B's x, and the other two are built from
        // it. With aligned frames this yields x, y and z.
        const btVector3 u2 = basisA.getColumn(2);
        axis[1] = u2.cross(u0);
        axis[0] = axis[1].cross(u2);
        axis[2] = u0.cross(axis[1]);
    } else {
        const float r10 = r[1][0];
        // For pure rotations this holds whenever the branch is reached: |r20| of at least 0.995
        // leaves at most about 0.1 for |r10|. The cases below keep the angles defined for other
        // matrices.
        if (r10 > -1.0f && r10 < 1.0f) {
            angle[0] = std::atan2(r[1][2], r[1][1]);
            angle[1] = std::atan2(r[2][0], r[0][0]);
            angle[2] = std::asin(std::clamp(-r10, -1.0f, 1.0f));
        } else if (r10 <= -1.0f) {
            angle[0] = -std::atan2(-r[0][2], r[2][2]);
            angle[1] = 0.0f;
            angle[2] = Pi / 2.0f;
        } else {
            angle[0] = std::atan2(-r[0][2], r[2][2]);
            angle[1] = 0.0f;
            angle[2] = -Pi / 2.0f;
        }
        const btVector3 u1 = basisA.getColumn(1);
        axis[2] = u0.cross(u1);
        axis[0] = u1.cross(axis[2]);
        axis[1] = axis[2].cross(u0);
    }
    // The cross products shorten as the middle angle grows, so they are brought to unit length
    // before they serve as row directions.
    for (int i = 0; i < 3; ++i) {
        calculatedAxis[i] = normalizedOrZero(axis[i]);
        angle[i] = adjustToRange(angle[i], angular[i].loLimit, angular[i].hiLimit);
    }
    if (xyz) {
        // The same rotation read the other way round; it wins when it sits closer to the limits.
        float second[3] = {wrap(angle[0] + Pi), wrap(Pi - angle[1]), wrap(angle[2] + Pi)};
        // With angles 0 and 2 at 3.1 and limited to [-0.5, 0.5], and angle 1 free, the first
        // reading violates by 5.2 in total. The second puts both near -0.04 and violates by 0, so
        // it wins. A tie keeps the first reading.
        float firstViolation = 0.0f;
        float secondViolation = 0.0f;
        for (int i = 0; i < 3; ++i) {
            second[i] = adjustToRange(second[i], angular[i].loLimit, angular[i].hiLimit);
            firstViolation += violation(angle[i], angular[i].loLimit, angular[i].hiLimit);
            secondViolation += violation(second[i], angular[i].loLimit, angular[i].hiLimit);
        }
        if (secondViolation < firstViolation) {
            std::copy(second, second + 3, angle);
            // The second reading has pi minus the middle angle, which falls as the first one
            // rises, so its axis must point the other way.
            calculatedAxis[1] = -calculatedAxis[1];
        }
    }
    for (int i = 0; i < 3; ++i) {
        AngularLimit& limit = angular[i];
        limit.currentPosition = angle[i];
        testLimit(angle[i], limit.loLimit, limit.hiLimit, limit.currentLimitError, limit.currentLimitErrorHi,
                  limit.currentLimit);
    }
}

// A limited axis needs one row for each end, a locked axis a single two-sided row, and a motor one
// more; limited and driven makes 3. limitMotorRows must add exactly as many.
int Bt2D6Joint::rowsOf(uint32_t currentLimit, bool motor)
{
    const int limitRows = currentLimit == 4 ? 2 : (currentLimit == 3 ? 1 : 0);
    return limitRows + (motor ? 1 : 0);
}

void Bt2D6Joint::getInfo1(btConstraintInfo1* info)
{
    // The bodies have moved since the last step, so the limit states must be fresh before they
    // decide the row count.
    calculateTransforms(getRigidBodyA().getCenterOfMassTransform(), getRigidBodyB().getCenterOfMassTransform());
    int rows = 0;
    for (int i = 0; i < 3; ++i) {
        rows += rowsOf(linear.currentLimit[i], linear.enableMotor[i]);
        rows += rowsOf(angular[i].currentLimit, angular[i].enableMotor);
    }
    info->m_numConstraintRows = rows;
    info->nub = 0;
}

void Bt2D6Joint::getInfo2(btConstraintInfo2* info)
{
    int row = 0;
    for (int i = 0; i < 3; ++i) {
        AngularLimit& limit = angular[i];
        if (limit.currentLimit == 0 && !limit.enableMotor)
            continue;
        // Without the flag that setParam sets, the field is overwritten from info, so a value
        // written straight into stopCFM or stopERP does not last.
        if ((flags & stopCfmBit(3 + i)) == 0)
            limit.stopCFM = info->cfm[0];
        if ((flags & stopErpBit(3 + i)) == 0)
            limit.stopERP = info->erp;
        row += limitMotorRows(limit, info, row, calculatedAxis[i], true, true, -1);
    }
    for (int i = 0; i < 3; ++i) {
        if (linear.currentLimit[i] == 0 && !linear.enableMotor[i])
            continue;
        // The per-axis arrays are gathered into one record so that translation and rotation share
        // limitMotorRows. It is a copy, so the linear fields stay unchanged.
        AngularLimit limit;
        limit.loLimit = linear.lowerLimit[i];
        limit.hiLimit = linear.upperLimit[i];
        limit.bounce = linear.bounce[i];
        limit.maxLimitImpulse = linear.maxLimitImpulse[i];
        limit.currentPosition = linear.currentLinearDiff[i];
        limit.currentLimit = linear.currentLimit[i];
        limit.currentLimitError = linear.currentLimitError[i];
        limit.currentLimitErrorHi = linear.currentLimitErrorHi[i];
        limit.stopCFM = (flags & stopCfmBit(i)) != 0 ? linear.stopCFM[i] : info->cfm[0];
        limit.stopERP = (flags & stopErpBit(i)) != 0 ? linear.stopERP[i] : info->erp;
        limit.motorERP = linear.motorERP[i];
        limit.motorCFM = linear.motorCFM[i];
        limit.enableMotor = linear.enableMotor[i];
        limit.servoMotor = linear.servoMotor[i];
        limit.servoTarget = linear.servoTarget[i];
        limit.targetVelocity = linear.targetVelocity[i];
        limit.maxMotorForce = linear.maxMotorForce[i];
        // A force along axis i can turn the body about the other two axes. Only when both of those
        // are already past their limits is turning ruled out.
        const bool rotationAllowed = !(isViolated(angular[(i + 1) % 3]) && isViolated(angular[(i + 2) % 3]));
        row += limitMotorRows(limit, info, row, calculatedTransformA.getBasis().getColumn(i), false, rotationAllowed, i);
    }
}

int Bt2D6Joint::limitMotorRows(const AngularLimit& limit, btConstraintInfo2* info, int row, const btVector3& axis,
                               bool rotational, bool rotationAllowed, int linearAxis)
{
    // Offsets grow when B moves along the axis relative to A, angles when A turns about it
    // relative to B. Row velocities are A minus B in both cases, hence the opposite signs.
    const float s = rotational ? -1.0f : 1.0f;
    const float fps = info->fps;
    int srow = row * info->rowskip;
    int count = 0;
    const btRigidBody& bodyA = getRigidBodyA();
    const btRigidBody& bodyB = getRigidBodyB();
    const float v = rotational ? bodyA.getAngularVelocity().dot(axis) - bodyB.getAngularVelocity().dot(axis)
                               : bodyA.getLinearVelocity().dot(axis) - bodyB.getLinearVelocity().dot(axis);
    const float bounded = limit.maxLimitImpulse;
    // Writes one row and steps on by rowskip, so successive calls fill successive rows.
    const auto addRow = [&](float error, float lower, float upper, float cfm) {
        jacobian(info, srow, axis, rotational, rotationAllowed, linearAxis, limit.currentLimitError);
        info->m_constraintError[srow] = error;
        info->m_lowerLimit[srow] = lower;
        info->m_upperLimit[srow] = upper;
        info->cfm[srow] = cfm;
        srow += info->rowskip;
        ++count;
    };
    if (limit.currentLimit == 4) {
        // The target speed removes the stopERP share of the error in one step: 60 steps per
        // second, 0.2 and an error of -0.05 give -0.6 on a linear axis. Inside the range the sign
        // flips, and the row only brakes an approach faster than the remaining gap allows.
        float e = fps * limit.stopERP * limit.currentLimitError * s;
        const float bounceError = -limit.bounce * v;
        if (rotational) {
            if (e - v * limit.stopERP > 0.0f && bounceError > e)
                e = bounceError;
            addRow(e, 0.0f, bounded, limit.stopCFM);
        } else {
            // True when this step's motion would carry the offset past the lower limit. With
            // bounce 0.5, v = 2, a gap of 0.01, 60 steps and stopERP 0.2, e is 0.12 and the
            // rebound speed -1 replaces it.
            if (e - v * limit.stopERP < 0.0f && bounceError < e)
                e = bounceError;
            // The one-sided bounds let the row push away from the limit but never pull toward it.
            // The upper limit and the rotational rows mirror them.
            addRow(e, -bounded, 0.0f, limit.stopCFM);
        }
        float eHi = fps * limit.stopERP * limit.currentLimitErrorHi * s;
        if (rotational) {
            if (eHi - v * limit.stopERP < 0.0f && bounceError < eHi)
                eHi = bounceError;
            addRow(eHi, -bounded, 0.0f, limit.stopCFM);
        } else {
            if (eHi - v * limit.stopERP > 0.0f && bounceError > eHi)
                eHi = bounceError;
            addRow(eHi, 0.0f, bounded, limit.stopCFM);
        }
    } else if (limit.currentLimit == 3) {
        // A locked axis may push both ways, up to the impulse bound, and has no bounce.
        addRow(fps * limit.stopERP * limit.currentLimitError * s, -bounded, bounded, limit.stopCFM);
    }
    if (limit.enableMotor) {
        // Solver bounds are impulses per step, so the force is multiplied by the step length,
        // which is 1 / fps.
        const float motorBound = limit.maxMotorForce / fps;
        const float timeFactor = fps * limit.motorERP;
        float e = 0.0f;
        if (!limit.servoMotor) {
            // The factor is 1 on a free axis and 0 on a locked one, and shrinks near the limit
            // being approached, so the motor does not drive through it.
            const float f = getMotorFactor(limit.currentPosition, limit.loLimit, limit.hiLimit, -s * limit.targetVelocity,
                                           timeFactor);
            e = f * limit.targetVelocity;
        } else {
            // A servo works from the distance to its target and ignores targetVelocity. At the
            // target e stays 0, and the row still resists motion up to motorBound.
            const float err = limit.currentPosition - limit.servoTarget;
            if (err != 0.0f) {
                float lo = limit.loLimit;
                float hi = limit.hiLimit;
                if (lo > hi) {
                    lo = err > 0.0f ? limit.servoTarget : -Unbounded;
                    hi = err > 0.0f ? Unbounded : limit.servoTarget;
                } else {
                    if (err > 0.0f && limit.servoTarget > lo)
                        lo = limit.servoTarget;
                    if (err < 0.0f && limit.servoTarget < hi)
                        hi = limit.servoTarget;
                }
                const float f = getMotorFactor(limit.currentPosition, lo, hi, err * timeFactor, timeFactor);
                // On a free axis f is 1, so the row asks for the motorERP share of the distance in
                // one step: 0.01 off at 60 steps and 0.9 gives a speed of 0.54 toward the target.
                e = s * err * f * timeFactor;
            }
        }
        addRow(e, -motorBound, motorBound, limit.motorCFM);
    }
    return count;
}

void Bt2D6Joint::jacobian(btConstraintInfo2* info, int srow, const btVector3& n, bool rotational,
                          bool rotationAllowed, int linearAxis, float limitError)
{
    btScalar* j1 = rotational ? info->m_J1angularAxis : info->m_J1linearAxis;
    btScalar* j2 = rotational ? info->m_J2angularAxis : info->m_J2linearAxis;
    for (int k = 0; k < 3; ++k) {
        j1[srow + k] = n[k];
        j2[srow + k] = -n[k];
    }
    // A pure rotation row has no linear part; those entries stay as Bullet cleared them.
    if (rotational)
        return;
    // The lever arms of both bodies reach frame B's anchor.
    const btVector3 p =
        zRotationXOffset != 0.0f && linearAxis < 2 ? anchorB : calculatedTransformB.getOrigin();
    const btVector3 relA = p - getRigidBodyA().getCenterOfMassPosition();
    const btVector3 relB = p - getRigidBodyB().getCenterOfMassPosition();
    const btVector3 projA = n * n.dot(relA);
    const btVector3 projB = n * n.dot(relB);
    // Only the part of a lever arm perpendicular to the axis produces torque.
    const btVector3 orthoA = relA - projA;
    const btVector3 orthoB = relB - projB;
    // currentLimitError is measured from the lower limit, so this is the lower limit itself on a
    // limited or locked axis, and the current offset on a free one.
    const float desired = linear.currentLinearDiff[linearAxis] - limitError;
    const btVector3 total = projA + n * desired - projB;
    btVector3 tA = (orthoA + total * factA).cross(n);
    btVector3 tB = (orthoB - total * factB).cross(n);
    // Beside a static body the moving one has a factor of 0, so its angular part vanishes and the
    // row shifts it without turning it further past its angular limits.
    if (hasStaticBody && !rotationAllowed) {
        tA *= factA;
        tB *= factB;
    }
    for (int k = 0; k < 3; ++k) {
        info->m_J1angularAxis[srow + k] = tA[k];
        info->m_J2angularAxis[srow + k] = -tB[k];
    }
}

void Bt2D6Joint::setParam(int num, btScalar value, int axis)
{
    // The default axis of -1 ends here too, so a call without an axis changes nothing.
    if (axis < 0 || axis > 5)
        return;
    if (num == BT_CONSTRAINT_STOP_ERP) {
        if (axis < 3)
            linear.stopERP[axis] = value;
        else
            angular[axis - 3].stopERP = value;
        // The flag makes getInfo2 keep this value. Axis 4, for instance, is angular[1] and sets
        // bit 9 here, or bit 8 for the CFM.
        flags |= stopErpBit(static_cast<uint32_t>(axis));
    } else if (num == BT_CONSTRAINT_STOP_CFM) {
        if (axis < 3)
            linear.stopCFM[axis] = value;
        else
            angular[axis - 3].stopCFM = value;
        flags |= stopCfmBit(static_cast<uint32_t>(axis));
    }
}

// Returns the stored field whether or not its flag is set; for an unflagged rotation axis that is
// what getInfo2 last took from info. Other parameters and axes give 0.
btScalar Bt2D6Joint::getParam(int num, int axis) const
{
    if (axis < 0 || axis > 5)
        return 0.0f;
    if (num == BT_CONSTRAINT_STOP_ERP)
        return axis < 3 ? linear.stopERP[axis] : angular[axis - 3].stopERP;
    if (num == BT_CONSTRAINT_STOP_CFM)
        return axis < 3 ? linear.stopCFM[axis] : angular[axis - 3].stopCFM;
    return 0.0f;
}
