#include "engine/scene/RawTransformGroup.h"

#include "base/log/LogManager.h"
#include "base/math/MathUtil.h"
#include "engine/animation/CharacterSet.h"
#include "engine/physics/Bt2PhysicsRBObject.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/scene/CullingWorld.h"
#include "engine/scene/TransformGroup.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <typeinfo>
#include <vector>

namespace
{
constexpr uint32_t PrefetchChildren = 16;
constexpr size_t PrefetchSlots = 32;
// At most this many slots after a refreshed one are refreshed with it.
constexpr ptrdiff_t FollowingSlots = 15;

RawTransformGroup* asRaw(Node* node)
{
    return node != nullptr && node->isOfClass(EntityClassId::RawTransform) ? static_cast<RawTransformGroup*>(node)
                                                                            : nullptr;
}

// The twelve elements that an affine identity fixes, within 1e-4 each.
bool isNearIdentity(const Matrix44& m)
{
    static const int Elements[12] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14};
    const Matrix44 identity;
    for (int i : Elements)
        if (std::fabs(m.m[i] - identity.m[i]) > 1e-4f)
            return false;
    return true;
}

uint32_t typeBitOf(uint32_t type)
{
    static const uint32_t Bits[4] = {0, PhysicsObject::STATIC, PhysicsObject::DYNAMIC, PhysicsObject::KINEMATIC};
    return Bits[type];
}

// 1, 2 or 3 by the first type bit that is set, else 0.
uint32_t typeOfBits(uint32_t flags)
{
    if ((flags & PhysicsObject::STATIC) != 0)
        return RawTransformGroup::StaticBody;
    if ((flags & PhysicsObject::DYNAMIC) != 0)
        return RawTransformGroup::DynamicBody;
    if ((flags & PhysicsObject::KINEMATIC) != 0)
        return RawTransformGroup::KinematicBody;
    return RawTransformGroup::NoRigidBody;
}

// Clears the type bits and sets the new one, reporting both changes.
void setTypeBits(Bt2PhysicsRBObject& body, uint32_t typeBit)
{
    body.setFlags((body.getFlags() & ~PhysicsObject::RigidBodyTypeMask) | typeBit);
    body.markChanged(PhysicsObject::RigidBodyTypeMask);
    body.markChanged(typeBit);
}

void bindToCharacterSet(TransformGroup* node, CharacterSet* set) { node->setCharacterSet(set); }

// Nodes of any other class may act on a change after their subtree has been told.
bool isPlainTransformGroup(const RawTransformGroup& node) { return typeid(node) == typeid(TransformGroup); }
} // namespace

std::atomic<uint64_t> RawTransformGroup::s_transformEpoch{1};

RawTransformGroup::RawTransformGroup(const char* name)
    : ScenegraphNode(name), m_slot(TransformSlotStore::acquire(this))
{
    addClassId(EntityClassId::RawTransform);
    markWorldMatrixDirty();
    // Sets can only be bound to nodes that exist, so the first node installs the binding.
    static const bool bindingInstalled = (CharacterSet::setNodeBinding(bindToCharacterSet), true);
    (void)bindingInstalled;
}

RawTransformGroup::~RawTransformGroup()
{
    // This part is going: the children are no longer below a RawTransformGroup.
    for (uint32_t i = 0; i < getNumChildren(); ++i)
        if (RawTransformGroup* child = asRaw(getChild(i)))
            child->setRawParent(nullptr);
    CullingWorld::getInstance().forgetSceneRoot(this);
    replacePhysicsObject(nullptr);
    PhysicsManager::getInstance().getContext()->forgetNode(this);
    CharacterSet::release(m_characterSet);
    TransformSlotStore::release(m_slot);
}

void RawTransformGroup::setRawParent(RawTransformGroup* parent)
{
    m_rawParent = parent;
    m_slot->parent.store(parent != nullptr ? parent->m_slot : nullptr, std::memory_order_relaxed);
}

void RawTransformGroup::onParentChanged() { setRawParent(asRaw(getParent())); }

