#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// A named thread with a priority level (0 highest to 4 lowest), a stack size and a stop
// flag handed to the thread's function. Every thread of the engine is made through
// Thread::start. The object must outlive its platform thread: destroying it sets the stop
// flag and joins, so it blocks until the function returns.
class Thread
{
public:
    // The platform's thread id as a plain number; equal handles name the same thread.
    using Handle = uint64_t;
    // Loops poll the stop flag on each pass; the result of the function is not used.
    using Function = void (*)(void* userData, const std::atomic<bool>& stopFlag);

    Thread() = default;
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // name may be null; stackSize 0 keeps the platform default. A priority the system
    // refuses, or a stack size it cannot give, never stops the thread from starting.
    // False (with a log line) when the thread is still running or cannot be created;
    // the Thread then does not count as running unless it already did.
    bool start(Function function, void* userData, int32_t affinityMask, const char* name, int32_t priorityLevel,
               uint32_t stackSize);
    void requestStop() { m_stopFlag.store(true, std::memory_order_relaxed); }
    // Waits for the function to return; at once when the thread is not running.
    void join();

    Handle getId() const { return m_id; }
    bool isRunning() const { return m_function != nullptr; }
    // The full name; the system name of the thread is cut to what the platform takes.
    const std::string& getName() const { return m_name; }
    int32_t getPriorityLevel() const { return m_priorityLevel; }

    static Handle getCurrentThreadId();
    static void sleepMicroseconds(uint32_t microseconds);
    // 0 -> -19, 1 -> -10, 2 -> 0, 3 -> 10, 4 -> 19, anything else -> 0.
    static int32_t getSchedulingPriority(int32_t level);
    // Core affinity is not applied on this platform.
    static void setAffinity(Handle handle, int32_t mask);

    // The longest system thread name Linux takes (bytes, without the terminator).
    static constexpr uint32_t MaxSystemNameLength = 15;
    // The name as handed to the system: at most MaxSystemNameLength bytes, never ending
    // inside a UTF-8 sequence.
    static std::string makeSystemName(const std::string& name);

private:
    static void* threadMain(void* thread);

    Function m_function = nullptr;
    void* m_userData = nullptr;
    std::atomic<bool> m_stopFlag{false};
    std::string m_name;
    int32_t m_affinityMask = -1;
    int32_t m_priorityLevel = 2;
    Handle m_handle{};
    Handle m_id{};
};
