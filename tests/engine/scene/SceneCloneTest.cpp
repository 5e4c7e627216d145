/*
 * Checks what ScenegraphUtil::cloneNode does beyond copying nodes: skin bones, character sets,
 * onCreate script callbacks and split shapes have to be rewired or dropped so that the clone
 * stands on its own. The clone tests build a small tree, clone it and find the copies by child
 * position, so the order of insertion matters throughout. Script system, split manager, entity
 * manager and ad registry are shared singletons. The fixtures therefore reset them around a test,
 * and other checks compare with a count taken beforehand. The last test covers the ad placement
 * registry alone.
 */
#include "base/scripting/lua/LuaScriptSystem.h"
#include "base/scripting/lua/MethodInvocation.h"
#include "engine/animation/CharacterSet.h"
#include "engine/scene/AdPlacementRegistry.h"
#include "engine/scene/BxShape.h"
#include "engine/entity/EntityManager.h"
#include "engine/scene/LODTransformGroup.h"
#include "engine/scene/MeshSplitManager.h"
#include "engine/scene/ScenegraphUtil.h"
#include "tests/engine/scene/SceneTestSupport.h"
#include "tests/engine/scene/ShapeTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace scenetest;

namespace
{
// A splittable shape as the scene graph sees one: a shape of class MeshSplitShape.
class SplitShapeStub : public BxShape
{
public:
    // The class id is what marks the shape as a split one; there is no geometry behind it.
    explicit SplitShapeStub(const char* name) : BxShape(name, nullptr) { addClassId(EntityClassId::MeshSplitShape); }
    std::unique_ptr<BxShape> clone(const char* name, TransformGroup* const*, uint32_t, StreamQueue*) override
    {
        // Building another stub lets the constructor set the split class id on the copy as well.
        // The bone, flag and stream queue arguments are ignored.
        auto copy = std::make_unique<SplitShapeStub>(name);
        copy->copyFrom(*this);
        return copy;
    }
};

// The cast is unchecked, so the index must exist and the child must be a TransformGroup. BxShape
// derives from TransformGroup, which is why callers can cast the result further down to a shape.
TransformGroup* childOf(Node* node, uint32_t index) { return static_cast<TransformGroup*>(node->getChild(index)); }

// Both refusals return null: no source at all, and a bare Node that is not a transform group.
TEST(SceneClone, OnlyTransformGroupsClone)
{
    EXPECT_EQ(ScenegraphUtil::cloneNode(nullptr, false, 0), nullptr);
    Node plain("plain");
    EXPECT_EQ(ScenegraphUtil::cloneNode(&plain, false, 0), nullptr);
}

TEST(SceneClone, BonesOutsideTheSubtreeGetADuplicatedSkeletonBesideTheirOwn)
{
    TransformGroup root("root");
    TransformGroup* skeleton = addChild(root, "skeleton");
    TransformGroup* hip = addChild(*skeleton, "hip");
    TransformGroup* knee = addChild(*hip, "knee");
    TransformGroup* mesh = addChild(root, "mesh");
    auto* shape = new BxShape("body", new StubGeometry(1.0f, FourWeights));
    mesh->insertChild(shape, Node::InvalidIndex);
    TransformGroup* bones[] = {hip, knee};
    // Both bones lie under skeleton, outside the mesh subtree that is cloned first, so copying
    // mesh alone gives them no counterpart.
    shape->setSkinBones(bones, 2);

    std::unique_ptr<TransformGroup> clone = ScenegraphUtil::cloneNode(mesh, false, 0);
    ASSERT_NE(clone, nullptr);
    // The skeleton began with hip as its only child. The duplicate is added behind it, so hip
    // stays at index 0 and the copy is found at index 1.
    ASSERT_EQ(skeleton->getNumChildren(), 2u);
    TransformGroup* hipCopy = childOf(skeleton, 1);
    EXPECT_STREQ(hipCopy->getName(), "hip");
    EXPECT_NE(hipCopy, hip);
    auto* shapeCopy = static_cast<BxShape*>(childOf(clone.get(), 0));
    TransformGroup* const* copiedBones = nullptr;
    uint32_t count = 0;
    shapeCopy->getSkinBones(copiedBones, count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(copiedBones[0], hipCopy);
    // The second bone must be the knee below the copied hip. One duplicated hierarchy serves both
    // bones, rather than a separate copy for each.
    EXPECT_EQ(copiedBones[1], childOf(hipCopy, 0));
    EXPECT_NE(shapeCopy->getShapeFlags() & BxShape::FlagSkinning, 0u);

    // Bones inside the subtree map onto their clones, and no skeleton is added.
    std::unique_ptr<TransformGroup> whole = ScenegraphUtil::cloneNode(&root, false, 0);
    ASSERT_NE(whole, nullptr);
    // Still two: hip and the duplicate left by the first clone. A third child would mean that
    // bones inside the cloned tree had been duplicated again.
    EXPECT_EQ(skeleton->getNumChildren(), 2u);
    // Child 1 of the cloned root is mesh, and child 0 of that is the shape.
    auto* wholeShape = static_cast<BxShape*>(childOf(childOf(whole.get(), 1), 0));
    wholeShape->getSkinBones(copiedBones, count);
    ASSERT_EQ(count, 2u);
    // The path skeleton, then child 0, leads to the clone of the original hip. The duplicate from
    // the first clone was copied along with the tree and sits at index 1, so this also shows that
    // the bones follow the source's own hip.
    EXPECT_EQ(copiedBones[0], childOf(childOf(whole.get(), 0), 0));
}

TEST(SceneClone, ASkinnedShapeMissingSomeBonesClonesUnskinnedWithAWarning)
{
    TransformGroup root("root");
    TransformGroup* mesh = addChild(root, "mesh");
    TransformGroup* inside = addChild(*mesh, "inside");
    TransformGroup* outside = addChild(root, "outside");
    auto* shape = new BxShape("body", new StubGeometry(1.0f, FourWeights));
    mesh->insertChild(shape, Node::InvalidIndex);
    // One bone is inside the cloned subtree and one is outside. This mix is the failing case; in
    // the test above the bones were either all outside or all inside.
    TransformGroup* bones[] = {inside, outside};
    shape->setSkinBones(bones, 2);
    // The capture starts just before the clone, so the single warning expected below comes from
    // cloning and not from building the tree.
    test::LogCapture log;
    std::unique_ptr<TransformGroup> clone = ScenegraphUtil::cloneNode(mesh, false, 0);
    ASSERT_NE(clone, nullptr);
    // The shape is child 1 because the bone "inside" was inserted into mesh first. The clone as a
    // whole still succeeds; only the skinning flag is lost.
    EXPECT_EQ(static_cast<BxShape*>(childOf(clone.get(), 1))->getShapeFlags() & BxShape::FlagSkinning, 0u);
    ASSERT_EQ(log.warnings.size(), 1u);
    EXPECT_EQ(log.warnings[0], "Warning: Skinned shape cloning failed. Not all transforms have been cloned 'body'.\n");
}

// Gives each test a fresh script system whose callbacks log into the Lua global "calls". For id 7,
// recordCreate appends "7," and Spawner.made appends "table7,", so the log shows which function
// ran, for which node and in what order. Spawner.made takes self before the id, so its entry comes
// out right only if a dotted name is called with an extra first argument.
class OnCreateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LuaScriptSystem* scripts = LuaScriptSystem::createInstance(LuaScriptSystem::getInstanceHolder(), 0);
        const char* chunk = "calls = ''\n"
                            "function recordCreate(id) calls = calls .. id .. ',' end\n"
                            "Spawner = {}\n"
                            "function Spawner.made(self, id) calls = calls .. 'table' .. id .. ',' end\n";
        ASSERT_TRUE(scripts->executeString(chunk, static_cast<uint32_t>(std::strlen(chunk)), "oncreate", nullptr, 0));
    }
    void TearDown() override { LuaScriptSystem::destroyInstance(LuaScriptSystem::getInstanceHolder()); }

