// The motor, its continuously variable transmission and the differentials that split its
// torque between the driven wheels, coupled to the wheels' spins each solver iteration.
#include "engine/physics/Bt2RaycastVehicle.h"

#include "base/log/LogManager.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Turns throttle and a torque curve into wheel spin through a tree of differentials, with wheels
// as leaves and the last differential added as root. Shaft speed is a weighted mean of the wheels'
// rim speeds, so a ratio here is motor speed per unit of ground speed. prepareMotor must run
// before the solver iterations: it sets the speed targets and the speed gain the free torque
// allows. solveDrivetrain spends that gain, with appliedSpeedGain carrying the used part across
// passes and calls. Each pass picks a ratio, exchanges one impulse, then runs brakes and tyre
// rows, whose effect the next pass reads.
constexpr float MinPowerTorqueStep = 1e-4f;
constexpr float OpenDifferentialSpeed = 0.01f;
constexpr float OppositeSpinShare = 0.001f;
constexpr float FullLockRange = 0.3f;
constexpr float MinSplit = 1e-4f;
constexpr int CouplingPasses = 8;
constexpr float MinShaftSpeed = 1e-5f;
constexpr float MinGroundTarget = 1e-4f;
constexpr float TargetTolerance = 5e-4f;
constexpr float HalfThrottleTolerance = 1e-5f;
constexpr float LowThrottleTolerance = 1e-4f;
constexpr float HalfThrottle = 0.5f;
constexpr float LowThrottle = 0.1f;

// When low lies above high the result is high. solveDrivetrain relies on this in neutral, where a
// range of 12.3 to 0 gives ratio 0. NaN passes through.
float clampTo(float value, float low, float high)
{
    return std::min(std::max(value, low), high);
}

// The first weight's part of both. The early zero also covers two zero weights, as with a split of
// 1 under full lock, where 0 / 0 would give NaN.
float split(float x, float y)
{
    return x < MinSplit ? 0.0f : x / (x + y);
}
} // namespace

bool Bt2RaycastVehicle::setTorqueCurve(uint32_t count, const float* speeds, const float* torques)
{
    // The interpolation and the power search divide by the speed steps.
    bool valid = count > 0 && speeds != nullptr && torques != nullptr;
    // The strict test also refuses equal speeds, which would make a segment of zero width.
    for (uint32_t i = 1; valid && i < count; ++i)
        valid = speeds[i] > speeds[i - 1];
    if (!valid) {
        LogManager::getInstance().printWarning(
            "Warning (physics): Ignoring torque curve without points or with speeds that do not ascend.\n");
        return false;
    }
    m_torqueCurveSpeeds.resize(static_cast<int>(count));
    m_torqueCurveTorques.resize(static_cast<int>(count));
    for (uint32_t i = 0; i < count; ++i) {
        m_torqueCurveSpeeds[static_cast<int>(i)] = speeds[i];
        m_torqueCurveTorques[static_cast<int>(i)] = torques[i];
    }
    // A curve of one point has no segment, so this stays 0 and prepareMotor clamps it into the
    // motor's speed range.
    maxPowerSpeed = 0.0f;
    float bestPower = 0.0f;
    for (int i = 0; i + 1 < m_torqueCurveSpeeds.size(); ++i) {
        const float x0 = m_torqueCurveSpeeds[i];
        const float x1 = m_torqueCurveSpeeds[i + 1];
        const float y0 = m_torqueCurveTorques[i];
        const float y1 = m_torqueCurveTorques[i + 1];
        float x = x1;
        if (std::fabs(y0 - y1) > MinPowerTorqueStep)
            x = clampTo((y0 * x1 - y1 * x0) / (2.0f * (y0 - y1)), x0, x1);
        const float power = x * (y0 + (y1 - y0) * (x - x0) / (x1 - x0));
        if (power > bestPower) {
            bestPower = power;
            maxPowerSpeed = x;
        }
    }
    return true;
}

