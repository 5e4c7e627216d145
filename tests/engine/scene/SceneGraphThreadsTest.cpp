/*
 * Four workers repeatedly build, clone and destroy private trees while the main thread keeps
 * switching the scene root. Workers report through one atomic flag, which is checked after all of
 * them have been joined.
 */
#include "engine/app/EngineManager.h"
#include "engine/physics/PhysicsObject.h"
#include "engine/scene/CullingWorld.h"
#include "engine/entity/EntityManager.h"
#include "engine/scene/TransformGroup.h"

#include "SceneTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace scenetest;

// Streamed loads build and drop their own trees on other threads while the main thread
// switches the scene root: only the registry, the physics records, the trigger callbacks
// and the root are shared.
TEST(SceneGraphThreads, TreesAreBuiltAndDroppedOnFourThreads)
{
    // Called before any worker starts, so the engine instance is not first requested from several
    // threads at once.
    EngineManager::getInstance();
    constexpr int Threads = 4;
    std::atomic<bool> failed{false};
    std::atomic<int> running{Threads};
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t) {
        workers.emplace_back([&failed, &running] {
            for (int round = 0; round < 40; ++round) {
                auto root = std::make_unique<TransformGroup>("streamed");
                for (int i = 0; i < 20; ++i) {
                    TransformGroup* child = addChild(*root, "child");
                    child->setTranslation(Vector3(float(i), 0, 0));
                    // Children 0, 5, 10 and 15 become dynamic bodies with a trigger flag, so each
                    // round also exercises the shared physics side.
                    if (i % 5 == 0) {
                        child->setRigidBodyType(RawTransformGroup::DynamicBody, false);
                        child->getPhysicsObject()->setFlags(child->getPhysicsObject()->getFlags() |
                                                            PhysicsObject::TRIGGER);
                    }
                    if (EntityManager::getInstance().findEntity(child->getId()) != child)
                        failed = true;
                }
                // The copy is never read; making it and dropping it along with the root at the end
                // of the round is the load.
                std::unique_ptr<TransformGroup> copy = root->clone();
                TransformGroup* last = static_cast<TransformGroup*>(root->getChild(19));
                last->updateWorldTransformation();
                // Element 12 holds the x translation. Child 19 was moved to x = 19 under an
                // unmoved root, so its world x must be exactly 19.
                if (last->getWorldMatrix().m[12] != 19.0f)
                    failed = true;
            }
            // Lowered once per worker after its last round, which ends the switching loop below.
            --running;
        });
    }
    TransformGroup a("a"), b("b");
    while (running > 0) {
        CullingWorld::getInstance().setSceneRoot(&a);
        CullingWorld::getInstance().setSceneRoot(&b);
    }
    // The root must be cleared before a and b, which live on this stack, go out of scope.
    CullingWorld::getInstance().setSceneRoot(nullptr);
    for (std::thread& w : workers)
        w.join();
    EXPECT_FALSE(failed);
}
