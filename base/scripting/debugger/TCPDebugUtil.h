#pragma once

#include "base/scripting/debugger/BitStream.h"
#include "base/scripting/lua/ScriptDebugKey.h"
#include "base/scripting/lua/ScriptDebugStackEntry.h"
#include "base/scripting/lua/ScriptDebugValue.h"
#include "base/scripting/lua/ScriptDebugVariable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// The encodings of the debugger's packets: the frame, strings, keys, values, variables and
// call-stack entries, and the "$profile$" token for paths.
//
// Readers take the peer's counts as claims: a count that the bits left cannot hold, or
// nesting past TCPDebugProtocol::MaxNestingDepth, fails the read. A failed read leaves the
// destination as it was; what a successful read produces belongs to the caller (free keys
// with ScriptDebugKey::free, values with ScriptDebugValue::free(value, true)).
namespace TCPDebugUtil
{
// A packet with the length 0 (filled in when it is sent) and the type.
std::unique_ptr<BitStream> createPacket(uint8_t type, uint32_t initialBytes = 512);

// uint16 byte count, then the bytes byte-aligned when there are any. Longer texts are cut
// to 65535 bytes.
void writeString(BitStream& stream, std::string_view text);
bool readString(BitStream& stream, std::string& text);
// A NUL-terminated copy made with new[].
bool readString(BitStream& stream, char*& text);

void writeKey(BitStream& stream, const ScriptDebugKey& key);
bool readKey(BitStream& stream, ScriptDebugKey& key);

// profilePath is the folder that the token stands for in function sources.
void writeValue(BitStream& stream, const ScriptDebugValue& value, std::string_view profilePath);
bool readValue(BitStream& stream, ScriptDebugValue& value, std::string_view profilePath);
void writeVariable(BitStream& stream, const ScriptDebugVariable& variable, std::string_view profilePath);
bool readVariable(BitStream& stream, ScriptDebugVariable& variable, std::string_view profilePath);

// The entry's first line is not sent.
void writeStackEntry(BitStream& stream, const ScriptDebugStackEntry& entry, std::string_view profilePath);
// The debugger's side of writeStackEntry (first line -1).
bool readStackEntry(BitStream& stream, ScriptDebugStackEntry& entry, std::string_view profilePath);

// A leading profile folder becomes "$profile$" (letter case ignored), and back.
std::string toProfilePath(std::string_view path, std::string_view profilePath);
std::string fromProfilePath(std::string_view path, std::string_view profilePath);
} // namespace TCPDebugUtil
