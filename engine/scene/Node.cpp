#include "engine/scene/Node.h"

#include "base/log/LogManager.h"

Node::Node(const char* name) : Entity(name, true) { addClassId(EntityClassId::Node); }

Node::~Node()
{
    if (m_parent != nullptr)
        m_parent->removeChild(m_parent->getChildIndex(this), RemoveQuietly);
    // Each child's destructor takes it out of this array, the current first. A child's own
    // children are handed to this node, right behind it and in their order, before it goes:
    // the tree is still destroyed depth first, but no destructor recurses, however deep.
    while (!m_children.empty()) {
        Node* child = m_children.front();
        if (!child->m_children.empty()) {
            for (Node* grandchild : child->m_children) {
                grandchild->m_parent = this;
                grandchild->onParentChanged();
            }
            m_children.insert(m_children.begin() + 1, child->m_children.begin(), child->m_children.end());
            child->m_children.clear();
        }
        delete child;
    }
}

void Node::removeChild(uint32_t index, uint32_t)
{
    if (index >= m_children.size()) {
        LogManager::getInstance().printError("Error: Node '%s' has no child at index %u.\n", getName(), index);
        return;
    }
    Node* child = m_children[index];
    child->m_parent = nullptr;
    m_children.erase(m_children.begin() + index);
    child->onParentChanged();
}

bool Node::canAdopt(const Node* child) const
{
    if (child == nullptr) {
        LogManager::getInstance().printError("Error: Cannot insert a null child into node '%s'.\n", getName());
        return false;
    }
    // A child without children holds no node but itself, so only then is the walk up from
    // here needed: a tree built from the top (as the loader does) never walks.
    if (child == this || (!child->m_children.empty() && isInSubtreeOf(child))) {
        LogManager::getInstance().printError("Error: Cannot insert node '%s' into its own subtree (below '%s').\n",
                                             child->getName(), getName());
        return false;
    }
    return true;
}

uint32_t Node::insertChild(Node* child, uint32_t index)
{
    if (!canAdopt(child))
        return InvalidIndex;
    if (child->m_parent != nullptr)
        child->m_parent->removeChild(child->m_parent->getChildIndex(child), 0);
    child->m_parent = this;
    uint32_t at = static_cast<uint32_t>(m_children.size());
    if (index < m_children.size()) {
        m_children.insert(m_children.begin() + index, child);
        at = index;
    } else {
        m_children.push_back(child);
    }
    child->onParentChanged();
    return at;
}

void Node::unlink(uint32_t flags)
{
    if (m_parent != nullptr)
        m_parent->removeChild(m_parent->getChildIndex(this), flags);
}

uint32_t Node::getChildIndex(const Node* child) const
{
    for (size_t i = 0; i < m_children.size(); ++i)
        if (m_children[i] == child)
            return static_cast<uint32_t>(i);
    return getNumChildren();
}

bool Node::isInSubtreeOf(const Node* root) const
{
    for (const Node* node = this; node != nullptr; node = node->m_parent)
        if (node == root)
            return true;
    return false;
}
