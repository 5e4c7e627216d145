/*
 * Feeds small scene texts to the loader and checks what comes out of their animation and particle
 * elements. Helper functions put the XML together from nested pieces, and the fixture writes it to
 * a file, has xmllint check it and loads it. The tests then look at the character set on the first
 * scene node or at a particle prototype found by its id. Several also compare the whole captured
 * log, so an additional message fails them as well.
 */
#include "engine/animation/CharacterSet.h"
#include "engine/scene/BxShape.h"
#include "engine/entity/EntityClassId.h"
#include "engine/scene/ParticleSystem.h"
#include "engine/scene/TransformGroup.h"
#include "engine/scene/U3MLoad.h"
#include "tests/engine/scene/U3MTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using scenetest::finish;
using scenetest::u3m;
using scenetest::xmllintAccepts;

namespace
{
class U3MAnimationElementsTest : public scenetest::SceneFileTest
{
protected:
    // A text that xmllint rejects marks the test as failed but is still loaded. The return value
    // is the loader's own result, and callers assert on it before they touch the tree.
    bool parse(const std::string& body)
    {
        const std::string path = write("anim.u3m", u3m(body));
        EXPECT_TRUE(xmllintAccepts(path)) << body;
        return loader->load(path.c_str(), &queue, false, false, false);
    }
    void TearDown() override
    {
        // The queue is finished before the tree is deleted. The root is then taken out of the
        // loader, so this code owns it and has to delete it.
        finish(queue);
        delete loader->takeRoot();
    }
    // Lets one test load several files: the previous tree is freed before the loader is replaced.
    // It also works before the first parse, and the queue is kept.
    void reload()
    {
        TearDown();
        loader = std::make_unique<U3MLoad>();
    }
    // The character set of the root's first child.
    CharacterSet* setOfFirstNode() const
    {
        // Gives null for a missing root, an empty root, a first child of another class or a child
        // without a set, so callers check the result before using it.
        TransformGroup* root = loader->getRoot();
        if (root == nullptr || root->getNumChildren() == 0)
            return nullptr;
        Node* child = root->getChild(0);
        return child->isOfClass(EntityClassId::Transform) ? static_cast<TransformGroup*>(child)->getCharacterSet()
                                                           : nullptr;
    }

    // Declared before the loader, so it is destroyed after it.
    StreamQueue queue;
    std::unique_ptr<U3MLoad> loader = std::make_unique<U3MLoad>();
};

// Node 7 comes before node 3, so an index given in numeric id order would differ from one given in
// order of use.
const std::string Scene = "<Scene><TransformGroup name=\"a\" nodeId=\"7\"/><TransformGroup name=\"b\" nodeId=\"3\"/>"
                          "</Scene>";

std::string keyframes(const std::string& nodeId, const std::string& keyframe = "<Keyframe time=\"0\" "
                                                                               "translation=\"1 2 3\"/>")
{
    // An empty id leaves the attribute out entirely instead of writing an empty one.
    return "<Keyframes" + (nodeId.empty() ? std::string() : " nodeId=\"" + nodeId + "\"") + ">" + keyframe +
           "</Keyframes>";
}

std::string animation(const std::string& clips)
{
    return "<Animation><AnimationSets><AnimationSet name=\"walk\">" + clips + "</AnimationSet></AnimationSets>"
           "</Animation>";
}
} // namespace

TEST_F(U3MAnimationElementsTest, NodeIdsGiveTrackIndicesInOrderOfFirstUse)
{
    test::LogCapture log;
    ASSERT_TRUE(parse(Scene + animation("<Clip name=\"c\" duration=\"2\">" + keyframes("7") + keyframes("3") +
                                        keyframes("7") + keyframes("") + keyframes("3", "") + "</Clip>")));
    EXPECT_TRUE(log.warnings.empty());
    CharacterSet* set = setOfFirstNode();
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->getNumClips(), 1u);
    const AnimationClip* clip = set->getClip(0);
    EXPECT_FLOAT_EQ(clip->getDuration(), 2.0f);
    // The fourth element keeps node 7; the empty one makes no track.
    ASSERT_EQ(clip->getNumTracks(), 4u);
    // Node 7 is used first and gets 0, node 3 gets 1, and later uses repeat those numbers. Four
    // tracks therefore share two transform groups.
    const uint16_t expected[] = {0, 1, 0, 0};
    for (uint32_t k = 0; k < 4; ++k)
        EXPECT_EQ(clip->getTrack(k)->getTransformIndex(), expected[k]) << k;
    ASSERT_EQ(set->getNumTransformGroups(), 2u);
    EXPECT_EQ(set->getTransformGroup(1)->getName(), std::string("b"));
}

