#pragma once

#include "base/scripting/lua/ScriptDebugFileInfo.h"
#include "base/scripting/lua/ScriptDebugStackEntry.h"
#include "base/scripting/lua/ScriptDebugVariable.h"

#include <cstdint>
#include <vector>

// What the script system tells an attached debugger. Called with the debugger mutex held,
// except onScriptsLoaded from chunk loading and the memory events, which come from the
// allocating thread (the main or the garbage-collection thread).
class ScriptDebugListener
{
public:
    virtual ~ScriptDebugListener() = default;

    // The connection's own state event; the script system never raises it.
    virtual void onStateChanged(uint8_t /*state*/) {}
    // 0-based line.
    virtual void onBreak(const char* source, int32_t line) = 0;
    virtual void onLocals(int32_t level, const ScriptDebugVariable& answer) = 0;
    virtual void onCallstack(uint32_t count, const ScriptDebugStackEntry* entries) = 0;
    virtual void onGlobals(const ScriptDebugVariable& answer) = 0;
    virtual void onWatchValues(int32_t requestId, uint32_t count, const ScriptDebugVariable* answers) = 0;
    virtual void onMemoryString(int32_t id, const char* text) = 0;
    virtual void onMemoryAllocation(uint32_t size, uint64_t block, int32_t sourceId, int32_t line,
                                    int32_t functionNameId) = 0;
    // newSize 0: the block was freed.
    virtual void onMemoryReallocation(uint64_t oldBlock, uint32_t newSize, uint64_t newBlock) = 0;
    // Closes a batch of memory events; the script system never raises it.
    virtual void onMemoryFrameEnd() {}
    virtual void onScriptsLoaded(const std::vector<ScriptDebugFileInfo>& files) = 0;
};
