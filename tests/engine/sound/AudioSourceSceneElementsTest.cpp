/*
 * Loads small scene files with AudioSource elements and checks the nodes, samples and log lines
 * that come out. The fixture makes two short sound files, installs the element hooks and a device,
 * and its load() wraps a piece of scene XML into a full file, loads it and drains the stream queue
 * on the test's own thread. A test then takes the source from the returned root and reads its
 * settings. The hooks, the device holder and the culling world are shared by the whole process, so
 * they are set up before a load and put back after each test. The last test needs none of this and
 * checks the group names alone.
 */
#include "base/audio/IAudioBuffer.h"
#include "base/audio/IAudioDevice.h"
#include "engine/resource/GenericResourceLoader.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/resource/StreamQueue.h"
#include "engine/scene/CullingWorld.h"
#include "engine/scene/ScenegraphUtil.h"
#include "engine/scene/U3MElementTable.h"
#include "engine/scene/U3MLoad.h"
#include "engine/scene/UserAttribute.h"
#include "engine/sound/AudioSource.h"
#include "engine/sound/AudioSourceSceneElements.h"
#include "engine/sound/SampleChunk.h"
#include "tests/engine/scene/SceneTestSupport.h"
#include "tests/engine/scene/U3MTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SampleCache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using scenetest::u3m;

namespace
{
// Scene files with two real sound files, a file entry whose file is missing, and the
// silent device streaming the sample chunks.
class AudioSourceElementTest : public scenetest::SceneFileTest
{
protected:
    // The hooks and the device have to be in place before load() is called. A skip or a failed
    // ASSERT here leaves the test body out, but googletest still runs TearDown, which therefore
    // has to cope with a device that was never made.
    void SetUp() override
    {
        if (!test::haveTool("sox") || !test::haveTool("oggenc"))
            GTEST_SKIP() << "sox and vorbis-tools are needed";
        AudioSourceSceneElements::install();
        // The holder owns the device; m_device only borrows it for the calls to processNext() in
        // load().
        m_device = IAudioDevice::createInstance(IAudioDevice::getInstanceHolder(), 1);
        // The node stores copies of its samples, loaded at once with the engine's device.
        test::serveSampleChunks();
        scenetest::sizeCullingWorld();
        int code = 0;
        // The suffix s makes sox count samples: 800 of them at 8000 Hz are a tenth of a second,
        // which keeps the decoding short.
        test::runCommand("sox -q -r 8000 -c 1 -n -r 8000 -c 1 -b 16 '" + dir.file("horn.wav") +
                             "' synth 800s sine 440 2>&1",
                         &code);
        ASSERT_EQ(code, 0);
        // The rate differs from that of horn.wav so that a test can tell from a decoded buffer
        // which file it came from. Because of the &&, the exit code covers both the tone and its
        // encoding to Ogg Vorbis.
        test::runCommand("sox -q -r 11025 -c 1 -n -r 11025 -c 1 -b 16 '" + dir.file("birds.src.wav") +
                             "' synth 2000s sine 660 2>&1 && oggenc -Q -o '" + dir.file("birds.ogg") + "' '" +
                             dir.file("birds.src.wav") + "' 2>&1",
                         &code);
        ASSERT_EQ(code, 0);
    }
    void TearDown() override
    {
        // The nodes of a test are locals of its body and are gone by now. Updates still queued in
        // the culling world singleton are worked off here, so that the next test does not start
        // with them.
        CullingWorld::getInstance().processQueuedUpdates();
        // The element table outlives the fixture, so the handlers are replaced by null ones rather
        // than left for other tests.
        U3MElementHooks::install(AudioSourceSceneElements::ElementId, nullptr, nullptr);
        ResourceManager::setStreamDevicesSource(nullptr);
        // This destroys the device, after which m_device dangles; the next test gets a new fixture
        // object and a new device.
        IAudioDevice::getInstanceHolder()->reset();
    }

