#include "base/os/NamedProcessMutex.h"

NamedProcessMutex::NamedProcessMutex(const char* name) : m_name(name != nullptr ? name : "")
{
}

bool NamedProcessMutex::tryLock()
{
    return true;
}
