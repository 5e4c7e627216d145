#pragma once

#include "base/scripting/lua/LuaScriptSystem.h"
#include "base/scripting/lua/MethodDeclaration.h"

#include <cstdint>
#include <span>

// One global script function of the list. A function whose body is not built yet has no
// entry point and no declaration, and is not registered.
struct ScriptFunctionEntry
{
    const char* name;
    LuaScriptSystem::NativeFunction entry = nullptr;
    const MethodDeclaration* declaration = nullptr;
};

// One method of a script class; prepareDeclaration makes the copy of the prototype that the
// method's entry point reads with (once, on the first registration).
struct ScriptMethodEntry
{
    const char* name;
    LuaScriptSystem::NativeFunction entry = nullptr;
    const MethodDeclaration& (*prepareDeclaration)() = nullptr;
};

struct ScriptConstant
{
    const char* name;
    int32_t intValue;
    float floatValue;
    bool isFloat;
};

// A script class is registered once its constructor exists; until then neither its table
// nor its methods are.
struct ScriptClassEntry
{
    const char* name;
    LuaScriptSystem::NativeFunction constructor;
    LuaScriptSystem::NativeFunction finalizer;
    const MethodDeclaration* constructorDeclaration;
    const ScriptMethodEntry* methods;
    uint32_t numMethods;
};

// A step of the registration: a group of global functions, a constant table or a class.
struct ScriptInterfaceStep
{
    enum Kind : uint8_t
    {
        FunctionArea,
        ConstantTable,
        ScriptClass,
    };
    // Where the bodies of an area's functions come from.
    enum Owner : uint8_t
    {
        None,
        UtilityFunctions,
        TextAndDebugDraw,
        PlatformFunctions,
        ModFunctions,
        ProfileAndDebug,
        XmlFileObjects,
        FileObjectsAndEntities,
        SavegameFunctions,
        GraphicsSettings,
        TimersAndHmd,
        UtilityAndWorld,
        WorldInterface,
        // The engine and system functions.
        ScreenModesAndSettings,
        EngineControl,
        InputAndHeadTracking,
        FilesAndDirectories,
        SystemInformation,
        DatesAndTimers,
        ConsoleCommands,
        StorePresenceAndAds,
    };

    Kind kind;
    const char* name; // the area's description, or the table's or class's script name
    Owner owner;
    const ScriptFunctionEntry* functions;
    const ScriptConstant* constants;
    const ScriptClassEntry* scriptClass;
    uint32_t count; // functions or constants
};

// The script interface of the world and utility functions, in registration order, compiled
// into the program: every global name, every constant table with its values and every
// script class with its methods. Later subsystems give their entries an entry point and a
// declaration at their places.
class ScriptInterfaceList
{
public:
    // The seven operations a registration uses, so that tests can watch the order.
    class Registrar
    {
    public:
        virtual ~Registrar() = default;
        virtual void registerFunction(LuaScriptSystem::NativeFunction function, const char* name) = 0;
        virtual void registerClass(const char* name, const char* baseClassName,
                                   LuaScriptSystem::NativeFunction constructor,
                                   LuaScriptSystem::NativeFunction gcFunction) = 0;
        virtual void beginTable(const char* name) = 0;
        virtual void registerMethod(LuaScriptSystem::NativeFunction function, const char* name) = 0;
        virtual void registerIntConstant(int32_t value, const char* name) = 0;
        virtual void registerFloatConstant(const char* name, float value) = 0;
        virtual void endTable() = 0;
    };

    static std::span<const ScriptInterfaceStep> getSteps();
    static const char* getOwnerName(ScriptInterfaceStep::Owner owner);

    // Into the script system's state; once, at start-up, before any script runs.
    static void registerScriptFunctions();
    static void registerSteps(Registrar& registrar);
    // Another list of steps (the engine and system functions), the same way.
    static void registerScriptFunctions(std::span<const ScriptInterfaceStep> steps);
    static void registerSteps(Registrar& registrar, std::span<const ScriptInterfaceStep> steps);
};
