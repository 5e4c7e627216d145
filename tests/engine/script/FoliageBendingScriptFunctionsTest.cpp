/*
 * Drives the script functions that create a foliage bending system and add or remove its
 * rectangles, then checks both the Lua results and the C++ entity behind the id. Scripts leave
 * their objects in Lua globals: system() resolves a global such as `fbs` to a C++ pointer, and
 * TearDown deletes the ids listed in `made`. A test that creates entities therefore sets `made` in
 * the same script, before an assertion can end the test early. Where log lines are counted per
 * call, the capture lives in an inner scope so that earlier output is not included.
 */
#include "engine/entity/EntityManager.h"
#include "engine/terrain/FoliageBendingSystem.h"
#include "tests/engine/script/WorldScriptSceneSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
class FoliageBendingScriptTest : public worldtest::WorldSceneTest
{
public:
    // Skips 0 and ids that no longer exist, since `made` may hold a refused creation or a system
    // the test has already deleted. It runs before the base TearDown because it still needs the
    // script state.
    void TearDown() override
    {
        ASSERT_TRUE(run("for _, id in ipairs(made or {}) do if id ~= 0 and entityExists(id) then delete(id) end end"));
        worldtest::WorldSceneTest::TearDown();
    }

    FoliageBendingSystem* system(const std::string& global)
    {
        // The class is tested before the cast, so an id of another class gives null instead of a
        // mistyped pointer.
        Entity* entity = EntityManager::getInstance().findEntity(id(global));
        return entity != nullptr && entity->isOfClass(EntityClassId::FoliageBendingSystem)
                   ? static_cast<FoliageBendingSystem*>(entity)
                   : nullptr;
    }
};
} // namespace

TEST_F(FoliageBendingScriptTest, RectanglesFillTheTableFromTheTop)
{
    test::LogCapture log;
    ASSERT_TRUE(run("fbs = createFoliageBendingSystem(4, 128) made = {fbs} r = {}"
                    " for i = 1, 5 do r[i] = createFoliageBendingRectangle(fbs, -1, 1, -2, 2, 0.5, box) end"));
    FoliageBendingSystem* s = system("fbs");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->getName(), "FoliageBendingSystem");
    EXPECT_EQ(s->getMaxObjects(), 4u);
    EXPECT_FLOAT_EQ(s->getRadius(), 128.0f);
    // Slots go out from the highest index down: with 4 objects the calls return 3, 2, 1, 0, and
    // the fifth finds the table full and returns nil without a warning or error.
    EXPECT_TRUE(isTrue("r[1] == 3 and r[2] == 2 and r[3] == 1 and r[4] == 0 and r[5] == nil"));
    const FoliageBendingSystem::BendingObject& object = s->getObject(3);
    EXPECT_EQ(object.nodeId, id("box"));
    EXPECT_EQ(object.minX, -1.0f);
    EXPECT_EQ(object.maxX, 1.0f);
    EXPECT_EQ(object.minZ, -2.0f);
    EXPECT_EQ(object.maxZ, 2.0f);
    EXPECT_EQ(object.y, 0.5f);
    EXPECT_TRUE(log.warnings.empty());
    EXPECT_TRUE(log.errors.empty());

    // A freed slot is handed out again.
    ASSERT_TRUE(run("destroyFoliageBendingObject(fbs, 2) again = createFoliageBendingRectangle(fbs, 0, 1, 0, 1, 0, a)"));
    // The other three slots are still taken, so index 2 is the one place left.
    EXPECT_TRUE(isTrue("again == 2"));
}

