/*
 * Connects scripts to audio sources, samples, streamed samples and sound players. A create
 * function builds the entity and returns its id; later calls name that entity, and a handler casts
 * it, forwards the arguments and stores the results in ret. The declarations fix the types and
 * positions that the handlers read, so a change to one needs the same change in the other. The
 * class masks in the bindings are what the unchecked casts rely on. Playback itself is left to the
 * sound classes; the work done here is converting values, replacing null strings and reordering
 * arguments.
 */
#include "engine/script/SoundScriptFunctions.h"

#include "base/math/Vector3.h"
#include "base/os/PathUtil.h"
#include "engine/entity/EntityManager.h"
#include "engine/script/ScriptEntryPoints.h"
#include "engine/sound/AudioSource.h"
#include "engine/sound/Sample.h"
#include "engine/sound/SoundPlayer.h"
#include "engine/sound/StreamedSample.h"

#include <string>

namespace SoundScriptFunctions
{
using T = Value::Type;
// Short names that keep the table below readable, one declaration to a line.
constexpr int32_t I = T::IntType;
constexpr int32_t U = T::UIntType;
constexpr int32_t F = T::FloatType;
constexpr int32_t S = T::StringType;
constexpr int32_t B = T::BoolType;
// Results come first, arguments second, and both lists are written out even when empty. This one
// takes two strings, three floats and an int, and returns an int.
constexpr MethodDeclaration createAudioSource({I}, {S, S, F, F, F, I});
constexpr MethodDeclaration getAudioSourceSample({I}, {});
constexpr MethodDeclaration getAudioSourceRange({F}, {});
constexpr MethodDeclaration setAudioSourceRange({}, {F});
constexpr MethodDeclaration getAudioSourceInnerRange({F}, {});
constexpr MethodDeclaration setAudioSourceInnerRange({}, {F});
constexpr MethodDeclaration getAudioSourceAutoPlay({B}, {});
constexpr MethodDeclaration setAudioSourceAutoPlay({}, {B});
constexpr MethodDeclaration getAudioSourceTickInaudible({B}, {});
constexpr MethodDeclaration setAudioSourceTickInaudible({}, {B});
// The create functions for samples and streamed samples take no file; a separate load call names
// it.
constexpr MethodDeclaration createStreamedSample({I}, {S, B});
constexpr MethodDeclaration loadStreamedSample({}, {S});
constexpr MethodDeclaration playStreamedSample({}, {I});
constexpr MethodDeclaration pauseStreamedSample({}, {});
constexpr MethodDeclaration resumeStreamedSample({}, {});
constexpr MethodDeclaration stopStreamedSample({}, {});
constexpr MethodDeclaration setStreamedSampleVolume({}, {F});
constexpr MethodDeclaration getStreamedSampleVolume({F}, {});
constexpr MethodDeclaration setStreamedSampleGroup({}, {I});
constexpr MethodDeclaration createSample({I}, {S});
// Returns whether loading worked, which loadStreamedSample does not report.
constexpr MethodDeclaration loadSample({B}, {S, B});
// The final int is the id of a partner sample, and an id that matches no sample is allowed.
constexpr MethodDeclaration playSample({}, {I, F, F, F, I});
constexpr MethodDeclaration stopSample({}, {F, F});
constexpr MethodDeclaration setSamplePitch({}, {F});
constexpr MethodDeclaration getSamplePitch({F}, {});
constexpr MethodDeclaration setSampleVolume({}, {F});
constexpr MethodDeclaration getSampleVolume({F}, {});
constexpr MethodDeclaration getSampleDuration({F}, {});
constexpr MethodDeclaration setSampleVelocity({}, {F, F, F});
// Three results, in the order x, y, z.
constexpr MethodDeclaration getSampleVelocity({F, F, F}, {});
constexpr MethodDeclaration getSamplePlayOffset({F}, {});
constexpr MethodDeclaration getSamplePlayTimeLeft({F}, {});
constexpr MethodDeclaration isSamplePlaying({B}, {});
constexpr MethodDeclaration setSampleFrequencyFilter({}, {F, F});
constexpr MethodDeclaration setSampleGroup({}, {I});
constexpr MethodDeclaration createSoundPlayer({I}, {S, S, S, S, S, S, S, I});
constexpr MethodDeclaration isSoundPlayerLoaded({B}, {});
constexpr MethodDeclaration showSoundPlayerContentRatingWarning({B}, {});
constexpr MethodDeclaration playSoundPlayer({}, {});
constexpr MethodDeclaration isSoundPlayerPlaying({B}, {});
constexpr MethodDeclaration pauseSoundPlayer({}, {});
constexpr MethodDeclaration getNumSoundPlayerChannels({I}, {});
constexpr MethodDeclaration setSoundPlayerChannel({}, {I});
// The channel name is asked for by index, whereas getSoundPlayerItemName takes none and leaves the
// choice of item to the player.
constexpr MethodDeclaration getSoundPlayerChannelName({S}, {I});
constexpr MethodDeclaration getIsSoundPlayerChannelStreamed({B}, {I});
constexpr MethodDeclaration getNumSoundPlayerItems({I}, {});
constexpr MethodDeclaration setSoundPlayerItem({}, {I});
constexpr MethodDeclaration getSoundPlayerItemName({S}, {});
constexpr MethodDeclaration loadAmbientSound({}, {S, I});
constexpr MethodDeclaration unloadAmbientSound({}, {});
// The handler reads these by position, so inserting a type in the middle shifts the meaning of
// those after it.
constexpr MethodDeclaration addAmbientSample({}, {S, U, F, F, F, F, U, U, F, F, U, U});
constexpr MethodDeclaration removeAllAmbientSamples({}, {});
constexpr MethodDeclaration setEnableAmbientSound({}, {B});
constexpr MethodDeclaration updateAmbientSound({}, {F, I});
} // namespace SoundScriptFunctions

