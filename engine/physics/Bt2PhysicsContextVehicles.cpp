// The context's vehicles: wheel and link commands, their executors and the wheel queries.
#include "base/log/LogManager.h"
#include "engine/physics/Bt2PhysicsContextSimulation.h"
#include "engine/physics/Bt2RaycastVehicle.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/IPhysicsNode.h"
#include "engine/physics/PhysicsObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace
{
using Context = Bt2ScenegraphPhysicsContext;
using Vehicle = Bt2RaycastVehicle;

// Taken when the requested radius is zero, negative or NaN, because the wheel's inverse inertia
// divides by the radius squared.
constexpr float DefaultRadius = 1.0f;
// The floor of body masses; a wheel's inverse inertia divides by its mass.
constexpr float MinWheelMass = 0.00001f;
// Extension travel as a share of the suspension length: a length of 0.2 gets 0.01.
constexpr float ExtensionPerLength = 0.05f;
// The tire values of a new wheel, written in as they stand. A tire function command multiplies its
// values by the length of gravity first, so at 9.81 a command with 36000, 4000 and 1000 gives
// these same three numbers.
constexpr float TireLateralStiffness = 353160.0f;
constexpr float TireReferenceLoad = 39240.0f;
constexpr float TireLongitudinalStiffness = 9810.0f;
// A wheel starts braked with this torque and keeps it until its first SetWheelShapeProps command.
constexpr float CreatedBrakeTorque = 10.0f;
// Magnitudes below these floors are stored as exactly zero, so that near-zero input does not wake
// a sleeping vehicle: a drive torque of 0.0005 counts as none.
constexpr float MinDriveTorque = 0.001f;
constexpr float MinBrakeTorque = 1e-4f;
// Used twice: as the smallest angle that is not taken as zero and as the smallest change that is
// written to the wheel.
constexpr float MinSteeringChange = 5e-4f;
constexpr float MinThrottle = 1e-4f;
constexpr float MinTireLoad = 1e-5f;
// Compared with squared lengths, so it stands for a length of 1e-6.
constexpr float MinDirectionLength2 = 1e-12f;

// Null for a null node, a node without a physics object and an object of another kind. The
// downcast is valid only behind the isRigidBody() test.
Bt2PhysicsRBObject* rigidBodyOf(const IPhysicsNode* node)
{
    PhysicsObject* object = node != nullptr ? node->getNodePhysicsObject() : nullptr;
    return object != nullptr && object->isRigidBody() ? static_cast<Bt2PhysicsRBObject*>(object) : nullptr;
}

// Tests the flag of the physics object, not the Bullet body, so it can be true while dynamicBodyOf
// still returns null. The enqueue functions that check use this test; executors that need a moving
// body ask for the body again.
bool isDynamicNode(const IPhysicsNode* node)
{
    const Bt2PhysicsRBObject* object = rigidBodyOf(node);
    return object != nullptr && object->hasFlags(PhysicsObject::DYNAMIC);
}

// The node's Bullet body when it moves by forces.
btRigidBody* dynamicBodyOf(const IPhysicsNode* node)
{
    const Bt2PhysicsRBObject* object = rigidBodyOf(node);
    btRigidBody* body = object != nullptr ? object->getBody() : nullptr;
    // Kinematic bodies are refused as well as static ones, since neither is moved by forces.
    return body != nullptr && !body->isStaticOrKinematicObject() ? body : nullptr;
}

// Multiplying a point of the node's space by this transform gives the point in the body's frame.
// The result is a reference into the motion state and lives no longer than that; a body without
// one gets the identity. The cast requires that a motion state found here is a DynamicMotionState.
const btTransform& centerOfMassOffset(const btRigidBody* body)
{
    const auto* state = static_cast<const Context::DynamicMotionState*>(body->getMotionState());
    return state != nullptr ? state->centerOfMassOffset : btTransform::getIdentity();
}

btVector3 toBullet(const float v[3])
{
    return btVector3(v[0], v[1], v[2]);
}

void copy3(float out[3], const Vector3& v)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

Vector3 toVector(const btVector3& v)
{
    return Vector3(v.x(), v.y(), v.z());
}

// Never null, because the result goes into a %s of the log, where a null pointer is undefined.
const char* nameOf(const IPhysicsNode* node)
{
    return node != nullptr ? node->getNodeName() : "";
}

// Frees the torque curve of a SetMotorProperties command. The command is const and keeps its old
// pointers, so this may run once per command and nothing may read the arrays afterwards. Null
// arrays are fine for delete[].
void freeMotorArrays(const Context::PhysicsCommand& command)
{
    delete[] command.payload.setMotorProperties.speeds;
    delete[] command.payload.setMotorProperties.torques;
}

// The wheel child of a compound changes under the broadphase's lock, as every pose writer does.
void updateChild(Bt2World* world, Vehicle& vehicle, int wheel)
{
    // The cast holds only for a world built with the context manager's own broadphase, which is
    // where the mutex lives. The lock is kept until the function returns and so covers the whole
    // update.
    Mutex& mutex = static_cast<Bt2PhysicsContextManager::Bt2Broadphase*>(world->getBroadphase())->getMutex();
    std::lock_guard<Mutex> lock(mutex);
    vehicle.updateWheelChildTransform(wheel, true);
}

// What controlVehicle sets, queued or not.
void applyVehicleControl(Vehicle& vehicle, const Context::VehicleControl& control)
{
    // The direct and the queued road both end here, so the same input gives the same state on
    // either. A throttle of 0.00005 is stored as 0.
    vehicle.throttle = std::fabs(control.throttle) < MinThrottle ? 0.0f : control.throttle;
    // Zero throttle leaves a sleeping vehicle asleep; the other values are stored without waking
    // it.
    if (vehicle.throttle != 0.0f)
        vehicle.wake();
    vehicle.maxGroundSpeed = control.maxGroundSpeed;
    vehicle.maxGroundAcceleration = control.maxGroundAcceleration;
    vehicle.controlMinMotorSpeed = control.minMotorSpeed;
    vehicle.controlMaxMotorSpeed = control.maxMotorSpeed;
    vehicle.maxMotorAcceleration = control.maxMotorAcceleration;
    vehicle.minRatio = control.minRatio;
    vehicle.maxRatio = control.maxRatio;
    vehicle.unusedControlValue = control.unused;
    vehicle.loadTorque = control.loadTorque;
}
} // namespace

