/*
 * Checks the script functions for lights and cameras against Lua expressions, against the C++
 * getters of the same entity and, for projection, against GLM. Scripts put ids and results in Lua
 * globals, which node() and number() read back on the C++ side. The LuaCase tables run in order on
 * shared entities, so a case that changes something a later one needs has to put it back. Nodes
 * listed in the Lua table `made` are deleted in TearDown, while the loaded scene is left to the
 * base class.
 */
#include "engine/scene/Camera.h"
#include "engine/entity/EntityManager.h"
#include "engine/scene/LightSource.h"
#include "tests/engine/script/WorldScriptSceneSupport.h"
#include "tests/support/LogCapture.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <string>

namespace
{
// Beside the lights and cameras the scripts make, the fixture scene's camera at (0, 0, 10)
// and spot light, loaded with loadU3MFile.
class LightAndCameraScriptTest : public worldtest::WorldSceneTest
{
public:
    // A test that uses just the loaded scene never sets `made`, hence the empty table as fallback.
    // The script must run before the base TearDown, while there is still a state to run it in.
    void TearDown() override
    {
        // Every node the scripts made is a root of its own.
        ASSERT_TRUE(run("for _, id in ipairs(made or {}) do delete(id) end"));
        worldtest::WorldSceneTest::TearDown();
    }

    using worldtest::WorldSceneTest::number;

    // The cast is unchecked, so the caller must name the entity's real class. A global that is nil
    // reads as id 0.
    template <typename T>
    T* node(const char* global)
    {
        lua_getfield(state(), LUA_GLOBALSINDEX, global);
        const auto id = static_cast<uint32_t>(lua_tointeger(state(), -1));
        // Removes the value lua_getfield pushed, so the helper leaves the Lua stack as it found
        // it.
        lua_pop(state(), 1);
        return static_cast<T*>(EntityManager::getInstance().findEntity(id));
    }

    // Without the using-declaration above, this function would hide the base class's number().
    float number(const char* global)
    {
        lua_getfield(state(), LUA_GLOBALSINDEX, global);
        const float value = static_cast<float>(lua_tonumber(state(), -1));
        lua_pop(state(), 1);
        return value;
    }
};
} // namespace

