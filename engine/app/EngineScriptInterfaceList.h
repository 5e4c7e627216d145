#pragma once

#include "engine/app/ScriptInterfaceList.h"

#include <span>

// The engine and system script functions in registration order, with their five constant
// tables, registered after the world interface (EngineApplication::registerScriptFunctions).
// A function whose body is not built yet has no entry point and is not registered.
class EngineScriptInterfaceList
{
public:
    static std::span<const ScriptInterfaceStep> getSteps();
};