// Outside a step the command takes effect before this returns. During a step it is queued, because
// the executors change vehicles, bodies and the world that the step is working on. A caller
// therefore can't count on reading its change back at once.
void Context::runOrQueue(const PhysicsCommand& command)
{
    if (isSimulating())
        queueCommand(command);
    else
        executeCommand(command);
}

// Reads the pointer kept in the body's user data rather than vehicleByBody. A body without user
// data counts as having no vehicle, whatever the map holds. The body must not be null.
Bt2RaycastVehicle* Context::getVehicle(const btRigidBody* body) const
{
    const auto* userData = static_cast<const TransformUserData*>(body->getUserPointer());
    return userData != nullptr ? userData->vehicle : nullptr;
}

// Keeps the map and the pointer in the body's user data in step; writing just one of them would
// make getVehicle and destroyVehicleOf disagree. A null vehicle removes the entry. The vehicle
// itself is neither created nor deleted here.
void Context::setVehicleOf(btRigidBody* body, Bt2RaycastVehicle* vehicle)
{
    if (vehicle != nullptr)
        m_simulation->vehicleByBody[body] = vehicle;
    else
        m_simulation->vehicleByBody.erase(body);
    if (auto* userData = static_cast<TransformUserData*>(body->getUserPointer()))
        userData->vehicle = vehicle;
}

// Counts vehicles, not bodies: three bodies linked into one vehicle count once.
size_t Context::getNumVehicles() const
{
    return m_simulation->vehicles.size();
}

// Null also for nodes whose body is static or kinematic, which the wheel lookup below does not
// test.
Bt2RaycastVehicle* Context::findVehicle(const IPhysicsNode* node) const
{
    const btRigidBody* body = dynamicBodyOf(node);
    return body != nullptr ? getVehicle(body) : nullptr;
}

// Out of line, so that the wheel lookup of every call keeps no registers for the log.
[[gnu::noinline, gnu::cold]] static void reportMissingWheel(const IPhysicsNode* node, uint32_t wheelId, const char* operation)
{
    LogManager::getInstance().printError("Error (physics): Wheel shape not found for '%s', object %s wheelShapeIndex %u\n",
                                         operation, nameOf(node), wheelId);
}

// The vehicle and wheel slot of a wheel id, inlined into the per-frame wheel functions; a miss
// is logged with the operation's name.
[[gnu::always_inline]] static inline bool lookupWheel(const IPhysicsNode* node, uint32_t wheelId, const char* operation,
                                                     Bt2RaycastVehicle*& vehicle, int& wheelIndex)
{
    // Walks from node to object, body, user data and vehicle, with a null check at each link, so a
    // null node ends up as an ordinary miss.
    const Bt2PhysicsRBObject* object = rigidBodyOf(node);
    const btRigidBody* body = object != nullptr ? object->getBody() : nullptr;
    const auto* userData = body != nullptr ? static_cast<const Context::TransformUserData*>(body->getUserPointer()) : nullptr;
    Vehicle* found = userData != nullptr ? userData->vehicle : nullptr;
    const int index = found != nullptr ? found->findWheel(wheelId) : -1;
    // An index of -1 covers both a missing vehicle and an unknown wheel id. The output arguments
    // are written only on success, so callers must leave on false before they use them.
    if (index < 0) [[unlikely]] {
        reportMissingWheel(node, wheelId, operation);
        return false;
    }
    vehicle = found;
    wheelIndex = index;
    return true;
}

// The same lookup as a member function, for callers that don't need it inlined. The operation name
// appears in the log on a miss.
bool Context::findWheelShape(IPhysicsNode* node, uint32_t wheelId, const char* operation, Bt2RaycastVehicle*& vehicle,
                             int& wheelIndex) const
{
    return lookupWheel(node, wheelId, operation, vehicle, wheelIndex);
}

// Joins the bodies of two nodes into one vehicle. Nodes that are null or not dynamic are ignored
// without a log entry; the bodies themselves are looked up when the command runs.
void Context::addVehicleLink(IPhysicsNode* node, IPhysicsNode* other)
{
    if (node == nullptr || other == nullptr || !isDynamicNode(node) || !isDynamicNode(other))
        return;
    PhysicsCommand command;
    command.node = node;
    command.type = AddVehicleLink;
    command.payload.addVehicleLink.other = other;
    runOrQueue(command);
}

// Returns the wheel's id at once, even when creation has to wait for the end of a step, and 0 on
// refusal. An id that the vehicle already knows reconfigures that wheel instead of adding one. A
// returned id does not prove that the wheel exists: the executor gives up if the node has no
// moving body by then.
uint32_t Context::enqueueCreateWheelShape(IPhysicsNode* node, const Vector3& position, uint32_t collisionMask,
                                          uint32_t wheelId, const WheelShapeSettings& settings)
{
    if (node == nullptr)
        return 0;
    if (!isDynamicNode(node)) {
        LogManager::getInstance().printError(
            "Error (physics): enqueueCreateWheelShape failed, object %s is not dynamic\n", node->getNodeName());
        return 0;
    }
    // An id of 0 asks for a new one. With the counter at 4 the wheel gets 5; incrementing first
    // lets a counter that starts at 0 hand out 1, so that 0 stays free to mean failure.
    if (wheelId == 0)
        wheelId = ++m_nextWheelShapeId;
    PhysicsCommand command;
    command.node = node;
    command.type = CreateWheelShape;
    auto& payload = command.payload.createWheelShape;
    copy3(payload.position, position);
    // Written as a positive test so that NaN, which fails any comparison, also falls back to the
    // default.
    payload.radius = settings.radius > 0.0f ? settings.radius : DefaultRadius;
    payload.suspensionLength = settings.suspensionLength;
    payload.springStiffness = settings.springStiffness;
    payload.compressionDampingLow = settings.compressionDampingLow;
    payload.compressionDampingHigh = settings.compressionDampingHigh;
    payload.compressionKneeVelocity = settings.compressionKneeVelocity;
    payload.reboundDampingLow = settings.reboundDampingLow;
    payload.reboundDampingHigh = settings.reboundDampingHigh;
    payload.reboundKneeVelocity = settings.reboundKneeVelocity;
    // A zero, negative or NaN mass would give the wheel an infinite or negative inverse inertia.
    payload.mass = settings.mass >= MinWheelMass ? settings.mass : MinWheelMass;
    payload.collisionMask = collisionMask;
    payload.wheelId = wheelId;
    runOrQueue(command);
    return wheelId;
}