// Linear between points and constant beyond both ends; an empty curve gives 0. With points 100/200
// and 300/100, speed 250 gives 200 - 100 * 150 / 200 = 125.
float Bt2RaycastVehicle::getTorqueAtSpeed(float speed) const
{
    const int count = m_torqueCurveSpeeds.size();
    if (count == 0)
        return 0.0f;
    if (speed < m_torqueCurveSpeeds[0])
        return m_torqueCurveTorques[0];
    for (int i = 1; i < count; ++i) {
        const float x1 = m_torqueCurveSpeeds[i];
        if (x1 >= speed) {
            const float x0 = m_torqueCurveSpeeds[i - 1];
            const float y0 = m_torqueCurveTorques[i - 1];
            return y0 + (m_torqueCurveTorques[i] - y0) * (speed - x0) / (x1 - x0);
        }
    }
    return m_torqueCurveTorques[count - 1];
}

int Bt2RaycastVehicle::addDifferential(uint32_t firstIndex, bool firstIsWheel, uint32_t secondIndex,
                                       bool secondIsWheel, float splitRatio, float lockTolerance)
{
    // Maps an index to its node number: wheel 3 is node 3, differential 3 is node 23. A
    // differential must already exist to be an input, so children added here have lower indices
    // than their parent, the order the tree walks depend on.
    auto node = [this](uint32_t index, bool isWheel, uint32_t& out) {
        if (isWheel) {
            out = index;
            return index < static_cast<uint32_t>(m_wheels.size());
        }
        out = index + DifferentialNodeBase;
        return index < static_cast<uint32_t>(m_differentials.size());
    };
    uint32_t first = 0;
    uint32_t second = 0;
    const bool firstValid = node(firstIndex, firstIsWheel, first);
    const bool secondValid = node(secondIndex, secondIsWheel, second);
    if (!firstValid || !secondValid || first == second) {
        LogManager::getInstance().printError("Error (physics): Adding differential with invalid child indices.\n");
        return -1;
    }
    return addDifferentialNodes(first, second, splitRatio, lockTolerance);
}

int Bt2RaycastVehicle::addDifferentialNodes(uint32_t firstNode, uint32_t secondNode, float splitRatio,
                                            float lockTolerance)
{
    Differential differential;
    differential.splitRatio = splitRatio;
    differential.lockTolerance = lockTolerance;
    // Sorting makes a pair given in either order the same to the duplicate test. The stored split
    // ratio is the share of the lower node number.
    differential.firstInput = static_cast<uint16_t>(std::min(firstNode, secondNode));
    differential.secondInput = static_cast<uint16_t>(std::max(firstNode, secondNode));
    for (int i = 0; i < m_differentials.size(); ++i) {
        if (m_differentials[i].firstInput == differential.firstInput &&
            m_differentials[i].secondInput == differential.secondInput) {
            LogManager::getInstance().printError("Error (physics): Adding duplicate differential.\n");
            return -1;
        }
    }
    // The tree walks keep their per-differential values in local arrays of MaxDifferentials
    // entries.
    if (m_differentials.size() >= MaxDifferentials) {
        LogManager::getInstance().printError("Error (physics): Adding too many differentials. Maximum is %u.\n",
                                             static_cast<uint32_t>(MaxDifferentials));
        return -1;
    }
    // The newest differential is the root from now on, so parents are added after their children.
    // Wheels under a differential the new root does not reach get weight 0.
    m_differentials.push_back(differential);
    computeDriveWeights();
    return m_differentials.size() - 1;
}

// An index out of range is ignored without a message. The wheel weights follow the new split at
// once.
void Bt2RaycastVehicle::updateDifferential(uint32_t index, float splitRatio, float lockTolerance)
{
    if (index >= static_cast<uint32_t>(m_differentials.size()))
        return;
    m_differentials[static_cast<int>(index)].splitRatio = splitRatio;
    m_differentials[static_cast<int>(index)].lockTolerance = lockTolerance;
    computeDriveWeights();
}

