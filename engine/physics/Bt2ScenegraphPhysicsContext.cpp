/*
 * Runs a Bullet world for a scene graph, with each step handed to a thread of its own. One
 * update() collects the last step, applies what was queued meanwhile, then starts the next step,
 * so the game thread changes the world between fetchResults() and startSimulation(). During a step
 * the motion states record poses and velocities, and writeBackPoses() later carries them to the
 * nodes. Pending adds, body updates and report lists are guarded by m_mutex, while the step itself
 * is passed between the threads by events and atomic flags. Listeners are called while results are
 * fetched and poses written back, not from inside the step.
 */
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"

#include "base/log/LogManager.h"
#include "base/math/MathUtil.h"
#include "engine/physics/Bt2DebugDraw.h"
#include "engine/physics/Bt2PhysicsContextSimulation.h"
#include "engine/physics/Bt2PhysicsStats.h"
#include "engine/physics/Bt2ProfileRecorder.h"
#include "engine/physics/Bt2RaycastVehicle.h"
#include "engine/physics/Bt2ShapeCaches.h"
#include "engine/physics/IJointBreakReport.h"
#include "engine/physics/IPhysicsDebugRenderer.h"
#include "engine/physics/IPhysicsNode.h"
#include "engine/physics/IWakeUpReport.h"
#include "engine/physics/PhysicsObject.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <mutex>

// Bullet's switch between the three- and four-point manifold area; not in its headers.
extern bool gContactCalcArea3Points;

