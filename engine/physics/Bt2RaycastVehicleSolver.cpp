// The wheel rows inside the island solve: suspension, bump stop, lateral and longitudinal
// friction, the brake, and the tyre function that bounds the friction rows.
#include "engine/physics/Bt2PhysicsWorld.h"
#include "engine/physics/Bt2RaycastVehicle.h"

#include <BulletDynamics/ConstraintSolver/btSolverBody.h>

#include <algorithm>
#include <cmath>

namespace
{
// Part of the static limit: friction can hold at least a quarter of load times friction
// coefficient, even where the tyre function gives less. solveWheelForces applies it as a floor.
constexpr float DefaultStaticFriction = 0.25f;
// At rest the floor is 0.9. It falls linearly by 0.65 up to 0.05 of speed, where it meets the
// default 0.25 without a jump.
constexpr float StandstillStaticFriction = 0.9f;
constexpr float StandstillFrictionDrop = 0.65f;
constexpr float StandstillSpeed = 0.05f;
constexpr float LowForwardSpeed = 0.2f;
constexpr float LowSpeedSlipRatio = 0.2f;
constexpr float LowSpeedSlipTangent = 0.36f;
constexpr float LowLateralSpeed = 0.05f;
constexpr float MaxSlipTangent = 570.0f;
// Upper bound for the cosine between contact normal and suspension direction. The two normally
// oppose each other, so the cosine is near -1; the bound keeps its reciprocal within -10.
constexpr float MaxNormalToSuspension = -0.1f;
constexpr float MinBumpStopTravel = 0.001f;
constexpr float BumpStopZone = 0.07f;
// A length, unlike BumpStopZone, which is a fraction of the compression travel.
constexpr float BumpStopRowDistance = 0.04f;
constexpr float ZeroSlip = 1e-5f;
constexpr float MinShapedLoad = 0.02f;
constexpr float MinLateralStiffness = 0.2f;
constexpr float MinForceShare = 0.03f;
constexpr float TwoPi = 6.2831853f;

// The shared body of contact objects that have none in the solver's pool: it never moves
// and never takes an impulse, as the library applies none to a body without a rigid body.
btSolverBody makeFixedSolverBody()
{
    btSolverBody body;
    body.m_worldTransform.setIdentity();
    body.m_deltaLinearVelocity.setZero();
    body.m_deltaAngularVelocity.setZero();
    body.m_angularFactor.setValue(1, 1, 1);
    body.m_linearFactor.setValue(1, 1, 1);
    body.m_invMass.setZero();
    body.m_pushVelocity.setZero();
    body.m_turnVelocity.setZero();
    body.m_linearVelocity.setZero();
    body.m_angularVelocity.setZero();
    body.m_externalForceImpulse.setZero();
    body.m_externalTorqueImpulse.setZero();
    body.m_originalBody = nullptr;
    return body;
}

// One shared instance, so its address doubles as the mark for "not in this pool"; prepareSolve
// compares against it.
btSolverBody& fixedSolverBody()
{
    static btSolverBody body = makeFixedSolverBody();
    return body;
}

// The pool entry of an object, or the fixed body when the object has none.
btSolverBody* solverBodyOf(const btCollisionObject* object, btAlignedObjectArray<btSolverBody>& bodies)
{
    // The companion id is just an index the solver left on the object, so the entry is accepted
    // only if it points back to the same object. An id left from another solve then ends at the
    // fixed body.
    const int id = object != nullptr ? object->getCompanionId() : -1;
    if (id < 0 || id >= bodies.size() || bodies[id].m_originalBody != object)
        return &fixedSolverBody();
    return &bodies[id];
}

float invMassOf(const btSolverBody& body)
{
    return body.m_originalBody != nullptr ? body.m_originalBody->getInvMass() : 0.0f;
}

// Angular velocity change per unit of impulse for a given torque axis. It is zero for a body
// without a rigid body, which together with zero inverse mass makes that body immovable in the row
// masses.
btVector3 impulseComponent(const btSolverBody& body, const btVector3& torqueAxis)
{
    if (body.m_originalBody == nullptr)
        return btVector3(0, 0, 0);
    return body.m_originalBody->getAngularFactor() * (body.m_originalBody->getInvInertiaTensorWorld() * torqueAxis);
}

// Pending velocity change of a solver body along a row.
float deltaVelocity(const btSolverBody& body, const btVector3& direction, const btVector3& angular)
{
    // Covers just what the iterations have added so far. The velocity at the start of the solve is
    // already in the rows' right-hand sides, so counting it here would apply it twice.
    return direction.dot(body.m_deltaLinearVelocity) + angular.dot(body.m_deltaAngularVelocity);
}

// The same sum over the push velocities, the separate channel for position correction, so
// solvePositionIteration stays apart from the real velocities.
float pushVelocity(const btSolverBody& body, const btVector3& direction, const btVector3& angular)
{
    return direction.dot(body.m_pushVelocity) + angular.dot(body.m_turnVelocity);
}

void applyImpulse(btSolverBody& body, float invMass, const btVector3& direction, const btVector3& component,
                  float impulse)
{
    body.internalApplyImpulse(direction * invMass, component, impulse);
}

// Expects a non-negative value. A zero sign counts as positive, so the result keeps its size even
// when there is no direction.
float withSignOf(float value, float sign)
{
    return sign < 0.0f ? -value : value;
}
} // namespace

