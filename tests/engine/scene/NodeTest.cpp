/*
 * Checks how the scene graph keeps its tree and the state that spreads along it: child order and
 * parent links, destruction, visibility, clip limits, object masks, world matrices and the
 * listener bit. A typical test builds a small tree, changes one node and then compares the joined
 * child names, a visit count or an effective value elsewhere in the tree. A node made with new
 * passes to the tree on insertion and dies with its ancestors, so the tests hold the top node and
 * keep plain pointers to the rest. State that needs a live scene is tested under a
 * ScopedSceneRoot.
 */
#include "base/math/MathUtil.h"
#include "engine/entity/EntityManager.h"
#include "engine/scene/TransformGroup.h"

#include "SceneTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace scenetest;

namespace
{
// A root with children named "0" .. "n-1".
std::unique_ptr<TransformGroup> rootWithChildren(uint32_t count)
{
    auto root = std::make_unique<TransformGroup>("root");
    for (uint32_t i = 0; i < count; ++i)
        addChild(*root, std::to_string(i).c_str());
    return root;
}

// Joins the names in child order with no separator, so one string comparison checks both
// membership and order. Single-character names keep the result unambiguous.
std::string childNames(const Node& node)
{
    std::string names;
    for (uint32_t i = 0; i < node.getNumChildren(); ++i)
        names += node.getChild(i)->getName();
    return names;
}
} // namespace