    // Returns the log and empties it, so each call reports just what was recorded since the
    // previous one. The text leaves Lua as the result of a small function, because callFunction
    // hands back return values.
    static std::string calls()
    {
        // Two assignments in one chunk; Lua needs no separator between them. The log is saved to
        // "result" before it is cleared.
        const char* chunk = "result = calls calls = ''";
        LuaScriptSystem* scripts = LuaScriptSystem::getInstance();
        scripts->executeString(chunk, static_cast<uint32_t>(std::strlen(chunk)), "read", nullptr, 0);
        MethodInvocation invocation;
        invocation.clearTypes();
        const char* get = "function getResult() return result end";
        scripts->executeString(get, static_cast<uint32_t>(std::strlen(get)), "get", nullptr, 0);
        scripts->callFunction("getResult", invocation, 0, 1, nullptr);
        // The string is copied before releaseResults gives the result back. A result of another
        // type reads as empty text.
        std::string text = invocation.ret[0].m_type == Value::StringType ? invocation.ret[0].s : "";
        LuaScriptSystem::releaseResults(invocation, 1);
        return text;
    }

    // The attribute needs both the name "onCreate" and the ScriptCallback type; the test below
    // adds a plain string attribute that must not run.
    static void setOnCreate(TransformGroup& node, const char* function)
    {
        node.getUserAttributes().getOrCreate("onCreate", UserAttribute::ScriptCallback)->setScriptCallback(function);
    }
};