void RawTransformGroup::removeChild(uint32_t index, uint32_t flags)
{
    // A child that leaves quietly is being destroyed: it is no RawTransformGroup any more.
    RawTransformGroup* child = (flags & RemoveQuietly) == 0 ? asRaw(getChild(index)) : nullptr;
    ScenegraphNode::removeChild(index, flags);
    if (child != nullptr)
        child->notifyStateChanged(ChangedAll, 0);
}

uint32_t RawTransformGroup::insertChild(Node* child, uint32_t index)
{
    const bool childHadParent = child != nullptr && child->getParent() != nullptr;
    const uint32_t result = ScenegraphNode::insertChild(child, index);
    RawTransformGroup* raw = asRaw(child);
    if (result == InvalidIndex || raw == nullptr)
        return result;
    if (!isPlainTransformGroup(*raw) || (raw->m_state & MixedSubtree) != 0)
        for (RawTransformGroup* node = this; node != nullptr && (node->m_state & MixedSubtree) == 0;
             node = node->getRawParent())
            node->setStateBits(MixedSubtree);

    uint32_t change = ChangedClipRange | ChangedObjectMask;
    if (childHadParent || getParent() != nullptr) {
        change |= ChangedTransformation;
    } else {
        // A root with the identity moves nothing below it.
        updateWorldTransformation();
        if (!isNearIdentity(getWorldMatrix()))
            change |= ChangedTransformation;
    }
    if ((raw->m_state & Visible) != 0 && (raw->m_state & EffectivelyVisible) != (m_state & EffectivelyVisible))
        change |= ChangedVisibility;
    if (((m_state | raw->m_state) & InLodGroup) != 0)
        change |= ChangedLodMembership;
    raw->notifyStateChanged(change, 0);
    return result;
}

bool RawTransformGroup::updateEffectiveVisibility()
{
    bool visible = false;
    if ((m_state & Visible) != 0) {
        const RawTransformGroup* parent = getRawParent();
        if (CullingWorld::getInstance().getSceneRoot() == this)
            visible = true;
        else if (parent != nullptr)
            visible = (parent->m_state & EffectivelyVisible) != 0;
    }
    if (visible == ((m_state & EffectivelyVisible) != 0))
        return false;
    setStateBits(EffectivelyVisible, visible);
    return true;
}

bool RawTransformGroup::updateEffectiveClipRange()
{
    float clip = m_clipDistance;
    float minClip = m_minClipDistance;
    if (const RawTransformGroup* parent = getRawParent()) {
        if (parent->m_effectiveClipDistance <= m_clipDistance)
            clip = parent->m_effectiveClipDistance;
        if (parent->m_effectiveMinClipDistance >= m_minClipDistance)
            minClip = parent->m_effectiveMinClipDistance;
    }
    if (clip == m_effectiveClipDistance && minClip == m_effectiveMinClipDistance)
        return false;
    m_effectiveClipDistance = clip;
    m_effectiveMinClipDistance = minClip;
    return true;
}

bool RawTransformGroup::updateEffectiveObjectMask()
{
    uint32_t mask = m_objectMask;
    if (mask == 0) {
        const RawTransformGroup* parent = getRawParent();
        mask = parent != nullptr ? parent->m_effectiveObjectMask : DefaultObjectMask;
    }
    if (mask == m_effectiveObjectMask)
        return false;
    m_effectiveObjectMask = mask;
    return true;
}

void RawTransformGroup::notifyStateChanged(uint32_t change, uint32_t source)
{
    change = applyStateChange(change, source);
    // A leaf, as every node is while a scene file sets it up, has nobody below to tell.
    if (change != 0 && getNumChildren() != 0)
        notifySubtree(change, source);
}

