#pragma once

#include <atomic>

class UpdateableManager;

// An object the UpdateableManager calls once per frame, or once on request. It must be
// removed from the manager before it is destroyed.
class Updateable
{
public:
    virtual ~Updateable() = default;
    virtual void update(float dtMs) = 0;

private:
    friend class UpdateableManager;
    // Set while the object waits for its single update; read without the manager's lock.
    std::atomic<bool> m_queuedForSingleUpdate{false};
};
