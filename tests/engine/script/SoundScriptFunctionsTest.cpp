// The sound functions from Lua on the silent device: audio nodes, samples, streamed music and
// the sound player, over files sox and oggenc write; the common entry rules on wrong ids and
// classes.
#include "base/audio/AudioDeviceParams.h"
#include "base/audio/IAudioDevice.h"
#include "base/audio/NullAudioSource.h"
#include "base/audio/SoftAudioDevice.h"
#include "base/audio/SoftAudioSource.h"
#include "engine/entity/EntityManager.h"
#include "engine/resource/GenericResourceLoader.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/sound/AudioSource.h"
#include "engine/sound/Sample.h"
#include "engine/sound/SampleChunk.h"
#include "engine/sound/SoundPlayer.h"
#include "engine/sound/StreamedSample.h"
#include "platform/ios/AudioQueueOutput.h"
#include "platform/linux/audiotoolbox/AudioQueueStandIn.h"
#include "tests/base/audio/SoftAudioTestSupport.h"
#include "tests/engine/script/WorldScriptSceneSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/WavSink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
class SoundScriptTest : public worldtest::WorldSceneTest
{
public:
    void SetUp() override
    {
        if (!test::haveTool("sox") || !test::haveTool("oggenc"))
            GTEST_SKIP() << "sox and vorbis-tools are needed";
        worldtest::WorldSceneTest::SetUp();
        IAudioDevice::createInstance(IAudioDevice::getInstanceHolder(), IAudioDevice::SilentType);
        // Samples stream to the audio device at once; textures still go to the recording device.
        ResourceManager::setStreamDevicesSource([] {
            ResourceManager::StreamDevices devices;
            devices.renderDevice = s_device;
            devices.audioDevice = IAudioDevice::getInstanceHolder()->get();
            return devices;
        });
        ResourceManager::getInstance().addLoader(std::make_unique<GenericResourceLoader<SampleChunk>>(
            ResourceTypeSampleChunk, &SampleChunk::resolveFileName));
        int code = 0;
        test::runCommand("mkdir -p '" + dir.file("snd") + "' && sox -q -r 44100 -c 1 -n -r 44100 -c 1 -b 16 '" + dir.file("snd/half.wav") +
                             "' synth 22050s sine 220 && sox -q -n -r 22050 -c 1 -b 16 '" + dir.file("snd/tone.wav") +
                             "' synth 1 sine 440 && oggenc -Q -o '" + dir.file("snd/hum.ogg") + "' '" +
                             dir.file("snd/tone.wav") + "' && mkdir -p '" + dir.file("music/a") + "' '" +
                             dir.file("music/b") + "' && cp '" + dir.file("snd/hum.ogg") + "' '" + dir.file("music/a/x.ogg") +
                             "' && cp '" + dir.file("snd/hum.ogg") + "' '" + dir.file("music/b/y.ogg") + "' 2>&1",
                         &code);
        ASSERT_EQ(code, 0);
    }
    void TearDown() override
    {
        for (Entity* entity : made())
            delete entity;
        worldtest::WorldSceneTest::TearDown();
        IAudioDevice::getInstanceHolder()->reset();
    }

    // Entities the script created, by the globals that hold their ids.
    std::vector<Entity*> made()
    {
        std::vector<Entity*> out;
        for (const char* global : {"node", "node2", "s", "s2", "m", "p", "p2"}) {
            if (!isTrue(std::string(global) + " ~= nil"))
                continue;
            if (Entity* entity = EntityManager::getInstance().findEntity(id(global)))
                out.push_back(entity);
            run(std::string(global) + " = nil");
        }
        return out;
    }
    template <class T>
    T* get(const std::string& global)
    {
        return dynamic_cast<T*>(EntityManager::getInstance().findEntity(id(global)));
    }
};
} // namespace

