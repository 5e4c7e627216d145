/*
 * Turns loosely typed script arguments into C++ values and carries engine events back into script
 * functions. The readers switch on the value's type tag and send floating-point numbers through
 * the saturating conversions before they become integers. The report objects own their script
 * references: each event fills a call block, calls the script function on the target, and reads
 * the answer before the results are released. References are given up through
 * releaseScriptReference, which also works once the script system is gone. Without a script
 * system, events go unreported and queries run on.
 */
#include "engine/script/WorldScriptUtil.h"

#include "base/math/MathUtil.h"
#include "base/os/AssertUtil.h"
#include "base/scripting/lua/LuaScriptSystem.h"
#include "base/scripting/lua/ScriptClassObject.h"
#include "engine/physics/IPhysicsNode.h"
#include "engine/scene/TransformGroup.h"

#include <cmath>
#include <cstdio>

namespace WorldScriptUtil
{
// Zero tests are exact, so 0.001 is true, and so is NaN, because it compares unequal to 0.
bool readFlag(const Value& value, bool defaultValue)
{
    switch (value.m_type) {
    case Value::IntType:
    case Value::UIntType:
        return value.u != 0;
    case Value::BoolType:
        return value.b != 0;
    case Value::FloatType:
        return value.f != 0.0f;
    case Value::DoubleType:
        return value.d != 0.0;
    case Value::PointerType:
        return value.p != nullptr;
    case Value::ObjectType:
        return value.object != nullptr;
    case Value::ClassType:
        // The instance is tested first because its object is read through it.
        return value.instance != nullptr && value.instance->object != nullptr;
    default:
        return defaultValue;
    }
}

uint32_t toUInt(double number)
{
    // The range tests come before the cast, since casting NaN or an out-of-range double to an
    // integer is undefined. For example, -0.5 and -7 give 0, 3.9 gives 3 and 5e9 gives UINT32_MAX.
    if (std::isnan(number) || number <= 0.0)
        return 0;
    if (number >= 4294967295.0)
        return UINT32_MAX;
    return static_cast<uint32_t>(number);
}

int32_t toInt(double number)
{
    if (std::isnan(number))
        return 0;
    // Both limits are exact as doubles, so what reaches the cast fits. For example, -2.7 gives -2
    // and 3e9 gives INT32_MAX.
    if (number <= -2147483648.0)
        return INT32_MIN;
    if (number >= 2147483647.0)
        return INT32_MAX;
    return static_cast<int32_t>(number);
}

uint32_t readMask(const Value& value, uint32_t defaultValue)
{
    switch (value.m_type) {
    case Value::IntType:
    case Value::UIntType:
        // Integers skip the range handling, so high mask bits survive. A floating-point mask is
        // clamped instead: -1.0 gives 0, not all bits set.
        return value.u;
    case Value::FloatType:
        return toUInt(value.f);
    case Value::DoubleType:
        return toUInt(value.d);
    default:
        return defaultValue;
    }
}

int32_t readInt(const Value& value, int32_t defaultValue)
{
    switch (value.m_type) {
    case Value::IntType:
    case Value::UIntType:
        return value.i;
    case Value::FloatType:
        return toInt(value.f);
    case Value::DoubleType:
        return toInt(value.d);
    default:
        return defaultValue;
    }
}

// Signed and unsigned integers are converted separately, so a large uint stays positive. Integers
// beyond 2^24 may be rounded: 16777217 becomes 16777216. NaN and infinity pass through unchanged,
// so callers that can't take them must test for them.
float readFloat(const Value& value, float defaultValue)
{
    switch (value.m_type) {
    case Value::IntType:
        return static_cast<float>(value.i);
    case Value::UIntType:
        return static_cast<float>(value.u);
    case Value::FloatType:
        return value.f;
    case Value::DoubleType:
        return static_cast<float>(value.d);
    default:
        return defaultValue;
    }
}

void releaseObject(Value& value)
{
    if (value.m_type != Value::ObjectType)
        return;
    releaseScriptReference(value.object);
    // Clearing the pointer and the tag makes a second call on the same value return early instead
    // of releasing the reference twice.
    value.object = nullptr;
    value.m_type = Value::VoidType;
}

void reportFailure(const char* body, const char* message, const char* expression, const char* file, uint32_t line)
{
    char title[160];
    // A body name too long for the buffer is cut off, not written past its end.
    std::snprintf(title, sizeof(title), "Validity check failed in %s", body);
    AssertUtil::printFailure(title, message, expression, file, line);
    if (LuaScriptSystem* system = LuaScriptSystem::getInstance())
        system->printCallstack("printCallstack");
}

// Checking goes on after a failure, so one call can log several. With first 2 and count 3 it tests
// arguments 2, 3 and 4. Indices from MaxArgs on are not read and do not count as failures.
bool checkFloatArguments(const MethodInvocation& invocation, uint32_t first, uint32_t count, const char* body,
                         const char* file, uint32_t line)
{
    bool passed = true;
    char expression[96];
    for (uint32_t n = first; n < first + count && n < static_cast<uint32_t>(MethodInvocation::MaxArgs); ++n) {
        const Value& value = invocation.arg[n];
        if (value.m_type != Value::FloatType) {
            std::snprintf(expression, sizeof(expression), "pArgs->arg[%u].m_type == Value::FloatType", n);
            reportFailure(body, "", expression, file, line);
            passed = false;
            // With another type tag, f does not hold the argument, so the number tests are
            // skipped.
            continue;
        }
        if (MathUtil::isNaN(value.f)) {
            std::snprintf(expression, sizeof(expression), "!MathUtil::isNaN(pArgs->arg[%u].f)", n);
            reportFailure(body, "", expression, file, line);
            passed = false;
        }
        if (!MathUtil::isFinite(value.f)) {
            std::snprintf(expression, sizeof(expression), "MathUtil::isFinite(pArgs->arg[%u].f)", n);
            reportFailure(body, "", expression, file, line);
            passed = false;
        }
    }
    return passed;
}
} // namespace WorldScriptUtil

