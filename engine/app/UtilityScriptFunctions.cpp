#include "engine/app/UtilityScriptFunctions.h"

#include "base/log/LogManager.h"
#include "base/scripting/lua/LuaScriptSystem.h"
#include "engine/scene/EntityManager.h"

namespace UtilityScriptFunctions
{
const MethodDeclaration bitAND({Value::UIntType}, {Value::UIntType, Value::UIntType});
const MethodDeclaration bitOR({Value::UIntType}, {Value::UIntType, Value::UIntType});
const MethodDeclaration bitNOT({Value::UIntType}, {Value::UIntType});
const MethodDeclaration bitXOR({Value::UIntType}, {Value::UIntType, Value::UIntType});
const MethodDeclaration bitShiftLeft({Value::UIntType}, {Value::UIntType, Value::IntType});
const MethodDeclaration bitShiftRight({Value::UIntType}, {Value::UIntType, Value::IntType});
const MethodDeclaration bitHighestSet({Value::IntType}, {Value::UIntType});
const MethodDeclaration print({Value::VoidType, Value::VoidType, Value::VoidType, Value::VoidType, Value::VoidType,
                               Value::VoidType});
const MethodDeclaration entityExists({Value::BoolType}, {Value::IntType});
} // namespace UtilityScriptFunctions

namespace
{
void setUInt(Value& value, uint32_t number)
{
    value.m_type = Value::UIntType;
    value.u = number;
}

// A shift count taken modulo 32, also for negative counts.
uint32_t shiftCount(const Value& value)
{
    return static_cast<uint32_t>(value.i) & 31u;
}

void Global_bitAND(MethodInvocation& inv)
{
    setUInt(inv.ret[0], inv.arg[0].u & inv.arg[1].u);
}

void Global_bitOR(MethodInvocation& inv)
{
    setUInt(inv.ret[0], inv.arg[0].u | inv.arg[1].u);
}

void Global_bitNOT(MethodInvocation& inv)
{
    setUInt(inv.ret[0], ~inv.arg[0].u);
}

void Global_bitXOR(MethodInvocation& inv)
{
    setUInt(inv.ret[0], inv.arg[0].u ^ inv.arg[1].u);
}

void Global_bitShiftLeft(MethodInvocation& inv)
{
    setUInt(inv.ret[0], inv.arg[0].u << shiftCount(inv.arg[1]));
}

void Global_bitShiftRight(MethodInvocation& inv)
{
    setUInt(inv.ret[0], inv.arg[0].u >> shiftCount(inv.arg[1]));
}

void Global_bitHighestSet(MethodInvocation& inv)
{
    int32_t highest = 0;
    for (uint32_t bits = inv.arg[0].u >> 1; bits != 0; bits >>= 1)
        ++highest;
    inv.ret[0].m_type = Value::IntType;
    inv.ret[0].i = highest;
}

void Global_print(MethodInvocation& inv)
{
    LogManager& log = LogManager::getInstance();
    for (Value& value : inv.arg) {
        switch (value.m_type) {
        case Value::VoidType:
            break;
        case Value::BoolType:
            log.printInfo(value.b != 0 ? "true\n" : "false\n");
            break;
        case Value::DoubleType:
            log.printInfo("%f\n", value.d);
            break;
        case Value::StringType:
            log.printInfo("%s\n", value.s);
            break;
        case Value::ObjectType:
            log.printInfo("-\n");
            LuaScriptSystem::getInstance()->releaseValue(value);
            break;
        default:
            log.printInfo("-\n");
            break;
        }
    }
}

void Global_entityExists(MethodInvocation& inv)
{
    inv.ret[0].m_type = Value::BoolType;
    inv.ret[0].b = EntityManager::getInstance().findEntity(inv.arg[0].u) != nullptr ? 1 : 0;
}
} // namespace

SCRIPT_GLOBAL_FUNCTION(bitAND, UtilityScriptFunctions::bitAND)
SCRIPT_GLOBAL_FUNCTION(bitOR, UtilityScriptFunctions::bitOR)
SCRIPT_GLOBAL_FUNCTION(bitNOT, UtilityScriptFunctions::bitNOT)
SCRIPT_GLOBAL_FUNCTION(bitXOR, UtilityScriptFunctions::bitXOR)
SCRIPT_GLOBAL_FUNCTION(bitShiftLeft, UtilityScriptFunctions::bitShiftLeft)
SCRIPT_GLOBAL_FUNCTION(bitShiftRight, UtilityScriptFunctions::bitShiftRight)
SCRIPT_GLOBAL_FUNCTION(bitHighestSet, UtilityScriptFunctions::bitHighestSet)
SCRIPT_GLOBAL_FUNCTION(print, UtilityScriptFunctions::print)
SCRIPT_GLOBAL_FUNCTION(entityExists, UtilityScriptFunctions::entityExists)