TEST_F(SoundScriptTest, AudioNodesFromScripts)
{
    ASSERT_TRUE(run("node = createAudioSource('hum', DIR .. '\\\\snd\\\\hum.ogg', 20, 5, 1, 0)"
                    " node2 = createAudioSource('hum2', DIR .. '/snd/hum.ogg', 20, 5, 1, 0)"));
    AudioSource* node = get<AudioSource>("node");
    AudioSource* node2 = get<AudioSource>("node2");
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node2, nullptr);
    // Backslashes or not: the same file, the same shared chunk.
    ASSERT_EQ(node->getNumSamples(), 1u);
    EXPECT_NE(node->getSample(0)->getChunk(), nullptr);
    EXPECT_EQ(node->getSample(0)->getChunk(), node2->getSample(0)->getChunk());
    EXPECT_EQ(node->getAudioGroup(), AudioSource::AudioGroupDefault);
    EXPECT_EQ(node->getParent(), nullptr);
    EXPECT_FLOAT_EQ(node->getRange(), 20.0f);
    EXPECT_FLOAT_EQ(node->getInnerRange(), 5.0f);

    EXPECT_TRUE(isTrue("getAudioSourceSample(node) == " + std::to_string(node->getSample(0)->getId())));
    EXPECT_TRUE(isTrue("getAudioSourceAutoPlay(node) == true and getAudioSourceTickInaudible(node) == true"));
    ASSERT_TRUE(run("setAudioSourceAutoPlay(node, false) setAudioSourceTickInaudible(node, false)"
                    " setAudioSourceRange(node, 30) setAudioSourceInnerRange(node, 12)"));
    EXPECT_TRUE(isTrue("getAudioSourceAutoPlay(node) == false and getAudioSourceTickInaudible(node) == false"));
    EXPECT_TRUE(isTrue("getAudioSourceRange(node) == 30 and getAudioSourceInnerRange(node) == 12"));
    // Not a number: kept, nothing raises.
    ASSERT_TRUE(run("setAudioSourceRange(node2, 0/0)"));
    EXPECT_TRUE(std::isnan(node2->getRange()));

    // The sample of the node can be driven by the sample methods.
    ASSERT_TRUE(run("s = getAudioSourceSample(node) setSampleVolume(s, 0.25)"));
    EXPECT_FLOAT_EQ(node->getSample(0)->getVolume(), 0.25f);
    run("s = nil");

    // A node of three files: the list's first sample, also while the second sounds.
    const std::string file = dir.file("snd/hum.ogg");
    auto list = std::make_unique<AudioSource>("list", std::vector<std::string>{file, file, file}, 1,
                                              std::vector<float>{}, 1, nullptr, 20.0f, 5.0f, 1.0f, 0.0f, 0.0f);
    list->getSample(1)->play(1, nullptr, 1.0f, 0.0f, 0.0f);
    EXPECT_TRUE(isTrue("getAudioSourceSample(" + std::to_string(list->getId()) +
                       ") == " + std::to_string(list->getSample(0)->getId())));
}

TEST_F(SoundScriptTest, WrongIdsAndClassesWarnAndGiveNothing)
{
    test::LogCapture log;
    ASSERT_TRUE(run("xml = createXMLFile('x', DIR .. '/x.xml', 'root') r = {getAudioSourceRange(xml)}"
                    " v = {getSampleVolume(999)}"));
    EXPECT_TRUE(isTrue("#r == 0 and #v == 0"));
    ASSERT_GE(log.warnings.size(), 2u);
    EXPECT_EQ(log.warnings[0], "Warning (script): Entity 'x' has invalid type in method 'getAudioSourceRange'.\n");
    bool unknown = false;
    for (const std::string& w : log.warnings)
        unknown = unknown || w == "Warning (script): Unknown entity id 999 in method 'getSampleVolume'.\n";
    EXPECT_TRUE(unknown);
    run("delete(xml)");
}

