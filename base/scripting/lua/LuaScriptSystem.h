#pragma once

#include "base/scripting/lua/LuaProfile.h"
#include "base/scripting/lua/MethodInvocation.h"
#include "base/scripting/lua/ScriptDebugInterface.h"
#include "base/scripting/lua/ScriptDebugListener.h"
#include "base/scripting/lua/ScriptObjectReference.h"
#include "base/scripting/lua/Value.h"
#include "base/thread/Event.h"
#include "base/thread/Mutex.h"
#include "base/thread/Thread.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class MethodDeclaration;
struct lua_Debug;
struct lua_State;
struct ScriptClassObject;

// The engine's one Lua state and the only road into it: chunks, calls by name, registry
// references, registration of native functions and classes, and the conversion of call
// blocks. Between the end of the update and the start of draw the state is lent to a
// garbage-collection thread; every guarded entry in that window aborts the process.
// It is also what the remote debugger drives (breakpoints, stepping, variables, memory).
class LuaScriptSystem : public ScriptDebugInterface
{
public:
    using Holder = std::unique_ptr<LuaScriptSystem>;
    using NativeFunction = int (*)(lua_State*);
    using DeleteFunction = void (*)(void* object);
    using AllocFunction = void* (*)(void* userData, void* block, size_t oldSize, size_t newSize);
    // Reloads one script file queued by the debugger; installed by the resource layer.
    using ReloadFunction = void (*)(const char* fileName);

    static constexpr uint32_t OptionDebug = 1;
    static constexpr uint32_t OptionProfile = 2;
    static constexpr uint32_t OptionTextureStreaming = 4;
    // Loader flag: precompiled LuaJIT chunks may be loaded.
    static constexpr uint32_t LoaderAllowCompiled = 1;

    static constexpr uint32_t GcThreadStackSize = 512 * 1024;
    static constexpr int32_t GcStepSize = 250;
    // Every this many guarded entries the heap is compared with the frame start.
    static constexpr uint32_t MemoryCheckInterval = 16384;
    static constexpr uint32_t EmergencyFloorKb = 65536;
    static constexpr uint32_t DangerousUsageKb = 307200;
    static constexpr uint32_t MaxNameLength = 511;
    // The paused hook polls for a resume this often.
    static constexpr uint32_t PausePollMicroseconds = 100000;
    static constexpr uint32_t MaxSourceDescription = 1024;
    static constexpr int32_t MaxEvaluationDepth = 20;

    // Inline, since every bound function reads the system through it.
    static Holder* getInstanceHolder()
    {
        static Holder holder;
        return &holder;
    }
    static LuaScriptSystem* getInstance() { return getInstanceHolder()->get(); }
    // Replaces the system in the holder by a new one that has run its built-in chunks.
    static LuaScriptSystem* createInstance(Holder* holder, uint32_t options);
    static void destroyInstance(Holder* holder);

    explicit LuaScriptSystem(uint32_t options);
    ~LuaScriptSystem() override;
    LuaScriptSystem(const LuaScriptSystem&) = delete;
    LuaScriptSystem& operator=(const LuaScriptSystem&) = delete;

    // Chunks and calls.
    bool executeString(const char* buffer, uint32_t length, const char* chunkName, const char* environmentName,
                       uint32_t loaderFlags);
    // Descrambles a scrambled precompiled chunk and makes the "--#" lines of the enabled
    // options live, in place; the length stays.
    void preprocessScript(char* buffer, uint32_t length);
    static void preprocessScript(char* buffer, uint32_t length, uint32_t options);
    // Results are written into invocation.ret[0 .. numRets - 1]; clear the block first.
    bool callFunction(const char* name, MethodInvocation& invocation, int32_t numArgs, int32_t numRets,
                      const ScriptObjectReference* target);
    // Text results of callFunction are copies the caller owns: this frees them and clears
    // the first numRets result slots.
    static void releaseResults(MethodInvocation& invocation, int32_t numRets);
    void releaseReference(ScriptObjectReference* reference);
    // The error object on the state's top goes to "_ALERT" or to the log, and is popped.
    void reportError(lua_State* state);
    static std::string formatError(const char* text);

