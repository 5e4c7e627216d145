/*
 * Builds the one shared context on first use, its pointers null.
 */
#include "engine/script/WorldScriptContext.h"

WorldScriptContext& WorldScriptContext::get()
{
    static WorldScriptContext context;
    return context;
}
