/*
 * Drives two singletons through their public calls: the culling world with its refresh queues and
 * three grids, and the manager that updates registered objects. The queue test installs a callback
 * that logs node names, so the processing order can be compared as a list. The singletons outlive
 * a test, so callbacks, grid entities and registered objects are taken out again before the locals
 * behind them go away.
 */
#include "engine/scene/CullingWorld.h"
#include "engine/scene/LightSource.h"
#include "engine/scene/UpdateableRenderedManager.h"

#include "SceneTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace scenetest;

namespace
{
// The callback receives just the node, so its log has to be reachable from file scope. The test
// clears it before queueing.
std::vector<std::string> g_refreshed;

void recordRefresh(RawTransformGroup* node) { g_refreshed.push_back(node->getName()); }

// Counts its updates and, once, adds or removes another object while it is updated.
class Recorder : public UpdateableRendered
{
public:
    explicit Recorder(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}
    void updateRendered(RenderContext*, RenderStats*, float time) override
    {
        m_log.push_back(m_name + "@" + std::to_string(static_cast<int>(time)));
        // The exchange nulls the pointer before the manager is called, so the object is added once
        // even though this recorder is updated again in later passes.
        if (addOnUpdate != nullptr)
            UpdateableRenderedManager::getInstance().add(std::exchange(addOnUpdate, nullptr));
        if (removeOnUpdate != nullptr)
            UpdateableRenderedManager::getInstance().remove(std::exchange(removeOnUpdate, nullptr));
    }
    UpdateableRendered* addOnUpdate = nullptr;
    UpdateableRendered* removeOnUpdate = nullptr;

private:
    std::string m_name;
    // Recorders share one log, which shows the order across objects. The log must outlive them.
    std::vector<std::string>& m_log;
};
} // namespace

// Shapes are refreshed before audio sources, whatever the order of queueing. Removing a from the
// audio queue a, c, d puts d into its slot and leaves d, c, hence the result b, s, d, c.
TEST(CullingWorld, QueuesRefreshInOrderAndEmpty)
{
    CullingWorld& world = CullingWorld::getInstance();
    world.setShapeRefresh(recordRefresh);
    world.setAudioSourceRefresh(recordRefresh);
    TransformGroup a("a"), b("b"), c("c"), d("d"), s("s");
    g_refreshed.clear();
    world.queueAudioSourceUpdate(&a);
    world.queueShapeUpdate(&b);
    world.queueAudioSourceUpdate(&c);
    world.queueAudioSourceUpdate(&d);
    world.queueShapeUpdate(&s);
    // The first occurrence gives way to the last node.
    world.unqueueAudioSource(&a);
    world.unqueueAudioSource(&s); // not in this queue
    EXPECT_EQ(world.getNumQueuedAudioSources(), 2u);
    EXPECT_EQ(world.getNumQueuedShapes(), 2u);
    world.processQueuedUpdates();
    EXPECT_EQ(g_refreshed, (std::vector<std::string>{"b", "s", "d", "c"}));
    EXPECT_EQ(world.getNumQueuedAudioSources(), 0u);
    EXPECT_EQ(world.getNumQueuedShapes(), 0u);
    world.setShapeRefresh(nullptr);
    world.setAudioSourceRefresh(nullptr);
}

TEST(CullingWorld, SizesItsThreeGrids)
{
    CullingWorld& world = CullingWorld::getInstance();
    // The sizes come in the order audio, light, shape, followed by the minimum and the maximum
    // corner. Three different sizes expose a mix-up between grids.
    world.setWorldProperties(16, 32, 64, -1025, -100, -1025, 1025, 400, 1025);
    EXPECT_EQ(world.getAudioSourceGrid().getSize(), 16u);
    EXPECT_EQ(world.getLightGrid().getSize(), 32u);
    EXPECT_EQ(world.getShapeGrid().getSize(), 64u);
    EXPECT_EQ(world.getShapeGrid().getMinY(), -100.0f);
    EXPECT_EQ(world.getShapeGrid().getMaxY(), 400.0f);
    EXPECT_EQ(world.getLightGrid().getMaxX(), 1025.0f);
}

// The shadow views test the shape cells by their heights; the light and audio refreshes
// would only pay for ranges that nothing reads, and their cells keep the whole height.
TEST(CullingWorld, OnlyTheShapeGridKeepsHeightRanges)
{
    CullingWorld& world = CullingWorld::getInstance();
    sizeCullingWorld();
    const struct
    {
        CullingGrid2D* grid;
        bool keeps;
    } cases[] = {{&world.getShapeGrid(), true}, {&world.getLightGrid(), false}, {&world.getAudioSourceGrid(), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keeps);
        EXPECT_EQ(c.grid->keepsHeightRanges(), c.keeps);
        CullingGrid2D::CullingEntity entity;
        const BoundingSphere sphere(Vector3(100, 20, 100), 2.0f);
        ASSERT_TRUE(c.grid->addEntity(&entity, &sphere, sphere.getCenter(), false, 0.0f, 1000.0f, 0.0f));
        const uint32_t index = c.grid->getCellIndex(c.grid->findCell(&sphere));
        ASSERT_EQ(c.grid->getCell(index).count, 1u);
        // A sphere at height 20 with radius 2 covers 18 to 22. The other two grids report an
        // unbounded range for the same sphere.
        EXPECT_EQ(c.grid->getHeightRange(index).minY, c.keeps ? 18.0f : -INFINITY);
        EXPECT_EQ(c.grid->getHeightRange(index).maxY, c.keeps ? 22.0f : INFINITY);
        // The entity lives for one pass of the loop, so the grid must let go of it here.
        EXPECT_TRUE(c.grid->removeEntity(&entity));
    }
}

TEST(UpdateableRenderedManager, UpdatesByIndexAndRemovesBySwapping)
{
    UpdateableRenderedManager& manager = UpdateableRenderedManager::getInstance();
    std::vector<std::string> log;
    Recorder a("a", log), b("b", log), c("c", log), late("late", log);
    manager.add(&a);
    manager.add(&b);
    manager.add(&c);
    a.addOnUpdate = &late;
    manager.updateAll(nullptr, nullptr, 16);
    // An object added during the pass is updated in the same pass.
    EXPECT_EQ(log, (std::vector<std::string>{"a@16", "b@16", "c@16", "late@16"}));
    log.clear();
    manager.remove(&a);
    manager.remove(&a); // absent: nothing
    EXPECT_EQ(manager.getNumObjects(), 3u);
    manager.updateAll(nullptr, nullptr, 33);
    // Removing a from a, b, c, late moved the last object into slot 0, so late is now updated
    // first.
    EXPECT_EQ(log, (std::vector<std::string>{"late@33", "b@33", "c@33"}));
    for (UpdateableRendered* o : {static_cast<UpdateableRendered*>(&b), static_cast<UpdateableRendered*>(&c),
                                  static_cast<UpdateableRendered*>(&late)})
        manager.remove(o);
    EXPECT_EQ(manager.getNumObjects(), 0u);
}
