/*
 * Declares the sound functions that scripts can call, in two parallel lists. The namespace holds
 * one MethodDeclaration for each function, the constant that describes its argument and result
 * types, and the SCRIPT_DECLARE_ENTRY lines after it declare the matching entries at global scope.
 * Both lists carry the same names in the same order, so a function is added, renamed or removed in
 * both places together. Nothing is defined here: each constant still needs exactly one definition
 * in a source file.
 */
#pragma once

#include "engine/script/ReflectionAndScriptBinding.h"

// Sound from scripts: positional audio nodes, samples, streamed music and the
// sound player with its ambient sound. Each function is a thin entry over its
// engine object; the creating functions return the new entity's id, which the
// engine owns.
namespace SoundScriptFunctions
{
// The extern matters: a const at namespace scope has internal linkage by default, so without it
// each source file that includes this header would get its own constant instead of naming a shared
// one. The defining source file has to see this declaration too, or its constant becomes private
// to that file.
extern const MethodDeclaration createAudioSource;
// Declared as a getter only, while the range, inner range, auto-play and tick-inaudible values
// that follow come as get and set pairs.
extern const MethodDeclaration getAudioSourceSample;
extern const MethodDeclaration getAudioSourceRange;
extern const MethodDeclaration setAudioSourceRange;
extern const MethodDeclaration getAudioSourceInnerRange;
extern const MethodDeclaration setAudioSourceInnerRange;
extern const MethodDeclaration getAudioSourceAutoPlay;
extern const MethodDeclaration setAudioSourceAutoPlay;
extern const MethodDeclaration getAudioSourceTickInaudible;
extern const MethodDeclaration setAudioSourceTickInaudible;
// Streamed samples have a set of entries apart from the plain samples further down, with names
// that differ by one word, so check which set a change belongs to. Pause and resume are declared
// for this set but not for plain samples.
extern const MethodDeclaration createStreamedSample;
extern const MethodDeclaration loadStreamedSample;
extern const MethodDeclaration playStreamedSample;
extern const MethodDeclaration pauseStreamedSample;
extern const MethodDeclaration resumeStreamedSample;
extern const MethodDeclaration stopStreamedSample;
extern const MethodDeclaration setStreamedSampleVolume;
extern const MethodDeclaration getStreamedSampleVolume;
extern const MethodDeclaration setStreamedSampleGroup;
extern const MethodDeclaration createSample;
extern const MethodDeclaration loadSample;
extern const MethodDeclaration playSample;
extern const MethodDeclaration stopSample;
extern const MethodDeclaration setSamplePitch;
extern const MethodDeclaration getSamplePitch;
extern const MethodDeclaration setSampleVolume;
extern const MethodDeclaration getSampleVolume;
// Duration, play offset, time left and the playing state can only be read through this list,
// whereas pitch, volume and velocity also have setters.
extern const MethodDeclaration getSampleDuration;
extern const MethodDeclaration setSampleVelocity;
extern const MethodDeclaration getSampleVelocity;
extern const MethodDeclaration getSamplePlayOffset;
extern const MethodDeclaration getSamplePlayTimeLeft;
extern const MethodDeclaration isSamplePlaying;
extern const MethodDeclaration setSampleFrequencyFilter;
extern const MethodDeclaration setSampleGroup;
extern const MethodDeclaration createSoundPlayer;
extern const MethodDeclaration isSoundPlayerLoaded;
extern const MethodDeclaration showSoundPlayerContentRatingWarning;
extern const MethodDeclaration playSoundPlayer;
extern const MethodDeclaration isSoundPlayerPlaying;
extern const MethodDeclaration pauseSoundPlayer;
// Channels and items follow one pattern: a count, a setter for the selection and a getter for the
// name.
extern const MethodDeclaration getNumSoundPlayerChannels;
extern const MethodDeclaration setSoundPlayerChannel;
extern const MethodDeclaration getSoundPlayerChannelName;
extern const MethodDeclaration getIsSoundPlayerChannelStreamed;
extern const MethodDeclaration getNumSoundPlayerItems;
extern const MethodDeclaration setSoundPlayerItem;
extern const MethodDeclaration getSoundPlayerItemName;
extern const MethodDeclaration loadAmbientSound;
extern const MethodDeclaration unloadAmbientSound;
extern const MethodDeclaration addAmbientSample;
extern const MethodDeclaration removeAllAmbientSamples;
extern const MethodDeclaration setEnableAmbientSound;
extern const MethodDeclaration updateAmbientSound;
} // namespace SoundScriptFunctions