    // Call stacks and sources.
    void printCallstack(const char* functionName);
    void printCallstackOf(lua_State* state, const char* functionName);
    static std::string getCallstackText(lua_State* state, const char* functionName);
    std::string getCallerSite(std::string* sourceLine);
    static std::string getSourceLine(const char* source, uint32_t line);

    // The script profile.
    void resetProfiler() { m_profile->samples.clear(); }
    LuaProfile& getProfile() { return *m_profile; }
    // Appends the report: a total line, then the functions by sample count (at most 36),
    // each with its share of the time; with logEntries each listed one is logged as well.
    void printProfile(std::string& names, std::string& numbers, uint32_t timeMs, bool logEntries);

    // Memory.
    uint64_t getMemoryUsage();
    void collectGarbage();
    static bool isEmergencyGrowth(uint32_t frameStartKb, uint32_t currentKb);
    static bool isDangerousUsage(uint32_t kb) { return kb > DangerousUsageKb; }

    // The hand-over to the garbage-collection thread.
    void startAsyncGarbageCollection();
    void finishAsyncGarbageCollection();
    void disableGcThread() { m_gcThreadDisabled = 1; }
    void enableGcThread() { m_gcThreadDisabled = 0; }
    bool isGcThreadDisabled() const { return m_gcThreadDisabled != 0; }
    // For finalisers, which may run on the garbage-collection thread: the object is deleted
    // on the main thread at the end of finishAsyncGarbageCollection (or with the system).
    void queueFinalizedObject(void* object, DeleteFunction deleteFunction);

    // The script files queued by the debugger, reloaded between update and the hand-over;
    // also a moment without running scripts for debugger changes that had to wait.
    void reloadScripts();
    void setReloadFunction(ReloadFunction function) { m_reloadFunction = function; }

    // The debugger side (any thread).
    void setBreakpoint(const ScriptDebugBreakpoint& breakpoint) override;
    void removeBreakpoint(int32_t id) override;
    void continueExecution() override;
    void detachDebugger() override;
    void pauseExecution() override;
    void stopDebugging() override;
    void stepInto() override;
    void stepOver() override;
    void stepOut() override;
    void reloadFile(const char* fileName) override;
    void requestLocals(int32_t level, const ScriptDebugKey& path) override;
    void requestGlobals(const ScriptDebugKey& path) override;
    void setLocal(int32_t level, const ScriptDebugVariable& variable) override;
    void setGlobal(const ScriptDebugVariable& variable) override;
    void requestWatchValues(int32_t requestId, uint32_t count, const ScriptDebugKey* paths, int32_t maxDepth) override;
    void evaluateExpression(int32_t requestId, const char* text) override;
    void setHooks(bool debugHook, bool memoryTracker, bool fileServer) override;
    void requestScriptList() override;
    void setDebugListener(ScriptDebugListener* listener) override;
    bool isPaused();

    // Debug values on a state (the paused one, or the main one from the script thread).
    void readDebugValue(lua_State* state, int32_t index, ScriptDebugValue& value, int32_t depth, int32_t maxDepth,
                        std::map<const void*, int32_t>* listing, bool copyStrings);
    void readDebugKey(lua_State* state, int32_t index, ScriptDebugKey& key);
    bool pushDebugKey(lua_State* state, const ScriptDebugKey& key);
    void pushDebugValue(lua_State* state, const ScriptDebugValue& value);
    bool findLocal(lua_State* state, int32_t level, const ScriptDebugKey& name);
    bool resolvePath(lua_State* state, const ScriptDebugKey& path, int32_t level, bool allowLocals, bool allowGlobals,
                     bool allowReferences);
    bool assignVariable(lua_State* state, const ScriptDebugVariable& variable, int32_t level, bool isLocal);
    // The owned source text of the function at the index described by info.
    char* getSourceDescription(lua_State* state, const lua_Debug& info, int32_t index, uint32_t maxLength,
                               int32_t& sourceKind, int32_t& firstLine);