TEST_F(LightAndCameraScriptTest, NewLightsHaveTheirDefaults)
{
    // The type names 'SPOT' and 'Point' must be accepted in that spelling, and 'sky' gives a
    // directional light.
    ASSERT_TRUE(run("sun = createLightSource('sun', 'sky', 1, 0.9, 0.8, 50)"
                    " spot = createLightSource('spot', 'SPOT', 1, 1, 1, 20)"
                    " lamp = createLightSource('lamp', 'Point', 1, 1, 1, 5) made = {sun, spot, lamp}"));
    LightSource* sun = node<LightSource>("sun");
    LightSource* spot = node<LightSource>("spot");
    LightSource* lamp = node<LightSource>("lamp");
    ASSERT_NE(sun, nullptr);
    ASSERT_NE(spot, nullptr);
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(sun->getType(), LightSource::Directional);
    EXPECT_EQ(spot->getType(), LightSource::Spot);
    EXPECT_EQ(lamp->getType(), LightSource::Point);
    for (const LightSource* light : {sun, spot, lamp}) {
        EXPECT_EQ(light->getLightFlags(), 0x47u);
        EXPECT_EQ(light->getDepthMapResolution(), 2048);
        EXPECT_FLOAT_EQ(light->getDepthMapBias(), 0.001f);
        EXPECT_FLOAT_EQ(light->getDepthMapSlopeScaleBias(), 2.0f);
        EXPECT_FLOAT_EQ(light->getDepthMapSlopeClamp(), 0.001f);
        EXPECT_FLOAT_EQ(light->getConeAngle(), 60.0f);
        EXPECT_FLOAT_EQ(light->getDropOff(), 5.0f);
        EXPECT_FLOAT_EQ(light->getShadowFarDistance(), 100.0f);
        EXPECT_FLOAT_EQ(light->getShadowExtrusionDistance(), 200.0f);
        EXPECT_EQ(light->getDecayRate(), 4);
        // TearDown deletes the nodes one by one, which relies on none being the child of another.
        EXPECT_EQ(light->getParent(), nullptr);
    }
    ASSERT_EQ(sun->getNumShadowMapSplits(), 3u);
    EXPECT_EQ(spot->getNumShadowMapSplits(), 1u);
    // The split distances grow with the index, and the last equals the shadow far distance of 100.
    EXPECT_NEAR(sun->getShadowMapSplitDistance(0), 20.58415f, 1e-4f);
    EXPECT_NEAR(sun->getShadowMapSplitDistance(1), 44.60886f, 1e-4f);
    EXPECT_NEAR(sun->getShadowMapSplitDistance(2), 100.0f, 1e-4f);

    // The direction (0, 3, 4) has length 5 and so comes back as (0, 0.6, 0.8). The zero-vector
    // case first turns the sun a quarter circle about y, so that its z axis no longer points along
    // the world's. A call with too few arguments still returns one value, 0, rather than nothing.
    const test::LuaCase cases[] = {
        {"colour and range", "near3(1, 0.9, 0.8, getLightColor(sun)) and getLightRange(sun) == 50"},
        {"set colour", "(function() setLightColor(lamp, 0.5, 0.25, 0) return near3(0.5, 0.25, 0, getLightColor(lamp)) end)()"},
        {"set range", "(function() setLightRange(spot, 30) return getLightRange(spot) == 30 end)()"},
        {"scattering flag", "(function() setUseLightScattering(sun, true) local on = getUseLightScattering(sun)"
                            " setUseLightScattering(sun, false) return on and not getUseLightScattering(sun) end)()"},
        {"a scattering direction is normalised",
         "(function() setLightScatteringDirection(sun, 0, 3, 4) return near3(0, 0.6, 0.8, getLightScatteringDirection(sun)) end)()"},
        {"(0, 0, 0) is the light's z axis",
         "(function() setRotation(sun, 0, math.pi / 2, 0) setLightScatteringDirection(sun, 0, 0, 0)"
         " local zx, zy, zz = localDirectionToWorld(sun, 0, 0, 1)"
         " return near3(zx, zy, zz, getLightScatteringDirection(sun)) end)()"},
        {"refused arguments give one 0", "select('#', createLightSource('x', 'spot', 1, 1)) == 1"
                                         " and createLightSource({}, 'spot', 1, 1, 1, 1) == 0"},
    };
    // The expected values come first because Lua expands a call to all its results only in the
    // last argument position. A getter that returns nothing leaves x nil, which fails the case
    // instead of raising an arithmetic error.
    ASSERT_TRUE(run("function near(x, y) return math.abs(x - y) <= 1e-5 end"
                    " function near3(ex, ey, ez, x, y, z) if x == nil then return false end"
                    " return near(x, ex) and near(y, ey) and near(z, ez) end"));
    test::LogCapture log;
    for (const test::LuaCase& c : cases)
        EXPECT_TRUE(isTrue(c.check)) << c.what;

    ASSERT_TRUE(run("setLightShadowMap(spot, true, 512)"));
    // 0x67 is 0x47 with bit 0x20 added, the bit the shadow map switch controls. Switching it off
    // below must bring back 0x47 and leave the other flags alone.
    EXPECT_EQ(spot->getLightFlags(), 0x67u);
    EXPECT_EQ(spot->getDepthMapResolution(), 512);
    ASSERT_TRUE(run("setLightScatteringColor(spot, 0.1, 0.2, 0.3) setLightShadowMap(spot, false, -5)"));
    EXPECT_EQ(spot->getLightFlags(), 0x47u);
    // The resolution is stored as given, even when the same call turns the shadow map off.
    EXPECT_EQ(spot->getDepthMapResolution(), -5);
    EXPECT_FLOAT_EQ(spot->getScatteringColor().z, 0.3f);
}

