// Adding node subtrees to the world as bodies, and taking them out again.
#include "base/log/LogManager.h"
#include "base/math/MathUtil.h"
#include "engine/physics/Bt2ContextPhysicsObject.h"
#include "engine/physics/Bt2PhysicsContextSimulation.h"
#include "engine/physics/Bt2PhysicsJointObject.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/Bt2ShapeRecords.h"
#include "engine/physics/IPhysicsGeometry.h"
#include "engine/physics/IPhysicsNode.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace
{
using UserData = Bt2ScenegraphPhysicsContext::TransformUserData;

constexpr uint64_t TransformClass = uint64_t(1) << 5;
constexpr uint64_t TerrainTransformClass = uint64_t(1) << 7;
constexpr uint64_t ShapeClass = uint64_t(1) << 11;
// Compared with getShapeType(), so these three must agree with the shape type enum of the Bullet
// library in use.
constexpr int TriangleMeshType = 21;
constexpr int ScaledTriangleMeshType = 22;
constexpr int CompoundType = 31;
constexpr float LinearSleepingThreshold = 0.8f;
constexpr float AngularSleepingThreshold = 1.0f;

bool isOfClass(const IPhysicsNode* node, uint64_t bit) { return (node->getNodeClassMask() & bit) != 0; }

// Returns null for a node without an object and for one whose object is not a rigid body, so
// callers can test one pointer before using the cast.
Bt2PhysicsRBObject* rigidBodyOf(const IPhysicsNode* node)
{
    PhysicsObject* object = node->getNodePhysicsObject();
    return object != nullptr && object->isRigidBody() ? static_cast<Bt2PhysicsRBObject*>(object) : nullptr;
}

// Gathers the parts below a compound root, depth first. The root itself is not added; addNode puts
// it in front when it has a shape of its own.
void collectCompoundParts(IPhysicsNode* node, std::vector<IPhysicsNode*>& parts)
{
    for (uint32_t i = 0; i < node->getNumChildNodes(); ++i) {
        IPhysicsNode* child = node->getChildNode(i);
        if (child == nullptr || !isOfClass(child, TransformClass))
            continue;
        const Bt2PhysicsRBObject* object = rigidBodyOf(child);
        // A nested compound builds its own body.
        if (object != nullptr && object->hasFlags(PhysicsObject::COMPOUND))
            continue;
        // A transform that is no part itself is still searched, so parts may sit below plain
        // groups.
        if (isOfClass(child, ShapeClass) && object != nullptr && object->hasFlags(PhysicsObject::COMPOUND_CHILD))
            parts.push_back(child);
        collectCompoundParts(child, parts);
    }
}

// A joint's end: a transform group whose rigid body is not a bare compound child.
bool isJointEnd(IPhysicsNode* node)
{
    if (node == nullptr || !isOfClass(node, TransformClass))
        return false;
    const Bt2PhysicsRBObject* object = rigidBodyOf(node);
    // Comparing both bits rejects just the nodes with COMPOUND_CHILD alone. A node with both flags
    // is a compound root and has a body of its own to attach to.
    return object != nullptr &&
           (object->getFlags() & (PhysicsObject::COMPOUND | PhysicsObject::COMPOUND_CHILD)) != PhysicsObject::COMPOUND_CHILD;
}

// Must run before the body is constructed, since the btRigidBody constructor reads these values. A
// contact has one friction value here, so the larger of static and dynamic is used; negative input
// counts as 0 to keep the roots defined.
void applyMaterials(btRigidBody::btRigidBodyConstructionInfo& info, const Bt2PhysicsRBObject& object)
{
    // Bullet multiplies the two bodies' values of a contact: the roots make that the geometric mean.
    info.m_friction = std::sqrt(std::max(std::max(object.getStaticFriction(), object.getDynamicFriction()), 0.0f));
    info.m_restitution = std::sqrt(std::max(object.getRestitution(), 0.0f));
    info.m_rollingFriction = object.getRollingFriction();
    info.m_linearDamping = object.getLinearDamping();
    info.m_angularDamping = object.getAngularDamping();
    info.m_linearSleepingThreshold = LinearSleepingThreshold;
    info.m_angularSleepingThreshold = AngularSleepingThreshold;
    info.m_additionalDamping = false;
}

// The low 16 bits of the mask are the collision group, the high 16 the groups it collides with:
// 0x00ff0001 is group 1 against mask 0x00ff.
void addToWorld(Bt2World& world, btRigidBody* body, uint32_t mask)
{
    world.addRigidBody(body, static_cast<int16_t>(mask & 0xffffu), static_cast<int16_t>(mask >> 16));
}
} // namespace