// Turns the two slips and the load into forces. For small slips they tend to cx * slipRatio and
// -cy * slipAngleTangent; for large ones their combined size saturates at friction times load.
// solveWheelForces takes absolute values and uses them as bounds for the rows, not as forces to
// apply.
void Bt2RaycastVehicle::evaluateTireFunction(const WheelInfo& wheel, float slipRatio, float slipAngleTangent,
                                             float load, float& longitudinalForce, float& lateralForce) const
{
    longitudinalForce = 0.0f;
    lateralForce = 0.0f;
    if (std::fabs(slipAngleTangent) <= ZeroSlip && std::fabs(slipRatio) <= ZeroSlip)
        return;
    const float cx = wheel.tireLongitudinalStiffness;
    const float cy0 = wheel.tireLateralStiffness;
    const float f0 = wheel.tireReferenceLoad;
    const float mu = wheel.tireFrictionCoefficient;
    // These divide below: a tyre without them has no grip rather than NaN forces.
    if (!(cx > 0.0f) || !(f0 > 0.0f) || !(mu > 0.0f))
        return;
    // Tiny loads are raised to 0.02 so that maxForce stays above zero for the division in sigma.
    // The negated comparison also sends a NaN load to that minimum.
    float f = load;
    if (!(f > MinShapedLoad))
        f = MinShapedLoad;
    else if (f < 1.0f)
        f = MinShapedLoad + (f - MinShapedLoad) / (1.0f - MinShapedLoad);
    const float h = f / f0;
    // The cubic equals 1 - (1 - h)^3: half the reference load gives 0.875 of the lateral
    // stiffness, the full reference load gives 1. Beyond that it would keep rising, hence the cap;
    // the lower bound leaves light wheels a fifth.
    const float cy = cy0 * std::max(std::min(h * h * h - 3.0f * h * h + 3.0f * h, 1.0f), MinLateralStiffness);
    const float maxForce = mu * f;
    const float sx = cx * slipRatio;
    const float sy = cy * slipAngleTangent;
    const float sigma = std::sqrt(sx * sx + sy * sy) / maxForce;
    float blend = 1.0f;
    // Weight of the lateral slip against the longitudinal one. It starts at cy / cx for sigma 0,
    // where the cosine is 1, and reaches 1 at two pi, where the cosine is -1, so it joins the
    // constant branch without a step.
    if (!(sigma > TwoPi))
        blend = ((cy / cx + 1.0f) - (1.0f - cy / cx) * std::cos(sigma * 0.5f)) * 0.5f;
    // Equals 1 - (1 - sigma / 3)^3: sigma 1.5 gives 0.875 and sigma 3 gives full friction. Past 3
    // the cubic would climb again, so the minimum holds it at 1.
    const float shape = std::min(sigma - sigma * sigma / 3.0f + sigma * sigma * sigma / 27.0f, 1.0f);
    const float magnitude =
        shape * maxForce / std::sqrt(slipRatio * slipRatio + blend * blend * slipAngleTangent * slipAngleTangent);
    const float minForce = MinForceShare * maxForce;
    const float fx = magnitude * slipRatio;
    const float fy = -blend * slipAngleTangent * magnitude;
    // Neither component falls below 3% of the maximum force. With pure lateral slip fx is 0 and
    // becomes plus that minimum, so the longitudinal row still has some room.
    longitudinalForce = std::fabs(fx) < minForce ? withSignOf(minForce, fx) : fx;
    lateralForce = std::fabs(fy) < minForce ? withSignOf(minForce, fy) : fy;
}