// While the script system exists the reference goes back through it; afterwards only the object
// itself is left to delete. Either way the caller must not use the pointer again.
void releaseScriptReference(ScriptObjectReference* reference)
{
    if (reference == nullptr)
        return;
    if (LuaScriptSystem* system = LuaScriptSystem::getInstance())
        system->releaseReference(reference);
    else
        delete reference;
}

namespace
{
int32_t entityIdOf(const IPhysicsNode* node)
{
    // A missing node becomes id 0, so the script must be ready for it.
    return node != nullptr ? static_cast<int32_t>(node->getNodeEntityId()) : 0;
}

// The callback's one answer: a boolean is itself, anything else (nothing, a number) goes on.
bool goesOn(const MethodInvocation& invocation)
{
    return invocation.ret[0].m_type != Value::BoolType || invocation.ret[0].b != 0;
}
} // namespace

ScriptingRaycastReport::ScriptingRaycastReport(const char* callbackName, ScriptObjectReference* target)
    : m_callbackName(callbackName != nullptr ? callbackName : ""), m_target(target)
{
}

ScriptingRaycastReport::~ScriptingRaycastReport() { releaseScriptReference(m_target); }

bool ScriptingRaycastReport::onRaycastHit(IPhysicsNode* node, const Vector3& point, const Vector3& normal,
                                          uint32_t subShapeIndex, IPhysicsNode* shapeNode, float distance)
{
    LuaScriptSystem* system = LuaScriptSystem::getInstance();
    // With nobody to ask, true lets the query continue.
    if (system == nullptr)
        return true;
    MethodInvocation invocation;
    invocation.clearTypes();
    invocation.arg[0].setInt(entityIdOf(node));
    invocation.arg[1].setFloat(point.x);
    invocation.arg[2].setFloat(point.y);
    invocation.arg[3].setFloat(point.z);
    invocation.arg[4].setFloat(distance);
    invocation.arg[5].setFloat(normal.x);
    invocation.arg[6].setFloat(normal.y);
    invocation.arg[7].setFloat(normal.z);
    // The script sees a signed number: an index of 0xFFFFFFFF arrives as -1.
    invocation.arg[8].setInt(static_cast<int32_t>(subShapeIndex));
    invocation.arg[9].setInt(entityIdOf(shapeNode));
    system->callFunction(m_callbackName.c_str(), invocation, 10, 1, m_target);
    // The answer is copied out first, because releaseResults gives up the results it is read from.
    const bool result = goesOn(invocation);
    system->releaseResults(invocation, 1);
    return result;
}

