/*
 * Tests ScenegraphUtil::cloneSubtree directly, the step that copies nodes and records them for
 * later fix-ups. The caller passes in two maps and two lists: cloneMap leads from a source node to
 * its copy, and cloneList holds the copies in pre-order. The tests compare these with the shape of
 * the returned tree, written out as text by preOrder.
 */
#include "engine/scene/Camera.h"
#include "engine/scene/LODTransformGroup.h"
#include "engine/scene/LightSource.h"
#include "engine/scene/NavigationMeshScenegraphNode.h"
#include "engine/scene/ScenegraphUtil.h"
#include "engine/scene/TransformGroup.h"

#include "SceneTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace scenetest;

namespace
{
// A node of a kind whose clone operation is not there: it must not come back as a plain
// transform group. The audio-source class installs its operation when it is built, so it
// is taken out here.
class AudioSourceLike : public TransformGroup
{
public:
    explicit AudioSourceLike(const char* name) : TransformGroup(name)
    {
        addClassId(EntityClassId::AudioSource);
        // This setting belongs to ScenegraphUtil and not to this node, so it affects audio sources
        // in general from here on.
        ScenegraphUtil::setAudioSourceClone(nullptr);
    }
};

// Only a RawTransformGroup: not a Transform, so no subtree clone takes it.
class RawOnly : public RawTransformGroup
{
public:
    explicit RawOnly(const char* name) : RawTransformGroup(name) {}
};

// Writes a tree as its name followed by the children in brackets, so a root with the children a
// and b, where a holds a1, gives "root(a(a1) b)". A leaf is just its name.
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
    // Index 1 is the raw node, inserted right after a. The group below it could be cloned by
    // itself, but it is left out together with its parent.
    static_cast<RawOnly*>(root.getChild(1))->insertChild(new TransformGroup("belowRaw"), 0);
    root.insertChild(new AudioSourceLike("audio"), Node::InvalidIndex);
    addChild(root, "b");
    a->setTranslation(Vector3(0, 3, 0));

    ScenegraphUtil::CloneMap cloneMap, shapeMap;
    ScenegraphUtil::CloneList cloneList, meshSplitClones;
    std::unique_ptr<TransformGroup> clone =
        ScenegraphUtil::cloneSubtree(root, cloneMap, cloneList, shapeMap, meshSplitClones);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(preOrder(*clone), "root(a(a1) b)");
    // Root, a, a1 and b. The raw node, the group below it and the audio node leave no entry
    // behind.
    ASSERT_EQ(cloneList.size(), 4u);
    std::string names;
    for (TransformGroup* n : cloneList)
        names += std::string(n->getName()) + " ";
    EXPECT_EQ(names, "root a a1 b ");
    EXPECT_EQ(cloneMap.size(), 4u);
    EXPECT_EQ(cloneMap.at(&root), clone.get());
    EXPECT_EQ(cloneMap.at(a), clone->getChild(0));
    // A copy is an entity of its own with a new id, while its transformation is taken over.
    EXPECT_NE(cloneMap.at(a)->getId(), a->getId());
    EXPECT_EQ(cloneMap.at(a)->getTranslation(), Vector3(0, 3, 0));
    EXPECT_TRUE(shapeMap.empty());
    EXPECT_TRUE(meshSplitClones.empty());
    // The source tree is untouched.
    EXPECT_EQ(preOrder(root), "root(a(a1) raw(belowRaw) audio b)");

    // A node already cloned is not cloned again.
    EXPECT_EQ(ScenegraphUtil::cloneSubtree(*a, cloneMap, cloneList, shapeMap, meshSplitClones), nullptr);
    // The refused second call, which finds a in cloneMap, adds nothing to the list.
    EXPECT_EQ(cloneList.size(), 4u);
}