void Bt2RaycastVehicle::removeAllDifferentials()
{
    if (m_differentials.size() == 0)
        return;
    m_differentials.clear();
    // The negative value marks a wheel as undriven. Zero would still count as driven in shaftSpeed
    // and solveDrivetrain.
    for (int i = 0; i < m_wheels.size(); ++i)
        m_wheels[i].driveWeight = -1.0f;
}

// Uses the configured splits, not the speed-dependent ones of computeDifferentialShares. The
// weight contains the radius at the time of the call, so it has to be computed again after a
// radius change.
void Bt2RaycastVehicle::computeDriveWeights()
{
    for (int i = 0; i < m_wheels.size(); ++i)
        m_wheels[i].driveWeight = -1.0f;
    const int count = m_differentials.size();
    if (count == 0)
        return;
    float shares[MaxDifferentials] = {};
    shares[count - 1] = 1.0f;
    auto pass = [this, &shares](uint16_t input, float share) {
        if (input >= DifferentialNodeBase)
            shares[input - DifferentialNodeBase] = share;
        else if (input < m_wheels.size())
            m_wheels[input].driveWeight = share * m_wheels[input].radius;
    };
    // From the root down, so that a parent's share is known before it is divided. A root split of
    // 0.4 over an even axle differential gives its wheels 0.2 each; with radius 0.5 the weight is
    // 0.1.
    for (int i = count - 1; i >= 0; --i) {
        const Differential& differential = m_differentials[i];
        pass(differential.firstInput, shares[i] * differential.splitRatio);
        pass(differential.secondInput, shares[i] * (1.0f - differential.splitRatio));
    }
}

// Weight already includes the radius, so the sum is a ground speed: two wheels of radius 0.5 with
// an even split, both spinning at 20, give 10.
float Bt2RaycastVehicle::shaftSpeed() const
{
    float sum = 0.0f;
    for (int i = 0; i < m_wheels.size(); ++i)
        if (m_wheels[i].driveWeight >= 0.0f)
            sum += m_wheels[i].driveWeight * m_wheels[i].angularVelocity;
    return sum;
}

void Bt2RaycastVehicle::prepareMotor(float dt)
{
    const float c = motorInvInertia;
    const float shaft = shaftSpeed();
    appliedSpeedGain = 0.0f;
    const float torque = getTorqueAtSpeed(motorSpeed);
    const float free = std::max(torque - loadTorque, 0.0f);
    // The load is cut to what the motor can carry: torque 100 against load 130 leaves free 0 and
    // loadTorque 100.
    loadTorque = torque - free;
    availableSpeedGain = dt * c * free;
    // This value only blends the friction. The throttle itself still drives the targets below when
    // a speed limit has been reached.
    const float effective =
        throttle != 0.0f && std::fabs(shaft) < maxGroundSpeed && motorSpeed < motorMaxSpeed ? throttle : 0.0f;
    float friction = maxRatio == 0.0f ? frictionNeutral : frictionInGear;
    friction += effective * (frictionFullThrottle - friction);
    const float previous = motorSpeed;
    // Implicit damping: with nonnegative friction the speed shrinks but cannot change sign,
    // however long the step. For dt 0.01, inverse inertia 1000 and friction 0.002 the divisor is
    // 1.02, so 102 becomes 100.
    const float damped = previous / (1.0f + dt * c * friction);
    motorSpeed = damped;

    const float gain = availableSpeedGain;
    const float lo = std::max(controlMinMotorSpeed, idleSpeed);
    const float hi = std::min(controlMaxMotorSpeed, motorMaxSpeed);
    const float power = clampTo(maxPowerSpeed, lo, hi);
    // Measured from the speed before damping, so friction does not lower the acceleration limit.
    const float rateLimit = std::max(previous, idleSpeed) + dt * maxMotorAcceleration;
    const float throttleTarget = std::min(clampTo(std::min(damped + throttle * gain, rateLimit), lo, hi), power);
    const bool idle = maxRatio == 0.0f || throttle == 0.0f;
    float ground = 0.0f;
    if (!idle) {
        const float limit = maxGroundSpeed != 0.0f ? maxGroundSpeed : std::numeric_limits<float>::max();
        ground = maxRatio < 0.0f ? -limit : limit;
        // The target stays within one step's acceleration of the present shaft speed: at shaft 10,
        // acceleration 2 and dt 0.5 it is at most 11. The next clamp then keeps it on the gear's
        // side of zero.
        ground = clampTo(ground, shaft - dt * maxGroundAcceleration, shaft + dt * maxGroundAcceleration);
        ground = maxRatio > 0.0f ? clampTo(ground, 0.0f, maxGroundSpeed) : clampTo(ground, -maxGroundSpeed, 0.0f);
    }
    targetGroundSpeed = ground;
    if (idle) {
        targetMotorSpeed = lo;
        halfThrottleMotorSpeed = lo;
        lowThrottleMotorSpeed = lo;
        return;
    }
    // Even the lowest ratio forces some speed on the motor: ground 10 at ratio 12.3 needs 123,
    // although the throttle alone may ask for less.
    targetMotorSpeed = clampTo(std::max(throttleTarget, ground * minRatio), lo, hi);
    // The motor speed that a part of the throttle could reach in this step, between the lower
    // limit and the full target. solveDrivetrain uses the half value to limit the ratio and the
    // low value to let the coupling slip.
    auto partial = [&](float share) {
        const float a = std::min(damped + share * throttle * gain, rateLimit);
        return a < lo ? lo : std::min(targetMotorSpeed, a);
    };
    halfThrottleMotorSpeed = partial(HalfThrottle);
    lowThrottleMotorSpeed = partial(LowThrottle);
}