TEST_F(SoundScriptTest, SamplesFromScripts)
{
    test::LogCapture log;
    ASSERT_TRUE(run("s = createSample('horn') s2 = createSample('partner')"));
    // Never loaded.
    EXPECT_TRUE(isTrue("getSamplePlayOffset(s) == 0 and getSamplePlayTimeLeft(s) == 0 and isSamplePlaying(s) == false"));
    EXPECT_TRUE(isTrue("getSampleDuration(s) == 0"));
    // Twice: true, then false with the sample's error.
    EXPECT_TRUE(isTrue("loadSample(s, DIR .. '/snd/half.wav', false) == true"));
    EXPECT_TRUE(isTrue("loadSample(s, DIR .. '/snd/half.wav', false) == false"));
    EXPECT_EQ(log.errors, std::vector<std::string>{"Error: Sample file already loaded, unload before loading another file.\n"});
    // 22050 frames at 44100 Hz.
    EXPECT_NEAR(number("getSampleDuration(s)"), 500.0, 1e-3);

    // A partner that is 0, unknown or not a sample: played alone.
    for (const char* partner : {"0", "12345678", "scene"}) {
        ASSERT_TRUE(run(std::string("playSample(s, 1, 1, 0, 0, ") + partner + ")")) << partner;
        EXPECT_TRUE(isTrue("isSamplePlaying(s)")) << partner;
        ASSERT_TRUE(run("stopSample(s, 0, 0)"));
        EXPECT_TRUE(isTrue("not isSamplePlaying(s)"));
    }
    // Held and faded: no longer playing from the call.
    ASSERT_TRUE(run("playSample(s, 0, 1, 0, 0, 0) stopSample(s, 1000, 1000)"));
    EXPECT_TRUE(isTrue("not isSamplePlaying(s)"));

    ASSERT_TRUE(run("setSamplePitch(s, 2) setSampleVolume(s, 0.8) setSampleVelocity(s, 1, 2, 3) setSampleGroup(s, 3)"
                    " setSampleFrequencyFilter(s, 0.5, 0.25)"));
    EXPECT_TRUE(isTrue("getSamplePitch(s) == 2"));
    EXPECT_NEAR(number("getSampleVolume(s)"), 0.8, 1e-6);
    EXPECT_TRUE(isTrue("select(1, getSampleVelocity(s)) == 1 and select(2, getSampleVelocity(s)) == 2"
                       " and select(3, getSampleVelocity(s)) == 3"));
    Sample* sample = get<Sample>("s");
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->getAudioGroup(), 3u);
    EXPECT_FLOAT_EQ(dynamic_cast<NullAudioSource&>(*sample->getVoice()).getPitch(), 2.0f);
}

TEST_F(SoundScriptTest, StreamedSamplesFromScripts)
{
    test::LogCapture log;
    ASSERT_TRUE(run("m = createStreamedSample('music', true) loadStreamedSample(m, DIR .. '/a.wav')"
                    " playStreamedSample(m, 1)"));
    EXPECT_EQ(log.errors, (std::vector<std::string>{"Error: Can't load streamed sample '" + dir.file("a.wav") + "'.\n",
                                                    "Error: Can't play stream sample, no file loaded.\n"}));
    StreamedSample* music = get<StreamedSample>("m");
    ASSERT_NE(music, nullptr);
    EXPECT_TRUE(music->getSourceFlag());
    // A group set before loading is lost: the voice is in group 0.
    ASSERT_TRUE(run("setStreamedSampleGroup(m, 4) loadStreamedSample(m, DIR .. '/snd/hum.ogg')"
                    " setStreamedSampleVolume(m, 0.5) playStreamedSample(m, 0)"));
    ASSERT_NE(music->getVoice(), nullptr);
    EXPECT_TRUE(music->isPlaying());
    EXPECT_TRUE(isTrue("getStreamedSampleVolume(m) == 0.5"));
    ASSERT_TRUE(run("pauseStreamedSample(m)"));
    EXPECT_FALSE(music->isPlaying());
    ASSERT_TRUE(run("resumeStreamedSample(m)"));
    EXPECT_TRUE(music->isPlaying());
    ASSERT_TRUE(run("stopStreamedSample(m)"));
    EXPECT_FALSE(music->isPlaying());
}