    // Registration, on the main state.
    void registerFunction(NativeFunction function, const char* name);
    void registerClass(const char* name, const char* baseClassName, NativeFunction constructor,
                       NativeFunction gcFunction);
    void beginTable(const char* name);
    void endTable();
    void registerMethod(NativeFunction function, const char* name);
    void registerIntConstant(int32_t value, const char* name);
    void registerFloatConstant(const char* name, float value);

    // Arguments and results.
    bool readArguments(lua_State* state, int32_t firstIndex, const char* functionName, int32_t count,
                       const int32_t* types, Value* values);
    bool getArguments(lua_State* state, const char* functionName, int32_t count, const int32_t* types,
                      MethodInvocation& invocation)
    {
        return readArguments(state, 1, functionName, count, types, invocation.arg);
    }
    // Refuses index 1 unless it is a live instance of className or of a class derived from it.
    bool getMethodArguments(lua_State* state, const char* functionName, const char* className, void*& self,
                            int32_t count, const int32_t* types, MethodInvocation& invocation);
    bool getConstructorArguments(lua_State* state, const char* functionName, int32_t count, const int32_t* types,
                                 MethodInvocation& invocation);
    bool getEntityMethodArguments(lua_State* state, const char* functionName, int32_t idType, Value& idValue,
                                  int32_t count, const int32_t* types, MethodInvocation& invocation);
    void releaseValue(Value& value);
    int32_t pushResults(lua_State* state, const char* functionName, int32_t count, Value* values);
    // A bound global function's whole call in one frame on the instance: getArguments into a
    // cleared call block, the body, then pushResults; 0 results when the arguments are refused.
    using GlobalBody = void (*)(MethodInvocation& invocation);
    static int32_t invokeGlobalBody(lua_State* state, const char* functionName, const MethodDeclaration& declaration,
                                    GlobalBody body);
    // The same for a method whose first argument is an object id, read as idType: `run` finds
    // the object and runs the body on it, or says why not and returns false (no results).
    using IdBodyRunner = bool (*)(lua_State* state, const char* functionName, uint32_t id,
                                  MethodInvocation& invocation, const void* context);
    static int32_t invokeIdBody(lua_State* state, const char* functionName, int32_t idType,
                                const MethodDeclaration& declaration, IdBodyRunner run, const void* context);
    void pushValue(lua_State* state, Value& value);
    // The same steps as inline code for entry points specialised on their declarations
    // (LuaScriptSystemInline.h).
    struct NativeEntry;

    // Script-class instances.
    int32_t pushObject(lua_State* state, void* object, const char* className);
    int32_t pushNewObject(lua_State* state, void* object, const char* className);
    // With the per-class instance cache on the top: the new userdata, or null (and the
    // existing instance on the top) when the object has one.
    void* newObjectUserdata(lua_State* state, void* object, uint32_t size);
    static void* getSelfObject(lua_State* state);
    // The object of the instance at the index; null for a collected one or another value.
    static void* getObjectAt(lua_State* state, int32_t index);
    static void clearSelfObject(lua_State* state);
    // A userdata at the index made for className or for a class derived from it.
    static bool isInstanceOf(lua_State* state, int32_t index, const char* className);
    // The userdata block of such an instance (its object may be gone), else null.
    static ScriptClassObject* findInstance(lua_State* state, int32_t index, const char* className);

