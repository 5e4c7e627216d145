#include "engine/script/ReflectionAndScriptBinding.h"

#include "base/scripting/lua/LuaScriptSystem.h"
#include "engine/entity/Entity.h"
#include "tests/base/scripting/lua/LuaTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
// An entity of one chosen class, registered for the length of a test.
class ClassEntity : public Entity
{
public:
    ClassEntity(const char* name, uint32_t classId) : Entity(name, true) { addClassId(classId); }
};

const MethodDeclaration IdDeclaration({Value::IntType}, {});
const MethodDeclaration ThreeFloats({Value::FloatType}, {Value::FloatType, Value::FloatType, Value::FloatType});
const MethodDeclaration OneUnwritten({Value::IntType}, {});
const MethodDeclaration AddDeclaration({Value::IntType}, {Value::IntType, Value::IntType});

void Global_entityId(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].m_type = Value::IntType;
    inv.ret[0].i = static_cast<int32_t>(entity->getId());
}

void Global_sum(Entity*, MethodInvocation& inv)
{
    inv.ret[0].m_type = Value::FloatType;
    inv.ret[0].f = inv.arg[0].f + inv.arg[1].f + inv.arg[2].f;
}

// Takes a table, as callbacks do, and gives its reference back once done.
const MethodDeclaration TakesTable({}, {Value::ObjectType});

void Global_takeTable(Entity*, MethodInvocation& inv)
{
    LuaScriptSystem::getInstance()->releaseValue(inv.arg[0]);
}

void Global_writesNothing(MethodInvocation&) {}

void Global_add(MethodInvocation& inv)
{
    inv.ret[0].m_type = Value::IntType;
    inv.ret[0].i = inv.arg[0].i + inv.arg[1].i;
}

SCRIPT_ENTITY_METHOD(entityId, IdDeclaration, 0)
SCRIPT_ENTITY_METHOD(sum, ThreeFloats, EntityClassId::bit(EntityClassId::Camera))
SCRIPT_ENTITY_METHOD(takeTable, TakesTable, EntityClassId::bit(EntityClassId::Camera))
SCRIPT_GLOBAL_FUNCTION(writesNothing, OneUnwritten)
SCRIPT_GLOBAL_FUNCTION(add, AddDeclaration)

// A script class over a counted object: new(Int), value(), and a finaliser that queues.
struct Counter
{
    explicit Counter(int32_t start) : value(start) { ++s_live; }
    ~Counter() { --s_live; }
    int32_t value;
    static inline int32_t s_live = 0;
};

const MethodDeclaration CounterNew({Value::IntType});
const MethodDeclaration CounterValue({Value::IntType}, {});

void* createCounter(MethodInvocation& inv)
{
    return new Counter(inv.arg[0].i);
}

void deleteCounter(void* object)
{
    delete static_cast<Counter*>(object);
}

void counterValue(void* self, MethodInvocation& inv)
{
    inv.ret[0].m_type = Value::IntType;
    inv.ret[0].i = static_cast<Counter*>(self)->value;
}

int counterNewEntry(lua_State* state)
{
    return ReflectionAndScriptBinding::invokeConstructor(state, "Counter", "Counter:new", CounterNew, &createCounter);
}

int counterGcEntry(lua_State* state)
{
    return ReflectionAndScriptBinding::invokeFinalizer(state, &deleteCounter);
}

SCRIPT_CLASS_METHOD(Counter, value, CounterValue, &counterValue)

class ReflectionAndScriptBindingTest : public test::LuaSystemTest
{
public:
    void SetUp() override
    {
        test::LuaSystemTest::SetUp();
        system->disableGcThread();
        system->registerFunction(&ScriptEntry_entityId, "entityId");
        system->registerFunction(&ScriptEntry_sum, "sum");
        system->registerFunction(&ScriptEntry_takeTable, "takeTable");
        system->registerFunction(&ScriptEntry_writesNothing, "writesNothing");
        system->registerFunction(&ScriptEntry_add, "add");
        system->registerClass("Counter", nullptr, &counterNewEntry, &counterGcEntry);
        system->beginTable("Counter");
        ScriptDeclaration_Counter_value();
        system->registerMethod(&ScriptEntry_Counter_value, "value");
        system->endTable();
    }

