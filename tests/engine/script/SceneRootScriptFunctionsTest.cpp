#include "engine/render/SceneRenderer.h"
#include "engine/scene/BxShape.h"
#include "engine/scene/Camera.h"
#include "engine/scene/CullingWorld.h"
#include "engine/scene/TransformGroup.h"
#include "engine/script/WorldScriptContext.h"
#include "tests/engine/app/ScriptObjectTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
// A scene renderer without a device, reached by the bodies as the engine's is.
class SceneRootScriptTest : public test::ScriptObjectTest
{
public:
    void SetUp() override
    {
        test::ScriptObjectTest::SetUp();
        renderer = std::make_unique<SceneRenderer>(nullptr, nullptr, 25, 1.0f, 1.0f);
        defaultCamera = new Camera("default", false, 1.0f, 0.1f, 100.0f, 1.0f);
        renderer->setDefaultCamera(defaultCamera);
        WorldScriptContext::set(renderer.get());
        ASSERT_TRUE(run("default = " + std::to_string(defaultCamera->getId()) +
                        " root = createTransformGroup('root') cam = createCamera('cam', 1, 0.1, 100)"
                        " plain = createXMLFile('doc', '', 'r')"));
    }

    void TearDown() override
    {
        WorldScriptContext::clear();
        CullingWorld::getInstance().setSceneRoot(nullptr);
        renderer.reset();
        delete defaultCamera;
        ASSERT_TRUE(run("for _, id in ipairs({root, cam, plain}) do if entityExists(id) then delete(id) end end"));
        test::ScriptObjectTest::TearDown();
    }

    std::unique_ptr<SceneRenderer> renderer;
    Camera* defaultCamera = nullptr;
};
} // namespace

TEST_F(SceneRootScriptTest, RootCameraAndViewport)
{
    const test::LuaCase cases[] = {
        {"a root", "(function() setRootNode(root) return getRootNode() == root end)()"},
        {"0 leaves no root", "(function() setRootNode(0) return getRootNode() == 0 end)()"},
        {"an unknown id leaves no root", "(function() setRootNode(root) setRootNode(987654) return getRootNode() == 0 end)()"},
        {"0 selects the default camera", "(function() setCamera(0) return getCamera() == default end)()"},
        {"a camera", "(function() setCamera(cam) return getCamera() == cam end)()"},
    };
    test::LogCapture log;
    for (const test::LuaCase& c : cases)
        EXPECT_TRUE(isTrue(c.check)) << c.what;
    EXPECT_TRUE(log.warnings.empty());
    ASSERT_TRUE(run("setViewport(0.25, 0, 0.5, 1)"));
    EXPECT_EQ(renderer->getViewport()[0], 0.25f);
    EXPECT_EQ(renderer->getViewport()[2], 0.5f);
}

TEST_F(SceneRootScriptTest, OtherClassesAreRefusedAndChangeNothing)
{
    ASSERT_TRUE(run("setRootNode(root) setCamera(cam)"));
    test::LogCapture log;
    ASSERT_TRUE(run("setRootNode(plain) setCamera(plain) setCamera(root) setShadowFocusBox(cam)"));
    ASSERT_EQ(log.warnings.size(), 4u);
    EXPECT_EQ(log.warnings[0], "Warning (script): Entity 'doc' has invalid type in method 'setRootNode'.\n");
    EXPECT_EQ(log.warnings[1], "Warning (script): Entity 'doc' has invalid type in method 'setCamera'.\n");
    EXPECT_EQ(log.warnings[2], "Warning (script): Entity 'root' has invalid type in method 'setCamera'.\n");
    EXPECT_EQ(log.warnings[3], "Warning (script): Entity 'cam' has invalid type in method 'setShadowFocusBox'.\n");
    EXPECT_TRUE(isTrue("getRootNode() == root and getCamera() == cam"));
}

// Deleted nodes are never read again: the camera falls back to the default, the root and
// the focus box to none (ASan watches the reads).
TEST_F(SceneRootScriptTest, DeletedNodesFallBack)
{
    auto* shape = new BxShape("box", nullptr);
    ASSERT_TRUE(run("box = " + std::to_string(shape->getId()) + " setRootNode(root) setCamera(cam) setShadowFocusBox(box)"));
    EXPECT_EQ(renderer->getShadowFocusBox(), shape);
    ASSERT_TRUE(run("delete(cam) delete(box)"));
    EXPECT_TRUE(isTrue("getCamera() == default"));
    EXPECT_EQ(renderer->getCamera(), defaultCamera);
    EXPECT_EQ(renderer->getShadowFocusBox(), nullptr);
    ASSERT_TRUE(run("delete(root)"));
    EXPECT_TRUE(isTrue("getRootNode() == 0"));
    EXPECT_EQ(CullingWorld::getInstance().getSceneRoot(), nullptr);

    // A new root clears the focus box.
    auto* second = new BxShape("second", nullptr);
    ASSERT_TRUE(run("root = createTransformGroup('root2') setShadowFocusBox(" + std::to_string(second->getId()) +
                    ") setRootNode(root)"));
    EXPECT_EQ(renderer->getShadowFocusBox(), nullptr);
    delete second;
}

TEST_F(SceneRootScriptTest, WithoutARendererNothingHappens)
{
    WorldScriptContext::clear();
    EXPECT_TRUE(isTrue("(function() setRootNode(root) setCamera(cam) setViewport(0, 0, 1, 1)"
                       " return getRootNode() == 0 and getCamera() == 0 end)()"));
}
