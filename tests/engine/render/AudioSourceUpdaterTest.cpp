#include "engine/render/AudioSourceUpdater.h"

#include "base/audio/IAudioDevice.h"
#include "base/audio/IAudioSource.h"
#include "engine/resource/GenericResourceLoader.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/sound/SampleChunk.h"
#include "tests/base/audio/AudioTestSupport.h"
#include "tests/support/ServedFolder.h"

#include "engine/render/DebugRenderer.h"
#include "engine/render/RenderContext.h"
#include "engine/scene/CullingWorld.h"
#include "engine/sound/AudioSource.h"

#include "tests/engine/scene/SceneTestSupport.h"
#include "tests/support/SampleCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <memory>
#include <string>
#include <vector>

using namespace scenetest;

namespace
{
// Sources with a one-second WAVE file on the silent device, whose voices play until stopped.
class AudioSourceUpdaterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sizeCullingWorld();
        IAudioDevice::createInstance(IAudioDevice::getInstanceHolder(), 1);
        test::serveSampleChunks();
        m_folder.write("a.wav", test::riffWave(test::waveChunk("fmt ", test::pcmFormat(1, 8000, 16)) +
                                               test::waveChunk("data", std::string(16000, '\x10'))));
    }
    void TearDown() override
    {
        world.processQueuedUpdates();
        // The voices go before their device.
        while (scene.getNumChildren() != 0)
            delete scene.getChild(0);
        ResourceManager::setStreamDevicesSource(nullptr);
        IAudioDevice::getInstanceHolder()->reset();
    }

    // A source in the scene at the position; its culling entry is made at once.
    AudioSource* source(const Vector3& position, float range, bool autoPlay = true)
    {
        auto* node = new AudioSource(("source" + std::to_string(scene.getNumChildren())).c_str(), {"a.wav"}, 0, {},
                                     AudioSource::AudioGroupDefault, nullptr, range, range, 1.0f, 0.0f, 0.0f);
        node->setAutoPlay(autoPlay);
        scene.insertChild(node, Node::InvalidIndex);
        node->setTranslation(position);
        world.processQueuedUpdates();
        return node;
    }
    void frame(const Vector3& listener, float milliseconds = 16.7f)
    {
        world.processQueuedUpdates();
        context.cameraPosition = listener;
        updater.update(milliseconds);
    }

    test::ServedFolder m_folder;
    CullingWorld& world = CullingWorld::getInstance();
    TransformGroup scene{"scene"};
    ScopedSceneRoot root{&scene};
    DebugRenderer debug{nullptr};
    RenderContext context{nullptr, nullptr, &debug};
    AudioSourceUpdater updater{&context};
};
} // namespace

TEST_F(AudioSourceUpdaterTest, ASourceStartsInRangeAndStopsTheFrameItLeaves)
{
    AudioSource* birds = source(Vector3(200, 0, 200), 25);
    frame(Vector3(0, 0, 0));
    EXPECT_FALSE(birds->isPlaying());
    EXPECT_TRUE(updater.getActiveSources().empty());

    frame(Vector3(210, 0, 210));
    EXPECT_TRUE(birds->isPlaying());
    ASSERT_EQ(updater.getActiveSources().size(), 1u);
    EXPECT_EQ(updater.getActiveSources()[0].id, birds->getId());
    EXPECT_EQ(birds->getCurrentSample()->getPosition().x, 200.0f);
    EXPECT_EQ(birds->getCurrentSample()->getVelocity().x, 0.0f);

    frame(Vector3(300, 0, 300));
    EXPECT_FALSE(birds->isPlaying());
    EXPECT_TRUE(updater.getActiveSources().empty());

    // A deleted source drops out of the list.
    frame(Vector3(210, 0, 210));
    ASSERT_EQ(updater.getActiveSources().size(), 1u);
    delete birds;
    frame(Vector3(210, 0, 210));
    EXPECT_TRUE(updater.getActiveSources().empty());
}