// The node is not tested for being dynamic here; a node without a vehicle shows up as a lookup
// miss in the executor. A null node is dropped silently on both roads: here outside a step, in
// executeVehicleCommand when queued.
void Context::enqueueSetWheelShapeProps(IPhysicsNode* node, uint32_t wheelId, float driveTorque, float brakeTorque,
                                        float steeringAngle, float axleFriction)
{
    PhysicsCommand command;
    command.node = node;
    command.type = SetWheelShapeProps;
    // The values are matched to the payload's fields by position, so the order here must follow
    // the struct's declaration.
    command.payload.setWheelShapeProps = {wheelId, driveTorque, brakeTorque, steeringAngle, axleFriction};
    // Scripts drive every wheel each frame: outside a step it goes straight to its executor.
    if (isSimulating())
        queueCommand(command);
    else if (node != nullptr)
        executeSetWheelShapeProps(command);
}

// The stiffnesses and the reference load are multiplied by gravity when the command runs, so the
// gravity of that moment counts, not the one at this call.
void Context::enqueueSetWheelShapeTireFunction(IPhysicsNode* node, uint32_t wheelId, float longitudinalStiffness,
                                               float lateralStiffness, float referenceLoad, float frictionCoefficient)
{
    PhysicsCommand command;
    command.node = node;
    command.type = SetWheelShapeTireFunction;
    command.payload.setWheelShapeTireFunction = {wheelId, longitudinalStiffness, lateralStiffness, referenceLoad,
                                                 frictionCoefficient};
    runOrQueue(command);
}

// The point is in the node's space. It is converted when the command runs, so a queued point uses
// the centre of mass offset that the body has by then.
void Context::setWheelShapeForcePoint(IPhysicsNode* node, uint32_t wheelId, const Vector3& point)
{
    PhysicsCommand command;
    command.node = node;
    command.type = SetWheelShapeForcePoint;
    command.payload.setWheelShapePoint.wheelId = wheelId;
    copy3(command.payload.setWheelShapePoint.point, point);
    runOrQueue(command);
}

// Both vectors are in the node's space and need not be of unit length or perpendicular; the
// executor sees to that. Vectors it can't use leave the wheel as it was.
void Context::setWheelShapeDirection(IPhysicsNode* node, uint32_t wheelId, const Vector3& direction,
                                     const Vector3& axle)
{
    PhysicsCommand command;
    command.node = node;
    command.type = SetWheelShapeDirection;
    command.payload.setWheelShapeDirection.wheelId = wheelId;
    copy3(command.payload.setWheelShapeDirection.direction, direction);
    copy3(command.payload.setWheelShapeDirection.axle, axle);
    runOrQueue(command);
}

// Shares its payload struct with the force point, so the command type alone tells the two apart.
void Context::setWheelShapeSteeringCenter(IPhysicsNode* node, uint32_t wheelId, const Vector3& point)
{
    PhysicsCommand command;
    command.node = node;
    command.type = SetWheelShapeSteeringCenter;
    command.payload.setWheelShapePoint.wheelId = wheelId;
    copy3(command.payload.setWheelShapePoint.point, point);
    runOrQueue(command);
}

void Context::enqueueSetWheelShapeWidth(IPhysicsNode* node, uint32_t wheelId, float width, float axleOffset)
{
    PhysicsCommand command;
    command.node = node;
    command.type = SetWheelShapeWidth;
    // The command carries half the width: 0.3 becomes 0.15.
    command.payload.setWheelShapeWidth = {wheelId, width * 0.5f, axleOffset};
    runOrQueue(command);
}

void Context::enqueueSetWheelShapeAutoHoldBrakeForce(IPhysicsNode* node, uint32_t wheelId, float force)
{
    PhysicsCommand command;
    command.node = node;
    command.type = SetWheelShapeAutoHoldBrakeForce;
    command.payload.setWheelShapeAutoHoldBrakeForce = {wheelId, force};
    runOrQueue(command);
}

// Each input of the differential is either a wheel, named by its wheel id, or another
// differential, named by its index. The executor translates wheel ids to wheel slots and passes
// differential indices through.
void Context::enqueueAddDifferential(IPhysicsNode* node, uint32_t firstIndex, bool firstIsWheel, uint32_t secondIndex,
                                     bool secondIsWheel, float splitRatio, float lockTolerance)
{
    if (node == nullptr)
        return;
    if (!isDynamicNode(node)) {
        LogManager::getInstance().printError(
            "Error (physics): enqueueAddDifferential failed, object %s is not dynamic\n", node->getNodeName());
        return;
    }
    PhysicsCommand command;
    command.node = node;
    command.type = AddDifferential;
    command.payload.addDifferential = {firstIndex, firstIsWheel ? 1u : 0u, secondIndex, secondIsWheel ? 1u : 0u,
                                       splitRatio, lockTolerance};
    runOrQueue(command);
}

// A node that is not dynamic, or has no vehicle when the command runs, is ignored without a log
// entry.
void Context::enqueueUpdateDifferential(IPhysicsNode* node, uint32_t index, float splitRatio, float lockTolerance)
{
    if (!isDynamicNode(node))
        return;
    PhysicsCommand command;
    command.node = node;
    command.type = UpdateDifferential;
    command.payload.updateDifferential = {index, splitRatio, lockTolerance};
    runOrQueue(command);
}

void Context::enqueueRemoveAllDifferentials(IPhysicsNode* node)
{
    if (!isDynamicNode(node))
        return;
    PhysicsCommand command;
    command.node = node;
    command.type = RemoveAllDifferentials;
    runOrQueue(command);
}

void Context::enqueueControlVehicle(IPhysicsNode* node, const VehicleControl& control)
{
    // Scripts drive every vehicle each frame: outside a step its vehicle is looked up once and
    // the values written straight in.
    const Bt2PhysicsRBObject* object = rigidBodyOf(node);
    if (object == nullptr || !object->hasFlags(PhysicsObject::DYNAMIC))
        return;
    if (!isSimulating()) {
        const btRigidBody* body = object->getBody();
        if (Vehicle* vehicle = body != nullptr && !body->isStaticOrKinematicObject() ? getVehicle(body) : nullptr)
            applyVehicleControl(*vehicle, control);
        return;
    }
    PhysicsCommand command;
    command.node = node;
    command.type = ControlVehicle;
    // executeControlVehicle reads these by position, so the two lists must change together: index
    // 0 is the throttle, 6 the minimum ratio, 9 the load torque.
    const float values[10] = {control.throttle,      control.maxGroundSpeed, control.maxGroundAcceleration,
                              control.minMotorSpeed, control.maxMotorSpeed,  control.maxMotorAcceleration,
                              control.minRatio,      control.maxRatio,       control.unused,
                              control.loadTorque};
    std::memcpy(command.payload.controlVehicle.values, values, sizeof(values));
    queueCommand(command);
}