namespace
{
// One mask for each entity class handled here. A binding with the wrong one would let a handler
// cast an entity to a class it does not have.
constexpr EntityClassMask AudioSourceMask = EntityClassId::bit(EntityClassId::AudioSource);
constexpr EntityClassMask SampleMask = EntityClassId::bit(EntityClassId::Sample);
constexpr EntityClassMask StreamedMask = EntityClassId::bit(EntityClassId::StreamedSample);
constexpr EntityClassMask PlayerMask = EntityClassId::bit(EntityClassId::SoundPlayer);

// Turns a null string argument into an empty one. Building a std::string from null, as
// createAudioSource would otherwise do, is undefined behaviour.
const char* text(const MethodInvocation& inv, uint32_t index)
{
    return inv.arg[index].s != nullptr ? inv.arg[index].s : "";
}

// This helper and the two below cast without a check, so they may be used just in handlers whose
// binding carries the matching mask.
Sample& sample(Entity* entity)
{
    return *static_cast<Sample*>(entity);
}
StreamedSample& streamed(Entity* entity)
{
    return *static_cast<StreamedSample*>(entity);
}
SoundPlayer& player(Entity* entity)
{
    return *static_cast<SoundPlayer*>(entity);
}

// The first argument goes to the source as given, the second is a file path. The script's last
// argument, an int, moves up to third place in the constructor, ahead of the three floats.
void Global_createAudioSource(MethodInvocation& inv)
{
    // A copy is needed because the slashes are converted in place and the argument is read-only.
    std::string file(text(inv, 1));
    PathUtil::convertToForwardSlashes(file);
    // The audio group is fixed to the default, as the script has no argument for it.
    auto* node = new AudioSource(text(inv, 0), file.c_str(), uint32_t(inv.arg[5].i),
                                 AudioSource::AudioGroupDefault, nullptr, inv.arg[2].f, inv.arg[3].f, inv.arg[4].f);
    // The pointer is not kept here; the id is what the script uses to reach the source from now
    // on.
    inv.ret[0].setInt(int32_t(node->getId()));
}

void Global_getAudioSourceSample(Entity* entity, MethodInvocation& inv)
{
    const AudioSource& node = *static_cast<AudioSource*>(entity);
    // Checks the count before asking for index 0, since a source may have no samples.
    const Sample* first = node.getNumSamples() > 0 ? node.getSample(0) : nullptr;
    // A script receives the id of a registered sample, or 0 when there is no sample or it is not
    // registered. Further samples of the source are not reported.
    inv.ret[0].setInt(first != nullptr && first->isRegistered() ? int32_t(first->getId()) : 0);
}

void Global_getAudioSourceRange(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setFloat(static_cast<AudioSource*>(entity)->getRange());
}

void Global_setAudioSourceRange(Entity* entity, MethodInvocation& inv)
{
    static_cast<AudioSource*>(entity)->setRange(inv.arg[0].f);
}

void Global_getAudioSourceInnerRange(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setFloat(static_cast<AudioSource*>(entity)->getInnerRange());
}

void Global_setAudioSourceInnerRange(Entity* entity, MethodInvocation& inv)
{
    static_cast<AudioSource*>(entity)->setInnerRange(inv.arg[0].f);
}

void Global_getAudioSourceAutoPlay(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setBool(static_cast<AudioSource*>(entity)->hasAutoPlay());
}

void Global_setAudioSourceAutoPlay(Entity* entity, MethodInvocation& inv)
{
    // Bool arguments are stored as a number, so nonzero counts as true.
    static_cast<AudioSource*>(entity)->setAutoPlay(inv.arg[0].b != 0);
}

void Global_getAudioSourceTickInaudible(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setBool(static_cast<AudioSource*>(entity)->hasTickInaudible());
}

void Global_setAudioSourceTickInaudible(Entity* entity, MethodInvocation& inv)
{
    static_cast<AudioSource*>(entity)->setTickInaudible(inv.arg[0].b != 0);
}

// Creates the entity without a file; loadStreamedSample supplies the path afterwards.
void Global_createStreamedSample(MethodInvocation& inv)
{
    auto* music = new StreamedSample(text(inv, 0), inv.arg[1].b != 0);
    inv.ret[0].setInt(int32_t(music->getId()));
}

// The script gets no result, so a failed load is not visible through this call.
void Global_loadStreamedSample(Entity* entity, MethodInvocation& inv)
{
    streamed(entity).load(text(inv, 0));
}

// The int is passed on signed, so a negative value reaches the sample unchanged.
void Global_playStreamedSample(Entity* entity, MethodInvocation& inv)
{
    streamed(entity).play(inv.arg[0].i);
}

// The unnamed parameter shows that there is nothing to read or return; the signature still has to
// match the other entity handlers.
void Global_pauseStreamedSample(Entity* entity, MethodInvocation&)
{
    streamed(entity).pause();
}

void Global_resumeStreamedSample(Entity* entity, MethodInvocation&)
{
    streamed(entity).resume();
}

void Global_stopStreamedSample(Entity* entity, MethodInvocation&)
{
    streamed(entity).stop();
}

void Global_setStreamedSampleVolume(Entity* entity, MethodInvocation& inv)
{
    streamed(entity).setVolume(inv.arg[0].f);
}

void Global_getStreamedSampleVolume(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setFloat(streamed(entity).getVolume());
}

// The group arrives as a signed int and is converted to unsigned: 2 stays 2, while -1 becomes
// 4294967295. No range check is made here.
void Global_setStreamedSampleGroup(Entity* entity, MethodInvocation& inv)
{
    streamed(entity).setAudioGroup(uint32_t(inv.arg[0].i));
}

// Makes a sample that has no file yet; loadSample names one and reports whether it could be
// loaded.
void Global_createSample(MethodInvocation& inv)
{
    auto* made = new Sample(text(inv, 0));
    inv.ret[0].setInt(int32_t(made->getId()));
}

void Global_loadSample(Entity* entity, MethodInvocation& inv)
{
    // The script supplies the path and one bool; the third parameter of load is fixed to null.
    inv.ret[0].setBool(sample(entity).load(text(inv, 0), inv.arg[1].b != 0, nullptr));
}

void Global_playSample(Entity* entity, MethodInvocation& inv)
{
    // Any id that is not a sample's means no partner, without a warning.
    Entity* other = EntityManager::getInstance().findEntity(inv.arg[4].u);
    // The class is tested before the cast because the id is an ordinary number from the script and
    // may belong to some other entity, for instance an audio source. Such an id and an unknown one
    // both give null.
    Sample* partner =
        other != nullptr && other->isOfClass(EntityClassId::Sample) ? static_cast<Sample*>(other) : nullptr;
    // The partner comes last in the script's call but second here, before the three floats.
    sample(entity).play(inv.arg[0].i, partner, inv.arg[1].f, inv.arg[2].f, inv.arg[3].f);
}

// Both floats are passed on in the script's order, without a range check.
void Global_stopSample(Entity* entity, MethodInvocation& inv)
{
    sample(entity).stop(inv.arg[0].f, inv.arg[1].f);
}

void Global_setSamplePitch(Entity* entity, MethodInvocation& inv)
{
    sample(entity).setPitch(inv.arg[0].f);
}

void Global_getSamplePitch(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setFloat(sample(entity).getPitch());
}

void Global_setSampleVolume(Entity* entity, MethodInvocation& inv)
{
    sample(entity).setVolume(inv.arg[0].f);
}

void Global_getSampleVolume(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setFloat(sample(entity).getVolume());
}

void Global_getSampleDuration(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setFloat(sample(entity).getDuration());
}

// Three separate floats are joined into one vector in the order x, y, z, the same order in which
// getSampleVelocity returns them.
void Global_setSampleVelocity(Entity* entity, MethodInvocation& inv)
{
    sample(entity).setVelocity(Vector3(inv.arg[0].f, inv.arg[1].f, inv.arg[2].f));
}

void Global_getSampleVelocity(Entity* entity, MethodInvocation& inv)
{
    // Bound by reference and read at once, before another call could change the sample.
    const Vector3& v = sample(entity).getVelocity();
    inv.ret[0].setFloat(v.x);
    inv.ret[1].setFloat(v.y);
    inv.ret[2].setFloat(v.z);
}

void Global_getSamplePlayOffset(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setFloat(sample(entity).getPlayOffset());
}

void Global_getSamplePlayTimeLeft(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setFloat(sample(entity).getPlayTimeLeft());
}

void Global_isSamplePlaying(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setBool(sample(entity).isPlaying());
}

// The two values keep their order and are not limited to a range here.
void Global_setSampleFrequencyFilter(Entity* entity, MethodInvocation& inv)
{
    sample(entity).setFrequencyFilter(inv.arg[0].f, inv.arg[1].f);
}

// Converts like setStreamedSampleGroup, so a negative group turns into a large unsigned number.
void Global_setSampleGroup(Entity* entity, MethodInvocation& inv)
{
    sample(entity).setAudioGroup(uint32_t(inv.arg[0].i));
}

void Global_createSoundPlayer(MethodInvocation& inv)
{
    // This local hides the player() helper for the rest of the function, which is why the id is
    // read through the pointer. The seven strings go through text, so a null one reaches the
    // constructor as an empty string.
    auto* player =
        new SoundPlayer(text(inv, 0), text(inv, 1), text(inv, 2), text(inv, 3),
                        text(inv, 4), text(inv, 5), text(inv, 6), inv.arg[7].i);
    inv.ret[0].setInt(int32_t(player->getId()));
}

void Global_isSoundPlayerLoaded(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setBool(player(entity).isLoaded());
}

void Global_showSoundPlayerContentRatingWarning(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setBool(player(entity).getShowContentRatingWarning());
}

void Global_playSoundPlayer(Entity* entity, MethodInvocation&)
{
    player(entity).play();
}

void Global_isSoundPlayerPlaying(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setBool(player(entity).isPlaying());
}

void Global_pauseSoundPlayer(Entity* entity, MethodInvocation&)
{
    player(entity).pause();
}

// The count is unsigned in the player and is cast to fit the int the declaration promises.
void Global_getNumSoundPlayerChannels(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setInt(int32_t(player(entity).getNumChannels()));
}

// A negative channel is not rejected here: -1 reaches the player as 4294967295, and the player
// decides what to do with it.
void Global_setSoundPlayerChannel(Entity* entity, MethodInvocation& inv)
{
    player(entity).setChannel(uint32_t(inv.arg[0].i));
}

// Uses the same index conversion as setSoundPlayerChannel, so one number means the same channel in
// both calls.
void Global_getSoundPlayerChannelName(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setString(player(entity).getChannelName(uint32_t(inv.arg[0].i)));
}

// Asks about the channel with the given index, which need not be the one last set.
void Global_getIsSoundPlayerChannelStreamed(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setBool(player(entity).isChannelStreamed(uint32_t(inv.arg[0].i)));
}

void Global_getNumSoundPlayerItems(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setInt(int32_t(player(entity).getNumItems()));
}

// The index is converted to unsigned without being compared with getNumSoundPlayerItems.
void Global_setSoundPlayerItem(Entity* entity, MethodInvocation& inv)
{
    player(entity).setItem(uint32_t(inv.arg[0].i));
}

// Takes no index, so the player itself determines which item the name belongs to.
void Global_getSoundPlayerItemName(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].setString(player(entity).getItemName());
}