TEST_F(AudioSourceUpdaterTest, ASourceNeitherAutoPlayingNorPlayingIsNotStarted)
{
    // Without auto-play and not playing, a node is inactive and leaves the grid.
    AudioSource* quiet = source(Vector3(0, 0, 0), 25, false);
    EXPECT_FALSE(quiet->hasState(AudioSource::Active));
    EXPECT_FALSE(quiet->hasState(ScenegraphNode::InCullingGrid));
    // A play request brings one back into the grid; without tick-inaudible a request made
    // out of earshot does not count as playing, so the pass takes its active bit again.
    AudioSource* stray = source(Vector3(2, 0, 0), 25, false);
    stray->setTickInaudible(false);
    stray->getSample(0)->play(1, nullptr, 1.0f, 0.0f, 0.0f);
    EXPECT_TRUE(stray->hasState(AudioSource::Active));
    AudioSource* loud = source(Vector3(5, 0, 0), 25, true);
    frame(Vector3(1, 0, 0));
    EXPECT_FALSE(quiet->isPlaying());
    EXPECT_FALSE(stray->isPlaying());
    EXPECT_TRUE(loud->isPlaying());
    ASSERT_EQ(updater.getActiveSources().size(), 1u);
    EXPECT_EQ(updater.getActiveSources()[0].id, loud->getId());
    EXPECT_FALSE(quiet->isHandled());
    EXPECT_TRUE(stray->isHandled());
    EXPECT_FALSE(stray->hasState(AudioSource::Active));
    world.processQueuedUpdates();
    EXPECT_FALSE(stray->hasState(ScenegraphNode::InCullingGrid));

    // A listed source that stops playing and loses auto-play leaves the list, and its
    // pending culling update is handed to the culling world.
    loud->setAutoPlay(false);
    loud->stopPlayback();
    frame(Vector3(1, 0, 0));
    EXPECT_TRUE(updater.getActiveSources().empty());
    EXPECT_FALSE(loud->hasState(AudioSource::Active));
    EXPECT_EQ(world.getNumQueuedAudioSources(), 1u);
}

TEST_F(AudioSourceUpdaterTest, OfSeventyInRangeSixtyFourAreHandled)
{
    std::vector<AudioSource*> sources;
    for (int i = 0; i < 70; ++i)
        sources.push_back(source(Vector3(static_cast<float>(i % 10), 0, static_cast<float>(i / 10)), 50));
    frame(Vector3(5, 0, 5));
    EXPECT_EQ(updater.getActiveSources().size(), AudioSourceUpdater::Capacity);
    uint32_t playing = 0;
    for (const AudioSource* s : sources)
        playing += s->isPlaying() ? 1 : 0;
    EXPECT_EQ(playing, 64u);
}

