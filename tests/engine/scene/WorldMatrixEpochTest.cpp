// World matrices of subtrees that a transformation change does not walk: plain transform
// groups without listeners are told by the transformation epoch, everything else is still
// visited in tree order.
#include "base/math/MathUtil.h"
#include "engine/scene/TransformGroup.h"

#include "SceneTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

using namespace scenetest;

namespace
{
// The world matrix as the product of the local matrices from the root down, computed
// afresh without any cached state.
Matrix44 referenceWorld(const RawTransformGroup& node)
{
    const RawTransformGroup* parent = node.getRawParent();
    if (parent == nullptr)
        return node.getLocalMatrix();
    Matrix44 world;
    MathUtil::multiplyAffineMatrix(world, referenceWorld(*parent), node.getLocalMatrix());
    return world;
}

void expectCurrent(RawTransformGroup& node)
{
    node.updateWorldTransformation();
    const Matrix44 expected = referenceWorld(node);
    for (int i = 0; i < 16; ++i)
        ASSERT_NEAR(node.getWorldMatrix().m[i], expected.m[i], 1e-3f) << node.getName() << " element " << i;
}

// A chain root > a > b > c of plain groups, every matrix read once.
struct Chain
{
    Chain()
    {
        a = addChild(root, "a");
        b = addChild(*a, "b");
        c = addChild(*b, "c");
        a->setTranslation(Vector3(1, 0, 0));
        b->setRotation(Vector3(0, 0, MathUtil::HalfPi));
        c->setTranslation(Vector3(0, 2, 0));
        for (RawTransformGroup* n : {static_cast<RawTransformGroup*>(&root), static_cast<RawTransformGroup*>(a),
                                     static_cast<RawTransformGroup*>(b), static_cast<RawTransformGroup*>(c)})
            n->updateWorldTransformation();
    }
    TransformGroup root{"root"};
    TransformGroup* a;
    TransformGroup* b;
    TransformGroup* c;
};
} // namespace

TEST(WorldMatrixEpoch, MovesAboveUnwalkedGroupsReachEveryDepth)
{
    Chain t;
    t.root.setTranslation(Vector3(10, 0, 0));
    expectCurrent(*t.c); // read from the bottom first: every ancestor is brought up to date
    expectCurrent(*t.a);
    t.a->setTranslation(Vector3(0, 5, 0));
    t.root.setTranslation(Vector3(20, 0, 0)); // two moves without a read in between
    expectCurrent(*t.b);
    expectCurrent(*t.c);
    // A read at the top first, then the bottom: the bottom still sees the move.
    t.b->setScale(Vector3(2, 2, 2));
    expectCurrent(t.root);
    expectCurrent(*t.b);
    expectCurrent(*t.c);
    // Clean reads leave the matrices as they are.
    const Matrix44 before = t.c->getWorldMatrix();
    t.c->updateWorldTransformation();
    EXPECT_EQ(t.c->getWorldMatrix().getTranslation().x, before.getTranslation().x);
    EXPECT_FALSE(t.c->hasState(ScenegraphNode::WorldMatrixDirty));
}

TEST(WorldMatrixEpoch, ReparentedSubtreesFollowTheirNewParent)
{
    Chain t;
    TransformGroup other("other");
    other.setTranslation(Vector3(0, 0, 7));
    other.updateWorldTransformation();
    other.insertChild(t.b, 0);
    expectCurrent(*t.c);
    other.setRotation(Vector3(MathUtil::HalfPi, 0, 0));
    expectCurrent(*t.c);
    // Back under the first tree, whose root moved meanwhile.
    t.root.setTranslation(Vector3(-3, 0, 0));
    t.a->insertChild(t.b, 0);
    expectCurrent(*t.c);
    // Taken out alone: it is a root of its own again.
    t.a->removeChild(0, 0);
    expectCurrent(*t.c);
    delete t.b;
}

TEST(WorldMatrixEpoch, NodesOfOtherClassesAndListenersBelowAreStillTold)
{
    Chain t;
    // The root moves while its subtree is plain: nothing below is walked or marked.
    t.root.setTranslation(Vector3(1, 0, 0));
    EXPECT_FALSE(t.c->hasState(ScenegraphNode::WorldMatrixDirty));
    // Then a node that acts on changes arrives deep below the still dirty root.
    auto* counted = new CountingGroup("counted");
    t.c->insertChild(counted, 0);
    const int afterInsert = counted->visits;
    EXPECT_GE(afterInsert, 1);
    EXPECT_TRUE(t.a->hasState(ScenegraphNode::MixedSubtree));
    expectCurrent(*counted);
    t.root.setTranslation(Vector3(2, 0, 0));
    EXPECT_EQ(counted->visits, afterInsert + 1);
    EXPECT_TRUE(counted->hasState(ScenegraphNode::WorldMatrixDirty));
    expectCurrent(*counted);

    // A listener below a plain subtree is told as before.
    TransformGroup plainRoot("plainRoot");
    TransformGroup* middle = addChild(plainRoot, "middle");
    TransformGroup* leaf = addChild(*middle, "leaf");
    plainRoot.setTranslation(Vector3(1, 1, 1)); // unwalked
    RecordingListener listener;
    leaf->addWorldTransformationDirtyListener(&listener);
    plainRoot.setTranslation(Vector3(2, 2, 2));
    ASSERT_EQ(listener.calls.size(), 1u);
    EXPECT_EQ(listener.calls[0].node, leaf);
    expectCurrent(*leaf);
}

// Random moves, reads and reparenting over a tree of plain groups with a few counted
// nodes: every read matches the product of the local matrices.
TEST(WorldMatrixEpoch, RandomEditsMatchTheProductOfLocalMatrices)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<std::unique_ptr<TransformGroup>> roots;
    std::vector<TransformGroup*> nodes;
    for (int r = 0; r < 3; ++r) {
        roots.push_back(std::make_unique<TransformGroup>("root"));
        nodes.push_back(roots.back().get());
    }
    for (int i = 0; i < 60; ++i) {
        TransformGroup* parent = nodes[rng() % nodes.size()];
        TransformGroup* child = i % 15 == 14 ? new CountingGroup("counted") : new TransformGroup("node");
        parent->insertChild(child, Node::InvalidIndex);
        nodes.push_back(child);
    }
    for (int step = 0; step < 3000; ++step) {
        SCOPED_TRACE(step);
        TransformGroup* node = nodes[rng() % nodes.size()];
        switch (rng() % 5) {
        case 0:
            node->setTranslation(Vector3(unit(rng) * 10, unit(rng) * 10, unit(rng) * 10));
            break;
        case 1:
            node->setRotation(Vector3(unit(rng), unit(rng), unit(rng)));
            break;
        case 2: {
            TransformGroup* parent = nodes[rng() % nodes.size()];
            if (node->getParent() != nullptr && !parent->isInSubtreeOf(node))
                parent->insertChild(node, Node::InvalidIndex);
            break;
        }
        default:
            expectCurrent(*node);
            break;
        }
    }
    for (TransformGroup* node : nodes)
        expectCurrent(*node);
}
