// The matrices and epochs of transform nodes live in slots of a shared store: slots of
// dead nodes are handed out again, chunks are added as the store grows, and nodes come and
// go on several threads.
#include "base/math/MathUtil.h"
#include "engine/app/EngineManager.h"
#include "engine/scene/TransformGroup.h"
#include "engine/scene/TransformSlotStore.h"

#include "SceneTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using namespace scenetest;

namespace
{
// The world matrix from the tree's own links and local matrices, without cached state.
Matrix44 referenceWorld(const Node& node)
{
    if (!node.isOfClass(EntityClassId::RawTransform))
        return Matrix44();
    const auto& raw = static_cast<const RawTransformGroup&>(node);
    const Node* parent = node.getParent();
    if (parent == nullptr || !parent->isOfClass(EntityClassId::RawTransform))
        return raw.getLocalMatrix();
    Matrix44 world;
    MathUtil::multiplyAffineMatrix(world, referenceWorld(*parent), raw.getLocalMatrix());
    return world;
}

::testing::AssertionResult isCurrent(RawTransformGroup& node)
{
    node.updateWorldTransformation();
    const Matrix44 expected = referenceWorld(node);
    for (int i = 0; i < 16; ++i)
        if (std::fabs(node.getWorldMatrix().m[i] - expected.m[i]) > 1e-3f)
            return ::testing::AssertionFailure() << node.getName() << " element " << i << ": "
                                                 << node.getWorldMatrix().m[i] << " instead of " << expected.m[i];
    return ::testing::AssertionSuccess();
}

bool isIdentity(const Matrix44& m) { return m == Matrix44(); }
} // namespace

TEST(TransformSlotStore, ANodeOnADeadNodesSlotSeesNoneOfItsState)
{
    TransformGroup parent("parent");
    parent.setTranslation(Vector3(0, 7, 0));
    // Each case reads the old node at the current epoch, so its slot says "checked now":
    // a new node that kept the old epochs would skip its refresh and show the old matrices.
    for (bool underParent : {false, true}) {
        SCOPED_TRACE(underParent ? "new node under a parent" : "new node alone");
        auto old = std::make_unique<TransformGroup>("old");
        old->setTransformation(Vector3(5, 0, 0), Vector3(0, 1, 0), Vector3(2, 2, 2));
        old->updateWorldTransformation();
        parent.updateWorldTransformation();
        const Matrix44* oldLocal = &old->getLocalMatrix();
        const size_t live = TransformSlotStore::getNumLiveSlots();
        old.reset();
        EXPECT_EQ(TransformSlotStore::getNumLiveSlots(), live - 1);

        auto* fresh = new TransformGroup("fresh");
        std::unique_ptr<TransformGroup> owned(fresh);
        // The slot given back last is the one handed out next.
        ASSERT_EQ(&fresh->getLocalMatrix(), oldLocal);
        EXPECT_TRUE(isIdentity(fresh->getLocalMatrix()));
        EXPECT_TRUE(fresh->isWorldMatrixDirty());
        if (underParent)
            parent.insertChild(owned.release(), Node::InvalidIndex);
        EXPECT_TRUE(isCurrent(*fresh));
        EXPECT_EQ(fresh->getWorldMatrix().getTranslation().y, underParent ? 7.0f : 0.0f);
        EXPECT_FALSE(fresh->isWorldMatrixDirty());
        if (underParent)
            delete fresh;
    }
}

TEST(TransformSlotStore, ReferencesStayValidWhileTheStoreGrows)
{
    TransformGroup root("root");
    root.setTranslation(Vector3(1, 2, 3));
    TransformGroup* child = addChild(root, "child");
    child->setRotation(Vector3(0, 0, MathUtil::HalfPi));
    child->updateWorldTransformation();
    const Matrix44& local = child->getLocalMatrix();
    const Matrix44& world = child->getWorldMatrix();
    const Matrix44 worldBefore = world;
    const size_t chunks = TransformSlotStore::getNumChunks();

    // Slots given back by earlier nodes are used first: enough nodes for every slot there
    // is and two chunks more.
    const size_t count = chunks * TransformSlotStore::SlotsPerChunk - TransformSlotStore::getNumLiveSlots() +
                         2 * TransformSlotStore::SlotsPerChunk;
    std::vector<std::unique_ptr<TransformGroup>> many;
    for (size_t i = 0; i < count; ++i) {
        many.push_back(std::make_unique<TransformGroup>("many"));
        many.back()->setTranslation(Vector3(float(i), 0, 0));
    }
    EXPECT_GE(TransformSlotStore::getNumChunks(), chunks + 2);
    EXPECT_EQ(&child->getLocalMatrix(), &local);
    EXPECT_EQ(&child->getWorldMatrix(), &world);
    EXPECT_EQ(world, worldBefore);
    root.setTranslation(Vector3(0, 0, 9));
    EXPECT_TRUE(isCurrent(*child));
    EXPECT_EQ(world.getTranslation().z, 9.0f);
    for (size_t i = 0; i < many.size(); i += 997) {
        EXPECT_TRUE(isCurrent(*many[i]));
        EXPECT_EQ(many[i]->getWorldMatrix().getTranslation().x, float(i));
    }
}