// A listener walking through a grid of 200 nodes of every kind: the pass hears exactly the
// registered nodes whose range holds it and that play or auto-play, 64 at the most; a node
// that neither plays nor auto-plays is dropped from the grid; samples sit at their node and
// move with it, from rest on entry.
TEST_F(AudioSourceUpdaterTest, AListenerWalkingThroughTwoHundredNodesHearsTheRightOnes)
{
    enum Kind
    {
        Plain,     // auto-play
        Hidden,    // invisible: never in the grid
        Stray,     // a play request without tick-inaudible: neither plays nor auto-plays
        Requested, // no auto-play, an endless request
        Moving,    // auto-play, moving along x
    };
    constexpr float Speed = 0.01f; // units per ms
    constexpr float FrameMs = 16.7f;
    struct Entry
    {
        AudioSource* node;
        Kind kind;
        bool wasAudible = false;
        int velocityTicks = 0; // velocity updates while audible
    };
    std::vector<Entry> entries;
    for (int k = 0; k < 200; ++k) {
        const Kind kind = k % 7 == 3 ? Hidden : k % 7 == 5 ? Stray : k % 7 == 6 ? Requested : k % 11 == 0 ? Moving : Plain;
        AudioSource* node = source(Vector3(static_cast<float>(k % 20) * 10.0f, 0, static_cast<float>(k / 20) * 10.0f),
                                   k % 3 != 0 ? 90.0f : 12.0f, kind != Stray && kind != Requested);
        if (kind == Hidden)
            node->setVisibility(false);
        if (kind == Stray)
            node->setTickInaudible(false);
        if (kind == Stray || kind == Requested)
            node->getSample(0)->play(0, nullptr, 1.0f, 0.0f, 0.0f);
        entries.push_back({node, kind});
    }
    world.processQueuedUpdates();

    size_t crowdedFrames = 0;
    size_t exactFrames = 0;
    for (int f = 0; f < 300; ++f) {
        SCOPED_TRACE(f);
        // Across the grid and back on a slant, from outside it.
        const float t = static_cast<float>(f);
        const Vector3 listener(f < 150 ? -60.37f + 1.9f * t : 224.63f - 1.9f * (t - 150.0f), 0.0f, 5.13f + 0.41f * t);
        for (Entry& e : entries)
            if (e.kind == Moving)
                e.node->setTranslation(e.node->getTranslation() + Vector3(Speed * FrameMs, 0, 0));
        world.processQueuedUpdates();

        std::set<uint32_t> expected;
        std::vector<Entry*> strays;
        for (Entry& e : entries) {
            if (!e.node->hasState(ScenegraphNode::InCullingGrid))
                continue;
            const Vector3 d = e.node->getTranslation() - listener;
            if (std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) >= e.node->getRange())
                continue;
            if (e.kind == Stray)
                strays.push_back(&e);
            else
                expected.insert(e.node->getId());
        }
        const float sinceVelocity = updater.getTimeSinceVelocity();
        frame(listener, FrameMs);
        const bool velocityTick = updater.getTimeSinceVelocity() < sinceVelocity;

        std::set<uint32_t> heard;
        for (const AudioSourceUpdater::ActiveAudioSource& a : updater.getActiveSources())
            heard.insert(a.id);
        ASSERT_LE(heard.size(), AudioSourceUpdater::Capacity);
        if (expected.size() + strays.size() <= AudioSourceUpdater::Capacity) {
            ++exactFrames;
            EXPECT_EQ(heard, expected);
            for (Entry* e : strays)
                EXPECT_FALSE(e->node->hasState(AudioSource::Active)) << e->node->getName();
        } else {
            ++crowdedFrames;
            // The strays among the 64 take places the others do not get.
            EXPECT_GE(heard.size() + strays.size(), AudioSourceUpdater::Capacity);
            EXPECT_TRUE(std::includes(expected.begin(), expected.end(), heard.begin(), heard.end()));
        }

        for (Entry& e : entries) {
            SCOPED_TRACE(e.node->getName());
            const bool audible = heard.count(e.node->getId()) != 0;
            const AudioSource::AudioSourceSample& sample = *e.node->getSample(0);
            EXPECT_EQ(sample.isAudible(), audible);
            EXPECT_EQ(sample.getVoice()->isPlaying(), audible);
            if (e.kind == Hidden || e.kind == Stray) {
                EXPECT_FALSE(audible);
            }
            if (!audible) {
                e.wasAudible = false;
                e.velocityTicks = 0;
                continue;
            }
            EXPECT_EQ(sample.getPosition(), e.node->getTranslation());
            const float vx = sample.getVelocity().x;
            EXPECT_EQ(sample.getVelocity().y, 0.0f);
            EXPECT_EQ(sample.getVelocity().z, 0.0f);
            if (!e.wasAudible) {
                EXPECT_EQ(vx, 0.0f); // at rest on entry
            } else if (velocityTick) {
                ++e.velocityTicks;
            }
            const float speed = e.kind == Moving ? Speed : 0.0f;
            // Never faster than the node moves; once a whole interval lies behind the
            // first update, its speed.
            EXPECT_LE(vx, speed * 1.0001f);
            EXPECT_GE(vx, 0.0f);
            if (e.velocityTicks >= 2) {
                EXPECT_NEAR(vx, speed, speed * 1e-3f);
            }
            e.wasAudible = true;
        }
    }
    // The walk met both a crowd beyond the pass's capacity and open ground.
    EXPECT_GT(crowdedFrames, 10u);
    EXPECT_GT(exactFrames, 100u);
    // Every stray the listener came near left the grid.
    world.processQueuedUpdates();
    for (const Entry& e : entries)
        if (e.kind == Stray && !e.node->hasState(AudioSource::Active)) {
            EXPECT_FALSE(e.node->hasState(ScenegraphNode::InCullingGrid)) << e.node->getName();
        }
}

