#pragma once

#include "base/scripting/lua/Value.h"

#include <cstdint>

// The call block a script function body receives: its arguments, then its results.
struct MethodInvocation
{
    static constexpr int32_t MaxArgs = 15;
    static constexpr int32_t MaxRets = 6;

    // Clears the type words of every slot; payloads are left alone.
    void clearTypes()
    {
        for (Value& value : arg)
            value.clearType();
        for (Value& value : ret)
            value.clearType();
    }

    // The same for a body that returns numRets results: only those result slots are pushed,
    // while bodies may walk every argument slot.
    void clearTypes(int32_t numRets)
    {
        for (Value& value : arg)
            value.clearType();
        for (int32_t i = 0; i < numRets && i < MaxRets; ++i)
            ret[i].clearType();
    }

    Value arg[MaxArgs];
    Value ret[MaxRets];
};