// With ownArrays the arrays pass to this function whatever happens: they are freed on refusal,
// freed after a direct application, or handed to the queued command. They must come from new
// float[]. Without it they stay the caller's and are only read during the call.
void Context::enqueueSetMotorProperties(IPhysicsNode* node, uint32_t pointCount, float* speeds, float* torques,
                                        bool ownArrays, const MotorProperties& properties)
{
    if (!isDynamicNode(node)) {
        if (ownArrays) {
            delete[] speeds;
            delete[] torques;
        }
        return;
    }
    if (!isSimulating()) {
        // The arrays may be gone right after this call, so the vehicle's torque curve must not
        // keep pointers into them.
        applyMotorProperties(node, properties, pointCount, speeds, torques);
        if (ownArrays) {
            delete[] speeds;
            delete[] torques;
        }
        return;
    }
    PhysicsCommand command;
    command.node = node;
    command.type = SetMotorProperties;
    auto& payload = command.payload.setMotorProperties;
    payload.idleSpeed = properties.idleSpeed;
    payload.maxSpeed = properties.maxSpeed;
    payload.inertia = properties.inertia;
    payload.frictionFullThrottle = properties.frictionFullThrottle;
    payload.frictionInGear = properties.frictionInGear;
    payload.frictionNeutral = properties.frictionNeutral;
    payload.pointCount = pointCount;
    // From here on the command owns the arrays. They are freed by its executor, by
    // executeVehicleCommand if the node is null, or by destroyVehicles if the command is still
    // queued then.
    if (ownArrays) {
        payload.speeds = speeds;
        payload.torques = torques;
    } else {
        // The caller may free lent arrays as soon as this returns.
        payload.speeds = speeds != nullptr ? new float[pointCount] : nullptr;
        // A null array stays null, so the executor passes on what the caller gave. With a point
        // count of 0, new float[0] still gives a pointer that delete[] accepts, and nothing is
        // copied.
        payload.torques = torques != nullptr ? new float[pointCount] : nullptr;
        if (pointCount > 0 && speeds != nullptr)
            std::copy(speeds, speeds + pointCount, payload.speeds);
        if (pointCount > 0 && torques != nullptr)
            std::copy(torques, torques + pointCount, payload.torques);
    }
    queueCommand(command);
}

// Runs one vehicle command, either straight from runOrQueue or later from the queue. The command
// holds a bare node pointer that the executors dereference, so the node must be null or still
// alive. Types not listed in the switch are ignored.
void Context::executeVehicleCommand(const PhysicsCommand& command)
{
    // Without a node there is no body: dropped silently.
    if (command.node == nullptr) {
        // A dropped command still owns its curve, and the executor that would free it is not
        // reached.
        if (command.type == SetMotorProperties)
            freeMotorArrays(command);
        return;
    }
    Vehicle* vehicle = nullptr;
    int wheel = -1;
    LogManager& log = LogManager::getInstance();
    switch (command.type) {
    case CreateWheelShape:
        executeCreateWheelShape(command);
        break;
    case SetWheelShapeProps:
        executeSetWheelShapeProps(command);
        break;
    case SetWheelShapeTireFunction: {
        const auto& payload = command.payload.setWheelShapeTireFunction;
        // A miss is logged twice: by the lookup with the node's name, and here with the name of
        // the function that issued the command.
        if (!findWheelShape(command.node, payload.wheelId, "setTireFriction", vehicle, wheel)) {
            log.printError(
                "Error (physics): enqueueSetWheelShapeTireFunction failed, wheel shape with index %u does not "
                "exist.\n",
                payload.wheelId);
            break;
        }
        // With gravity 9.81 a lateral stiffness of 36000 becomes 353160. The setter takes the
        // lateral stiffness before the longitudinal one, the reverse of the payload's order. The
        // friction coefficient is not scaled.
        const float g = getWorld()->getGravity().length();
        vehicle->setWheelTireFunction(wheel, payload.lateralStiffness * g, payload.longitudinalStiffness * g,
                                      payload.referenceLoad * g, payload.frictionCoefficient);
        break;
    }
    case SetWheelShapeForcePoint:
        executeSetWheelShapeForcePoint(command);
        break;
    case SetWheelShapeDirection:
        executeSetWheelShapeDirection(command);
        break;
    case SetWheelShapeSteeringCenter:
        executeSetWheelShapeSteeringCenter(command);
        break;
    case SetWheelShapeWidth: {
        const auto& payload = command.payload.setWheelShapeWidth;
        if (!findWheelShape(command.node, payload.wheelId, "setWidth", vehicle, wheel)) {
            log.printError(
                "Error (physics): enqueueSetWheelShapeWidth failed, wheel shape with index %u does not exist.\n",
                payload.wheelId);
            break;
        }
        vehicle->setWheelWidth(wheel, payload.halfWidth, payload.axleOffset);
        break;
    }
    case SetWheelShapeAutoHoldBrakeForce: {
        const auto& payload = command.payload.setWheelShapeAutoHoldBrakeForce;
        if (!findWheelShape(command.node, payload.wheelId, "setAutoHoldBrakeForce", vehicle, wheel)) {
            log.printError("Error (physics): enqueueSetWheelShapeAutoHoldBrakeForce failed, wheel shape with index %u "
                           "does not exist.\n",
                           payload.wheelId);
            break;
        }
        // Just stored; unlike a drive torque it does not wake the vehicle.
        vehicle->getWheel(wheel).autoHoldBrakeForce = payload.force;
        break;
    }
    case AddDifferential:
        executeAddDifferential(command);
        break;
    case UpdateDifferential:
        // An unknown vehicle is no error here, so updates and removals of differentials are
        // skipped silently.
        if (Vehicle* found = findVehicle(command.node))
            found->updateDifferential(command.payload.updateDifferential.index,
                                      command.payload.updateDifferential.splitRatio,
                                      command.payload.updateDifferential.lockTolerance);
        break;
    case RemoveAllDifferentials:
        if (Vehicle* found = findVehicle(command.node))
            found->removeAllDifferentials();
        break;
    case ControlVehicle:
        executeControlVehicle(command);
        break;
    case SetMotorProperties:
        executeSetMotorProperties(command);
        break;
    case AddVehicleLink:
        executeAddVehicleLink(command);
        break;
    default:
        break;
    }
}

