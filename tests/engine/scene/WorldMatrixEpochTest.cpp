// World matrices of subtrees that a transformation change does not walk: plain transform
// groups without listeners are told by the transformation epoch, everything else is still
// visited in tree order.
#include "base/math/MathUtil.h"
#include "engine/scene/TransformGroup.h"
#include "engine/scene/TransformSlotStore.h"

#include "SceneTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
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
    EXPECT_FALSE(t.c->isWorldMatrixDirty());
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
    EXPECT_FALSE(t.c->isWorldMatrixDirty());
    // Then a node that acts on changes arrives deep below the still dirty root.
    auto* counted = new CountingGroup("counted");
    t.c->insertChild(counted, 0);
    const int afterInsert = counted->visits;
    EXPECT_GE(afterInsert, 1);
    EXPECT_TRUE(t.a->hasState(ScenegraphNode::MixedSubtree));
    expectCurrent(*counted);
    t.root.setTranslation(Vector3(2, 0, 0));
    EXPECT_EQ(counted->visits, afterInsert + 1);
    EXPECT_TRUE(counted->isWorldMatrixDirty());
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

namespace
{
// The bits a refresh must give: the same products, in the same order, from the root down.
bool sameBitsAsTheProduct(const RawTransformGroup& node, const Matrix44& world)
{
    const Matrix44 expected = referenceWorld(node);
    for (int i = 0; i < 16; ++i)
        if (std::memcmp(&world.m[i], &expected.m[i], sizeof(float)) != 0)
            return false;
    return true;
}

// A forest of plain groups with a chain deeper than a refresh keeps on its stack, edited
// between reads: nodes move, leave their parent, join another, die with their subtree and
// are made anew on the slots of the dead.
struct EditedForest
{
    EditedForest()
    {
        for (int r = 0; r < 3; ++r) {
            roots.push_back(std::make_unique<TransformGroup>("root"));
            nodes.push_back(roots.back().get());
        }
        for (int i = 0; i < 200; ++i)
            add(nodes[rng() % nodes.size()]);
        TransformGroup* deepest = nodes.back();
        for (int i = 0; i < 100; ++i)
            deepest = add(deepest);
    }
    TransformGroup* add(TransformGroup* parent)
    {
        auto* child = new TransformGroup("node");
        child->setTransformation(Vector3(unit(rng), unit(rng), unit(rng)), Vector3(unit(rng), unit(rng), unit(rng)),
                                 Vector3(1.0f + 0.1f * unit(rng), 1.0f, 1.0f - 0.1f * unit(rng)));
        parent->insertChild(child, Node::InvalidIndex);
        nodes.push_back(child);
        return child;
    }
    TransformGroup* any() { return nodes[rng() % nodes.size()]; }
    bool isRoot(const TransformGroup* node) const
    {
        for (const auto& root : roots)
            if (root.get() == node)
                return true;
        return false;
    }
    void move(TransformGroup* node)
    {
        switch (rng() % 3) {
        case 0:
            node->setTranslation(Vector3(unit(rng) * 5, unit(rng) * 5, unit(rng) * 5));
            break;
        case 1:
            node->setRotation(Vector3(unit(rng), unit(rng), unit(rng)));
            break;
        default:
            node->setScale(Vector3(1.0f + 0.2f * unit(rng), 1.0f, 1.0f));
            break;
        }
    }
    // A node with a parent becomes a root of its own.
    void unlink(TransformGroup* node)
    {
        if (node->getParent() == nullptr)
            return;
        node->unlink(0);
        roots.emplace_back(node);
    }
    // A root (not one of the first three) goes below a node outside its subtree.
    void link(TransformGroup* parent)
    {
        if (roots.size() <= 3)
            return;
        const size_t r = 3 + rng() % (roots.size() - 3);
        if (parent->isInSubtreeOf(roots[r].get()))
            return;
        parent->insertChild(roots[r].release(), Node::InvalidIndex);
        roots.erase(roots.begin() + static_cast<ptrdiff_t>(r));
    }
    // A node below a parent dies with its subtree.
    void remove(TransformGroup* node)
    {
        if (node->getParent() == nullptr)
            return;
        std::erase_if(nodes, [&](TransformGroup* n) { return n->isInSubtreeOf(node); });
        delete node;
    }

