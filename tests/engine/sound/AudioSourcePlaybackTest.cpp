/*
 * Plays AudioSource nodes on the software mixer with no real output and checks which sample
 * starts, when, and at what offset. Every voice the device creates is wrapped in a recorder that
 * notes each play call in a list on the device and passes it on, so a test can read the offset the
 * node asked for. Time moves only through advance, which mixes frames and steps the frame timer by
 * the same amount. The nodes belong to the fixture and must go before the device, because their
 * voices write into its list.
 */
#include "base/audio/AudioDeviceParams.h"
#include "base/audio/IAudioDevice.h"
#include "base/audio/IAudioSource.h"
#include "base/audio/SoftAudioDevice.h"
#include "base/os/FrameTimer.h"
#include "engine/resource/GenericResourceLoader.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/scene/CullingWorld.h"
#include "engine/sound/AudioSource.h"
#include "engine/sound/SampleChunk.h"
#include "tests/base/audio/AudioTestSupport.h"
#include "tests/base/audio/SoftAudioTestSupport.h"
#include "tests/engine/scene/SceneTestSupport.h"
#include "tests/support/SampleCache.h"
#include "tests/support/ServedFolder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// The software mixer does not seek (its voices start at the data's start), so what the
// node asks of a voice is written down on the way through.
struct PlayCall
{
    // 0 stands for endless play, as in the node's own loop count.
    uint32_t loops;
    float offset;
    float delay;
};

// Owns the real voice and stands in for it towards the node. It holds only a reference to the
// device's call list, so it must not outlive the device.
class RecordingVoice : public IAudioSource
{
public:
    RecordingVoice(IAudioSource* voice, std::vector<PlayCall>& calls) : m_voice(voice), m_calls(calls) {}
    void play(uint32_t loops, IAudioSource* after, float volume, float pitch, float offset, float delay) override
    {
        m_calls.push_back({loops, offset, delay});
        // The voice to follow may itself be a recorder, which the mixer did not create, so the
        // voice inside it is passed instead. For null the cast gives null and after goes through
        // unchanged.
        auto* recorded = dynamic_cast<RecordingVoice*>(after);
        m_voice->play(loops, recorded != nullptr ? recorded->m_voice.get() : after, volume, pitch, offset, delay);
    }
    // From here on calls are forwarded untouched, so the state the node sees is the mixer's own.
    bool isPlaying() const override { return m_voice->isPlaying(); }
    uint32_t getPlayPosition() const override { return m_voice->getPlayPosition(); }
    uint32_t getSamplesLeft() const override { return m_voice->getSamplesLeft(); }
    void pause() override { m_voice->pause(); }
    void stop(float hold, float fade) override { m_voice->stop(hold, fade); }
    void resume() override { m_voice->resume(); }
    void setVolume(float v) override { m_voice->setVolume(v); }
    void setPosition(float x, float y, float z) override { m_voice->setPosition(x, y, z); }
    void setVelocity(float x, float y, float z) override { m_voice->setVelocity(x, y, z); }
    void setDirection(float x, float y, float z) override { m_voice->setDirection(x, y, z); }
    void setRange(float inner, float outer) override { m_voice->setRange(inner, outer); }
    void setPitch(float p) override { m_voice->setPitch(p); }
    void setFrequencyFilter(float low, float high) override { m_voice->setFrequencyFilter(low, high); }
    void setReverbEffect(uint32_t e) override { m_voice->setReverbEffect(e); }
    void clearReverbEffect(uint32_t e) override { m_voice->clearReverbEffect(e); }
    void setAudioGroup(uint32_t g) override { m_voice->setAudioGroup(g); }
    bool getDebugText(char* buffer, uint32_t size) const override { return m_voice->getDebugText(buffer, size); }

private:
    std::unique_ptr<IAudioSource> m_voice;
    std::vector<PlayCall>& m_calls;
};

class RecordingSoftDevice : public SoftAudioDevice
{
public:
    IAudioSource* createSource(const AudioSourceDesc& desc) override
    {
        IAudioSource* voice = SoftAudioDevice::createSource(desc);
        // A failed creation stays null; wrapping it would give the node a voice that crashes on
        // its first call.
        return voice != nullptr ? new RecordingVoice(voice, calls) : nullptr;
    }
    // Shared by the voices of all nodes in the order of their play calls, and not emptied between
    // the cases of one test.
    std::vector<PlayCall> calls;
};