ScriptingPhysicsEntityReport::ScriptingPhysicsEntityReport(const char* callbackName, ScriptObjectReference* target)
    : m_callbackName(callbackName != nullptr ? callbackName : ""), m_target(target)
{
}

ScriptingPhysicsEntityReport::~ScriptingPhysicsEntityReport() { releaseScriptReference(m_target); }

bool ScriptingPhysicsEntityReport::onPhysicsEntity(IPhysicsNode* node, uint32_t subShapeIndex)
{
    LuaScriptSystem* system = LuaScriptSystem::getInstance();
    if (system == nullptr)
        return true;
    MethodInvocation invocation;
    invocation.clearTypes();
    invocation.arg[0].setInt(entityIdOf(node));
    invocation.arg[1].setInt(static_cast<int32_t>(subShapeIndex));
    system->callFunction(m_callbackName, invocation, 2, 1, m_target);
    const bool result = goesOn(invocation);
    system->releaseResults(invocation, 1);
    return result;
}

ScriptingStreamingCallback::ScriptingStreamingCallback(const char* callbackName, ScriptObjectReference* target,
                                                       ScriptObjectReference* arguments)
    : m_callbackName(callbackName != nullptr ? callbackName : ""), m_target(target), m_arguments(arguments)
{
}

ScriptingStreamingCallback::~ScriptingStreamingCallback()
{
    // Either may be null, which releaseScriptReference ignores.
    releaseScriptReference(m_target);
    releaseScriptReference(m_arguments);
}

void ScriptingStreamingCallback::onStreamingFinished(TransformGroup* root)
{
    LuaScriptSystem* system = LuaScriptSystem::getInstance();
    if (system == nullptr)
        return;
    MethodInvocation invocation;
    invocation.clearTypes();
    invocation.arg[0].setInt(root != nullptr ? static_cast<int32_t>(root->getId()) : 0);
    int32_t numArgs = 1;
    if (m_arguments != nullptr) {
        invocation.arg[1].m_type = Value::ObjectType;
        // The arguments object is only lent to the call. This object still owns it and the
        // destructor releases it, so it must not be released here as well.
        invocation.arg[1].object = m_arguments;
        numArgs = 2;
    }
    // No results are requested, so there are none to release.
    system->callFunction(m_callbackName.c_str(), invocation, numArgs, 0, m_target);
}

// The record must be a heap-allocated ScriptingGenericReport, passed here once, since it is gone
// on return. A null record is ignored.
void ScriptingGenericReport::StaticCallback(void* record, bool success)
{
    auto* report = static_cast<ScriptingGenericReport*>(record);
    if (report == nullptr)
        return;
    if (LuaScriptSystem* system = LuaScriptSystem::getInstance()) {
        MethodInvocation invocation;
        invocation.clearTypes();
        invocation.arg[0].setBool(success);
        system->callFunction(report->callbackName.c_str(), invocation, 1, 0, report->target);
    }
    // This runs even when no script could be called. The struct has no destructor that releases
    // its target, so deleting the record alone would leak the reference.
    releaseScriptReference(report->target);
    delete report;
}
