/*
 * Row order is the search order of resolveFile: the preferred Ogg rows must precede the raw ones
 * to replace them, and the null extension stops the scan.
 */
#include "base/audio/AudioLoaderTables.h"

namespace AudioLoaderTables
{
using E = AudioLoaderEntry;

const AudioLoaderEntry Software[] = {
    {".ogg", E::OggCompressed, E::PreferredReplacement},
    {".oga", E::OggCompressed, E::PreferredReplacement},
    {".wav", E::Wave, E::WarnPerformance},
    {".xma", E::Wave, E::WarnPerformance},
    {nullptr, 0, 0},
};

const AudioLoaderEntry Silent[] = {
    {".ogg", E::OggCompressed, E::PreferredReplacement},
    {".oga", E::OggCompressed, E::PreferredReplacement},
    {".wav", E::Wave, 0},
    {nullptr, 0, 0},
};
} // namespace AudioLoaderTables