// While a step is running the world must not change, so the subtree is queued; otherwise the
// bodies are built at once.
void Bt2ScenegraphPhysicsContext::addToPhysics(IPhysicsNode* node)
{
    if (node == nullptr)
        return;
    if (!isSimulating()) {
        addToPhysicsNow(node);
        return;
    }
    queueSubtree(node);
}

// Queues a node and its transform children, parents first. An object with a bit of StateMask set
// ends the descent, so its subtree is not queued a second time.
void Bt2ScenegraphPhysicsContext::queueSubtree(IPhysicsNode* node)
{
    PhysicsObject* object = node->getNodePhysicsObject();
    if (object != nullptr && (object->getFlags() & PhysicsObject::StateMask) != 0)
        return;
    {
        // The lock ends with this block, before the recursion takes it again for the children.
        std::lock_guard<Mutex> lock(m_mutex);
        if (m_addedNodes.count(node) != 0)
            return;
        // Nodes without an object are queued too, with a null object; forgetNode takes the entry
        // out again if the node is removed first.
        m_pendingAdds.push_back({node, object});
    }
    if (object != nullptr)
        object->setContext(this);
    for (uint32_t i = 0; i < node->getNumChildNodes(); ++i) {
        IPhysicsNode* child = node->getChildNode(i);
        if (child != nullptr && isOfClass(child, TransformClass))
            queueSubtree(child);
    }
}

// Adds parents before children, so a compound root has built its body and attached it to its parts
// by the time those are visited. An object already added ends the descent for its whole subtree.
void Bt2ScenegraphPhysicsContext::addToPhysicsNow(IPhysicsNode* node)
{
    if (node == nullptr)
        return;
    const PhysicsObject* object = node->getNodePhysicsObject();
    if (object != nullptr && object->hasFlags(PhysicsObject::ADDED))
        return;
    addNode(node);
    for (uint32_t i = 0; i < node->getNumChildNodes(); ++i) {
        IPhysicsNode* child = node->getChildNode(i);
        if (child != nullptr && isOfClass(child, TransformClass))
            addToPhysicsNow(child);
    }
}

