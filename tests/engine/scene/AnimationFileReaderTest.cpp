/*
 * Feeds animation files built in memory to AnimationFileReader::read and checks what ends up on a
 * few nodes. The fixture's read passes the bytes together with a lookup from id to node, and the
 * tests then compare the character sets on the nodes, the bound count and the captured log
 * messages. The cases cover track indices, old versions, unknown node ids, and files that are cut
 * short or hold huge counts.
 */
#include "engine/scene/AnimationFileReader.h"

#include "engine/animation/CharacterSet.h"
#include "engine/scene/TransformGroup.h"
#include "tests/engine/scene/ShapesFileTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

using shapestest::animationFile;
using shapestest::Bytes;
using shapestest::setBytes;

namespace
{
class AnimationFileReaderTest : public ::testing::Test
{
protected:
    AnimationFileReaderTest()
    {
        // The tests use other ids, such as 42, for nodes that do not exist.
        for (uint32_t id : {3u, 7u, 9u})
            nodes[id] = std::make_unique<TransformGroup>(("node" + std::to_string(id)).c_str());
    }
    bool read(const std::string& bytes, uint32_t* bound = nullptr)
    {
        return AnimationFileReader::read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "test.anim",
                                         [this](uint32_t id) -> TransformGroup* {
                                             auto it = nodes.find(id);
                                             // Null tells the reader that the id is unknown, which
                                             // makes it skip the set with a warning.
                                             return it == nodes.end() ? nullptr : it->second.get();
                                         },
                                         bound);
    }
    std::map<uint32_t, std::unique_ptr<TransformGroup>> nodes;
};

TEST_F(AnimationFileReaderTest, TracksShareTheIndexOfTheirNodeAndTheSetBindsInOrder)
{
    test::LogCapture log;
    uint32_t bound = 0;
    // Each pair is a node id and the flags of its keyframes. Node 7 comes first and gets index 0,
    // node 3 gets index 1, node 9 has no keyframes and adds no track, and the second track of node
    // 7 reuses index 0. That makes three tracks over two transform groups.
    ASSERT_TRUE(read(animationFile(6, {setBytes("walk", {{7, {0x8003, 0x3}}, {3, {0x1}}, {9, {}}, {7, {0x4}}})}), &bound));
    EXPECT_EQ(bound, 1u);
    EXPECT_TRUE(log.errors.empty());
    CharacterSet* set = nodes[7]->getCharacterSet();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(nodes[3]->getCharacterSet(), set);
    // A track without keyframes enters no node.
    EXPECT_EQ(nodes[9]->getCharacterSet(), nullptr);
    EXPECT_STREQ(set->getName(), "walk");
    ASSERT_EQ(set->getNumTransformGroups(), 2u);
    EXPECT_EQ(set->getTransformGroup(0), nodes[7].get());
    EXPECT_EQ(set->getTransformGroup(1), nodes[3].get());
    ASSERT_EQ(set->getNumClips(), 1u);
    const AnimationClip* clip = set->getClip(0);
    EXPECT_EQ(clip->getDuration(), 2.0f);
    ASSERT_EQ(clip->getNumTracks(), 3u);
    EXPECT_EQ(clip->getTrack(0)->getTransformIndex(), 0u);
    EXPECT_EQ(clip->getTrack(1)->getTransformIndex(), 1u);
    EXPECT_EQ(clip->getTrack(2)->getTransformIndex(), 0u);
    // Flags 0x8003: translation and rotation, visible.
    const AnimationKeyframe& first = clip->getTrack(0)->getKeyframe(0);
    EXPECT_EQ(first.flags, 0x8003u);
    EXPECT_TRUE(first.isVisible());
    EXPECT_EQ(first.translation.z, 3.0f);
    // The second keyframe has flags 0x3, without the 0x8000 bit of the first one.
    EXPECT_FALSE(clip->getTrack(0)->getKeyframe(1).isVisible());
}

TEST_F(AnimationFileReaderTest, VersionsAndMissingNodes)
{
    {
        test::LogCapture log;
        EXPECT_FALSE(read(animationFile(3, {})));
        EXPECT_EQ(log.errors, std::vector<std::string>{"Error: Unsupported animation file format version found 'test.anim'.\n"});
    }
    {
        test::LogCapture log;
        EXPECT_TRUE(read(animationFile(4, {})));
        EXPECT_EQ(log.warnings, std::vector<std::string>{"Warning: Old animation file format version found 'test.anim'.\n"});
    }
    test::LogCapture log;
    // Starts at 5 so that the 0 expected below must have been written by read.
    uint32_t bound = 5;
    // Node 7 is found before 42 fails, but the set binds as a whole, so node 7 stays without one.
    // The first missing id ends the set: 43 gets no warning of its own.
    EXPECT_TRUE(read(animationFile(6, {setBytes("run", {{7, {0x1}}, {42, {0x1}}, {43, {0x1}}})}), &bound));
    EXPECT_EQ(bound, 0u);
    EXPECT_EQ(log.warnings, std::vector<std::string>{"Warning: Animation set run skipped. Transform group id 42 not found.\n"});
    EXPECT_EQ(nodes[7]->getCharacterSet(), nullptr);
}

TEST_F(AnimationFileReaderTest, ACorruptFileKeepsTheSetsReadBefore)
{
    const std::string first = setBytes("first", {{3, {0x7}}});
    const std::string second = setBytes("second", {{7, {0x1, 0x1}}});
    const std::string whole = animationFile(6, {first, second});
    // Eight bytes come before the first set.
    const size_t secondStart = 8 + first.size();
    // Every cut inside the second set, and counts far beyond the bytes.
    std::vector<std::string> files;
    // The shortest file ends right after the first set, the longest lacks just the last byte.
    for (size_t cut = secondStart; cut < whole.size(); ++cut)
        files.push_back(whole.substr(0, cut));
    // The name length, clip count, clip-name length, track count and keyframe count.
    for (size_t field : {secondStart, secondStart + 12, secondStart + 16, secondStart + 28, secondStart + 36}) {
        std::string huge = whole;
        // With the low byte first these four bytes are 2147483647. The file keeps its size, so the
        // count cannot be met by the bytes that follow. The offsets depend on the lengths of the
        // names used above.
        huge.replace(field, 4, std::string("\xff\xff\xff\x7f", 4));
        files.push_back(huge);
    }
    for (const std::string& file : files) {
        SCOPED_TRACE(file.size());
        // The nodes outlive a pass of the loop. Without this reset, a set bound in an earlier pass
        // would satisfy the check on node 3.
        nodes[3]->setCharacterSet(nullptr);
        nodes[7]->setCharacterSet(nullptr);
        test::LogCapture log;
        uint32_t bound = 0;
        EXPECT_FALSE(read(file, &bound));
        // A set is bound once it has been read in full, so the first one counts although read
        // returns false, and nothing of the broken second one reaches node 7.
        EXPECT_EQ(bound, 1u);
        EXPECT_NE(nodes[3]->getCharacterSet(), nullptr);
        EXPECT_EQ(nodes[7]->getCharacterSet(), nullptr);
        EXPECT_EQ(log.errors, std::vector<std::string>{"Error: Corrupt animation file 'test.anim'.\n"});
    }
}
} // namespace