// The macro takes the bare function name, without the namespace. These lines stay at global scope,
// where entries such as ScriptEntry_createTerrainDeformation are defined.
SCRIPT_DECLARE_ENTRY(createAudioSource);
SCRIPT_DECLARE_ENTRY(getAudioSourceSample);
SCRIPT_DECLARE_ENTRY(getAudioSourceRange);
SCRIPT_DECLARE_ENTRY(setAudioSourceRange);
SCRIPT_DECLARE_ENTRY(getAudioSourceInnerRange);
SCRIPT_DECLARE_ENTRY(setAudioSourceInnerRange);
SCRIPT_DECLARE_ENTRY(getAudioSourceAutoPlay);
SCRIPT_DECLARE_ENTRY(setAudioSourceAutoPlay);
SCRIPT_DECLARE_ENTRY(getAudioSourceTickInaudible);
SCRIPT_DECLARE_ENTRY(setAudioSourceTickInaudible);
SCRIPT_DECLARE_ENTRY(createStreamedSample);
SCRIPT_DECLARE_ENTRY(loadStreamedSample);
SCRIPT_DECLARE_ENTRY(playStreamedSample);
SCRIPT_DECLARE_ENTRY(pauseStreamedSample);
SCRIPT_DECLARE_ENTRY(resumeStreamedSample);
SCRIPT_DECLARE_ENTRY(stopStreamedSample);
SCRIPT_DECLARE_ENTRY(setStreamedSampleVolume);
SCRIPT_DECLARE_ENTRY(getStreamedSampleVolume);
SCRIPT_DECLARE_ENTRY(setStreamedSampleGroup);
SCRIPT_DECLARE_ENTRY(createSample);
SCRIPT_DECLARE_ENTRY(loadSample);
SCRIPT_DECLARE_ENTRY(playSample);
SCRIPT_DECLARE_ENTRY(stopSample);
SCRIPT_DECLARE_ENTRY(setSamplePitch);
SCRIPT_DECLARE_ENTRY(getSamplePitch);
SCRIPT_DECLARE_ENTRY(setSampleVolume);
SCRIPT_DECLARE_ENTRY(getSampleVolume);
SCRIPT_DECLARE_ENTRY(getSampleDuration);
SCRIPT_DECLARE_ENTRY(setSampleVelocity);
SCRIPT_DECLARE_ENTRY(getSampleVelocity);
SCRIPT_DECLARE_ENTRY(getSamplePlayOffset);
SCRIPT_DECLARE_ENTRY(getSamplePlayTimeLeft);
SCRIPT_DECLARE_ENTRY(isSamplePlaying);
SCRIPT_DECLARE_ENTRY(setSampleFrequencyFilter);
SCRIPT_DECLARE_ENTRY(setSampleGroup);
SCRIPT_DECLARE_ENTRY(createSoundPlayer);
SCRIPT_DECLARE_ENTRY(isSoundPlayerLoaded);
SCRIPT_DECLARE_ENTRY(showSoundPlayerContentRatingWarning);
SCRIPT_DECLARE_ENTRY(playSoundPlayer);
SCRIPT_DECLARE_ENTRY(isSoundPlayerPlaying);
SCRIPT_DECLARE_ENTRY(pauseSoundPlayer);
SCRIPT_DECLARE_ENTRY(getNumSoundPlayerChannels);
SCRIPT_DECLARE_ENTRY(setSoundPlayerChannel);
SCRIPT_DECLARE_ENTRY(getSoundPlayerChannelName);
SCRIPT_DECLARE_ENTRY(getIsSoundPlayerChannelStreamed);
SCRIPT_DECLARE_ENTRY(getNumSoundPlayerItems);
SCRIPT_DECLARE_ENTRY(setSoundPlayerItem);
SCRIPT_DECLARE_ENTRY(getSoundPlayerItemName);
SCRIPT_DECLARE_ENTRY(loadAmbientSound);
SCRIPT_DECLARE_ENTRY(unloadAmbientSound);
SCRIPT_DECLARE_ENTRY(addAmbientSample);
SCRIPT_DECLARE_ENTRY(removeAllAmbientSamples);
SCRIPT_DECLARE_ENTRY(setEnableAmbientSound);
SCRIPT_DECLARE_ENTRY(updateAmbientSound);
