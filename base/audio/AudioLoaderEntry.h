#pragma once

#include <cstdint>

// One row of a device's loader table; a table ends with a row whose extension is null.
struct AudioLoaderEntry
{
    // Loader types.
    static constexpr int32_t OggDecoded = 1;  // Ogg Vorbis decoded at load into 16-bit PCM
    static constexpr int32_t Wave = 2;        // RIFF WAVE
    static constexpr int32_t OggCompressed = 4; // whole file kept in memory as Ogg Vorbis
    // Flags.
    static constexpr int32_t WarnPerformance = 2; // loading through this row is logged as slow
    static constexpr int32_t PreferredReplacement = 4; // a file of this extension beside the requested one wins

    const char* extension; // with the dot, compared without regard to case
    int32_t loaderType;
    int32_t flags;
};