TEST_F(U3MAnimationElementsTest, KeyframeFlagsFollowTheirAttributes)
{
    // Adding iptout to a linear iptin turns 0x81 into 0x1, and spelling it "Linear" gives 0x91, so
    // the value is case-sensitive. Visible is set in each row but the one with "False"; "yes"
    // counts as visible.
    const struct
    {
        std::string attributes;
        uint32_t flags;
    } cases[] = {
        {"translation=\"1 2 3\" iptin=\"linear\"", 0x81 | AnimationKeyframe::Visible},
        {"translation=\"1 2 3\" iptin=\"linear\" iptout=\"linear\"", 0x1 | AnimationKeyframe::Visible},
        {"translation=\"1 2 3\" iptin=\"Linear\"", 0x91 | AnimationKeyframe::Visible},
        {"rotation=\"0 90 0\" iprout=\"linear\"", 0x22 | AnimationKeyframe::Visible},
        {"scale=\"2 2 2\"", 0x244 | AnimationKeyframe::Visible},
        {"visibility=\"False\"", 0x8},
        {"visibility=\"yes\"", 0x8 | AnimationKeyframe::Visible},
    };
    for (const auto& c : cases) {
        // Every row starts with a new loader, so no clip from the row before can be read by
        // mistake.
        reload();
        ASSERT_TRUE(parse(Scene + animation("<Clip name=\"c\" duration=\"1\">" +
                                            keyframes("7", "<Keyframe time=\"0\" " + c.attributes + "/>") +
                                            "</Clip>")));
        CharacterSet* set = setOfFirstNode();
        ASSERT_NE(set, nullptr) << c.attributes;
        ASSERT_EQ(set->getClip(0)->getNumTracks(), 1u);
        EXPECT_EQ(set->getClip(0)->getTrack(0)->getKeyframe(0).flags, c.flags) << c.attributes;
    }
}

TEST_F(U3MAnimationElementsTest, AClipWithoutDurationIsLeftOutWithAnError)
{
    test::LogCapture log;
    // A broken clip does not fail the load: it is dropped with one error, and the clip after it is
    // still read.
    ASSERT_TRUE(parse(Scene + animation("<Clip name=\"open\">" + keyframes("3") + "</Clip><Clip name=\"c\" "
                                        "duration=\"1\">" + keyframes("7") + "</Clip>")));
    EXPECT_EQ(log.errors, std::vector<std::string>{"Error: Missing duration in animation clip 'open'.\n"});
    CharacterSet* set = setOfFirstNode();
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->getNumClips(), 1u);
    EXPECT_EQ(set->getClip(0)->getName(), std::string("c"));
    // Node 3 was only animated by the clip left out.
    EXPECT_EQ(set->getNumTransformGroups(), 1u);
}

TEST_F(U3MAnimationElementsTest, AMissingTransformGroupSkipsTheSetOnce)
{
    test::LogCapture log;
    ASSERT_TRUE(parse(Scene + animation("<Clip name=\"c\" duration=\"1\">" + keyframes("7") + keyframes("99") +
                                        keyframes("98") + "</Clip>")));
    // Ids 99 and 98 are both unknown, but only the first is reported. The keyframes for node 7 are
    // valid and still go, because the set is dropped as a whole.
    EXPECT_EQ(log.warnings, std::vector<std::string>{"Warning: Animation set walk skipped. Transform group id 99 "
                                                     "not found.\n"});
    EXPECT_EQ(setOfFirstNode(), nullptr);
}

TEST_F(U3MAnimationElementsTest, ParticleSystemsSumTheirGravityAndBecomePrototypes)
{
    test::LogCapture log;
    // The first two gravities add up to -9.81 * 2 = -19.62. The third has only two numbers and
    // adds nothing, so x stays 0. Air without velocity passes silently, while a moving one gives
    // the warning.
    ASSERT_TRUE(parse("<Dynamics><ParticleSystem name=\"smoke\" dynamicId=\"5\" maxCount=\"50\" "
                      "textureAtlasSize=\"4\" emitDestructionCollision=\"TRUE\" depthSort=\"true\">"
                      "<Gravity force=\"0 -9.81 0\"/><Gravity force=\"0 -9.81 0\"/><Gravity force=\"1 1\"/>"
                      "<Air velocity=\"0 0 0\"/></ParticleSystem>"
                      "<ParticleSystem name=\"dust\"><Air velocity=\"0 1 0\"/></ParticleSystem>"
                      "<ParticleSystem name=\"again\" dynamicId=\"5\"/></Dynamics>"));
    EXPECT_EQ(log.warnings,
              std::vector<std::string>{"Warning: 'dust' air feature is not supported anymore. Use gravity instead.\n"});
    // Two systems carry id 5. The first keeps it, and the second adds no warning.
    BxShape* shape = loader->findDynamic("5");
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->getName(), std::string("smoke_Prototype"));
    auto* system = dynamic_cast<ParticleSystem*>(shape->getGeometry());
    ASSERT_NE(system, nullptr);
    const ParticleSystemDesc& desc = system->getDesc();
    EXPECT_FLOAT_EQ(desc.gravity[0], 0.0f);
    EXPECT_FLOAT_EQ(desc.gravity[1], -19.62f);
    EXPECT_FLOAT_EQ(desc.gravity[2], 0.0f);
    EXPECT_EQ(desc.maxCount, 50u);
    // A single number sets only the horizontal atlas size, and the vertical one stays 1.
    EXPECT_EQ(desc.textureAtlasSizeX, 4u);
    EXPECT_EQ(desc.textureAtlasSizeY, 1u);
    EXPECT_EQ(desc.destructionEmitFlags, 0x2u);
    EXPECT_TRUE(desc.depthSort);
    // The file gives no rate, so this is the default.
    EXPECT_FLOAT_EQ(desc.rate, 0.1f);
    // The system without a dynamicId must not turn up under "0".
    EXPECT_EQ(loader->findDynamic("0"), nullptr);
}