TEST_F(LightAndCameraScriptTest, CamerasStoreAndAim)
{
    ASSERT_TRUE(run("cam = createCamera('cam', 1.0, 0.5, 500) made = {cam}"));
    // The setter case reads its values into a local, then restores 1, 0.5 and 500 for the
    // projection case further down. Aiming from z = 10 moves the camera about 0.5 closer, while
    // from z = 0.02 only the offset of 2 counts, giving 2.02. A point straight ahead on the
    // negative z axis projects to (0.5, 0.5) with a depth between 0 and 1. A wrong entity class
    // yields no return value at all, which select('#') sees as 0.
    const test::LuaCase cases[] = {
        {"the field of view is radians", "getFovY(cam) == 1"},
        {"clip distances", "getNearClip(cam) == 0.5 and getFarClip(cam) == 500"},
        {"setters store unchanged", "(function() setFovY(cam, -3) setNearClip(cam, 0) setFarClip(cam, -1)"
                                    " local ok = getFovY(cam) == -3 and getNearClip(cam) == 0 and getFarClip(cam) == -1"
                                    " setFovY(cam, 1) setNearClip(cam, 0.5) setFarClip(cam, 500) return ok end)()"},
        {"projection offset", "(function() setProjectionOffset(cam, 0.25, -0.5) local x, y = getProjectionOffset(cam)"
                              " setProjectionOffset(cam, 0, 0) return x == 0.25 and y == -0.5 end)()"},
        {"orthographic", "(function() local was = getIsOrthographic(cam) setIsOrthographic(cam, true)"
                         " setOrthographicHeight(cam, 7) local ok = was == false and getIsOrthographic(cam)"
                         " and getOrthographicHeight(cam) == 7 setIsOrthographic(cam, false) return ok end)()"},
        {"aim moves towards the target", "(function() setTranslation(cam, 0, 0, 10) aimCamera(cam, 0, 0, 0, 0, 0.5, 0.1)"
                                         " local x, y, z = getTranslation(cam)"
                                         " return x == 0 and y == 0 and math.abs(z - 9.4999997) < 1e-6 end)()"},
        {"near the target only the z offset applies",
         "(function() setTranslation(cam, 0, 0, 0.02) aimCamera(cam, 0, 0, 0, 2, 0.5, 0.1)"
         " local x, y, z = getTranslation(cam) return math.abs(z - 2.02) < 1e-5 end)()"},
        {"the look-at point is the view centre",
         "(function() setTranslation(cam, 0, 0, 0) local x, y, d = projectToCamera(cam, 1.5, 0, 0, -5)"
         " return math.abs(x - 0.5) < 1e-6 and math.abs(y - 0.5) < 1e-6 and d > 0 and d < 1 end)()"},
        {"a light is no camera", "select('#', getFovY(createLightSource('l', 'spot', 1, 1, 1, 1))) == 0"},
    };
    test::LogCapture log;
    for (const test::LuaCase& c : cases)
        EXPECT_TRUE(isTrue(c.check)) << c.what;
}

TEST_F(LightAndCameraScriptTest, TheLoadedCameraAimsAndTheLoadedSpotIsALight)
{
    // `spot` and `cam` are set by the fixture here, so nodes loaded from a file must answer the
    // same functions as those made by script.
    LightSource* light = node<LightSource>("spot");
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->getType(), LightSource::Spot);
    test::LogCapture log;
    const test::LuaCase cases[] = {
        {"aimCamera from (0, 0, 10), factor 0.5, base 0.1", "(function() aimCamera(cam, 0, 0, 0, 0, 0.5, 0.1)"
                                                            " local x, y, z = getTranslation(cam)"
                                                            " return x == 0 and y == 0 and math.abs(z - 9.4999997) < 1e-6 end)()"},
        {"the spot's range can be set", "(function() setLightRange(spot, 12) return getLightRange(spot) == 12 end)()"},
        {"a shape is no light", "getLightRange(s1) == nil"},
        {"a light is no camera", "getFovY(spot) == nil"},
    };
    for (const test::LuaCase& c : cases)
        EXPECT_TRUE(isTrue(c.check)) << c.what;
    // The whole list is compared, so the valid calls must not warn, and the two warnings must
    // follow the order of the cases.
    EXPECT_EQ(log.warnings, (std::vector<std::string>{
                                "Warning (script): Entity 's1' has invalid type in method 'getLightRange'.\n",
                                "Warning (script): Entity 'spot' has invalid type in method 'getFovY'.\n"}));
}

