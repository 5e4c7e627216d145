#pragma once

// An object updated once per frame on the main thread only, without the manager's lock.
class SimpleUpdateable
{
public:
    virtual ~SimpleUpdateable() = default;
    virtual void update(float dtMs) = 0;
};