TEST_F(OnCreateTest, CallbacksRunOncePerCloneInPreOrderOnlyWithFlagBitZero)
{
    TransformGroup root("root");
    TransformGroup* a = addChild(root, "a");
    TransformGroup* b = addChild(*a, "b");
    TransformGroup* c = addChild(root, "c");
    setOnCreate(root, "recordCreate");
    setOnCreate(*b, "Spawner.made");
    setOnCreate(*c, "recordCreate");
    setOnCreate(*a, ""); // an empty name runs nothing
    // This names a real function but is neither called onCreate nor of callback type, so a cloner
    // that ran it would add an extra entry to the log.
    a->getUserAttributes().getOrCreate("other", UserAttribute::String)->setString("recordCreate");

    // Flags of 0 leave the callbacks out. Reading the log afterwards also empties it for the
    // second clone.
    std::unique_ptr<TransformGroup> silent = ScenegraphUtil::cloneNode(&root, false, 0);
    ASSERT_NE(silent, nullptr);
    EXPECT_EQ(calls(), "");

    std::unique_ptr<TransformGroup> clone = ScenegraphUtil::cloneNode(&root, false, ScenegraphUtil::CloneCallOnCreate);
    ASSERT_NE(clone, nullptr);
    const uint32_t rootId = clone->getId();
    // Child 0 of the clone is the copy of a, and its child 0 is the copy of b.
    const uint32_t bId = childOf(childOf(clone.get(), 0), 0)->getId();
    const uint32_t cId = childOf(clone.get(), 1)->getId();
    // The callbacks receive the ids of the clones, not of the sources. With ids 7, 9 and 10 for
    // root, b and c the log reads "7,table9,10,"; a adds nothing because its callback name is
    // empty.
    EXPECT_EQ(calls(), std::to_string(rootId) + ",table" + std::to_string(bId) + "," + std::to_string(cId) + ",");
}

// The split state marks some shapes of the next tracked file as gone.
class SplitCloneTest : public ::testing::Test
{
protected:
    // Passing false starts a tracked file, in which split clones are checked against the removed
    // indices. Passing true in TearDown goes back to an untracked one, so marks made here do not
    // drop split shapes cloned elsewhere.
    void SetUp() override { fileId = MeshSplitManager::getInstance().setNextFileId(false); }
    void TearDown() override { MeshSplitManager::getInstance().setNextFileId(true); }

    // The indices count split shapes from 0 in the order they are cloned; other nodes use up no
    // index. The marks have to be in place before cloneNode runs, since that is when they are
    // looked up.
    void markGone(std::initializer_list<uint32_t> indices)
    {
        for (uint32_t index : indices)
            MeshSplitManager::getInstance().markSavedShapeRemoved(fileId, index);
    }

    static LODTransformGroup* addLod(TransformGroup& parent)
    {
        auto* lod = new LODTransformGroup("lod", nullptr, 0, false);
        parent.insertChild(lod, Node::InvalidIndex);
        return lod;
    }

    static SplitShapeStub* addSplit(TransformGroup& parent, const char* name)
    {
        auto* shape = new SplitShapeStub(name);
        parent.insertChild(shape, Node::InvalidIndex);
        return shape;
    }

    static std::vector<std::string> childNames(const Node& node)
    {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < node.getNumChildren(); ++i)
            names.emplace_back(node.getChild(i)->getName());
        return names;
    }

    int32_t fileId = 0;
};