// The software device on the kit's manual back end: its clock is the frames the test
// mixes, and the test steps the engine's frame timer by the same time.
class AudioSourcePlaybackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scenetest::sizeCullingWorld();
        // The back end has to be in place before init, so that the device runs on it.
        test::ManualBackEnd::install();
        auto device = std::make_unique<RecordingSoftDevice>();
        // The plain pointer is taken before ownership moves to the instance holder; it stays valid
        // until TearDown resets the holder.
        m_device = device.get();
        ASSERT_TRUE(device->init(AudioDeviceParams()));
        *IAudioDevice::getInstanceHolder() = std::move(device);
        test::serveSampleChunks();
        // One second, and three of 50 ms.
        m_folder.write("second.wav", wave(8000));
        // 400 frames at 8000 Hz last 50 ms.
        for (int i = 0; i < 3; ++i)
            m_folder.write("short" + std::to_string(i) + ".wav", wave(400));
        // The timer only moves forward: each test starts far beyond the last.
        s_clock += 1000000000ull;
        FrameTimer::getInstance().updateAt(1.0f, s_clock);
    }
    void TearDown() override
    {
        // Nodes go first, while the device and its call list still exist. The culling updates they
        // leave queued are run next, and the device is destroyed before the back end beneath it is
        // removed.
        m_nodes.clear();
        CullingWorld::getInstance().processQueuedUpdates();
        ResourceManager::setStreamDevicesSource(nullptr);
        IAudioDevice::getInstanceHolder()->reset();
        test::ManualBackEnd::uninstall();
    }

    // Builds a mono 16-bit file at 8000 Hz, two bytes to a frame: wave(400) holds 800 bytes of
    // data.
    static std::string wave(uint32_t frames)
    {
        return test::riffWave(test::waveChunk("fmt ", test::pcmFormat(1, 8000, 16)) +
                              test::waveChunk("data", std::string(size_t(frames) * 2, '\x20')));
    }

    // The fixture keeps the node, and the returned pointer is good until TearDown even if m_nodes
    // grows. Delays are in seconds, though the node reports what is left of them in milliseconds.
    // Empty weights mean the list is played in order.
    AudioSource* node(const std::vector<std::string>& files, uint32_t loops, const std::vector<float>& weights = {},
                      float delayMin = 0.0f, float delayMax = 0.0f)
    {
        m_nodes.push_back(std::make_unique<AudioSource>("node", files, loops, weights, AudioSource::AudioGroupDefault,
                                                        nullptr, 20.0f, 10.0f, 1.0f, delayMin, delayMax));
        return m_nodes.back().get();
    }

    // Mixes the time on the device and steps the engine's frame timer by it.
    void advance(double milliseconds)
    {
        const auto frames = static_cast<uint32_t>(milliseconds * m_device->getSampleRate() / 1000.0);
        for (uint32_t done = 0; done < frames;) {
            // Mixing goes in blocks of at most 4096 frames; 10000 frames, for example, become
            // 4096, 4096 and 1808.
            const uint32_t step = std::min<uint32_t>(frames - done, 4096);
            test::mixFrames(*m_device, step);
            done += step;
        }
        // The clock counts microseconds, while updateAt takes the step in milliseconds. Mixer and
        // timer must move together, or a request waiting on the timer would drift from what the
        // voices have played.
        s_clock += static_cast<uint64_t>(milliseconds * 1000.0);
        FrameTimer::getInstance().updateAt(static_cast<float>(milliseconds), s_clock);
    }

    // Static because the frame timer is one instance for the whole process: a clock starting over
    // with each test would run backwards.
    static inline uint64_t s_clock = 1000000000000ull;
    // The offset of the voice's last play call.
    float lastOffset() const { return m_device->calls.empty() ? -1.0f : m_device->calls.back().offset; }

    RecordingSoftDevice* m_device = nullptr;
    test::ServedFolder m_folder;
    std::vector<std::unique_ptr<AudioSource>> m_nodes;
};

const std::vector<std::string> shortFiles = {"short0.wav", "short1.wav", "short2.wav"};

// The list samples that start, one per call, until none is active or pending.
std::vector<int32_t> playList(AudioSource& source, int maxSamples, const std::function<void(double)>& advance)
{
    // Needs a step shorter than the samples: at 20 ms a 50 ms sample spans several steps, so no
    // start falls between two looks. The limit of 10000 steps ends the loop if a node never
    // finishes.
    std::vector<int32_t> started;
    source.startPlayback();
    for (int step = 0; step < 10000 && static_cast<int>(started.size()) < maxSamples && source.isPlaying(); ++step) {
        // A sample may follow itself: a start is an active sample after none or an ended one.
        const int32_t before = source.getActiveIndex();
        // Read before updatePlayback, which may replace the active sample. Without it a sample
        // drawn twice in a row would look like one long play, since the index does not change.
        const bool free = before == -1 || !source.getSample(static_cast<uint32_t>(before))->isPlaying();
        source.updatePlayback();
        if (free && source.getActiveIndex() != -1)
            started.push_back(source.getActiveIndex());
        advance(20.0);
    }
    return started;
}
} // namespace