uint32_t RawTransformGroup::applyStateChange(uint32_t change, uint32_t source)
{
    // Everything below is dirty already, unless a listener there must be told again.
    if (isWorldMatrixDirty() && (m_state & HasListeners) == 0)
        change &= ~ChangedTransformation;
    if ((change & ChangedVisibility) != 0 && !updateEffectiveVisibility())
        change &= ~ChangedVisibility;
    if ((change & ChangedLodMembership) != 0 && !isOfClass(EntityClassId::LodTransform)) {
        const RawTransformGroup* parent = getRawParent();
        setStateBits(InLodGroup, parent != nullptr && (parent->m_state & InLodGroup) != 0);
    }
    if ((change & ChangedClipRange) != 0 && !updateEffectiveClipRange())
        change &= ~ChangedClipRange;
    if ((change & ChangedObjectMask) != 0 && !updateEffectiveObjectMask())
        change &= ~ChangedObjectMask;
    if (change == 0)
        return 0;

    if ((change & ChangedTransformation) != 0) {
        markWorldMatrixDirty();
        notifyWorldTransformationDirty(source);
        // Below are plain transform groups that nobody listens to: the epoch tells them
        // instead of a walk. The physics writing poses back always walks (joints).
        if (source == 0 && (m_state & (MixedSubtree | HasListeners)) == 0) {
            if (getNumChildren() != 0)
                s_transformEpoch.fetch_add(1, std::memory_order_relaxed);
            change &= ~ChangedTransformation;
            if (change == 0)
                return 0;
        }
    }
    // The children are separate allocations: their first lines (class, links, state and
    // the slot link just after) are fetched together, not one at a time as the walk
    // reaches each.
    const uint32_t ahead = std::min<uint32_t>(getNumChildren(), PrefetchChildren);
    for (uint32_t i = 0; i < ahead; ++i) {
        const char* child = reinterpret_cast<const char*>(getChild(i));
        for (size_t offset = 0; offset < sizeof(ScenegraphNode) + 64; offset += 64)
            __builtin_prefetch(child + offset);
    }
    return change;
}

void RawTransformGroup::notifySubtree(uint32_t change, uint32_t source)
{
    // Depth first with a stack of its own, in the order a recursion would take: plain
    // transform groups are handled here without a call per level; nodes of other classes
    // (which add work of their own after their subtree) and joint children are told
    // through notifyChild as before.
    struct Level
    {
        RawTransformGroup* node;
        uint32_t next;
        uint32_t change;
    };
    constexpr size_t InlineLevels = 32;
    Level inlineLevels[InlineLevels];
    std::vector<Level> deeper;
    size_t depth = 0;
    const auto push = [&](const Level& level) {
        if (depth < InlineLevels)
            inlineLevels[depth] = level;
        else
            deeper.push_back(level);
        ++depth;
    };
    const auto at = [&](size_t d) -> Level& { return d < InlineLevels ? inlineLevels[d] : deeper[d - InlineLevels]; };
    push({this, 0, change});
    while (depth > 0) {
        Level& level = at(depth - 1);
        RawTransformGroup* const parent = level.node;
        if (level.next >= parent->getNumChildren()) {
            if (--depth >= InlineLevels)
                deeper.pop_back();
            continue;
        }
        const uint32_t levelChange = level.change;
        RawTransformGroup* child = asRaw(parent->getChild(level.next++));
        if (child == nullptr)
            continue;
        if (typeid(*child) != typeid(TransformGroup) || (source == 1 && parent->m_physicsObject->isJoint())) {
            parent->notifyChild(child, levelChange, source);
            continue;
        }
        const uint32_t childChange = child->applyStateChange(levelChange, source);
        if (childChange != 0)
            push({child, 0, childChange});
    }
}

void RawTransformGroup::notifyChild(RawTransformGroup* child, uint32_t change, uint32_t source)
{
    const PhysicsObject* childPhysics = child->m_physicsObject;
    const bool keepsPose = source == 1 && m_physicsObject->isJoint() &&
                           childPhysics->hasFlags(PhysicsObject::RIGID_BODY | PhysicsObject::DYNAMIC);
    if (!keepsPose) {
        child->notifyStateChanged(change, source);
        return;
    }
    // A simulated body hanging from a joint keeps its own simulated pose.
    updateWorldTransformation();
    child->updateWorldTransformation();
    Matrix44 inverse;
    MathUtil::invertAffineMatrix(inverse, getWorldMatrix());
    Matrix44 local;
    MathUtil::multiplyAffineMatrix(local, inverse, child->getWorldMatrix());
    child->setLocalMatrix(local);
    if ((change & ~ChangedTransformation) != 0)
        child->notifyStateChanged(change & ~ChangedTransformation, 1);
}

