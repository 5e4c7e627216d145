#pragma once

#include "engine/app/ScriptInterfaceList.h"

#include <span>
#include <string>
#include <vector>

namespace apptest
{
// The global function names of a registration list, in list order.
inline std::vector<std::string> functionNamesOf(std::span<const ScriptInterfaceStep> steps)
{
    std::vector<std::string> names;
    for (const ScriptInterfaceStep& step : steps)
        if (step.kind == ScriptInterfaceStep::FunctionArea)
            for (uint32_t i = 0; i < step.count; ++i)
                names.emplace_back(step.functions[i].name);
    return names;
}
} // namespace apptest