// Builds what a single node's object calls for: terrain, static or dynamic body, or joint. The
// ADDED test makes repeated calls harmless, which matters because a joint adds its ends ahead of
// the tree walk that reaches them later.
void Bt2ScenegraphPhysicsContext::addNode(IPhysicsNode* node)
{
    if (node == nullptr)
        return;
    PhysicsObject* object = node->getNodePhysicsObject();
    if (object == nullptr || object->hasFlags(PhysicsObject::ADDED))
        return;
    {
        std::lock_guard<Mutex> lock(m_mutex);
        m_addedNodes.insert(node);
    }
    if (object->hasFlags(PhysicsObject::RIGID_BODY | PhysicsObject::STATIC) && isOfClass(node, TerrainTransformClass)) {
        addTerrainBody(node);
    } else if (object->isRigidBody()) {
        const uint32_t flags = object->getFlags();
        if ((flags & PhysicsObject::COMPOUND) != 0) {
            std::vector<IPhysicsNode*> parts;
            if (isOfClass(node, ShapeClass))
                parts.push_back(node);
            collectCompoundParts(node, parts);
            // A static compound is not merged: each part becomes a static body of its own. A
            // moving one has to be a single body, so its parts go into one compound shape.
            if ((flags & PhysicsObject::STATIC) != 0) {
                for (IPhysicsNode* part : parts)
                    addStaticBody(part);
            } else if ((flags & (PhysicsObject::DYNAMIC | PhysicsObject::KINEMATIC)) != 0) {
                // The list may be empty here; addDynamicBody then falls back to the node itself.
                addDynamicBody(node, parts);
            }
        } else if ((flags & PhysicsObject::COMPOUND_CHILD) == 0 && isOfClass(node, ShapeClass)) {
            // Reached by a shape outside a compound. A COMPOUND_CHILD is left without a body at
            // this point, because its root supplies one.
            if ((flags & PhysicsObject::STATIC) != 0)
                addStaticBody(node);
            else if ((flags & (PhysicsObject::DYNAMIC | PhysicsObject::KINEMATIC)) != 0)
                addDynamicBody(node, {node});
        }
    } else if (object->isJoint()) {
        // Body A is the parent, else its first other child that qualifies; body B the joint's first child.
        IPhysicsNode* bodyA = nullptr;
        if (IPhysicsNode* parent = node->getParentNode(); parent != nullptr) {
            if (isJointEnd(parent)) {
                bodyA = parent;
            } else {
                // Stops at the first sibling that qualifies, so the order of the children decides
                // which body the joint gets.
                for (uint32_t i = 0; i < parent->getNumChildNodes() && bodyA == nullptr; ++i) {
                    IPhysicsNode* sibling = parent->getChildNode(i);
                    if (sibling != node && isJointEnd(sibling))
                        bodyA = sibling;
                }
            }
        }
        IPhysicsNode* bodyB = nullptr;
        for (uint32_t i = 0; i < node->getNumChildNodes() && bodyB == nullptr; ++i)
            if (isJointEnd(node->getChildNode(i)))
                bodyB = node->getChildNode(i);
        // Both ends exist before the constraint between them.
        if (bodyA != nullptr)
            addNode(bodyA);
        if (bodyB != nullptr)
            addNode(bodyB);
        auto* joint = static_cast<Bt2PhysicsJointObject*>(object);
        // One end is enough to try the constraint; the other may stay null.
        if ((bodyA != nullptr || bodyB != nullptr) && joint->createConstraint(this, bodyA, bodyB)) {
            for (IPhysicsNode* end : {bodyA, bodyB}) {
                const Bt2PhysicsRBObject* endObject = end != nullptr ? rigidBodyOf(end) : nullptr;
                // An end can lack a body although addNode ran for it, for instance when no hull
                // could be made. The joint is filed under the bodies that exist, so that it can be
                // found from either of them.
                if (endObject != nullptr && endObject->getBody() != nullptr)
                    m_simulation->bodyJoints[endObject->getBody()].push_back(joint);
            }
        }
    }
    // The object may have been replaced above.
    if (PhysicsObject* current = node->getNodePhysicsObject())
        current->markAdded(this);
}

