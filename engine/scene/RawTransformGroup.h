#pragma once

#include "base/math/Matrix44.h"
#include "engine/physics/IPhysicsNode.h"
#include "engine/physics/PhysicsObject.h"
#include "engine/scene/ScenegraphNode.h"
#include "engine/scene/TransformSlotStore.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Bt2PhysicsRBObject;
class CharacterSet;

// A scene-graph node with a local matrix, a lazily computed world matrix, cached
// effective visibility, clip range and object mask, and a physics-object slot. Never
// created alone: scenes are made of TransformGroups.
//
// A transformation change marks the changed node dirty and walks down to every node that
// must be told: listeners and nodes of other classes than TransformGroup. A subtree of
// plain transform groups without listeners is not walked: the change moves the global
// transformation epoch instead, and a world matrix is valid while its node is clean, its
// parent's is valid and was computed no later than its own. The matrices and epochs live in
// the node's TransformSlot, which a refresh follows up to the parents' slots; a refresh
// writes nothing but slots, so a read of a moved tree dirties no node.
class RawTransformGroup : public ScenegraphNode, public IPhysicsNode
{
public:
    static constexpr float DefaultClipDistance = 1000000.0f;
    static constexpr uint32_t DefaultObjectMask = 0xff00ff;

    enum RigidBodyType : uint32_t
    {
        NoRigidBody = 0,
        StaticBody = 1,
        DynamicBody = 2,
        KinematicBody = 3,
    };

    explicit RawTransformGroup(const char* name);
    // Deletes the physics object and drops the character-set reference.
    ~RawTransformGroup() override;

    void removeChild(uint32_t index, uint32_t flags) override;
    uint32_t insertChild(Node* child, uint32_t index) override;
    // The change protocol: recomputes the cached values along the changed subtree and
    // marks world matrices dirty. source 1 is the physics writing a pose back.
    void notifyStateChanged(uint32_t change, uint32_t source) override;
    // Copies the matrix and nothing else.
    virtual void setLocalMatrix(const Matrix44& matrix);
    void setLocalMatrixAndNotify(const Matrix44& matrix, uint32_t source) final;

    // Every reader of the world matrix calls this first; a matrix checked in the current
    // epoch costs one test (a dirty node's check epoch is 0, which the epoch never is) on
    // the slot's line that the world matrix starts on.
    void updateWorldTransformation()
    {
        const uint64_t now = s_transformEpoch.load(std::memory_order_relaxed);
        if (m_slot->checkedEpoch != now)
            computeWorldTransformation(*m_slot, now);
    }
    // Marked dirty by a change of its own and not refreshed since (a move above an
    // unwalked subtree marks only the moved node).
    bool isWorldMatrixDirty() const { return m_slot->checkedEpoch == 0; }
    // Fetches the node's part of what refreshing its world matrix and cached values reads,
    // for a refresh that runs some nodes ahead of its reads: the state word, and the slot
    // link with the effective values after it. Not the slot: the matrix refresh fetches
    // slots ahead itself, and fetching them twice measured slower.
    void prefetchForRefresh() const
    {
        __builtin_prefetch(&m_state);
        prefetchSpan(&m_slot, &m_effectiveObjectMask + 1);
    }
    // Both references stay valid while the node lives.
    const Matrix44& getLocalMatrix() const { return TransformSlotStore::localOf(*m_slot); }
    // Valid only after updateWorldTransformation.
    const Matrix44& getWorldMatrix() const { return m_slot->worldMatrix; }

    void setClipDistance(float distance);
    void setMinClipDistance(float distance);
    void setObjectMask(uint32_t mask);
    float getClipDistance() const { return m_clipDistance; }
    float getMinClipDistance() const { return m_minClipDistance; }
    uint32_t getObjectMask() const { return m_objectMask; }
    float getEffectiveClipDistance() const { return m_effectiveClipDistance; }
    float getEffectiveMinClipDistance() const { return m_effectiveMinClipDistance; }
    uint32_t getEffectiveObjectMask() const { return m_effectiveObjectMask; }

    // Decimal child indices separated by '|' or '>'; stops at the first character that
    // is not a digit. Null when an index is not below the child count.
    RawTransformGroup* findByIndexPath(const char* path);
    // Pre-order: this node when its mask shares a bit with mask, then every child.
    void collectByClassMask(uint64_t mask, std::vector<RawTransformGroup*>& list);

    // Never null.
    PhysicsObject* getPhysicsObject() const { return m_physicsObject; }
    // Deletes the current object, which takes the node out of the simulation. Null
    // gives an empty object.
    void setPhysicsObject(std::unique_ptr<PhysicsObject> object);
    uint32_t getRigidBodyType() const;
    // Returns the previous type; see the physics notes in the source. A type above 3
    // logs an error and changes nothing.
    uint32_t setRigidBodyType(uint32_t type, bool discardProperties);
    // For a rigid body: the old mask; 0 and no change otherwise.
    uint32_t setCollisionMask(uint32_t mask);
    uint32_t getCollisionMask() const;
    // For a rigid body that is not static: the old mass; 0 and no change otherwise.
    float setMass(float mass);
    float getMass() const;

    // Takes a reference to the set and drops the one held before.
    void setCharacterSet(CharacterSet* characterSet);
    CharacterSet* getCharacterSet() const { return m_characterSet; }

    const std::string& getReferenceFilename() const { return m_referenceFilename; }
    void setReferenceFilename(const std::string& filename) { m_referenceFilename = filename; }

