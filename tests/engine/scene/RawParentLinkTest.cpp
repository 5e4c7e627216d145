// The parent link a world-matrix read follows is kept beside the matrices: it must match
// the tree after every change of a parent, including the hand-overs while a tree dies.
#include "base/math/MathUtil.h"
#include "engine/scene/TransformGroup.h"

#include "SceneTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

using namespace scenetest;

namespace
{
// The parent as the tree says, when it is a RawTransformGroup.
const RawTransformGroup* treeRawParent(const Node& node)
{
    const Node* parent = node.getParent();
    return parent != nullptr && parent->isOfClass(EntityClassId::RawTransform)
               ? static_cast<const RawTransformGroup*>(parent)
               : nullptr;
}

// The world matrix from the tree's own links, without any cached state.
Matrix44 treeWorld(const RawTransformGroup& node)
{
    const RawTransformGroup* parent = treeRawParent(node);
    if (parent == nullptr)
        return node.getLocalMatrix();
    Matrix44 world;
    MathUtil::multiplyAffineMatrix(world, treeWorld(*parent), node.getLocalMatrix());
    return world;
}

void expectLinkedAndCurrent(TransformGroup& node)
{
    EXPECT_EQ(node.getRawParent(), treeRawParent(node)) << node.getName();
    node.updateWorldTransformation();
    const Matrix44 expected = treeWorld(node);
    for (int i = 0; i < 16; ++i)
        ASSERT_NEAR(node.getWorldMatrix().m[i], expected.m[i], 1e-4f) << node.getName() << " element " << i;
}

// Two moved groups and a plain node (not a transform group), with a moved child each.
struct Forest
{
    Forest()
    {
        a.setTranslation(Vector3(1, 2, 3));
        b.setRotation(Vector3(0, MathUtil::HalfPi, 0));
        b.setTranslation(Vector3(-4, 0, 0));
        child->setTranslation(Vector3(0, 5, 0));
        grandchild->setScale(Vector3(2, 2, 2));
        grandchild->setTranslation(Vector3(0, 0, 1));
        a.insertChild(child, Node::InvalidIndex);
        child->insertChild(grandchild, Node::InvalidIndex);
        a.insertChild(sibling, Node::InvalidIndex);
    }
    ~Forest()
    {
        // Whatever the case left loose is deleted here, with what hangs below it.
        std::vector<TransformGroup*> loose;
        for (TransformGroup* n : {child, grandchild, sibling})
            if (n->getParent() == nullptr)
                loose.push_back(n);
        for (TransformGroup* n : loose)
            delete n;
    }
    TransformGroup a{"a"};
    TransformGroup b{"b"};
    Node plain{"plain"};
    TransformGroup* child = new TransformGroup("child");
    TransformGroup* grandchild = new TransformGroup("grandchild");
    TransformGroup* sibling = new TransformGroup("sibling");
};

// A group that moves and reads its world matrix while it is destroyed, as a node leaving
// the physics or the culling world may: the read follows the parent link, which must not
// lead to a dead parent.
class ReadingOnDestruction : public TransformGroup
{
public:
    ReadingOnDestruction(const char* name, const RawTransformGroup** seenParent, Matrix44* seenWorld)
        : TransformGroup(name), m_seenParent(seenParent), m_seenWorld(seenWorld)
    {
    }
    ~ReadingOnDestruction() override
    {
        *m_seenParent = getRawParent();
        setTranslation(Vector3(0, 0, 4));
        updateWorldTransformation();
        *m_seenWorld = getWorldMatrix();
    }

private:
    const RawTransformGroup** m_seenParent;
    Matrix44* m_seenWorld;
};
} // namespace

