/*
 * Scripts reach the environment record and the audio device through these functions. Each call
 * unpacks its positional arguments and passes them on, to the EnvironmentModifier singleton or to
 * the device, which is looked up afresh every time. Creating a reverb effect first turns two
 * preset indices into full property records, merging a row of the constant table with the values
 * all presets share. The registrations at the end pair each function with its declaration, so the
 * argument types listed there must agree with the fields the function reads.
 */
#include "engine/script/AudioEnvironmentScriptFunctions.h"

#include "base/audio/AudioReverbProperties.h"
#include "base/audio/IAudioDevice.h"
#include "engine/render/EnvironmentModifier.h"

namespace AudioEnvironmentScriptFunctions
{
using T = Value::Type;
const MethodDeclaration setEnvironmentModifier({}, {T::UIntType, T::UIntType, T::UIntType, T::UIntType});
const MethodDeclaration setAudioGroupVolume({}, {T::IntType, T::FloatType});
const MethodDeclaration setAudioGroupFrequencyFilter({}, {T::IntType, T::FloatType, T::FloatType});
const MethodDeclaration createReverbEffect({}, {T::IntType, T::IntType, T::IntType, T::FloatType});
} // namespace AudioEnvironmentScriptFunctions

namespace
{
// The fields a preset sets; pans, modulation, air absorption and roll-off are the same for all.
struct ReverbPreset
{
    // The table rows fill these fields by position. Since all but the last are floats, moving or
    // inserting one would shift the later numbers without a compile error.
    float density, diffusion, gain, gainHF, gainLF, decayTime, decayHFRatio, decayLFRatio, reflectionsGain,
        reflectionsDelay, lateReverbGain, lateReverbDelay, echoTime, echoDepth, hfReference, lfReference;
    // The last number of each row; only the fourth row has 0 here.
    int32_t decayHFLimit;
};

// By Reverb index: GENERIC (and any unknown index), HANGAR, FOREST, PARKINGLOT, CITY, then the
// five factory rooms.
constexpr ReverbPreset ReverbPresets[10] = {
    {1, 1, 0.316228f, 0.891251f, 1, 1.49f, 0.83f, 1, 0.0500035f, 0.007f, 1.25893f, 0.011f, 0.25f, 0, 5000, 250, 1},
    {1, 1, 0.316228f, 0.316228f, 1, 10.05f, 0.23f, 1, 0.500035f, 0.02f, 1.25603f, 0.03f, 0.25f, 0, 5000, 250, 1},
    {1, 0.3f, 0.316228f, 0.0223872f, 1, 1.49f, 0.54f, 1, 0.0524807f, 0.162f, 0.768245f, 0.088f, 0.125f, 1, 5000, 250,
     1},
    {1, 1, 0.316228f, 1, 1, 1.65f, 1.5f, 1, 0.208209f, 0.008f, 0.265155f, 0.012f, 0.25f, 0, 5000, 250, 0},
    {1, 0.5f, 0.316228f, 0.398107f, 1, 1.49f, 0.67f, 1, 0.0730298f, 0.007f, 0.142725f, 0.011f, 0.25f, 0, 5000, 250, 1},
    {1, 1, 0.316228f, 0.891251f, 1, 1.49f, 0.83f, 1, 0.0500035f, 0.007f, 1.25893f, 0.011f, 0.25f, 0, 5000, 250, 1},
    {0.428687f, 0.82f, 0.251189f, 0.794328f, 0.501187f, 2.76f, 0.65f, 1.31f, 0.281838f, 0.022f, 1.41254f, 0.023f,
     0.174f, 0.07f, 3762.6f, 362.5f, 1},
    {0.428687f, 0.75f, 0.251189f, 0.707946f, 0.630957f, 4.24f, 0.51f, 1.31f, 0.177828f, 0.039f, 1.12202f, 0.023f,
     0.231f, 0.07f, 3762.6f, 362.5f, 1},
    {0.428687f, 0.75f, 0.316228f, 0.707946f, 0.630957f, 7.43f, 0.51f, 1.31f, 0.0630957f, 0.073f, 0.891251f, 0.027f,
     0.25f, 0.07f, 3762.6f, 362.5f, 1},
    {0.3645f, 0.82f, 0.316228f, 0.794328f, 0.501187f, 1.72f, 0.65f, 1.31f, 0.707946f, 0.01f, 1.77828f, 0.024f, 0.119f,
     0.07f, 3762.6f, 362.5f, 1},
};
constexpr float ModulationTime = 0.25f;
constexpr float AirAbsorptionGainHF = 0.99426f;

// May return null, so each caller tests the result before using it.
IAudioDevice* audioDevice() { return IAudioDevice::getInstanceHolder()->get(); }

void Global_setEnvironmentModifier(MethodInvocation& inv)
{
    EnvironmentModifier::getInstance().setEnvironment(inv.arg[0].u, inv.arg[1].u, inv.arg[2].u, inv.arg[3].u);
}

void Global_setAudioGroupVolume(MethodInvocation& inv)
{
    // The script's signed group number is converted without a range check, so -1 reaches the
    // device as 4294967295.
    if (IAudioDevice* device = audioDevice())
        device->setGroupVolume(uint32_t(inv.arg[0].i), inv.arg[1].f);
}

void Global_setAudioGroupFrequencyFilter(MethodInvocation& inv)
{
    if (IAudioDevice* device = audioDevice())
        device->setGroupFrequencyFilter(uint32_t(inv.arg[0].i), inv.arg[1].f, inv.arg[2].f);
}

void Global_createReverbEffect(MethodInvocation& inv)
{
    IAudioDevice* device = audioDevice();
    if (device == nullptr)
        return;
    // Both records are complete before the device sees either, and the same index twice gives two
    // equal records.
    const AudioReverbProperties first = AudioEnvironmentScriptFunctions::getReverbPreset(inv.arg[1].i);
    const AudioReverbProperties second = AudioEnvironmentScriptFunctions::getReverbPreset(inv.arg[2].i);
    device->createReverbEffect(uint32_t(inv.arg[0].i), first, second, inv.arg[3].f);
}
} // namespace

