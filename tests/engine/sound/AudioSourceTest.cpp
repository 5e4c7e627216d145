#include "engine/scene/CullingWorld.h"
#include "engine/scene/LODTransformGroup.h"
#include "engine/sound/AudioSource.h"

#include "tests/engine/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace scenetest;

namespace
{
// A source without files: the culling part does not need samples.
AudioSource* makeSource(const char* name, float range)
{
    return new AudioSource(name, {}, 0, {}, AudioSource::AudioGroupDefault, nullptr, range, range, 1.0f, 0.0f, 0.0f);
}

class AudioCulling : public ::testing::Test
{
protected:
    void SetUp() override { sizeCullingWorld(); }
    void TearDown() override { world.processQueuedUpdates(); }

    uint32_t heard(const Vector3& listener)
    {
        return world.getAudioSourceGrid().queryEntitiesAtPoint(listener, results, 4, 1.0f, 0.0f);
    }

    CullingWorld& world = CullingWorld::getInstance();
    CullingGrid2D::QueryResult results[4];
};
} // namespace

TEST_F(AudioCulling, AnActiveVisibleSourceIsFoundAroundItsPosition)
{
    TransformGroup scene("scene");
    ScopedSceneRoot root(&scene);
    auto* source = makeSource("birds", 25);
    EXPECT_TRUE(source->isOfClass(EntityClassId::AudioSource));
    EXPECT_TRUE(source->hasState(AudioSource::Active | AudioSource::AutoPlay | AudioSource::TickInaudible));
    scene.insertChild(source, Node::InvalidIndex);
    source->setTranslation(Vector3(200, 0, 200));
    EXPECT_EQ(world.getNumQueuedAudioSources(), 1u);
    world.processQueuedUpdates();
    EXPECT_EQ(world.getNumQueuedAudioSources(), 0u);
    EXPECT_TRUE(source->hasState(ScenegraphNode::InCullingGrid));
    ASSERT_EQ(heard(Vector3(210, 0, 210)), 1u);
    EXPECT_EQ(results[0].handle, static_cast<CullingGrid2D::CullingEntity*>(source));
    EXPECT_EQ(heard(Vector3(230, 0, 200)), 0u);

    // A wider range is heard further away once refreshed.
    source->setRange(40);
    world.processQueuedUpdates();
    EXPECT_EQ(heard(Vector3(230, 0, 200)), 1u);

    // Inactive, it leaves the grid; destroyed while queued, it leaves the queue.
    source->setActive(false);
    world.processQueuedUpdates();
    EXPECT_FALSE(source->hasState(ScenegraphNode::InCullingGrid));
    EXPECT_EQ(heard(Vector3(210, 0, 210)), 0u);
    source->setActive(true);
    EXPECT_EQ(world.getNumQueuedAudioSources(), 1u);
    delete source;
    EXPECT_EQ(world.getNumQueuedAudioSources(), 0u);
}

TEST_F(AudioCulling, ASourceUnderAnLodGroupCarriesTheGroupsBand)
{
    TransformGroup scene("scene");
    ScopedSceneRoot root(&scene);
    const float distances[2] = {0, 50};
    auto* lod = new LODTransformGroup("lod", distances, 2, false);
    scene.insertChild(lod, Node::InvalidIndex);
    lod->setTranslation(Vector3(-100, 0, -100));
    addChild(*lod, "near");
    TransformGroup* far = addChild(*lod, "far");
    auto* source = makeSource("far source", 10);
    far->insertChild(source, Node::InvalidIndex);
    world.processQueuedUpdates();
    const CullingGrid2D::Entry* entry = world.getAudioSourceGrid().findEntry(source);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->refPoint, Vector3(-100, 0, -100));
    EXPECT_EQ(entry->minDistance, 50.0f);
    EXPECT_EQ(entry->maxDistance, RawTransformGroup::DefaultClipDistance);
    EXPECT_EQ(entry->extra, 0.0f);
    // The source goes with its group, and its entry with it.
    delete lod;
    EXPECT_EQ(countEntries(world.getAudioSourceGrid()), 0u);
}

// Scene files build their audio sources on the streaming thread while the main thread
// refreshes the culling world: installing the refresh hook must not race with it.
TEST(AudioSourceThreads, SourcesBuiltOnWorkersWhileTheWorldRefreshes)
{
    std::atomic<bool> done{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([] {
            for (int i = 0; i < 200; ++i) {
                TransformGroup tree("tree");
                tree.insertChild(makeSource("source", 5), Node::InvalidIndex);
            }
        });
    std::thread refresher([&] {
        while (!done.load())
            CullingWorld::getInstance().processQueuedUpdates();
    });
    for (std::thread& w : workers)
        w.join();
    done = true;
    refresher.join();
    EXPECT_EQ(CullingWorld::getInstance().getNumQueuedAudioSources(), 0u);
}

TEST_F(AudioCulling, RangesAndAutoPlayRequestOnlyTheUpdatesTheGridNeeds)
{
    TransformGroup scene("scene");
    ScopedSceneRoot root(&scene);
    auto* source = makeSource("wind", 10);
    scene.insertChild(source, Node::InvalidIndex);
    world.processQueuedUpdates();
    ASSERT_TRUE(source->hasState(ScenegraphNode::InCullingGrid));

    // The inner range leaves the culling sphere alone; the range moves it.
    source->setInnerRange(3);
    EXPECT_EQ(world.getNumQueuedAudioSources(), 0u);
    EXPECT_FALSE(source->hasState(ScenegraphNode::WorldBoundsDirty));
    source->setRange(30);
    EXPECT_EQ(world.getNumQueuedAudioSources(), 1u);
    EXPECT_TRUE(source->hasState(ScenegraphNode::WorldBoundsDirty));
    world.processQueuedUpdates();
    EXPECT_EQ(source->getCullingSphere().getRadius(), 30.0f);
    EXPECT_EQ(heard(Vector3(25, 0, 0)), 1u);

    // Without auto-play and with nothing playing the node is inactive and leaves the grid
    // at its next update; auto-play brings it back.
    source->setAutoPlay(false);
    EXPECT_FALSE(source->hasState(AudioSource::Active));
    EXPECT_TRUE(source->hasState(ScenegraphNode::InCullingGrid));
    world.processQueuedUpdates();
    EXPECT_FALSE(source->hasState(ScenegraphNode::InCullingGrid));
    source->setAutoPlay(true);
    world.processQueuedUpdates();
    EXPECT_TRUE(source->hasState(ScenegraphNode::InCullingGrid));
}