// Two passes over the tree: speeds and inverse inertias go from the wheels up to the root, then
// shares go back down. The drive split serves torque that pushes wheels forwards, the opposite
// split torque that pushes them backwards.
void Bt2RaycastVehicle::computeDifferentialShares(DifferentialShares& shares) const
{
    const int count = m_differentials.size();
    float meanSpeed[MaxDifferentials] = {};
    float driveInv[MaxDifferentials] = {};
    float oppositeInv[MaxDifferentials] = {};
    float driveSplit[MaxDifferentials] = {};
    float oppositeSplit[MaxDifferentials] = {};
    for (int i = 0; i < MaxWheels; ++i) {
        shares.driveShare[i] = 0.0f;
        shares.oppositeShare[i] = 0.0f;
    }
    shares.driveInvInertia = 0.0f;
    shares.oppositeInvInertia = 0.0f;
    if (count == 0)
        return;
    auto input = [&](uint16_t node, float& speed, float& invDrive, float& invOpposite) {
        if (node >= DifferentialNodeBase) {
            const int j = node - DifferentialNodeBase;
            speed = meanSpeed[j];
            invDrive = driveInv[j];
            invOpposite = oppositeInv[j];
        } else {
            const WheelInfo& wheel = m_wheels[node];
            speed = wheel.radius * wheel.angularVelocity;
            // Inverse inertia as felt at the rim, matching the speed above, so wheels of different
            // radii can be combined.
            invDrive = wheel.radius * wheel.radius * wheel.invInertia;
            invOpposite = invDrive;
        }
    };
    // Ascending order, because a differential reads the results of its child differentials, which
    // must have lower indices.
    for (int i = 0; i < count; ++i) {
        const Differential& differential = m_differentials[i];
        const float r = differential.splitRatio;
        float sA = 0.0f, invAo = 0.0f, invAg = 0.0f;
        float sB = 0.0f, invBo = 0.0f, invBg = 0.0f;
        input(differential.firstInput, sA, invAo, invAg);
        input(differential.secondInput, sB, invBo, invBg);
        float o = r;
        float g = r;
        const float fastest = std::max(std::fabs(sA), std::fabs(sB));
        if (fastest <= OpenDifferentialSpeed) {
            o = r;
            g = r;
        } else if ((sA <= 0.0f) != (sB <= 0.0f)) {
            // Inputs turning in opposite directions: forward torque goes almost wholly to the one
            // turning backwards. With 5 and -1 the first input gets 0.001 and the second 0.999;
            // the opposite split is the reverse. Zero counts as backwards here.
            o = sA > sB ? OppositeSpinShare : 1.0f - OppositeSpinShare;
            g = 1.0f - o;
        } else {
            // The slower input times the tolerance is the speed the faster one may reach before
            // torque shifts.
            const float slow = std::min(std::fabs(sA), std::fabs(sB)) * differential.lockTolerance;
            const float excess = fastest - slow;
            if (excess > 0.0f) {
                // With speeds 11.5 and 10, tolerance 1 and split 0.5, excess is 1.5 of a range of
                // 3, so k is 0.5 and the faster first input gets 0.25 of the drive and 0.75 of the
                // opposite torque. If slow is 0 the quotient is infinite and becomes 1.
                const float k = std::min(excess / (FullLockRange * slow), 1.0f);
                const float p = 1.0f + k;
                const float q = 1.0f - k;
                if (sA > sB) {
                    o = split(r * q, (1.0f - r) * p);
                    g = split(r * p, (1.0f - r) * q);
                } else {
                    o = split(r * p, (1.0f - r) * q);
                    g = split(r * q, (1.0f - r) * p);
                }
            }
        }
        driveSplit[i] = o;
        oppositeSplit[i] = g;
        meanSpeed[i] = (sA + sB) * 0.5f;
        // Two inputs of inverse inertia 4 with an even split give 2, the value of both masses
        // moving together.
        driveInv[i] = (invAo * o + invBo * (1.0f - o)) * 0.5f;
        oppositeInv[i] = (invAg * g + invBg * (1.0f - g)) * 0.5f;
    }
    shares.driveInvInertia = driveInv[count - 1];
    shares.oppositeInvInertia = oppositeInv[count - 1];
    float driveShare[MaxDifferentials] = {};
    float oppositeShare[MaxDifferentials] = {};
    driveShare[count - 1] = 1.0f;
    oppositeShare[count - 1] = 1.0f;
    auto pass = [&](uint16_t node, float drive, float opposite) {
        if (node >= DifferentialNodeBase) {
            driveShare[node - DifferentialNodeBase] = drive;
            oppositeShare[node - DifferentialNodeBase] = opposite;
        } else {
            shares.driveShare[node] = drive * m_wheels[node].radius;
            shares.oppositeShare[node] = opposite * m_wheels[node].radius;
        }
    };
    for (int i = count - 1; i >= 0; --i) {
        const Differential& differential = m_differentials[i];
        pass(differential.firstInput, driveShare[i] * driveSplit[i], oppositeShare[i] * oppositeSplit[i]);
        pass(differential.secondInput, driveShare[i] * (1.0f - driveSplit[i]),
             oppositeShare[i] * (1.0f - oppositeSplit[i]));
    }
}

