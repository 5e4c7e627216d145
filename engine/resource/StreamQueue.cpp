#include "engine/resource/StreamQueue.h"

#include <algorithm>
#include <mutex>

void StreamQueue::add(Streamable* streamable)
{
    std::lock_guard<Mutex> lock(m_mutex);
    m_entries.push_back(streamable);
}

void StreamQueue::remove(Streamable* streamable)
{
    std::lock_guard<Mutex> lock(m_mutex);
    auto it = std::find(m_entries.begin(), m_entries.end(), streamable);
    if (it != m_entries.end())
        m_entries.erase(it);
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
