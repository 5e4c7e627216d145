/*
 * Loads a scene of many audio sources through the streaming manager and checks that every sample
 * with data got a voice, once with the silent device and once with the software one. The worker
 * builds the nodes while the main thread keeps updating the stream manager and the device, until
 * the callback has delivered the root. The tree is then flattened, and the expected files of each
 * source are worked out from the number in its name. Each round ends by destroying the nodes, then
 * the managers' work and last the device, because the voices depend on it.
 */
#include "base/audio/AudioDeviceParams.h"
#include "base/audio/IAudioDevice.h"
#include "base/audio/SoftAudioDevice.h"
#include "engine/resource/GenericResourceLoader.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/scene/CullingWorld.h"
#include "engine/scene/U3MElementTable.h"
#include "engine/scene/U3MStreamingManager.h"
#include "engine/sound/AudioSource.h"
#include "engine/sound/AudioSourceSceneElements.h"
#include "engine/sound/SampleChunk.h"
#include "tests/base/audio/SoftAudioTestSupport.h"
#include "tests/engine/scene/SceneTestSupport.h"
#include "tests/engine/scene/U3MStreamingTestSupport.h"
#include "tests/engine/scene/U3MTestSupport.h"
#include "tests/support/SampleCache.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
// The "fileIds" of the sources by their number modulo 3, and the files they name.
const char* const IdsOfFiles[] = {"1", "1 2", "2 3 1"};
// Matches IdsOfFiles row by row through the file table in scene(): "2 3 1" stands for birds.ogg,
// gone.wav and horn.wav. A change to one table needs the same change in the other.
const std::vector<std::string> FilesOfIds[] = {
    {"horn.wav"}, {"horn.wav", "birds.ogg"}, {"birds.ogg", "gone.wav", "horn.wav"}};

// Keeps the root the streaming manager hands over.
class KeepRoot : public IStreamingCallback
{
public:
    // Both references point to locals of the test, which must therefore outlive the load.
    KeepRoot(std::unique_ptr<TransformGroup>& root, bool& done) : m_root(root), m_done(done) {}
    void onStreamingFinished(TransformGroup* root) override
    {
        // Takes ownership of the root. It is stored before the flag is set, since the waiting loop
        // takes the flag as the sign that the root is there.
        m_root.reset(root);
        m_done = true;
    }

private:
    std::unique_ptr<TransformGroup>& m_root;
    bool& m_done;
};

// Visits a node before its children and goes on below a source as well, because some sources are
// nested in others.
void collectSources(Node& node, std::vector<AudioSource*>& sources)
{
    if (node.isOfClass(EntityClassId::AudioSource))
        sources.push_back(static_cast<AudioSource*>(&node));
    for (uint32_t i = 0; i < node.getNumChildren(); ++i)
        collectSources(*node.getChild(i), sources);
}

// A scene file of audio sources loaded by the streaming manager's worker, while the main
// thread runs the stream manager and the device: each stored sample makes its voice on
// the worker, against the device the main thread updates.
class AudioSourceStreamingThreads : public scenetest::SceneFileTest
{
protected:
    // No device is made here; the test makes one for each round.
    void SetUp() override
    {
        if (!test::haveTool("sox") || !test::haveTool("oggenc"))
            GTEST_SKIP() << "sox and vorbis-tools are needed";
        AudioSourceSceneElements::install();
        test::serveSampleChunks();
        scenetest::sizeCullingWorld();
        int code = 0;
        // The three commands are chained, so the exit code is 0 only if all of them succeeded.
        test::runCommand("sox -q -n -r 8000 -c 1 -b 16 '" + dir.file("horn.wav") + "' synth 0.1 sine 440 2>&1 && "
                         "sox -q -n -r 11025 -c 1 -b 16 '" + dir.file("birds.src.wav") +
                             "' synth 0.2 sine 660 2>&1 && oggenc -Q -o '" + dir.file("birds.ogg") + "' '" +
                             dir.file("birds.src.wav") + "' 2>&1",
                         &code);
        ASSERT_EQ(code, 0);
    }
    // Repeats the end of a round, because a failed ASSERT leaves the test body early. The
    // streaming manager goes first, as its worker uses the hooks and the device that are taken
    // away after it.
    void TearDown() override
    {
        U3MStreamingManager::destroyInstance();
        StreamManager::getInstance().finishAll();
        CullingWorld::getInstance().processQueuedUpdates();
        U3MElementHooks::install(AudioSourceSceneElements::ElementId, nullptr, nullptr);
        ResourceManager::setStreamDevicesSource(nullptr);
        IAudioDevice::getInstanceHolder()->reset();
        // The back end was installed before the software device was initialised, so it is removed
        // after the device is gone.
        test::ManualBackEnd::uninstall();
    }

    // Sources over two files and one that is missing, some nested, some in a group.
    std::string scene(int count)
    {
        std::string body = "<Files><File fileId=\"1\" filename=\"horn.wav\"/><File fileId=\"2\" "
                           "filename=\"birds.ogg\"/><File fileId=\"3\" filename=\"gone.wav\"/></Files><Scene>";
        for (int i = 0; i < count; ++i) {
            // The tag is left open, so that each branch below can close it at once or put a child
            // inside.
            const std::string element = "<AudioSource name=\"s" + std::to_string(i) + "\" fileIds=\"" +
                                        IdsOfFiles[i % 3] + "\" translation=\"" + std::to_string(i) + " 0 0\"";
            if (i % 4 == 0)
                body += element + "><AudioSource name=\"inner" + std::to_string(i) + "\" fileId=\"2\"/></AudioSource>";
            else if (i % 4 == 1)
                body += "<TransformGroup name=\"g" + std::to_string(i) + "\">" + element + "/></TransformGroup>";
            else
                body += element + "/>";
        }
        return write("sources.u3m", scenetest::u3m(body + "</Scene>"));
    }
};
} // namespace

