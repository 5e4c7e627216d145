/*
 * Keeps the state bits, dirty listeners and user attributes of a scene-graph node and resolves
 * index paths below it. HasListeners summarises a whole subtree: adding or removing a listener or
 * a child can change it, so those operations end in propagateListenerFlag, which climbs parent by
 * parent until a node's bit is already right. Visibility changes are announced through
 * notifyStateChanged, while the other bits set here change silently.
 */
#include "engine/scene/ScenegraphNode.h"

#include <algorithm>
#include <cctype>

namespace
{
ScenegraphNode* asScenegraphNode(Node* node)
{
    return node != nullptr && node->isOfClass(EntityClassId::ScenegraphNode) ? static_cast<ScenegraphNode*>(node)
                                                                              : nullptr;
}

// The decimal digits at text, saturated so that no count of digits can wrap.
uint32_t readIndex(const char*& text)
{
    // Capped after each digit, so the next multiplication by ten starts from at most InvalidIndex.
    uint64_t value = 0;
    while (std::isdigit(static_cast<unsigned char>(*text))) {
        value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(*text - '0'), Node::InvalidIndex);
        ++text;
    }
    return static_cast<uint32_t>(value);
}
} // namespace

ScenegraphNode::ScenegraphNode(const char* name) : Node(name) { addClassId(EntityClassId::ScenegraphNode); }

// Once the class ids are narrowed, asScenegraphNode gives null for this node, so a listener walk
// climbing from a child ends below it.
ScenegraphNode::~ScenegraphNode()
{
    // Leaves the parent here rather than in Node, while this part still answers for its
    // listener bit.
    unlink(RemoveQuietly);
    m_userAttributes.clear();
    // Node deletes the children after this part is gone: a child that walks up from there
    // (a skinned shape leaving its bone) must see a plain Node, not a dead scene-graph node.
    keepClassIds(EntityClassId::bit(EntityClassId::Node));
}

bool ScenegraphNode::childHasListeners(const Node* child)
{
    return child->isOfClass(EntityClassId::ScenegraphNode) &&
           (static_cast<const ScenegraphNode*>(child)->m_state & HasListeners) != 0;
}

void ScenegraphNode::removeChild(uint32_t index, uint32_t flags)
{
    // Fetched first, because after the removal the index no longer stands for this child.
    Node* child = getChild(index);
    Node::removeChild(index, flags);
    if (child != nullptr && childHasListeners(child))
        propagateListenerFlag(1);
}

uint32_t ScenegraphNode::insertChild(Node* child, uint32_t index)
{
    const uint32_t result = Node::insertChild(child, index);
    if (result != InvalidIndex && childHasListeners(child))
        propagateListenerFlag(1);
    return result;
}

// With A above B above C, a first listener on C sets the bit on C, B and A. Removing it clears C,
// then B, but A keeps its bit and ends the walk if another child still has one.
void ScenegraphNode::propagateListenerFlag(uint32_t bits)
{
    for (ScenegraphNode* node = this; node != nullptr && (bits & 1) != 0; node = asScenegraphNode(node->getParent())) {
        if (!node->m_listeners.empty()) {
            if ((node->m_state & HasListeners) != 0)
                return;
            node->m_state |= HasListeners;
            continue;
        }
        bool found = false;
        for (uint32_t i = 0; i < node->getNumChildren() && !found; ++i)
            found = childHasListeners(node->getChild(i));
        const bool had = (node->m_state & HasListeners) != 0;
        if (found == had)
            bits &= ~1u; // nothing moves from here up
        else
            node->setStateBits(HasListeners, found);
    }
}

void ScenegraphNode::setVisibility(bool visible)
{
    if (((m_state & Visible) != 0) == visible)
        return;
    // Stored before the notification, so handlers read the new value.
    setStateBits(Visible, visible);
    notifyStateChanged(ChangedVisibility, 0);
}

void ScenegraphNode::setCullOverride(bool on) { setStateBits(CullOverride, on); }

void ScenegraphNode::setLockedGroup(bool on) { setStateBits(LockedGroup, on); }

void ScenegraphNode::addWorldTransformationDirtyListener(WorldTransformationDirtyListener* listener)
{
    // If the bit is already set, the ancestors have it too and no walk is needed.
    m_listeners.push_back(listener);
    if ((m_state & HasListeners) == 0)
        propagateListenerFlag(1);
}

void ScenegraphNode::removeWorldTransformationDirtyListener(WorldTransformationDirtyListener* listener)
{
    const auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (it == m_listeners.end())
        return;
    // Erased before the walk, which tests whether the list is empty.
    m_listeners.erase(it);
    if ((m_state & HasListeners) != 0)
        propagateListenerFlag(1);
}

void ScenegraphNode::notifyWorldTransformationDirty(uint32_t source)
{
    // By index: a listener may add another while it is told.
    for (size_t i = 0; i < m_listeners.size(); ++i)
        m_listeners[i]->onWorldTransformationDirty(this, source);
}

void ScenegraphNode::copyStateFrom(const ScenegraphNode& other)
{
    setStateBits(LockedGroup, (other.m_state & LockedGroup) != 0);
    // Goes through the setter, so a difference is notified. Listeners are not copied.
    setVisibility((other.m_state & Visible) != 0);
    setStateBits(CullOverride, (other.m_state & CullOverride) != 0);
    m_userAttributes.copyFrom(other.m_userAttributes);
}

Node* ScenegraphNode::findByIndexPath(const char* path)
{
    Node* node = this;
    if (path == nullptr)
        return node;
    while (*path != '\0' && node != nullptr) {
        // "1|0" takes child 1, then its child 0. "|2" starts with child 0, and in "3x|1" the x is
        // skipped.
        const uint32_t index = readIndex(path);
        while (*path != '\0' && *path != '|')
            ++path;
        if (*path == '|')
            ++path;
        if (index >= node->getNumChildren())
            return nullptr;
        node = node->getChild(index);
    }
    return node;
}