TEST(TransformSlotStore, ClonesHaveSlotsOfTheirOwn)
{
    TransformGroup root("root");
    root.setTranslation(Vector3(0, 3, 0));
    TransformGroup* original = addChild(root, "original");
    original->setTransformation(Vector3(1, 0, 0), Vector3(0.5f, 0, 0), Vector3(1, 2, 1));
    EXPECT_TRUE(isCurrent(*original));
    std::unique_ptr<TransformGroup> copy = original->clone();
    EXPECT_NE(&copy->getLocalMatrix(), &original->getLocalMatrix());
    EXPECT_NE(&copy->getWorldMatrix(), &original->getWorldMatrix());
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(copy->getLocalMatrix().m[i], original->getLocalMatrix().m[i], 1e-5f);
    // Alone, the copy's world matrix is its local one; the original keeps its parent's.
    EXPECT_TRUE(isCurrent(*copy));
    EXPECT_EQ(copy->getWorldMatrix().getTranslation().y, 0.0f);
    copy->setTranslation(Vector3(4, 4, 4));
    EXPECT_TRUE(isCurrent(*original));
    EXPECT_NEAR(original->getWorldMatrix().getTranslation().x, 1.0f, 1e-5f);
    TransformGroup* inserted = copy.release();
    original->insertChild(inserted, 0);
    EXPECT_TRUE(isCurrent(*inserted));
}

TEST(TransformSlotStore, RandomTreeChangesMatchAPlainComputation)
{
    // Nodes made, deleted with their subtrees, moved under other nodes (plain nodes too) and
    // moved in space, in random order; every matrix is checked after each step.
    std::mt19937 rng(48);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    TransformGroup root("root");
    Node plain("plain");
    std::vector<TransformGroup*> nodes;
    const auto randomNode = [&]() -> TransformGroup* {
        return nodes.empty() ? &root : nodes[std::uniform_int_distribution<size_t>(0, nodes.size() - 1)(rng)];
    };
    const auto forget = [&](const Node* gone) {
        nodes.erase(std::remove_if(nodes.begin(), nodes.end(), [&](TransformGroup* n) { return n->isInSubtreeOf(gone); }),
                    nodes.end());
    };
    for (int step = 0; step < 1500; ++step) {
        const int action = std::uniform_int_distribution<int>(0, 9)(rng);
        if (action < 4 || nodes.size() < 4) {
            auto* node = new TransformGroup("n");
            node->setTransformation(Vector3(value(rng), value(rng), value(rng)),
                                    Vector3(value(rng), value(rng), value(rng)), Vector3(1, 1.5f, 1));
            (step % 17 == 0 ? static_cast<Node&>(plain) : static_cast<Node&>(*randomNode()))
                .insertChild(node, Node::InvalidIndex);
            nodes.push_back(node);
        } else if (action < 6) {
            TransformGroup* victim = randomNode();
            forget(victim);
            delete victim;
        } else if (action < 8) {
            TransformGroup* node = randomNode();
            TransformGroup* target = randomNode();
            if (!target->isInSubtreeOf(node))
                target->insertChild(node, 0);
        } else {
            randomNode()->setTranslation(Vector3(value(rng), value(rng), value(rng)));
            if (action == 9)
                root.setRotation(Vector3(0, value(rng), 0));
        }
        // Read in an order of their own each time: top first, bottom first, shuffled.
        std::shuffle(nodes.begin(), nodes.end(), rng);
        for (TransformGroup* n : nodes)
            ASSERT_TRUE(isCurrent(*n)) << "step " << step;
    }
}

TEST(TransformSlotStore, ReadingTheBottomOfAVeryDeepChainKeepsTheStack)
{
    // Every ancestor is stale after the move at the top: the refresh climbs 200,000 levels.
    constexpr int Depth = 200000;
    auto root = std::make_unique<TransformGroup>("root");
    TransformGroup* bottom = root.get();
    for (int i = 0; i < Depth; ++i) {
        bottom = addChild(*bottom, "level");
        if (i % 1000 == 0)
            bottom->setTranslation(Vector3(1, 0, 0));
    }
    root->setTranslation(Vector3(0, 0, 5));
    bottom->updateWorldTransformation();
    EXPECT_FLOAT_EQ(bottom->getWorldMatrix().getTranslation().x, float(Depth / 1000));
    EXPECT_FLOAT_EQ(bottom->getWorldMatrix().getTranslation().z, 5.0f);
}

TEST(TransformSlotStoreThreads, NodesComeAndGoOnFourThreads)
{
    // As the streaming tests do: the engine's singletons exist before the threads start.
    EngineManager::getInstance();
    constexpr int Threads = 4;
    std::atomic<bool> failed{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t) {
        workers.emplace_back([&failed, t] {
            std::mt19937 rng(static_cast<unsigned>(t));
            for (int round = 0; round < 30; ++round) {
                TransformGroup root("root");
                root.setTranslation(Vector3(float(t), 0, 0));
                std::vector<TransformGroup*> made;
                for (int i = 0; i < 200; ++i) {
                    TransformGroup& parent = made.empty() || i % 3 == 0 ? root : *made[rng() % made.size()];
                    TransformGroup* child = addChild(parent, "child");
                    child->setTranslation(Vector3(0, 1, 0));
                    made.push_back(child);
                }
                for (int i = 0; i < 40; ++i) {
                    TransformGroup* victim = made[rng() % made.size()];
                    made.erase(std::remove_if(made.begin(), made.end(),
                                              [victim](TransformGroup* n) { return n->isInSubtreeOf(victim); }),
                               made.end());
                    delete victim;
                    if (made.empty())
                        break;
                }
                for (TransformGroup* n : made)
                    if (!isCurrent(*n))
                        failed = true;
            }
        });
    }
    for (std::thread& w : workers)
        w.join();
    EXPECT_FALSE(failed);
}
