/*
 * Checks the script functions that choose the renderer's root, camera, viewport and shadow focus
 * box, and those that project points into the view and back. Lua chunks make the calls, and the
 * outcome is read through the script getters, straight from the renderer, or both. With
 * WorldScriptContext cleared, the setters do nothing and the projections hand their input back.
 * The projection results are compared with glm, fed from the same camera that the script has
 * selected.
 */
#include "engine/render/SceneRenderer.h"
#include "engine/entity/EntityManager.h"
#include "engine/scene/BxShape.h"
#include "engine/scene/Camera.h"
#include "engine/scene/CullingWorld.h"
#include "engine/scene/TransformGroup.h"
#include "engine/script/WorldScriptContext.h"
#include "tests/engine/app/ScriptObjectTestSupport.h"
#include "tests/engine/script/WorldScriptSceneSupport.h"
#include "tests/support/LogCapture.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
// The fixture scene's root, camera and shapes, loaded with loadU3MFile, and a file object
// that is no node.
class SceneRootScriptTest : public worldtest::WorldSceneTest
{
public:
    void SetUp() override
    {
        worldtest::WorldSceneTest::SetUp();
        // The default camera is known only on the C++ side, so its id goes to Lua as a number.
        // root is a second name for the loaded scene, which a test may point at another node.
        ASSERT_TRUE(run("default = " + std::to_string(defaultCamera->getId()) +
                        " root = scene plain = createXMLFile('doc', '', 'r')"));
    }

    void TearDown() override
    {
        // The file object is no part of the scene, so it needs its own delete; the check allows
        // for a test that has already deleted it.
        ASSERT_TRUE(run("if entityExists(plain) then delete(plain) end"));
        worldtest::WorldSceneTest::TearDown();
    }
};
} // namespace

TEST_F(SceneRootScriptTest, RootCameraAndViewport)
{
    // The case with an unknown id sets a valid root first; otherwise the 0 could be left over from
    // the case before it.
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
    // An unknown id has to stay silent here: it counts as no root and not as a misuse.
    EXPECT_TRUE(log.warnings.empty());
    ASSERT_TRUE(run("setViewport(0.25, 0, 0.5, 1)"));
    // 0.25 and 0.5 are exact in binary, so plain equality holds after the way through Lua numbers
    // to float.
    EXPECT_EQ(renderer->getViewport()[0], 0.25f);
    EXPECT_EQ(renderer->getViewport()[2], 0.5f);
}

TEST_F(SceneRootScriptTest, OtherClassesAreRefusedAndChangeNothing)
{
    // A valid root and camera are needed first, so that the last check can tell a refusal, which
    // keeps the old value, from a reset.
    ASSERT_TRUE(run("setRootNode(root) setCamera(cam)"));
    test::LogCapture log;
    // One chunk gives four refusals in this order: the file object is neither node nor camera, the
    // root is no camera, and the camera is no shape.
    ASSERT_TRUE(run("setRootNode(plain) setCamera(plain) setCamera(root) setShadowFocusBox(cam)"));
    ASSERT_EQ(log.warnings.size(), 4u);
    EXPECT_EQ(log.warnings[0], "Warning (script): Entity 'doc' has invalid type in method 'setRootNode'.\n");
    EXPECT_EQ(log.warnings[1], "Warning (script): Entity 'doc' has invalid type in method 'setCamera'.\n");
    // A loaded scene's root has no name.
    EXPECT_EQ(log.warnings[2], "Warning (script): Entity '' has invalid type in method 'setCamera'.\n");
    EXPECT_EQ(log.warnings[3], "Warning (script): Entity 'camera' has invalid type in method 'setShadowFocusBox'.\n");
    EXPECT_TRUE(isTrue("getRootNode() == root and getCamera() == cam"));
}