// Builds one moving or kinematic body from a list of parts: hulls into a compound, then user data,
// mass, motion state and body, and last the entry into the world. On failure it returns before a
// body exists, yet addNode still marks the object as added.
void Bt2ScenegraphPhysicsContext::addDynamicBody(IPhysicsNode* node, const std::vector<IPhysicsNode*>& requestedParts)
{
    Bt2PhysicsRBObject* object = rigidBodyOf(node);
    if (object == nullptr || object->getBody() != nullptr)
        return;
    std::vector<IPhysicsNode*> parts = requestedParts.empty() ? std::vector<IPhysicsNode*>{node} : requestedParts;
    // Too many parts refuse the whole compound instead of dropping some of them.
    if (parts.size() > MaxCompoundChildren) {
        LogManager::getInstance().printError("Error: Failed to create compound %s with %u children. Maximum is %u\n",
                                             node->getNodeName(), static_cast<uint32_t>(parts.size()),
                                             MaxCompoundChildren);
        return;
    }
    btCompoundShape* compound = nullptr;
    // A custom provider replaces the geometry of the parts. Its result is wrapped if needed,
    // because the mass and placement steps below work on a compound; the part list shrinks to the
    // node itself.
    if (object->getCollisionDataProvider() != nullptr) {
        btCollisionShape* custom = createCustomCompound(node, *object->getCollisionDataProvider());
        if (custom == nullptr)
            return;
        if (custom->getShapeType() == CompoundType) {
            compound = static_cast<btCompoundShape*>(custom);
        } else {
            compound = new btCompoundShape(false, 1);
            compound->addChildShape(btTransform::getIdentity(), custom);
        }
        parts = {node};
    } else {
        // The matrix has to be current before it is inverted. The inverse itself is not used
        // further; it just tells whether the node has a usable frame.
        if (node->isNodeWorldMatrixDirty())
            node->updateNodeWorldMatrix();
        Matrix44 inverse;
        // A root at zero scale has no frame for its parts: like a node without geometry.
        if (!MathUtil::invertAffineMatrix(inverse, node->getNodeWorldMatrix()))
            return;
        std::vector<IPhysicsNode*> withHull;
        std::vector<btCollisionShape*> hulls;
        for (IPhysicsNode* part : parts) {
            IPhysicsGeometry* geometry = part->getNodeGeometry();
            // A part without geometry is treated like one whose hull could not be cooked.
            btCollisionShape* hull = geometry != nullptr ? cookConvexMesh(part, geometry) : nullptr;
            // Parts without a hull are left out, so entries and child lists follow the hulls.
            if (hull == nullptr)
                continue;
            withHull.push_back(part);
            hulls.push_back(hull);
        }
        if (hulls.empty())
            return;
        parts = withHull;
        // Created without the bounds tree. The children enter at identity, and the compound goes
        // through the mass or kinematic step before a tree is built over it.
        compound = new btCompoundShape(false, static_cast<int>(hulls.size()));
        for (btCollisionShape* hull : hulls)
            compound->addChildShape(btTransform::getIdentity(), hull);
    }

    auto* userData = new UserData;
    userData->node = node;
    // A body made of the node's own shape needs no entries. Three parts give three entries in the
    // order of the child shapes, with EntryPerChild set; a single part that is another node gives
    // one entry without that flag.
    if (parts.size() == 1 && parts[0] == node) {
        userData->flags = UserData::HasNode;
    } else {
        userData->flags = UserData::HasNode | UserData::HasEntries;
        if (parts.size() > 1)
            userData->flags |= UserData::EntryPerChild;
        for (IPhysicsNode* part : parts) {
            const Bt2PhysicsRBObject* partObject = rigidBodyOf(part);
            UserData::ChildEntry entry;
            entry.node = part;
            if (partObject != nullptr) {
                // A part without the COLLISION flag gets mask 0 whatever its stored mask says.
                entry.collisionMask = partObject->hasFlags(PhysicsObject::COLLISION) ? partObject->getCollisionMask() : 0u;
                entry.frictionVelocity = partObject->getFrictionVelocity();
            }
            userData->entries.push_back(entry);
        }
    }
    if (object->hasFlags(PhysicsObject::TRIGGER))
        userData->flags |= UserData::Trigger;

    const bool kinematic = object->hasFlags(PhysicsObject::KINEMATIC);
    // A null list tells the two helpers below that the node is the sole part.
    const bool ownShapeOnly = parts.size() == 1 && parts[0] == node;
    IPhysicsNode* const* list = ownShapeOnly ? nullptr : parts.data();
    Bt2PhysicsRBObject::MassProperties mass;
    if (kinematic) {
        // Bullet expects mass 0 for a kinematic body. The offset and inertia stay at their
        // defaults in this branch.
        mass.mass = 0.0f;
        Bt2PhysicsRBObject::placeKinematicCompoundChildren(node, list, compound);
    } else {
        Bt2PhysicsRBObject::computeCompoundMassProperties(node, list, compound, mass);
    }
    // Built after the step above, so that the tree holds the bounds of the children as that step
    // left them. A single child gains nothing from a tree.
    if (compound->getNumChildShapes() >= 2)
        compound->createAabbTreeFromChildren();

    if (node->isNodeWorldMatrixDirty())
        node->updateNodeWorldMatrix();
    // The world matrix was refreshed just before, as the custom shape path has not done so
    // earlier. The motion state supplies the body's start transform together with the offset from
    // the mass step.
    auto* motionState = new DynamicMotionState(this, bt2ToTransform(node->getNodeWorldMatrix()), mass.offset);
    btRigidBody::btRigidBodyConstructionInfo info(mass.mass, motionState, compound, mass.inertia);
    applyMaterials(info, *object);
    auto* body = new btRigidBody(info);
    // Can be set only now: the btRigidBody constructor already reads the motion state, so during
    // that call this pointer is not yet filled in.
    motionState->body = body;
    body->setUserPointer(userData);
    // Bullet marks a body of mass 0 as static when it is constructed. The bit is cleared so that a
    // kinematic body counts as kinematic alone.
    int flags = body->getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT;
    if (kinematic)
        flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    if (object->hasFlags(PhysicsObject::TRIGGER))
        flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    body->setCollisionFlags(flags);
    Bt2PhysicsRBObject::applyFrictionVelocity(*object, *body, object->getFrictionVelocity());
    object->attachBody(this, body);
    m_simulation->bodies[node] = body;
    // Bare compound children share the root's body, so a lookup from a part finds it.
    // destroyRigidBody later clears these shared pointers through the user data entries.
    for (IPhysicsNode* part : parts) {
        Bt2PhysicsRBObject* partObject = rigidBodyOf(part);
        if (part != node && partObject != nullptr &&
            (partObject->getFlags() & (PhysicsObject::COMPOUND | PhysicsObject::COMPOUND_CHILD)) ==
                PhysicsObject::COMPOUND_CHILD)
            partObject->attachBody(this, body);
    }
    // Last on purpose: Bullet sorts the body into static or non-static while adding it, so the
    // collision flags must be final, and the combined mask is computed once the parts are
    // attached.
    addToWorld(*getWorld(), body, Bt2PhysicsRBObject::getCombinedCollisionMask(*object, *body));
}