    // Loads the scene body after the file table and streams the load with the device.
    std::unique_ptr<TransformGroup> load(const std::string& scene)
    {
        // The scene text goes between the file table and the user attributes. Ids 1 and 2 name
        // files that exist, id 3 names one that was never created, and any other id has no entry
        // at all. The attribute "tag" is in every file, but it has a node to land on only if the
        // scene gives one nodeId 5.
        const std::string path =
            write("scene.u3m", u3m("<Files><File fileId=\"1\" filename=\"horn.wav\"/>"
                                   "<File fileId=\"2\" filename=\"birds.ogg\"/>"
                                   "<File fileId=\"3\" filename=\"gone.wav\"/></Files>" +
                                   scene + "<UserAttributes><UserAttribute nodeId=\"5\"><Attribute name=\"tag\" "
                                           "type=\"integer\" value=\"9\"/></UserAttribute></UserAttributes>"));
        EXPECT_TRUE(scenetest::xmllintAccepts(path)) << scene;
        StreamQueue queue;
        U3MLoad loader;
        EXPECT_TRUE(loader.load(path.c_str(), &queue, false, false, false));
        // Loading and streaming follow each other on one thread here, so the queue is marked as
        // ended and closed before the loop below starts to drain it.
        queue.markEnd();
        queue.setClosed(true);
        bool didWork = false;
        // The work is done by processNext() in the condition, hence the empty body. The limit of
        // 1000 steps ends the loop even if the queue keeps reporting more to do.
        for (int step = 0; step < 1000 && queue.processNext(nullptr, m_device, nullptr, didWork); ++step) {
        }
        // The loader gives up the root, and the caller owns it from here on. The nodes a test
        // looks at live only as long as this pointer.
        return std::unique_ptr<TransformGroup>(loader.takeRoot());
    }

    // Gives null for a missing root, an empty one or a first child of another class, so one ASSERT
    // in the test covers all three. The result is borrowed from the root.
    static AudioSource* firstSource(TransformGroup* root)
    {
        if (root == nullptr || root->getNumChildren() == 0)
            return nullptr;
        // The class is checked before the static_cast, which would not notice a wrong type itself.
        Node* node = root->getChild(0);
        return node->isOfClass(EntityClassId::AudioSource) ? static_cast<AudioSource*>(node) : nullptr;
    }

    IAudioDevice* m_device = nullptr;
};

// One row of the table below: the attributes put into the element and what the finished node has
// to report.
struct ElementCase
{
    const char* label;
    // Pasted as it stands behind name="src", so it holds complete attributes with their quotes.
    const char* attributes;
    std::vector<std::string> files; // file names of the samples, in order
    // Compared as a whole list, with order and line ends, so an empty list also demands that
    // nothing was warned about.
    std::vector<std::string> warnings;
    std::vector<float> weights; // empty: the node has no probabilities
    // The minimum first, then the maximum, whatever order the attribute had.
    float retriggerDelay[2];
    uint32_t loops;
    uint32_t group;
};
} // namespace