TEST_F(SplitCloneTest, ASplitCloneWithoutAnIndexGoesAndInALodGroupTheGroupGoes)
{
    TransformGroup root("root");
    addSplit(root, "kept");
    addSplit(root, "gone");
    LODTransformGroup* lod = addLod(root);
    addSplit(*lod, "lodGone");
    addSplit(root, "last");
    // In clone order the split shapes are kept 0, gone 1, lodGone 2 and last 3. Index 1 removes
    // only its shape, while index 2 takes the whole LOD group with it.
    markGone({1, 2});
    // Taken after the source tree is built, so the difference counts clones alone: kept and last
    // register, which gives the expected +2.
    const uint32_t registered = MeshSplitManager::getInstance().getNumRegisteredSplitShapes();

    std::unique_ptr<TransformGroup> clone = ScenegraphUtil::cloneNode(&root, false, 0);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(childNames(*clone), (std::vector<std::string>{"kept", "last"}));
    EXPECT_EQ(MeshSplitManager::getInstance().getNumRegisteredSplitShapes(), registered + 2);
}

TEST_F(SplitCloneTest, TwoGoneShapesInOneLodGroupDeleteTheGroupOnce)
{
    TransformGroup root("root");
    LODTransformGroup* lod = addLod(root);
    addSplit(*lod, "a");
    addSplit(*lod, "b");
    addSplit(root, "c");
    // Either shape is enough to remove the group. The second must find that the group is already
    // going, or the same node would be deleted twice. Shape c has index 2 and stays.
    markGone({0, 1});
    std::unique_ptr<TransformGroup> clone = ScenegraphUtil::cloneNode(&root, false, 0);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(childNames(*clone), (std::vector<std::string>{"c"}));
}

TEST_F(SplitCloneTest, WhenTheRootGoesTheCloneIsNull)
{
    struct Case
    {
        const char* name;
        bool rootIsLod;
    };
    for (const Case& c : {Case{"split root", false}, Case{"lod root", true}}) {
        SCOPED_TRACE(c.name);
        // Run again by hand because the fixture does it once per test, not once per case. Each
        // case needs a new tracked file so that its indices start at 0 again.
        SetUp();
        TransformGroup holder("holder");
        Node* source = nullptr;
        if (c.rootIsLod) {
            LODTransformGroup* lod = addLod(holder);
            addSplit(*lod, "a");
            addSplit(*lod, "b");
            source = lod;
            markGone({0, 1});
        } else {
            source = addSplit(holder, "alone");
            markGone({0});
        }
        // Counted once the source exists. An equal count after the clone shows that the discarded
        // copies were destroyed and the source was left alone.
        std::vector<Entity*> before;
        EntityManager::getInstance().collectEntities(before);
        EXPECT_EQ(ScenegraphUtil::cloneNode(source, false, 0), nullptr);
        std::vector<Entity*> after;
        EntityManager::getInstance().collectEntities(after);
        EXPECT_EQ(after.size(), before.size());
    }
}

TEST_F(SplitCloneTest, UntrackedFilesKeepEverySplitClone)
{
    // Replaces the tracked file that SetUp chose.
    MeshSplitManager::getInstance().setNextFileId(true);
    TransformGroup root("root");
    addSplit(root, "a");
    // Adding the source shape has not used up an index; only cloning is expected to do so.
    EXPECT_EQ(MeshSplitManager::getInstance().getNextSplitShapeIndex(), 0);
    std::unique_ptr<TransformGroup> clone = ScenegraphUtil::cloneNode(&root, false, 0);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->getNumChildren(), 1u);
}

// Builds root(body(arm(hand))) with one character set bound to arm and hand. The set lives on the
// references held by those two groups, so the plain pointer kept here is valid only while they
// hold it.
struct CharacterTree
{
    CharacterTree()
    {
        TransformGroup* body = addChild(root, "body");
        arm = addChild(*body, "arm");
        hand = addChild(*arm, "hand");
        set = new CharacterSet("walk", nullptr);
        // This temporary reference keeps the set alive during binding. Once it is released, the
        // two references of arm and hand remain, which is the count of 2 the first test checks.
        set->addReference();
        TransformGroup* groups[] = {arm, hand};
        CharacterSet::bindTransformGroups(set, groups, 2);
        CharacterSet::release(set);
    }

    TransformGroup root{"root"};
    TransformGroup* arm;
    TransformGroup* hand;
    CharacterSet* set;
};

