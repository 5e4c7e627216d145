/*
 * Runs the per-frame pass over three lists: permanent objects, then single requests, both under
 * the lock, and then simple objects without it. Because the lock is held during the first two,
 * other threads that add or remove objects wait until those updates are done.
 */
#include "engine/update/UpdateableManager.h"

#include "engine/update/SimpleUpdateable.h"
#include "engine/update/Updateable.h"

#include <algorithm>
#include <mutex>

namespace
{
template <typename T> bool eraseFirst(std::vector<T*>& list, T* item, size_t* position = nullptr)
{
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end())
        return false;
    if (position != nullptr)
        *position = static_cast<size_t>(it - list.begin());
    list.erase(it);
    return true;
}
} // namespace

UpdateableManager& UpdateableManager::getInstance()
{
    static UpdateableManager instance;
    return instance;
}

void UpdateableManager::addUpdateable(Updateable* updateable)
{
    std::lock_guard<Mutex> lock(m_mutex);
    // Duplicates are not filtered: an object added twice is updated twice per pass and needs two
    // removals.
    m_permanent.push_back(updateable);
}

void UpdateableManager::removeUpdateable(Updateable* updateable)
{
    std::lock_guard<Mutex> lock(m_mutex);
    eraseFirst(m_permanent, updateable);
    // The flag is cleared too, or a later request of the object would be ignored for ever.
    if (updateable->m_queuedForSingleUpdate.exchange(false))
        eraseFirst(m_single, updateable);
}

void UpdateableManager::requestSingleUpdate(Updateable* updateable)
{
    if (updateable->m_queuedForSingleUpdate.load())
        return;
    std::lock_guard<Mutex> lock(m_mutex);
    // Tested again under the lock: two threads may have passed the first test together.
    if (updateable->m_queuedForSingleUpdate.exchange(true))
        return;
    m_single.push_back(updateable);
}

void UpdateableManager::addSimpleUpdateable(SimpleUpdateable* updateable)
{
    m_simple.push_back(updateable);
}

void UpdateableManager::removeSimpleUpdateable(SimpleUpdateable* updateable)
{
    size_t position = 0;
    // Keeps a running pass in step when an entry already passed is removed. In A, B, C, B removes
    // itself while the index is 2: its position 1 is below that, so the index drops to 1, where C
    // now stands.
    if (eraseFirst(m_simple, updateable, &position) && position < m_simpleIndex)
        --m_simpleIndex;
}

void UpdateableManager::update(float dtMs)
{
    {
        std::lock_guard<Mutex> lock(m_mutex);
        for (size_t i = 0; i < m_permanent.size(); ++i)
            m_permanent[i]->update(dtMs);
        for (size_t i = 0; i < m_single.size(); ++i) {
            Updateable* updateable = m_single[i];
            updateable->update(dtMs);
            // Cleared only after the update, so a request the object makes for itself during that
            // call is ignored.
            updateable->m_queuedForSingleUpdate.store(false);
        }
        m_single.clear();
    }
    // The index moves on before the call, so an object removing itself counts as already passed.
    while (m_simpleIndex < m_simple.size())
        m_simple[m_simpleIndex++]->update(dtMs);
    m_simpleIndex = 0;
}

uint32_t UpdateableManager::getNumUpdateables()
{
    std::lock_guard<Mutex> lock(m_mutex);
    return static_cast<uint32_t>(m_permanent.size());
}

uint32_t UpdateableManager::getNumSingleUpdates()
{
    std::lock_guard<Mutex> lock(m_mutex);
    return static_cast<uint32_t>(m_single.size());
}