void Bt2RaycastVehicle::solveDrivetrain(const float* limits, float dt)
{
    const int wheels = m_wheels.size();
    if (m_differentials.size() == 0) {
        for (int i = 0; i < wheels; ++i) {
            // A wheel without a longitudinal limit has no tyre row to solve.
            if (limits[i] > 0.0f)
                solveLongitudinalRow(i, limits[i]);
            applyBrake(i, m_wheelSolverData[i].brakeLimit);
        }
        return;
    }
    DifferentialShares shares;
    // The shares are fixed for the whole call, while shaft and motor speeds are read afresh in
    // each pass.
    computeDifferentialShares(shares);
    const float c = motorInvInertia;
    for (int pass = 0; pass < CouplingPasses; ++pass) {
        const float s = shaftSpeed();
        // Without a speed limit the vehicle has no drive: the throttle would otherwise close the
        // coupling and creep the vehicle at the idle speed.
        const float thr = maxGroundSpeed != 0.0f ? throttle : 0.0f;
        const bool reverse = maxRatio < 0.0f;
        // Picks the table by the expected direction of the torque: throttle in a forward gear and
        // coasting in reverse push the wheels forwards, the other two cases push them backwards.
        const bool useDrive = (thr > 0.0f && !reverse) || (thr <= 0.0f && reverse);
        const float* table = useDrive ? shares.driveShare : shares.oppositeShare;
        const float gInv = useDrive ? shares.driveInvInertia : shares.oppositeInvInertia;

        // Reverse is mirrored, so the ratio search below works with positive ratios only; the sign
        // returns in m.
        const float f = reverse ? -s : s;
        const float omega = motorSpeed;
        // What the throttle still allows after earlier passes. It may be negative, which takes
        // back gain already applied.
        float budget = thr * availableSpeedGain - appliedSpeedGain;
        const float u = std::max(idleSpeed, controlMinMotorSpeed);
        float w = omega + budget;
        if (w < u) {
            // The whole free torque may be spent to hold idle.
            w = std::min(u, availableSpeedGain - appliedSpeedGain + omega);
            budget = w - omega;
        }
        const float target = targetMotorSpeed;
        const float ground = reverse ? -targetGroundSpeed : targetGroundSpeed;
        const float gap = ground - f;
        const float j = std::fabs(minRatio);
        const float k = std::fabs(maxRatio);
        const float half = halfThrottleMotorSpeed;

        float ratioNow = 0.0f;
        float d = 1.0f;
        float gainStep = 0.0f;
        float omega1 = omega;
        // Whether the ratio couples (step 5) or the motor runs free (step 6).
        bool coupled = false;
        float b = 0.0f;
        float targetStep = 0.0f;
        if (thr == 0.0f) {
            // Coasting: the ratio that matches the motor to the shaft. If the shaft would still
            // pull the motor below its floor, the coupling opens.
            ratioNow = clampTo(w / std::max(f, MinShaftSpeed), j, k);
            if (f * ratioNow < u || ratioNow == 0.0f) {
                d = 0.0f;
            } else {
                const float q = gInv * ratioNow * ratioNow;
                b = c + q;
                targetStep = (target - omega) + c * (target - ratioNow * f) / q;
                coupled = true;
            }
        } else {
            bool hasH = false;
            bool exact = true;
            float h = 0.0f;
            if (ground > MinGroundTarget) {
                // Looks for the ratio at which one impulse brings the shaft exactly to the ground
                // target, taking the larger root of the quadratic. A negative discriminant means
                // no ratio gets there in this step.
                const float m1 = gInv * w * w - 4.0f * c * gap * ground;
                if (m1 >= 0.0f) {
                    h = (gInv * w + std::sqrt(gInv * m1)) / (2.0f * gInv * ground);
                    exact = h >= j;
                    h = clampTo(h, j, k);
                    hasH = true;
                } else {
                    exact = false;
                }
            }
            float a = k;
            const float n = f * f * c + 4.0f * gInv * target * (w - target);
            // Solves for the ratio that leaves the motor at its target after the impulse. The
            // divisor contains w - target, hence the tolerance.
            if (n >= 0.0f && std::fabs(w - target) > TargetTolerance && (w > target || f > 0.0f)) {
                a = (std::sqrt(c) * std::sqrt(n) - f * c) / (2.0f * gInv * (w - target));
            } else if (f > MinShaftSpeed) {
                // The ratio at which the turning shaft lifts the motor most. If that reaches the
                // target, the plain quotient of target and shaft speed is taken instead.
                a = (gInv * w + std::sqrt(gInv * (f * f * c + gInv * w * w))) / (f * gInv);
                if (w - c * (w - f * a) / (c + gInv * a * a) >= target)
                    a = target / f;
            }
            a = clampTo(a, j, k);
            float pr = a;
            // The same equation with the half-throttle speed, giving an upper bound for the ratio
            // when the ground target cannot be met exactly.
            const float n2 = f * f * c + 4.0f * gInv * half * (w - half);
            if (n2 >= 0.0f && std::fabs(w - half) > HalfThrottleTolerance && (w > half || f > 0.0f))
                pr = (std::sqrt(c) * std::sqrt(n2) - f * c) / (2.0f * gInv * (w - half));
            // exact is also still true when the ground target is about zero; the large quotient is
            // then cut to the highest ratio.
            if (exact)
                a = target / std::max(ground, MinGroundTarget);
            else if (hasH && a >= h)
                a = pr < h ? h : std::min(a, pr);
            ratioNow = clampTo(a, j, k);
            if (ratioNow != 0.0f) {
                const float q = gInv * ratioNow * ratioNow;
                b = c + q;
                // Adds in advance what the impulse will take from the motor. With c 2, gInv 1,
                // target 100, ground 10 and shaft 8, the motor is raised to 100.4; at ratio 10 the
                // impulse is 20.4 / 102 = 0.2, which returns the motor to 100 and adds 2 to the
                // shaft.
                targetStep = exact ? target + c * gap * ground / (gInv * target) - omega
                                   : (target - omega) + c * (target - ratioNow * f) / q;
                coupled = true;
            } else {
                // Neutral: the motor runs free instead of being stopped by a zero ratio.
                d = 0.0f;
            }
        }
        if (coupled) {
            // At most the gain applied so far in this solve can be taken back, so its sum does not
            // drop below zero here.
            gainStep = targetStep < -appliedSpeedGain ? -appliedSpeedGain : std::min(budget, targetStep);
            omega1 = omega + gainStep;
            const float e = (omega1 - f * ratioNow) / b;
            // Lets the coupling slip when the full impulse would stall the motor though the budget
            // is spent. With omega1 100, shaft side 40, b 3, c 2 and low speed 90, the full
            // impulse of 20 would leave 60; d = 0.25 leaves 90.
            if (omega1 - c * e < lowThrottleMotorSpeed && gainStep == budget &&
                (gInv * ratioNow * e < gap || omega1 - c * e < u) &&
                std::fabs(f * ratioNow - omega1) > LowThrottleTolerance)
                d = clampTo(-b * (omega1 - lowThrottleMotorSpeed) / (c * (f * ratioNow - omega1)), 0.0f, 1.0f);
        } else {
            // Uncoupled, the motor moves towards its target with the gain that is left and the
            // wheels receive no impulse.
            gainStep = std::max(std::min(budget, target - omega), -appliedSpeedGain);
            omega1 = omega + gainStep;
        }
        const float m = reverse ? -ratioNow : ratioNow;
        float impulse = d * (omega1 - s * m) / (c + gInv * m * m);
        // Degenerate motor values (a zero target, no inertia) leave the pass without coupling.
        if (!std::isfinite(impulse) || !std::isfinite(omega1)) {
            impulse = 0.0f;
            omega1 = omega;
            gainStep = 0.0f;
        }
        motorSpeed = omega1 - c * impulse;
        appliedSpeedGain += gainStep;
        ratio = m;
        for (int i = 0; i < wheels; ++i) {
            WheelInfo& wheel = m_wheels[i];
            const float brakeLimit = m_wheelSolverData[i].brakeLimit;
            float limit = brakeLimit;
            if (wheel.driveWeight >= 0.0f) {
                // The table entry includes the radius, which turns the shaft impulse into an
                // angular one for this wheel.
                wheel.angularVelocity += m * impulse * table[i] * wheel.invInertia;
                const bool against =
                    (m > 0.0f && wheel.angularVelocity < 0.0f) || (m < 0.0f && wheel.angularVelocity > 0.0f);
                // A driven wheel turning against the engaged gear gets a holding brake, but only
                // while no brake is applied.
                if (brakeLimit == 0.0f && against)
                    limit = wheel.invInertia * wheel.autoHoldBrakeForce * dt;
            }
            // The brake comes before the tyre row, so the row works from the braked spin.
            applyBrake(i, limit);
            if (limits[i] > 0.0f)
                solveLongitudinalRow(i, limits[i]);
        }
    }
}
