/*
 * Checks the script functions that load scene files, blocking and streamed, against a scene
 * written to a scratch directory. Streamed answers reach the Lua state while the test updates
 * StreamManager or cancels the loads, so the tests pump and then ask Lua what its callbacks have
 * recorded. The streaming tests also compare the registry's tables and functions before and after,
 * so a reference left behind shows.
 */
#include "engine/resource/StreamManager.h"
#include "engine/scene/U3MLoad.h"
#include "engine/scene/U3MStreamingManager.h"
#include "tests/engine/app/ScriptObjectTestSupport.h"
#include "tests/engine/scene/U3MTestSupport.h"
#include "tests/engine/script/WorldScriptSceneSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Each test starts with an empty Lua list, results, to which loaded() appends {id, args}: #results
// counts the answers and the index keeps their order.
class SceneFileScriptTest : public test::ScriptObjectTest
{
public:
    void SetUp() override
    {
        test::ScriptObjectTest::SetUp();
        // The world suites' fixture scene; blocking and streamed loads read the same file.
        scene = dir.file("scene.u3m");
        ASSERT_TRUE(test::writeFile(scene, worldtest::fixtureFile()));
        ASSERT_TRUE(test::writeFile(dir.file("shader.xml"), worldtest::FixtureShader));
        // Checks the fixture itself, so that malformed XML fails here and not later as a puzzling
        // load error.
        ASSERT_TRUE(scenetest::xmllintAccepts(scene));
        ASSERT_TRUE(run("SCENE = DIR .. '/scene.u3m' results = {}"
                        " function loaded(id, args) results[#results + 1] = {id = id, args = args} end"));
    }

    void TearDown() override
    {
        // The streaming manager and the stream jobs go before the base class takes down the state
        // that their callbacks would call into.
        U3MStreamingManager::destroyInstance();
        StreamManager::getInstance().finishAll();
        test::ScriptObjectTest::TearDown();
    }

    // Runs the main thread's stream jobs until the script has count answers.
    bool pumpUntil(int count)
    {
        return scenetest::waitFor([&] {
            // Updating before asking lets an answer given by this very update end the wait at
            // once.
            StreamManager::getInstance().update(-1.0);
            return isTrue("#results >= " + std::to_string(count));
        });
    }

    // The tables and functions the registry holds: references that are not released show.
    int registryObjects()
    {
        int count = 0;
        lua_pushnil(state());
        while (lua_next(state(), LUA_REGISTRYINDEX) != 0) {
            if (lua_istable(state(), -1) || lua_isfunction(state(), -1))
                ++count;
            // Pops the value only: the key has to stay on the stack, as the next lua_next takes it
            // to find its place.
            lua_pop(state(), 1);
        }
        return count;
    }

    std::string scene;
};
} // namespace

TEST_F(SceneFileScriptTest, BlockingLoadsGiveTheRootOrZero)
{
    test::LogCapture log;
    ASSERT_TRUE(run("none = loadU3MFile('none.u3m')"));
    EXPECT_TRUE(isTrue("none == 0"));
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0], "Error: u3m  'none.u3m' could not be found.\n");

    log.clear();
    ASSERT_TRUE(run("root = loadU3MFile(SCENE, false, 1, false)"
                    " p = getChild(root, 'parent') a = getChild(p, 'a')"));
    EXPECT_TRUE(log.errors.empty());
    const test::LuaCase cases[] = {
        {"a root that hangs nowhere", "root ~= 0 and getParent(root) == 0"},
        {"the fixture's parent", "p ~= 0 and select(1, getWorldTranslation(p)) == 10"},
        {"wheel is the direct child, not the grandchild",
         "getChild(p, 'wheel') == getChildAt(p, 1) and getChild(a, 'wheel') == getChildAt(a, 0)"},
        {"Wheel is another node", "getChild(p, 'Wheel') == getChildAt(p, 2)"},
        {"a verbose load logs its time",
         "(function() local again = loadU3MFile(SCENE, false) delete(again) return again ~= 0 end)()"},
    };
    for (const test::LuaCase& c : cases)
        EXPECT_TRUE(isTrue(c.check)) << c.what;
    ASSERT_FALSE(log.infos.empty());
    // Only the start and the end of the line are compared, as the time between them varies; rfind
    // from position 0 is a starts-with test.
    EXPECT_EQ(log.infos.back().rfind(scene + " (", 0), 0u) << log.infos.back();
    EXPECT_TRUE(log.infos.back().ends_with(" ms)\n")) << log.infos.back();
    // Loaded scenes hold shared materials: none may outlive the test.
    ASSERT_TRUE(run("delete(root)"));
}