// Builds a fixed body for one node. It also serves the parts of static compounds, which is why it
// first strips the compound flags from the object.
void Bt2ScenegraphPhysicsContext::addStaticBody(IPhysicsNode* node)
{
    Bt2PhysicsRBObject* object = rigidBodyOf(node);
    if (object == nullptr || object->getBody() != nullptr)
        return;
    LogManager& log = LogManager::getInstance();
    if (object->hasFlags(PhysicsObject::COMPOUND)) {
        log.printWarning("WARNING: static shape '%s' is marked COMPOUND\nThese are not compatible settings and may "
                         "cause a crash; COMPOUND flag will be removed\n",
                         node->getNodeName());
        object->setFlags(object->getFlags() & ~PhysicsObject::COMPOUND);
    }
    if (object->hasFlags(PhysicsObject::COMPOUND_CHILD)) {
        log.printWarning("WARNING: static shape '%s' is marked COMPOUND_CHILD\nThese are not compatible settings and "
                         "may cause a crash; COMPOUND_CHILD flag will be removed\n",
                         node->getNodeName());
        // A part may carry no STATIC flag of its own, so it is set here to match the body about to
        // be built.
        object->setFlags((object->getFlags() & ~PhysicsObject::COMPOUND_CHILD) | PhysicsObject::STATIC);
        object->markChanged(PhysicsObject::STATIC);
    }
    btCollisionShape* shape = nullptr;
    if (object->getCollisionDataProvider() != nullptr) {
        shape = createCustomCompound(node, *object->getCollisionDataProvider());
    } else if (IPhysicsGeometry* geometry = node->getNodeGeometry()) {
        // A trigger gets a convex hull, which has an inside, so it also notices a body wholly
        // within it. A triangle mesh is just a surface, but follows the geometry exactly and may
        // be concave.
        shape = object->hasFlags(PhysicsObject::TRIGGER) ? cookConvexMesh(node, geometry)
                                                         : cookTriangleMesh(node, geometry);
    }
    // No shape, no body; addNode marks the object as added all the same.
    if (shape == nullptr)
        return;
    if (node->isNodeWorldMatrixDirty())
        node->updateNodeWorldMatrix();
    // A copy, so the node keeps its scaled matrix.
    Matrix44 world = node->getNodeWorldMatrix();
    // The scale lives in the cooked shape.
    MathUtil::orthonormalize(world);
    // Mass 0 makes the body static. Without a motion state Bullet takes the start transform from
    // the info, so it is filled in on the next line.
    btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, shape);
    info.m_startWorldTransform = bt2ToTransform(world);
    applyMaterials(info, *object);
    auto* body = new btRigidBody(info);
    auto* userData = new UserData;
    userData->node = node;
    userData->flags = UserData::HasNode;
    // Read from the new body to keep the static bit that Bullet set for mass 0.
    int flags = body->getCollisionFlags();
    if (object->hasFlags(PhysicsObject::TRIGGER)) {
        userData->flags |= UserData::Trigger;
        flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    }
    // Bullet calls the contact-added hook only for bodies with this flag.
    const int type = shape->getShapeType();
    // Decided by the type of the finished shape, since hulls and custom shapes come through here
    // as well as meshes.
    if (type == TriangleMeshType || type == ScaledTriangleMeshType)
        flags |= btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
    body->setUserPointer(userData);
    Bt2PhysicsRBObject::applyFrictionVelocity(*object, *body, object->getFrictionVelocity());
    body->setCollisionFlags(flags);
    object->attachBody(this, body);
    m_simulation->bodies[node] = body;
    addToWorld(*getWorld(), body, Bt2PhysicsRBObject::getCombinedCollisionMask(*object, *body));
}