    std::mt19937 rng{29};
    std::uniform_real_distribution<float> unit{-1.0f, 1.0f};
    std::vector<std::unique_ptr<TransformGroup>> roots;
    std::vector<TransformGroup*> nodes;
};
} // namespace

// Every read, in any order and after any edits, gives the very bits of the product of the
// local matrices from the root down.
TEST(WorldMatrixEpoch, ReadsAfterEditsGiveTheBitsOfTheProduct)
{
    EditedForest f;
    for (int step = 0; step < 6000; ++step) {
        SCOPED_TRACE(step);
        TransformGroup* node = f.any();
        switch (f.rng() % 12) {
        case 0:
        case 1:
        case 2:
            f.move(node);
            break;
        case 3:
            f.unlink(node);
            break;
        case 4:
            f.link(node);
            break;
        case 5:
            if (f.nodes.size() > 150)
                f.remove(node);
            break;
        case 6:
            f.add(node);
            break;
        case 7: {
            // Everything, in an order of its own: children before parents as often as not.
            std::vector<TransformGroup*> order = f.nodes;
            std::shuffle(order.begin(), order.end(), f.rng);
            for (TransformGroup* n : order) {
                n->updateWorldTransformation();
                ASSERT_TRUE(sameBitsAsTheProduct(*n, n->getWorldMatrix())) << n->getName();
                ASSERT_FALSE(n->isWorldMatrixDirty());
            }
            break;
        }
        default:
            node->updateWorldTransformation();
            ASSERT_TRUE(sameBitsAsTheProduct(*node, node->getWorldMatrix()));
            break;
        }
    }
    // The deepest nodes last, each read first from the bottom after a move of its root.
    for (TransformGroup* n : f.nodes) {
        RawTransformGroup* top = n;
        while (top->getRawParent() != nullptr)
            top = top->getRawParent();
        top->setTranslation(Vector3(float(f.rng() % 7), 0, 0));
        n->updateWorldTransformation();
        ASSERT_TRUE(sameBitsAsTheProduct(*n, n->getWorldMatrix()));
    }
}

// A node marked dirty stays so until it is refreshed, by its own read or one below it,
// and a read after a move above brings the node and its ancestors up to date.
TEST(WorldMatrixEpoch, TheDirtyMarkLastsUntilARefresh)
{
    Chain t;
    t.b->setTranslation(Vector3(0, 3, 0));
    EXPECT_TRUE(t.b->isWorldMatrixDirty());
    EXPECT_FALSE(t.c->isWorldMatrixDirty()); // unwalked: the epoch tells it instead
    EXPECT_TRUE(t.c->isNodeWorldMatrixDirty());
    t.c->updateWorldTransformation(); // refreshes b on the way
    EXPECT_FALSE(t.b->isWorldMatrixDirty());
    EXPECT_TRUE(sameBitsAsTheProduct(*t.c, t.c->getWorldMatrix()));
    t.root.setTranslation(Vector3(4, 0, 0));
    EXPECT_TRUE(t.root.isWorldMatrixDirty());
    EXPECT_TRUE(t.b->isNodeWorldMatrixDirty());
    t.b->updateWorldTransformation();
    EXPECT_FALSE(t.root.isWorldMatrixDirty());
    EXPECT_FALSE(t.a->isNodeWorldMatrixDirty());
    EXPECT_FALSE(t.b->isNodeWorldMatrixDirty());
    EXPECT_TRUE(sameBitsAsTheProduct(*t.b, t.b->getWorldMatrix()));
    t.c->updateWorldTransformation();
    EXPECT_TRUE(sameBitsAsTheProduct(*t.c, t.c->getWorldMatrix()));
}