// A null path becomes an empty one; the int is converted to unsigned before it is passed on.
void Global_loadAmbientSound(Entity* entity, MethodInvocation& inv)
{
    player(entity).loadAmbientSound(text(inv, 0), uint32_t(inv.arg[1].i));
}

void Global_unloadAmbientSound(Entity* entity, MethodInvocation&)
{
    player(entity).unloadAmbientSound();
}

// Argument 1 is an unsigned number that the player takes as a float, so 5 arrives as 5.0. A fixed
// 0.0 is placed between arguments 5 and 6, which moves the later ones one place along in the
// player's parameter list.
void Global_addAmbientSample(Entity* entity, MethodInvocation& inv)
{
    // Read and dropped: the player keeps no samples added this way.
    player(entity).addAmbientSample(inv.arg[0].s, float(inv.arg[1].u), inv.arg[2].f, inv.arg[3].f, inv.arg[4].f,
                                    inv.arg[5].f, 0.0f, inv.arg[6].u, inv.arg[7].u, inv.arg[8].f, inv.arg[9].f);
}

void Global_removeAllAmbientSamples(Entity* entity, MethodInvocation&)
{
    player(entity).removeAllAmbientSamples();
}

// A single call both enables and disables: nonzero enables, zero disables.
void Global_setEnableAmbientSound(Entity* entity, MethodInvocation& inv)
{
    player(entity).setEnableAmbientSound(inv.arg[0].b != 0);
}