TEST_F(AudioSourceStreamingThreads, SourcesLoadOnTheWorkerWithAVoicePerStoredSample)
{
    // The device is made by a function and not stored ready, because the holder has room for one
    // at a time and each round replaces it.
    const struct
    {
        const char* label;
        std::function<IAudioDevice*()> makeDevice;
    } devices[] = {
        {"silent", [] { return IAudioDevice::createInstance(IAudioDevice::getInstanceHolder(), 1); }},
        {"software",
         [] {
             // Has to come before init(), so that the device starts on the back end the test
             // drives by hand.
             test::ManualBackEnd::install();
             auto device = std::make_unique<SoftAudioDevice>();
             // A failed init() gives null, which the ASSERT in the loop catches. The cast is
             // needed because all returns of a lambda without a stated return type must have the
             // same type.
             if (!device->init(AudioDeviceParams()))
                 return static_cast<IAudioDevice*>(nullptr);
             *IAudioDevice::getInstanceHolder() = std::move(device);
             // The local pointer is empty after the move, so the device is fetched from its new
             // owner.
             return IAudioDevice::getInstanceHolder()->get();
         }},
    };
    // A multiple of 12, so every pairing of the three id lists with the four kinds of nesting
    // occurs, each of them twice.
    constexpr int Count = 24;
    const std::string path = scene(Count);
    for (const auto& d : devices) {
        SCOPED_TRACE(d.label);
        IAudioDevice* device = d.makeDevice();
        ASSERT_NE(device, nullptr);
        // Null in the silent round, which leaves out the mixing and the counts of sources.
        auto* soft = dynamic_cast<SoftAudioDevice*>(device);

        std::unique_ptr<TransformGroup> root;
        bool done = false;
        U3MStreamingManager::getInstance()->requestLoad(path.c_str(), false, false, false,
                                                        std::make_unique<KeepRoot>(root, done), false);
        // The main thread keeps its own work going while the worker loads.
        ASSERT_TRUE(scenetest::waitFor([&] {
            StreamManager::getInstance().update(-1.0);
            device->update();
            if (soft != nullptr)
                test::mixFrames(*soft, 64);
            return done;
        }));
        ASSERT_NE(root, nullptr);

        std::vector<AudioSource*> sources;
        collectSources(*root, sources);
        // Every fourth source holds an inner one: 24 + 6 = 30.
        ASSERT_EQ(sources.size(), static_cast<size_t>(Count + Count / 4));
        // Counts the samples with data. The three id lists occur 8 times each and give 1, 2 and 2
        // such samples, which makes 40, and the 6 inner sources add one each, so the total is 46.
        uint32_t voices = 0;
        std::set<const SampleChunk*> chunks;
        for (AudioSource* source : sources) {
            SCOPED_TRACE(source->getName());
            // The files of the node's ids, by its name ("s<i>" or "inner<i>").
            const std::string name = source->getName();
            // "s7" gives 7 % 3 = 1 and so horn.wav and birds.ogg. The inner sources all name file
            // 2, whatever their number.
            const std::vector<std::string> files =
                name[0] == 'i' ? std::vector<std::string>{"birds.ogg"}
                               : FilesOfIds[std::stoi(name.substr(1)) % 3];
            ASSERT_EQ(source->getNumSamples(), files.size());
            for (uint32_t i = 0; i < source->getNumSamples(); ++i) {
                const AudioSource::AudioSourceSample* sample = source->getSample(i);
                if (files[i] == "gone.wav") {
                    // Kept in its place, without data or voice.
                    EXPECT_FALSE(sample->isLoaded());
                    EXPECT_EQ(sample->getVoice(), nullptr);
                    // The checks below read the chunk, which makes sense only for a sample that
                    // was loaded.
                    continue;
                }
                EXPECT_EQ(sample->getFileName(), dir.file(files[i]));
                ASSERT_TRUE(sample->isLoaded());
                EXPECT_NE(sample->getVoice(), nullptr);
                EXPECT_EQ(sample->getStreamingState(), Streamable::StateFinished);
                EXPECT_EQ(sample->getChunk()->getStreamingState(), Streamable::StateFinished);
                chunks.insert(sample->getChunk());
                ++voices;
            }
        }
        // One chunk per file, shared by every sample of it.
        EXPECT_EQ(chunks.size(), 2u);
        // The software device counts its sources: one per stored sample, none left over
        // from the samples the node copied.
        if (soft != nullptr) {
            EXPECT_EQ(soft->getNumSources(), voices);
        }
        // The nodes go while the device still exists, so that it can be asked whether every voice
        // was given back.
        root.reset();
        if (soft != nullptr) {
            EXPECT_EQ(soft->getNumSources(), 0u);
        }
        U3MStreamingManager::destroyInstance();
        StreamManager::getInstance().finishAll();
        // The device goes last in the round, after the managers that may still work with it.
        IAudioDevice::getInstanceHolder()->reset();
    }
}
