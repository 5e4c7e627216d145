#pragma once

#include <cstdint>

// One reverb setting as the script layer builds it from its presets (the EFX reverb
// property set). The devices of this engine accept it and do not read it.
struct AudioReverbProperties
{
    float density = 0.0f;
    float diffusion = 0.0f;
    float gain = 0.0f;
    float gainHF = 0.0f;
    float gainLF = 0.0f;
    float decayTime = 0.0f;
    float decayHFRatio = 0.0f;
    float decayLFRatio = 0.0f;
    float reflectionsGain = 0.0f;
    float reflectionsDelay = 0.0f;
    float reflectionsPan[3] = {};
    float lateReverbGain = 0.0f;
    float lateReverbDelay = 0.0f;
    float lateReverbPan[3] = {};
    float echoTime = 0.0f;
    float echoDepth = 0.0f;
    float modulationTime = 0.0f;
    float modulationDepth = 0.0f;
    float airAbsorptionGainHF = 0.0f;
    float hfReference = 0.0f;
    float lfReference = 0.0f;
    float roomRolloffFactor = 0.0f;
    int32_t decayHFLimit = 0;
};