// Takes a subtree out, children first. With keepObject the object stays on the node and just
// leaves the context; otherwise the node receives a blank PhysicsObject.
void Bt2ScenegraphPhysicsContext::removeFromPhysics(IPhysicsNode* node, bool keepObject)
{
    if (node == nullptr)
        return;
    for (uint32_t i = 0; i < node->getNumChildNodes(); ++i) {
        IPhysicsNode* child = node->getChildNode(i);
        if (child != nullptr && isOfClass(child, TransformClass))
            removeFromPhysics(child, keepObject);
    }
    PhysicsObject* object = node->getNodePhysicsObject();
    if (object == nullptr) {
        // A node without an object may still stand in the pending queue, so it has to be forgotten
        // too.
        forgetNode(node);
        return;
    }
    if (keepObject)
        object->removeFromContext();
    else
        node->setNodePhysicsObject(std::make_unique<PhysicsObject>());
    forgetNode(node);
}

// Erases the context's own records of a node: added set, queued adds, terrain body and character
// controllers. The mutex is held to the end, so the removal calls below run under it.
void Bt2ScenegraphPhysicsContext::forgetNode(IPhysicsNode* node)
{
    std::lock_guard<Mutex> lock(m_mutex);
    m_addedNodes.erase(node);
    // Without this a node removed before its queued add is handled would leave an entry pointing
    // at it.
    m_pendingAdds.erase(std::remove_if(m_pendingAdds.begin(), m_pendingAdds.end(),
                                       [node](const PendingAdd& entry) { return entry.node == node; }),
                        m_pendingAdds.end());
    removeTerrainBody(node);
    // The node's controllers go with it, pending ones unbuilt, as removeCCT takes them.
    std::vector<uint32_t> controllers;
    // The ids are collected first and removed in a separate loop, so the containers are not
    // changed while they are being walked.
    for (const Simulation::PendingCharacterController& pending : m_simulation->pendingCharacterControllers)
        if (pending.node == node)
            controllers.push_back(pending.id);
    for (const auto& [id, controller] : m_simulation->characterControllers)
        if (controller->getNode() == node)
            controllers.push_back(id);
    for (uint32_t id : controllers)
        removeCharacterController(id);
}

// Cuts a body off from everything that could still reach it, then destroys it or, during a step,
// leaves that for destroyDeferredBodies. Queued commands and pending joints are dropped even if
// the object has no body yet.
void Bt2ScenegraphPhysicsContext::removeRigidBody(Bt2PhysicsRBObject* object, bool releaseBodyShape)
{
    unqueueBodyUpdate(object);
    Simulation& simulation = *m_simulation;
    IPhysicsNode* node = object->getNode();
    // The commands of the node go with it, last to first; an owned layer block stays to be freed.
    Bt2CommandArray<PhysicsCommand>& queue = simulation.commandQueue;
    // Walking backwards keeps the index valid: dropping a record shifts down just those after it,
    // which have been looked at already.
    for (uint32_t i = queue.count; i-- > 0;) {
        PhysicsCommand& command = queue.records[i];
        const bool ownsLayer = command.type == SetHeightfieldLayer && command.payload.setHeightfieldLayer.remove;
        bool drop = false;
        if (command.node == node && node != nullptr) {
            // The command stays in the queue without its node, so the layer block it owns is not
            // lost.
            if (ownsLayer)
                command.node = nullptr;
            else
                drop = true;
        } else if ((command.type == SetPairCollision || command.type == AddVehicleLink) &&
                   command.payload.setPairCollision.other == node && node != nullptr) {
            // Commands of other nodes go as well when they name this one as partner. Both types
            // are read through setPairCollision.other, so AddVehicleLink must keep its node at the
            // same place in the payload.
            drop = true;
        }
        if (drop) {
            // A motor command owns its two arrays, so dropping it has to free them.
            if (command.type == SetMotorProperties) {
                delete[] command.payload.setMotorProperties.speeds;
                delete[] command.payload.setMotorProperties.torques;
            }
            // Shifting instead of swapping in the last record keeps the remaining commands in the
            // order they were issued.
            for (uint32_t j = i + 1; j < queue.count; ++j)
                queue.records[j - 1] = queue.records[j];
            --queue.count;
        }
    }
    dropPendingJointsOf(node);
    btRigidBody* body = object->getBody();
    if (body == nullptr)
        return;
    // The constraints refer to the body, so they must let go before it can be destroyed.
    detachBodyJoints(body);
    // Queries and pushes no longer find it, also while the step still reads it.
    const auto registered = simulation.bodies.find(node);
    // The node may by now be registered with a different body; that entry is left alone.
    if (registered != simulation.bodies.end() && registered->second == body)
        simulation.bodies.erase(registered);
    // During a step the body stays in the world for a while, and this flag lets readers of the
    // user data recognise it as removed.
    if (auto* userData = static_cast<UserData*>(body->getUserPointer()))
        userData->flags |= UserData::Removed;
    // Deleting mid-step would pull the body from under the solver, so it is parked together with
    // the choice about its shape.
    if (!isSimulating())
        destroyRigidBody(body, releaseBodyShape);
    else
        simulation.deferredBodyRemovals.push_back({body, releaseBodyShape});
}