void RawTransformGroup::setLocalMatrix(const Matrix44& matrix) { TransformSlotStore::localOf(*m_slot) = matrix; }

void RawTransformGroup::setLocalMatrixAndNotify(const Matrix44& matrix, uint32_t source)
{
    setLocalMatrix(matrix);
    notifyStateChanged(ChangedTransformation, source);
}

// Inline in both refreshes: a read of a moved tree runs it for every node. The check
// epoch is the dirty mark, so a refresh reads and writes nothing of the node.
[[gnu::always_inline]] inline void RawTransformGroup::refreshFromParent(TransformSlot& slot, const Matrix44& local,
                                                                       uint64_t now)
{
    const TransformSlot* parent = slot.parent.load(std::memory_order_relaxed);
    if (slot.checkedEpoch == 0 || (parent != nullptr && parent->computedEpoch > slot.computedEpoch)) {
        if (parent != nullptr)
            MathUtil::multiplyAffineMatrix(slot.worldMatrix, parent->worldMatrix, local);
        else
            slot.worldMatrix = local;
        slot.computedEpoch = now;
    }
    slot.checkedEpoch = now;
}

// A tree is mostly read in the order it was built, which is the order of its slots and of
// their local matrices: every refresh fetches those ahead of it, and the line of the node
// ahead that its read starts from.
[[gnu::always_inline]] inline void RawTransformGroup::prefetchAhead(const TransformSlot& slot, const Matrix44* local,
                                                                   const std::atomic<RawTransformGroup*>* owner,
                                                                   ptrdiff_t left)
{
    if (left <= static_cast<ptrdiff_t>(PrefetchSlots))
        return;
    // A slot of 96 bytes on a 32-byte boundary lies within two lines.
    static_assert(sizeof(TransformSlot) == 96 && alignof(TransformSlot) == 32);
    const char* ahead = reinterpret_cast<const char*>(&slot + PrefetchSlots);
    __builtin_prefetch(ahead);
    __builtin_prefetch(ahead + 64);
    __builtin_prefetch(local + PrefetchSlots);
    if (const RawTransformGroup* node = owner[PrefetchSlots / 2].load(std::memory_order_relaxed))
        __builtin_prefetch(&node->m_slot);
}

void RawTransformGroup::computeWorldTransformation(TransformSlot& slot, uint64_t now)
{
    // The slot's place in its chunk's tables is found once; the pass below steps through
    // them beside the slots instead of working each place out again.
    const ptrdiff_t left = slot.chunkEnd - &slot;
    const Matrix44* const locals = &TransformSlotStore::localOf(slot);
    const std::atomic<RawTransformGroup*>* const owners = &TransformSlotStore::ownerOf(slot);
    prefetchAhead(slot, locals, owners, left);
    const TransformSlot* parent = slot.parent.load(std::memory_order_relaxed);
    if (parent != nullptr && parent->checkedEpoch != now)
        refreshStaleAncestors(slot, now);
    refreshFromParent(slot, *locals, now);

    // The slots just after are mostly the siblings and children made right after this
    // node, which are read right after it too: the stale ones are refreshed now, in one pass
    // over consecutive slots while their parents' matrices are at hand, and their reads
    // find them checked. Only slots that are surely of this tree are touched, those whose
    // parent is this one's or a slot of the pass (the others may be other threads' nodes),
    // and the pass stops at the first other one, so a read of one node stays cheap.
    const uintptr_t passBegin = reinterpret_cast<uintptr_t>(&slot);
    const ptrdiff_t room = std::min<ptrdiff_t>(left - 1, FollowingSlots);
    for (ptrdiff_t k = 1; k <= room; ++k) {
        TransformSlot* const s = &slot + k;
        const TransformSlot* p = s->parent.load(std::memory_order_relaxed);
        const bool sibling = p == parent && parent != nullptr;
        const uintptr_t at = reinterpret_cast<uintptr_t>(p);
        if ((!sibling && (at < passBegin || at >= reinterpret_cast<uintptr_t>(s))) || s->checkedEpoch == now)
            break;
        prefetchAhead(*s, locals + k, owners + k, left - k);
        refreshFromParent(*s, locals[k], now);
    }
}