TEST_F(SoundScriptTest, TheSoundPlayerFromScripts)
{
    ASSERT_TRUE(run("p = createSoundPlayer('player', 'a', 'b', 'c', DIR .. '/music', 'e', 'f', 5)"
                    " p2 = createSoundPlayer('player2', 'x', 'y', 'z', DIR .. '/music', 'v', 'w', 5)"));
    SoundPlayer* player = get<SoundPlayer>("p");
    ASSERT_NE(player, nullptr);
    for (int i = 0; i < 2000 && !isTrue("isSoundPlayerLoaded(p) and isSoundPlayerLoaded(p2)"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(isTrue("isSoundPlayerLoaded(p)"));
    // Whatever the other texts hold, the same channels.
    EXPECT_TRUE(isTrue("getNumSoundPlayerChannels(p) == 2 and getNumSoundPlayerChannels(p2) == 2"));
    EXPECT_TRUE(isTrue("getSoundPlayerChannelName(p, 0) == getSoundPlayerChannelName(p2, 0)"));
    EXPECT_TRUE(isTrue("getSoundPlayerChannelName(p, 7) == '' and getIsSoundPlayerChannelStreamed(p, 0) == false"));
    EXPECT_TRUE(isTrue("showSoundPlayerContentRatingWarning(p) == false"));
    ASSERT_TRUE(run("setSoundPlayerChannel(p, 1) setSoundPlayerItem(p, 0) playSoundPlayer(p)"));
    EXPECT_EQ(player->getCurrentChannel(), 1u);
    EXPECT_TRUE(isTrue("isSoundPlayerPlaying(p) and getNumSoundPlayerItems(p) == 1 and getSoundPlayerItemName(p) == ''"));
    ASSERT_TRUE(run("pauseSoundPlayer(p)"));
    EXPECT_TRUE(isTrue("not isSoundPlayerPlaying(p)"));

    // Ambient sound: twelve arguments change nothing; both ways of emptying agree.
    test::writeFile(dir.file("ambient.xml"), "<sound><ambient><sample type=\"wind\" file=\"snd/half.wav\" flags=\"3\" "
                                             "mask=\"3\"/></ambient></sound>");
    ASSERT_TRUE(run("loadAmbientSound(p, DIR .. '/ambient.xml', 2)"
                    " addAmbientSample(p, 'x.ogg', 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1)"));
    ASSERT_EQ(player->getNumAmbientSamples(), 1u);
    for (int i = 0; i < 2000 && !player->getAmbientSample(0).loadFinished.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(player->getAmbientSample(0).sample->getAudioGroup(), 2u);
    // The script's order is dt, flags: flags 3 and 100 ms start the fade.
    ASSERT_TRUE(run("updateAmbientSound(p, 100, 3)"));
    EXPECT_NEAR(player->getAmbientSample(0).fade, 100.0f / 2500.0f, 1e-6f);
    EXPECT_TRUE(player->getAmbientSample(0).sample->isPlaying());
    ASSERT_TRUE(run("setEnableAmbientSound(p, false)"));
    EXPECT_EQ(player->getAmbientMask(), 0u);
    ASSERT_TRUE(run("removeAllAmbientSamples(p)"));
    EXPECT_EQ(player->getNumAmbientSamples(), 0u);
    ASSERT_TRUE(run("loadAmbientSound(p, DIR .. '/ambient.xml', 2) unloadAmbientSound(p)"));
    EXPECT_EQ(player->getNumAmbientSamples(), 0u);
}

namespace
{
// The same functions on the software device over the kit's manual back end: the test mixes
// the frames itself.
class SoftSoundScriptTest : public SoundScriptTest
{
public:
    void SetUp() override
    {
        SoundScriptTest::SetUp();
        if (IsSkipped())
            return;
        test::ManualBackEnd::install();
        auto soft = std::make_unique<SoftAudioDevice>();
        m_soft = soft.get();
        ASSERT_TRUE(soft->init(AudioDeviceParams()));
        *IAudioDevice::getInstanceHolder() = std::move(soft);
        int code = 0;
        test::runCommand("sox -q -r 44100 -c 1 -n -r 44100 -c 1 -b 16 '" + dir.file("snd/long.wav") +
                             "' synth 3 sine 440 2>&1",
                         &code);
        ASSERT_EQ(code, 0);
    }
    void TearDown() override
    {
        SoundScriptTest::TearDown();
        test::ManualBackEnd::uninstall();
    }
    // The loudest sample of the next milliseconds of the mix.
    int peak(double milliseconds)
    {
        const auto frames = uint32_t(milliseconds * m_soft->getSampleRate() / 1000.0);
        int loudest = 0;
        for (uint32_t done = 0; done < frames;) {
            const uint32_t step = std::min<uint32_t>(frames - done, 1024);
            for (int16_t v : test::mixFrames(*m_soft, step))
                loudest = std::max(loudest, std::abs(int(v)));
            done += step;
        }
        return loudest;
    }

    SoftAudioDevice* m_soft = nullptr;
};
} // namespace

TEST_F(SoftSoundScriptTest, GroupVolumesAndFadingStopsReachTheMix)
{
    ASSERT_TRUE(run("s = createSample('tone') loadSample(s, DIR .. '/snd/long.wav', false) setSampleGroup(s, 3)"
                    " setAudioGroupVolume(3, 0.5) playSample(s, 1, 0.8, 0, 0, 0)"));
    Sample* sample = get<Sample>("s");
    ASSERT_NE(sample, nullptr);
    auto* voice = dynamic_cast<SoftAudioSource*>(sample->getVoice());
    ASSERT_NE(voice, nullptr);
    // The group's half of the sample's 0.8.
    EXPECT_NEAR(m_soft->getCore()->getOverallVolume(voice->getVoiceHandle()), 0.4f, 1e-6);

    // Held for 1 s, then faded over 1 s: not playing from the call, still heard at 1.5 s,
    // gone at 2 s.
    ASSERT_TRUE(run("stopSample(s, 1000, 1000)"));
    EXPECT_TRUE(isTrue("not isSamplePlaying(s)"));
    EXPECT_GT(peak(1000.0), 1000);
    EXPECT_GT(peak(500.0), 100);
    peak(520.0);
    EXPECT_EQ(peak(200.0), 0);

    // A partner with 1 s to go: the sample starts as the partner ends.
    ASSERT_TRUE(run("s2 = createSample('after') loadSample(s2, DIR .. '/snd/tone.wav', false)"
                    " node = createSample('first') loadSample(node, DIR .. '/snd/tone.wav', false)"
                    " playSample(node, 1, 1, 0, 0, 0) playSample(s2, 1, 1, 0, 0, node)"));
    Sample* after = get<Sample>("s2");
    ASSERT_NE(after, nullptr);
    peak(900.0);
    EXPECT_EQ(after->getVoice()->getPlayPosition(), 0u);
    peak(200.0);
    EXPECT_GT(after->getVoice()->getPlayPosition(), 0u);
    EXPECT_LT(after->getPlayOffset(), 150.0f);

    // A streamed sample's group set before loading is lost: its voice plays in group 0.
    ASSERT_TRUE(run("m = createStreamedSample('music', false) setStreamedSampleGroup(m, 4)"
                    " loadStreamedSample(m, DIR .. '/snd/hum.ogg') playStreamedSample(m, 1)"));
    StreamedSample* music = get<StreamedSample>("m");
    ASSERT_NE(music, nullptr);
    auto* stream = dynamic_cast<SoftAudioSource*>(music->getVoice());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->getAudioGroup(), 0u);
    EXPECT_TRUE(music->isPlaying());
}

// Players made, loading ambient files and deleted from scripts while the main thread runs the
// pass and the device; run under ThreadSanitizer as well.
TEST_F(SoundScriptTest, PlayersCreatedLoadingAndDeletedFromScriptsThreads)
{
    std::string samples;
    for (int i = 0; i < 6; ++i)
        samples += "<sample type=\"t\" file=\"snd/half.wav\" flags=\"1\" mask=\"1\"/>";
    test::writeFile(dir.file("many.xml"), "<sound><ambient>" + samples + "</ambient></sound>");
    for (int round = 0; round < 10; ++round) {
        ASSERT_TRUE(run("p = createSoundPlayer('player', '', '', '', DIR .. '/music', '', '', 0)"
                        " loadAmbientSound(p, DIR .. '/many.xml', 1)"));
        for (int frame = 0; frame < round; ++frame) {
            ASSERT_TRUE(run("updateAmbientSound(p, 16, 1)"));
            IAudioDevice::getInstanceHolder()->get()->update();
        }
        ASSERT_TRUE(run("delete(p) p = nil"));
    }
    // Nothing of theirs is left.
    std::vector<Entity*> entities;
    EntityManager::getInstance().collectEntities(entities);
    for (Entity* entity : entities) {
        EXPECT_STRNE(entity->getName(), "AmbientSound");
        EXPECT_STRNE(entity->getName(), "MusicPlayer");
    }
}

namespace
{
// The program's own device over the platform's output queue, whose sink writes what the mix
// played as a WAVE file for sox to measure.
class SoundScriptMixTest : public SoundScriptTest
{
public:
    void SetUp() override
    {
        SoundScriptTest::SetUp();
        if (IsSkipped())
            return;
        AudioQueueOutput::install();
        AudioQueueStandIn::clearFailures();
        int code = 0;
        test::runCommand("sox -q -n -r 44100 -c 1 -b 16 '" + dir.file("snd/khz.wav") + "' synth 5 sine 1000 vol 0.5 2>&1",
                         &code);
        ASSERT_EQ(code, 0);
    }
    void TearDown() override
    {
        SoundScriptTest::TearDown();
        AudioQueueStandIn::setSink(nullptr);
        AudioQueueStandIn::setManualMode(false);
    }

    // sox's statistics of what the sample played, the script run after its start.
    std::string statOf(const std::string& script, const std::string& name)
    {
        test::WavSink sink(dir.file(name));
        AudioQueueStandIn::setSink(&sink);
        AudioQueueStandIn::setManualMode(true);
        IAudioDevice* device = IAudioDevice::createInstance(IAudioDevice::getInstanceHolder(), IAudioDevice::DefaultType);
        EXPECT_STREQ(device->getName(), "SoftAudioDevice");
        // Longer than the captured buffers, also at twice the speed.
        EXPECT_TRUE(run("s = createSample('khz') loadSample(s, DIR .. '/snd/khz.wav', false)"
                        " playSample(s, 1, 1, 0, 0, 0) " + script));
        device->update();
        for (int i = 0; i < 20; ++i)
            EXPECT_TRUE(AudioQueueStandIn::playNext(AudioQueueOutput::getQueue()));
        EXPECT_TRUE(run("delete(s) s = nil"));
        // The sink writes its file when the device's queue goes.
        IAudioDevice::getInstanceHolder()->reset();
        AudioQueueStandIn::setSink(nullptr);
        EXPECT_TRUE(sink.written());
        // One channel of the stereo mix: sox's rough frequency counts the samples of all.
        return test::runCommand("sox '" + dir.file(name) + "' -n remix 1 stat 2>&1");
    }
    static double field(const std::string& stat, const std::string& label)
    {
        std::istringstream in(stat);
        for (std::string line; std::getline(in, line);)
            if (line.rfind(label, 0) == 0)
                return std::atof(line.substr(line.find(':') + 1).c_str());
        ADD_FAILURE() << label << " not in " << stat;
        return 0.0;
    }
};
} // namespace

// Volume 0.5 in a group at 0.5 plays at a quarter of the full RMS; pitch 2 doubles the tone.
TEST_F(SoundScriptMixTest, VolumesGroupsAndPitchAsSoxMeasuresThem)
{
    const double full = field(statOf("", "full.wav"), "RMS     amplitude");
    const double quarter =
        field(statOf("setSampleVolume(s, 0.5) setSampleGroup(s, 2) setAudioGroupVolume(2, 0.5)", "quarter.wav"),
              "RMS     amplitude");
    ASSERT_GT(full, 0.01);
    EXPECT_NEAR(quarter / full, 0.25, 0.25 * 0.01);
    const double frequency = field(statOf("setSamplePitch(s, 2)", "pitch.wav"), "Rough   frequency");
    EXPECT_NEAR(frequency, 2000.0, 10.0);
}
