#pragma once

#include <cstdint>
#include <functional>

// Whole files of the device's own file system, read and written through NativeFile.
namespace FileUtil
{
// The whole file in a new[] buffer of length + extraBytes (the extra bytes are left
// unset); the caller releases it with delete[].
bool readFile(const char* path, uint8_t*& data, uint32_t& length, uint32_t extraBytes);
// Creates or truncates the file; true when every byte was written.
bool writeFile(const char* path, const void* data, uint32_t length);
// The save of a whole file that never leaves a cut one: write fills the path it is handed,
// the target's temporary sibling (path + TemporarySuffix), which is then flushed to the
// disk and renamed over the target. On any failure, write's false included, the sibling
// is removed, the old file stays as it was and the answer is false.
bool writeFileAtomically(const char* path, const std::function<bool(const char* temporaryPath)>& write);
} // namespace FileUtil