// Deleted nodes are never read again: the camera falls back to the default, the root and
// the focus box to none (ASan watches the reads).
TEST_F(SceneRootScriptTest, DeletedNodesFallBack)
{
    const Entity* shape = EntityManager::getInstance().findEntity(id("box"));
    ASSERT_TRUE(run("setRootNode(root) setCamera(cam) setShadowFocusBox(box)"));
    EXPECT_EQ(renderer->getShadowFocusBox(), shape);
    // The renderer still refers to both nodes when they are deleted. The root stays for now, so
    // these fallbacks are seen apart from its own.
    ASSERT_TRUE(run("delete(cam) delete(box)"));
    EXPECT_TRUE(isTrue("getCamera() == default"));
    EXPECT_EQ(renderer->getCamera(), defaultCamera);
    EXPECT_EQ(renderer->getShadowFocusBox(), nullptr);
    ASSERT_TRUE(run("delete(root)"));
    EXPECT_TRUE(isTrue("getRootNode() == 0"));
    EXPECT_EQ(CullingWorld::getInstance().getSceneRoot(), nullptr);

    // A new root clears the focus box.
    auto* second = new BxShape("second", nullptr);
    // second is still alive when the root changes, so an empty focus box can only come from
    // setRootNode and not from a deletion.
    ASSERT_TRUE(run("root = createTransformGroup('root2') setShadowFocusBox(" + std::to_string(second->getId()) +
                    ") setRootNode(root)"));
    EXPECT_EQ(renderer->getShadowFocusBox(), nullptr);
    delete second;
}

TEST_F(SceneRootScriptTest, WithoutARendererNothingHappens)
{
    // Cleared after SetUp, so root and cam are still valid ids and the zeros below come from the
    // lack of a renderer.
    WorldScriptContext::clear();
    EXPECT_TRUE(isTrue("(function() setRootNode(root) setCamera(cam) setViewport(0, 0, 1, 1)"
                       " return getRootNode() == 0 and getCamera() == 0 end)()"));
}

namespace
{
// Adds nothing to the base fixture; it gives the projection tests a suite name of their own,
// without the globals default, root and plain.
class ProjectionScriptTest : public worldtest::WorldSceneTest
{
};
} // namespace

// project and unProject against glm's on the fixture camera's matrices, perspective and
// orthographic, with a viewport of (0, 0, 1, 1).
TEST_F(ProjectionScriptTest, ProjectAndUnProjectAgreeWithGlm)
{
    // Must match the ratio passed to getFrustumExtents below, or glm's frustum would differ from
    // the one behind project().
    renderer->setAspectRatio(1.5f);
    ASSERT_TRUE(run("setCamera(cam) setRotation(cam, 0.2, -0.4, 0.1)"));
    auto* camera = static_cast<Camera*>(renderer->getCamera());
    ASSERT_EQ(camera->getId(), id("cam"));
    // The last point lies behind the camera, so a negative w is covered in perspective too.
    const glm::vec3 points[] = {{-2.0f, 1.0f, -12.0f}, {3.0f, -1.0f, 4.0f}, {0.0f, 0.0f, 20.0f}};
    for (const bool orthographic : {false, true}) {
        camera->orthographic = orthographic;
        camera->orthographicHeight = 6.0f;
        // The world matrix is read for the view below, so it has to be up to date with the
        // rotation set by the script.
        camera->updateWorldTransformation();
        float l = 0.0f, r = 0.0f, b = 0.0f, t = 0.0f;
        camera->getFrustumExtents(l, r, b, t, 1.5f);
        const float n = camera->getNearClip(), f = camera->getFarClip();
        // The perspective extents are per unit of distance, while glm::frustum wants them on the
        // near plane, hence the factor n: an extent of 0.5 with n = 0.1 becomes 0.05. The
        // orthographic extents are used as they are.
        const glm::mat4 projection =
            orthographic ? glm::ortho(l, r, b, t, n, f) : glm::frustum(l * n, r * n, b * n, t * n, n, f);
        const glm::mat4 view = glm::inverse(glm::make_mat4(camera->getWorldMatrix().m));
        const glm::vec4 viewport(0.0f, 0.0f, 1.0f, 1.0f);
        for (const glm::vec3& point : points) {
            // With this viewport x and y run from 0 to 1 across the view, and depth from 0 on the
            // near plane to 1 on the far one.
            const glm::vec3 expected = glm::project(point, view, projection, viewport);
            const std::string at = std::to_string(point.x) + ", " + std::to_string(point.y) + ", " +
                                   std::to_string(point.z);
            ASSERT_TRUE(run("sx, sy, sz = project(" + at + ")"));
            EXPECT_NEAR(number("sx"), expected.x, 1e-4) << orthographic << " " << at;
            EXPECT_NEAR(number("sy"), expected.y, 1e-4) << orthographic << " " << at;
            EXPECT_NEAR(number("sz"), expected.z, 1e-4) << orthographic << " " << at;
            // Back again, also through glm's inverse.
            const glm::vec3 back = glm::unProject(expected, view, projection, viewport);
            // Takes the full Lua numbers left by project(), not a rounded text of them.
            ASSERT_TRUE(run("wx, wy, wz = unProject(sx, sy, sz)"));
            // Perspective depth crowds towards 1 with distance, so a tiny error in sz grows on the
            // way back; orthographic depth is linear and can be held twenty times tighter.
            const float tolerance = orthographic ? 1e-3f : 2e-2f;
            EXPECT_NEAR(number("wx"), back.x, tolerance) << orthographic << " " << at;
            EXPECT_NEAR(number("wx"), point.x, tolerance) << orthographic << " " << at;
            EXPECT_NEAR(number("wy"), point.y, tolerance) << orthographic << " " << at;
            EXPECT_NEAR(number("wz"), point.z, tolerance) << orthographic << " " << at;
        }
    }
}

