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

    Value arg[MaxArgs];
    Value ret[MaxRets];
};