    // Readings.
    lua_State* getLuaState() const { return m_state; }
    uint32_t getOptions() const { return m_options; }
    bool isYielded() const { return m_yielded.load(std::memory_order_relaxed) != 0; }
    uint32_t getFrameStartMemoryKb() const { return m_frameStartMemoryKb; }
    uint32_t getCallCounter() const { return m_callCounter; }
    const char* getLastInvokedMethod() const { return m_lastInvokedMethod; }
    bool getChunkChecksum(const char* chunkName, int32_t& checksum);
    // The registered name of a native function, or null.
    const char* getNativeFunctionName(NativeFunction function) const;
    static int32_t getErrorHandlerReference();

private:
    // A breakpoint as stored: deep copies of what the debugger sent, and the counters.
    struct StoredBreakpoint
    {
        int32_t id = 0;
        ScriptDebugKey conditionPath;
        ScriptDebugValue conditionValue;
        int32_t conditionOperator = 0;
        int32_t hitCountTarget = 0;
        int32_t hitCountOperator = 0;
        int32_t hitCounter = 0;
        ScriptDebugKey dataPath;
        ScriptDebugValue lastValue;
        // Set from another thread while scripts ran: the script thread takes the first reading.
        bool firstReadPending = false;
    };

    void enterGuard()
    {
        if (isYielded())
            abortYielded();
        countCall();
    }
    void countCall()
    {
        if ((++m_callCounter & (MemoryCheckInterval - 1)) == 0)
            checkMemoryGrowth();
    }
    // As `count` calls of countCall (count below the interval): one check where they would
    // have reached a multiple of the interval.
    void countCalls(uint32_t count)
    {
        const uint32_t before = m_callCounter;
        m_callCounter = before + count;
        if ((before & (MemoryCheckInterval - 1)) + count >= MemoryCheckInterval)
            checkMemoryGrowth();
    }
    [[noreturn]] static void abortYielded();
    void checkMemoryGrowth();
    uint32_t readHeapKb();
    void openLibraries();
    // A registry reference to false that a read by number finds in the array part.
    static int32_t takeArrayReference(lua_State* state);
    void installPreloaded(const char* name, const char* field);
    bool loadChunk(const char* buffer, uint32_t length, const char* chunkName, const char* environmentName,
                   uint32_t loaderFlags);
    void storeChecksum(const char* chunkName, int32_t checksum);
    bool pushCallee(const char* name, size_t dot, const ScriptObjectReference* target);
    void pushGlobal(lua_State* state, const char* name);
    // object[key] through its metamethods, protected: nil when they fail.
    bool pushIndexed(lua_State* state, int32_t objectIndex, const char* key);
    bool lookUpMember(const char* key);
    // True when `slots` more values fit on the state's stack, growing it when needed.
    // reserveStack, pushValueInline and pushResultsInline are defined in LuaScriptSystemInline.h.
    static bool reserveStack(lua_State* state, int32_t slots);
    bool callGlobalFunction(const char* name, MethodInvocation& invocation, int32_t numArgs, int32_t numRets);
    // callFunction past the name called last: the name is copied, measured and split here.
    [[gnu::noinline]] bool callByNewName(const char* name, MethodInvocation& invocation, int32_t numArgs,
                                         int32_t numRets, const ScriptObjectReference* target);
    void rememberNameKey();
    // Pushes the arguments, calls the function below them and reads the results; extraSlots
    // values under the function are popped with it.
    bool invokePushed(const char* name, MethodInvocation& invocation, int32_t numArgs, int32_t numRets,
                      int32_t selfCount, int32_t extraSlots);
    // Logs the error object on the top of a failed call; out of line, off the call path.
    [[gnu::noinline]] void reportCallError(const char* name);
    void readResult(Value& value);
    // readArguments with the stack top already read, the call already counted and the first
    // alreadyRead values read as numbers.
    bool readArgumentsBelow(lua_State* state, int32_t top, int32_t firstIndex, const char* functionName,
                            int32_t count, const int32_t* types, Value* values, int32_t alreadyRead = 0);
    // The entity read past its quick road; idRead: the id is read and counted already.
    [[gnu::noinline]] bool readEntityArguments(lua_State* state, int32_t top, const char* functionName, bool idRead,
                                               int32_t idType, Value& idValue, int32_t count, const int32_t* types,
                                               Value* values, int32_t alreadyRead);
    [[gnu::noinline]] int32_t pushResultList(lua_State* state, int32_t count, Value* values);
    int32_t pushResultsInline(lua_State* state, int32_t count, Value* values);
    bool readIdArguments(lua_State* state, const char* functionName, int32_t idType, Value& idValue, int32_t count,
                         const int32_t* types, Value* values);
    bool readMissingArguments(lua_State* state, const char* functionName, int32_t given, int32_t count,
                              const int32_t* types, Value* values);
    // Warns about argument number `argument` and releases the values read before it.
    void rejectArgument(lua_State* state, const char* functionName, int32_t argument, int32_t expected, int luaType,
                        const char* condition, Value* values);
    void warnArgumentType(lua_State* state, const char* functionName, int32_t argument, int32_t expected,
                          const char* actualWord, const char* condition, int32_t line);
    // pushValue without its guard, inlined into the calls by name.
    void pushValueInline(lua_State* state, Value& value);
    void pushOtherValue(lua_State* state, Value& value);
    bool pushClassCache(lua_State* state, const char* className);
    // The address of the metatable registered for className, or null; no stack change.
    static const void* findClassMetatable(lua_State* state, const char* className);
    void pushCachedInstance(lua_State* state, const ScriptClassObject* instance);
    void deleteFinalizedObjects();
    static void gcThreadMain(void* system, const std::atomic<bool>& stopFlag);

