#pragma once

#include "base/thread/Mutex.h"

#include <atomic>
#include <cstdint>
#include <vector>

class IAudioDevice;
class IRenderDevice;
class LuaScriptSystem;
class Streamable;

// The objects waiting to be streamed in steps, in the order added. A producer (often a
// loading thread) adds objects and marks how far they are fully built; the main thread
// streams them one step at a time below that mark.
class StreamQueue
{
public:
    static constexpr uint32_t StreamedLoadCapacity = 100;
    static constexpr uint32_t BlockingLoadCapacity = 50;

    explicit StreamQueue(uint32_t capacity = 0);
    // Detaches every entry, so none of them touches the queue later.
    virtual ~StreamQueue();
    StreamQueue(const StreamQueue&) = delete;
    StreamQueue& operator=(const StreamQueue&) = delete;

    void add(Streamable* streamable);
    // Erases the first occurrence; cursor and end mark move back when it lay below them.
    void remove(Streamable* streamable);
    // Releases every entry added so far for streaming.
    void markEnd();
    // Detaches all entries and starts over: empty, open, cursor and end mark 0.
    void clear();
    // The producer adds no more entries.
    void setClosed(bool closed) { m_closed.store(closed); }
    bool isClosed() const { return m_closed.load(); }

    // One stream step of the first unfinished entry below the end mark. didWork tells
    // whether that step made progress; the result whether the queue may still have work.
    bool processNext(IRenderDevice* renderDevice, IAudioDevice* audioDevice, LuaScriptSystem* scriptSystem,
                     bool& didWork);

    uint32_t getNumEntries();
    bool contains(Streamable* streamable);
    uint32_t getCursor();
    uint32_t getEndMark();

private:
    Mutex m_mutex;
    std::vector<Streamable*> m_entries;
    uint32_t m_cursor = 0;
    uint32_t m_endMark = 0;
    std::atomic<bool> m_closed{false};
};
