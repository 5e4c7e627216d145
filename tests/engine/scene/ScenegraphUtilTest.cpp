#include "engine/scene/ScenegraphUtil.h"
#include "engine/scene/TransformGroup.h"

#include "SceneTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace scenetest;

namespace
{
// A node of a kind whose clone operation is not there: it must not come back as a plain
// transform group.
class CameraLike : public TransformGroup
{
public:
    explicit CameraLike(const char* name) : TransformGroup(name) { addClassId(EntityClassId::Camera); }
};

// Only a RawTransformGroup: not a Transform, so no subtree clone takes it.
class RawOnly : public RawTransformGroup
{
public:
    explicit RawOnly(const char* name) : RawTransformGroup(name) {}
};

std::string preOrder(const Node& node)
{
    std::string s = node.getName();
    if (node.getNumChildren() == 0)
        return s;
    s += "(";
    for (uint32_t i = 0; i < node.getNumChildren(); ++i)
        s += (i ? " " : "") + preOrder(*node.getChild(i));
    return s + ")";
}
} // namespace

TEST(CloneSubtree, ClonesTransformChildrenInOrderAndLeavesTheRestOut)
{
    TransformGroup root("root");
    TransformGroup* a = addChild(root, "a");
    addChild(*a, "a1");
    root.insertChild(new RawOnly("raw"), Node::InvalidIndex);
    static_cast<RawOnly*>(root.getChild(1))->insertChild(new TransformGroup("belowRaw"), 0);
    root.insertChild(new CameraLike("camera"), Node::InvalidIndex);
    addChild(root, "b");
    a->setTranslation(Vector3(0, 3, 0));

    ScenegraphUtil::CloneMap cloneMap, shapeMap;
    ScenegraphUtil::CloneList cloneList, meshSplitClones;
    std::unique_ptr<TransformGroup> clone =
        ScenegraphUtil::cloneSubtree(root, cloneMap, cloneList, shapeMap, meshSplitClones);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(preOrder(*clone), "root(a(a1) b)");
    ASSERT_EQ(cloneList.size(), 4u);
    std::string names;
    for (TransformGroup* n : cloneList)
        names += std::string(n->getName()) + " ";
    EXPECT_EQ(names, "root a a1 b ");
    EXPECT_EQ(cloneMap.size(), 4u);
    EXPECT_EQ(cloneMap.at(&root), clone.get());
    EXPECT_EQ(cloneMap.at(a), clone->getChild(0));
    EXPECT_NE(cloneMap.at(a)->getId(), a->getId());
    EXPECT_EQ(cloneMap.at(a)->getTranslation(), Vector3(0, 3, 0));
    EXPECT_TRUE(shapeMap.empty());
    EXPECT_TRUE(meshSplitClones.empty());
    // The source tree is untouched.
    EXPECT_EQ(preOrder(root), "root(a(a1) raw(belowRaw) camera b)");

    // A node already cloned is not cloned again.
    EXPECT_EQ(ScenegraphUtil::cloneSubtree(*a, cloneMap, cloneList, shapeMap, meshSplitClones), nullptr);
    EXPECT_EQ(cloneList.size(), 4u);
}

TEST(CloneSubtree, KindsWithoutACloneOperationYieldNothing)
{
    CameraLike camera("camera");
    addChild(camera, "child");
    ScenegraphUtil::CloneMap cloneMap, shapeMap;
    ScenegraphUtil::CloneList cloneList, meshSplitClones;
    EXPECT_EQ(ScenegraphUtil::cloneSubtree(camera, cloneMap, cloneList, shapeMap, meshSplitClones), nullptr);
    EXPECT_TRUE(cloneMap.empty());
    EXPECT_TRUE(cloneList.empty());
}

TEST(CloneSubtree, ClonesUnderTheSceneRootBecomeVisibleWhenAttached)
{
    TransformGroup scene("scene");
    ScopedSceneRoot root(&scene);
    TransformGroup* source = addChild(scene, "source");
    addChild(*source, "child");
    ScenegraphUtil::CloneMap cloneMap, shapeMap;
    ScenegraphUtil::CloneList cloneList, meshSplitClones;
    std::unique_ptr<TransformGroup> clone =
        ScenegraphUtil::cloneSubtree(*source, cloneMap, cloneList, shapeMap, meshSplitClones);
    ASSERT_NE(clone, nullptr);
    EXPECT_FALSE(clone->hasState(ScenegraphNode::EffectivelyVisible));
    TransformGroup* attached = clone.release();
    scene.insertChild(attached, Node::InvalidIndex);
    EXPECT_TRUE(attached->hasState(ScenegraphNode::EffectivelyVisible));
    EXPECT_TRUE(static_cast<TransformGroup*>(attached->getChild(0))->hasState(ScenegraphNode::EffectivelyVisible));
}
