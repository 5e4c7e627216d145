#pragma once

#include "base/scripting/lua/ScriptDebugBreakpoint.h"
#include "base/scripting/lua/ScriptDebugKey.h"
#include "base/scripting/lua/ScriptDebugVariable.h"

#include <cstdint>

class ScriptDebugListener;

// The side of the script system that a remote debugger drives, from its own thread.
// The variable operations act only while execution is stopped at a break.
class ScriptDebugInterface
{
public:
    virtual ~ScriptDebugInterface() = default;

    virtual void setBreakpoint(const ScriptDebugBreakpoint& breakpoint) = 0;
    virtual void removeBreakpoint(int32_t id) = 0;
    virtual void continueExecution() = 0;
    virtual void detachDebugger() = 0;
    virtual void pauseExecution() = 0;
    virtual void stopDebugging() = 0;
    virtual void stepInto() = 0;
    virtual void stepOver() = 0;
    virtual void stepOut() = 0;
    virtual void reloadFile(const char* fileName) = 0;
    virtual void requestLocals(int32_t level, const ScriptDebugKey& path) = 0;
    virtual void requestGlobals(const ScriptDebugKey& path) = 0;
    virtual void setLocal(int32_t level, const ScriptDebugVariable& variable) = 0;
    virtual void setGlobal(const ScriptDebugVariable& variable) = 0;
    virtual void requestWatchValues(int32_t requestId, uint32_t count, const ScriptDebugKey* paths,
                                    int32_t maxDepth) = 0;
    virtual void evaluateExpression(int32_t requestId, const char* text) = 0;
    // The third flag (the connection's file-server option) is not the script system's.
    virtual void setHooks(bool debugHook, bool memoryTracker, bool fileServer) = 0;
    virtual void requestScriptList() = 0;
    virtual void setDebugListener(ScriptDebugListener* listener) = 0;
};