TEST_F(AudioSourceElementTest, ElementsBuildSourcesWithTheirFilesAndSettings)
{
    constexpr uint32_t Forever = 0; // endless
    // Some rows traced: "1 44 2 x" drops 44 and x, warns about each with the text as written, and
    // keeps horn.wav and birds.ogg in order. "1 9 2" with the probabilities "1 2 3" finds two
    // files for three numbers, so the numbers are dropped altogether instead of being paired up as
    // 1 and 3. "7.5 2" becomes a minimum of 2 and a maximum of 7.5, while one or three delays
    // leave both at 0. Probabilities and delays count only with randomPlayback on.
    const ElementCase cases[] = {
        {"one fileId, defaults", "fileId=\"1\"", {"horn.wav"}, {}, {}, {0, 0}, Forever, 1},
        {"fileIds win over fileId", "fileIds=\"2 1\" fileId=\"1\"", {"birds.ogg", "horn.wav"}, {}, {}, {0, 0},
         Forever, 1},
        {"unknown ids are left out with a warning", "fileIds=\"1 44 2 x\"", {"horn.wav", "birds.ogg"},
         {"Warning: AudioSource 'src' file not found 44.\n", "Warning: AudioSource 'src' file not found x.\n"}, {},
         {0, 0}, Forever, 1},
        {"an unknown single id", "fileId=\"8\"", {}, {"Warning: AudioSource 'src' file not found 8.\n"}, {}, {0, 0},
         Forever, 1},
        {"probabilities pair with the files", "fileIds=\"1 2\" randomPlayback=\"yes\" probabilities=\"0.25 3\"",
         {"horn.wav", "birds.ogg"}, {}, {0.25f, 3.0f}, {0, 0}, Forever, 1},
        {"probabilities count the found files only",
         "fileIds=\"1 9 2\" randomPlayback=\"true\" probabilities=\"1 2 3\"", {"horn.wav", "birds.ogg"},
         {"Warning: AudioSource 'src' file not found 9.\n"}, {}, {0, 0}, Forever, 1},
        {"without randomPlayback no probabilities nor delays",
         "fileIds=\"1 2\" probabilities=\"1 2\" retriggerDelay=\"4 5\"", {"horn.wav", "birds.ogg"}, {}, {}, {0, 0},
         Forever, 1},
        {"randomPlayback false in capitals", "fileIds=\"1 2\" randomPlayback=\"FALSE\" probabilities=\"1 2\"",
         {"horn.wav", "birds.ogg"}, {}, {}, {0, 0}, Forever, 1},
        {"the smaller delay is the minimum", "fileId=\"1\" randomPlayback=\"1\" retriggerDelay=\"7.5 2\"", {"horn.wav"},
         {}, {}, {2.0f, 7.5f}, Forever, 1},
        {"one delay gives none", "fileId=\"1\" randomPlayback=\"1\" retriggerDelay=\"3\"", {"horn.wav"}, {}, {},
         {0, 0}, Forever, 1},
        {"three delays give none", "fileId=\"1\" randomPlayback=\"1\" retriggerDelay=\"1 2 3\"", {"horn.wav"}, {},
         {}, {0, 0}, Forever, 1},
        {"loops and a group ignoring case", "fileId=\"1\" loops=\"3\" audioGroup=\"other_Vehicles\"", {"horn.wav"},
         {}, {}, {0, 0}, 3, 4},
        {"an unknown group is the default one", "fileId=\"1\" audioGroup=\"loud\"", {"horn.wav"}, {}, {}, {0, 0},
         Forever, 1},
        {"the first group", "fileId=\"1\" audioGroup=\"unknown\"", {"horn.wav"}, {}, {}, {0, 0}, Forever, 0},
        {"the last group", "fileId=\"1\" audioGroup=\"GUI\"", {"horn.wav"}, {}, {}, {0, 0}, Forever, 7},
    };
    for (const ElementCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Made anew for each row and before the load, so the warnings compared below belong to
        // this row alone.
        test::LogCapture log;
        auto root = load(std::string("<Scene><AudioSource name=\"src\" ") + c.attributes + "/></Scene>");
        AudioSource* source = firstSource(root.get());
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(log.warnings, c.warnings);
        // Fatal on purpose, as the loop below indexes c.files with the node's own sample count.
        ASSERT_EQ(source->getNumSamples(), c.files.size());
        for (uint32_t i = 0; i < source->getNumSamples(); ++i) {
            const AudioSource::AudioSourceSample* sample = source->getSample(i);
            // The sample carries the full path in the test directory, not the bare name from the
            // file table.
            EXPECT_EQ(sample->getFileName(), dir.file(c.files[i]));
            EXPECT_TRUE(sample->isOfClass(EntityClassId::Sample));
            EXPECT_TRUE(sample->isOfClass(EntityClassId::AudioSourceSample));
            // Each sample points back to the node that holds it, and the next line shows that the
            // node's group was handed down to it.
            EXPECT_EQ(sample->getOwner(), source);
            EXPECT_EQ(sample->getAudioGroup(), c.group);
            // Without accepted probabilities every sample weighs 1, also in the rows where numbers
            // were given but dropped.
            EXPECT_FLOAT_EQ(sample->getWeight(), c.weights.empty() ? 1.0f : c.weights[i]);
            ASSERT_TRUE(sample->isLoaded());
        }
        EXPECT_EQ(source->hasProbabilities(), !c.weights.empty());
        EXPECT_FLOAT_EQ(source->getRetriggerDelayMin(), c.retriggerDelay[0]);
        EXPECT_FLOAT_EQ(source->getRetriggerDelayMax(), c.retriggerDelay[1]);
        EXPECT_EQ(source->getLoops(), c.loops);
        EXPECT_EQ(source->getAudioGroup(), c.group);
        // The defaults: a volume of ten, not one.
        EXPECT_FLOAT_EQ(source->getRange(), 10.0f);
        // With neither attribute given, the inner range equals the full range.
        EXPECT_FLOAT_EQ(source->getInnerRange(), 10.0f);
        EXPECT_FLOAT_EQ(source->getVolume(), 10.0f);
        EXPECT_EQ(source->getVisibilityCondition(), nullptr);
        // Red is the debug colour of a source without a color attribute.
        EXPECT_FLOAT_EQ(source->getColor()[0], 1.0f);
        EXPECT_FLOAT_EQ(source->getColor()[1], 0.0f);
        EXPECT_FLOAT_EQ(source->getColor()[2], 0.0f);
    }
}