TEST_F(AudioSourceUpdaterTest, VelocityUpdatesEverySixthFrameOverTheWholeInterval)
{
    AudioSource* car = source(Vector3(0, 0, 0), 100);
    frame(Vector3(0, 0, 0)); // listed at x 0
    const Sample* sample = car->getCurrentSample();
    ASSERT_NE(sample, nullptr);
    for (int f = 2; f <= 12; ++f) {
        car->setTranslation(Vector3(static_cast<float>(f - 1), 0, 0)); // one unit a frame
        frame(Vector3(0, 0, 0));
        SCOPED_TRACE(f);
        EXPECT_EQ(sample->getPosition().x, static_cast<float>(f - 1));
        if (f == 6) {
            // 6 x 16.7 = 100.2 ms since the start: five units since the entry was made.
            EXPECT_NEAR(sample->getVelocity().x, 5.0f / 100.2f, 1e-5f);
        } else if (f == 12) {
            EXPECT_NEAR(sample->getVelocity().x, 6.0f / 100.2f, 1e-5f);
        } else if (f > 6) {
            EXPECT_NEAR(sample->getVelocity().x, 5.0f / 100.2f, 1e-5f);
        } else {
            EXPECT_EQ(sample->getVelocity().x, 0.0f);
        }
    }
    EXPECT_FLOAT_EQ(updater.getActiveSources()[0].position.x, 11.0f);
}

TEST_F(AudioSourceUpdaterTest, TheDebugViewDrawsTheRangesOfListedSources)
{
    source(Vector3(0, 0, 0), 2.0f);
    frame(Vector3(0, 0, 0));
    EXPECT_TRUE(debug.getDepthTestedSet().lines.empty()); // debug drawing is off
    context.debugDraw = 1;
    debug.setCategoryMask(AudioSourceUpdater::DebugCategory);
    frame(Vector3(0, 0, 0));
    // One sphere of 16 segments (radius 2), three circles: the inner range equals the range.
    EXPECT_EQ(debug.getDepthTestedSet().lines.size(), 3u * 16u * 14u);
    EXPECT_EQ(debug.getDepthTestedSet().points.size(), 7u);
}

TEST(DebugAudioSourceTest, ASecondFainterSphereOnlyForADifferentInnerRange)
{
    const struct
    {
        float inner;
        float outer;
        size_t lines;
    } cases[] = {
        {2.0f, 2.0f, 3 * 16},          // equal: one sphere
        {1.0f, 2.0f, 3 * 16 + 3 * 8},  // the inner sphere gets the least 8 segments
        {0.001f, 2.0f, 3 * 16},        // too small for its own sphere
        {0.0f, 0.0f, 3 * 8},           // NaN-free least count for a zero range
    };
    const float color[3] = {0.2f, 0.4f, 1.0f};
    for (const auto& c : cases) {
        DebugRenderer debug(nullptr);
        debug.setCategoryMask(4);
        Matrix44 world;
        world.m[12] = 3.0f;
        debug.addAudioSource(world, color, 4, c.inner, c.outer);
        const auto& set = debug.getDepthTestedSet();
        ASSERT_EQ(set.lines.size(), c.lines * 14) << c.inner << " " << c.outer;
        ASSERT_EQ(set.points.size(), 7u);
        EXPECT_EQ(set.points[0], 3.0f);
        EXPECT_EQ(set.points[6], 0.95f); // alpha
        if (c.lines > 3 * 16) {
            const float* inner = set.lines.data() + 3 * 16 * 14;
            EXPECT_FLOAT_EQ(inner[3], 0.2f * 0.7f);
            EXPECT_FLOAT_EQ(inner[6], 0.95f * 0.35f);
        }
    }
    DebugRenderer off(nullptr);
    const float color2[3] = {1, 1, 1};
    off.addAudioSource(Matrix44(), color2, 4, 1.0f, 2.0f);
    EXPECT_TRUE(off.getDepthTestedSet().points.empty());
    // A NaN radius draws the least 8 segments and a huge one the most, 128; a NaN inner
    // range draws no second sphere.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        float inner;
        float outer;
        size_t segments;
    } clamped[] = {{nan, 1e30f, 3 * 128}, {1e30f, nan, 3 * 8 + 3 * 128}};
    for (const auto& c : clamped) {
        DebugRenderer clamp(nullptr);
        clamp.setCategoryMask(4);
        clamp.addAudioSource(Matrix44(), color2, 4, c.inner, c.outer);
        EXPECT_EQ(clamp.getDepthTestedSet().lines.size(), c.segments * 14u) << c.inner << " " << c.outer;
    }
}
