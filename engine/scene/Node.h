#pragma once

#include "engine/entity/Entity.h"

#include <cstdint>
#include <vector>

// A tree node: an entity with a parent and an ordered array of children that it owns.
// Nodes always register with the entity registry.
class Node : public Entity
{
public:
    static constexpr uint32_t InvalidIndex = 0xffffffff;
    // removeChild flag: the parent is being told by a dying child, notify nothing.
    static constexpr uint32_t RemoveQuietly = 0x1;

    explicit Node(const char* name);
    // Leaves the parent quietly, then destroys the children, always the current first and each
    // subtree in tree order, without recursing per level.
    ~Node() override;

    // Clears the child's parent and takes it out of the array; the child is not destroyed.
    // An index at or past the end logs an error and changes nothing.
    virtual void removeChild(uint32_t index, uint32_t flags);
    // Takes the child from its old parent first, then inserts it before index, or appends
    // it for an index at or past the end (0xffffffff included). Returns where it stands.
    // A null child, the node itself or one of its ancestors is refused with an error line
    // and 0xffffffff: the tree would become a cycle.
    virtual uint32_t insertChild(Node* child, uint32_t index);
    // Leaves the parent, if any, with the given removeChild flags.
    void unlink(uint32_t flags);

    // The child count when it is not a child.
    uint32_t getChildIndex(const Node* child) const;
    Node* getParent() const { return m_parent; }
    uint32_t getNumChildren() const { return static_cast<uint32_t>(m_children.size()); }
    // Null at or past the end.
    Node* getChild(uint32_t index) const { return index < m_children.size() ? m_children[index] : nullptr; }
    // True for the node itself and every node below it.
    bool isInSubtreeOf(const Node* root) const;

protected:
    // Told right after the parent link changed: set, cleared, or handed on to the
    // grandparent by a dying parent. Not told while the node itself is being destroyed.
    virtual void onParentChanged() {}

private:
    bool canAdopt(const Node* child) const;

    Node* m_parent = nullptr;
    std::vector<Node*> m_children;
};