// Runs before the iterations. It resets the per-wheel solver data, advances the wheel spin, looks
// up the solver bodies and builds the rows. The stored body pointers point into the pool, so the
// pool must not be reallocated until finishSolve clears them.
void Bt2RaycastVehicle::prepareSolve(Bt2World*, btAlignedObjectArray<btSolverBody>& bodies,
                                     const btContactSolverInfo& info)
{
    // The same test opens each phase of the solve, so a sleeping vehicle skips them together and
    // keeps its last published wheel values.
    if (m_bodies[0]->getActivationState() == ISLAND_SLEEPING)
        return;
    const float dt = info.m_timeStep;
    for (int i = 0; i < m_wheels.size(); ++i) {
        WheelInfo& wheel = m_wheels[i];
        WheelSolverData& data = m_wheelSolverData[i];
        // The reset comes before the contact tests, so a wheel that leaves the loop early carries
        // no impulses or slips from the previous step.
        data.hasContact = false;
        data.wheelBody = nullptr;
        data.contactBody = nullptr;
        data.slipRatio = 0.0f;
        data.slipAngleTangent = 0.0f;
        data.staticFrictionFactor = DefaultStaticFriction;
        data.suspensionImpulse = 0.0f;
        data.bumpStopImpulse = 0.0f;
        data.bumpStopRhs = 0.0f;
        data.lateralImpulse = 0.0f;
        data.forwardImpulse = 0.0f;
        data.brakeChange = 0.0f;

        float spin = wheel.angularVelocity;
        // A negative driveWeight selects the wheels whose driveTorque is integrated right here.
        if (wheel.driveWeight < 0.0f)
            spin += dt * wheel.invInertia * wheel.driveTorque;
        // Friction is taken implicitly: dividing can slow the spin but not reverse it, however
        // large the coefficient. If dt * invInertia * axleFriction is 1, the speed halves.
        wheel.angularVelocity = spin / (1.0f + dt * wheel.invInertia * wheel.axleFriction);
        // Fully extended is the value for a wheel in the air; prepareWheelRows overwrites it on
        // contact.
        wheel.suspensionLength = wheel.restLength + wheel.extensionTravel;
        // The brake torque expressed as the largest change of wheel speed it can cause in this
        // step, the unit applyBrake works in.
        data.brakeLimit = dt * wheel.invInertia * wheel.brakeTorque;

        if (wheel.contactObject == nullptr || wheel.bodyIndex < 0 || m_bodies[wheel.bodyIndex] == nullptr)
            continue;
        btSolverBody* own = solverBodyOf(m_bodies[wheel.bodyIndex], bodies);
        // A wheel's body outside this solve (it cannot move here) gets no rows.
        if (own == &fixedSolverBody())
            continue;
        data.wheelBody = own;
        // The contact side may be the fixed body, as with static ground. The rows handle it like
        // any other, with zero inverse mass and no angular response.
        data.contactBody = solverBodyOf(wheel.contactObject, bodies);
        data.hasContact = true;
        prepareWheelRows(i, dt, info.m_erp2);
    }
    // Comes after the loop, when the wheel speeds already contain direct torque and axle friction.
    prepareMotor(dt);
}