// Creates the wheel, or reconfigures the one that has this id, making the vehicle first if the
// body has none. The settings shared by both cases come first, then those for one case, and last
// the values derived from them.
void Context::executeCreateWheelShape(const PhysicsCommand& command)
{
    btRigidBody* body = dynamicBodyOf(command.node);
    // The body may have gone or stopped being dynamic since the command was queued.
    if (body == nullptr)
        return;
    Simulation& simulation = *m_simulation;
    const auto& payload = command.payload.createWheelShape;
    Vehicle* vehicle = getVehicle(body);
    if (vehicle == nullptr) {
        vehicle = new Vehicle(body);
        simulation.vehicles.push_back(vehicle);
        setVehicleOf(body, vehicle);
        vehicle->addToWorld(simulation.world);
    } else if (vehicle->getNumWheels() == 0) {
        // A vehicle made by a link command has no wheels and was not added to the world; its first
        // wheel brings it in. Without this branch such a vehicle would stay outside the
        // simulation.
        vehicle->addToWorld(simulation.world);
    }
    int index = vehicle->findWheel(payload.wheelId);
    const bool reconfigure = index >= 0;
    // An unknown id adds a wheel on this body. A negative result means that none was added, and
    // the whole setup is skipped.
    if (!reconfigure)
        index = vehicle->addWheel(body);
    if (index >= 0) {
        const btTransform& offset = centerOfMassOffset(body);
        const float length = payload.suspensionLength;
        Vehicle::WheelInfo& wheel = vehicle->getWheel(index);
        // The position comes in the node's space; the wheel keeps its points in the body's frame.
        wheel.connectionPoint = offset * toBullet(payload.position);
        // For a suspension length of 0.2 this passes 0.2 twice and 0.01 as the extension.
        vehicle->setWheelSuspensionTravel(index, length, length, ExtensionPerLength * length);
        wheel.mass = payload.mass;
        vehicle->setWheelRadius(index, payload.radius);
        vehicle->setWheelCollisionMask(index, payload.collisionMask);
        wheel.springStiffness = payload.springStiffness;
        wheel.compressionDampingLow = payload.compressionDampingLow;
        wheel.compressionDampingHigh = payload.compressionDampingHigh;
        wheel.compressionKneeVelocity = payload.compressionKneeVelocity;
        wheel.reboundDampingLow = payload.reboundDampingLow;
        wheel.reboundDampingHigh = payload.reboundDampingHigh;
        // The caller gives the rebound knee as a positive speed and the wheel stores it negative:
        // 0.3 becomes -0.3. The compression knee keeps its sign.
        wheel.reboundKneeVelocity = -payload.reboundKneeVelocity;
        if (reconfigure) {
            // A reconfigured wheel keeps its current suspension length, clamped to the new travel
            // so that it does not start outside its range. With a rest length of 0.2, compression
            // 0.2 and extension 0.01 the range is 0 to 0.21, so 0.25 becomes 0.21.
            wheel.suspensionLength =
                std::min(std::max(wheel.suspensionLength, wheel.restLength - wheel.compressionTravel),
                         wheel.restLength + wheel.extensionTravel);
        } else {
            // A new wheel points down the node's -Y and has its axle along +X. Directions take
            // just the rotation of the offset; its translation would bend them. Reconfiguring
            // leaves these and the other values of this branch alone, so earlier steering, tire
            // and torque commands survive.
            wheel.suspensionDirection = offset.getBasis() * btVector3(0, -1, 0);
            wheel.axle = offset.getBasis() * btVector3(1, 0, 0);
            wheel.steeringCenterOffset.setZero();
            wheel.forcePoint = wheel.connectionPoint;
            wheel.tireLateralStiffness = TireLateralStiffness;
            wheel.tireReferenceLoad = TireReferenceLoad;
            wheel.tireLongitudinalStiffness = TireLongitudinalStiffness;
            // findWheel must find the wheel by this id in later commands.
            wheel.id = payload.wheelId;
            wheel.driveTorque = 0.0f;
            wheel.brakeTorque = CreatedBrakeTorque;
            wheel.suspensionLength = wheel.restLength;
        }
        // The inverse of a solid cylinder's inertia, m * r * r / 2: mass 20 and radius 0.5 give 2
        // / (20 * 0.25) = 0.4. It must follow the writes of mass and radius, and the floors
        // applied when the command was made keep the divisor above zero.
        wheel.invInertia = 2.0f / (wheel.mass * wheel.radius * wheel.radius);
        // These three run after all fields are set, since they work from them. The child transform
        // comes last and takes the broadphase lock.
        vehicle->updateSteeredPose(index);
        vehicle->updateWheelResult(index);
        updateChild(simulation.world, *vehicle, index);
    }
    // Reached even when no wheel was added, so the body is awake after the command in either case.
    body->activate();
}

[[gnu::noinline, gnu::cold]] static void reportMissingControlWheel(uint32_t wheelId)
{
    LogManager::getInstance().printError(
        "Error (physics): enqueueControlWheelShape failed, wheel shape with index %u does not exist.\n", wheelId);
}

// Inline into the direct road of enqueueSetWheelShapeProps, which calls it four times a vehicle
// each frame.
[[gnu::always_inline]] inline void Context::executeSetWheelShapeProps(const PhysicsCommand& command)
{
    const auto& payload = command.payload.setWheelShapeProps;
    Vehicle* vehicle = nullptr;
    int index = -1;
    if (!lookupWheel(command.node, payload.wheelId, "control", vehicle, index)) [[unlikely]] {
        reportMissingControlWheel(payload.wheelId);
        return;
    }
    Vehicle::WheelInfo& wheel = vehicle->getWheel(index);
    // Torques below their floor are stored as zero, so the wake test at the end can compare with
    // exactly 0.
    wheel.driveTorque = std::fabs(payload.driveTorque) < MinDriveTorque ? 0.0f : payload.driveTorque;
    wheel.brakeTorque = std::fabs(payload.brakeTorque) < MinBrakeTorque ? 0.0f : payload.brakeTorque;
    const float angle = std::fabs(payload.steeringAngle) < MinSteeringChange ? 0.0f : payload.steeringAngle;
    bool poseChanged = false;
    // Small changes are skipped to save the pose update. The stored angle is not touched then, so
    // slow steering adds up: from 0.3, a request for 0.3003 is ignored, but 0.3006 is taken. The
    // second test lets a return to straight ahead through, however small the stored angle is.
    if (std::fabs(angle - wheel.steeringAngle) >= MinSteeringChange || (angle == 0.0f && wheel.steeringAngle != 0.0f)) {
        wheel.steeringAngle = angle;
        vehicle->updateSteeredPose(index);
        poseChanged = true;
    }
    wheel.axleFriction = payload.axleFriction;
    // A steered or driven wheel wakes the vehicle. A change of brake torque or axle friction alone
    // does not, so a parked vehicle can stay asleep while scripts repeat the same values.
    if (poseChanged || wheel.driveTorque != 0.0f)
        vehicle->wake();
}

