// Script file bytes come from the program folder, archives and the debugger's reloads: the
// descrambling of compiled chunks and the blanking of "--#" markers take any bytes, keep the
// length, and change nothing but the version byte, scrambled bytes or marker characters.
#include "base/scripting/lua/LuaScriptSystem.h"
#include "base/scripting/lua/ScriptChunkFormat.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint32_t options = data[0] & 7u;
    std::vector<char> buffer(reinterpret_cast<const char*>(data) + 1, reinterpret_cast<const char*>(data) + size);
    const std::vector<char> original = buffer;
    LuaScriptSystem::preprocessScript(buffer.data(), static_cast<uint32_t>(buffer.size()), options);
    const bool chunk = buffer.size() >= ScriptChunkFormat::HeaderSize && memcmp(buffer.data(), "\x1BLJ", 3) == 0;
    if (chunk && (original[3] == 3 || original[3] == 4)) {
        if (buffer[3] != ScriptChunkFormat::PlainVersion)
            abort();
        return 0;
    }
    for (size_t i = 0; i < buffer.size(); ++i) {
        if (buffer[i] != original[i] && buffer[i] != ' ')
            abort();
    }
    if (options == 0 && buffer != original)
        abort();
    return 0;
}