TEST_F(AudioSourcePlaybackTest, EachStoredSampleHasItsVoiceAndTheNodeItsSettings)
{
    AudioSource* source = node(shortFiles, 0);
    ASSERT_EQ(source->getNumSamples(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_NE(source->getSample(i)->getVoice(), nullptr);
        EXPECT_EQ(source->getSample(i)->getOwner(), source);
        EXPECT_FLOAT_EQ(source->getSample(i)->getRange(), 20.0f);
    }
    // A setter on the node has to reach each of its samples, and a new inner range must leave the
    // outer range of 20 alone.
    source->setInnerRange(4.0f);
    source->setVolume(0.25f);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(source->getSample(i)->getInnerRange(), 4.0f);
        EXPECT_FLOAT_EQ(source->getSample(i)->getRange(), 20.0f);
        EXPECT_FLOAT_EQ(source->getSample(i)->getVolume(), 0.25f);
    }
    // The single-file form: no weights, no delays.
    m_nodes.push_back(std::make_unique<AudioSource>("one", "second.wav", 2, AudioSource::AudioGroupGui, nullptr,
                                                    5.0f, 1.0f, 2.0f));
    AudioSource& one = *m_nodes.back();
    ASSERT_EQ(one.getNumSamples(), 1u);
    EXPECT_NE(one.getSample(0)->getVoice(), nullptr);
    EXPECT_EQ(one.getSample(0)->getAudioGroup(), AudioSource::AudioGroupGui);
    EXPECT_EQ(one.getLoops(), 2u);
    EXPECT_FALSE(one.hasProbabilities());
}