void Context::executeSetWheelShapeForcePoint(const PhysicsCommand& command)
{
    const auto& payload = command.payload.setWheelShapePoint;
    Vehicle* vehicle = nullptr;
    int index = -1;
    if (!findWheelShape(command.node, payload.wheelId, "setForcePoint", vehicle, index)) {
        LogManager::getInstance().printError(
            "Error (physics): setWheelShapeForcePoint failed, wheel shape with index %u does not exist.\n",
            payload.wheelId);
        return;
    }
    Vehicle::WheelInfo& wheel = vehicle->getWheel(index);
    // A linked vehicle has several bodies, each with its own offset, so the offset is that of the
    // body carrying this wheel, not of the command's node.
    wheel.forcePoint = centerOfMassOffset(vehicle->getBody(wheel.bodyIndex)) * toBullet(payload.point);
    vehicle->updateSteeredPose(index);
}

void Context::executeSetWheelShapeDirection(const PhysicsCommand& command)
{
    const auto& payload = command.payload.setWheelShapeDirection;
    Vehicle* vehicle = nullptr;
    int index = -1;
    if (!findWheelShape(command.node, payload.wheelId, "setDirection", vehicle, index)) {
        LogManager::getInstance().printError(
            "Error (physics): setWheelShapeDirection failed, wheel shape with index %u does not exist.\n",
            payload.wheelId);
        return;
    }
    const btVector3 direction = toBullet(payload.direction);
    // A direction shorter than 1e-6 can't be normalized; the wheel keeps its old frame. All tests
    // come before the first write, so a refused command never leaves half a change.
    if (direction.length2() < MinDirectionLength2)
        return;
    const btVector3 d = direction.normalized();
    const btVector3 axle = toBullet(payload.axle);
    // Takes out the part of the axle that lies along the suspension. For d = (0, -1, 0) and axle
    // (1, 0.5, 0) the dot product is -0.5, and what remains is (1, 0, 0).
    const btVector3 across = axle - d * axle.dot(d);
    // A zero axle, or one along the direction, has no direction across the suspension.
    if (across.length2() < MinDirectionLength2)
        return;
    Vehicle::WheelInfo& wheel = vehicle->getWheel(index);
    const btMatrix3x3& rotation = centerOfMassOffset(vehicle->getBody(wheel.bodyIndex)).getBasis();
    wheel.suspensionDirection = rotation * d;
    wheel.axle = rotation * across.normalized();
    vehicle->updateSteeredPose(index);
}

void Context::executeSetWheelShapeSteeringCenter(const PhysicsCommand& command)
{
    const auto& payload = command.payload.setWheelShapePoint;
    Vehicle* vehicle = nullptr;
    int index = -1;
    if (!findWheelShape(command.node, payload.wheelId, "setSteeringCenter", vehicle, index))
        return;
    Vehicle::WheelInfo& wheel = vehicle->getWheel(index);
    // Stored as the way from the steering centre to the connection point, not as a point. A
    // connection at x = 0.8 and a centre at 0.7 give 0.1. When the wheel is reconfigured with
    // another position, its steering centre therefore moves along.
    wheel.steeringCenterOffset =
        wheel.connectionPoint - centerOfMassOffset(vehicle->getBody(wheel.bodyIndex)) * toBullet(payload.point);
    vehicle->updateSteeredPose(index);
}

void Context::executeAddDifferential(const PhysicsCommand& command)
{
    Vehicle* vehicle = findVehicle(command.node);
    if (vehicle == nullptr)
        return;
    const auto& payload = command.payload.addDifferential;
    uint32_t first = payload.firstIndex;
    uint32_t second = payload.secondIndex;
    bool valid = true;
    // Replaces the wheel id by its slot. A miss gives -1, which the cast turns into a huge index,
    // but valid is false by then and the value is never used.
    if (payload.firstIsWheel != 0) {
        const int wheel = vehicle->findWheel(first);
        valid = valid && wheel >= 0;
        first = static_cast<uint32_t>(wheel);
    }
    if (payload.secondIsWheel != 0) {
        const int wheel = vehicle->findWheel(second);
        valid = valid && wheel >= 0;
        second = static_cast<uint32_t>(wheel);
    }
    // Logs the ids from the payload, since first and second may already have been overwritten.
    if (!valid) {
        LogManager::getInstance().printError(
            "Error (physics): Adding differential with invalid wheel indices (%s %u, %s %u).\n",
            payload.firstIsWheel != 0 ? "wheel" : "diff", payload.firstIndex,
            payload.secondIsWheel != 0 ? "wheel" : "diff", payload.secondIndex);
        return;
    }
    vehicle->addDifferential(first, payload.firstIsWheel != 0, second, payload.secondIsWheel != 0, payload.splitRatio,
                             payload.lockTolerance);
}

void Context::executeControlVehicle(const PhysicsCommand& command)
{
    Vehicle* vehicle = findVehicle(command.node);
    if (vehicle == nullptr)
        return;
    // The order is the one in which enqueueControlVehicle filled the array.
    const float* values = command.payload.controlVehicle.values;
    VehicleControl control;
    control.throttle = values[0];
    control.maxGroundSpeed = values[1];
    control.maxGroundAcceleration = values[2];
    control.minMotorSpeed = values[3];
    control.maxMotorSpeed = values[4];
    control.maxMotorAcceleration = values[5];
    control.minRatio = values[6];
    control.maxRatio = values[7];
    control.unused = values[8];
    control.loadTorque = values[9];
    applyVehicleControl(*vehicle, control);
}

// Shared by the direct and the queued road. It only reads the arrays; freeing them is left to the
// caller. Without a vehicle nothing happens.
void Context::applyMotorProperties(IPhysicsNode* node, const MotorProperties& properties, uint32_t pointCount,
                                   const float* speeds, const float* torques)
{
    Vehicle* vehicle = findVehicle(node);
    if (vehicle == nullptr)
        return;
    vehicle->idleSpeed = properties.idleSpeed;
    vehicle->motorMaxSpeed = properties.maxSpeed;
    // As wheel masses: no inertia would make the coupling infinite, a negative one unstable.
    vehicle->motorInvInertia = 1.0f / (properties.inertia >= MinWheelMass ? properties.inertia : MinWheelMass);
    vehicle->frictionFullThrottle = properties.frictionFullThrottle;
    vehicle->frictionInGear = properties.frictionInGear;
    vehicle->frictionNeutral = properties.frictionNeutral;
    vehicle->setTorqueCurve(pointCount, speeds, torques);
}

