/*
 * Manages the life of counted character sets and ties them to scene nodes through an installed
 * function, so that this code needs no knowledge of the node class.
 */
#include "engine/animation/CharacterSet.h"

namespace
{
// Installed by the scene graph before the first node exists, read wherever sets are bound.
std::atomic<CharacterSet::NodeBinding> g_nodeBinding{nullptr};
} // namespace

CharacterSet::CharacterSet(const char* name, std::shared_ptr<CharacterSetSource> source)
    : m_name(name != nullptr ? name : ""), m_source(source ? std::move(source) : std::make_shared<CharacterSetSource>())
{
}

CharacterSet* CharacterSet::clone(const CharacterSet* set)
{
    if (set == nullptr)
        return nullptr;
    // The clone starts with a count of zero, so the caller has to add a reference before anyone
    // releases it.
    return new CharacterSet(set->getName(), set->m_source);
}

void CharacterSet::release(CharacterSet* set)
{
    if (set == nullptr)
        return;
    // fetch_sub returns the count before the decrement, so 1 means the last reference has just
    // gone.
    if (set->m_referenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete set;
}

void CharacterSet::setNodeBinding(NodeBinding binding) { g_nodeBinding.store(binding, std::memory_order_release); }

void CharacterSet::bindTransformGroups(CharacterSet* set, TransformGroup* const* groups, uint32_t count)
{
    if (set == nullptr)
        return;
    // A null array counts as empty and clears the list.
    set->m_transformGroups.assign(groups, groups + (groups != nullptr ? count : 0));
    const NodeBinding binding = g_nodeBinding.load(std::memory_order_acquire);
    if (binding == nullptr)
        return;
    for (TransformGroup* node : set->m_transformGroups)
        if (node != nullptr)
            binding(node, set);
}

void CharacterSet::addClip(CharacterSet* set, std::unique_ptr<AnimationClip> clip)
{
    if (set != nullptr && clip)
        set->m_source->clips.push_back(std::move(clip));
}