// Builds suspension, bump stop, lateral and forward rows from the velocities at the start of the
// solve. Needs wheelBody and contactBody set. Rows measure wheel body minus contact body, and the
// iterations add impulses with opposite signs to the two.
void Bt2RaycastVehicle::prepareWheelRows(int index, float dt, float erp2)
{
    WheelInfo& wheel = m_wheels[index];
    WheelSolverData& data = m_wheelSolverData[index];
    const btSolverBody& body1 = *data.wheelBody;
    const btSolverBody& body2 = *data.contactBody;
    const btTransform& transform = body1.m_worldTransform;
    const btVector3 d = transform.getBasis() * wheel.suspensionDirection;
    const btVector3 c = transform * wheel.steeredConnectionPoint;
    const btVector3 a = transform.getBasis() * wheel.steeredAxle;
    const btVector3 rf = transform.getBasis() * wheel.steeredForcePoint;
    const btVector3& p = wheel.contactPoint;
    const btVector3& n = wheel.contactNormal;

    const float minLength = wheel.restLength - wheel.compressionTravel;
    // Spring length along the suspension direction: the distance from connection point to contact,
    // less the radius. A distance of 0.8 with radius 0.35 gives 0.45. The rows keep this unclamped
    // value, so compression beyond the stop stays visible to them.
    const float x = d.dot(p - c) - wheel.radius;
    wheel.suspensionLength = std::min(std::max(x, minLength), wheel.restLength + wheel.extensionTravel);

    data.relPos1 = p - transform.getOrigin();
    data.relPos2 = p - body2.m_worldTransform.getOrigin();
    data.invMass1 = invMassOf(body1);
    data.invMass2 = invMassOf(body2);
    const btVector3& r1 = data.relPos1;
    const btVector3& r2 = data.relPos2;

    // Suspension and bump stop.
    const float gamma = n.dot(d);
    // Converts speed along the normal into speed along the suspension. For a grazing normal with
    // cosine -0.05 the bound gives -10 instead of -20, so steep contacts don't blow the row up.
    const float kappa = 1.0f / std::min(gamma, MaxNormalToSuspension);
    data.normal = n;
    data.normalCosine = gamma;
    data.normalToSuspension = kappa;
    data.normalAngular1 = r1.cross(n);
    data.normalAngular2 = r2.cross(n);
    // Velocity is measured at the contact point, but the impulse turns the wheel's body about the
    // force point rf. Moving that point therefore changes how much the body rolls and pitches
    // without moving the contact.
    data.normalImpulse1 = impulseComponent(body1, rf.cross(n));
    data.normalImpulse2 = impulseComponent(body2, data.normalAngular2);
    // Inverse mass seen by the row: how much the contact point speeds up along the normal per unit
    // of impulse, from translation plus rotation.
    const float k1 = data.invMass1 + n.dot(data.normalImpulse1.cross(r1));
    const float k2 = data.invMass2 + n.dot(data.normalImpulse2.cross(r2));
    const float u1 = n.dot(body1.m_linearVelocity) + data.normalAngular1.dot(body1.m_angularVelocity);
    const float u2 = n.dot(body2.m_linearVelocity) + data.normalAngular2.dot(body2.m_angularVelocity);
    // Includes the step's outside forces such as gravity. The spring row has to counter these,
    // while the choice of damping below uses the speed without them.
    const float u1e =
        u1 + n.dot(body1.m_externalForceImpulse) + data.normalAngular1.dot(body1.m_externalTorqueImpulse);
    const float u2e =
        u2 + n.dot(body2.m_externalForceImpulse) + data.normalAngular2.dot(body2.m_externalTorqueImpulse);

    // Positive while the suspension compresses. With kappa -1 and a body sinking at u1 = -0.5 over
    // fixed ground, vs is 0.5.
    const float vs = kappa * u1 - kappa * u2;
    float damping = 0.0f;
    if (vs > 0.0f) {
        // Above the knee the damper force grows with the second coefficient, and dividing by vs
        // turns it back into one average coefficient. With knee 0.2, low 4000, high 2000 and vs
        // 0.4 the force is 800 + 400, so damping is 3000.
        const float knee = wheel.compressionKneeVelocity;
        damping = vs <= knee ? wheel.compressionDampingLow
                             : (knee * wheel.compressionDampingLow + (vs - knee) * wheel.compressionDampingHigh) / vs;
    } else {
        // Rebound speeds are negative, so this knee is a negative number on the same axis. A vs of
        // 0 then takes the low branch and is not divided by.
        const float knee = wheel.reboundKneeVelocity;
        damping = vs >= knee ? wheel.reboundDampingLow
                             : (knee * wheel.reboundDampingLow + (vs - knee) * wheel.reboundDampingHigh) / vs;
    }
    const float left = x - minLength;
    float stiffness = wheel.springStiffness;
    if (wheel.compressionTravel > MinBumpStopTravel && left < BumpStopZone * wheel.compressionTravel) {
        // Near the end of travel the spring stiffens, from factor 1 at the edge of the zone to 2
        // at the stop. Damping grows with the square root, at most about 1.41, which keeps the
        // ratio to critical damping unchanged.
        const float beta = 2.0f - std::max(left, 0.0f) / (BumpStopZone * wheel.compressionTravel);
        stiffness *= beta;
        damping *= std::sqrt(beta);
    }
    // Softness of the row, which makes the spring and damper implicit: it settles at the force for
    // the length at the end of the step. With dt 0.01, stiffness 30000, compression 0.1 and no
    // motion the impulse is -30, a force of 3000.
    const float mixing = 1.0f / (dt * (dt * stiffness + damping));
    if (std::isfinite(mixing)) {
        data.suspensionMass = 1.0f / (k1 + k2 + mixing);
        data.suspensionRhs =
            ((x - wheel.restLength) * dt * stiffness * mixing - (kappa * u1e - kappa * u2e)) * data.suspensionMass;
        data.suspensionMixing = mixing * data.suspensionMass;
    } else {
        // Neither spring nor damper: the row's limit, no impulse (not 0 times infinity).
        data.suspensionMass = 0.0f;
        data.suspensionRhs = 0.0f;
        data.suspensionMixing = 0.0f;
    }
    if (left < BumpStopRowDistance) {
        data.bumpStopMass = 1.0f / (k1 + k2);
        // Past the stop, left is negative and asks for a push outwards: left -0.01 with erp2 0.2
        // and dt 0.01 aims at a speed of -0.2 along the row. A positive left lets the gap close
        // that far before the row resists.
        data.bumpStopRhs = left * erp2 / dt * data.bumpStopMass;
    } else {
        data.bumpStopMass = 0.0f;
        data.bumpStopRhs = 0.0f;
    }

    // Friction directions and rows.
    const btVector3 f = a.cross(n).normalized();
    const btVector3 t = n.cross(f).normalized();
    // Fills one friction row for a direction and returns the sliding speed of the wheel's body
    // over the contact body along it, with the outside forces of this step included.
    auto buildRow = [&](const btVector3& dir, btVector3& angular1, btVector3& angular2, btVector3& impulse1,
                        btVector3& impulse2, float& inverseMass) {
        angular1 = r1.cross(dir);
        angular2 = r2.cross(dir);
        impulse1 = impulseComponent(body1, rf.cross(dir));
        impulse2 = impulseComponent(body2, angular2);
        inverseMass = data.invMass1 + dir.dot(impulse1.cross(r1)) + data.invMass2 + dir.dot(impulse2.cross(r2));
        return (body1.m_linearVelocity + body1.m_externalForceImpulse).dot(dir) +
               body1.m_angularVelocity.dot(angular1) -
               ((body2.m_linearVelocity + body2.m_externalForceImpulse).dot(dir) +
                body2.m_angularVelocity.dot(angular2));
    };
    data.lateralDir = t;
    float lateralInverse = 0.0f;
    const float vt = buildRow(t, data.lateralAngular1, data.lateralAngular2, data.lateralImpulse1,
                              data.lateralImpulse2, lateralInverse);
    data.lateralMass = 1.0f / lateralInverse;
    // Aims at stopping the sideways slide completely; the tyre limit in solveWheelForces decides
    // how much of that is granted.
    data.lateralRhs = data.lateralMass * -vt;
    data.forwardDir = f;
    float forwardInverse = 0.0f;
    const float vf = buildRow(f, data.forwardAngular1, data.forwardAngular2, data.forwardImpulse1,
                              data.forwardImpulse2, forwardInverse);
    // The forward row also turns the wheel, so the wheel's own inertia, seen at the radius, joins
    // the inverse mass. Without it the row would overshoot and fight the spin change in
    // solveLongitudinalRow.
    data.forwardMass = 1.0f / (forwardInverse + wheel.invInertia * wheel.radius * wheel.radius);
    data.forwardRhs = data.forwardMass * -vf;

    // Slips.
    const float forward = std::fabs(vf);
    const float lateral = std::fabs(vt);
    // Speed of the tyre surface counted in the direction of travel. It is negative when the wheel
    // turns against the motion.
    const float surface = vf >= 0.0f ? wheel.radius * wheel.angularVelocity : -wheel.radius * wheel.angularVelocity;
    // The first case also catches a forward speed of 0, so the division is not reached with it.
    float tangent = lateral >= MaxSlipTangent * forward ? withSignOf(MaxSlipTangent, vt) : vt / forward;
    float ratio = 0.0f;
    // Slip relative to the faster of the two speeds, between 0 and 1. Travel at 10 with surface 8
    // gives 0.2, and so does travel at 8 with surface 10. A locked or backwards turning wheel
    // gives 1, also at standstill.
    if (forward >= surface)
        ratio = surface <= 0.0f ? 1.0f : (forward - surface) / forward;
    else
        ratio = forward == 0.0f ? 1.0f : (surface - forward) / surface;
    const float towards = withSignOf(LowSpeedSlipTangent, tangent);
    // Slips become noise when the speed they are divided by nears zero, so they fade to fixed
    // values. At forward speed 0.1 a ratio of 1 becomes 0.2 + 0.5 * 0.8 = 0.6; at rest it is 0.2.
    if (forward < LowForwardSpeed) {
        const float phi = forward / LowForwardSpeed;
        ratio = LowSpeedSlipRatio + phi * (ratio - LowSpeedSlipRatio);
        tangent = towards + phi * (tangent - towards);
    } else if (lateral < LowLateralSpeed) {
        // When rolling nearly straight, the tangent is pulled towards 0.36 in size, so the lateral
        // limit does not collapse just because there is no sideways slip yet.
        tangent = towards + (lateral / LowLateralSpeed) * (tangent - towards);
    }
    data.slipRatio = ratio;
    data.slipAngleTangent = tangent;
    const float q = std::max(forward, lateral);
    if (q < StandstillSpeed)
        data.staticFrictionFactor = StandstillStaticFriction - StandstillFrictionDrop * q / StandstillSpeed;
}

