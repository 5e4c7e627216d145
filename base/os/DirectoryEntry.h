#pragma once

#include <cstdint>
#include <string>

// One entry of a directory listing.
struct DirectoryEntry
{
    static constexpr uint32_t TypeFile = 1; // anything that is not a directory
    static constexpr uint32_t TypeDirectory = 2;

    std::string name; // without the directory
    uint32_t type = TypeFile;
    int64_t size = 0;
    int64_t modificationTime = 0; // seconds since 1970-01-01 UTC
};
