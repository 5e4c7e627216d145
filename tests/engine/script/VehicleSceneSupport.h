#pragma once

// The vehicle scene of tests/support/WorldScriptFixture.h through the real script system
// over a fresh physics context with no gravity (tests that need it switch it on). The
// script sees tractor, ground, shed, box1, box2, box3, gate, cart, front, back and sun, and
// the helpers near, near3 and count (the number of its arguments).

#include "engine/physics/Bt2PhysicsContextSimulation.h"
#include "engine/physics/Bt2PhysicsRBObject.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/entity/EntityManager.h"
#include "engine/scene/RawTransformGroup.h"
#include "tests/engine/app/ScriptObjectTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/WorldScriptFixture.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <string>

namespace vehicletest
{
inline Bt2ScenegraphPhysicsContext& context()
{
    return *PhysicsManager::getInstance().getContext();
}

class VehicleSceneTest : public test::ScriptObjectTest
{
public:
    void SetUp() override
    {
        test::ScriptObjectTest::SetUp();
        PhysicsManager::getInstance().waitForSimulation();
        PhysicsManager::getInstance().destroyContext();
        setGravity(0.0f);
        ASSERT_TRUE(test::writeFile(dir.file("vehicles.u3m"), worldfixture::vehicleSceneFile()));
        test::LogCapture log;
        ASSERT_TRUE(run("scene = loadU3MFile(DIR .. '/vehicles.u3m')"
                        " for _, n in ipairs({'tractor', 'ground', 'shed', 'box1', 'box2', 'box3', 'gate', 'cart',"
                        " 'sun'}) do _G[n] = getChild(scene, n) end"
                        " front, back = getChild(cart, 'front'), getChild(cart, 'back')"
                        " function near(a, b, eps) return a ~= nil and b ~= nil and math.abs(a - b) <= (eps or 1e-4) end"
                        " function near3(x, y, z, a, b, c, eps) return near(x, a, eps) and near(y, b, eps)"
                        " and near(z, c, eps) end"
                        " function count(...) return select('#', ...) end"
                        " function allNil(...) for i = 1, select('#', ...) do if select(i, ...) ~= nil then"
                        " return false end end return true end"));
        ASSERT_TRUE(isTrue("tractor ~= 0 and ground ~= 0 and shed ~= 0 and box1 ~= 0 and box2 ~= 0 and box3 ~= 0"
                           " and gate ~= 0 and cart ~= 0 and front ~= 0 and back ~= 0 and sun ~= 0"));
        EXPECT_TRUE(log.errors.empty()) << log.errors[0];
    }

    void TearDown() override
    {
        PhysicsManager::getInstance().waitForSimulation();
        run("if entityExists(scene) then delete(scene) end");
        PhysicsManager::getInstance().destroyContext();
        test::ScriptObjectTest::TearDown();
    }

    static void setGravity(float y) { context().getWorld()->setGravity(btVector3(0.0f, y, 0.0f)); }

    // One frame of the engine's physics cycle, waited for.
    static void frame(float ms = 16.666666f)
    {
        PhysicsManager::getInstance().update(ms);
        PhysicsManager::getInstance().waitForSimulation();
    }

    int registryObjects()
    {
        int count = 0;
        lua_pushnil(state());
        while (lua_next(state(), LUA_REGISTRYINDEX) != 0) {
            ++count;
            lua_pop(state(), 1);
        }
        return count;
    }

    // The Bullet body of the node the global names.
    btRigidBody* body(const std::string& global)
    {
        Entity* entity = EntityManager::getInstance().findEntity(static_cast<uint32_t>(number(global)));
        if (entity == nullptr)
            return nullptr;
        auto* object = static_cast<RawTransformGroup*>(entity)->getPhysicsObject();
        return object->isRigidBody() ? static_cast<Bt2PhysicsRBObject*>(object)->getBody() : nullptr;
    }

    void expectCases(const test::LuaCase* cases, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            EXPECT_TRUE(isTrue(cases[i].check)) << cases[i].what;
    }
};
} // namespace vehicletest