// Brakes the wheel towards zero spin within a total budget for the step. brakeChange holds what
// the brake has added so far, so repeated calls over the iterations correct that total instead of
// braking again.
void Bt2RaycastVehicle::applyBrake(int index, float limit)
{
    if (limit == 0.0f)
        return;
    WheelInfo& wheel = m_wheels[index];
    WheelSolverData& data = m_wheelSolverData[index];
    // The total change that would leave the wheel at rest. With limit 2 and speed 5, x is -5, so
    // the brake takes 2 and leaves 3. If a later iteration brings the speed to -1, x is -1, and
    // the brake gives back part and stops the wheel.
    const float x = data.brakeChange - wheel.angularVelocity;
    if (x > limit || x < -limit) {
        const float change = x > 0.0f ? limit : -limit;
        wheel.angularVelocity += change - data.brakeChange;
        data.brakeChange = change;
    } else {
        data.brakeChange = x;
        wheel.angularVelocity = 0.0f;
    }
}

// Couples wheel spin and vehicle motion through the contact: it drives the tyre surface and the
// ground towards equal speed within the limit. Needs a wheel with contact, since both body
// pointers are dereferenced.
void Bt2RaycastVehicle::solveLongitudinalRow(int index, float limit)
{
    WheelInfo& wheel = m_wheels[index];
    WheelSolverData& data = m_wheelSolverData[index];
    btSolverBody& body1 = *data.wheelBody;
    btSolverBody& body2 = *data.contactBody;
    const float relative = deltaVelocity(body1, data.forwardDir, data.forwardAngular1) -
                           deltaVelocity(body2, data.forwardDir, data.forwardAngular2);
    float delta = data.forwardRhs + data.forwardMass * (wheel.radius * wheel.angularVelocity - relative);
    // The clamp applies to the accumulated impulse, not to the single change. With 3 applied, 4
    // more wanted and limit 5, the change is 2; a smaller limit in a later iteration takes impulse
    // back.
    const float sum = std::min(std::max(data.forwardImpulse + delta, -limit), limit);
    delta = sum - data.forwardImpulse;
    data.forwardImpulse = sum;
    // The reaction on the wheel: what pushes the vehicle forward slows the spin. The next
    // iteration reads the new speed.
    wheel.angularVelocity -= wheel.radius * delta * wheel.invInertia;
    applyImpulse(body1, data.invMass1, data.forwardDir, data.forwardImpulse1, delta);
    applyImpulse(body2, data.invMass2, data.forwardDir, data.forwardImpulse2, -delta);
}

