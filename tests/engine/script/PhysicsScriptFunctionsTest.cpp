/*
 * Runs Lua snippets against the script system's physics functions and checks return values,
 * callback calls, log text and the state of the bodies. The fixture makes a fresh physics context,
 * loads a small scene, and leaves entity ids and recording callbacks in Lua globals, which the
 * tests read back through number(), text() and isTrue(). Those globals live on between the
 * snippets of one test, so the order of snippets and table rows matters. Changes made by script
 * generally show in the getters after frame() has started a step and waited for it. For an answer
 * from outside the script layer, some tests read the native body or a plain Bullet world with the
 * same shapes.
 */
#include "engine/entity/EntityManager.h"
#include "engine/physics/Bt2PhysicsContextSimulation.h"
#include "engine/physics/Bt2PhysicsRBObject.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/scene/RawTransformGroup.h"
#include "tests/engine/app/ScriptObjectTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/StockBulletWorld.h"
#include "tests/support/WorldScriptFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace
{
// Asks the manager anew on every call, because SetUp() destroys the context and uses the next one
// straight away; a reference kept from before would dangle.
Bt2ScenegraphPhysicsContext& context()
{
    return *PhysicsManager::getInstance().getContext();
}

// The physics fixture through the real script system over a fresh physics context. The
// world has no gravity, so velocities stay as set.
class PhysicsScriptTest : public test::ScriptObjectTest
{
public:
    // Order matters here: the base class brings up the script side first, the old context goes
    // before the scene is loaded, and gravity is cleared before any body of the scene can be
    // stepped.
    void SetUp() override
    {
        test::ScriptObjectTest::SetUp();
        // A step still running would be using the world that destroyContext() takes down.
        PhysicsManager::getInstance().waitForSimulation();
        PhysicsManager::getInstance().destroyContext();
        context().getWorld()->setGravity(btVector3(0.0f, 0.0f, 0.0f));
        ASSERT_TRUE(test::writeFile(dir.file("physics.u3m"), worldfixture::physicsSceneFile()));
        // Capturing starts before the load, so an error logged while reading the scene or defining
        // the helpers fails the fixture and not some later check.
        test::LogCapture log;
        // near() answers false for nil, so a missing value fails a check without raising a Lua
        // error. near3() takes the expected numbers first because Lua expands only the last call
        // in an argument list: near3(0, 0, 0, getLinearVelocity(crate)) passes all three results.
        // hit() returns the global answer, which lets a row decide whether a cast goes on, and f()
        // returns nothing. Neither clears its list, so a test that counts entries must reset hits,
        // found or calls itself.
        ASSERT_TRUE(run("scene = loadU3MFile(DIR .. '/physics.u3m')"
                        " b1, b2, b3 = getChild(scene, 'b1'), getChild(scene, 'b2'), getChild(scene, 'b3')"
                        " wall, lift, crate = getChild(scene, 'wall'), getChild(scene, 'lift'), getChild(scene, 'crate')"
                        " plain = getChild(scene, 'plain') xml = createXMLFile('xml', DIR .. '/x.xml', 'root')"
                        " function near(a, b, eps) return a ~= nil and b ~= nil and math.abs(a - b) <= (eps or 1e-4) end"
                        " function near3(x, y, z, a, b, c) return near(x, a) and near(y, b) and near(z, c) end"
                        " calls = 0 hits = {} answer = true"
                        " function hit(id, x, y, z, d, nx, ny, nz, sub, shape) calls = calls + 1"
                        " hits[#hits + 1] = {id = id, x = x, y = y, z = z, d = d, nx = nx, ny = ny, nz = nz, shape = shape}"
                        " return answer end"
                        " found = {} function f(id, sub) found[#found + 1] = id calls = calls + 1 end"));
        ASSERT_TRUE(isTrue("b1 ~= 0 and b3 ~= 0 and wall ~= 0 and lift ~= 0 and crate ~= 0 and plain ~= 0 and xml ~= 0"));
        // The message is evaluated only when the check fails, so errors[0] is not read from an
        // empty list. The same pattern comes back below.
        EXPECT_TRUE(log.errors.empty()) << log.errors[0];
    }

    void TearDown() override
    {
        // The step has to end before the scene's bodies are deleted, and the deletion runs as
        // script, so it comes before the base class is torn down.
        PhysicsManager::getInstance().waitForSimulation();
        run("delete(scene) delete(xml)");
        PhysicsManager::getInstance().destroyContext();
        test::ScriptObjectTest::TearDown();
    }

    // One frame of the engine's physics cycle, waited for.
    static void frame(float ms)
    {
        // update() returns with the step still running. Once waitForSimulation() is back, the test
        // thread may read bodies directly and the step has been counted.
        PhysicsManager::getInstance().update(ms);
        PhysicsManager::getInstance().waitForSimulation();
    }

    int registryObjects()
    {
        // lua_next() pops the key and pushes the next key with its value. Popping just the value
        // leaves the key for the next round, and the last call pushes nothing, so the stack ends
        // as it began.
        int count = 0;
        lua_pushnil(state());
        while (lua_next(state(), LUA_REGISTRYINDEX) != 0) {
            ++count;
            lua_pop(state(), 1);
        }
        return count;
    }

    void expectCases(const test::LuaCase* cases, size_t count)
    {
        // Rows run in order on one Lua state, and a failed row does not stop the rest. A row may
        // therefore see what an earlier one left in answer, hits or calls.
        for (size_t i = 0; i < count; ++i)
            EXPECT_TRUE(isTrue(cases[i].check)) << cases[i].what;
    }
};

// The stacked boxes are centred at y 1, 3 and 5 with half size 0.5. From y 10 the ray meets b3's
// top at 5.5 and its bottom at 4.5, so the distances are 4.5 and 5.5; b2's top at 3.5 gives 6.5,
// and b1's top at 1.5 gives 8.5 as the fifth hit. The direction has length 2 and the distances
// still come out in world units, so it is normalised before the cast. With a maximum of 5 the ray
// ends at y 5, inside b3, and only the top counts.
TEST_F(PhysicsScriptTest, RayCastsReportHitsNearestFirstUntilFalse)
{
    const test::LuaCase cases[] = {
        // Static bodies are triangle meshes: each box reports its top and, from behind, its
        // bottom face, both with the normal facing the ray.
        {"three stacked boxes, nearest first",
         "(function() local n = raycastAll(0.1, 10, 0.2, 0, -2, 0, 'hit', 20)"
         " return n == 6 and #hits == 6 and hits[1].id == b3 and hits[2].id == b3 and hits[3].id == b2"
         " and hits[6].id == b1 and near(hits[1].d, 4.5) and near(hits[2].d, 5.5) and near(hits[3].d, 6.5)"
         " and near(hits[5].d, 8.5) and near(hits[1].y, 5.5)"
         " and near3(0, 1, 0, hits[1].nx, hits[1].ny, hits[1].nz) and near3(0, 1, 0, hits[5].nx, hits[5].ny, hits[5].nz)"
         " and hits[1].shape == b3 end)()"},
        {"false stops after the first hit",
         "(function() hits = {} answer = false return raycastAll(0.1, 10, 0.2, 0, -2, 0, 'hit', 20) == 1 and #hits == 1 end)()"},
        {"nothing goes on",
         "(function() hits = {} answer = nil return raycastAll(0.1, 10, 0.2, 0, -2, 0, 'hit', 20) == 6 end)()"},
        {"a number goes on",
         "(function() answer = 7 return raycastAll(0.1, 10, 0.2, 0, -2, 0, 'hit', 20) == 6 end)()"},
        {"a zero direction is cast as it is and meets nothing",
         "(function() calls = 0 return raycastAll(0.1, 10, 0.2, 0, 0, 0, 'hit', 20) == 0 and calls == 0 end)()"},
        {"a short ray ends at the maximum distance",
         "(function() answer = true return raycastAll(0.1, 10, 0.2, 0, -1, 0, 'hit', 5) == 1 end)()"},
        {"the closest ray missing calls nothing",
         "(function() calls = 0 return raycastClosest(0.1, 10, 0.2, 1, 0, 0, 'hit', 20) == 0 and calls == 0 end)()"},
        {"the closest ray reports one hit whatever the answer",
         "(function() calls = 0 hits = {} answer = false return raycastClosest(0.1, 10, 0.2, 0, -2, 0, 'hit', 20) == 1"
         " and calls == 1 and hits[1].id == b3 end)()"},
        {"a mask sharing no bit meets nothing",
         "raycastAll(0.1, 10, 0.2, 0, -1, 0, 'hit', 20, nil, 0) == 0"},
        {"a boolean or a string mask counts as all groups",
         "(function() answer = true return raycastAll(0.1, 10, 0.2, 0, -1, 0, 'hit', 20, nil, true) == 6"
         " and raycastAll(0.1, 10, 0.2, 0, -1, 0, 'hit', 20, nil, 'x') == 6 end)()"},
        {"a NaN origin meets no bounds",
         "(function() calls = 0 return raycastAll(0/0, 10, 0, 0, -1, 0, 'hit', 20) == 0 and calls == 0 end)()"},
        {"a NaN direction meets nothing either",
         "(function() calls = 0 return raycastAll(0.1, 10, 0.2, 0/0, -1, 0, 'hit', 20) == 0 and calls == 0 end)()"},
    };
    // The rows pass answer along: it goes from true to false, nil and 7, and back to true or false
    // where a row sets it. Moving a row can change how many hits the next one sees.
    expectCases(cases, std::size(cases));
}

// The fixture's bodies in a stock Bullet collision world: the statics as the same triangle
// meshes, the kinematic and the dynamic body as boxes (the cart and the trigger left out).
class StockWorld : public test::StockBulletWorld
{
public:
    // The name given to each body comes back as its user pointer, which the test below casts to a
    // C string and compares with getName().
    StockWorld()
    {
        for (const auto& [name, x, y] : {std::tuple{"b1", 0.0f, 1.0f}, std::tuple{"b2", 0.0f, 3.0f},
                                         std::tuple{"b3", 0.0f, 5.0f}, std::tuple{"wall", 5.0f, 0.0f}})
            addMeshBox(name, btVector3(0.5f, 0.5f, 0.5f), at(x, y, 0.0f));
        // The kinematic lift and the dynamic crate are solid boxes, so a ray does not get a second
        // hit from the inside of their far face as it does with the mesh boxes.
        addBox("lift", btVector3(0.5f, 0.5f, 0.5f), at(-5.0f, 0.0f, 0.0f));
        // The crate is turned a quarter about y, which lays its long z side, half size 1.5, along
        // world x. Other tests count on this: its volume is 1 x 2 x 3 = 6, and a velocity along
        // world x reads as local z.
        addBox("crate", btVector3(0.5f, 1.0f, 1.5f),
               btTransform(btQuaternion(btVector3(0, 1, 0), SIMD_HALF_PI), btVector3(0.0f, 0.0f, 5.0f)));
    }
};

// Every query goes to both worlds and the answers must match: rays hit by hit, overlaps as sets of
// names.
TEST_F(PhysicsScriptTest, QueriesAgreeWithAStockBulletWorld)
{
    StockWorld stock;
    struct Ray
    {
        btVector3 from, direction;
        float length;
    };
    // The first ray has a direction of length 2 and the third one is slanted, so they also test
    // that the script call normalises the direction and keeps the distance in world units.
    const Ray rays[] = {{btVector3(0.1f, 10.0f, 0.2f), btVector3(0, -2, 0), 20.0f},
                        {btVector3(-2.0f, 0.1f, 0.2f), btVector3(1, 0, 0), 10.0f},
                        {btVector3(-1.0f, 7.0f, 0.15f), btVector3(0.3f, -1.0f, 0.0f), 12.0f},
                        {btVector3(0.2f, -3.0f, -0.1f), btVector3(0, 1, 0), 6.0f}};
    for (const Ray& ray : rays) {
        // Bullet casts between two points, while the script takes a direction and a length. The
        // unit vector makes the segment exactly ray.length long, so fraction times length is the
        // distance: 0.225 x 20 = 4.5 for the first hit of the first ray.
        const btVector3 unit = ray.direction.normalized();
        btCollisionWorld::AllHitsRayResultCallback all(ray.from, ray.from + unit * ray.length);
        stock.world.rayTest(ray.from, ray.from + unit * ray.length, all);
        // Bullet collects hits in the order it finds them and spreads each over several parallel
        // arrays. Sorting indices by fraction gives nearest first and keeps the arrays matched.
        std::vector<int> order(all.m_hitFractions.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = static_cast<int>(i);
        std::sort(order.begin(), order.end(), [&](int a, int b) { return all.m_hitFractions[a] < all.m_hitFractions[b]; });
        char call[256];
        // Nine significant digits bring a float back unchanged from text, so both worlds are asked
        // about the same ray.
        std::snprintf(call, sizeof(call), "(function() hits = {} answer = true return raycastAll(%.9g, %.9g, %.9g, %.9g, %.9g, %.9g, 'hit', %.9g) end)()",
                      ray.from.x(), ray.from.y(), ray.from.z(), ray.direction.x(), ray.direction.y(),
                      ray.direction.z(), ray.length);
        // Evaluating the call fills hits and yields the count in one go. A different count ends
        // the test here, since the loop below indexes hits up to the stock world's size.
        ASSERT_EQ(number(call), static_cast<double>(order.size())) << call;
        // Two worlds that both find nothing would agree without showing anything.
        ASSERT_GT(order.size(), 0u);
        for (size_t i = 0; i < order.size(); ++i) {
            const int k = order[i];
            // Lua lists start at 1, so hit i of the sorted order is hits[i + 1].
            const std::string hit = "hits[" + std::to_string(i + 1) + "].";
            EXPECT_NEAR(number(hit + "d"), all.m_hitFractions[k] * ray.length, 1e-5) << call << " hit " << i;
            EXPECT_NEAR(number(hit + "x"), all.m_hitPointWorld[k].x(), 1e-5);
            EXPECT_NEAR(number(hit + "y"), all.m_hitPointWorld[k].y(), 1e-5);
            EXPECT_NEAR(number(hit + "z"), all.m_hitPointWorld[k].z(), 1e-5);
            EXPECT_NEAR(number(hit + "nx"), all.m_hitNormalWorld[k].x(), 1e-5);
            EXPECT_NEAR(number(hit + "ny"), all.m_hitNormalWorld[k].y(), 1e-5);
            EXPECT_NEAR(number(hit + "nz"), all.m_hitNormalWorld[k].z(), 1e-5);
            EXPECT_EQ(text("getName(" + hit + "id)"),
                      static_cast<const char*>(all.m_collisionObjects[k]->getUserPointer()));
        }
    }

    // Runs an overlap call with an empty found list and turns the reported ids into names. The set
    // drops order and repeats, so the comparison is about which bodies were met.
    auto reported = [this](const std::string& call) {
        run("found = {} " + call);
        std::set<std::string> names;
        const int count = static_cast<int>(number("#found"));
        for (int i = 1; i <= count; ++i)
            names.insert(text("getName(found[" + std::to_string(i) + "])"));
        return names;
    };
    struct Sphere
    {
        btVector3 centre;
        float radius;
    };
    // The first sphere spans y 1.8 to 4.2 and meets only b2, between b1's top at 1.5 and b3's
    // bottom at 4.5. The second spans 1.3 to 2.7 and meets b1 and b2. The last ends at y 1, above
    // the lift's top at 0.5, so an empty set is a right answer and is not ruled out here as it is
    // for the boxes.
    for (const Sphere& sphere : {Sphere{btVector3(0, 3, 0), 1.2f}, Sphere{btVector3(0, 2, 0), 0.7f},
                                 Sphere{btVector3(2.5f, 0, 2.5f), 3.0f}, Sphere{btVector3(-5, 2, 0), 1.0f}}) {
        btSphereShape shape(sphere.radius);
        char call[200];
        std::snprintf(call, sizeof(call), "overlapSphere(%.9g, %.9g, %.9g, %.9g, 'f', nil, nil, true, true, true)",
                      sphere.centre.x(), sphere.centre.y(), sphere.centre.z(), sphere.radius);
        EXPECT_EQ(reported(call), stock.contacts(&shape, btTransform(btQuaternion::getIdentity(), sphere.centre))) << call;
    }
    struct Box
    {
        btVector3 centre, euler, halfExtents;
    };
    // The first box has the crate's turn and is 0.1 smaller on each half side, so it lies wholly
    // inside it. The third has three different angles, where the order of the turns changes the
    // result, so the engine and eulerTransform() must apply them alike.
    for (const Box& box : {Box{btVector3(0, 0, 5), btVector3(0, SIMD_HALF_PI, 0), btVector3(0.4f, 0.9f, 1.4f)},
                           Box{btVector3(0, 2, 0), btVector3(0, 0, SIMD_PI * 0.25f), btVector3(0.3f, 1.2f, 0.3f)},
                           Box{btVector3(3, 0, 3), btVector3(0.3f, 0.7f, 0.2f), btVector3(2.5f, 0.4f, 1.0f)}}) {
        btBoxShape shape(box.halfExtents);
        char call[256];
        std::snprintf(call, sizeof(call),
                      "overlapBox(%.9g, %.9g, %.9g, %.9g, %.9g, %.9g, %.9g, %.9g, %.9g, 'f', nil, nil, true, true, true)",
                      box.centre.x(), box.centre.y(), box.centre.z(), box.euler.x(), box.euler.y(), box.euler.z(),
                      box.halfExtents.x(), box.halfExtents.y(), box.halfExtents.z());
        const std::set<std::string> expected = stock.contacts(&shape, StockWorld::eulerTransform(box.centre, box.euler));
        EXPECT_FALSE(expected.empty()) << call;
        EXPECT_EQ(reported(call), expected) << call;
    }
}

// The two flags after the mask pick dynamic and static bodies, and the kinematic lift goes with
// the dynamic ones. Setting neither flag filters no more than setting both. The returned number
// counts the callbacks made, which is why a query stopped by its first callback gives 1.
TEST_F(PhysicsScriptTest, OverlapFiltersAndMasks)
{
    // Within 9 of (0, 3, 0): the three boxes, the wall, the lift and the crate.
    const test::LuaCase cases[] = {
        {"mask 0 finds nothing", "overlapSphere(0, 3, 0, 9, 'f', nil, 0) == 0"},
        {"every body by default", "overlapSphere(0, 3, 0, 9, 'f') == 6"},
        {"statics only",
         "(function() found = {} local n = overlapSphere(0, 3, 0, 9, 'f', nil, nil, false, true) local s = {}"
         " for _, id in ipairs(found) do s[id] = true end"
         " return n == 4 and s[b1] and s[b2] and s[b3] and s[wall] and not s[crate] end)()"},
        {"dynamics only",
         "(function() found = {} local n = overlapSphere(0, 3, 0, 9, 'f', nil, nil, true, false) local s = {}"
         " for _, id in ipairs(found) do s[id] = true end return n == 2 and s[crate] and s[lift] end)()"},
        {"both false and both true report all",
         "overlapSphere(0, 3, 0, 9, 'f', nil, nil, false, false) == 6"
         " and overlapSphere(0, 3, 0, 9, 'f', nil, nil, true, true) == 6"},
        {"a boolean or a string mask counts as all groups",
         "overlapSphere(0, 3, 0, 9, 'f', nil, true) == 6 and overlapSphere(0, 3, 0, 9, 'f', nil, 'x') == 6"},
        {"a false answer ends the query",
         "(function() function stop() calls = calls + 1 return false end calls = 0"
         " return overlapSphere(0, 3, 0, 9, 'stop') == 1 and calls == 1 end)()"},
        {"a turned box finds the crate exactly",
         "(function() found = {} return overlapBox(0, 0, 5, 0, math.pi / 2, 0, 0.4, 0.9, 1.4, 'f', nil, nil, true,"
         " true, true) == 1 and found[1] == crate end)()"},
    };
    expectCases(cases, std::size(cases));
}

// A dotted name such as 'Probe.hit' gets its own table as self, even when a target object is
// passed. A plain name is looked up in the target: 'hit' reaches other.hit and not the global
// function.
TEST_F(PhysicsScriptTest, CallbacksFollowTheConventionAndKeepTheRegistry)
{
    // Taken before any callback is used, so that a reference a query leaves in the registry shows
    // up as a higher count at the end.
    const int start = registryObjects();
    test::LogCapture log;
    ASSERT_TRUE(run("Probe = {n = 0} function Probe.hit(self, id) self.n = self.n + 1 self.self = self end"
                    " other = {n = 0, hit = function(self) self.n = self.n + 1 end}"
                    " r1 = raycastAll(0.1, 10, 0.2, 0, -1, 0, 'Probe.hit', 20, other)"
                    " r2 = raycastAll(0.1, 10, 0.2, 0, -1, 0, 'hit', 20, other)"
                    " r3 = raycastAll(0.1, 10, 0.2, 0, -1, 0, 'notAFunction', 20, {})"
                    " function boom() calls = calls + 1 error('boom') end calls = 0"
                    " r4 = overlapSphere(0, 3, 0, 9, 'boom', nil, {}, {}, {}, {})"
                    " r5 = overlapBox(0, 3, 0, 0, 0, 0, 9, 9, 9, 'f', other, 1.5)"));
    EXPECT_TRUE(isTrue("Probe.n == 6 and Probe.self == Probe and other.n == 6")) << text("Probe.n .. ' ' .. other.n");
    // calls is set to 0 just before the 'boom' query and ends at 6, though the last query names
    // the global f, which would count too. With other as target, f is looked up there alone and
    // not found. A missing function or one that raises an error does not end the query, so all
    // five still return 6.
    EXPECT_TRUE(isTrue("r1 == 6 and r2 == 6 and r3 == 6 and r4 == 6 and r5 == 6 and calls == 6"));
    ASSERT_EQ(log.errors.size(), 6u);
    // rfind() with position 0 can match only at the start, so this tests the beginning of the line
    // and leaves the rest of the error text open.
    EXPECT_EQ(log.errors[0].rfind("Error: Running LUA method 'boom'.\n", 0), 0u) << log.errors[0];
    EXPECT_TRUE(log.warnings.empty());
    // The tables must be unreachable and a full collection done before counting, so that only
    // entries still held by the registry itself are left.
    run("Probe, other = nil, nil");
    lua_gc(state(), LUA_GCCOLLECT, 0);
    EXPECT_EQ(registryObjects(), start);
}

TEST_F(PhysicsScriptTest, WrongArgumentsAndEntitiesAreRefused)
{
    test::LogCapture log;
    ASSERT_TRUE(run("n = raycastAll(0, 10, 0)"));
    EXPECT_TRUE(isTrue("n == nil"));
    ASSERT_GE(log.warnings.size(), 1u);
    EXPECT_EQ(log.warnings[0],
              "Warning (script): Function 'raycastAll' called with invalid number of arguments. 3 instead of 11.\n");
    EXPECT_GE(log.infos.size(), 1u);

    log.clear();
    // An id that belongs to no entity gives nil without a word, while an existing entity of the
    // wrong type, as in the next call, gives nil with a warning and a call stack.
    ASSERT_TRUE(run("c1 = createCCT(99999, 0.5, 1, 0.3, 45, 0, 255, 10)"));
    EXPECT_TRUE(isTrue("c1 == nil"));
    EXPECT_TRUE(log.warnings.empty()) << log.warnings[0];
    EXPECT_TRUE(log.infos.empty());
    ASSERT_TRUE(run("c2 = createCCT(xml, 0.5, 1, 0.3, 45, 0, 255, 10)"));
    EXPECT_TRUE(isTrue("c2 == nil"));
    ASSERT_EQ(log.warnings.size(), 1u);
    EXPECT_EQ(log.warnings[0], "Warning (script): Entity 'xml' has invalid type in method 'createCCT'.\n");
    ASSERT_EQ(log.infos.size(), 1u);
    EXPECT_EQ(log.infos[0].rfind("LUA call stack:\n", 0), 0u) << log.infos[0];
    EXPECT_EQ(context().getNumCharacterControllers(), 0u);
}

TEST_F(PhysicsScriptTest, ControllersAppearAtTheNextUpdate)
{
    // createCCT() hands out an id at once, but the context has no controller until an update has
    // run. Until then the collision flags read false, and a controller removed in the same snippet
    // is never built, so two creations end as one controller.
    ASSERT_TRUE(run("c = createCCT(plain, 0.5, 1, 0.3, 45, 0, 255, 10)"
                    " s, u, d = getCCTCollisionFlags(c)"
                    " moveCCT(c, 0, -1, 0, 255) setCCTPosition(c, 0, 50, 0)"
                    " gone = createCCT(plain, 0.5, 1, 0.3, 45, 0, 255, 10) removeCCT(gone)"));
    EXPECT_TRUE(isTrue("type(c) == 'number' and c ~= gone and s == false and u == false and d == false"));
    EXPECT_EQ(context().getNumCharacterControllers(), 0u);
    frame(16.666666f);
    frame(16.666666f);
    // The pending move and placement were dropped: the node stayed where the scene put it.
    EXPECT_EQ(context().getNumCharacterControllers(), 1u);
    EXPECT_TRUE(isTrue("near3(0, 0, -5, getWorldTranslation(plain))"));
    // 12345 was never handed out. Removing an unknown id must neither raise a script error nor
    // disturb the removal of c.
    ASSERT_TRUE(run("removeCCT(c) removeCCT(12345)"));
    frame(16.666666f);
    EXPECT_EQ(context().getNumCharacterControllers(), 0u);
}

// A controller keeps its node: deleting the node removes its controllers, built or pending,
// instead of leaving the next hand-over a dangling node.
TEST_F(PhysicsScriptTest, ControllersLetGoOfADeletedNode)
{
    // Two frames are enough to build c1. c2 below is created and loses its node within one
    // snippet, so the two cases cover a controller in the world and one still waiting.
    ASSERT_TRUE(run("built = createTransformGroup('built') pending = createTransformGroup('pending')"
                    " c1 = createCCT(built, 0.5, 1, 0.3, 45, 0, 255, 10)"));
    frame(16.666666f);
    frame(16.666666f);
    ASSERT_EQ(context().getNumCharacterControllers(), 1u);
    ASSERT_TRUE(run("c2 = createCCT(pending, 0.5, 1, 0.3, 45, 0, 255, 10) delete(built) delete(pending)"));
    frame(16.666666f);
    frame(16.666666f);
    EXPECT_EQ(context().getNumCharacterControllers(), 0u);
    // The script still holds both ids after their controllers are gone. Using them must pass
    // quietly, also through the update that follows.
    ASSERT_TRUE(run("moveCCT(c1, 0, 1, 0, 255) removeCCT(c1) removeCCT(c2)"));
    frame(16.666666f);
}

TEST_F(PhysicsScriptTest, StepTimesAndCounter)
{
    // Before the first update the step times already have their 60 Hz default, while the simulated
    // time and the counter are 0.
    EXPECT_TRUE(isTrue("near(getPhysicsDt(), 16.666666) and near(getPhysicsDtUnclamped(), 16.666666)"
                       " and getPhysicsDtNonInterpolated() == 0 and getPhysicsUpdateIndex() == 0"));
    // The unclamped time is the 100 ms asked for, and the non-interpolated time is what was really
    // stepped: 49.998 is three steps of 16.666.
    frame(100.0f);
    EXPECT_TRUE(isTrue("near(getPhysicsDtNonInterpolated(), 49.998, 1e-2) and near(getPhysicsDtUnclamped(), 100, 1e-3)"))
        << text("getPhysicsDtNonInterpolated()");
    // The extra time is added to the next frame: 100 + 50 = 150 asked for, and 99.996, six steps,
    // simulated.
    ASSERT_TRUE(run("extraUpdatePhysics(50)"));
    frame(100.0f);
    EXPECT_TRUE(isTrue("near(getPhysicsDtNonInterpolated(), 99.996, 1e-2) and near(getPhysicsDtUnclamped(), 150, 1e-3)"))
        << text("getPhysicsDtNonInterpolated()");
    // 100 x 0.5 = 50, so the extra 50 ms of the frame before was used once and not carried on.
    ASSERT_TRUE(run("simulatePhysicsTimeScale(0.5)"));
    frame(100.0f);
    EXPECT_TRUE(isTrue("near(getPhysicsDtUnclamped(), 50, 1e-3)"));
    // With the simulation switched off a frame does not raise the counter, which stays at the
    // three frames stepped so far.
    ASSERT_TRUE(run("simulatePhysicsTimeScale(1) simulatePhysics(false)"));
    frame(16.666666f);
    EXPECT_TRUE(isTrue("getPhysicsUpdateIndex() == 3"));
    ASSERT_TRUE(run("simulatePhysics(true) simulateParticleSystems(false)"));

    // Counter 3 (the context counts an index as simulated once the counter is two past it):
    // index 1 is, 2 is not; the folded indices ask the same.
    const test::LuaCase folded[] = {
        {"index 1 is simulated, 2 not", "getIsPhysicsUpdateIndexSimulated(1) and not getIsPhysicsUpdateIndexSimulated(2)"},
        {"65536 asks about 1", "getIsPhysicsUpdateIndexSimulated(65536) == true"},
        {"131071 asks about 1", "getIsPhysicsUpdateIndexSimulated(131071) == true"},
        {"65537 asks about 2", "getIsPhysicsUpdateIndexSimulated(65537) == false"},
        {"65535 asks about 65535", "getIsPhysicsUpdateIndexSimulated(65535) == true"},
    };
    // An index above 65535 folds by 65535, not 65536: 65536 - 65535 = 1, 131071 - 2 x 65535 = 1
    // and 65537 - 65535 = 2. The index 65535 itself stays, and it counts as simulated because,
    // with the counter wrapping at 65536, it lies four steps behind 3.
    expectCases(folded, std::size(folded));
    frame(16.666666f);
    frame(16.666666f);
    // Counter 5 with a step running: index 3 is done, 4 is not yet.
    PhysicsManager::getInstance().update(16.666666f);
    // The step just started is not counted until it has been waited for, so the counter still
    // reads 5. Index 3 is two behind it and done; index 4 would need the counter at 6.
    EXPECT_TRUE(isTrue("getPhysicsUpdateIndex() == 5 and getIsPhysicsUpdateIndexSimulated(3)"
                       " and not getIsPhysicsUpdateIndexSimulated(4)"));
    PhysicsManager::getInstance().waitForSimulation();
}

TEST_F(PhysicsScriptTest, TheCounterWrapsAfter65536Steps)
{
    frame(16.666666f);
    // The bodies are not needed for counting, so the scene goes before the long loop.
    ASSERT_TRUE(run("start = getPhysicsUpdateIndex() delete(scene) scene = 0"));
    // Tiny frames: every one is a finished step without sub-steps.
    for (int i = 0; i < 65536; ++i)
        frame(0.01f);
    EXPECT_TRUE(isTrue("getPhysicsUpdateIndex() == start"));
    // TearDown() deletes scene, so the global gets a live entity again.
    run("scene = createTransformGroup('empty')");
}

TEST_F(PhysicsScriptTest, RigidBodyGettersAndSetters)
{
    // A refused velocity is three nils and not an empty result, which select('#') shows. The third
    // row changes the crate's velocity for the checks after the table: the setter only queues it,
    // so a getter called at once still reads 0.
    const test::LuaCase before[] = {
        {"static and kinematic bodies give no velocity",
         "select('#', getLinearVelocity(wall)) == 3 and getLinearVelocity(wall) == nil and getLinearVelocity(lift) == nil"},
        {"a dynamic body not yet stepped is at rest", "near3(0, 0, 0, getLinearVelocity(crate))"},
        {"the velocity at once reads the last write-back",
         "(function() setLinearVelocity(crate, 1, 0, 0) return near3(0, 0, 0, getLocalLinearVelocity(crate)) end)()"},
        {"a plain group sleeps and has no body",
         "getIsSleeping(plain) == true and getLinearDamping(plain) == nil and getCollisionMask(plain) == 0"
         " and getMass(plain) == 0 and getVolume(plain) == 0 and getRigidBodyType(plain) == 'NoRigidBody'"},
        {"the volume and the centre of mass",
         "near(getVolume(crate), 6, 1e-3) and near3(0, 0, 0, getCenterOfMass(wall))"},
        {"types read back", "getRigidBodyType(wall) == 'Static' and getRigidBodyType(lift) == 'Kinematic'"
                            " and getRigidBodyType(crate) == 'Dynamic'"},
    };
    expectCases(before, std::size(before));
    // These frames take the velocity queued in the table above to the body and bring it back to
    // where the getters read it.
    frame(16.666666f);
    frame(16.666666f);
    // The crate's z axis is world x.
    EXPECT_TRUE(isTrue("near3(0, 0, 1, getLocalLinearVelocity(crate))")) << text("table.concat({getLocalLinearVelocity(crate)}, ' ') .. ' ' .. table.concat({getRotation(crate)}, ' ')");
    EXPECT_TRUE(isTrue("near3(1, 0, 0, getLinearVelocity(crate))"));

    // Mask, damping and mass must outlive the body: it is taken out of the simulation and added
    // again before they are read.
    ASSERT_TRUE(run("m = getMass(crate) setCollisionMask(crate, 0xF0) setLinearDamping(crate, 0.25) removeFromPhysics(crate)"
                    " addToPhysics(crate)"));
    frame(16.666666f);
    frame(16.666666f);
    // The upward velocity shows that the body added again is really stepped. Four frames at 2
    // units a second come to about 0.13, so the 0.01 asked for below leaves room for damping and
    // delay.
    ASSERT_TRUE(run("setLinearVelocity(crate, 0, 2, 0) y0 = select(2, getWorldTranslation(crate))"));
    for (int i = 0; i < 4; ++i)
        frame(16.666666f);
    EXPECT_TRUE(isTrue("getMass(crate) == m and getCollisionMask(crate) == 0xF0 and near(getLinearDamping(crate), 0.25)"));
    EXPECT_TRUE(isTrue("select(2, getWorldTranslation(crate)) > y0 + 0.01"))
        << text("table.concat({getLinearVelocity(crate)}, ' ') .. ' ' .. y0 .. ' ' .. select(2, getWorldTranslation(crate))");

    const test::LuaCase masses[] = {
        {"static mass stays", "(function() local m = getMass(wall) setMass(wall, 5) return getMass(wall) == m end)()"},
        {"the mass keeps a floor", "(function() setMass(crate, 0) return near(getMass(crate), 1e-5, 1e-9) end)()"},
    };
    // Bullet treats a body of mass 0 as static, so the floor of 1e-5 keeps the crate a dynamic
    // body.
    expectCases(masses, std::size(masses));

    test::LogCapture log;
    // The crate is still in the simulation here, so the call is refused with a warning and both
    // flags stay false.
    ASSERT_TRUE(run("setIsCompound(crate, true)"));
    ASSERT_EQ(log.warnings.size(), 1u);
    EXPECT_EQ(log.warnings[0],
              "Warning: Failed to call setIsCompound on 'crate'. This is only allowed for non-added rigid bodies.\n");
    EXPECT_TRUE(isTrue("getIsCompound(crate) == false and getIsCompoundChild(crate) == false"));
    // Out of the simulation the flags may change; one compound bit clears the other.
    log.clear();
    // This snippet reuses the globals b1 and b2 for flags, so the ids of those boxes are lost to
    // the rest of the test. The last pair shows that clearing the child flag does not bring the
    // compound flag back.
    ASSERT_TRUE(run("removeFromPhysics(crate) setIsCompound(crate, true) a1, a2 = getIsCompound(crate), getIsCompoundChild(crate)"
                    " setIsCompoundChild(crate, true) b1, b2 = getIsCompound(crate), getIsCompoundChild(crate)"
                    " setIsCompoundChild(crate, false) c1, c2 = getIsCompound(crate), getIsCompoundChild(crate)"
                    " setIsCompound(crate, false)"));
    EXPECT_TRUE(log.warnings.empty());
    EXPECT_TRUE(isTrue("a1 == true and a2 == false and b1 == false and b2 == true and c1 == false and c2 == false"));
    // Type names are case-sensitive: 'dynamic' is not 'Dynamic', and an unknown name leaves the
    // node without a rigid body.
    ASSERT_TRUE(run("setRigidBodyType(crate, 'dynamic')"));
    EXPECT_TRUE(isTrue("getRigidBodyType(crate) == 'NoRigidBody' and getLinearVelocity(crate) == nil"));
}

TEST_F(PhysicsScriptTest, NonFiniteNumbersAreRefusedAndLeaveTheWorldFinite)
{
    ASSERT_TRUE(run("setLinearVelocity(crate, 1, 0, 0) m = getMass(crate)"));
    frame(16.666666f);
    test::LogCapture log;
    ASSERT_TRUE(run("addForce(crate, 0/0, 0, 0, 0, 0, 0, false)"));
    // Each failed check writes three lines: the function, the condition and the call stack. NaN
    // fails both the NaN check and the finite check, which makes six; the infinite mass below
    // fails only the second and makes three.
    ASSERT_EQ(log.infos.size(), 6u);
    EXPECT_EQ(log.infos[0], "Validity check failed in TransformGroup_addForce:  \n");
    EXPECT_TRUE(log.infos[1].ends_with("): !MathUtil::isNaN(pArgs->arg[0].f)\n")) << log.infos[1];
    EXPECT_EQ(log.infos[2].rfind("LUA call stack:\n", 0), 0u);
    EXPECT_EQ(log.infos[3], "Validity check failed in TransformGroup_addForce:  \n");
    EXPECT_TRUE(log.infos[4].ends_with("): MathUtil::isFinite(pArgs->arg[0].f)\n")) << log.infos[4];
    log.clear();
    ASSERT_TRUE(run("setMass(crate, 1/0)"));
    ASSERT_EQ(log.infos.size(), 3u);
    EXPECT_EQ(log.infos[0], "Validity check failed in TransformGroup_setMass:  \n");
    log.clear();
    ASSERT_TRUE(run("extraUpdatePhysics(0/0)"));
    ASSERT_EQ(log.infos.size(), 6u);
    EXPECT_EQ(log.infos[0], "Validity check failed in extraUpdatePhysics:  \n");
    log.clear();
    ASSERT_TRUE(run("simulatePhysicsTimeScale(-1/0) createCCT(plain, 0/0, 1, 1, 1, 1, 1, 1)"
                    " moveCCT(1, 0/0, 0, 0, 1) setCCTPosition(1, 0, 1/0, 0)"
                    " addImpulse(crate, 0, 0, 0, 1/0, 0, 0, true) addTorque(crate, 0, 0/0, 0)"
                    " addTorqueImpulse(crate, 1/0, 0, 0) setAngularVelocity(crate, 0/0, 0, 0)"
                    " setLinearVelocity(crate, 1/0, 0, 0) setCenterOfMass(crate, 0/0, 0, 0)"
                    " setLinearDamping(crate, 0/0) setAngularDamping(crate, 1/0) setFrictionVelocity(crate, 0/0)"));
    EXPECT_EQ(context().getNumCharacterControllers(), 0u);
    EXPECT_EQ(context().getTimeScale(), 1.0f);
    // A bad number that had slipped through would spread into the transform or the velocities
    // during these steps, where the checks below would find it.
    for (int i = 0; i < 4; ++i)
        frame(16.666666f);
    EXPECT_TRUE(isTrue("getMass(crate) == m and near3(1, 0, 0, getLinearVelocity(crate))"
                       " and near3(0, 0, 0, getAngularVelocity(crate)) and near3(0, 0, 0, getCenterOfMass(crate))"));
    // x == x is false only for NaN, and the bound on x rules out infinity as well.
    EXPECT_TRUE(isTrue("(function() local x, y, z = getWorldTranslation(crate) return x == x and y == y and z == z"
                       " and math.abs(x) < 10 end)()"));
    // The refused extraUpdatePhysics() and time scale left nothing behind: the frame time is still
    // the plain 16.666666.
    EXPECT_TRUE(isTrue("near(getPhysicsDtUnclamped(), 16.666666, 1e-3)"));
}

// addForce by the million takes a quick road: a finite push reaches the body as Bullet's own
// applyForce puts it, and a non-finite number in any place, a wrong entity or another kind
// of argument leaves the body's totals as they were, with the generic road's reports.
TEST_F(PhysicsScriptTest, AddForceReachesTheBodyOrChangesNothing)
{
    // One frame puts the body into the world. No further step runs in this test, so nothing else
    // touches the totals, which Bullet would clear at the end of a step.
    frame(16.666666f);
    auto* node = static_cast<RawTransformGroup*>(
        EntityManager::getInstance().findEntity(static_cast<uint32_t>(number("crate"))));
    ASSERT_NE(node, nullptr);
    auto* object = dynamic_cast<Bt2PhysicsRBObject*>(node->getPhysicsObject());
    ASSERT_TRUE(object != nullptr && object->getBody() != nullptr);
    btRigidBody& body = *object->getBody();
    const btVector3 force(3.0f, -1.0f, 0.5f);
    // The script call takes a point in world space, while Bullet's applyForce() takes an arm from
    // the centre of mass. The arm is worked out again from the rounded point, so both sides can
    // give the same floats and be compared exactly.
    const btVector3 point = body.getCenterOfMassPosition() + btVector3(0.25f, 0.5f, -0.75f);
    body.clearForces();
    body.applyForce(force, point - body.getCenterOfMassPosition());
    const btVector3 expectedForce = body.getTotalForce();
    const btVector3 expectedTorque = body.getTotalTorque();
    body.clearForces();
    char call[256];
    std::snprintf(call, sizeof(call), "addForce(crate, %.9g, %.9g, %.9g, %.9g, %.9g, %.9g, false)", force.x(),
                  force.y(), force.z(), point.x(), point.y(), point.z());
    {
        test::LogCapture log;
        ASSERT_TRUE(run(call));
        EXPECT_TRUE(log.warnings.empty() && log.infos.empty());
    }
    EXPECT_EQ(body.getTotalForce(), expectedForce);
    EXPECT_EQ(body.getTotalTorque(), expectedTorque);
    // The rows below expect totals of exactly 0, so the accepted push must be cleared first.
    body.clearForces();

    // One refused call and its reports. infos is the exact number of info lines, firstInfo a
    // beginning and secondInfoEnd an ending, both skipped when null. firstWarning is the whole
    // text, and null there means that no warning may appear.
    struct Row
    {
        const char* call;
        size_t infos;
        const char* firstInfo;
        const char* secondInfoEnd;
        const char* firstWarning;
    };
    const char* validity = "Validity check failed in TransformGroup_addForce:  \n";
    // The index in the condition counts the numbers after the entity from 0, so 1/0 as the fifth
    // number is arg[4]. The argument count leaves the entity out too: seven values passed read as
    // 6 instead of 7. A wrong type is reported among the info lines, though its text begins with
    // 'Warning'.
    const Row refused[] = {
        {"addForce(crate, 0, 0, 0, 0, 1/0, 0, false)", 3, validity, "): MathUtil::isFinite(pArgs->arg[4].f)\n", nullptr},
        {"addForce(crate, 1, 0, -1/0, 0, 0, 0, true)", 3, validity, "): MathUtil::isFinite(pArgs->arg[2].f)\n", nullptr},
        {"addForce(crate, 1, 0, 0, 0, 0, 0/0, false)", 6, validity, "): !MathUtil::isNaN(pArgs->arg[5].f)\n", nullptr},
        // Only dynamic bodies are pushed, quietly.
        {"addForce(wall, 1, 0, 0, 0, 0, 0, false)", 0, nullptr, nullptr, nullptr},
        {"addForce(lift, 1, 0, 0, 0, 0, 0, false)", 0, nullptr, nullptr, nullptr},
        {"addForce(plain, 1, 0, 0, 0, 0, 0, false)", 0, nullptr, nullptr, nullptr},
        {"addForce(999999, 1, 0, 0, 0, 0, 0, false)", 1, "LUA call stack:\n", nullptr,
         "Warning (script): Unknown entity id 999999 in method 'addForce'.\n"},
        {"addForce(xml, 1, 0, 0, 0, 0, 0, false)", 1, "LUA call stack:\n", nullptr,
         "Warning (script): Entity 'xml' has invalid type in method 'addForce'.\n"},
        // A numeric string is no number here: the generic road refuses it.
        {"addForce(crate, '1', 0, 0, 0, 0, 0, false)", 3,
         "Warning (script): 'addForce': Argument 1 has wrong type. Expected: Float. Actual: String", nullptr, nullptr},
        {"addForce(crate, 1, 0, 0, 0, 0, 0)", 1, "LUA call stack:\n", nullptr,
         "Warning (script): Function 'addForce' called with invalid number of arguments. 6 instead of 7.\n"},
    };
    for (const Row& row : refused) {
        test::LogCapture log;
        ASSERT_TRUE(run(row.call)) << row.call;
        ASSERT_EQ(log.infos.size(), row.infos) << row.call;
        if (row.firstInfo != nullptr) {
            EXPECT_EQ(log.infos[0].rfind(row.firstInfo, 0), 0u) << row.call << ": " << log.infos[0];
        }
        if (row.secondInfoEnd != nullptr) {
            EXPECT_TRUE(log.infos[1].ends_with(row.secondInfoEnd)) << row.call << ": " << log.infos[1];
        }
        if (row.firstWarning != nullptr) {
            ASSERT_EQ(log.warnings.size(), 1u) << row.call;
            EXPECT_EQ(log.warnings[0], row.firstWarning) << row.call;
        } else {
            EXPECT_TRUE(log.warnings.empty()) << row.call;
        }
        // The crate's totals are checked after every row, also where another entity was named.
        // They are not cleared in between, since each row has to leave them at 0.
        EXPECT_EQ(body.getTotalForce(), btVector3(0, 0, 0)) << row.call;
        EXPECT_EQ(body.getTotalTorque(), btVector3(0, 0, 0)) << row.call;
    }
}

// getLinearVelocity by the million takes a quick road too: a dynamic body's velocity exactly
// as the body keeps it, and every other call answered and reported as getAngularVelocity,
// which has the same declaration and takes the specialised entry, answers and reports it.
TEST_F(PhysicsScriptTest, GetLinearVelocityAnswersAsTheSpecialisedEntry)
{
    // pack() stores the number of results itself, because the length of a Lua table with nils in
    // it is not reliable and the refused calls return nils.
    ASSERT_TRUE(run("setLinearVelocity(crate, 1.25, -0.1, 3.7)"
                    " function pack(...) return {n = select('#', ...), ...} end"));
    frame(16.666666f);
    frame(16.666666f);
    auto* node = static_cast<RawTransformGroup*>(
        EntityManager::getInstance().findEntity(static_cast<uint32_t>(number("crate"))));
    ASSERT_NE(node, nullptr);
    auto* object = dynamic_cast<Bt2PhysicsRBObject*>(node->getPhysicsObject());
    ASSERT_NE(object, nullptr);
    const Vector3 v = object->getLinearVelocity();
    // Makes sure the velocity has arrived; otherwise the exact comparisons below would only match
    // zeros.
    ASSERT_NE(v.x, 0.0f);
    // Each road counts the calls it makes, so that the memory check comes where it always did.
    uint32_t before = system->getCallCounter();
    {
        test::LogCapture log;
        ASSERT_TRUE(run("r = pack(getLinearVelocity(crate))"));
        EXPECT_TRUE(log.warnings.empty() && log.infos.empty());
    }
    uint32_t linearCount = system->getCallCounter() - before;
    before = system->getCallCounter();
    ASSERT_TRUE(run("s = pack(getAngularVelocity(crate))"));
    // Both snippets have the same shape, so anything run() or pack() adds to the counter is in
    // both differences, and they can differ only by the getter.
    EXPECT_EQ(linearCount, system->getCallCounter() - before);
    EXPECT_EQ(number("r.n"), 3.0);
    // A float widens to double without loss, so the script must return exactly the object's value
    // and no tolerance is given.
    EXPECT_EQ(number("r[1]"), static_cast<double>(v.x));
    EXPECT_EQ(number("r[2]"), static_cast<double>(v.y));
    EXPECT_EQ(number("r[3]"), static_cast<double>(v.z));
    // Arguments past the id are not looked at.
    EXPECT_TRUE(isTrue("(function() local s = pack(getLinearVelocity(crate, 5, 'x'))"
                       " return s.n == 3 and s[1] == r[1] and s[2] == r[2] and s[3] == r[3] end)()"));

    // Makes the log lines of the two getters comparable by swapping the name. 18 is the length of
    // the name searched for, and the replacement does not contain it, so the search moves on and
    // ends.
    const auto renamed = [](std::string line) {
        for (size_t at = line.find("getAngularVelocity"); at != std::string::npos;
             at = line.find("getAngularVelocity", at))
            line.replace(at, 18, "getLinearVelocity");
        return line;
    };
    const char* const arguments[] = {"wall", "lift", "plain", "999999", "0", "xml", "'1'", "", "nil", "{}",
                                     "b1, 'x'"};
    for (const char* args : arguments) {
        test::LogCapture linear;
        before = system->getCallCounter();
        ASSERT_TRUE(run(std::string("r = pack(getLinearVelocity(") + args + "))")) << args;
        linearCount = system->getCallCounter() - before;
        // One capture serves both calls, so the first call's lines are copied out before it is
        // cleared for the second.
        const std::vector<std::string> linearWarnings = linear.warnings;
        const std::vector<std::string> linearInfos = linear.infos;
        linear.clear();
        before = system->getCallCounter();
        ASSERT_TRUE(run(std::string("s = pack(getAngularVelocity(") + args + "))")) << args;
        EXPECT_EQ(linearCount, system->getCallCounter() - before) << args;
        EXPECT_TRUE(isTrue("r.n == s.n and r[1] == s[1] and r[2] == s[2] and r[3] == s[3]")) << args;
        // Equal sizes are required before the loop reads both lists with one index.
        ASSERT_EQ(linearWarnings.size(), linear.warnings.size()) << args;
        for (size_t i = 0; i < linearWarnings.size(); ++i)
            EXPECT_EQ(linearWarnings[i], renamed(linear.warnings[i])) << args;
        ASSERT_EQ(linearInfos.size(), linear.infos.size()) << args;
        for (size_t i = 0; i < linearInfos.size(); ++i)
            EXPECT_EQ(linearInfos[i], renamed(linear.infos[i])) << args;
    }
}
} // namespace

namespace
{
using PhysicsScriptThreads = PhysicsScriptTest;

// Scripts query and change bodies while the physics thread steps the world: queries read
// what the last hand-over left, changes wait for the next one.
TEST_F(PhysicsScriptThreads, QueriesAndSettersWhileAStepRuns)
{
    // The controller is still waiting when the loop starts, so moveCCT() is called on it both
    // before and after it is built.
    ASSERT_TRUE(run("c = createCCT(plain, 0.5, 1, 0.3, 45, 0, 255, 10)"));
    for (int i = 0; i < 20; ++i) {
        // There is no wait here: the whole snippet below runs while the physics thread is
        // stepping.
        PhysicsManager::getInstance().update(16.666666f);
        ASSERT_TRUE(run("hits = {} answer = true n = raycastAll(0.1, 10, 0.2, 0, -1, 0, 'hit', 20)"
                        " m = overlapSphere(0, 3, 0, 9, 'f', nil, nil, true, true, true)"
                        " vx, vy, vz = getLinearVelocity(crate) sleeping = getIsSleeping(crate)"
                        " setLinearVelocity(crate, 1, 0, 0) addForce(crate, 0, 0, 0, 0, 0, 0, false)"
                        " addTorque(crate, 0, 0, 0) setLinearDamping(crate, 0) setMass(crate, 1)"
                        " moveCCT(c, 0, -0.01, 0, 255) flags = getCCTCollisionFlags(c)"
                        " t = getPhysicsDt() k = getPhysicsUpdateIndex()"));
        // The stacked boxes are static, so the ray must give six hits in every round. The
        // comparisons of vx and t with themselves fail only for NaN, which a half-written value
        // could give.
        EXPECT_TRUE(isTrue("n == 6 and m >= 5 and vx == vx and t == t")) << i;
        PhysicsManager::getInstance().waitForSimulation();
    }
    // Hands over what the last round queued while its step was running. The forces and damping set
    // in the loop are zero, so the velocity must read back as exactly what was set, and 20 rounds
    // plus this frame make the counter 21.
    frame(16.666666f);
    EXPECT_TRUE(isTrue("near3(1, 0, 0, getLinearVelocity(crate))"));
    EXPECT_TRUE(isTrue("getPhysicsUpdateIndex() == 21"));
}
} // namespace
