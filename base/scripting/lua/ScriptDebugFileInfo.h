#pragma once

#include <cstdint>
#include <string>

// A loaded named chunk and its weighted checksum.
struct ScriptDebugFileInfo
{
    std::string chunkName;
    int32_t checksum = 0;
};