// One velocity iteration. Suspension goes first because its impulse gives the load that bounds
// friction; the lateral rows follow, and the forward limits are handed to the drivetrain at the
// end.
void Bt2RaycastVehicle::solveWheelForces(Bt2World* world, btAlignedObjectArray<btSolverBody>&, btScalar timeStep)
{
    if (m_bodies[0]->getActivationState() == ISLAND_SLEEPING)
        return;
    const float dt = timeStep;
    const btVector3 gravity = world != nullptr ? world->getGravity() : btVector3(0, 0, 0);
    // A fixed array, so the number of wheels must not exceed MaxWheels. Wheels without contact or
    // load keep the limit 0.
    float limits[MaxWheels];
    for (int i = 0; i < m_wheels.size(); ++i) {
        limits[i] = 0.0f;
        const WheelInfo& wheel = m_wheels[i];
        WheelSolverData& data = m_wheelSolverData[i];
        if (!data.hasContact) {
            applyBrake(i, data.brakeLimit);
            continue;
        }
        btSolverBody& body1 = *data.wheelBody;
        btSolverBody& body2 = *data.contactBody;
        const btVector3& n = data.normal;
        const float relative =
            deltaVelocity(body1, n, data.normalAngular1) - deltaVelocity(body2, n, data.normalAngular2);
        float delta = data.suspensionRhs - data.suspensionMixing * data.suspensionImpulse -
                      data.suspensionMass * data.normalToSuspension * relative;
        // The accumulated impulse stays at or below zero, so the suspension pushes but cannot pull
        // the vehicle to the ground. Multiplied by the negative normalCosine it becomes a push
        // along the normal.
        const float sum = std::min(data.suspensionImpulse + delta, 0.0f);
        delta = sum - data.suspensionImpulse;
        data.suspensionImpulse = sum;
        applyImpulse(body1, data.invMass1, n, data.normalImpulse1, delta * data.normalCosine);
        applyImpulse(body2, data.invMass2, n, data.normalImpulse2, -delta * data.normalCosine);

        // Suspension force along the normal plus the wheel's own weight on the surface. An impulse
        // of -30 with cosine -1 and dt 0.01 gives 3000; a wheel of mass 20 under gravity 9.8 adds
        // 196. Gravity pointing away from the surface adds nothing.
        const float load = data.suspensionImpulse * data.normalCosine / dt - wheel.mass * std::min(n.dot(gravity), 0.0f);
        if (!(load > 0.0f)) {
            applyBrake(i, data.brakeLimit);
            continue;
        }
        float fx = 0.0f;
        float fy = 0.0f;
        evaluateTireFunction(wheel, data.slipRatio, data.slipAngleTangent, load, fx, fy);
        const float floor = data.staticFrictionFactor * load * wheel.tireFrictionCoefficient;
        // The limits are impulses for the whole step, hence the factor dt. The floor lets a slow
        // or standing wheel hold more than its slip alone would allow.
        limits[i] = std::max(std::fabs(fx), floor) * dt;
        const float lateralLimit = std::max(std::fabs(fy), floor) * dt;
        const float lateralRelative = deltaVelocity(body1, data.lateralDir, data.lateralAngular1) -
                                      deltaVelocity(body2, data.lateralDir, data.lateralAngular2);
        float lateralDelta = data.lateralRhs - data.lateralMass * lateralRelative;
        const float lateralSum =
            std::min(std::max(data.lateralImpulse + lateralDelta, -lateralLimit), lateralLimit);
        lateralDelta = lateralSum - data.lateralImpulse;
        data.lateralImpulse = lateralSum;
        applyImpulse(body1, data.invMass1, data.lateralDir, data.lateralImpulse1, lateralDelta);
        applyImpulse(body2, data.invMass2, data.lateralDir, data.lateralImpulse2, -lateralDelta);
    }
    // Needs the limits of the whole vehicle, so it stands after the loop.
    solveDrivetrain(limits, dt);
}