void Global_updateAmbientSound(Entity* entity, MethodInvocation& inv)
{
    // The script gives the time step first, the player takes the flags first.
    player(entity).updateAmbientSound(uint32_t(inv.arg[1].i), inv.arg[0].f);
}

} // namespace

// Create functions are bound as global functions, since no entity exists yet. The others are
// entity methods, and the mask on each has to name the class its handler casts to: a sample
// handler bound with StreamedMask would compile and then treat a streamed sample as a Sample.
SCRIPT_GLOBAL_FUNCTION(createAudioSource, SoundScriptFunctions::createAudioSource)
SCRIPT_ENTITY_METHOD(getAudioSourceSample, SoundScriptFunctions::getAudioSourceSample, AudioSourceMask)
SCRIPT_ENTITY_METHOD(getAudioSourceRange, SoundScriptFunctions::getAudioSourceRange, AudioSourceMask)
SCRIPT_ENTITY_METHOD(setAudioSourceRange, SoundScriptFunctions::setAudioSourceRange, AudioSourceMask)
SCRIPT_ENTITY_METHOD(getAudioSourceInnerRange, SoundScriptFunctions::getAudioSourceInnerRange, AudioSourceMask)
SCRIPT_ENTITY_METHOD(setAudioSourceInnerRange, SoundScriptFunctions::setAudioSourceInnerRange, AudioSourceMask)
SCRIPT_ENTITY_METHOD(getAudioSourceAutoPlay, SoundScriptFunctions::getAudioSourceAutoPlay, AudioSourceMask)
SCRIPT_ENTITY_METHOD(setAudioSourceAutoPlay, SoundScriptFunctions::setAudioSourceAutoPlay, AudioSourceMask)
SCRIPT_ENTITY_METHOD(getAudioSourceTickInaudible, SoundScriptFunctions::getAudioSourceTickInaudible, AudioSourceMask)
SCRIPT_ENTITY_METHOD(setAudioSourceTickInaudible, SoundScriptFunctions::setAudioSourceTickInaudible, AudioSourceMask)
SCRIPT_GLOBAL_FUNCTION(createStreamedSample, SoundScriptFunctions::createStreamedSample)
SCRIPT_ENTITY_METHOD(loadStreamedSample, SoundScriptFunctions::loadStreamedSample, StreamedMask)
SCRIPT_ENTITY_METHOD(playStreamedSample, SoundScriptFunctions::playStreamedSample, StreamedMask)
SCRIPT_ENTITY_METHOD(pauseStreamedSample, SoundScriptFunctions::pauseStreamedSample, StreamedMask)
SCRIPT_ENTITY_METHOD(resumeStreamedSample, SoundScriptFunctions::resumeStreamedSample, StreamedMask)
SCRIPT_ENTITY_METHOD(stopStreamedSample, SoundScriptFunctions::stopStreamedSample, StreamedMask)
SCRIPT_ENTITY_METHOD(setStreamedSampleVolume, SoundScriptFunctions::setStreamedSampleVolume, StreamedMask)
SCRIPT_ENTITY_METHOD(getStreamedSampleVolume, SoundScriptFunctions::getStreamedSampleVolume, StreamedMask)
SCRIPT_ENTITY_METHOD(setStreamedSampleGroup, SoundScriptFunctions::setStreamedSampleGroup, StreamedMask)
SCRIPT_GLOBAL_FUNCTION(createSample, SoundScriptFunctions::createSample)
SCRIPT_ENTITY_METHOD(loadSample, SoundScriptFunctions::loadSample, SampleMask)
SCRIPT_ENTITY_METHOD(playSample, SoundScriptFunctions::playSample, SampleMask)
SCRIPT_ENTITY_METHOD(stopSample, SoundScriptFunctions::stopSample, SampleMask)
SCRIPT_ENTITY_METHOD(setSamplePitch, SoundScriptFunctions::setSamplePitch, SampleMask)
SCRIPT_ENTITY_METHOD(getSamplePitch, SoundScriptFunctions::getSamplePitch, SampleMask)
SCRIPT_ENTITY_METHOD(setSampleVolume, SoundScriptFunctions::setSampleVolume, SampleMask)
SCRIPT_ENTITY_METHOD(getSampleVolume, SoundScriptFunctions::getSampleVolume, SampleMask)
SCRIPT_ENTITY_METHOD(getSampleDuration, SoundScriptFunctions::getSampleDuration, SampleMask)
SCRIPT_ENTITY_METHOD(setSampleVelocity, SoundScriptFunctions::setSampleVelocity, SampleMask)
SCRIPT_ENTITY_METHOD(getSampleVelocity, SoundScriptFunctions::getSampleVelocity, SampleMask)
SCRIPT_ENTITY_METHOD(getSamplePlayOffset, SoundScriptFunctions::getSamplePlayOffset, SampleMask)
SCRIPT_ENTITY_METHOD(getSamplePlayTimeLeft, SoundScriptFunctions::getSamplePlayTimeLeft, SampleMask)
SCRIPT_ENTITY_METHOD(isSamplePlaying, SoundScriptFunctions::isSamplePlaying, SampleMask)
SCRIPT_ENTITY_METHOD(setSampleFrequencyFilter, SoundScriptFunctions::setSampleFrequencyFilter, SampleMask)
SCRIPT_ENTITY_METHOD(setSampleGroup, SoundScriptFunctions::setSampleGroup, SampleMask)
SCRIPT_GLOBAL_FUNCTION(createSoundPlayer, SoundScriptFunctions::createSoundPlayer)
SCRIPT_ENTITY_METHOD(isSoundPlayerLoaded, SoundScriptFunctions::isSoundPlayerLoaded, PlayerMask)
SCRIPT_ENTITY_METHOD(showSoundPlayerContentRatingWarning, SoundScriptFunctions::showSoundPlayerContentRatingWarning,
                     PlayerMask)
