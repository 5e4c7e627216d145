/*
 * Checks the lifetime of reference-counted character sets and of the source they share. A new set
 * starts at 0 references, setCharacterSet on a node adds one and releases the set held before, and
 * the last release deletes the set. Sets own their source through a shared pointer, so
 * WatchedSource raises its flag when no set is left holding it.
 */
#include "engine/animation/CharacterSet.h"
#include "engine/scene/TransformGroup.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Tells when the shared source goes, which is when the last set holding it is deleted.
class WatchedSource : public CharacterSet::CharacterSetSource
{
public:
    // The flag is written from the destructor, so it must outlive the sets.
    explicit WatchedSource(bool& deleted) : m_deleted(deleted) {}
    ~WatchedSource() override { m_deleted = true; }

private:
    bool& m_deleted;
};
} // namespace

TEST(CharacterSetReferences, NodesHoldASetUntilTheLastOneGoes)
{
    bool deleted = false;
    auto* set = new CharacterSet("walk", std::make_shared<WatchedSource>(deleted));
    {
        TransformGroup root("root");
        auto* child = new TransformGroup("child");
        root.insertChild(child, 0);
        root.setCharacterSet(set);
        child->setCharacterSet(set);
        EXPECT_EQ(set->getReferenceCount(), 2u);
        child->setCharacterSet(set); // rebinding the same set keeps the count
        EXPECT_EQ(set->getReferenceCount(), 2u);
        delete child;
        EXPECT_EQ(set->getReferenceCount(), 1u);
        EXPECT_FALSE(deleted);
    }
    EXPECT_TRUE(deleted);
}

TEST(CharacterSetReferences, ClonesShareTheSourceAndReplacingASetReleasesTheOldOne)
{
    bool deleted = false;
    auto* set = new CharacterSet("run", std::make_shared<WatchedSource>(deleted));
    CharacterSet* copy = CharacterSet::clone(set);
    EXPECT_STREQ(copy->getName(), "run");
    EXPECT_EQ(copy->getSource(), set->getSource());
    EXPECT_EQ(CharacterSet::clone(nullptr), nullptr);

    TransformGroup node("node");
    node.setCharacterSet(set);
    // The node held the one reference to the first set, so the pointer must not be used after
    // this.
    node.setCharacterSet(copy); // deletes the first set; the copy keeps the source
    EXPECT_EQ(node.getCharacterSet(), copy);
    EXPECT_FALSE(deleted);
    node.setCharacterSet(nullptr);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(node.getCharacterSet(), nullptr);
}