// Resolves bump stop penetration through the push velocities, which correct the position but don't
// end up as speed, so a car pressed into its stops isn't thrown upwards.
void Bt2RaycastVehicle::solvePositionIteration(Bt2World*, btAlignedObjectArray<btSolverBody>&, btScalar)
{
    if (m_bodies[0]->getActivationState() == ISLAND_SLEEPING)
        return;
    for (int i = 0; i < m_wheels.size(); ++i) {
        WheelSolverData& data = m_wheelSolverData[i];
        // A zero right-hand side stands for a wheel out of reach of its stop; prepareWheelRows
        // leaves it so.
        if (!data.hasContact || data.bumpStopRhs == 0.0f)
            continue;
        btSolverBody& body1 = *data.wheelBody;
        btSolverBody& body2 = *data.contactBody;
        const btVector3& n = data.normal;
        const float relative =
            pushVelocity(body1, n, data.normalAngular1) - pushVelocity(body2, n, data.normalAngular2);
        float delta = data.bumpStopRhs - data.bumpStopMass * data.normalToSuspension * relative;
        const float sum = std::min(data.bumpStopImpulse + delta, 0.0f);
        delta = sum - data.bumpStopImpulse;
        data.bumpStopImpulse = sum;
        const float impulse = delta * data.normalCosine;
        body1.internalApplyPushImpulse(n * data.invMass1, data.normalImpulse1, impulse);
        body2.internalApplyPushImpulse(n * data.invMass2, data.normalImpulse2, -impulse);
    }
}