TEST_F(ProjectionScriptTest, TheViewCentreAndPointsBehindTheCamera)
{
    ASSERT_TRUE(run("setCamera(cam)"));
    // The camera is not rotated here. For the point at z = 20 the division by a negative w flips
    // both signs, so (1, 1) lands below 0.5 on both axes and its depth passes 1. The last case
    // selects the default camera, so cases that need cam must stand before it.
    const test::LuaCase cases[] = {
        {"the middle of the view", "(function() local x, y, z = project(0, 0, 0)"
                                   " return math.abs(x - 0.5) < 1e-6 and math.abs(y - 0.5) < 1e-6 and z > 0 and z < 1 end)()"},
        {"behind the camera w is negative: no clipping, no flag",
         "(function() local x, y, z = project(1, 1, 20) return select('#', project(1, 1, 20)) == 3"
         " and x < 0.5 and y < 0.5 and z > 1 end)()"},
        {"the near plane maps to 0", "(function() local _, _, z = project(0, 0, 9.9) return math.abs(z) < 1e-4 end)()"},
        {"the centre at depth 0 is on the near plane",
         "(function() local x, y, z = unProject(0.5, 0.5, 0) return math.abs(z - 9.9) < 1e-4 and math.abs(x) < 1e-5 end)()"},
        {"the default camera without cam", "(function() setCamera(0) return getCamera() ~= cam end)()"},
    };
    for (const test::LuaCase& c : cases)
        EXPECT_TRUE(isTrue(c.check)) << c.what;
}

TEST_F(ProjectionScriptTest, WithoutARendererPointsComeBackUnchanged)
{
    WorldScriptContext::clear();
    // Both functions still return three numbers, so a script can go on calculating without meeting
    // nil.
    EXPECT_TRUE(isTrue("(function() local x, y, z = project(1, 2, 3) local u, v, w = unProject(4, 5, 6)"
                       " return x == 1 and y == 2 and z == 3 and u == 4 and v == 5 and w == 6 end)()"));
}

// A focus box is taken from the mesh's positions on the CPU: a shape without them is kept
// with one error line per change.
TEST_F(SceneRootScriptTest, AFocusBoxWithoutCpuPositionsIsReportedOncePerChange)
{
    // Despite its wording, this line arrives in the error log, so errors is what the test
    // compares.
    const std::string warning = "WARNING: shadow focus box for current vehicle is not marked as a CPU mesh\n";
    test::LogCapture log;
    // The second call names the box already set, which is no change and adds no line. Going
    // through 0 further down makes the same shape a change again, with one new line.
    ASSERT_TRUE(run("setShadowFocusBox(spline) setShadowFocusBox(spline)"));
    EXPECT_EQ(log.errors, (std::vector<std::string>{warning}));
    EXPECT_EQ(renderer->getShadowFocusBox(), EntityManager::getInstance().findEntity(id("spline")));
    log.clear();
    ASSERT_TRUE(run("setShadowFocusBox(0) setShadowFocusBox(spline)"));
    EXPECT_EQ(log.errors, (std::vector<std::string>{warning}));
    log.clear();
    ASSERT_TRUE(run("setRootNode(root)"));
    EXPECT_EQ(renderer->getShadowFocusBox(), nullptr);
    EXPECT_TRUE(log.errors.empty());
}