    // Runs the chunk, which sets `r` to a text describing what the call returned.
    std::string result(const std::string& chunk)
    {
        if (!run("r = nil\n" + chunk))
            return "<error>";
        lua_getfield(state(), LUA_GLOBALSINDEX, "r");
        std::string text = lua_isnil(state(), -1) ? "nil" : lua_tostring(state(), -1);
        lua_pop(state(), 1);
        return text;
    }
};

TEST_F(ReflectionAndScriptBindingTest, EntityMethodsCheckIdClassAndCount)
{
    ClassEntity camera("cameraEntity", EntityClassId::Camera);
    ClassEntity light("lightEntity", EntityClassId::LightSource);
    const std::string cameraId = std::to_string(camera.getId());
    const std::string lightId = std::to_string(light.getId());
    const struct
    {
        std::string chunk;
        std::string result;
        std::string warning; // empty: none
    } cases[] = {
        // Mask 0 accepts any entity.
        {"r = entityId(" + cameraId + ")", cameraId, ""},
        {"r = entityId(" + lightId + ")", lightId, ""},
        {"r = sum(" + cameraId + ", 1, 2, 3.5)", "6.5", ""},
        {"r = sum(" + lightId + ", 1, 2, 3)", "nil",
         "Warning (script): Entity 'lightEntity' has invalid type in method 'sum'.\n"},
        {"r = entityId(0)", "nil", "Warning (script): Unknown entity id 0 in method 'entityId'.\n"},
        {"r = sum(0, 1, 2, 3)", "nil", "Warning (script): Unknown entity id 0 in method 'sum'.\n"},
        {"r = sum(4294967295, 1, 2, 3)", "nil", "Warning (script): Unknown entity id 4294967295 in method 'sum'.\n"},
        {"r = sum()", "nil",
         "Warning (script): Function 'sum' called with invalid number of arguments. 0 instead of 1.\n"},
        {"r = sum(" + cameraId + ")", "nil",
         "Warning (script): Function 'sum' called with invalid number of arguments. 0 instead of 3.\n"},
        // Arguments past the declared ones are ignored.
        {"r = sum(" + cameraId + ", 1, 1, 1, 'extra')", "3", ""},
    };
    for (const auto& c : cases) {
        test::LogCapture log;
        EXPECT_EQ(result(c.chunk), c.result) << c.chunk;
        if (c.warning.empty()) {
            EXPECT_TRUE(log.warnings.empty()) << c.chunk << ": " << (log.warnings.empty() ? "" : log.warnings[0]);
        } else {
            ASSERT_EQ(log.warnings.size(), 1u) << c.chunk;
            EXPECT_EQ(log.warnings[0], c.warning);
            // The Lua call stack follows at info level.
            bool stack = false;
            for (const std::string& info : log.infos)
                stack = stack || info.find("test") != std::string::npos;
            EXPECT_TRUE(stack) << c.chunk;
        }
    }
}

// A table handed to an entity method is referenced while the call is made; a call refused for
// its entity must not keep it (nor the reference's record) alive.
TEST_F(ReflectionAndScriptBindingTest, RefusedEntityCallsGiveBackTheirTableArguments)
{
    ClassEntity camera("cameraEntity", EntityClassId::Camera);
    ClassEntity light("lightEntity", EntityClassId::LightSource);
    for (const std::string& id : {std::to_string(camera.getId()), std::to_string(light.getId()), std::string("0")}) {
        SCOPED_TRACE(id);
        test::LogCapture log;
        EXPECT_EQ(result("probe = setmetatable({}, {__mode = 'k'}) local t = {} probe[t] = true takeTable(" + id +
                         ", t) t = nil collectgarbage() collectgarbage() r = next(probe) == nil and 'freed' or 'held'"),
                  "freed");
    }
}