// A file id without an entry in the table is dropped, as the test above shows. Id 3 does have an
// entry, so its sample is made and keeps index 1 between the other two even though the file cannot
// be read.
TEST_F(AudioSourceElementTest, SamplesHoldTheDecodedFilesAndAMissingFileKeepsItsPlace)
{
    test::LogCapture log;
    auto root = load("<Scene><AudioSource name=\"src\" fileIds=\"1 3 2\" range=\"40\" innerRange=\"12\" "
                     "volume=\"0.5\"/></Scene>");
    AudioSource* source = firstSource(root.get());
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->getNumSamples(), 3u);
    // The file table names gone.wav, which is not there: its sample stays, without data.
    EXPECT_FALSE(source->getSample(1)->isLoaded());
    // The infos must match as a whole, while the error line below only has to be among those
    // logged.
    EXPECT_EQ(log.infos,
              (std::vector<std::string>{"AudioSource src failed to load file " + dir.file("gone.wav") + "\n"}));
    EXPECT_TRUE(log.contains("Error: Can't load sample '" + dir.file("gone.wav") + "'.\n"));
    // Indexed by sample number. The 0 fills the place of the missing file and is not read, since
    // the loop visits 0 and 2 only.
    const uint32_t rates[] = {8000, 0, 11025};
    for (uint32_t i : {0u, 2u}) {
        const AudioSource::AudioSourceSample* sample = source->getSample(i);
        ASSERT_TRUE(sample->isLoaded());
        EXPECT_EQ(sample->getChunk()->getStreamingState(), Streamable::StateFinished);
        ASSERT_NE(sample->getChunk()->getBuffer(), nullptr);
        // The rate tells the files apart: 8000 can only be horn.wav and 11025 only birds.ogg, so
        // this also proves the order.
        EXPECT_EQ(sample->getChunk()->getBuffer()->getSampleRate(), rates[i]);
    }
    // Runs over all three, because the sample without data has to receive the settings of its node
    // as well.
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(source->getSample(i)->getRange(), 40.0f);
        EXPECT_FLOAT_EQ(source->getSample(i)->getInnerRange(), 12.0f);
        EXPECT_FLOAT_EQ(source->getSample(i)->getVolume(), 0.5f);
        EXPECT_EQ(source->getSample(i)->getName(), std::string("src"));
    }
    // A new range reaches the samples too.
    source->setRange(55.0f);
    EXPECT_FLOAT_EQ(source->getSample(2)->getRange(), 55.0f);
    // The inner range is a setting of its own and stays at 12 when the range goes from 40 to 55.
    EXPECT_FLOAT_EQ(source->getSample(2)->getInnerRange(), 12.0f);
}

TEST_F(AudioSourceElementTest, CommonAttributesColourAndVisibilityCondition)
{
    // nodeId 5 is the one that the user attribute written by load() refers to.
    auto root = load("<Scene><AudioSource name=\"src\" fileId=\"1\" nodeId=\"5\" translation=\"1 2 3\" "
                     "visibility=\"FALSE\" clipDistance=\"300\" color=\"0.25 0.5 0.75 0.125\" weatherFlags=\"6\" "
                     "timeOfDayStart=\"8\" timeOfDayEnd=\"20\" dayOfYearStart=\"40\"/></Scene>");
    AudioSource* source = firstSource(root.get());
    ASSERT_NE(source, nullptr);
    EXPECT_FLOAT_EQ(source->getTranslation().x, 1.0f);
    EXPECT_FLOAT_EQ(source->getTranslation().z, 3.0f);
    EXPECT_FALSE(source->hasState(ScenegraphNode::Visible));
    EXPECT_FLOAT_EQ(source->getClipDistance(), 300.0f);
    EXPECT_FLOAT_EQ(source->getColor()[0], 0.25f);
    EXPECT_FLOAT_EQ(source->getColor()[1], 0.5f);
    EXPECT_FLOAT_EQ(source->getColor()[2], 0.75f);
    // The node id reached the node table: the user attribute found the source.
    const UserAttribute* tag = source->getUserAttributes().find("tag");
    ASSERT_NE(tag, nullptr);
    // The 9 comes from the text that load() appends, not from the scene above.
    EXPECT_EQ(tag->getInt(), 9);
    // The day of year comes only as a pair.
    ASSERT_NE(source->getVisibilityCondition(), nullptr);
    // Only the flags and the hours are set; the rest stays as constructed, although the element
    // gives a dayOfYearStart of 40.
    VisibilityCondition expected;
    expected.weatherFlags = 6;
    expected.timeOfDayStart = 8;
    expected.timeOfDayEnd = 20;
    EXPECT_EQ(*source->getVisibilityCondition(), expected);
}

