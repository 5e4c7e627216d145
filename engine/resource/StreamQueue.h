#pragma once

#include "base/thread/Mutex.h"

#include <cstdint>
#include <vector>

class Streamable;

// The objects waiting to be streamed in steps, in the order added. Objects add and remove
// themselves from any thread; the streaming system that walks it comes later.
class StreamQueue
{
public:
    StreamQueue() = default;
    StreamQueue(const StreamQueue&) = delete;
    StreamQueue& operator=(const StreamQueue&) = delete;

    void add(Streamable* streamable);
    void remove(Streamable* streamable);

    uint32_t getNumEntries();
    bool contains(Streamable* streamable);

private:
    Mutex m_mutex;
    std::vector<Streamable*> m_entries;
};