// A tree built from the top lies in consecutive slots, so a read refreshes the siblings and
// children after it as well: reads in build order, in reverse, of every seventh node and
// after moves of nodes that were refreshed ahead all give the bits of the product.
TEST(WorldMatrixEpoch, ReadsOfTreesBuiltFromTheTopGiveTheBitsOfTheProduct)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    // Enough nodes to run past the slots of dead nodes into fresh chunks.
    constexpr size_t Count = 3 * TransformSlotStore::SlotsPerChunk;
    TransformGroup root("root");
    std::vector<TransformGroup*> nodes{&root};
    for (size_t parent = 0; nodes.size() < Count; ++parent) {
        // Fan-outs of 1 to 9.
        const size_t fanOut = 1 + parent % 9;
        for (size_t c = 0; c < fanOut && nodes.size() < Count; ++c) {
            auto* child = new TransformGroup("node");
            child->setTransformation(Vector3(unit(rng), unit(rng), unit(rng)), Vector3(unit(rng), unit(rng), 0),
                                     Vector3(1, 1, 1));
            nodes[parent]->insertChild(child, Node::InvalidIndex);
            nodes.push_back(child);
        }
    }
    const auto check = [&](TransformGroup* n) {
        n->updateWorldTransformation();
        return sameBitsAsTheProduct(*n, n->getWorldMatrix());
    };
    root.setTranslation(Vector3(1, 0, 0));
    for (TransformGroup* n : nodes)
        ASSERT_TRUE(check(n));
    root.setRotation(Vector3(0, 0.5f, 0));
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
        ASSERT_TRUE(check(*it));
    root.setTranslation(Vector3(2, 0, 0));
    for (size_t i = 0; i < nodes.size(); i += 7)
        ASSERT_TRUE(check(nodes[i]));
    for (TransformGroup* n : nodes)
        ASSERT_TRUE(check(n));
    // A read, then a move of the nodes just after it (refreshed with it), then their reads.
    for (size_t i = 1; i + 3 < nodes.size(); i += 97) {
        root.setTranslation(Vector3(float(i), 0, 0));
        ASSERT_TRUE(check(nodes[i]));
        nodes[i + 1]->setTranslation(Vector3(0, float(i), 0));
        nodes[i + 2]->setRotation(Vector3(0.25f, 0, 0));
        ASSERT_TRUE(check(nodes[i + 1]));
        ASSERT_TRUE(check(nodes[i + 2]));
        ASSERT_TRUE(check(nodes[i + 3]));
    }
    for (TransformGroup* n : nodes)
        ASSERT_TRUE(check(n));
}

// The refresh's own product against MathUtil's on matrices that no transformation makes:
// infinities, NaNs, denormals, signed zeros and elements outside the affine part.
TEST(WorldMatrixEpoch, TheRefreshsProductHasTheBitsOfMathUtilsForAnyElements)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float tiny = std::numeric_limits<float>::denorm_min();
    const float specials[] = {0.0f, -0.0f, 1.0f, -2.5f, inf, -inf, nan, tiny, -tiny, 3e38f, 1e-30f};
    std::mt19937 rng(17);
    TransformGroup parent("parent");
    TransformGroup* child = addChild(parent, "child");
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        Matrix44 a;
        Matrix44 b;
        for (int i = 0; i < 16; ++i) {
            // Mostly plain values, a special one now and then, the last column too.
            a.m[i] = rng() % 4 == 0 ? specials[rng() % std::size(specials)] : float(int(rng() % 200) - 100) / 7.0f;
            b.m[i] = rng() % 4 == 0 ? specials[rng() % std::size(specials)] : float(int(rng() % 200) - 100) / 9.0f;
        }
        parent.setLocalMatrixAndNotify(a, 0);
        child->setLocalMatrixAndNotify(b, 0);
        child->updateWorldTransformation();
        Matrix44 expected;
        MathUtil::multiplyAffineMatrix(expected, a, b);
        ASSERT_EQ(std::memcmp(child->getWorldMatrix().m, expected.m, sizeof(expected.m)), 0);
    }
}