void Context::executeSetMotorProperties(const PhysicsCommand& command)
{
    const auto& payload = command.payload.setMotorProperties;
    MotorProperties properties;
    properties.idleSpeed = payload.idleSpeed;
    properties.maxSpeed = payload.maxSpeed;
    properties.inertia = payload.inertia;
    properties.frictionFullThrottle = payload.frictionFullThrottle;
    properties.frictionInGear = payload.frictionInGear;
    properties.frictionNeutral = payload.frictionNeutral;
    applyMotorProperties(command.node, properties, payload.pointCount, payload.speeds, payload.torques);
    // Runs even if no vehicle was found, because the command owns the arrays either way.
    freeMotorArrays(command);
}

// Puts two bodies into one vehicle: a new one if neither has any, else the one that exists. If
// both already share a vehicle nothing is left to do; two different vehicles are never merged.
void Context::executeAddVehicleLink(const PhysicsCommand& command)
{
    btRigidBody* a = dynamicBodyOf(command.node);
    btRigidBody* b = dynamicBodyOf(command.payload.addVehicleLink.other);
    if (a == nullptr || b == nullptr)
        return;
    Simulation& simulation = *m_simulation;
    Vehicle* vehicleA = getVehicle(a);
    Vehicle* vehicleB = getVehicle(b);
    // A body the vehicle refuses (the seventh) is not mapped.
    auto link = [this](Vehicle* vehicle, btRigidBody* body) {
        vehicle->addBody(body);
        // Whether the body was taken is read from its slot. Mapping a refused body would make
        // wheel commands on it act on a vehicle that does not contain it.
        if (vehicle->findBodySlot(body) >= 0)
            setVehicleOf(body, vehicle);
    };
    if (vehicleA == nullptr && vehicleB == nullptr) {
        // The new vehicle is not added to the world here; executeCreateWheelShape does that with
        // the first wheel.
        auto* vehicle = new Vehicle(a);
        simulation.vehicles.push_back(vehicle);
        setVehicleOf(a, vehicle);
        link(vehicle, b);
    } else if (vehicleB == nullptr) {
        link(vehicleA, b);
    } else if (vehicleA == nullptr) {
        link(vehicleB, a);
    } else if (vehicleA != vehicleB) {
        // Happens for instance when both nodes got wheels, and with them vehicles of their own,
        // before the link.
        LogManager::getInstance().printError(
            "Error (physics): Vehicle links must be added before the wheels are created\n");
    }
}

// Hands back the results stored in the vehicle without computing anything. All three are zero for
// a node that has no vehicle.
void Context::getMotorRotationSpeed(IPhysicsNode* node, float& motorSpeed, float& shaftSpeed, float& ratio) const
{
    motorSpeed = 0.0f;
    shaftSpeed = 0.0f;
    ratio = 0.0f;
    if (const Vehicle* vehicle = isDynamicNode(node) ? findVehicle(node) : nullptr) {
        motorSpeed = vehicle->resultMotorSpeed;
        shaftSpeed = vehicle->resultShaftSpeed;
        ratio = vehicle->resultRatio;
    }
}

void Context::getMotorTorque(IPhysicsNode* node, float& availableTorque, float& usedTorque, float& loadTorque) const
{
    availableTorque = 0.0f;
    usedTorque = 0.0f;
    loadTorque = 0.0f;
    if (const Vehicle* vehicle = isDynamicNode(node) ? findVehicle(node) : nullptr) {
        availableTorque = vehicle->resultAvailableTorque;
        usedTorque = vehicle->resultUsedTorque;
        loadTorque = vehicle->resultLoadTorque;
    }
}

void Context::computeTireForces(IPhysicsNode* node, uint32_t wheelId, float& longitudinalForce, float& lateralForce,
                                float slipRatio, float slipAngle, float load) const
{
    longitudinalForce = 0.0f;
    lateralForce = 0.0f;
    Vehicle* vehicle = nullptr;
    int index = -1;
    // The lookup comes first, so an unknown wheel is logged even at zero load. The slip angle is
    // in radians and is passed on as its tangent. A load of 1e-5 or less leaves both forces at
    // zero.
    if (findWheelShape(node, wheelId, "computeTireForces", vehicle, index) && load > MinTireLoad)
        vehicle->evaluateTireFunction(vehicle->getWheel(index), slipRatio, std::tan(slipAngle), load, longitudinalForce,
                                      lateralForce);
}

float Context::getAxleSpeed(IPhysicsNode* node, uint32_t wheelId) const
{
    Vehicle* vehicle = nullptr;
    int index = -1;
    // An unknown wheel reads as 0, the same as one that stands still; just the log tells them
    // apart.
    return findWheelShape(node, wheelId, "getAxleSpeed", vehicle, index) ? vehicle->getWheel(index).reportAxleSpeed
                                                                         : 0.0f;
}

void Context::getContactObject(IPhysicsNode* node, uint32_t wheelId, uint32_t& objectId, int32_t& layer) const
{
    // Object 0 and layer -1 are what the caller gets for an unknown wheel.
    objectId = 0;
    layer = -1;
    Vehicle* vehicle = nullptr;
    int index = -1;
    if (!findWheelShape(node, wheelId, "getContactObject", vehicle, index))
        return;
    objectId = vehicle->getWheel(index).reportContactObjectId;
    layer = vehicle->getWheel(index).reportContactLayer;
}

// For an unknown wheel only hasContact is written and the point keeps what the caller had in it.
// For a known wheel the point is written even without a contact, so test hasContact before using
// it.
void Context::getContactPoint(IPhysicsNode* node, uint32_t wheelId, Vector3& point, float& unused,
                              bool& hasContact) const
{
    hasContact = false;
    Vehicle* vehicle = nullptr;
    int index = -1;
    if (!lookupWheel(node, wheelId, "getContactPoint", vehicle, index))
        return;
    point = toVector(vehicle->getWheel(index).reportContactPoint);
    unused = 0.0f;
    hasContact = vehicle->getWheel(index).reportHasContact;
}

void Context::getContactNormal(IPhysicsNode* node, uint32_t wheelId, Vector3& normal, bool& hasContact) const
{
    hasContact = false;
    Vehicle* vehicle = nullptr;
    int index = -1;
    if (!findWheelShape(node, wheelId, "getContactNormal", vehicle, index))
        return;
    normal = toVector(vehicle->getWheel(index).reportContactNormal);
    hasContact = vehicle->getWheel(index).reportHasContact;
}