// projectToCamera against glm's frustum and ortho on the camera's inverse world matrix; both
// use clip depths of -1..1, mapped here to 0..1.
TEST_F(LightAndCameraScriptTest, ProjectionAgreesWithGlm)
{
    ASSERT_TRUE(run("cam = createCamera('cam', 0.8, 0.5, 200) made = {cam}"
                    " setTranslation(cam, 1, 2, 3) setRotation(cam, 0.2, -0.4, 0.1) setProjectionOffset(cam, 0.1, -0.05)"));
    Camera* camera = node<Camera>("cam");
    ASSERT_NE(camera, nullptr);
    // The aspect and the point must match the literals in the projectToCamera call below, just as
    // the translation and angles further down must match the setup script.
    const float aspect = 1.6f;
    const glm::vec3 point(-2.0f, 1.0f, -12.0f);
    for (const bool orthographic : {false, true}) {
        camera->orthographic = orthographic;
        camera->orthographicHeight = 6.0f;
        float l, r, b, t;
        camera->getFrustumExtents(l, r, b, t, aspect);
        const float n = camera->getNearClip(), f = camera->getFarClip();
        // The perspective extents are given for distance 1, so they are multiplied by the near
        // distance, where glm::frustum expects them. The orthographic extents do not depend on
        // distance and are used as they are.
        const glm::mat4 projection = orthographic ? glm::ortho(l, r, b, t, n, f) : glm::frustum(l * n, r * n, b * n, t * n, n, f);
        glm::mat4 world = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3));
        // Multiplying in the order z, y, x gives T * Rz * Ry * Rx, so a point is turned about x
        // first. The angles are those of setRotation(cam, 0.2, -0.4, 0.1).
        world = glm::rotate(world, 0.1f, glm::vec3(0, 0, 1));
        world = glm::rotate(world, -0.4f, glm::vec3(0, 1, 0));
        world = glm::rotate(world, 0.2f, glm::vec3(1, 0, 0));
        const glm::vec4 clip = projection * glm::inverse(world) * glm::vec4(point, 1.0f);
        // After the division by w, the range -1 to 1 is mapped to 0 to 1, so the view centre at 0
        // becomes 0.5. In the orthographic case w is 1 and the division changes nothing.
        const glm::vec3 expected = (glm::vec3(clip) / clip.w + 1.0f) * 0.5f;
        ASSERT_TRUE(run("sx, sy, sd = projectToCamera(cam, 1.6, -2, 1, -12)"));
        EXPECT_NEAR(number("sx"), expected.x, 1e-4f) << orthographic;
        EXPECT_NEAR(number("sy"), expected.y, 1e-4f) << orthographic;
        EXPECT_NEAR(number("sd"), expected.z, 1e-4f) << orthographic;
    }
}

TEST_F(LightAndCameraScriptTest, SpotRangeClampsTheDropOff)
{
    const float splits[LightSource::MaxShadowMapSplits] = {10, 20, 30, 40};
    // The light starts with a drop-off of 7. One made by createLightSource starts at 5 and would
    // pass the check below without any clamping.
    auto* light = new LightSource("wide", LightSource::Spot, Vector3(1, 1, 1), true, true, false, 1024, 0.001f, 2.0f,
                                  0.001f, 10.0f, 45.0f, 7.0f, 100.0f, 200.0f, true, 4, 1, splits, false);
    // Listing the id in `made` leaves the deletion of this light to TearDown, so the test does not
    // delete the pointer itself.
    ASSERT_TRUE(run("made = {" + std::to_string(light->getId()) + "} setLightRange(made[1], 12)"));
    // Setting the range pulls the drop-off down from 7 to 5, while the range of 12 is stored
    // unchanged.
    EXPECT_FLOAT_EQ(light->getDropOff(), 5.0f);
    EXPECT_FLOAT_EQ(light->getRange(), 12.0f);
}
