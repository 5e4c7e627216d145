#pragma once

#include <cstdint>

// Whole files of the device's own file system, read and written through NativeFile.
namespace FileUtil
{
// The whole file in a new[] buffer of length + extraBytes (the extra bytes are left
// unset); the caller releases it with delete[].
bool readFile(const char* path, uint8_t*& data, uint32_t& length, uint32_t extraBytes);
// Creates or truncates the file; true when every byte was written.
bool writeFile(const char* path, const void* data, uint32_t length);
} // namespace FileUtil
