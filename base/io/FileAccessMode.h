#pragma once

#include <cstdint>

// How a path is opened. Only native files honour the writing modes; archives serve Read.
// Values outside the list are accepted and open for reading.
enum class FileAccessMode : int32_t
{
    Read = 0,      // an existing file, for reading
    Write = 1,     // created, or truncated when it exists
    Append = 2,    // writes go to the end; created when missing
    CreateNew = 3, // created; fails when the file already exists
};