// Publishes the results to the wheels and drops the pool pointers, which are meaningless once this
// solve is over.
void Bt2RaycastVehicle::finishSolve(Bt2World*, btAlignedObjectArray<btSolverBody>&, btScalar timeStep)
{
    if (m_bodies[0]->getActivationState() == ISLAND_SLEEPING)
        return;
    const float dt = timeStep;
    for (int i = 0; i < m_wheels.size(); ++i) {
        WheelInfo& wheel = m_wheels[i];
        WheelSolverData& data = m_wheelSolverData[i];
        // One correction in either direction is enough while a wheel turns less than a full
        // revolution per step: 6.2 + 0.3 wraps to about 0.217.
        wheel.rotationAngle += wheel.angularVelocity * dt;
        if (wheel.rotationAngle > TwoPi)
            wheel.rotationAngle -= TwoPi;
        if (wheel.rotationAngle < 0.0f)
            wheel.rotationAngle += TwoPi;
        // Back from impulse to force, with the sign turned so that a compressed spring reports a
        // positive number: -30 over 0.01 becomes 3000.
        wheel.suspensionForce = -data.suspensionImpulse / dt;
        wheel.slipAngleTangent = data.slipAngleTangent;
        wheel.slipRatio = data.slipRatio;
        data.wheelBody = nullptr;
        data.contactBody = nullptr;
        data.hasContact = false;
    }
    // Running totals over the solves; nothing here resets them.
    appliedSpeedGainSum += appliedSpeedGain;
    availableSpeedGainSum += availableSpeedGain;
}