void RawTransformGroup::refreshStaleAncestors(const TransformSlot& slot, uint64_t now)
{
    constexpr size_t InlineDepth = 32;
    TransformSlot* inlineChain[InlineDepth];
    std::vector<TransformSlot*> deeper;
    size_t count = 0;
    for (TransformSlot* s = slot.parent.load(std::memory_order_relaxed); s != nullptr && s->checkedEpoch != now;
         s = s->parent.load(std::memory_order_relaxed)) {
        if (count < InlineDepth) {
            inlineChain[count] = s;
        } else {
            if (count == InlineDepth)
                deeper.assign(inlineChain, inlineChain + InlineDepth);
            deeper.push_back(s);
        }
        ++count;
    }
    TransformSlot* const* chain = count <= InlineDepth ? inlineChain : deeper.data();
    while (count > 0) {
        TransformSlot& s = *chain[--count];
        refreshFromParent(s, TransformSlotStore::localOf(s), now);
    }
}

void RawTransformGroup::setClipDistance(float distance)
{
    if (distance == m_clipDistance)
        return;
    m_clipDistance = distance;
    notifyStateChanged(ChangedClipRange, 0);
}

void RawTransformGroup::setMinClipDistance(float distance)
{
    if (distance == m_minClipDistance)
        return;
    m_minClipDistance = distance;
    notifyStateChanged(ChangedClipRange, 0);
}

void RawTransformGroup::setObjectMask(uint32_t mask)
{
    if (mask == m_objectMask)
        return;
    m_objectMask = mask;
    notifyStateChanged(ChangedObjectMask, 0);
}

RawTransformGroup* RawTransformGroup::findByIndexPath(const char* path)
{
    RawTransformGroup* node = this;
    if (path == nullptr)
        return node;
    while (std::isdigit(static_cast<unsigned char>(*path))) {
        uint64_t index = 0;
        while (std::isdigit(static_cast<unsigned char>(*path)) && index < InvalidIndex)
            index = index * 10 + static_cast<uint64_t>(*path++ - '0');
        while (std::isdigit(static_cast<unsigned char>(*path)))
            ++path; // an index this long is past every child count
        if (index >= node->getNumChildren())
            return nullptr;
        node = asRaw(node->getChild(static_cast<uint32_t>(index)));
        if (node == nullptr || (*path != '|' && *path != '>'))
            return node;
        ++path;
    }
    return node;
}

void RawTransformGroup::collectByClassMask(uint64_t mask, std::vector<RawTransformGroup*>& list)
{
    if ((getClassMask() & mask) != 0)
        list.push_back(this);
    for (uint32_t i = 0; i < getNumChildren(); ++i)
        if (RawTransformGroup* child = asRaw(getChild(i)))
            child->collectByClassMask(mask, list);
}

void RawTransformGroup::replacePhysicsObject(PhysicsObject* object)
{
    // As a unique_ptr would: the new object is in place before the old one is destroyed.
    PhysicsObject* old = m_physicsObject;
    if (object == nullptr) {
        m_emptyPhysicsObject.setFlags(0); // as a new empty object
        object = &m_emptyPhysicsObject;
    }
    m_physicsObject = object;
    if (old != &m_emptyPhysicsObject)
        delete old;
}

void RawTransformGroup::setPhysicsObject(std::unique_ptr<PhysicsObject> object)
{
    replacePhysicsObject(object ? object.release() : nullptr);
    // The old object is gone, and with it the node's place in the simulation.
    PhysicsManager::getInstance().getContext()->forgetNode(this);
}

void RawTransformGroup::setNodePhysicsObject(std::unique_ptr<PhysicsObject> object)
{
    setPhysicsObject(std::move(object));
}

