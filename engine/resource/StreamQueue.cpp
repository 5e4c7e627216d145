/*
 * Streams a list of objects in the order added, using two positions: the cursor, which moves past
 * finished and failed entries, and the end mark, below which the producer has released entries.
 * processNext picks an entry under the lock, runs its step outside it and reports whether to come
 * back. Passed entries stay in the list until they are removed or the queue is cleared.
 */
#include "engine/resource/StreamQueue.h"

#include "engine/resource/Streamable.h"

#include <algorithm>
#include <mutex>

StreamQueue::StreamQueue(uint32_t capacity)
{
    m_entries.reserve(capacity);
}

StreamQueue::~StreamQueue()
{
    std::lock_guard<Mutex> lock(m_mutex);
    for (Streamable* entry : m_entries)
        entry->detachFromStreamQueue(this);
}

void StreamQueue::add(Streamable* streamable)
{
    std::lock_guard<Mutex> lock(m_mutex);
    m_entries.push_back(streamable);
}

void StreamQueue::remove(Streamable* streamable)
{
    std::lock_guard<Mutex> lock(m_mutex);
    auto it = std::find(m_entries.begin(), m_entries.end(), streamable);
    if (it == m_entries.end())
        return;
    const auto index = static_cast<uint32_t>(it - m_entries.begin());
    m_entries.erase(it);
    // Without this the entry behind the removed one would be skipped.
    if (index < m_cursor)
        --m_cursor;
    // With five entries and an end mark of 3, removing index 1 gives a mark of 2, which still
    // covers the same two released entries; removing index 3 leaves the mark alone.
    if (index < m_endMark)
        --m_endMark;
}

void StreamQueue::markEnd()
{
    std::lock_guard<Mutex> lock(m_mutex);
    m_endMark = static_cast<uint32_t>(m_entries.size());
}

void StreamQueue::clear()
{
    std::lock_guard<Mutex> lock(m_mutex);
    for (Streamable* entry : m_entries)
        entry->detachFromStreamQueue(this);
    m_entries.clear();
    m_closed.store(false);
    m_cursor = 0;
    m_endMark = 0;
}

bool StreamQueue::processNext(IRenderDevice* renderDevice, IAudioDevice* audioDevice, LuaScriptSystem* scriptSystem,
                              bool& didWork)
{
    didWork = false;
    Streamable* picked = nullptr;
    bool more;
    bool moreAfter;
    {
        std::lock_guard<Mutex> lock(m_mutex);
        const auto count = static_cast<uint32_t>(m_entries.size());
        // An unfinished entry at or past the end mark is not picked. The call then returns true
        // with didWork false, and StreamManager::update leaves the rest for a later frame.
        while (m_cursor < m_endMark && m_cursor < count) {
            if (m_entries[m_cursor]->getStreamingState() < Streamable::StateFinished) {
                picked = m_entries[m_cursor];
                break;
            }
            ++m_cursor;
        }
        // An open queue counts as having work even when it is empty, because the producer may
        // still add to it.
        const bool open = !m_closed.load();
        more = m_cursor < count || open;
        // The answer if the picked entry ends in this step. In a closed queue of 3 with the cursor
        // at 2, 2 + 1 < 3 is false, so finishing the last entry ends the job without another call.
        moreAfter = m_cursor + 1 < count || open;
    }
    if (picked == nullptr)
        return more;

    // Outside the lock, so that the producer can keep adding while this step runs.
    picked->stream(renderDevice, audioDevice, scriptSystem);
    const int32_t state = picked->getStreamingState();
    // A failed stream counts as progress too, so the caller can go on to the next entry in the
    // same frame.
    didWork = state != Streamable::StateWaiting;
    return more && (state == Streamable::StateWaiting || state == Streamable::StateInProgress || moreAfter);
}

uint32_t StreamQueue::getNumEntries()
{
    std::lock_guard<Mutex> lock(m_mutex);
    return static_cast<uint32_t>(m_entries.size());
}

bool StreamQueue::contains(Streamable* streamable)
{
    std::lock_guard<Mutex> lock(m_mutex);
    return std::find(m_entries.begin(), m_entries.end(), streamable) != m_entries.end();
}

uint32_t StreamQueue::getCursor()
{
    std::lock_guard<Mutex> lock(m_mutex);
    return m_cursor;
}

uint32_t StreamQueue::getEndMark()
{
    std::lock_guard<Mutex> lock(m_mutex);
    return m_endMark;
}