SCRIPT_ENTITY_METHOD(playSoundPlayer, SoundScriptFunctions::playSoundPlayer, PlayerMask)
SCRIPT_ENTITY_METHOD(isSoundPlayerPlaying, SoundScriptFunctions::isSoundPlayerPlaying, PlayerMask)
SCRIPT_ENTITY_METHOD(pauseSoundPlayer, SoundScriptFunctions::pauseSoundPlayer, PlayerMask)
SCRIPT_ENTITY_METHOD(getNumSoundPlayerChannels, SoundScriptFunctions::getNumSoundPlayerChannels, PlayerMask)
SCRIPT_ENTITY_METHOD(setSoundPlayerChannel, SoundScriptFunctions::setSoundPlayerChannel, PlayerMask)
SCRIPT_ENTITY_METHOD(getSoundPlayerChannelName, SoundScriptFunctions::getSoundPlayerChannelName, PlayerMask)
SCRIPT_ENTITY_METHOD(getIsSoundPlayerChannelStreamed, SoundScriptFunctions::getIsSoundPlayerChannelStreamed, PlayerMask)
SCRIPT_ENTITY_METHOD(getNumSoundPlayerItems, SoundScriptFunctions::getNumSoundPlayerItems, PlayerMask)
SCRIPT_ENTITY_METHOD(setSoundPlayerItem, SoundScriptFunctions::setSoundPlayerItem, PlayerMask)
SCRIPT_ENTITY_METHOD(getSoundPlayerItemName, SoundScriptFunctions::getSoundPlayerItemName, PlayerMask)
SCRIPT_ENTITY_METHOD(loadAmbientSound, SoundScriptFunctions::loadAmbientSound, PlayerMask)
SCRIPT_ENTITY_METHOD(unloadAmbientSound, SoundScriptFunctions::unloadAmbientSound, PlayerMask)
SCRIPT_ENTITY_METHOD(addAmbientSample, SoundScriptFunctions::addAmbientSample, PlayerMask)
SCRIPT_ENTITY_METHOD(removeAllAmbientSamples, SoundScriptFunctions::removeAllAmbientSamples, PlayerMask)
SCRIPT_ENTITY_METHOD(setEnableAmbientSound, SoundScriptFunctions::setEnableAmbientSound, PlayerMask)
SCRIPT_ENTITY_METHOD(updateAmbientSound, SoundScriptFunctions::updateAmbientSound, PlayerMask)
