#pragma once

#include "base/math/Vector3.h"
#include "base/scripting/lua/MethodInvocation.h"
#include "base/scripting/lua/ScriptObjectReference.h"
#include "engine/physics/IPhysicsEntityReport.h"
#include "engine/physics/IRaycastReport.h"
#include "engine/scene/IStreamingCallback.h"

#include <cstdint>
#include <string>

// What the world script bodies share: the reading rules of any-typed optional arguments,
// the validity checks on float arguments, and the objects that carry engine events back to
// a script callback.
namespace WorldScriptUtil
{
// An int or uint is true when not 0, a bool is itself, a float or double is true when not
// 0, a pointer or object when not null, a class object when it holds an object; anything
// else (omitted, nil, string, arrays) gives the default.
bool readFlag(const Value& value, bool defaultValue);
// An int or uint as it is, a float or double as its integer part; anything else gives the
// default.
uint32_t readMask(const Value& value, uint32_t defaultValue);
// A number to an int by dropping its fraction; beyond the range it saturates and NaN
// gives 0, so no script number reaches an undefined conversion.
int32_t toInt(double number);
uint32_t toUInt(double number);
// An any-typed argument as an int: numbers by toInt, anything else the default.
int32_t readInt(const Value& value, int32_t defaultValue);
// An any-typed argument as a float: a number of any kind, anything else the default.
float readFloat(const Value& value, float defaultValue);
// A table passed to an any-typed argument is a registry reference of its own: a body
// that does not keep it hands it back here. Other values are left alone.
void releaseObject(Value& value);
// Releases every object argument of the call block that is still registered. Inline: most
// calls pass no table, and the type test is all they pay.
inline void releaseObjects(MethodInvocation& invocation, uint32_t numArgs)
{
    for (uint32_t i = 0; i < numArgs && i < static_cast<uint32_t>(MethodInvocation::MaxArgs); ++i)
        if (invocation.arg[i].m_type == Value::ObjectType)
            releaseObject(invocation.arg[i]);
}

// Logs one failed check as "Validity check failed in <body>" with the message (empty for
// none), the expression and the place of the check, then the script call stack.
void reportFailure(const char* body, const char* message, const char* expression, const char* file, uint32_t line);
// The type, NaN and finiteness checks of the float arguments first .. first + count - 1;
// each failure is reported. True when all passed; bodies that must not hand a NaN or an
// infinity on refuse the call then.
bool checkFloatArguments(const MethodInvocation& invocation, uint32_t first, uint32_t count, const char* body,
                         const char* file, uint32_t line);
// The quiet test of the same arguments: every one a finite float.
inline bool allFinite(const MethodInvocation& invocation, uint32_t first, uint32_t count)
{
    bool finite = true;
    for (uint32_t n = first; n < first + count; ++n) {
        const Value& value = invocation.arg[n];
        finite = finite && value.m_type == Value::FloatType && value.f - value.f == 0.0f;
    }
    return finite;
}
// Three float arguments from first on as a vector, and a vector as the first three results.
inline Vector3 vectorArgs(const MethodInvocation& invocation, int first)
{
    return Vector3(invocation.arg[first].f, invocation.arg[first + 1].f, invocation.arg[first + 2].f);
}
inline void writeVector(MethodInvocation& invocation, const Vector3& v)
{
    invocation.ret[0].setFloat(v.x);
    invocation.ret[1].setFloat(v.y);
    invocation.ret[2].setFloat(v.z);
}
} // namespace WorldScriptUtil

// Hands each ray hit to a script callback (hit id, point, distance, normal, sub-shape index,
// shape id); its false ends the walk, any other answer goes on. Lives for one query and
// releases the target when it goes.
class ScriptingRaycastReport : public IRaycastReport
{
public:
    // Takes over the target (may be null).
    ScriptingRaycastReport(const char* callbackName, ScriptObjectReference* target);
    ~ScriptingRaycastReport() override;
    ScriptingRaycastReport(const ScriptingRaycastReport&) = delete;
    ScriptingRaycastReport& operator=(const ScriptingRaycastReport&) = delete;

    bool onRaycastHit(IPhysicsNode* node, const Vector3& point, const Vector3& normal, uint32_t subShapeIndex,
                      IPhysicsNode* shapeNode, float distance) override;

private:
    std::string m_callbackName;
    ScriptObjectReference* m_target;
};

// Hands each object an overlap query finds to a script callback (object id, sub-shape
// index); its false ends the query. The name is the caller's string, valid for the query.
class ScriptingPhysicsEntityReport : public IPhysicsEntityReport
{
public:
    // Takes over the target (may be null).
    ScriptingPhysicsEntityReport(const char* callbackName, ScriptObjectReference* target);
    ~ScriptingPhysicsEntityReport() override;
    ScriptingPhysicsEntityReport(const ScriptingPhysicsEntityReport&) = delete;
    ScriptingPhysicsEntityReport& operator=(const ScriptingPhysicsEntityReport&) = delete;

    bool onPhysicsEntity(IPhysicsNode* node, uint32_t subShapeIndex) override;

private:
    const char* m_callbackName;
    ScriptObjectReference* m_target;
};

// Calls a script function once a streamed scene load has finished or was cancelled, with
// the root id (0 for none) and the arguments object when one was given. It owns both
// references and releases them when it goes.
class ScriptingStreamingCallback : public IStreamingCallback
{
public:
    // Takes over target and arguments (each may be null).
    ScriptingStreamingCallback(const char* callbackName, ScriptObjectReference* target,
                               ScriptObjectReference* arguments);
    ~ScriptingStreamingCallback() override;
    ScriptingStreamingCallback(const ScriptingStreamingCallback&) = delete;
    ScriptingStreamingCallback& operator=(const ScriptingStreamingCallback&) = delete;

    void onStreamingFinished(TransformGroup* root) override;

private:
    std::string m_callbackName;
    ScriptObjectReference* m_target;
    ScriptObjectReference* m_arguments;
};

// The record that background work carries to its end: StaticCallback calls the script
// with the success flag, then releases the target and deletes the record.
struct ScriptingGenericReport
{
    std::string callbackName;
    ScriptObjectReference* target = nullptr;

    static void StaticCallback(void* record, bool success);
};

// Releases a reference whether or not the script system is still there.
void releaseScriptReference(ScriptObjectReference* reference);
