#pragma once

#include "engine/script/ReflectionAndScriptBinding.h"

#include <cstdint>

struct AudioReverbProperties;

// The environment record and the audio device's groups and reverb from scripts. Without an
// audio device the audio functions do nothing.
namespace AudioEnvironmentScriptFunctions
{
extern const MethodDeclaration setEnvironmentModifier;
extern const MethodDeclaration setAudioGroupVolume;
extern const MethodDeclaration setAudioGroupFrequencyFilter;
extern const MethodDeclaration createReverbEffect;

// The reverb record of a preset of the Reverb table; an index outside 1 to 9 is the first row.
AudioReverbProperties getReverbPreset(int32_t preset);
} // namespace AudioEnvironmentScriptFunctions

SCRIPT_DECLARE_ENTRY(setEnvironmentModifier);
SCRIPT_DECLARE_ENTRY(setAudioGroupVolume);
SCRIPT_DECLARE_ENTRY(setAudioGroupFrequencyFilter);
SCRIPT_DECLARE_ENTRY(createReverbEffect);