// The first three numbers of "color" are the debug colour; the fourth is dropped.
TEST_F(AudioSourceElementTest, TheColourTakesTheFirstThreeNumbers)
{
    const struct
    {
        const char* attribute; // null: none
        float color[3];
    } cases[] = {
        {"0 1 0 0.5", {0, 1, 0}},
        {nullptr, {1, 0, 0}},
        {"0 0 1 1 7", {0, 0, 1}},   // five numbers
        {"0.5 0.25", {0.5f, 0.25f, 0}}, // two: the third keeps red's 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attribute != nullptr ? c.attribute : "none");
        // The null row leaves the attribute out altogether, which tests the default and not an
        // empty value.
        const std::string color = c.attribute != nullptr ? std::string(" color=\"") + c.attribute + "\"" : "";
        auto root = load("<Scene><AudioSource name=\"src\" fileId=\"1\"" + color + "/></Scene>");
        AudioSource* source = firstSource(root.get());
        ASSERT_NE(source, nullptr);
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(source->getColor()[i], c.color[i]) << i;
    }
}

TEST_F(AudioSourceElementTest, WithoutANameNoNodeIsMadeAndTheChildrenAttachAbove)
{
    test::LogCapture log;
    // The outer AudioSource has no name. Its id 99 is in no file table and would leave a warning
    // if it were looked up, which makes the empty warning list at the end meaningful.
    auto root = load("<Scene><TransformGroup name=\"outer\"><AudioSource fileIds=\"1 99\" nodeId=\"5\">"
                     "<TransformGroup name=\"inside\"/><AudioSource name=\"nested\" fileId=\"2\"/></AudioSource>"
                     "<TransformGroup name=\"after\"/></TransformGroup></Scene>");
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->getNumChildren(), 1u);
    auto* outer = static_cast<TransformGroup*>(root->getChild(0));
    // Two children come from inside the nameless element and one is its sibling. They stand in
    // document order, so "after" follows the two that moved up.
    ASSERT_EQ(outer->getNumChildren(), 3u);
    EXPECT_STREQ(outer->getChild(0)->getName(), "inside");
    EXPECT_STREQ(outer->getChild(1)->getName(), "nested");
    EXPECT_TRUE(outer->getChild(1)->isOfClass(EntityClassId::AudioSource));
    EXPECT_STREQ(outer->getChild(2)->getName(), "after");
    // Nothing was looked up for the element that built nothing.
    EXPECT_TRUE(log.warnings.empty());
}