AudioReverbProperties AudioEnvironmentScriptFunctions::getReverbPreset(int32_t preset)
{
    // Keeps the lookup inside the ten rows: 9 reads the last row, while 10, 0 and -1 all read row
    // 0. Row 5 holds the same numbers as row 0, so index 5 sounds like the fallback.
    const ReverbPreset& p = ReverbPresets[preset >= 1 && preset <= 9 ? preset : 0];
    AudioReverbProperties r;
    // Copying by name keeps the table's layout independent of AudioReverbProperties; a field added
    // to the presets has no effect until it is also copied here.
    r.density = p.density;
    r.diffusion = p.diffusion;
    r.gain = p.gain;
    r.gainHF = p.gainHF;
    r.gainLF = p.gainLF;
    r.decayTime = p.decayTime;
    r.decayHFRatio = p.decayHFRatio;
    r.decayLFRatio = p.decayLFRatio;
    r.reflectionsGain = p.reflectionsGain;
    r.reflectionsDelay = p.reflectionsDelay;
    r.lateReverbGain = p.lateReverbGain;
    r.lateReverbDelay = p.lateReverbDelay;
    r.echoTime = p.echoTime;
    r.echoDepth = p.echoDepth;
    r.modulationTime = ModulationTime;
    // With the depth at zero the modulation time above is the same inert companion value for every
    // preset.
    r.modulationDepth = 0.0f;
    r.airAbsorptionGainHF = AirAbsorptionGainHF;
    r.hfReference = p.hfReference;
    r.lfReference = p.lfReference;
    r.roomRolloffFactor = 0.0f;
    r.decayHFLimit = p.decayHFLimit;
    return r;
}

SCRIPT_GLOBAL_FUNCTION(setEnvironmentModifier, AudioEnvironmentScriptFunctions::setEnvironmentModifier)
SCRIPT_GLOBAL_FUNCTION(setAudioGroupVolume, AudioEnvironmentScriptFunctions::setAudioGroupVolume)
SCRIPT_GLOBAL_FUNCTION(setAudioGroupFrequencyFilter, AudioEnvironmentScriptFunctions::setAudioGroupFrequencyFilter)
SCRIPT_GLOBAL_FUNCTION(createReverbEffect, AudioEnvironmentScriptFunctions::createReverbEffect)