TEST_F(FoliageBendingScriptTest, OnlyTransformGroupsCarryRectangles)
{
    ASSERT_TRUE(run("fbs = createFoliageBendingSystem(4, 128)"
                    " xml = createXMLFile('x', DIR .. '/x.xml', 'root') made = {fbs, xml}"));
    ASSERT_TRUE(isTrue("xml ~= 0"));
    // Each entry is Lua source pasted in as the last argument: globals holding other kinds of
    // entity, or numbers that name no usable node.
    for (const char* node : {"xml", "spot", "cam", "0", "999999", "fbs"}) {
        SCOPED_TRACE(node);
        test::LogCapture log;
        ASSERT_TRUE(run(std::string("r = createFoliageBendingRectangle(fbs, 0, 1, 0, 1, 0, ") + node + ")"));
        EXPECT_TRUE(isTrue("r == nil"));
        ASSERT_EQ(log.errors.size(), 1u);
        EXPECT_EQ(log.errors[0], "Invalid transform group passed to createFoliageBendingRectangle\n");
    }
    // A refused call must not use up a slot.
    EXPECT_TRUE(system("fbs")->getActiveObjects().empty());
}

TEST_F(FoliageBendingScriptTest, DestroyingTwiceWarnsTheSecondTime)
{
    ASSERT_TRUE(run("fbs = createFoliageBendingSystem(4, 128) made = {fbs}"
                    " r = createFoliageBendingRectangle(fbs, 0, 1, 0, 1, 0, box)"));
    ASSERT_TRUE(isTrue("r == 3"));
    {
        test::LogCapture log;
        ASSERT_TRUE(run("destroyFoliageBendingObject(fbs, 3)"));
        EXPECT_TRUE(log.warnings.empty());
    }
    // 3 is the slot just freed, 4 is one past the end and -1 lies below the range.
    for (const char* index : {"3", "4", "-1"}) {
        test::LogCapture log;
        ASSERT_TRUE(run(std::string("destroyFoliageBendingObject(fbs, ") + index + ")"));
        ASSERT_EQ(log.warnings.size(), 1u) << index;
        // The index is printed as unsigned 32-bit, so -1 appears as 2^32 - 1.
        const std::string printed = std::string(index) == "-1" ? "4294967295" : index;
        EXPECT_EQ(log.warnings[0], "Warning: deleting invalid FoliageBendingSystem object index " + printed + "\n");
    }
}

// Scripts size the table: under 1 or over 65536 objects make no system.
TEST_F(FoliageBendingScriptTest, SystemSizesAreBounded)
{
    // Arguments left out take defaults: an empty list gives 64 objects and radius 128, and "8"
    // keeps that radius.
    const struct
    {
        const char* arguments;
        uint32_t objects; // 0: refused
        float radius;
    } cases[] = {
        {"4, 128", 4, 128.0f},      {"1, 50.5", 1, 50.5f},    {"65536, 10", 65536, 10.0f},
        {"", 64, 128.0f},           {"8", 8, 128.0f},         {"0, 128", 0, 0.0f},
        {"-1, 128", 0, 0.0f},       {"65537, 128", 0, 0.0f},  {"2^31, 128", 0, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        ASSERT_TRUE(run(std::string("fbs = createFoliageBendingSystem(") + c.arguments + ") made = {fbs}"));
        if (c.objects == 0) {
            EXPECT_TRUE(isTrue("fbs == 0"));
            continue;
        }
        FoliageBendingSystem* s = system("fbs");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->getMaxObjects(), c.objects);
        EXPECT_FLOAT_EQ(s->getRadius(), c.radius);
        // The next round overwrites both `fbs` and `made`, so this system has to go now.
        ASSERT_TRUE(run("delete(fbs)"));
    }
}

// The methods refuse ids of other classes the way every entity method does.
TEST_F(FoliageBendingScriptTest, MethodsWantABendingSystem)
{
    test::LogCapture log;
    ASSERT_TRUE(run("r = createFoliageBendingRectangle(box, 0, 1, 0, 1, 0, box) destroyFoliageBendingObject(box, 0)"));
    EXPECT_TRUE(isTrue("r == nil"));
    EXPECT_EQ(log.warnings.size(), 2u);
}
