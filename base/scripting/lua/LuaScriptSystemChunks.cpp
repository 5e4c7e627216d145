// Loading and running chunks, and the texts of their errors.
#include "base/scripting/lua/LuaScriptSystem.h"

#include "base/log/LogManager.h"
#include "base/string/StringUtil.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <algorithm>
#include <cstring>

namespace
{
const char ByteOrderMark[] = "\xEF\xBB\xBF";
// The start of a precompiled LuaJIT chunk; the version byte follows.
const char CompiledSignature[] = "\x1B\x4C\x4A";
constexpr char CompiledVersion = 2;
// How Lua quotes an unnamed chunk in positions: [string "<text>"]:<line>:
const char UnnamedChunkPrefix[] = "[string \"";
const char UnnamedChunkClose[] = "\"]:";

// The name Lua gets for the chunk, at most MaxNameLength bytes.
void makeChunkName(const char* buffer, uint32_t length, const char* chunkName, char* out, size_t outSize)
{
    // The leading '=' makes Lua show the name as it stands, without the [string "..."] wrapping,
    // and getBreakSource later drops that byte again. snprintf cuts a long name to outSize - 1
    // bytes, the '=' included.
    if (chunkName != nullptr) {
        snprintf(out, outSize, "=%s", chunkName);
        return;
    }
    size_t offset = 0;
    size_t limit = outSize - 1;
    // A leading '=' would make Lua take the text as a plain name.
    if (length > 0 && buffer[0] == '=') {
        // The blank takes one byte of the room, so the limit shrinks with it. With outSize 8, at
        // most 6 bytes of text follow and the terminator lands on out[7].
        out[offset++] = ' ';
        --limit;
    }
    const size_t count = std::min<size_t>(length, limit);
    memcpy(out + offset, buffer, count);
    out[offset + count] = '\0';
}
} // namespace

bool LuaScriptSystem::executeString(const char* buffer, uint32_t length, const char* chunkName,
                                    const char* environmentName, uint32_t loaderFlags)
{
    enterGuard();
    return loadChunk(buffer, length, chunkName, environmentName, loaderFlags);
}

// Returns false for a refused, unparsable or failing chunk. On success the chunk's results stay on
// the stack above the old top, and evaluateExpression collects them from there.
bool LuaScriptSystem::loadChunk(const char* buffer, uint32_t length, const char* chunkName,
                                const char* environmentName, uint32_t loaderFlags)
{
    // A null buffer counts as an empty chunk: the length tests below keep it from being read, and
    // Lua receives "" instead.
    if (buffer == nullptr)
        length = 0;
    if (chunkName != nullptr) {
        // The checksum covers the bytes as they were handed in, byte order mark included, and is
        // stored even if the chunk then fails to load.
        const int32_t checkedLength = static_cast<int32_t>(std::min<uint32_t>(length, INT32_MAX));
        storeChecksum(chunkName, StringUtil::computeWeightedChecksum(buffer, checkedLength));
    }
    // Stripped before the signature test and the naming, so that both see the first byte of the
    // real content.
    if (length >= 3 && memcmp(buffer, ByteOrderMark, 3) == 0) {
        buffer += 3;
        length -= 3;
    }
    // The length test comes first, so buffer[3] is never read past the end. A refusal pushes
    // nothing, hence no reportError here.
    if (length >= 4 && memcmp(buffer, CompiledSignature, 3) == 0 && (loaderFlags & LoaderAllowCompiled) == 0 &&
        buffer[3] == CompiledVersion) {
        LogManager::getInstance().printWarning("Warning: Script loading failed '%s'.\n",
                                               chunkName != nullptr ? chunkName : "");
        return false;
    }
    char luaChunkName[MaxNameLength + 1];
    makeChunkName(buffer, length, chunkName, luaChunkName, sizeof(luaChunkName));
    if (luaL_loadbuffer(m_state, length > 0 ? buffer : "", length, luaChunkName) != 0) {
        reportError(m_state);
        return false;
    }
    // From here the compiled chunk lies under the environment table, which lua_setfenv pops and
    // attaches to it.
    if (environmentName != nullptr) {
        pushGlobal(m_state, environmentName);
        if (!lua_istable(m_state, -1)) {
            lua_pop(m_state, 1);
            lua_newtable(m_state);
            lua_pushstring(m_state, environmentName);
            lua_pushvalue(m_state, -2);
            // Registered as a global under its name, so that later chunks with the same
            // environment name share this table.
            lua_rawset(m_state, LUA_GLOBALSINDEX);
            // A metatable already registered under this name is reused. Its __index is the table
            // in _G: names missing in the environment are read from the globals, while plain
            // assignments stay in the environment.
            luaL_newmetatable(m_state, environmentName);
            lua_pushliteral(m_state, "__index");
            lua_pushliteral(m_state, "_G");
            lua_rawget(m_state, LUA_GLOBALSINDEX);
            lua_rawset(m_state, -3);
            lua_setmetatable(m_state, -2);
        }
        lua_setfenv(m_state, -2);
    }
    if (lua_pcall(m_state, 0, LUA_MULTRET, 0) != 0) {
        reportError(m_state);
        return false;
    }
    return true;
}

// The listener is called after the lock is released, unlike in requestScriptList. Loading a name
// again replaces its checksum.
void LuaScriptSystem::storeChecksum(const char* chunkName, int32_t checksum)
{
    ScriptDebugListener* listener = nullptr;
    {
        std::lock_guard<Mutex> lock(m_debugMutex);
        m_chunkChecksums[chunkName] = checksum;
        listener = m_debugListener;
    }
    if (listener != nullptr)
        listener->onScriptsLoaded({ScriptDebugFileInfo{chunkName, checksum}});
}

// Expects the error value on the top of the stack and removes it on both ways out.
void LuaScriptSystem::reportError(lua_State* state)
{
    enterGuard();
    pushGlobal(state, "_ALERT");
    if (lua_isfunction(state, -1)) {
        lua_insert(state, -2);
        // Protected, so that a failing handler cannot take the process down.
        if (lua_pcall(state, 1, 0, 0) == 0)
            return;
        lua_pushnil(state); // the handler's own error takes the place of the first
    }
    // Both ways here leave the text second from the top. It is copied into a std::string before
    // the pop, after which Lua may collect it. An error value that is neither string nor number
    // gives null.
    const std::string text = formatError(lua_tostring(state, -2));
    LogManager::getInstance().printError("Error: %s\n", text.c_str());
    lua_pop(state, 2);
}

// Turns [string "a.lua"]:12: bad into a.lua(12) : bad. Text of any other shape, such as the
// position of a named chunk, comes back unchanged.
std::string LuaScriptSystem::formatError(const char* text)
{
    if (text == nullptr)
        return "Unknown LUA error";
    const size_t prefixLength = sizeof(UnnamedChunkPrefix) - 1;
    if (strncmp(text, UnnamedChunkPrefix, prefixLength) != 0)
        return text;
    const char* chunkText = text + prefixLength;
    const char* close = strstr(chunkText, UnnamedChunkClose);
    if (close == nullptr)
        return text;
    const char* line = close + sizeof(UnnamedChunkClose) - 1;
    const char* further = strchr(line, ':');
    if (further == nullptr)
        return text;
    const char* lineEnd = line;
    while (*lineEnd >= '0' && *lineEnd <= '9')
        ++lineEnd;
    std::string result(chunkText, close);
    result += '(';
    result.append(line, lineEnd);
    if (lineEnd == line)
        result += '0';
    result += ") :";
    result += further + 1;
    return result;
}