    // Debugger internals; the debugger mutex is held by the caller unless said otherwise.
    static void debugHook(lua_State* state, lua_Debug* info);
    static void* trackingAllocator(void* userData, void* block, size_t oldSize, size_t newSize);
    void onLineEvent(lua_State* state, lua_Debug* info);
    bool shouldStop(lua_State* state, const char* source, int32_t line, uint32_t depth);
    void waitWhilePaused(std::unique_lock<Mutex>& lock);
    void resume();
    void releasePausedReferences(lua_State* state);
    bool checkBreakpoints(const char* source, int32_t line, lua_State* state);
    bool evaluateBreakpoint(StoredBreakpoint& breakpoint, lua_State* state);
    void readDataValue(lua_State* state, const ScriptDebugKey& path, ScriptDebugValue& value, bool copyStrings);
    void takeFirstReading(StoredBreakpoint& breakpoint, lua_State* state);
    void storeCommon(StoredBreakpoint& stored, const ScriptDebugBreakpoint& breakpoint);
    static void freeStored(StoredBreakpoint& stored);
    void clearBreakpoints();
    void sendCallstack(lua_State* state);
    void applyPreferences(bool debugHook, bool memoryTracker);
    // The state may be changed now: the script thread, outside the lent window.
    bool canTouchState() const;
    // Hook and allocator changes and first readings that waited for a quiet moment.
    void applyDeferredChanges(lua_State* state);
    void installHooks();
    int32_t getTrackedStringId(const char* text);
    void trackAllocation(void* block, size_t oldSize, size_t newSize, void* result);
    void noteReference(int32_t reference) { m_pausedReferences.push_back(reference); }
    void readTableValue(lua_State* state, int32_t index, ScriptDebugValue& value, int32_t depth, int32_t maxDepth,
                        std::map<const void*, int32_t>* listing, bool copyStrings);
    bool walkPath(lua_State* state, const ScriptDebugKey* elements, uint32_t count);
    bool readField(lua_State* state);
    bool pushGlobalKey(lua_State* state, const ScriptDebugKey& key);
    bool assignLocal(lua_State* state, const ScriptDebugVariable& variable, const ScriptDebugKey* elements,
                     uint32_t count, int32_t level);
    bool assignGlobal(lua_State* state, const ScriptDebugVariable& variable, const ScriptDebugKey* elements,
                      uint32_t count);
    bool assignField(lua_State* state, const ScriptDebugVariable& variable, const ScriptDebugKey* elements,
                     uint32_t count);
    bool setField(lua_State* state, const ScriptDebugValue& value);
    // The paused state after the entry guard, or null while scripts run.
    lua_State* enterPaused();
    void listLocals(lua_State* state, int32_t level, ScriptDebugValue& value);
    static void freeAnswer(ScriptDebugVariable& answer);
    void shutDownDebugger();

