#pragma once

#include <cstdint>

// The numbers of script files: the precompiled LuaJIT chunk header, the scrambled chunk
// versions with their byte tables, and the conditional-line markers.
namespace ScriptChunkFormat
{
// Bytes 0-2 of a precompiled chunk; byte 3 is the bytecode version.
inline constexpr uint8_t Signature[3] = {0x1B, 0x4C, 0x4A};
inline constexpr uint32_t HeaderSize = 4;
inline constexpr uint32_t VersionOffset = 3;
inline constexpr uint8_t PlainVersion = 2;
// Everything after the header is scrambled; the header is not.
inline constexpr uint8_t ScrambledVersion3 = 3;
inline constexpr uint8_t ScrambledVersion4 = 4;

// Version 3 adds table3[i % 8] + i to the byte at offset i, version 4 table4[i % 16] + i + 1.
inline constexpr uint8_t Version3Table[8] = {0x5A, 0x13, 0xC7, 0x2E, 0x91, 0x6B, 0xF4, 0x08};
inline constexpr uint8_t Version4Table[16] = {0x3D, 0xA2, 0x17, 0xE9, 0x54, 0x8C, 0x0F, 0xB6,
                                              0x71, 0x2B, 0xD8, 0x46, 0x9E, 0x05, 0xC3, 0x6A};

// "--#" + option name marks a line that is live only with that option.
inline constexpr const char* MarkerFormat = "--#%s";
inline constexpr uint32_t MarkerBufferSize = 256;
// Option flag bits 0, 1 and 2, in the order they are applied.
inline constexpr const char* OptionNames[3] = {"debug", "profile", "textureStreaming"};
} // namespace ScriptChunkFormat
