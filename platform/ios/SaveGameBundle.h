#pragma once

#include "base/os/DirectoryEntry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The numbers of the bundle format: "BXSG", the payload's size, then one zlib stream of the
// payload (a record count, then per file its name and its data, each padded to 4 bytes).
namespace SaveGameBundleFormat
{
constexpr uint32_t Magic = 0x47535842; // "BXSG" read as a little-endian word
constexpr uint32_t HeaderSize = 8;
constexpr uint32_t RecordAlignment = 4;
// The most bytes zlib inflates from one input byte, and what a stream of no input may still yield.
constexpr uint64_t MaxInflateRatio = 1032;
constexpr uint64_t MaxInflateSlack = 1024;
// No savegame comes near this; a larger stated size is a damaged or hostile header.
constexpr uint64_t MaxPayloadSize = uint64_t{1} << 30;
// Paths of the files are "%s/%s" of the folder and the name, at most this long.
constexpr size_t MaxPathLength = 511;
} // namespace SaveGameBundleFormat

// One savegame folder packed into one buffer and back: the cloud copy of a slot. Both report
// failure only through their result.
namespace SaveGameBundle
{
// Every regular file of the folder (subfolders are left out), in listing order. A folder
// that cannot be listed packs to a bundle of no files. Fails, with nothing handed out and the
// folder untouched, when a file cannot be read whole at its listed size.
bool pack(const std::string& folder, std::unique_ptr<uint8_t[]>& out, uint32_t& outSize);
// The same over a listing of the folder made before (FileUtil::listDirectory): a file whose
// size is no longer the listed one fails the pack.
bool pack(const std::string& folder, std::vector<DirectoryEntry> listing, std::unique_ptr<uint8_t[]>& out,
          uint32_t& outSize);
// Writes the bundle's files into the existing folder, each replacing its namesake whole. A
// failure leaves the files of the records before the failing one written.
bool unpack(const char* folder, const uint8_t* bundle, uint32_t size);
} // namespace SaveGameBundle