// Frees a body and what hangs on it, in order of dependence: vehicle, world entry, pointers held
// by parts, user data, motion state, body and finally the shape. Must not run while a step uses
// the body.
void Bt2ScenegraphPhysicsContext::destroyRigidBody(btRigidBody* body, bool releaseBodyShape)
{
    Simulation& simulation = *m_simulation;
    destroyVehicleOf(body);
    simulation.world->removeRigidBody(body);
    if (auto* userData = static_cast<UserData*>(body->getUserPointer())) {
        for (const UserData::ChildEntry& entry : userData->entries) {
            Bt2PhysicsRBObject* part = entry.node != nullptr && entry.node != userData->node ? rigidBodyOf(entry.node) : nullptr;
            // A part may have moved on to another body in the meantime, so just those still
            // pointing at this one are cleared.
            if (part != nullptr && part->getBody() == body)
                part->forgetBody();
        }
    }
    delete static_cast<UserData*>(body->getUserPointer());
    body->setUserPointer(nullptr);
    // The motion states set in addDynamicBody are of this type and static bodies have none, which
    // makes the cast valid.
    if (auto* state = static_cast<DynamicMotionState*>(body->getMotionState())) {
        // The low bit of reportWord says that the state may be listed in movedMotionStates. It
        // must leave that list before it is deleted, or the list would keep a dangling pointer.
        if ((state->reportWord & 1u) != 0) {
            std::vector<DynamicMotionState*>& moved = simulation.movedMotionStates;
            const auto it = std::find(moved.begin(), moved.end(), state);
            if (it != moved.end()) {
                *it = moved.back();
                // The last entry has filled the gap, so removal is cheap but the order of the list
                // is not kept.
                moved.pop_back();
            }
        }
        delete state;
    }
    // Fetched before the body goes. The shape is released after it because the body refers to it
    // until then.
    btCollisionShape* shape = body->getCollisionShape();
    delete body;
    if (releaseBodyShape)
        releaseShape(shape);
}

// Swapping the list into a local leaves the member empty at once, so a removal queued during the
// loop lands in a fresh list and does not disturb the iteration.
void Bt2ScenegraphPhysicsContext::destroyDeferredBodies()
{
    std::vector<Simulation::DeferredBodyRemoval> removals;
    removals.swap(m_simulation->deferredBodyRemovals);
    for (const Simulation::DeferredBodyRemoval& removal : removals)
        destroyRigidBody(removal.body, removal.releaseShape);
}

// Releases a shape, unless a body waiting for destruction still uses it. In that case the duty
// passes to that removal, and destroyRigidBody frees the shape once the body is gone.
void Bt2ScenegraphPhysicsContext::releaseShapeDeferred(btCollisionShape* shape, bool defer)
{
    if (defer) {
        for (Simulation::DeferredBodyRemoval& removal : m_simulation->deferredBodyRemovals) {
            if (!removal.releaseShape && removal.body->getCollisionShape() == shape) {
                removal.releaseShape = true;
                return;
            }
        }
    }
    releaseShape(shape);
}