    // The parent when it is a RawTransformGroup.
    RawTransformGroup* getRawParent() const { return m_rawParent; }

    // The node as the physics sees it.
    IPhysicsNode* getParentNode() const final { return m_rawParent; }
    uint32_t getNumChildNodes() const final { return getNumChildren(); }
    IPhysicsNode* getChildNode(uint32_t index) const final;
    uint64_t getNodeClassMask() const final { return getClassMask(); }
    const char* getNodeName() const final { return getName(); }
    uint32_t getNodeEntityId() const final { return getId(); }
    PhysicsObject* getNodePhysicsObject() const final { return m_physicsObject; }
    const Matrix44& getNodeLocalMatrix() const final { return getLocalMatrix(); }
    const Matrix44& getNodeWorldMatrix() const final { return getWorldMatrix(); }
    bool isNodeWorldMatrixDirty() const final
    {
        return m_slot->checkedEpoch != s_transformEpoch.load(std::memory_order_relaxed);
    }
    void updateNodeWorldMatrix() final { updateWorldTransformation(); }
    void addNodeTransformListener(WorldTransformationDirtyListener* listener) final
    {
        addWorldTransformationDirtyListener(listener);
    }
    void removeNodeTransformListener(WorldTransformationDirtyListener* listener) final
    {
        removeWorldTransformationDirtyListener(listener);
    }
    IPhysicsGeometry* getNodeGeometry() const override { return nullptr; }
    void setNodePhysicsObject(std::unique_ptr<PhysicsObject> object) final;

protected:
    void onParentChanged() override;
    // Every line of [begin, end).
    static void prefetchLines(const void* begin, const void* end)
    {
        constexpr uintptr_t Line = 64;
        const uintptr_t last = reinterpret_cast<uintptr_t>(end) - 1;
        for (uintptr_t p = reinterpret_cast<uintptr_t>(begin) & ~(Line - 1); p <= last; p += Line)
            __builtin_prefetch(reinterpret_cast<const void*>(p));
    }
    // The one or two lines of [begin, end), a span of at most one line's length: two hints
    // and no loop.
    static void prefetchSpan(const void* begin, const void* end)
    {
        __builtin_prefetch(begin);
        __builtin_prefetch(static_cast<const char*>(end) - 1);
    }

    // The slot link, for a derived node that keeps a copy beside the fields its hot loops
    // read: the link never changes while the node lives.
    TransformSlot* getSlot() const { return m_slot; }
    // updateWorldTransformation through such a copy.
    static void updateSlotWorldTransformation(TransformSlot& slot)
    {
        const uint64_t now = s_transformEpoch.load(std::memory_order_relaxed);
        if (slot.checkedEpoch != now)
            computeWorldTransformation(slot, now);
    }

private:
    // Keeps the node's link and its slot's together.
    void setRawParent(RawTransformGroup* parent);
    void markWorldMatrixDirty() { m_slot->checkedEpoch = 0; }
    // Brings the slot up to date, its stale ancestors first.
    static void computeWorldTransformation(TransformSlot& slot, uint64_t now);
    // The ancestors' slots that are not checked in this epoch, from the top down; no
    // recursion, however deep the tree.
    static void refreshStaleAncestors(const TransformSlot& slot, uint64_t now);
    // One slot whose parent's slot is current; local: the slot's local matrix.
    static void refreshFromParent(TransformSlot& slot, const Matrix44& local, uint64_t now);
    // Hints for what the refreshes and reads after this slot's will want; local and owner:
    // the slot's entries in its chunk's tables, left: the slots from it to the chunk's end.
    static void prefetchAhead(const TransformSlot& slot, const Matrix44* local,
                              const std::atomic<RawTransformGroup*>* owner, ptrdiff_t left);
    // This node's part of a change: cached values, dirty mark, listeners. The change its
    // children are to be told, 0 when nothing goes further.
    uint32_t applyStateChange(uint32_t change, uint32_t source);
    void notifySubtree(uint32_t change, uint32_t source);
    void notifyChild(RawTransformGroup* child, uint32_t change, uint32_t source);
    bool updateEffectiveVisibility();
    bool updateEffectiveClipRange();
    bool updateEffectiveObjectMask();
    // The physics object when it really is a rigid body.
    Bt2PhysicsRBObject* getRigidBody() const;
    void addToPhysics();
    // Installs object (null: the node's own empty object) and destroys the one before.
    void replacePhysicsObject(PhysicsObject* object);

    // Moved by each change whose walk leaves a subtree out; 64 bits never wrap.
    static std::atomic<uint64_t> s_transformEpoch;

    // Taken before the other members are made, given back at the very end of the
    // destructor; its parent link is the parent's slot whenever m_rawParent is set.
    TransformSlot* const m_slot;
    // Beside the slot link: a culling refresh reads both.
    float m_effectiveClipDistance = DefaultClipDistance;
    float m_effectiveMinClipDistance = 0.0f;
    uint32_t m_effectiveObjectMask = DefaultObjectMask;
    float m_clipDistance = DefaultClipDistance;
    float m_minClipDistance = 0.0f;
    uint32_t m_objectMask = 0;
    // getParent() when it is a RawTransformGroup, kept on every change of the link.
    RawTransformGroup* m_rawParent = nullptr;
    CharacterSet* m_characterSet = nullptr;
    // The empty object of a node without physics settings is part of the node, so that most
    // nodes allocate none; any other object is owned.
    PhysicsObject m_emptyPhysicsObject;
    PhysicsObject* m_physicsObject = &m_emptyPhysicsObject;
    std::string m_referenceFilename;
};