TEST(NodeTree, InsertionIndicesAppendAtOrPastTheEnd)
{
    const struct
    {
        uint32_t index;
        // The position the node really got, which is the requested index capped at the old child
        // count: 1000 with three children gives 3.
        uint32_t expectedResult;
        const char* expectedOrder;
    } cases[] = {
        {0, 0, "x012"}, {1, 1, "0x12"}, {2, 2, "01x2"}, {3, 3, "012x"}, {4, 3, "012x"}, {1000, 3, "012x"},
        {Node::InvalidIndex, 3, "012x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        auto root = rootWithChildren(3);
        // Starts without a parent, so this covers a plain insertion; moving a node that is already
        // a child follows different index arithmetic, tested next.
        auto* child = new TransformGroup("x");
        EXPECT_EQ(root->insertChild(child, c.index), c.expectedResult);
        EXPECT_EQ(childNames(*root), c.expectedOrder);
        EXPECT_EQ(child->getParent(), root.get());
    }
}

// The target index counts positions after the node has been taken out. For 0 -> 2, "0123" first
// becomes "123" and the insertion at 2 gives "1203"; counting before the removal would give
// "1023". An index past the shortened list appends, as in 2 -> 0xffffffff.
TEST(NodeTree, MovingWithinTheParentRemovesFirst)
{
    const struct
    {
        uint32_t from, to;
        const char* expectedOrder;
    } cases[] = {{0, 2, "1203"}, {0, 3, "1230"}, {3, 0, "3012"}, {1, 1, "0123"}, {2, 0xffffffff, "0132"}};
    for (const auto& c : cases) {
        auto root = rootWithChildren(4);
        root->insertChild(root->getChild(c.from), c.to);
        EXPECT_EQ(childNames(*root), c.expectedOrder) << c.from << " -> " << c.to;
    }
}

TEST(NodeTree, InsertingANodeIntoItsOwnSubtreeIsRefused)
{
    auto root = rootWithChildren(2);
    TransformGroup* child = static_cast<TransformGroup*>(root->getChild(1));
    TransformGroup* grandchild = addChild(*child, "g");
    // Each target would close a loop in the parent chain: the root itself, its child and its
    // grandchild. The check therefore has to look at the whole chain and not just the direct
    // parent.
    Node* const targets[] = {root.get(), child, grandchild};
    for (Node* target : targets) {
        // Made anew for each target, so the count of one error belongs to a single refused call.
        test::LogCapture log;
        // InvalidIndex has two roles: passed as an index it means append, returned as a result it
        // means the insertion was refused.
        EXPECT_EQ(target->insertChild(root.get(), 0), Node::InvalidIndex) << target->getName();
        EXPECT_EQ(log.errors.size(), 1u);
        EXPECT_TRUE(log.contains("own subtree"));
    }
    // Covers two more refusals, a node put below its own child and a null node, which log one
    // error each.
    test::LogCapture log;
    EXPECT_EQ(grandchild->insertChild(child, 0), Node::InvalidIndex);
    EXPECT_EQ(root->insertChild(nullptr, 0), Node::InvalidIndex);
    EXPECT_EQ(log.errors.size(), 2u);

    // Nothing moved.
    EXPECT_EQ(root->getParent(), nullptr);
    EXPECT_EQ(childNames(*root), "01");
    EXPECT_EQ(child->getParent(), root.get());
    EXPECT_EQ(grandchild->getParent(), child);
    EXPECT_EQ(grandchild->getNumChildren(), 0u);
}

TEST(NodeTree, RemovingABadIndexLogsAndChangesNothing)
{
    auto root = rootWithChildren(2);
    test::LogCapture log;
    // With two children, 2 is the first index out of range.
    root->removeChild(2, 0);
    EXPECT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(childNames(*root), "01");
    // A node that is not a child yields the child count, here 2, and not InvalidIndex. Callers
    // have to compare the result with getNumChildren().
    EXPECT_EQ(root->getChildIndex(root.get()), 2u);
}

TEST(NodeTree, DestroyingANodeDestroysItsSubtreeAndTellsNoSibling)
{
    auto root = std::make_unique<TransformGroup>("root");
    auto* sibling = new CountingGroup("sibling");
    root->insertChild(sibling, Node::InvalidIndex);
    TransformGroup* doomed = addChild(*root, "doomed");
    // The ids are copied out now because the pointers dangle after the delete, while the entity
    // lookup needs just the number.
    const uint32_t grandchildId = addChild(*doomed, "grandchild")->getId();
    const uint32_t doomedId = doomed->getId();
    addChild(*root, "last");
    // Drops whatever visits were counted while the tree was being built.
    sibling->visits = 0;

    // Deleting a child directly also takes it out of its parent's list, so the root is left with
    // no dangling entry.
    delete doomed;
    EXPECT_EQ(childNames(*root), "siblinglast");
    EXPECT_EQ(EntityManager::getInstance().findEntity(doomedId), nullptr);
    EXPECT_EQ(EntityManager::getInstance().findEntity(grandchildId), nullptr);
    EXPECT_EQ(sibling->visits, 0);
}

namespace
{
// Appends its name to a shared record when destroyed.
class RecordingNode : public Node
{
public:
    RecordingNode(const char* name, std::string& record) : Node(name), m_record(record) {}
    // The name is still readable here because the Node part is destroyed after this body has run.
    ~RecordingNode() override { m_record += getName(); }

private:
    // Held by reference, so the string must outlive every node that writes to it.
    std::string& m_record;
};
} // namespace

// The subtree goes depth first, each node before its children and the children in order;
// a chain far deeper than the stack could recurse goes just as well.
TEST(NodeTree, DestroyingASubtreeGoesInTreeOrderWithoutRecursing)
{
    std::string record;
    auto* a = new RecordingNode("a", record);
    auto* b = new RecordingNode("b", record);
    auto* e = new RecordingNode("e", record);
    // The nodes are created and linked in the order a, b, e, c, d, f, which differs from the tree
    // order. The expected "abcdef" can therefore come from the tree's structure alone.
    a->insertChild(b, Node::InvalidIndex);
    a->insertChild(e, Node::InvalidIndex);
    b->insertChild(new RecordingNode("c", record), Node::InvalidIndex);
    b->insertChild(new RecordingNode("d", record), Node::InvalidIndex);
    e->insertChild(new RecordingNode("f", record), Node::InvalidIndex);
    delete a;
    EXPECT_EQ(record, "abcdef");

    constexpr uint32_t Depth = 300000;
    auto* root = new TransformGroup("root");
    Node* last = root;
    for (uint32_t i = 0; i < Depth; ++i) {
        auto* next = new TransformGroup("link");
        // Each link is the first child of the one before, hence index 0. A failure ends the test
        // here, since the checks below need the full chain.
        ASSERT_EQ(last->insertChild(next, Node::InvalidIndex), 0u);
        last = next;
    }
    const uint32_t lastId = last->getId();
    EXPECT_TRUE(last->isInSubtreeOf(root));
    // Inserting the root below the deepest link still walks up and is refused.
    test::LogCapture log;
    EXPECT_EQ(last->insertChild(root, 0), Node::InvalidIndex);
    EXPECT_EQ(log.errors.size(), 1u);
    delete root;
    EXPECT_EQ(EntityManager::getInstance().findEntity(lastId), nullptr);
}

TEST(NodeTree, UnlinkNotifiesTheRemovedChild)
{
    auto root = std::make_unique<TransformGroup>("root");
    ScopedSceneRoot scene(root.get());
    TransformGroup* child = addChild(*root, "child");
    ASSERT_TRUE(child->hasState(ScenegraphNode::EffectivelyVisible));
    // Unlinking leaves the node alive but without an owner, so the unique_ptr on the next line
    // takes it over.
    child->unlink(0);
    std::unique_ptr<TransformGroup> owned(child);
    EXPECT_EQ(root->getNumChildren(), 0u);
    // The node's own visibility was not touched; being out of the scene is enough to lose the
    // effective state.
    EXPECT_FALSE(child->hasState(ScenegraphNode::EffectivelyVisible));
    // With no parent left to inherit from, the mask falls back to the default.
    EXPECT_EQ(child->getEffectiveObjectMask(), RawTransformGroup::DefaultObjectMask);
}

TEST(ChangeProtocol, AttachingToARootSendsATransformationChangeOnlyWhenItMoves)
{
    const struct
    {
        Matrix44 rootMatrix;
        size_t expectedCalls;
    } cases[] = {
        {Matrix44(), 0},
        {translation(0.00005f, 0, 0), 0}, // within 1e-4 of the identity
        {translation(5, 0, 0), 1},
        {Matrix44(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1), 1},
    };
    for (const auto& c : cases) {
        TransformGroup root("root");
        // Set before the child exists, so the listener can hear about nothing but the attachment.
        root.setLocalMatrixAndNotify(c.rootMatrix, 0);
        RecordingListener listener;
        auto* child = new TransformGroup("child");
        child->addWorldTransformationDirtyListener(&listener);
        root.insertChild(child, 0);
        // m[12] is the x translation and labels a failing case. The last matrix is a quarter turn
        // with zero translation, so a rotation alone also counts as a move.
        EXPECT_EQ(listener.calls.size(), c.expectedCalls) << c.rootMatrix.m[12];
    }
    // Under a parent that itself has a parent, the change is always sent.
    TransformGroup top("top");
    TransformGroup* middle = addChild(top, "middle");
    RecordingListener listener;
    auto* child = new TransformGroup("child");
    child->addWorldTransformationDirtyListener(&listener);
    // Neither ancestor was given a matrix, so the single call comes from the depth of the new
    // parent and not from any movement.
    middle->insertChild(child, 0);
    EXPECT_EQ(listener.calls.size(), 1u);
}

TEST(ChangeProtocol, HidingAParentHidesTheSubtreeAndShowingRestoresOwnVisibility)
{
    auto root = std::make_unique<TransformGroup>("root");
    ScopedSceneRoot scene(root.get());
    TransformGroup* parent = addChild(*root, "parent");
    TransformGroup* shown = addChild(*parent, "shown");
    TransformGroup* hidden = addChild(*parent, "hidden");
    TransformGroup* belowHidden = addChild(*hidden, "belowHidden");
    // Clears this node's own flag; belowHidden keeps its own and loses just the effective state.
    hidden->setVisibility(false);
    auto visible = [](const TransformGroup* n) { return n->hasState(ScenegraphNode::EffectivelyVisible); };
    EXPECT_TRUE(visible(root.get()) && visible(parent) && visible(shown));
    EXPECT_FALSE(visible(hidden) || visible(belowHidden));

    parent->setVisibility(false);
    EXPECT_FALSE(visible(parent) || visible(shown) || visible(hidden) || visible(belowHidden));
    parent->setVisibility(true);
    EXPECT_TRUE(visible(parent) && visible(shown));
    // Showing the parent must not reach past a node whose own flag is off, or the separately
    // hidden branch would reappear.
    EXPECT_FALSE(visible(hidden) || visible(belowHidden));
    // Hiding an ancestor leaves a descendant's own flag alone, which is what lets a later show
    // restore the right state.
    EXPECT_TRUE(belowHidden->hasState(ScenegraphNode::Visible));
}

TEST(ChangeProtocol, EffectiveClipRangeTakesTheTighterLimits)
{
    TransformGroup parent("parent");
    TransformGroup* child = addChild(parent, "child");
    child->setClipDistance(500);
    // The far limit is the smaller of own and inherited: 500 under 300 gives 300, and 500 under
    // 1000 gives 500. The parent is changed after the child, so the new limit has to reach nodes
    // already attached.
    parent.setClipDistance(300);
    EXPECT_EQ(child->getEffectiveClipDistance(), 300);
    parent.setClipDistance(1000);
    EXPECT_EQ(child->getEffectiveClipDistance(), 500);
    EXPECT_EQ(parent.getEffectiveClipDistance(), 1000);

    const struct
    {
        // For the near limit the tighter value is the larger one, so 5 under 10 and 10 under 5
        // both give 10.
        float parentMin, childMin, expected;
    } minimums[] = {{10, 5, 10}, {5, 10, 10}, {0, 0, 0}, {7, 7, 7}};
    for (const auto& c : minimums) {
        parent.setMinClipDistance(c.parentMin);
        child->setMinClipDistance(c.childMin);
        EXPECT_EQ(child->getEffectiveMinClipDistance(), c.expected) << c.parentMin << " " << c.childMin;
    }
}

// Zero means "inherit": the nearest non-zero mask on the way up applies, and the default applies
// when there is none.
TEST(ChangeProtocol, ObjectMasksAreInheritedWhereTheOwnOneIsZero)
{
    TransformGroup root("root");
    EXPECT_EQ(root.getEffectiveObjectMask(), 0xff00ffu);
    TransformGroup* child = addChild(root, "child");
    TransformGroup* grandchild = addChild(*child, "grandchild");
    EXPECT_EQ(grandchild->getEffectiveObjectMask(), 0xff00ffu);
    root.setObjectMask(0x10);
    EXPECT_EQ(child->getEffectiveObjectMask(), 0x10u);
    EXPECT_EQ(grandchild->getEffectiveObjectMask(), 0x10u);
    child->setObjectMask(0x3);
    // The nearer mask replaces the root's 0x10 and is not combined with it, which would give 0x13
    // or 0.
    EXPECT_EQ(grandchild->getEffectiveObjectMask(), 0x3u);
    // Back to zero, the child becomes transparent again and the grandchild sees the root's 0x10
    // through it.
    child->setObjectMask(0);
    EXPECT_EQ(grandchild->getEffectiveObjectMask(), 0x10u);
    root.setObjectMask(0);
    EXPECT_EQ(grandchild->getEffectiveObjectMask(), 0xff00ffu);
}

TEST(ChangeProtocol, TwoMatrixChangesTellListenersTwiceButWalkAListenerFreeSubtreeOnce)
{
    TransformGroup root("root");
    auto* plain = new CountingGroup("plain");
    root.insertChild(plain, Node::InvalidIndex);
    auto* plainChild = new CountingGroup("plainChild");
    plain->insertChild(plainChild, 0);
    auto* watched = new CountingGroup("watched");
    root.insertChild(watched, Node::InvalidIndex);
    RecordingListener listener;
    watched->addWorldTransformationDirtyListener(&listener);
    // Every node has to be clean before counting starts, because the walk stops at a node that is
    // already dirty.
    root.updateWorldTransformation();
    plain->updateWorldTransformation();
    plainChild->updateWorldTransformation();
    watched->updateWorldTransformation();
    plain->visits = plainChild->visits = watched->visits = 0;

    root.setLocalMatrixAndNotify(translation(1, 0, 0), 0);
    // The first change left plain dirty, so this walk ends there and plainChild stays at one
    // visit. The watched node is dirty too but is walked again, since its listener must hear of
    // both changes.
    root.setLocalMatrixAndNotify(translation(2, 0, 0), 0);
    EXPECT_EQ(listener.calls.size(), 2u);
    EXPECT_EQ(plain->visits, 2); // the second visit stops at the dirty node
    EXPECT_EQ(plainChild->visits, 1);
    EXPECT_EQ(watched->visits, 2);

    // The second walk did not reach this node, yet it gets the second matrix: the update works
    // from the current matrices of its ancestors, and the dirty mark from the first change was
    // enough to trigger it.
    plainChild->updateWorldTransformation();
    EXPECT_EQ(plainChild->getWorldMatrix().m[12], 2.0f);
}

TEST(ChangeProtocol, IndexPathsDescendByDecimalIndices)
{
    // root: children 0, 1, 2; child 0 has three children; child 2 has one.
    auto root = rootWithChildren(3);
    TransformGroup* first = static_cast<TransformGroup*>(root->getChild(0));
    for (const char* name : {"a", "b", "c"})
        addChild(*first, name);
    TransformGroup* third = static_cast<TransformGroup*>(root->getChild(2));
    addChild(*third, "z");

    const struct
    {
        // Each number picks a child of the node reached so far. "0|2" goes to child 0 and then to
        // its third child, "c"; "0|5" has no such child and gives no node. An empty path, or
        // nothing after a bar, stays at the current node.
        const char* path;
        const char* raw;   // RawTransformGroup rule, null for no node
        const char* plain; // ScenegraphNode rule
    } cases[] = {
        {"", "root", "root"},
        {"x", "root", "0"}, // no digits: the scene-graph rule reads index 0
        {"0", "0", "0"},
        {"2|0", "z", "z"},
        {"2>0", "z", "2"}, // the scene-graph rule skips to the next bar
        {"0|5", nullptr, nullptr},
        {"0|2", "c", "c"},
        {"3", nullptr, nullptr},
        {"0|1x", "b", "b"},
        {"99999999999999999999", nullptr, nullptr},
        {"1|", "1", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        RawTransformGroup* raw = root->findByIndexPath(c.path);
        // The qualified name selects the ScenegraphNode rule on the same object, so both rules are
        // compared on one tree.
        Node* plain = root->ScenegraphNode::findByIndexPath(c.path);
        if (c.raw == nullptr)
            EXPECT_EQ(raw, nullptr);
        else
            EXPECT_STREQ(raw != nullptr ? raw->getName() : "(null)", c.raw);
        if (c.plain == nullptr)
            EXPECT_EQ(plain, nullptr);
        else
            EXPECT_STREQ(plain != nullptr ? plain->getName() : "(null)", c.plain);
    }
}

TEST(ChangeProtocol, TheListenerBitRisesToTheFirstAncestorThatHasIt)
{
    TransformGroup root("root");
    TransformGroup* a = addChild(root, "a");
    TransformGroup* b = addChild(*a, "b");
    TransformGroup* c = addChild(*b, "c");
    TransformGroup* d = addChild(*c, "d");
    TransformGroup* other = addChild(*b, "other");
    // One digit per node in the order root, a, b, c, d, other, so "111000" means the bit is set on
    // root, a and b.
    auto flags = [&] {
        std::string s;
        for (const TransformGroup* n : {&root, a, b, c, d, other})
            s += n->hasState(ScenegraphNode::HasListeners) ? '1' : '0';
        return s;
    };
    RecordingListener first, second;
    b->addWorldTransformationDirtyListener(&first);
    EXPECT_EQ(flags(), "111000");
    // The climb sets d and c and can stop at b, whose ancestors already carry the bit.
    d->addWorldTransformationDirtyListener(&second);
    EXPECT_EQ(flags(), "111110");
    b->removeWorldTransformationDirtyListener(&first);
    EXPECT_EQ(flags(), "111110"); // d still has one below b
    // With the last listener gone, the bit has to clear on the whole path up to the root.
    d->removeWorldTransformationDirtyListener(&second);
    EXPECT_EQ(flags(), "000000");
    d->removeWorldTransformationDirtyListener(&second); // absent: nothing
    EXPECT_EQ(flags(), "000000");

    // Moving a watched subtree carries the bit to its new ancestors.
    other->addWorldTransformationDirtyListener(&first);
    // Before the move the bit is on root, a, b and other. Afterwards a and b have no watched node
    // below them and must lose it, while the root keeps it through its new direct child.
    root.insertChild(other, 0);
    EXPECT_EQ(flags(), "100001");
}

TEST(ChangeProtocol, CollectByClassMaskIsPreOrder)
{
    auto root = rootWithChildren(2);
    addChild(*static_cast<TransformGroup*>(root->getChild(0)), "a");
    std::vector<RawTransformGroup*> list;
    root->collectByClassMask(EntityClassId::bit(EntityClassId::Transform), list);
    std::string names;
    for (RawTransformGroup* n : list)
        names += std::string(n->getName()) + " ";
    // The starting node is included, and "a" comes before "1" because a child's subtree is
    // finished before its next sibling. Going level by level would give "root 0 1 a ".
    EXPECT_EQ(names, "root 0 a 1 ");
    list.clear();
    root->collectByClassMask(EntityClassId::bit(EntityClassId::Shape), list);
    EXPECT_TRUE(list.empty());
}

TEST(ChangeProtocol, WorldMatricesAreLocalTimesParentWorld)
{
    TransformGroup root("root");
    root.setTransformation(Vector3(1, 2, 3), Vector3(0, 0, MathUtil::HalfPi), Vector3(2, 2, 2));
    TransformGroup* child = addChild(root, "child");
    child->setTranslation(Vector3(1, 0, 0));
    // Updating the child brings its dirty ancestors up to date as well, which the last check on
    // the root relies on.
    child->updateWorldTransformation();
    // (1, 0, 0) scaled by 2 and turned a quarter about z: (0, 2, 0), then moved by (1, 2, 3).
    const Vector3 origin = child->getWorldMatrix().getTranslation();
    EXPECT_NEAR(origin.x, 1, 1e-5);
    // 2 from the root's translation plus 2 from the scaled and turned offset. With the factors
    // swapped the origin would land at (2, 2, 3) instead.
    EXPECT_NEAR(origin.y, 4, 1e-5);
    EXPECT_NEAR(origin.z, 3, 1e-5);
    EXPECT_FALSE(child->isWorldMatrixDirty());
    EXPECT_FALSE(root.isWorldMatrixDirty());
}