TEST(SceneCloneCharacterSets, ClonesGetTheirOwnSetSharingTheClips)
{
    CharacterTree tree;
    EXPECT_EQ(tree.arm->getCharacterSet(), tree.set);
    EXPECT_EQ(tree.set->getReferenceCount(), 2u);
    std::unique_ptr<TransformGroup> clone = ScenegraphUtil::cloneNode(&tree.root, false, 0);
    ASSERT_NE(clone, nullptr);
    TransformGroup* armCopy = childOf(childOf(clone.get(), 0), 0);
    CharacterSet* copy = armCopy->getCharacterSet();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, tree.set);
    // The set object is new, but both sets point to the same source, so the clips are not
    // duplicated.
    EXPECT_EQ(copy->getSource(), tree.set->getSource());
    EXPECT_STREQ(copy->getName(), "walk");
    ASSERT_EQ(copy->getNumTransformGroups(), 2u);
    EXPECT_EQ(copy->getTransformGroup(0), armCopy);
    EXPECT_EQ(copy->getTransformGroup(1), childOf(armCopy, 0));
    EXPECT_EQ(copy->getReferenceCount(), 2u);
    // An unchanged count shows that no cloned node was left holding the original set.
    EXPECT_EQ(tree.set->getReferenceCount(), 2u);
}

TEST(SceneCloneCharacterSets, CloneCharacterSetPairsNodesByPosition)
{
    CharacterTree tree;
    ScenegraphUtil::CloneMap map;
    ScenegraphUtil::CloneList list;
    ScenegraphUtil::CloneMap shapes;
    ScenegraphUtil::CloneList splits;
    // cloneSubtree copies only the nodes, so arm's copy has no set until cloneCharacterSet is
    // called with the source and the clone.
    std::unique_ptr<TransformGroup> clone = ScenegraphUtil::cloneSubtree(tree.root, map, list, shapes, splits);
    TransformGroup* armCopy = childOf(childOf(clone.get(), 0), 0);
    EXPECT_EQ(armCopy->getCharacterSet(), nullptr);
    EXPECT_TRUE(ScenegraphUtil::cloneCharacterSet(&tree.root, clone.get()));
    ASSERT_NE(armCopy->getCharacterSet(), nullptr);
    EXPECT_EQ(armCopy->getCharacterSet()->getTransformGroup(1), childOf(armCopy, 0));

    TransformGroup bare("bare");
    addChild(bare, "child");
    std::unique_ptr<TransformGroup> bareCopy = bare.clone();
    // Without a character set in the source there is nothing to copy, and the call reports false.
    EXPECT_FALSE(ScenegraphUtil::cloneCharacterSet(&bare, bareCopy.get()));

    // The clone lacks the hand: the set cannot be bound.
    delete childOf(armCopy, 0);
    // Clears the set bound earlier, so that the null check at the end tells about the failing call
    // alone. A set that cannot be bound completely must not stay on the nodes that were found.
    armCopy->setCharacterSet(nullptr);
    test::LogCapture log;
    EXPECT_FALSE(ScenegraphUtil::cloneCharacterSet(&tree.root, clone.get()));
    ASSERT_EQ(log.warnings.size(), 1u);
    EXPECT_EQ(log.warnings[0],
              "Warning: CharacterSet cloning failed. Could not find Transformgroup 'hand' in Characterset 'walk'\n");
    EXPECT_EQ(armCopy->getCharacterSet(), nullptr);
}

TEST(AdPlacementRegistry, DeletedShapesLoseTheirRecordAtTheNextUpdateOthersKeepTheirOrder)
{
    AdPlacementRegistry& registry = AdPlacementRegistry::getInstance();
    // Drops records of shapes that were deleted earlier, so the base count cannot shrink during
    // the test.
    registry.update();
    const uint32_t before = registry.getNumRecords();
    auto* first = new BxShape("first", nullptr);
    auto* second = new BxShape("second", nullptr);
    auto* third = new BxShape("third", nullptr);
    registry.registerShape(*first, 11);
    registry.registerShape(*second, 12);
    registry.registerShape(*third, 13);
    delete second;
    // Deleting a shape does not touch its record; the count falls only with the next update.
    EXPECT_EQ(registry.getNumRecords(), before + 3);
    registry.update();
    std::vector<AdPlacementRegistry::Record> records = registry.getRecords();
    ASSERT_EQ(records.size(), before + 2);
    EXPECT_EQ(records[before].entityId, first->getId());
    EXPECT_EQ(records[before].placementId, 11u);
    // The third record moves up from before + 2 to before + 1, closing the gap without a change in
    // order.
    EXPECT_EQ(records[before + 1].entityId, third->getId());
    EXPECT_EQ(records[before + 1].placementId, 13u);
    EXPECT_FALSE(records[before].removed);
    delete first;
    delete third;
    registry.update();
    EXPECT_EQ(registry.getNumRecords(), before);
}
} // namespace