TEST(CloneSubtree, CamerasLightsLodGroupsAndNavigationMeshesCloneAsTheirKind)
{
    TransformGroup root("root");
    auto* camera = new Camera("camera", false, 1.2f, 0.1f, 500, 1);
    root.insertChild(camera, Node::InvalidIndex);
    // Distinct values per slot, so that reading slot 2 as 30 below proves the order was kept.
    const float splits[4] = {10, 20, 30, 40};
    auto* light = new LightSource("light", LightSource::Spot, Vector3(1, 1, 1), true, true, false, 512, 0, 0, 0, 15,
                                  45, 1, 80, 200, false, 1, 1, splits, false);
    camera->insertChild(light, Node::InvalidIndex);
    const float distances[2] = {0, 25};
    auto* lod = new LODTransformGroup("lod", distances, 2, true);
    root.insertChild(lod, Node::InvalidIndex);
    addChild(*lod, "level");
    lod->insertChild(new NavigationMeshScenegraphNode("navmesh", nullptr), Node::InvalidIndex);

    ScenegraphUtil::CloneMap cloneMap, shapeMap;
    ScenegraphUtil::CloneList cloneList, meshSplitClones;
    std::unique_ptr<TransformGroup> clone =
        ScenegraphUtil::cloneSubtree(root, cloneMap, cloneList, shapeMap, meshSplitClones);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(preOrder(*clone), "root(camera(light) lod(level navmesh))");
    ASSERT_EQ(cloneList.size(), 6u);
    for (TransformGroup* source : {static_cast<TransformGroup*>(&root), static_cast<TransformGroup*>(camera),
                                   static_cast<TransformGroup*>(light), static_cast<TransformGroup*>(lod)}) {
        SCOPED_TRACE(source->getName());
        // Equal class masks show that the copy is of the same kind and did not fall back to a
        // plain transform group.
        EXPECT_EQ(cloneMap.at(source)->getClassMask(), source->getClassMask());
    }
    const auto* lightClone = static_cast<const LightSource*>(cloneMap.at(light));
    EXPECT_EQ(lightClone->getConeAngle(), 45.0f);
    EXPECT_EQ(lightClone->getShadowMapSplitDistance(2), 30.0f);
    const auto* lodClone = static_cast<const LODTransformGroup*>(cloneMap.at(lod));
    EXPECT_EQ(lodClone->getLodDistance(1), 25.0f);
    EXPECT_TRUE(lodClone->isBlending());
    // In pre-order the list is root, camera, light, lod, level, navmesh, so indices 4 and 5 are
    // the children of the LOD group. The state shows that the copied level knows it is inside such
    // a group.
    EXPECT_TRUE(cloneList[4]->hasState(ScenegraphNode::InLodGroup));
    EXPECT_TRUE(cloneList[5]->isOfClass(EntityClassId::NavigationMesh));
    EXPECT_EQ(static_cast<const Camera*>(cloneMap.at(camera))->getFarClip(), 500.0f);
}

TEST(CloneSubtree, KindsWithoutACloneOperationYieldNothing)
{
    AudioSourceLike audio("audio");
    // This child could be cloned, yet the empty map and list below show that the search stops at a
    // root that cannot.
    addChild(audio, "child");
    ScenegraphUtil::CloneMap cloneMap, shapeMap;
    ScenegraphUtil::CloneList cloneList, meshSplitClones;
    EXPECT_EQ(ScenegraphUtil::cloneSubtree(audio, cloneMap, cloneList, shapeMap, meshSplitClones), nullptr);
    EXPECT_TRUE(cloneMap.empty());
    EXPECT_TRUE(cloneList.empty());
}

TEST(CloneSubtree, ClonesUnderTheSceneRootBecomeVisibleWhenAttached)
{
    TransformGroup scene("scene");
    // Declared after scene and so destroyed before it, which resets the scene root while the tree
    // still exists.
    ScopedSceneRoot root(&scene);
    TransformGroup* source = addChild(scene, "source");
    addChild(*source, "child");
    ScenegraphUtil::CloneMap cloneMap, shapeMap;
    ScenegraphUtil::CloneList cloneList, meshSplitClones;
    std::unique_ptr<TransformGroup> clone =
        ScenegraphUtil::cloneSubtree(*source, cloneMap, cloneList, shapeMap, meshSplitClones);
    ASSERT_NE(clone, nullptr);
    // The source is visible under the scene root, but the copy has no parent yet and must not
    // inherit that state.
    EXPECT_FALSE(clone->hasState(ScenegraphNode::EffectivelyVisible));
    // Ownership passes from the unique_ptr to the scene, as for other inserted nodes; keeping both
    // would delete the node twice.
    TransformGroup* attached = clone.release();
    scene.insertChild(attached, Node::InvalidIndex);
    EXPECT_TRUE(attached->hasState(ScenegraphNode::EffectivelyVisible));
    // Attaching has to update the whole subtree, not just the node that was inserted.
    EXPECT_TRUE(static_cast<TransformGroup*>(attached->getChild(0))->hasState(ScenegraphNode::EffectivelyVisible));
}