// Numbers are read on a quicker road than the other kinds; a call that leaves it part way must
// still be refused at the right argument, with nothing run.
TEST_F(ReflectionAndScriptBindingTest, EntityMethodsRefuseOtherKindsAtTheirPlace)
{
    ClassEntity camera("cameraEntity", EntityClassId::Camera);
    const std::string id = std::to_string(camera.getId());
    const struct
    {
        std::string arguments;
        std::string refusal; // in the info line; empty: accepted
    } cases[] = {
        {id + ", 1, 2, 3", ""},
        {id + ", 1, '2', 3", "'sum': Argument 2 has wrong type. Expected: Float. Actual: String"},
        {id + ", 1, 2, {}", "'sum': Argument 3 has wrong type. Expected: Float. Actual: Table"},
        {id + ", true, 2, 3", "'sum': Argument 1 has wrong type. Expected: Float. Actual: Bool"},
        {"'" + id + "', 1, 2, 3", "'sum': Argument 1 has wrong type. Expected: Int. Actual: String"},
        {"nil, 1, 2, 3", "'sum': Argument 1 has wrong type. Expected: Int. Actual: Nil"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        test::LogCapture log;
        EXPECT_EQ(result("r = sum(" + c.arguments + ")"), c.refusal.empty() ? "6" : "nil");
        EXPECT_TRUE(log.warnings.empty());
        if (c.refusal.empty())
            continue;
        ASSERT_FALSE(log.infos.empty());
        EXPECT_NE(log.infos[0].find(c.refusal), std::string::npos) << log.infos[0];
    }
}

TEST_F(ReflectionAndScriptBindingTest, GlobalsPushTheDeclaredResults)
{
    EXPECT_EQ(result("r = add(2, 40)"), "42");
    // A declared result the body leaves unwritten reads nil; one value still comes back.
    EXPECT_EQ(result("r = select('#', writesNothing())"), "1");
    EXPECT_EQ(result("r = writesNothing()"), "nil");
    test::LogCapture log;
    EXPECT_EQ(result("r = add(2, 'x')"), "nil");
    ASSERT_EQ(log.warnings.size(), 0u);
    ASSERT_FALSE(log.infos.empty()); // the type warning is at info level
    EXPECT_NE(log.infos[0].find("Warning (script): 'add': Argument 2 has wrong type."), std::string::npos);
}

TEST_F(ReflectionAndScriptBindingTest, ClassEntriesMakeUseAndQueueTheirObjects)
{
    Counter::s_live = 0;
    EXPECT_EQ(result("c = Counter:new(7) r = c:value()"), "7");
    EXPECT_EQ(Counter::s_live, 1);
    {
        // Refused arguments make no object: the script sees nil.
        test::LogCapture log;
        EXPECT_EQ(result("r = Counter:new('seven')"), "nil");
        EXPECT_EQ(result("r = select('#', Counter:new())"), "0");
        EXPECT_EQ(Counter::s_live, 1);
        ASSERT_EQ(log.warnings.size(), 1u);
        EXPECT_EQ(log.warnings[0],
                  "Warning (script): Function 'Counter:new' called with invalid number of arguments. 0 instead of 1.\n");
    }
    {
        // A method on something that is no instance is refused.
        test::LogCapture log;
        EXPECT_EQ(result("r = Counter.value({})"), "nil");
        EXPECT_FALSE(log.infos.empty());
    }
    // The finaliser only queues; the object goes when the state comes back.
    EXPECT_EQ(result("c = nil collectgarbage() collectgarbage() r = 'collected'"), "collected");
    EXPECT_EQ(Counter::s_live, 1);
    system->startAsyncGarbageCollection();
    system->finishAsyncGarbageCollection();
    EXPECT_EQ(Counter::s_live, 0);
    // Objects still held when the system goes are deleted with it.
    EXPECT_EQ(result("kept = Counter:new(1) r = kept:value()"), "1");
    EXPECT_EQ(Counter::s_live, 1);
    LuaScriptSystem::destroyInstance(LuaScriptSystem::getInstanceHolder());
    EXPECT_EQ(Counter::s_live, 0);
    system = LuaScriptSystem::createInstance(LuaScriptSystem::getInstanceHolder(), 0);
}
} // namespace
