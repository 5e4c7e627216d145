// Preparing a script file's bytes in place before they are loaded.
#include "base/scripting/lua/LuaScriptSystem.h"

#include "base/scripting/lua/ScriptChunkFormat.h"

#include <cstdio>
#include <cstring>

namespace
{
// Undoes the scrambling in place. The caller has checked that the header is there. The version
// byte is rewritten to PlainVersion, which is how preprocessScript then recognises a finished
// chunk; other versions are left untouched.
void descramble(uint8_t* bytes, uint32_t length)
{
    using namespace ScriptChunkFormat;
    const uint8_t version = bytes[VersionOffset];
    if (version == ScrambledVersion4) {
        bytes[VersionOffset] = PlainVersion;
        // The position counts from the start of the file, header included, and the sum wraps at
        // 256: at i = 300 the byte gains table entry 12 plus 301, which is 45 after wrapping.
        for (uint32_t i = HeaderSize; i < length; ++i)
            bytes[i] = static_cast<uint8_t>(bytes[i] + Version4Table[i % 16] + i + 1);
    } else if (version == ScrambledVersion3) {
        bytes[VersionOffset] = PlainVersion;
        for (uint32_t i = HeaderSize; i < length; ++i)
            bytes[i] = static_cast<uint8_t>(bytes[i] + Version3Table[i % 8] + i);
    }
}

// Every occurrence of the marker becomes as many blanks, so the rest of its line is code.
void blankMarker(char* buffer, uint32_t length, const char* marker)
{
    const size_t markerLength = strlen(marker);
    // An empty marker would match without advancing and loop forever; a marker longer than the
    // buffer would make the subtraction below wrap.
    if (markerLength == 0 || markerLength > length)
        return;
    // The last position where a whole marker fits: 10 bytes and a marker of 4 give 6, so memcmp
    // stays inside the buffer.
    const size_t last = length - markerLength;
    for (size_t at = 0; at <= last;) {
        const void* found = memchr(buffer + at, marker[0], last - at + 1);
        if (found == nullptr)
            return;
        at = static_cast<size_t>(static_cast<const char*>(found) - buffer);
        if (memcmp(buffer + at, marker, markerLength) == 0) {
            memset(buffer + at, ' ', markerLength);
            at += markerLength;
        } else {
            ++at;
        }
    }
}
} // namespace

void LuaScriptSystem::preprocessScript(char* buffer, uint32_t length)
{
    preprocessScript(buffer, length, m_options);
}

void LuaScriptSystem::preprocessScript(char* buffer, uint32_t length, uint32_t options)
{
    using namespace ScriptChunkFormat;
    if (buffer == nullptr)
        return;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(buffer);
    if (length >= HeaderSize && bytes[0] == Signature[0] && bytes[1] == Signature[1]) {
        if (bytes[2] == Signature[2])
            descramble(bytes, length);
        // Compiled chunks carry no markers.
        if (bytes[2] == Signature[2] && bytes[VersionOffset] == PlainVersion)
            return;
    }
    // Bit n of the options belongs to OptionNames[n]: options 5 blanks the markers of names 0 and
    // 2.
    for (uint32_t bit = 0; bit < 3; ++bit) {
        if ((options & (1u << bit)) == 0)
            continue;
        char marker[MarkerBufferSize];
        snprintf(marker, sizeof(marker), MarkerFormat, OptionNames[bit]);
        blankMarker(buffer, length, marker);
    }
}
