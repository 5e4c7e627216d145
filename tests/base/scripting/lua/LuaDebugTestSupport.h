#pragma once

// A listener that records what the script system sends (deep copies), and a driver thread
// that answers each stop the way the debugger's service thread would.

#include "base/scripting/lua/LuaScriptSystem.h"
#include "base/scripting/lua/ScriptDebugListener.h"
#include "tests/base/scripting/lua/LuaTestSupport.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace test
{
struct RecordedBreak
{
    std::string source;
    int32_t line = 0;
    std::vector<ScriptDebugStackEntry> stack;
};

inline ScriptDebugVariable copyVariable(const ScriptDebugVariable& variable)
{
    ScriptDebugVariable copy = variable;
    ScriptDebugKey::copy(copy.key);
    ScriptDebugValue::copy(copy.value);
    return copy;
}

inline void freeVariable(ScriptDebugVariable& variable)
{
    ScriptDebugKey::free(variable.key);
    ScriptDebugValue::free(variable.value, true);
}

class RecordingListener : public ScriptDebugListener
{
public:
    ~RecordingListener() override
    {
        for (ScriptDebugVariable& v : locals)
            freeVariable(v);
        for (ScriptDebugVariable& v : globals)
            freeVariable(v);
        for (auto& answers : watches)
            for (ScriptDebugVariable& v : answers)
                freeVariable(v);
    }

    void onBreak(const char* source, int32_t line) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        pending.source = source;
        pending.line = line;
    }
    void onCallstack(uint32_t count, const ScriptDebugStackEntry* entries) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        pending.stack.assign(entries, entries + count);
        breaks.push_back(pending);
        changed.notify_all();
    }
    void onLocals(int32_t level, const ScriptDebugVariable& answer) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        localLevels.push_back(level);
        locals.push_back(copyVariable(answer));
    }
    void onGlobals(const ScriptDebugVariable& answer) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        globals.push_back(copyVariable(answer));
    }
    void onWatchValues(int32_t requestId, uint32_t count, const ScriptDebugVariable* answers) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        watchIds.push_back(requestId);
        watches.emplace_back();
        for (uint32_t i = 0; i < count; ++i)
            watches.back().push_back(copyVariable(answers[i]));
    }
    void onMemoryString(int32_t id, const char* text) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        memoryStrings.emplace_back(id, text);
    }
    void onMemoryAllocation(uint32_t, uint64_t block, int32_t sourceId, int32_t, int32_t) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        allocationSources.push_back(sourceId);
        lastBlock = block;
    }
    void onMemoryReallocation(uint64_t, uint32_t, uint64_t) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++reallocations;
    }
    void onScriptsLoaded(const std::vector<ScriptDebugFileInfo>& files) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        loaded.push_back(files);
    }

    // Waits until count stops have been recorded or stop is set.
    bool waitForBreaks(size_t count, const bool& stop)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return breaks.size() >= count || stop; });
        return breaks.size() >= count;
    }
    void wake()
    {
        std::lock_guard<std::mutex> lock(mutex);
        changed.notify_all();
    }
    std::vector<int32_t> breakLines()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<int32_t> lines;
        for (const RecordedBreak& b : breaks)
            lines.push_back(b.line);
        return lines;
    }

    std::mutex mutex;
    std::condition_variable changed;
    RecordedBreak pending;
    std::vector<RecordedBreak> breaks;
    std::vector<int32_t> localLevels;
    std::vector<ScriptDebugVariable> locals;
    std::vector<ScriptDebugVariable> globals;
    std::vector<int32_t> watchIds;
    std::vector<std::vector<ScriptDebugVariable>> watches;
    std::vector<std::pair<int32_t, std::string>> memoryStrings;
    std::vector<int32_t> allocationSources;
    uint64_t lastBlock = 0;
    size_t reallocations = 0;
    std::vector<std::vector<ScriptDebugFileInfo>> loaded;
};

using DebugAction = std::function<void(ScriptDebugInterface&)>;

// Runs actions[i] on its own thread at stop i + 1; every later stop is continued.
class DebugDriver
{
public:
    DebugDriver(ScriptDebugInterface& debug, RecordingListener& listener, std::vector<DebugAction> actions)
        : m_debug(debug), m_listener(listener), m_actions(std::move(actions)), m_thread([this] { run(); })
    {
    }
    ~DebugDriver() { finish(); }
    DebugDriver(const DebugDriver&) = delete;
    DebugDriver& operator=(const DebugDriver&) = delete;

    void finish()
    {
        if (!m_thread.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(m_listener.mutex);
            m_stop = true;
        }
        m_listener.wake();
        m_thread.join();
    }

private:
    void run()
    {
        for (size_t stop = 1;; ++stop) {
            if (!waitFor(stop))
                return;
            if (stop <= m_actions.size())
                m_actions[stop - 1](m_debug);
            else
                m_debug.continueExecution();
        }
    }
    bool waitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_listener.mutex);
        m_listener.changed.wait(lock, [&] { return m_listener.breaks.size() >= count || m_stop; });
        return m_listener.breaks.size() >= count;
    }

    ScriptDebugInterface& m_debug;
    RecordingListener& m_listener;
    std::vector<DebugAction> m_actions;
    bool m_stop = false;
    std::thread m_thread;
};

// A script system with the recording listener attached from the script thread.
class LuaDebugTest : public LuaSystemTest
{
public:
    void SetUp() override
    {
        LuaSystemTest::SetUp();
        listener = std::make_unique<RecordingListener>();
        system->setDebugListener(listener.get());
    }
    void TearDown() override
    {
        system->setDebugListener(nullptr);
        LuaSystemTest::TearDown();
        listener.reset();
    }

    // Runs the chunk (named "dbg") while the driver answers the stops.
    bool runDebugged(const std::string& chunk, std::vector<DebugAction> actions)
    {
        DebugDriver driver(*system, *listener, std::move(actions));
        const bool ok = run(chunk, "dbg");
        driver.finish();
        return ok;
    }

    static ScriptDebugBreakpoint lineBreakpoint(int32_t id, int32_t line)
    {
        ScriptDebugBreakpoint breakpoint;
        breakpoint.id = id;
        breakpoint.fileName = "dbg";
        breakpoint.line = line;
        return breakpoint;
    }

    static int nativeProbe(lua_State*) { return 0; }

    std::unique_ptr<RecordingListener> listener;
};

// A path of string elements; the caller frees it with ScriptDebugKey::free.
inline ScriptDebugKey makeStringPath(std::initializer_list<const char*> names)
{
    ScriptDebugKey* elements = new ScriptDebugKey[names.size()];
    size_t i = 0;
    for (const char* name : names)
        elements[i++] = ScriptDebugKey::makeString(name);
    return ScriptDebugKey::makePath(elements, static_cast<uint32_t>(names.size()));
}

// Sets a data breakpoint on the path, which it frees.
inline void setDataBreakpoint(ScriptDebugInterface& debug, int32_t id, ScriptDebugKey path)
{
    ScriptDebugBreakpoint breakpoint;
    breakpoint.id = id;
    breakpoint.isData = true;
    breakpoint.dataPath = path;
    debug.setBreakpoint(breakpoint);
    ScriptDebugKey::free(breakpoint.dataPath);
}
} // namespace test
