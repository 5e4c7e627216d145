#pragma once

#include <cstdint>

// 64-bit check sums of whole files (HashUtil's CRC), for telling damaged data apart.
namespace FileUtil
{
// The CRC of the file's content, opened through the FileManager. 0 when the file does not
// open, reports a negative size or a read falls short; an empty file gives all ones.
uint64_t computeFileCrc64(const char* path);
// A file that cannot be read counts as CRC 0, so it matches an expected value of 0.
bool checkFileCrc64(const char* path, uint64_t expected);
} // namespace FileUtil
