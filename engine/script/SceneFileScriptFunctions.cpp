#include "engine/script/SceneFileScriptFunctions.h"

#include "base/log/LogManager.h"
#include "base/os/Stopwatch.h"
#include "base/scripting/lua/LuaScriptSystem.h"
#include "base/thread/Thread.h"
#include "engine/resource/StreamManager.h"
#include "engine/scene/TransformGroup.h"
#include "engine/scene/U3MLoad.h"
#include "engine/scene/U3MStreamingManager.h"
#include "engine/script/WorldScriptUtil.h"

#include <memory>

namespace SceneFileScriptFunctions
{
using T = Value::Type;
const MethodDeclaration addReplacedCustomShader({T::StringType, T::StringType});
const MethodDeclaration loadU3MFile({T::IntType}, {T::StringType, T::VoidType, T::VoidType, T::VoidType});
const MethodDeclaration streamU3MFile({T::VoidType}, {T::StringType, T::StringType, T::VoidType, T::VoidType,
                                                      T::VoidType, T::VoidType, T::VoidType});
const MethodDeclaration setStreamLowPriorityU3MFiles({T::BoolType});
const MethodDeclaration cancelAllStreamedU3MFiles{};
} // namespace SceneFileScriptFunctions

namespace
{
// True when omitted or nil, a bool's value, false for anything else.
bool loadFlag(const Value& value)
{
    if (value.m_type == Value::VoidType)
        return true;
    return value.m_type == Value::BoolType && value.b != 0;
}

// Omitted is true and an explicit nil false; a bool is its value; any other kind is false,
// since its payload says nothing about a flag.
bool streamFlag(const Value& value)
{
    if (value.m_type == Value::VoidType)
        return value.b != 0;
    return value.m_type == Value::BoolType && value.b != 0;
}

// The reference of an object argument, taken over from the call block; null for others.
ScriptObjectReference* takeObject(Value& value)
{
    if (value.m_type != Value::ObjectType)
        return nullptr;
    ScriptObjectReference* reference = value.object;
    value.object = nullptr;
    value.m_type = Value::VoidType;
    return reference;
}

void Global_addReplacedCustomShader(MethodInvocation& inv)
{
    U3MLoad::addReplacedCustomShader(inv.arg[0].s, inv.arg[1].s);
}

void Global_loadU3MFile(MethodInvocation& inv)
{
    const bool addPhysics = loadFlag(inv.arg[1]);
    const bool callOnCreate = loadFlag(inv.arg[2]);
    const bool verbose = loadFlag(inv.arg[3]);
    WorldScriptUtil::releaseObjects(inv, 4);
    bool externalData = false;
    // The root is an entity from now on: scripts own it through its id.
    TransformGroup* root = U3MLoad::loadBlocking(inv.arg[0].s, addPhysics, callOnCreate, verbose, externalData, true);
    inv.ret[0].setInt(root != nullptr ? static_cast<int32_t>(root->getId()) : 0);
}

void Global_streamU3MFile(MethodInvocation& inv)
{
    const bool addPhysics = streamFlag(inv.arg[4]);
    const bool callOnCreate = streamFlag(inv.arg[5]);
    const bool verbose = loadFlag(inv.arg[6]);
    ScriptObjectReference* target = takeObject(inv.arg[2]);
    ScriptObjectReference* arguments = takeObject(inv.arg[3]);
    WorldScriptUtil::releaseObjects(inv, 7);
    auto callback = std::make_unique<ScriptingStreamingCallback>(inv.arg[1].s, target, arguments);
    U3MStreamingManager::getInstance()->requestLoad(inv.arg[0].s, addPhysics, callOnCreate, verbose,
                                                    std::move(callback), false);
}

void Global_setStreamLowPriorityU3MFiles(MethodInvocation& inv)
{
    U3MStreamingManager::getInstance()->setLowPriorityAllowed(inv.arg[0].b != 0);
}

// How long cancelling waits for stream steps that wait on their data, at most.
constexpr double CancelWaitLimitMs = 10000.0;

void Global_cancelAllStreamedU3MFiles(MethodInvocation&)
{
    U3MStreamingManager::getInstance()->cancelAll();
    // One pass stops at a step that waits for its data (a load the worker had finished just
    // before); the script expects every callback before this returns, so the passes go on,
    // pausing as the blocking load does, until no job is left.
    StreamManager& streams = StreamManager::getInstance();
    Stopwatch stopwatch;
    stopwatch.start();
    for (;;) {
        streams.finishAll();
        if (!streams.hasCurrentJob() && streams.getNumPendingJobs() == 0)
            break;
        if (stopwatch.getRunningMs() > CancelWaitLimitMs) {
            LogManager::getInstance().printWarning("Warning: cancelAllStreamedU3MFiles left %u stream jobs waiting.\n",
                                                   streams.getNumPendingJobs() + (streams.hasCurrentJob() ? 1u : 0u));
            break;
        }
        Thread::sleepMicroseconds(100);
    }
}
} // namespace

SCRIPT_GLOBAL_FUNCTION(addReplacedCustomShader, SceneFileScriptFunctions::addReplacedCustomShader)
SCRIPT_GLOBAL_FUNCTION(loadU3MFile, SceneFileScriptFunctions::loadU3MFile)
SCRIPT_GLOBAL_FUNCTION(streamU3MFile, SceneFileScriptFunctions::streamU3MFile)
SCRIPT_GLOBAL_FUNCTION(setStreamLowPriorityU3MFiles, SceneFileScriptFunctions::setStreamLowPriorityU3MFiles)
SCRIPT_GLOBAL_FUNCTION(cancelAllStreamedU3MFiles, SceneFileScriptFunctions::cancelAllStreamedU3MFiles)