TEST_F(SceneFileScriptTest, StreamedLoadsCallBackWithRootAndArguments)
{
    const int before = registryObjects();
    // select('#') shows that the call returns exactly one value, and first shows that it is nil.
    // The third load calls a method, with owner passed as self.
    ASSERT_TRUE(run("setStreamLowPriorityU3MFiles(false)"
                    " n = select('#', streamU3MFile(SCENE, 'loaded', nil, {tag = 'x'}))"
                    " first = streamU3MFile(SCENE, 'loaded')"
                    " owner = {seen = 0} function owner.done(self, id) self.seen = id end"
                    " streamU3MFile(SCENE, 'done', owner)"));
    EXPECT_TRUE(isTrue("n == 1 and first == nil"));
    ASSERT_TRUE(pumpUntil(2));
    // done() writes to owner.seen and not to results, so pumpUntil cannot see this answer.
    ASSERT_TRUE(scenetest::waitFor([&] {
        StreamManager::getInstance().update(-1.0);
        return isTrue("owner.seen ~= 0");
    }));
    EXPECT_TRUE(isTrue("results[1].id ~= 0 and results[1].args.tag == 'x' and results[2].args == nil"));
    EXPECT_TRUE(isTrue("getName(getChildAt(results[1].id, 0)) == 'parent'"));
    ASSERT_TRUE(run("delete(results[1].id) delete(results[2].id) delete(owner.seen) results = {}"));
    lua_gc(state(), LUA_GCCOLLECT, 0);
    EXPECT_EQ(registryObjects(), before);
}

TEST_F(SceneFileScriptTest, CancellingReportsEveryWaitingLoadBeforeItReturns)
{
    const int before = registryObjects();
    // The count is taken in the same chunk, right after the cancel, so an answer that came later
    // would be missed.
    ASSERT_TRUE(run("for i = 1, 3 do streamU3MFile(SCENE, 'loaded', nil, {i = i}) end"
                    " streamU3MFile(DIR .. '/missing.u3m', 'loaded', nil, {i = 4})"
                    " cancelAllStreamedU3MFiles() count = #results"));
    // Whatever the worker had already loaded is finished; the rest come back with 0.
    EXPECT_TRUE(isTrue("count == 4")) << text("count");
    // How far the worker got depends on timing, so loads 1 to 3 may bring a node or 0. Only load
    // 4, whose file does not exist, must bring 0.
    EXPECT_TRUE(isTrue("(function() for _, r in ipairs(results) do"
                       " if r.args.i == 4 and r.id ~= 0 then return false end"
                       " if r.id ~= 0 then delete(r.id) end end return true end)()"));
    ASSERT_TRUE(run("results = {}"));
    lua_gc(state(), LUA_GCCOLLECT, 0);
    EXPECT_EQ(registryObjects(), before);
}

TEST_F(SceneFileScriptTest, ReplacedCustomShadersKeepTheLastReplacement)
{
    ASSERT_TRUE(run("addReplacedCustomShader('shaders/a.xml', 'one.xml')"
                    " addReplacedCustomShader('shaders/a.xml', 'two.xml')"));
    EXPECT_STREQ(U3MLoad::findReplacedCustomShader("shaders/a.xml"), "two.xml");
}
