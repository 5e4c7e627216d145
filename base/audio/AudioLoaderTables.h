#pragma once

#include "base/audio/AudioLoaderEntry.h"

// The loader tables of the two devices, as data.
namespace AudioLoaderTables
{
// The software mixer device: Ogg preferred, raw formats load with a performance warning.
extern const AudioLoaderEntry Software[];
// The silent device: no XMA, no warning.
extern const AudioLoaderEntry Silent[];
} // namespace AudioLoaderTables
