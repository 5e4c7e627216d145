#pragma once

// The Lua userdata block of a script-class instance.
struct ScriptClassObject
{
    void* object;          // null once the instance's engine object is gone
    const char* className; // static text given at creation
};