TEST(RawParentLink, FollowsEveryChangeOfTheParent)
{
    struct Case
    {
        const char* what;
        std::function<void(Forest&)> change;
    };
    const Case cases[] = {
        {"as built", [](Forest&) {}},
        {"put first under the same parent", [](Forest& f) { f.a.insertChild(f.sibling, 0); }},
        {"moved to another group", [](Forest& f) { f.b.insertChild(f.child, Node::InvalidIndex); }},
        {"removed", [](Forest& f) { f.a.removeChild(f.a.getChildIndex(f.child), 0); }},
        {"unlinked", [](Forest& f) { f.child->unlink(0); }},
        {"put under a plain node", [](Forest& f) { f.plain.insertChild(f.child, Node::InvalidIndex); }},
        {"from a plain node back to a group",
         [](Forest& f) {
             f.plain.insertChild(f.child, Node::InvalidIndex);
             f.child->updateWorldTransformation();
             f.b.insertChild(f.child, 0);
         }},
        {"removed from a plain node",
         [](Forest& f) {
             f.plain.insertChild(f.child, Node::InvalidIndex);
             f.plain.removeChild(0, 0);
         }},
        {"refused insert into its own subtree", [](Forest& f) { f.grandchild->insertChild(f.child, 0); }},
        {"grandchild lifted over its parent", [](Forest& f) { f.a.insertChild(f.grandchild, 0); }},
        {"sibling deleted", [](Forest& f) { delete f.sibling; f.sibling = new TransformGroup("sibling"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Forest f;
        for (TransformGroup* n : {&f.a, &f.b, f.child, f.grandchild, f.sibling})
            n->updateWorldTransformation();
        c.change(f);
        for (TransformGroup* n : {&f.a, &f.b, f.child, f.grandchild, f.sibling})
            expectLinkedAndCurrent(*n);
        // A move above after the change reaches the matrices through the same link.
        f.a.setTranslation(Vector3(9, 9, 9));
        f.b.setRotation(Vector3(0, 0, 1));
        for (TransformGroup* n : {f.child, f.grandchild, f.sibling})
            expectLinkedAndCurrent(*n);
    }
}

TEST(RawParentLink, NodesDestroyedWithTheirTreeSeeNoDeadParent)
{
    // The dying node is the root, whose children hand their own children to it before they
    // go; then a middle node deleted on its own.
    for (bool deleteRoot : {true, false}) {
        SCOPED_TRACE(deleteRoot ? "root deleted" : "middle deleted");
        const RawTransformGroup* seenParent = reinterpret_cast<const RawTransformGroup*>(uintptr_t(1));
        Matrix44 seenWorld(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        auto root = std::make_unique<TransformGroup>("root");
        root->setTranslation(Vector3(1, 0, 0));
        TransformGroup* middle = addChild(*root, "middle");
        middle->setTranslation(Vector3(0, 1, 0));
        auto* leaf = new ReadingOnDestruction("leaf", &seenParent, &seenWorld);
        leaf->setTranslation(Vector3(0, 0, 3));
        middle->insertChild(leaf, Node::InvalidIndex);
        leaf->updateWorldTransformation();
        EXPECT_EQ(leaf->getRawParent(), middle);
        EXPECT_FLOAT_EQ(leaf->getWorldMatrix().m[12], 1.0f);

        if (deleteRoot)
            root.reset();
        else
            delete middle;
        // Its transform-group parent was gone: the leaf stands alone, and read nothing freed.
        EXPECT_EQ(seenParent, nullptr);
        EXPECT_FLOAT_EQ(seenWorld.m[12], 0.0f);
        EXPECT_FLOAT_EQ(seenWorld.m[13], 0.0f);
        EXPECT_FLOAT_EQ(seenWorld.m[14], 4.0f);
        if (!deleteRoot) {
            EXPECT_EQ(root->getNumChildren(), 0u);
        }
    }
}

TEST(RawParentLink, ClonesStartAloneAndFollowWhereTheyAreInserted)
{
    Forest f;
    f.grandchild->updateWorldTransformation();
    std::unique_ptr<TransformGroup> copy = f.grandchild->clone();
    EXPECT_EQ(copy->getRawParent(), nullptr);
    expectLinkedAndCurrent(*copy);
    TransformGroup* inserted = copy.release();
    f.b.insertChild(inserted, Node::InvalidIndex);
    expectLinkedAndCurrent(*inserted);
    // The original keeps its own parent and matrices.
    expectLinkedAndCurrent(*f.grandchild);
    EXPECT_EQ(f.grandchild->getRawParent(), f.child);
}

TEST(RawParentLink, MatricesOfARefreshKeepTheirLinesWhereverTheNodeIsMade)
{
    // A refresh reads each node's local matrix and writes its world matrix: the local one
    // takes exactly one line of its chunk's table, the world one the half-line-aligned rest
    // of the slot after its header, however the node is made.
    std::vector<std::unique_ptr<TransformGroup>> nodes;
    for (int i = 0; i < 16; ++i)
        nodes.push_back(std::make_unique<TransformGroup>("n"));
    nodes.push_back(nodes.front()->clone());
    static_assert(sizeof(Matrix44) == 64);
    for (const auto& n : nodes) {
        const auto local = reinterpret_cast<uintptr_t>(&n->getLocalMatrix());
        const auto world = reinterpret_cast<uintptr_t>(&n->getWorldMatrix());
        EXPECT_EQ(local % 64, 0u);
        EXPECT_EQ(world % 32, 0u);
        EXPECT_NE(world / 64, local / 64);
    }
}