IPhysicsNode* RawTransformGroup::getChildNode(uint32_t index) const { return asRaw(getChild(index)); }

Bt2PhysicsRBObject* RawTransformGroup::getRigidBody() const
{
    if (!m_physicsObject->isRigidBody())
        return nullptr;
    return m_physicsObject->asRigidBodyObject();
}

void RawTransformGroup::addToPhysics() { PhysicsManager::getInstance().getContext()->addToPhysics(this); }

uint32_t RawTransformGroup::getRigidBodyType() const
{
    const Bt2PhysicsRBObject* body = getRigidBody();
    return body != nullptr ? typeOfBits(body->getFlags()) : NoRigidBody;
}

uint32_t RawTransformGroup::setRigidBodyType(uint32_t type, bool discardProperties)
{
    if (type > KinematicBody) {
        LogManager::getInstance().printError("Error: Invalid rigid body type %u for node '%s'.\n", type, getName());
        return getRigidBodyType();
    }
    Bt2PhysicsRBObject* body = getRigidBody();
    if (type != NoRigidBody && body != nullptr) {
        const uint32_t oldBits = body->getFlags() & PhysicsObject::RigidBodyTypeMask;
        const uint32_t newBit = typeBitOf(type);
        setTypeBits(*body, newBit);
        const bool wasStatic = oldBits == PhysicsObject::STATIC;
        const bool crossesStatic = oldBits == 0 || wasStatic != (newBit == PhysicsObject::STATIC);
        if (crossesStatic) {
            // Static and moving bodies are built differently: the body is made anew.
            setPhysicsObject(body->clone(this));
            addToPhysics();
        }
        return typeOfBits(oldBits);
    }
    if (type != NoRigidBody) {
        auto created = std::make_unique<Bt2PhysicsRBObject>(this);
        const uint32_t oldFlags = m_physicsObject->getFlags();
        created->setFlags(created->getFlags() | oldFlags);
        created->markChanged(oldFlags);
        setTypeBits(*created, typeBitOf(type));
        setPhysicsObject(std::move(created));
        addToPhysics();
        return NoRigidBody;
    }
    if (body == nullptr)
        return NoRigidBody;
    const uint32_t oldType = typeOfBits(body->getFlags());
    if (discardProperties) {
        setPhysicsObject(std::make_unique<PhysicsObject>());
    } else {
        std::unique_ptr<PhysicsObject> copy = body->clone(this);
        auto* copiedBody = static_cast<Bt2PhysicsRBObject*>(copy.get());
        copiedBody->setFlags(copiedBody->getFlags() & ~PhysicsObject::RigidBodyTypeMask);
        copiedBody->markChanged(PhysicsObject::RigidBodyTypeMask);
        setPhysicsObject(std::move(copy));
    }
    return oldType == NoRigidBody ? KinematicBody : oldType;
}

uint32_t RawTransformGroup::setCollisionMask(uint32_t mask)
{
    Bt2PhysicsRBObject* body = getRigidBody();
    if (body == nullptr)
        return 0;
    const uint32_t old = body->getCollisionMask();
    body->setCollisionMask(mask);
    return old;
}

uint32_t RawTransformGroup::getCollisionMask() const
{
    const Bt2PhysicsRBObject* body = getRigidBody();
    return body != nullptr ? body->getCollisionMask() : 0;
}

float RawTransformGroup::setMass(float mass)
{
    Bt2PhysicsRBObject* body = getRigidBody();
    if (body == nullptr || (body->getFlags() & PhysicsObject::STATIC) != 0)
        return 0.0f;
    const float old = body->getMass();
    body->setMass(mass);
    return old;
}

float RawTransformGroup::getMass() const
{
    const Bt2PhysicsRBObject* body = getRigidBody();
    return body != nullptr ? body->getMass() : 0.0f;
}

void RawTransformGroup::setCharacterSet(CharacterSet* characterSet)
{
    if (characterSet != nullptr)
        characterSet->addReference();
    CharacterSet::release(m_characterSet);
    m_characterSet = characterSet;
}