namespace
{
constexpr uint32_t ThreadStackSize = 0x80000;
constexpr int32_t ThreadPriorityLevel = 2;
// Break forces from this value upwards make a joint unbreakable, which also takes it off the array
// that is searched for broken joints.
constexpr float UnbreakableForce = 10000000.0f;
constexpr uint32_t BreakableGrowth = 16;
// The report word keeps the hand-over count in bits 1 to 31.
constexpr uint32_t HandOverMask = 0x7fffffffu;

template <typename T> bool eraseFirst(std::vector<T*>& list, const T* item)
{
    const auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

template <typename T> bool contains(const std::vector<T*>& list, const T* item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// A joint with a single body has Bullet's shared fixed body on its other side. That one stands for
// the surroundings and is left alone.
void wakeUnlessFixed(btRigidBody& body)
{
    if (&body != &btTypedConstraint::getFixedBody())
        body.activate();
}

// The rotation transposed into the row-vector convention, the origin as translation.
Matrix44 toMatrix(const btTransform& transform)
{
    // Bullet's basis is indexed by row and multiplies column vectors, so basis[1][0] lands in
    // m[1]. Elements 3, 7, 11 and 15 are not written here and keep what a new Matrix44 holds.
    const btMatrix3x3& basis = transform.getBasis();
    const btVector3& origin = transform.getOrigin();
    Matrix44 m;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            m.m[4 * row + column] = basis[column][row];
    m.m[12] = origin.x();
    m.m[13] = origin.y();
    m.m[14] = origin.z();
    return m;
}
} // namespace

// The word starts as if the body had last moved one hand-over ago. Made at count 5, it holds 4 <<
// 1 = 8, so moving in the hand-over with count 5 is not reported as a wake-up. Bit 0 is clear,
// meaning the state is not yet listed as moved.
Bt2ScenegraphPhysicsContext::DynamicMotionState::DynamicMotionState(Bt2ScenegraphPhysicsContext* owner,
                                                                    const btTransform& graphics,
                                                                    const btTransform& offset)
    : context(owner), reportWord(((owner->m_handOverCount - 1u) & HandOverMask) << 1), graphicsTransform(graphics),
      centerOfMassOffset(offset)
{
}

// Inverse of setWorldTransform(): takes the offset off the graphics pose to get the pose of the
// centre of mass that Bullet works with.
void Bt2ScenegraphPhysicsContext::DynamicMotionState::getWorldTransform(btTransform& transform) const
{
    transform = graphicsTransform * centerOfMassOffset.inverse();
}

// Bullet calls this while a step runs, so nothing here touches the scene node; the pose,
// velocities and user pointer are kept for writeBackPoses(). With an unrotated offset of (0,1,0),
// a centre of mass at (0,5,0) gives a graphics origin of (0,6,0).
void Bt2ScenegraphPhysicsContext::DynamicMotionState::setWorldTransform(const btTransform& transform)
{
    graphicsTransform = transform * centerOfMassOffset;
    if (body != nullptr) {
        copyStepVelocities();
        stepUserPointer = body->getUserPointer();
    }
    // Bit 0 marks a state that is already listed. However often Bullet sets the transform before
    // the next hand-over, the state is listed once and simply carries the latest pose.
    if ((reportWord & 1u) == 0) {
        reportWord |= 1u;
        context->m_simulation->movedMotionStates.push_back(this);
    }
}

void Bt2ScenegraphPhysicsContext::DynamicMotionState::copyStepVelocities()
{
    const btVector3& linear = body->getLinearVelocity();
    const btVector3& angular = body->getAngularVelocity();
    for (int i = 0; i < 3; ++i) {
        stepLinearVelocity[i] = linear[i];
        stepAngularVelocity[i] = angular[i];
    }
}

void Bt2ScenegraphPhysicsContext::Simulation::step(float t, uint32_t maxSubSteps, float fixedTimeStep)
{
    const btScalar before = world->getLocalTime();
    const int due = world->stepSimulation(t, static_cast<int>(maxSubSteps), fixedTimeStep);
    // Bullet returns the number of sub-steps that were due, even when the limit cut them short:
    // with 7 due and a limit of 4, only 4 ran.
    const uint32_t ran = std::min(static_cast<uint32_t>(std::max(due, 0)), maxSubSteps);
    subSteps = ran;
    requestedTime = t * 1000.0f;
    // Counts the time really taken in, in milliseconds, including the change in the remainder
    // Bullet carries over. With a fixed step of 0.02 s, 0.005 s carried, 0.1 s requested and a
    // limit of 3, the remainder stays 0.005 s and the result is 60, against 100 requested.
    simulatedTime = (world->getLocalTime() + fixedTimeStep * static_cast<float>(ran) - before) * 1000.0f;
    overlapCallback.collectTriggerContacts(world->getBroadphase()->getOverlappingPairCache());
}

// Fills the gap with the last entry, so the order of the array changes. A joint that is not listed
// is ignored, which lets callers use this without checking first.
void Bt2ScenegraphPhysicsContext::Simulation::removeBreakable(btTypedConstraint* constraint)
{
    const auto it = std::find(breakableJoints.begin(), breakableJoints.end(), constraint);
    if (it == breakableJoints.end())
        return;
    *it = breakableJoints.back();
    breakableJoints.pop_back();
}

Bt2ScenegraphPhysicsContext::Bt2ScenegraphPhysicsContext(Bt2PhysicsStats* statsPage)
    : m_simulation(std::make_unique<Simulation>()), m_shapeCaches(std::make_unique<ShapeCaches>()), m_statsPage(statsPage),
      m_debugDraw(std::make_unique<Bt2DebugDraw>()), m_debugHullCache(std::make_unique<DebugHullCache>())
{
    Bt2PhysicsContextManager& manager = Bt2PhysicsContextManager::getInstance();
    Simulation& simulation = *m_simulation;
    // Process-wide: written only when they differ, so that a second context made while
    // another steps does not write what that step reads.
    if (gContactBreakingThreshold != 0.04f)
        gContactBreakingThreshold = 0.04f;
    // Contact reduction keeps four points.
    if (gContactCalcArea3Points)
        gContactCalcArea3Points = false;
    CollisionHooks::install();
    Bt2ProfileRecorder::install();

    manager.createWorld(simulation.world, simulation.configuration);
    // Queries get a collision configuration and dispatcher separate from those of the world. The
    // dispatcher keeps a pointer to the configuration, so the configuration is made first and
    // released last.
    simulation.queryConfiguration = std::make_unique<Bt2PhysicsContextManager::CollisionConfiguration>(
        Bt2PhysicsContextManager::CollisionConfiguration::makeConstructionInfo());
    simulation.queryDispatcher =
        std::make_unique<Bt2PhysicsContextManager::Bt2CollisionDispatcher>(simulation.queryConfiguration.get());

    btContactSolverInfo& info = simulation.world->getSolverInfo();
    info.m_splitImpulsePenetrationThreshold = -0.04f;
    info.m_numIterations = 20;
    // Or-ed in so that Bullet's default solver flags stay set. Friction uses two directions per
    // contact, cached with the contact points instead of being turned to follow the sliding
    // velocity.
    info.m_solverMode |= SOLVER_USE_2_FRICTION_DIRECTIONS | SOLVER_ENABLE_FRICTION_DIRECTION_CACHING |
                         SOLVER_DISABLE_VELOCITY_DEPENDENT_FRICTION_DIRECTION;
    // Set while the world is still without bodies from this context, so the callback hears of
    // their overlapping pairs from the first one on.
    simulation.world->getBroadphase()->getOverlappingPairCache()->setInternalGhostPairCallback(
        &simulation.overlapCallback);

    m_fixedTimeStep = manager.getFixedTimeStep();
    m_maxSubSteps = manager.getMaxSubSteps();
    // Started last, when the world, the solver settings and the step limits that a step reads are
    // all in place.
    simulation.thread.start(threadLoop, this, -1, "PhysicsThread", ThreadPriorityLevel, ThreadStackSize);
}

// Takes things down in order of dependence: joints before the bodies they connect, and the world
// after the thread has been joined, so that no step can be using it.
Bt2ScenegraphPhysicsContext::~Bt2ScenegraphPhysicsContext()
{
    Simulation& simulation = *m_simulation;
    // A step still running finishes before the thread sees the stop flag.
    fetchResults();
    // Script joints belong to the context; what waits for a hand-over goes first.
    std::vector<uint32_t> removals;
    removals.swap(simulation.pendingJointRemovals);
    for (uint32_t id : removals)
        removeJointNow(id);
    destroyPendingConstraints();
    // removeJointNow() erases the map entry even when it has no constraint, so each pass shortens
    // the map and the loop ends.
    while (!simulation.jointsById.empty())
        removeJointNow(simulation.jointsById.begin()->first);
    destroyDeferredBodies();
    destroyVehicles();
    simulation.characterControllers.clear();
    // The flag must be set before the event is signalled, because the loop looks at it only after
    // waking up.
    simulation.thread.requestStop();
    simulation.startEvent.signal();
    simulation.thread.join();
    destroyTerrainBodies();
    Bt2PhysicsContextManager::getInstance().destroyWorld(simulation.world, simulation.configuration);
    simulation.world = nullptr;
    simulation.configuration = nullptr;
    simulation.queryDispatcher.reset();
    simulation.queryConfiguration.reset();
    // Shapes whose holders never gave them back go with the caches.
    m_shapeCaches->clear();
}

// Sleeps until startEvent, then runs the pending step if it is still there. The exchange on
// stepPending lets exactly one side, this thread or fetchResults(), take a given step.
void Bt2ScenegraphPhysicsContext::threadLoop(void* user, const std::atomic<bool>& stopFlag)
{
    auto* context = static_cast<Bt2ScenegraphPhysicsContext*>(user);
    Simulation& simulation = *context->m_simulation;
    // Tells fetchResults() that the thread is up. Until then a fetch waits for the thread and does
    // not take the step over.
    simulation.threadLooping.store(true, std::memory_order_release);
    for (;;) {
        simulation.startEvent.wait(Event::Infinite);
        if (stopFlag.load(std::memory_order_relaxed))
            return;
        // A fetch that came first ran the step itself.
        if (!simulation.stepPending.exchange(false, std::memory_order_acq_rel))
            continue;
        // doneEvent is signalled only for a step that ran here. A signal for one that the fetch
        // took over would be left behind and could end a later wait too early.
        context->runPendingStep();
        simulation.doneEvent.signal();
    }
}

// Runs on whichever thread claimed the step by clearing stepPending. The time and the limit were
// written before that flag was set, so the claiming thread sees them.
void Bt2ScenegraphPhysicsContext::runPendingStep()
{
    Simulation& simulation = *m_simulation;
    Bt2PhysicsContextManager& manager = Bt2PhysicsContextManager::getInstance();
    manager.beginStepTiming();
    simulation.step(simulation.threadStepTime, simulation.threadSubStepLimit, m_fixedTimeStep);
    manager.endStepTiming();
    simulation.threadStepTime = 0.0f;
}

void Bt2ScenegraphPhysicsContext::update(float frameTimeMs)
{
    const float fixedStepMs = m_fixedTimeStep * 1000.0f;
    const float maxStepMs = fixedStepMs * static_cast<float>(MaxSubStepsPerUpdate);
    uint32_t subStepLimit = m_maxSubSteps;
    // Extra time raises the sub-step limit as well, rounded to whole steps; otherwise the old
    // limit could cut it off. With a fixed step of 20 ms, 45 ms extra gives 45 / 20 + 0.5 = 2.75,
    // so 2 more sub-steps. A negative balance is not used here but stays and reduces what is added
    // later.
    if (m_extraUpdateTime > 0.0f) {
        // Bounded as a float first: the count of a huge time does not fit an integer.
        const float extraSteps =
            std::min(m_extraUpdateTime / fixedStepMs + 0.5f, static_cast<float>(MaxSubStepsPerUpdate));
        subStepLimit += static_cast<uint32_t>(extraSteps);
        frameTimeMs += m_extraUpdateTime;
        m_extraUpdateTime = 0.0f;
    }
    float time = frameTimeMs * m_timeScale;
    // Bullet counts the due sub-steps of its whole carried time as an int, and each one runs in
    // this frame: a huge step would overflow that count or hang the frame.
    if (subStepLimit > MaxSubStepsPerUpdate || time > maxStepMs) {
        if (!m_stepClampWarned)
            LogManager::getInstance().printWarning(
                "Warning: Physics update of %g ms with %u sub-steps clamped to %g ms with at most %u sub-steps.\n",
                static_cast<double>(time), subStepLimit, static_cast<double>(std::min(time, maxStepMs)),
                std::min(subStepLimit, MaxSubStepsPerUpdate));
        // Kept until an update needs no clamping, so a run of clamped updates logs one warning.
        m_stepClampWarned = true;
        subStepLimit = std::min(subStepLimit, MaxSubStepsPerUpdate);
        time = std::min(time, maxStepMs);
    } else {
        m_stepClampWarned = false;
    }
    // The order matters: the finished step must be collected before the commands change the world,
    // and the commands must be done before the next step starts.
    fetchResults();
    processCommands();
    if (m_statsPage != nullptr && m_statsPage->isActive())
        m_statsPage->update(*m_simulation->world);
    startSimulation(subStepLimit, time);
}

void Bt2ScenegraphPhysicsContext::addExtraUpdateTime(float timeMs)
{
    // NaN is the only value that differs from itself. Let in, it would stick in the sum, since
    // clamping does not remove it and adding to it gives NaN again.
    if (timeMs != timeMs)
        return;
    const float limit = m_fixedTimeStep * 1000.0f * static_cast<float>(MaxSubStepsPerUpdate);
    // Bounded both ways, so neither a large debt nor a large credit can outgrow the steps one
    // update may run.
    m_extraUpdateTime = std::clamp(m_extraUpdateTime + timeMs, -limit, limit);
}

void Bt2ScenegraphPhysicsContext::startSimulation(uint32_t maxSubSteps, float timeMs)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative times.
    // Without a started step, the next fetch returns at once and the last results stay as they
    // are.
    if (isSimulating() || !(timeMs > 0.0f) || !m_simulationEnabled)
        return;
    // Stays set until the results are fetched, not merely until the step has been computed.
    m_simulating.store(true, std::memory_order_release);
    m_simulation->threadStepTime = timeMs * 0.001f;
    m_simulation->threadSubStepLimit = maxSubSteps;
    if (!m_simulation->thread.isRunning()) {
        // The thread could not be made (its start logged why): the step runs here, and the
        // fetch finds it done.
        Bt2PhysicsContextManager& manager = Bt2PhysicsContextManager::getInstance();
        manager.beginStepTiming();
        m_simulation->step(m_simulation->threadStepTime, maxSubSteps, m_fixedTimeStep);
        manager.endStepTiming();
        m_simulation->doneEvent.signal();
        return;
    }
    // Stored with release after the time and limit, and before the event, so that a woken thread
    // finds both the step and its data.
    m_simulation->stepPending.store(true, std::memory_order_release);
    m_simulation->startEvent.signal();
}

// Finishes the running step, by waiting for it or by running it on the calling thread, and then
// publishes its results. Without a step in progress it does nothing, and m_updateIndex does not
// move.
void Bt2ScenegraphPhysicsContext::fetchResults()
{
    if (!isSimulating())
        return;
    Simulation& simulation = *m_simulation;
    // A step its thread has not begun when the results are wanted runs here: waiting would add
    // the thread's wake-up to the whole step. The thread takes the first step itself.
    if (simulation.threadLooping.load(std::memory_order_acquire) &&
        simulation.stepPending.exchange(false, std::memory_order_acq_rel))
        runPendingStep();
    else
        simulation.doneEvent.wait(Event::Infinite);
    executeCharacterControllerMoves();
    ++m_updateIndex;
    m_lastSimulatedTime = simulation.simulatedTime;
    simulation.simulatedTime = 0.0f;
    m_lastRequestedTime = simulation.requestedTime;
    simulation.requestedTime = 0.0f;
    m_lastSubSteps = simulation.subSteps;
    simulation.subSteps = 0;
    // A short frame may only add to the time Bullet carries, with no sub-step run. Vehicles,
    // triggers and joints then have nothing new to report.
    if (m_lastSubSteps > 0) {
        const float simulated = m_fixedTimeStep * static_cast<float>(m_lastSubSteps);
        for (Bt2RaycastVehicle* vehicle : simulation.vehicles)
            vehicle->updateResults(simulated);
        simulation.overlapCallback.reportTriggers(getTriggerReports());
        collectBrokenJoints();
    }
    Bt2PhysicsContextManager::getInstance().publishTimings();
    // Cleared last, after the listeners have been called, so the context still counts as
    // simulating during their calls.
    m_simulating.store(false, std::memory_order_release);
}

// Bullet disables a constraint whose impulse went over its threshold, so a disabled entry in this
// array is taken as broken. The listener decides what follows: true removes the joint, false
// leaves it in jointsById, disabled and no longer watched.
void Bt2ScenegraphPhysicsContext::collectBrokenJoints()
{
    std::vector<btTypedConstraint*>& breakable = m_simulation->breakableJoints;
    for (size_t i = 0; i < breakable.size();) {
        btTypedConstraint* constraint = breakable[i];
        if (constraint->isEnabled()) {
            ++i;
            continue;
        }
        // Off the array for good, whatever the listener says; the same index is looked at again.
        breakable[i] = breakable.back();
        breakable.pop_back();
        const auto* record = static_cast<const JointRecord*>(constraint->getUserConstraintPtr());
        // The listener is handed the impulse threshold, not the force that was set: a break force
        // of 600 at a time step of 0.02 s arrives as 12.
        if (record != nullptr && record->listener != nullptr &&
            record->listener->onJointBreak(record->id, constraint->getBreakingImpulseThreshold())) {
            // The bodies must not keep the id of a joint that is gone.
            const uint32_t id = record->id;
            unlistJoint(id, *constraint, nullptr);
            removeJointNow(id);
        }
    }
}

void Bt2ScenegraphPhysicsContext::setDebugRenderer(IPhysicsDebugRenderer* renderer)
{
    m_debugRenderer = renderer;
    m_debugDraw->setRenderer(renderer);
}

// Applies everything queued since the last update, on the calling thread with no step running.
// Things are created first and removed last, so commands in between can still reach an object
// whose removal is already waiting.
void Bt2ScenegraphPhysicsContext::processCommands()
{
    if (m_debugRenderer != nullptr && m_debugRenderer->isCategoryEnabled(Bt2DebugDraw::Category))
        drawDebugView();
    Simulation& simulation = *m_simulation;
    std::vector<PendingAdd> queued;
    {
        // Swapping empties the list under a short lock. The adding then runs without it, and nodes
        // queued meanwhile wait for the next update.
        std::lock_guard<Mutex> lock(m_mutex);
        queued.swap(m_pendingAdds);
    }
    for (const PendingAdd& entry : queued)
        addToPhysicsNow(entry.node);
    // Joints and character controllers come after the bodies just added, so they can refer to
    // them.
    buildPendingJoints();
    buildPendingCharacterControllers();

    // The poses of the last step go to the nodes before the queued body changes and commands are
    // applied.
    writeBackPoses();

    std::vector<Bt2PhysicsRBObject*> updates;
    {
        std::lock_guard<Mutex> lock(m_mutex);
        updates.swap(m_pendingBodyUpdates);
    }
    for (Bt2PhysicsRBObject* object : updates)
        object->applyChanges();

    // The count is read once, and the same number goes to reset(), so both loop and reset deal
    // with the same records.
    const uint32_t commands = simulation.commandQueue.count;
    for (uint32_t i = 0; i < commands; ++i)
        executeCommand(simulation.commandQueue.records[i]);
    simulation.commandQueue.reset(commands);

    const uint32_t jointCommands = simulation.jointCommandQueue.count;
    for (uint32_t i = 0; i < jointCommands; ++i)
        executeJointCommand(simulation.jointCommandQueue.records[i]);
    simulation.jointCommandQueue.reset(jointCommands);
    applyJointUpdates();
    synchronizeCharacterControllers();

    std::vector<IPhysicsNode*> terrains;
    terrains.swap(simulation.pendingTerrainRemovals);
    for (IPhysicsNode* node : terrains)
        removeTerrainBody(node);

    deleteRemovedCharacterControllers();
    std::vector<uint32_t> removals;
    // Taken out by swap, so the list walked here is separate from the member that collects new
    // removals.
    removals.swap(simulation.pendingJointRemovals);
    for (uint32_t id : removals)
        removeJointNow(id);
    // Constraints go before the deferred bodies, because a constraint holds references to its two
    // bodies.
    destroyPendingConstraints();
    destroyDeferredBodies();
}

// Hands the poses and velocities recorded by the step to the scene nodes, sends wake-up reports
// and readies each state to be listed again. The hand-over count goes up on each call, even when
// nothing moved, which is how a pause in a body's movement is noticed.
void Bt2ScenegraphPhysicsContext::writeBackPoses()
{
    Simulation& simulation = *m_simulation;
    // Masked to 31 bits like the stored value, so the comparison still holds when the counter goes
    // past that range or wraps at zero.
    const uint32_t previous = (m_handOverCount - 1u) & HandOverMask;
    // Bodies mostly share their parent: its inverse is computed again only when the parent
    // or its matrix (compared bit for bit) changes, which gives the same local matrices.
    const IPhysicsNode* inverted = nullptr;
    Matrix44 invertedWorld;
    Matrix44 inverse;
    bool invertible = false;
    for (DynamicMotionState* state : simulation.movedMotionStates) {
        // Only what the stepping thread copied into the state: Bullet's body is not read here.
        const auto* userData = static_cast<const TransformUserData*>(state->stepUserPointer);
        IPhysicsNode* node = userData != nullptr ? userData->node : nullptr;
        // States with no node, or whose node was marked as removed, skip the write-back but still
        // get their listed bit cleared below.
        if (node != nullptr && (userData->flags & TransformUserData::Removed) == 0) {
            for (int i = 0; i < 3; ++i) {
                state->linearVelocity[i] = state->stepLinearVelocity[i];
                state->angularVelocity[i] = state->stepAngularVelocity[i];
            }
            const Matrix44 world = toMatrix(state->graphicsTransform);
            if (IPhysicsNode* parent = node->getParentNode()) {
                // The inverse needs the parent's current world matrix; a stale one would give the
                // child a wrong local pose. With an unrotated parent at (10,0,0), a body at
                // (12,0,0) gets the local position (2,0,0).
                if (parent->isNodeWorldMatrixDirty())
                    parent->updateNodeWorldMatrix();
                const Matrix44& parentWorld = parent->getNodeWorldMatrix();
                if (parent != inverted || std::memcmp(parentWorld.m, invertedWorld.m, sizeof(parentWorld.m)) != 0) {
                    inverted = parent;
                    invertedWorld = parentWorld;
                    invertible = MathUtil::invertAffineMatrix(inverse, parentWorld);
                }
                // A parent that cannot be inverted (zero scale) leaves the local matrix as it was.
                if (invertible) {
                    Matrix44 local;
                    MathUtil::multiplyAffineMatrix(local, inverse, world);
                    node->setLocalMatrixAndNotify(local, 1);
                }
                // Below a joint node the world matrix is brought up to date at once and not left
                // dirty.
                const PhysicsObject* parentObject = parent->getNodePhysicsObject();
                if (parentObject != nullptr && parentObject->isJoint() && node->isNodeWorldMatrixDirty())
                    node->updateNodeWorldMatrix();
            } else {
                node->setLocalMatrixAndNotify(world, 1);
            }
            const PhysicsObject* object = node->getNodePhysicsObject();
            if (object != nullptr && object->hasFlags(PhysicsObject::WAKE_UP_REPORTS)) {
                // A body that moved in the previous hand-over too is still awake. Last stamped at
                // 7 and moving again at 9, it differs from the previous count 8, so it is
                // reported. The listeners are copied for each node, so one that unregisters is
                // gone from the next node on.
                if ((state->reportWord >> 1) != previous)
                    for (IWakeUpReport* report : getWakeUpReports())
                        report->onWakeUp(node);
                // Stamps the current count and keeps bit 0. This happens only while the object has
                // the report flag, so the stamp of other bodies grows old.
                state->reportWord = (m_handOverCount & HandOverMask) << 1 | (state->reportWord & 1u);
            }
        }
        // Must be cleared for every listed state, including skipped ones; a bit left set would
        // keep setWorldTransform() from listing that state again.
        state->reportWord &= ~1u;
    }
    simulation.movedMotionStates.clear();
    ++m_handOverCount;
}

// Sorts the queued commands by kind and passes them on. Types without a case are ignored.
void Bt2ScenegraphPhysicsContext::executeCommand(const PhysicsCommand& command)
{
    switch (command.type) {
    case AddForce:
    case AddTorque:
    case SetVelocity:
        applyForce(command);
        break;
    case SetPairCollision:
        applyPairCollision(command.node, command.payload.setPairCollision.other,
                           command.payload.setPairCollision.collide);
        break;
    case CreateWheelShape:
    case SetWheelShapeProps:
    case SetWheelShapeTireFunction:
    case SetWheelShapeForcePoint:
    case SetWheelShapeDirection:
    case SetWheelShapeSteeringCenter:
    case SetWheelShapeWidth:
    case SetWheelShapeAutoHoldBrakeForce:
    case AddDifferential:
    case UpdateDifferential:
    case RemoveAllDifferentials:
    case ControlVehicle:
    case SetMotorProperties:
    case AddVehicleLink:
        executeVehicleCommand(command);
        break;
    case SetHeightfieldLayer:
        setHeightfieldLayer(command);
        break;
    default:
        break;
    }
}

// The joint is looked up by id when the command runs, so a command for a joint that has gone
// since, or with a type out of range, is dropped.
void Bt2ScenegraphPhysicsContext::executeJointCommand(const JointCommand& command)
{
    Simulation& simulation = *m_simulation;
    const auto it = simulation.jointsById.find(command.jointId);
    if (it == simulation.jointsById.end() || command.type >= NumJointCommandTypes)
        return;
    btTypedConstraint* constraint = it->second.constraint;
    switch (command.type) {
    case SetBreakForce: {
        const float force = command.payload.setBreakForce.force;
        const btScalar timeStep = simulation.world->getSolverInfo().m_timeStep;
        if (force < UnbreakableForce) {
            // FLT_MAX is the threshold of a joint that cannot break. Only the change away from it
            // adds the joint to the array, so changing a force that is already breakable makes no
            // second entry.
            if (constraint->getBreakingImpulseThreshold() == FLT_MAX) {
                std::vector<btTypedConstraint*>& breakable = simulation.breakableJoints;
                // Grows by a fixed 16 places: a full array of 16 goes to room for 32.
                if (breakable.size() == breakable.capacity())
                    breakable.reserve(breakable.size() + BreakableGrowth);
                breakable.push_back(constraint);
            }
            // Bullet compares impulses, so the force is multiplied by the solver's time step: 600
            // at 0.02 s is stored as 12. The stored value does not follow a later change of the
            // step length.
            constraint->setBreakingImpulseThreshold(force * timeStep);
        } else if (!(constraint->getBreakingImpulseThreshold() > FLT_MAX)) {
            simulation.removeBreakable(constraint);
            constraint->setBreakingImpulseThreshold(FLT_MAX);
        }
        break;
    }
    case SetLimit:
    case SetLimitSpring:
    case SetLimitForceLimit:
    case SetFrame:
    case SetPosition:
    case SetDrive:
        applyJointCommand(it->second, command);
        break;
    default:
        break;
    }
}

// Both bodies are woken first, since a sleeping body would otherwise stay in place without the
// joint that held it. The constraint leaves the breakable array and the world before it is
// deleted, so neither keeps a dangling pointer. An unknown id is ignored.
void Bt2ScenegraphPhysicsContext::removeJointNow(uint32_t jointId)
{
    Simulation& simulation = *m_simulation;
    const auto it = simulation.jointsById.find(jointId);
    if (it == simulation.jointsById.end())
        return;
    btTypedConstraint* constraint = it->second.constraint;
    if (constraint != nullptr) {
        wakeUnlessFixed(constraint->getRigidBodyA());
        wakeUnlessFixed(constraint->getRigidBodyB());
        simulation.removeBreakable(constraint);
        simulation.world->removeConstraint(constraint);
        delete constraint;
    }
    simulation.jointsById.erase(it);
}

void Bt2ScenegraphPhysicsContext::queueCommand(const PhysicsCommand& command)
{
    m_simulation->commandQueue.push(command);
}

void Bt2ScenegraphPhysicsContext::queueJointCommand(const JointCommand& command)
{
    m_simulation->jointCommandQueue.push(command);
}

uint32_t Bt2ScenegraphPhysicsContext::getCommandCapacity() const { return m_simulation->commandQueue.capacity; }

uint32_t Bt2ScenegraphPhysicsContext::getJointCommandCapacity() const
{
    return m_simulation->jointCommandQueue.capacity;
}

Bt2World* Bt2ScenegraphPhysicsContext::getWorld() const { return m_simulation->world; }

const Thread& Bt2ScenegraphPhysicsContext::getThread() const { return m_simulation->thread; }

// Sets or removes a layer on the node's heightfield shape. The block stays in use by the shape
// after a set, and a remove command carries it back to be freed here, so it must come from new[].
// It is freed even if the body or its shape no longer exists.
void Bt2ScenegraphPhysicsContext::setHeightfieldLayer(const PhysicsCommand& command)
{
    const auto& layer = command.payload.setHeightfieldLayer;
    const auto it = m_simulation->bodies.find(command.node);
    btCollisionShape* shape = it != m_simulation->bodies.end() ? it->second->getCollisionShape() : nullptr;
    // The cast rests on the type tag alone: a shape with the custom concave type is taken to be a
    // heightfield.
    auto* heightfield = shape != nullptr && shape->getShapeType() == CUSTOM_CONCAVE_SHAPE_TYPE
                            ? static_cast<Bt2HeightfieldTerrainShape*>(shape)
                            : nullptr;
    if (layer.remove) {
        // The shape lets go of the block before it is freed.
        if (heightfield != nullptr)
            heightfield->setHeightLayer(nullptr, 0, 0, ~0u, nullptr, 0.0f);
        delete[] layer.data;
        return;
    }
    if (heightfield != nullptr &&
        !heightfield->setHeightLayer(layer.data, layer.width, layer.height, layer.mask, &CollisionHooks::filterHeightLayer,
                                     layer.maxHeight))
        LogManager::getInstance().printError(
            "Error (physics): Height layer of %ux%u is smaller than its %dx%d heightfield.\n", layer.width, layer.height,
            heightfield->getWidth(), heightfield->getLength());
}

// Matches by object and not by node, and drops every waiting entry for it.
void Bt2ScenegraphPhysicsContext::unqueueObject(const PhysicsObject* object)
{
    std::lock_guard<Mutex> lock(m_mutex);
    m_pendingAdds.erase(std::remove_if(m_pendingAdds.begin(), m_pendingAdds.end(),
                                       [object](const PendingAdd& entry) { return entry.object == object; }),
                        m_pendingAdds.end());
}

// Changes the body at once when no step is in progress; otherwise it waits for processCommands().
// A body is listed once however often it changes. The list holds plain pointers, so a body must be
// taken off with unqueueBodyUpdate() before it is destroyed.
void Bt2ScenegraphPhysicsContext::queueBodyUpdate(Bt2PhysicsRBObject* body)
{
    if (!isSimulating()) {
        body->applyChanges();
        return;
    }
    std::lock_guard<Mutex> lock(m_mutex);
    if (!contains(m_pendingBodyUpdates, body))
        m_pendingBodyUpdates.push_back(body);
}

void Bt2ScenegraphPhysicsContext::unqueueBodyUpdate(Bt2PhysicsRBObject* body)
{
    std::lock_guard<Mutex> lock(m_mutex);
    m_pendingBodyUpdates.erase(std::remove(m_pendingBodyUpdates.begin(), m_pendingBodyUpdates.end(), body),
                               m_pendingBodyUpdates.end());
}

bool Bt2ScenegraphPhysicsContext::isAdded(const IPhysicsNode* node) const
{
    std::lock_guard<Mutex> lock(m_mutex);
    return m_addedNodes.count(node) != 0;
}

bool Bt2ScenegraphPhysicsContext::isQueued(const IPhysicsNode* node) const
{
    std::lock_guard<Mutex> lock(m_mutex);
    return std::any_of(m_pendingAdds.begin(), m_pendingAdds.end(),
                       [node](const PendingAdd& entry) { return entry.node == node; });
}

size_t Bt2ScenegraphPhysicsContext::getNumAddedNodes() const
{
    std::lock_guard<Mutex> lock(m_mutex);
    return m_addedNodes.size();
}

// Returns a copy, so the caller can walk it without the lock while other threads go on queueing.
std::vector<Bt2PhysicsRBObject*> Bt2ScenegraphPhysicsContext::getPendingBodyUpdates() const
{
    std::lock_guard<Mutex> lock(m_mutex);
    return m_pendingBodyUpdates;
}

// Duplicates are not checked: a report added twice is listed twice, and one removal takes out both
// entries.
void Bt2ScenegraphPhysicsContext::addTriggerReport(ITriggerReport* report)
{
    std::lock_guard<Mutex> lock(m_mutex);
    m_triggerReports.push_back(report);
}

void Bt2ScenegraphPhysicsContext::removeTriggerReport(ITriggerReport* report)
{
    std::lock_guard<Mutex> lock(m_mutex);
    m_triggerReports.erase(std::remove(m_triggerReports.begin(), m_triggerReports.end(), report),
                           m_triggerReports.end());
}

void Bt2ScenegraphPhysicsContext::addWakeUpReport(IWakeUpReport* report)
{
    std::lock_guard<Mutex> lock(m_mutex);
    m_wakeUpReports.push_back(report);
}

void Bt2ScenegraphPhysicsContext::addContactReport(IContactReport* report)
{
    std::lock_guard<Mutex> lock(m_mutex);
    m_contactReports.push_back(report);
}

void Bt2ScenegraphPhysicsContext::setJointBreakReport(IJointBreakReport* report)
{
    std::lock_guard<Mutex> lock(m_mutex);
    m_jointBreakReport = report;
}

// The copy lets a listener add or remove reports during its call without blocking on m_mutex or
// upsetting the loop. A report removed in the middle of a round is still in the copy being walked,
// so it must outlive that round.
std::vector<ITriggerReport*> Bt2ScenegraphPhysicsContext::getTriggerReports() const
{
    std::lock_guard<Mutex> lock(m_mutex);
    return m_triggerReports;
}

std::vector<IWakeUpReport*> Bt2ScenegraphPhysicsContext::getWakeUpReports() const
{
    std::lock_guard<Mutex> lock(m_mutex);
    return m_wakeUpReports;
}

std::vector<IContactReport*> Bt2ScenegraphPhysicsContext::getContactReports() const
{
    std::lock_guard<Mutex> lock(m_mutex);
    return m_contactReports;
}

IJointBreakReport* Bt2ScenegraphPhysicsContext::getJointBreakReport() const
{
    std::lock_guard<Mutex> lock(m_mutex);
    return m_jointBreakReport;
}

// Changes only the wake-up bit and leaves the other flags alone. Null and objects that are not
// rigid bodies are ignored; writeBackPoses() reads the flag at each hand-over.
void Bt2ScenegraphPhysicsContext::setWakeUpReportEnabled(PhysicsObject* body, bool enabled)
{
    if (body == nullptr || !body->isRigidBody())
        return;
    const uint32_t flags = body->getFlags();
    body->setFlags(enabled ? flags | PhysicsObject::WAKE_UP_REPORTS : flags & ~PhysicsObject::WAKE_UP_REPORTS);
}
