#pragma once

#include "engine/animation/AnimationClip.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TransformGroup;

// The set of clips that animates a group of transform groups. For now it is the counted
// record that nodes refer to: a name, the shared source its clones have in common and
// an atomic reference count; a set that nobody references any more deletes itself.
class CharacterSet
{
public:
    // The clips and tracks that clones of one set share.
    class CharacterSetSource
    {
    public:
        virtual ~CharacterSetSource() = default;
        std::vector<std::unique_ptr<AnimationClip>> clips;
    };

    // Starts with no reference: the first holder adds one. A null source gets a new one.
    CharacterSet(const char* name, std::shared_ptr<CharacterSetSource> source);
    CharacterSet(const CharacterSet&) = delete;
    CharacterSet& operator=(const CharacterSet&) = delete;

    // How a bound node takes its reference to the set and drops its previous one; the
    // scene graph, which owns the nodes, installs it.
    using NodeBinding = void (*)(TransformGroup* node, CharacterSet* set);
    static void setNodeBinding(NodeBinding binding);

    // A new set with the same name sharing the same source; no transform groups yet.
    static CharacterSet* clone(const CharacterSet* set);
    // Binds the set to the nodes in order, replacing the list it had, and hands each
    // node a reference to the set. Null nodes are kept in the list and get nothing.
    static void bindTransformGroups(CharacterSet* set, TransformGroup* const* groups, uint32_t count);
    // The set's source takes the clip.
    static void addClip(CharacterSet* set, std::unique_ptr<AnimationClip> clip);
    uint32_t getNumClips() const { return static_cast<uint32_t>(m_source->clips.size()); }
    const AnimationClip* getClip(uint32_t index) const { return m_source->clips[index].get(); }
    uint32_t getNumTransformGroups() const { return static_cast<uint32_t>(m_transformGroups.size()); }
    // Null past the end.
    TransformGroup* getTransformGroup(uint32_t index) const
    {
        return index < m_transformGroups.size() ? m_transformGroups[index] : nullptr;
    }

    void addReference() { m_referenceCount.fetch_add(1, std::memory_order_relaxed); }
    // Deletes the set when the last reference goes; null is ignored.
    static void release(CharacterSet* set);

    const char* getName() const { return m_name.c_str(); }
    const std::shared_ptr<CharacterSetSource>& getSource() const { return m_source; }
    uint32_t getReferenceCount() const { return m_referenceCount.load(std::memory_order_acquire); }

private:
    ~CharacterSet() = default;

    std::string m_name;
    std::shared_ptr<CharacterSetSource> m_source;
    std::vector<TransformGroup*> m_transformGroups;
    std::atomic<uint32_t> m_referenceCount{0};
};
