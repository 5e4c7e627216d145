#pragma once

#include "base/thread/Mutex.h"

#include <cstdint>
#include <vector>

class SimpleUpdateable;
class Updateable;

// Calls every registered object once per frame, and the objects that asked for one single
// update. The permanent and single lists may change from any thread (streaming threads
// register objects); the simple list belongs to the main thread. Owns none of them.
class UpdateableManager
{
public:
    static UpdateableManager& getInstance();

    // The engine uses the one of getInstance; tests make their own.
    UpdateableManager() = default;
    UpdateableManager(const UpdateableManager&) = delete;
    UpdateableManager& operator=(const UpdateableManager&) = delete;

    void addUpdateable(Updateable* updateable);
    void removeUpdateable(Updateable* updateable);
    // One update in the next pass; a second request before it is ignored.
    void requestSingleUpdate(Updateable* updateable);
    void addSimpleUpdateable(SimpleUpdateable* updateable);
    void removeSimpleUpdateable(SimpleUpdateable* updateable);
    void update(float dtMs);

    uint32_t getNumUpdateables();
    uint32_t getNumSingleUpdates();

private:
    Mutex m_mutex;
    std::vector<Updateable*> m_permanent;
    std::vector<Updateable*> m_single;
    std::vector<SimpleUpdateable*> m_simple;
    // The next simple entry of a pass in progress; 0 outside a pass.
    uint32_t m_simpleIndex = 0;
};