TEST_F(AudioSourcePlaybackTest, AListPlaysInOrderAfterARetriggerDelayBeforeEachSample)
{
    // loops counts samples started, not rounds through the list: 2 gives samples 0 and 1 and never
    // reaches the third.
    const struct
    {
        uint32_t loops;
        std::vector<int32_t> started;
    } cases[] = {
        {0, {0, 1, 2, 0, 1, 2, 0}}, // for ever: cut off after seven
        {2, {0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loops);
        // Equal minimum and maximum take the chance out of the delay: 0.1 s is always 100 ms, so
        // after 60 ms exactly 40 remain.
        AudioSource* source = node(shortFiles, c.loops, {}, 0.1f, 0.1f);
        source->startPlayback();
        // Even the first sample waits its delay.
        EXPECT_EQ(source->getPendingIndex(), 0);
        EXPECT_EQ(source->getActiveIndex(), -1);
        EXPECT_NEAR(source->getRetriggerDelayLeft(), 100.0, 0.01);
        EXPECT_TRUE(source->isPlaying());
        advance(60.0);
        source->updatePlayback();
        EXPECT_EQ(source->getActiveIndex(), -1);
        EXPECT_NEAR(source->getRetriggerDelayLeft(), 40.0, 0.01);
        // Stopping drops the pending sample, so the run through playList below begins at the head
        // of the list again.
        source->stopPlayback();
        EXPECT_FALSE(source->isPlaying());
        EXPECT_EQ(source->getPendingIndex(), -1);

        // The endless list is cut at the seven expected starts. The finite one may go up to 10,
        // well above its 2, so a start too many would show.
        const int most = c.loops == 0 ? static_cast<int>(c.started.size()) : 10;
        const auto started = playList(*source, most, [this](double ms) { advance(ms); });
        EXPECT_EQ(started, c.started);
        if (c.loops != 0) {
            EXPECT_FALSE(source->isPlaying());
            EXPECT_EQ(source->getActiveIndex(), -1);
            EXPECT_EQ(source->getPendingIndex(), -1);
        }
    }
}

TEST_F(AudioSourcePlaybackTest, ANodeWithoutFilesDoesNothingAndStillEntersTheGrid)
{
    TransformGroup scene("scene");
    scenetest::ScopedSceneRoot root(&scene);
    // The single weight has no file to belong to, so the node must not report probabilities.
    auto* source = new AudioSource("empty", std::vector<std::string>{}, 0, {1.0f}, AudioSource::AudioGroupDefault,
                                   nullptr, 10.0f, 10.0f, 1.0f, 1.0f, 2.0f);
    scene.insertChild(source, Node::InvalidIndex);
    EXPECT_EQ(source->getNumSamples(), 0u);
    EXPECT_FALSE(source->hasProbabilities());
    EXPECT_EQ(source->getCurrentSample(), nullptr);
    source->startPlayback();
    source->updatePlayback();
    EXPECT_FALSE(source->isPlaying());
    source->stopPlayback();
    EXPECT_FALSE(source->isPlaying());
    // The grid is changed through queued updates, so the state is looked at only after they have
    // run.
    CullingWorld::getInstance().processQueuedUpdates();
    EXPECT_TRUE(source->hasState(ScenegraphNode::InCullingGrid));
}

TEST_F(AudioSourcePlaybackTest, OutOfEarshotALoopingSampleTicksOnOrStartsAgain)
{
    // The sample lasts 1000 ms and stays out of earshot for 2500. If it ticks on, it has gone
    // round twice and is 500 ms into its third pass; if not, it starts at 0.
    const struct
    {
        bool tickInaudible;
        float offset; // ms into the sample on return
    } cases[] = {{true, 500.0f}, {false, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tickInaudible);
        AudioSource* source = node({"second.wav"}, 0);
        source->setTickInaudible(c.tickInaudible);
        AudioSource::AudioSourceSample& sample = *source->getSample(0);
        source->startPlayback();
        EXPECT_TRUE(sample.isAudible());
        EXPECT_TRUE(source->isPlaying());
        // Here startPlayback and stopPlayback play the part of the node coming into earshot and
        // leaving it. With no time passed in between, the whole offset on return comes from the
        // absence.
        source->stopPlayback(); // gone at its very start
        EXPECT_FALSE(sample.isAudible());
        EXPECT_FALSE(source->isPlaying());
        advance(2500.0);
        source->startPlayback();
        EXPECT_TRUE(source->isPlaying());
        EXPECT_NEAR(lastOffset(), c.offset, 1.0f);
        EXPECT_EQ(m_device->calls.back().loops, 0u);
        source->stopPlayback();
    }
}

TEST_F(AudioSourcePlaybackTest, APlayRequestOutOfEarshotStartsWhereItWouldBeByNow)
{
    // The request is for three loops of 1000 ms, 3000 in all. After 1500 ms one loop is done and
    // the second is 500 ms in, which leaves 2 loops. After 3500 ms the request is over, and
    // autoPlay decides between the node's own loop and silence.
    const struct
    {
        double away;     // ms out of earshot after the request
        bool autoPlay;
        int32_t loops;   // loops left once audible; -1 the request is over
        bool playing;
        float offset;
    } cases[] = {
        {1500.0, true, 2, true, 500.0f},
        {1500.0, false, 2, true, 500.0f},
        {3500.0, true, -1, true, 0.0f},  // the node's own loop from the start
        {3500.0, false, -1, false, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.away << " " << c.autoPlay);
        AudioSource* source = node({"second.wav"}, 0);
        AudioSource::AudioSourceSample& sample = *source->getSample(0);
        if (!c.autoPlay)
            source->setAutoPlay(false);
        // Only the cases without auto-play are tested here; with it the expression is false
        // whatever the state.
        EXPECT_FALSE(source->hasState(AudioSource::Active) && !c.autoPlay);
        EXPECT_TRUE(sample.play(3, nullptr, 1.0f, 0.0f, 0.0f));
        EXPECT_TRUE(source->hasState(AudioSource::Active)); // back into the grid
        EXPECT_TRUE(sample.isPlaying());
        // The sample counts as playing while its voice is silent: out of earshot the request
        // exists only as elapsed time.
        EXPECT_EQ(sample.getVoice()->isPlaying(), false);
        advance(c.away);
        EXPECT_EQ(sample.isPlaying(), c.away < 3000.0);
        source->startPlayback();
        EXPECT_EQ(sample.getRequestedLoops(), c.loops);
        EXPECT_EQ(sample.getVoice()->isPlaying(), c.playing);
        // In the silent case no new play call was made, so lastOffset would still give the one
        // from the case before.
        if (c.playing) {
            EXPECT_NEAR(lastOffset(), c.offset, 1.0f);
        }
        source->stopPlayback();
    }
}

TEST_F(AudioSourcePlaybackTest, AWaitingEndlessRequestReportsItsPositionAndPlays)
{
    AudioSource* source = node({"second.wav"}, 0);
    source->setAutoPlay(false);
    AudioSource::AudioSourceSample& sample = *source->getSample(0);
    EXPECT_FALSE(source->isPlaying());
    EXPECT_EQ(sample.getPlayOffset(), 0.0f);
    // The last two arguments are the offset, 200 ms, and the delay, 300 ms.
    sample.play(0, nullptr, 1.0f, 200.0f, 300.0f);
    EXPECT_TRUE(source->isPlaying());
    EXPECT_FLOAT_EQ(sample.getPlayOffset(), 200.0f); // still in its delay
    advance(1000.0);
    EXPECT_TRUE(source->isPlaying());
    // The delay takes 300 of the 1000 ms and the other 700 are played: 200 + 700 = 900, still
    // inside the first pass.
    EXPECT_NEAR(sample.getPlayOffset(), 900.0f, 0.5f);
    // An endless request has no end to count towards, so its time left is 0 even while it plays.
    EXPECT_EQ(sample.getPlayTimeLeft(), 0.0f);
    // A finite request ends at loops x duration.
    sample.play(2, nullptr, 1.0f, 0.0f, 0.0f);
    advance(1500.0);
    // Two loops last 2000 ms, so 500 remain after 1500. The 600 ms that follow bring the total to
    // 2100, past the end.
    EXPECT_NEAR(sample.getPlayTimeLeft(), 500.0f, 0.5f);
    EXPECT_TRUE(sample.isPlaying());
    advance(600.0);
    EXPECT_FALSE(sample.isPlaying());
    // Stopping forgets the request, and without auto-play the node leaves the grid.
    sample.play(0, nullptr, 1.0f, 0.0f, 0.0f);
    EXPECT_TRUE(sample.stop(0.0f, 0.0f));
    EXPECT_FALSE(sample.isPlaying());
    // Active is what play had set to bring the node back into the grid; without auto-play nothing
    // else keeps it there.
    EXPECT_FALSE(source->hasState(AudioSource::Active));
    // Tick-inaudible off: a waiting request holds no time and does not count as playing.
    source->setTickInaudible(false);
    sample.play(0, nullptr, 1.0f, 0.0f, 0.0f);
    EXPECT_FALSE(sample.isPlaying());
}

// The weighted draw, checked against the C library's own rand through python3.
TEST_F(AudioSourcePlaybackTest, TheWeightedDrawFollowsTheCLibrarysRand)
{
    if (!test::haveTool("python3"))
        GTEST_SKIP() << "python3 is needed";
    constexpr int Count = 50;
    // f rounds each step to single precision, as float arithmetic would, so a draw close to a
    // boundary falls on the same side. The weights add up to 1, 3 and 6, and the first sum not
    // below r wins: r = 2.5 picks index 1. The extra draw(0.0, 0.0) uses up one more rand per
    // sample, for the node's delay range of 0 to 0; without it the two sequences would part after
    // the first pick.
    const std::string script =
        "import ctypes, ctypes.util, struct\n"
        "libc = ctypes.CDLL(ctypes.util.find_library('c'))\n"
        "f = lambda x: struct.unpack('f', struct.pack('f', x))[0]\n"
        "draw = lambda lo, hi: f(lo + f(f(hi - lo) * f(f(libc.rand()) * 2.0 ** -31)))\n"
        "libc.srand(7)\n"
        "w = [1.0, 2.0, 3.0]\n"
        "out = []\n"
        "for i in range(" + std::to_string(Count) + "):\n"
        "    r = draw(0.0, f(sum(w)))\n"
        "    s = 0.0\n"
        "    pick = len(w) - 1\n"
        "    for j, x in enumerate(w):\n"
        "        s = f(s + x)\n"
        "        if s >= r:\n"
        "            pick = j\n"
        "            break\n"
        "    out.append(str(pick))\n"
        "    draw(0.0, 0.0)\n"
        "print(' '.join(out))\n";
    m_folder.write("draw.py", script);
    int code = 0;
    std::istringstream reference(test::runCommand("python3 '" + m_folder.file("draw.py") + "'", &code));
    // A script that fails or prints too few picks stops the test here, before it could pass for a
    // wrong draw by the node.
    ASSERT_EQ(code, 0);
    std::vector<int32_t> expected;
    for (int32_t pick; reference >> pick;)
        expected.push_back(pick);
    ASSERT_EQ(expected.size(), static_cast<size_t>(Count));

    AudioSource* source = node(shortFiles, 0, {1.0f, 2.0f, 3.0f});
    ASSERT_TRUE(source->hasProbabilities());
    // Same seed as the script, set right before playback: any other use of rand in between would
    // shift all the picks that follow.
    srand(7);
    const auto started = playList(*source, Count, [this](double ms) { advance(ms); });
    EXPECT_EQ(started, expected);
}
