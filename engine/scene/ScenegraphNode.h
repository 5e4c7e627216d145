#pragma once

#include "engine/physics/IWorldTransformListener.h"
#include "engine/scene/Node.h"
#include "engine/scene/UserAttributes.h"

#include <cstdint>
#include <vector>

// A node of the scene graph: the state word, the world-transformation listeners and the
// user attributes. Never created alone.
class ScenegraphNode : public Node
{
public:
    // The physics layer's listener, told when the world matrix becomes dirty.
    using WorldTransformationDirtyListener = ::WorldTransformationDirtyListener;

    // The bits of the state word; 0x4000 and up belong to the subclasses.
    enum StateFlags : uint32_t
    {
        Visible = 0x1,
        EffectivelyVisible = 0x2,
        CullOverride = 0x4,
        InLodGroup = 0x8,
        HasListeners = 0x10,
        // Some node below is not a plain TransformGroup: transformation changes walk down
        // to it. Never cleared once set.
        MixedSubtree = 0x20,
        // A visibility condition is set: culling reads the condition itself only then.
        HasVisibilityCondition = 0x40,
        LockedGroup = 0x80,
        // 0x100 is free: a RawTransformGroup keeps its dirty mark in its transform slot.
        TransformComponentsStale = 0x200,
        WorldBoundsDirty = 0x400,
        InCullingGrid = 0x800,
        CullingEntryStale = 0x1000,
        CullingQueued = 0x2000,
    };

    // The change bits handed down the tree.
    enum ChangeFlags : uint32_t
    {
        ChangedTransformation = 1,
        ChangedVisibility = 2,
        ChangedLodMembership = 4,
        ChangedClipRange = 8,
        ChangedObjectMask = 16,
        ChangedAll = 31,
    };

    explicit ScenegraphNode(const char* name);
    // Leaves the parent quietly, deletes the user attributes; the listeners are not told.
    ~ScenegraphNode() override;

    void removeChild(uint32_t index, uint32_t flags) override;
    uint32_t insertChild(Node* child, uint32_t index) override;
    // Walks up while bit 0 of bits is set, keeping HasListeners true exactly on the nodes
    // whose subtree holds a listener.
    virtual void propagateListenerFlag(uint32_t bits);
    virtual void notifyStateChanged(uint32_t change, uint32_t source) = 0;

    void setVisibility(bool visible);
    // Picked up by the culling entry at its next refresh; notifies nothing.
    void setCullOverride(bool on);
    void setLockedGroup(bool on);

    // No duplicate check.
    void addWorldTransformationDirtyListener(WorldTransformationDirtyListener* listener);
    // Removes the first occurrence; nothing when absent.
    void removeWorldTransformationDirtyListener(WorldTransformationDirtyListener* listener);
    void notifyWorldTransformationDirty(uint32_t source);
    uint32_t getNumWorldTransformationDirtyListeners() const { return static_cast<uint32_t>(m_listeners.size()); }

    // Locked-group bit, own visibility (notified), cull override and deep copies of the
    // user attributes.
    void copyStateFrom(const ScenegraphNode& other);

    // Decimal child indices separated by '|'; no digits read as index 0. Null when an
    // index is not below the child count; the node itself for an empty path.
    Node* findByIndexPath(const char* path);

    UserAttributes& getUserAttributes() { return m_userAttributes; }
    const UserAttributes& getUserAttributes() const { return m_userAttributes; }
    uint32_t getState() const { return m_state; }
    bool hasState(uint32_t bits) const { return (m_state & bits) == bits; }

protected:
    void setStateBits(uint32_t bits) { m_state |= bits; }
    void clearStateBits(uint32_t bits) { m_state &= ~bits; }
    void setStateBits(uint32_t bits, bool on) { on ? setStateBits(bits) : clearStateBits(bits); }

private:
    static bool childHasListeners(const Node* child);

    std::vector<WorldTransformationDirtyListener*> m_listeners;
    UserAttributes m_userAttributes;

protected:
    // Last: on the line of the transform slot link, the clip range and the object mask that
    // follow in transform groups, which culling and the render passes read with it.
    uint32_t m_state = Visible;
};