// As with the contact point, force is left alone on a miss; hasContact is set in every case.
void Context::getContactForce(IPhysicsNode* node, uint32_t wheelId, float& force, bool& hasContact) const
{
    hasContact = false;
    Vehicle* vehicle = nullptr;
    int index = -1;
    if (!findWheelShape(node, wheelId, "getContactForce", vehicle, index))
        return;
    force = vehicle->getWheel(index).reportContactForce;
    hasContact = vehicle->getWheel(index).reportHasContact;
}

// Has no success flag: for an unknown wheel none of the outputs is written, so callers should give
// them values first.
void Context::getPosition(IPhysicsNode* node, uint32_t wheelId, Vector3& position, float& rotationAngle,
                          float& suspensionLength) const
{
    Vehicle* vehicle = nullptr;
    int index = -1;
    if (!lookupWheel(node, wheelId, "getPosition", vehicle, index))
        return;
    const Vehicle::WheelInfo& wheel = vehicle->getWheel(index);
    position = toVector(wheel.reportPosition);
    rotationAngle = wheel.reportRotationAngle;
    suspensionLength = wheel.reportSuspensionLength;
}

// As with getPosition, both outputs stay as they were when the wheel is unknown.
void Context::getSlip(IPhysicsNode* node, uint32_t wheelId, float& slipRatio, float& slipAngle) const
{
    Vehicle* vehicle = nullptr;
    int index = -1;
    if (!findWheelShape(node, wheelId, "getSlip", vehicle, index))
        return;
    slipRatio = vehicle->getWheel(index).reportSlipRatio;
    slipAngle = vehicle->getWheel(index).reportSlipAngle;
}

void Context::resetVehicleContacts(btRigidBody* body)
{
    if (Vehicle* vehicle = getVehicle(body))
        vehicle->clearWheelContacts();
}

// Carries joints and wheels over to a new centre of mass frame, so that they stay in place on the
// node. The motion state must already hold the new offset when this is called; the one it replaces
// comes in as oldOffset.
void Context::shiftAttachmentsToCenterOfMass(btRigidBody* body, const btTransform& oldOffset)
{
    // Kinematic bodies are let through, and just the plain static ones are skipped.
    if (body == nullptr || (body->isStaticObject() && !body->isKinematicObject()))
        return;
    // Comes before the vehicle tests because bodies without a vehicle can have joints too.
    shiftJointFrames(body, oldOffset);
    Vehicle* vehicle = getVehicle(body);
    if (vehicle == nullptr)
        return;
    resetVehicleContacts(body);
    const int slot = vehicle->findBodySlot(body);
    if (slot < 0)
        return;
    const btTransform& newOffset = centerOfMassOffset(body);
    // Goes from the old body frame back to the node and on to the new body frame. With no
    // rotation, an old offset of y -0.5 and a new one of -0.8, a node point at y = 1 was stored as
    // 0.5 and becomes 0.2, which is 1 - 0.8.
    const btTransform points = newOffset * oldOffset.inverse();
    // The transpose of a rotation is its inverse. Directions and differences of points turn with
    // the frame but must not be shifted with it.
    const btMatrix3x3 directions = newOffset.getBasis() * oldOffset.getBasis().transpose();
    for (int i = 0; i < vehicle->getNumWheels(); ++i) {
        Vehicle::WheelInfo& wheel = vehicle->getWheel(i);
        // Wheels on the other bodies of a linked vehicle are kept relative to those bodies, whose
        // frames did not change.
        if (wheel.bodyIndex != slot)
            continue;
        wheel.connectionPoint = points * wheel.connectionPoint;
        wheel.forcePoint = points * wheel.forcePoint;
        // A difference of two points, so the shift cancels out and just the rotation applies.
        wheel.steeringCenterOffset = directions * wheel.steeringCenterOffset;
        wheel.suspensionDirection = directions * wheel.suspensionDirection;
        wheel.axle = directions * wheel.axle;
        vehicle->updateSteeredPose(i);
    }
}

// Destroys the whole vehicle, with the wheels of all its bodies, even though just one body is
// named. It must run before the body is deleted, since the body's user data is written at the end.
void Context::destroyVehicleOf(btRigidBody* body)
{
    Simulation& simulation = *m_simulation;
    const auto it = simulation.vehicleByBody.find(body);
    if (it == simulation.vehicleByBody.end())
        return;
    Vehicle* vehicle = it->second;
    // The other bodies let go of the vehicle while its slots can still be read. Otherwise their
    // user data would keep a pointer to a deleted vehicle.
    for (int slot = 0; slot < Vehicle::MaxBodies; ++slot) {
        btRigidBody* other = vehicle->getBody(slot);
        if (other != nullptr && other != body)
            setVehicleOf(other, nullptr);
    }
    // The world must drop the vehicle before it is deleted, or the next step would use freed
    // memory.
    vehicle->removeFromWorld(simulation.world);
    simulation.vehicles.erase(std::remove(simulation.vehicles.begin(), simulation.vehicles.end(), vehicle),
                              simulation.vehicles.end());
    delete vehicle;
    setVehicleOf(body, nullptr);
}

// Takes down all vehicles at once and throws away the queued commands without running them. The
// bodies and their user data must still exist.
void Context::destroyVehicles()
{
    Simulation& simulation = *m_simulation;
    for (Vehicle* vehicle : simulation.vehicles) {
        vehicle->removeFromWorld(simulation.world);
        delete vehicle;
    }
    // The map's vehicle pointers are dangling from here on. The loop below uses only the bodies;
    // it does not call setVehicleOf, which would erase map entries during the iteration.
    simulation.vehicles.clear();
    // Every body of the map is alive: a body's removal takes its vehicle first.
    for (const auto& [body, vehicle] : simulation.vehicleByBody)
        if (auto* userData = static_cast<TransformUserData*>(body->getUserPointer()))
            userData->vehicle = nullptr;
    simulation.vehicleByBody.clear();
    // Queued motor properties own their arrays.
    for (uint32_t i = 0; i < simulation.commandQueue.count; ++i)
        if (simulation.commandQueue.records[i].type == SetMotorProperties)
            freeMotorArrays(simulation.commandQueue.records[i]);
    // Drops the commands of other types too, and keeps the freed curves from being reached again
    // through the queue. The record array itself stays allocated.
    simulation.commandQueue.count = 0;
}