    lua_State* m_state = nullptr;
    Thread m_gcThread;
    Event m_startStepEvent{false, false};
    Event m_stepDoneEvent{false, false};
    // Read by the debugger's thread too.
    std::atomic<uint8_t> m_yielded{0};
    uint8_t m_gcThreadDisabled = 0;
    // A step was signalled and its end not yet awaited.
    bool m_stepPending = false;
    uint32_t m_frameStartMemoryKb = 0;
    uint32_t m_callCounter = 0;
    AllocFunction m_allocFunction = nullptr;
    void* m_allocUserData = nullptr;
    uint32_t m_options;
    std::map<NativeFunction, std::string> m_nativeFunctionNames;
    std::unique_ptr<LuaProfile> m_profile;
    Mutex m_debugMutex;
    // Cut to MaxNameLength bytes; a fixed buffer, so that a call allocates nothing.
    char m_lastInvokedMethod[MaxNameLength + 1] = {};
    // The Lua string of the last global called by name is held while m_lastInvokedMethod
    // holds that name whole. Scripts are called by the same few names every frame, and
    // interning the name again costs more than the call. It lies in a registry slot of the
    // array part: read by number, that is one index, cheaper than any stack slot of another
    // thread, which takes a copy and a move.
    bool m_lastNameHeld = false;
    int32_t m_nameReference = 0;
    std::map<std::string, int32_t> m_chunkChecksums;
    std::string m_openTableName;
    bool m_tableOpen = false;
    // Class metatables by the address of the class name they were looked up with.
    struct ClassKey
    {
        const char* name = nullptr;
        const void* metatable = nullptr;
    };
    static constexpr uint32_t ClassKeySlots = 64;
    ClassKey m_classKeys[ClassKeySlots];
    // The state's registry: a state whose registry this is shares the class keys.
    const void* m_registry = nullptr;
    // Registry reference of the function behind pushIndexed.
    int32_t m_indexFunctionReference = -1;
    // Filled by finalisers on whichever thread collects; emptied on the main thread.
    std::vector<std::pair<void*, DeleteFunction>> m_finalizedObjects;

    // Debugger state, all under m_debugMutex.
    Thread::Handle m_scriptThread = 0;
    ScriptDebugListener* m_debugListener = nullptr;
    lua_State* m_pausedState = nullptr;
    uint8_t m_breakAtNextLine = 0;
    uint8_t m_stepOver = 0;
    uint8_t m_stepOut = 0;
    uint8_t m_detachRequested = 0;
    uint8_t m_paused = 0;
    uint32_t m_lastLineDepth = 0;
    uint32_t m_stepDepth = 0;
    uint8_t m_debugHookWanted = 1;
    uint8_t m_memoryTrackerWanted = 1;
    // What installHooks() puts in place, and whether it still has to run.
    bool m_hookWanted = false;
    bool m_trackerWanted = false;
    bool m_installPending = false;
    std::map<std::pair<std::string, int32_t>, StoredBreakpoint> m_lineBreakpoints;
    std::vector<StoredBreakpoint> m_dataBreakpoints;
    std::vector<int32_t> m_pausedReferences;
    std::map<const void*, int32_t> m_trackedStringIds;
    int32_t m_nextTrackedStringId = 1;
    std::vector<std::string> m_reloadQueue;
    ReloadFunction m_reloadFunction = nullptr;
};