TEST_F(AudioSourceElementTest, ALoadedSourceEntersTheAudioGridAndClonesWithItsSettings)
{
    // Nearly every setting differs from its default, so that one lost in cloning shows up below.
    // The ids are "2 1" to catch a change of sample order too.
    auto root = load("<Scene><AudioSource name=\"src\" fileIds=\"2 1\" translation=\"100 0 -50\" range=\"20\" "
                     "innerRange=\"4\" volume=\"0.5\" loops=\"2\" audioGroup=\"radio\" randomPlayback=\"1\" "
                     "probabilities=\"0.5 2\" retriggerDelay=\"1 3\" color=\"0 1 0 1\">"
                     "<TransformGroup name=\"child\"/></AudioSource></Scene>");
    AudioSource* source = firstSource(root.get());
    ASSERT_NE(source, nullptr);
    CullingWorld& world = CullingWorld::getInstance();
    CullingGrid2D::QueryResult results[4];
    {
        // The root is part of the scene only within this block; the cloning below happens after it
        // has left again.
        scenetest::ScopedSceneRoot sceneRoot(root.get());
        // Entering the grid is a queued update, so it has to be processed before the state and the
        // queries can show it.
        world.processQueuedUpdates();
        EXPECT_TRUE(source->hasState(ScenegraphNode::InCullingGrid));
        // The source stands at x 100 with a range of 20. The point at x 110 is 10 away and finds
        // it, while the one at x 130 is 30 away and does not.
        ASSERT_EQ(world.getAudioSourceGrid().queryEntitiesAtPoint(Vector3(110, 0, -50), results, 4, 1.0f, 0.0f), 1u);
        // The cast gives the address of the base part, which is what the grid hands out and which
        // may differ from that of the whole object.
        EXPECT_EQ(results[0].handle, static_cast<CullingGrid2D::CullingEntity*>(source));
        EXPECT_EQ(world.getAudioSourceGrid().queryEntitiesAtPoint(Vector3(130, 0, -50), results, 4, 1.0f, 0.0f), 0u);
    }

    ScenegraphUtil::CloneMap cloneMap;
    ScenegraphUtil::CloneMap shapeMap;
    ScenegraphUtil::CloneList cloneList;
    ScenegraphUtil::CloneList splitClones;
    std::unique_ptr<TransformGroup> copy =
        ScenegraphUtil::cloneSubtree(*source, cloneMap, cloneList, shapeMap, splitClones);
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->isOfClass(EntityClassId::AudioSource));
    auto* clone = static_cast<AudioSource*>(copy.get());
    EXPECT_NE(clone->getId(), source->getId());
    EXPECT_STREQ(clone->getName(), "src");
    ASSERT_EQ(clone->getNumSamples(), 2u);
    EXPECT_EQ(clone->getSample(0)->getFileName(), dir.file("birds.ogg"));
    EXPECT_EQ(clone->getSample(1)->getFileName(), dir.file("horn.wav"));
    // The samples are the clone's own and point to it, even though their sound data is shared.
    EXPECT_EQ(clone->getSample(0)->getOwner(), clone);
    EXPECT_TRUE(clone->getSample(1)->isLoaded());
    // The chunk is shared through the cache, not decoded again.
    EXPECT_EQ(clone->getSample(1)->getChunk(), source->getSample(1)->getChunk());
    EXPECT_TRUE(clone->hasProbabilities());
    EXPECT_FLOAT_EQ(clone->getSample(0)->getWeight(), 0.5f);
    EXPECT_FLOAT_EQ(clone->getSample(1)->getWeight(), 2.0f);
    EXPECT_EQ(clone->getLoops(), 2u);
    EXPECT_EQ(clone->getAudioGroup(), AudioSource::AudioGroupRadio);
    EXPECT_FLOAT_EQ(clone->getRange(), 20.0f);
    EXPECT_FLOAT_EQ(clone->getInnerRange(), 4.0f);
    EXPECT_FLOAT_EQ(clone->getVolume(), 0.5f);
    EXPECT_FLOAT_EQ(clone->getRetriggerDelayMin(), 1.0f);
    EXPECT_FLOAT_EQ(clone->getRetriggerDelayMax(), 3.0f);
    EXPECT_FLOAT_EQ(clone->getTranslation().x, 100.0f);
    // The debug colour is the default one again; the child came along.
    EXPECT_FLOAT_EQ(clone->getColor()[0], 1.0f);
    EXPECT_FLOAT_EQ(clone->getColor()[1], 0.0f);
    ASSERT_EQ(clone->getNumChildren(), 1u);
    EXPECT_STREQ(clone->getChild(0)->getName(), "child");
}

TEST(AudioSourceGroups, NamesCompareWithoutCaseAndDefaultToTheDefaultGroup)
{
    // The whole name has to match apart from case: a trailing blank or a blank in place of the
    // underscore already leads to group 1, as do null and the empty string. "UNKNOWN" is a real
    // name with number 0 and not the fallback.
    const struct
    {
        const char* name;
        uint32_t group;
    } cases[] = {{"UNKNOWN", 0},        {"default", 1},    {"Environment", 2}, {"current_vehicle", 3},
                 {"OTHER_VEHICLES", 4}, {"rAdIo", 5},      {"RADIO", 5},       {"menu_music", 6},
                 {"gui", 7},            {nullptr, 1},      {"x", 1},           {"", 1},
                 {"GUI ", 1},           {"MENU MUSIC", 1}};
    for (const auto& c : cases)
        EXPECT_EQ(AudioSource::getAudioGroupByName(c.name), c.group) << (c.name != nullptr ? c.name : "null");
}
