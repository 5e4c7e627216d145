/*
 * Runs the radio channels and the ambient sounds, with one thread doing the loading for both. That
 * thread first turns the sub-folders of m_text4 into channels and then sets m_loaded; the channel
 * methods test isLoaded before they touch the list. Afterwards it waits on m_loadSignal and loads
 * the samples that loadAmbientSound has queued, with m_mutex guarding the queue.
 * updateAmbientSamples skips a sample until its loadFinished is set, then starts it and fades it
 * in or out according to the flags passed in.
 */
#include "engine/sound/SoundPlayer.h"

#include "base/io/FileManager.h"
#include "base/log/LogManager.h"
#include "base/math/MathUtilRandom.h"
#include "base/os/DirectoryEntry.h"
#include "base/os/FileUtil.h"
#include "base/os/PathUtil.h"
#include "base/thread/Thread.h"
#include "base/xml/DomXMLFile.h"
#include "engine/sound/LocalFileListChannel.h"
#include "engine/sound/Sample.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace
{
std::string textOf(const char* text) { return text != nullptr ? text : ""; }

// Seconds from the file as milliseconds; the default when absent.
float millisecondsAt(const DomXMLFile& xml, const std::string& path, float absent)
{
    bool found = false;
    const float seconds = xml.tryGetFloat(path.c_str(), found);
    // The default is returned unscaled, so callers give it in milliseconds, and FLT_MAX arrives
    // exactly as getLoopCount compares it.
    return found ? seconds * 1000.0f : absent;
}

// The pass's rare steps, kept out of its loop.
[[gnu::noinline]] void startAmbientSample(SoundPlayer::AmbientSample& ambient, Sample& sample, float volume)
{
    // The pass calls this only while the fade is zero, so the sample starts silent and the fade
    // steps raise it.
    sample.play(SoundPlayer::getLoopCount(ambient, sample.getDuration()), nullptr, volume, 0.0f, 0.0f);
}

[[gnu::noinline]] void rearmAmbientSample(SoundPlayer::AmbientSample& ambient)
{
    // The zero fade below makes the pass start the sample again once this delay has run out. With
    // both delays at 0 that is the very next pass.
    ambient.delayLeft = MathUtil::getRandomFloatInRange(ambient.minDelay, ambient.maxDelay);
    ambient.fade = 0.0f;
}

// fade == 0.0f with one branch: both zeros have no bit but the sign set, and no other value does.
bool isZero(float value) { return (std::bit_cast<uint32_t>(value) << 1) == 0; }

using AmbientSamples = std::vector<std::unique_ptr<SoundPlayer::AmbientSample>>;
using AmbientPass = void (*)(const AmbientSamples&, uint32_t flags, float dt, float step);

// Whether ambient sound is on, whether the indoor bit is set and whether it changed hold for
// every sample of a pass: each combination has a loop of its own.
template <bool Enabled, bool Indoor, bool IndoorChanged>
void ambientPass(const AmbientSamples& samples, uint32_t flags, float dt, float step)
{
    for (const std::unique_ptr<SoundPlayer::AmbientSample>& entry : samples) {
        SoundPlayer::AmbientSample& ambient = *entry;
        // The acquire pairs with the loading thread's release store, so the loaded sample is fully
        // visible here. A failed load also sets loadFinished, and isLoaded then keeps that sample
        // out of every pass.
        if (!ambient.loadFinished.load(std::memory_order_acquire) || !ambient.sample->isLoaded())
            continue;
        Sample& sample = *ambient.sample;
        const float base = Indoor ? ambient.volume * ambient.indoorVolumeFactor : ambient.volume;
        // The hints lay out a sample fading in or holding as the straight path.
        if (Enabled && (flags & ambient.mask) == ambient.flags) [[likely]] {
            if (ambient.delayLeft > 0.0f) [[unlikely]] {
                // The delay runs only while the flags match. The sample starts in the pass after
                // the one that uses it up: 10 ms left and a 16 ms frame give -6, and the next pass
                // starts it.
                ambient.delayLeft -= dt;
                continue;
            }
            if (isZero(ambient.fade)) [[unlikely]]
                startAmbientSample(ambient, sample, base * ambient.fade);
            bool playing;
            if (ambient.fade < 1.0f) [[likely]] {
                ambient.fade += step;
                playing = sample.setVolumeAndCheckPlaying(base * ambient.fade);
            } else {
                // The player makes plain samples: the call needs no dispatch.
                playing = sample.Sample::isPlaying();
            }
            // Playback has ended, for instance because the chosen number of loops ran out, so the
            // sample gets a new random delay.
            if (!playing) [[unlikely]]
                rearmAmbientSample(ambient);
        } else if (ambient.fade > 0.0f) {
            // Fades out instead of cutting off. If the flags match again before silence, the fade
            // climbs from where it stands and the sample is not restarted. After a full fade-out
            // the old delay is already used up, so a new match starts the sample at once.
            ambient.fade -= step;
            if (ambient.fade < 0.0f) {
                sample.stop(0.0f, 0.0f);
                ambient.fade = 0.0f;
            } else {
                sample.setVolume(base * ambient.fade);
            }
        }
        // A sample holding at full volume gets no volume call above, so a step indoors or outdoors
        // has to be applied here. With volume 1.0 and an indoor factor of 0.8, going inside sets
        // 0.8.
        if (IndoorChanged && sample.Sample::isPlaying())
            sample.setVolume(base * ambient.fade);
    }
}
} // namespace

SoundPlayer::SoundPlayer(const char* name, const char*, const char* text2, const char* text3, const char* text4,
                         const char* text5, const char* text6, int32_t musicAudioGroup)
    : Entity(name, true), m_text2(textOf(text2)), m_text3(textOf(text3)), m_text4(textOf(text4)),
      m_text5(textOf(text5)), m_text6(textOf(text6)), m_musicAudioGroup(musicAudioGroup),
      m_loadingThread(std::make_unique<Thread>())
{
    addClassId(EntityClassId::SoundPlayer);
    // Started last, because the thread reads m_text4 and m_musicAudioGroup straight away.
    m_loadingThread->start(&SoundPlayer::loadingThreadMain, this, -1, "SoundPlayerLoading", ThreadPriority,
                           ThreadStackSize);
}

SoundPlayer::~SoundPlayer()
{
    m_stopRequested.store(true, std::memory_order_release);
    // The thread's own flag ends a channel scan at its next folder.
    m_loadingThread->requestStop();
    // Wakes a thread waiting for requests. The stop flag is set before the signal, so the thread
    // sees it on waking and returns.
    m_loadSignal.signal();
    // The thread writes the channel lists and loads into the ambient samples, so both may be
    // cleared only after it has ended.
    m_loadingThread->join();
    m_loadingThread.reset();
    m_channels.clear();
    m_musicChannels.clear();
    // No ambient sample outlives the player.
    unloadAmbientSound();
}

void SoundPlayer::loadingThreadMain(void* player, const std::atomic<bool>& stopFlag)
{
    static_cast<SoundPlayer*>(player)->loadRadioChannels(stopFlag);
}

void SoundPlayer::loadRadioChannels(const std::atomic<bool>& stopFlag)
{
    std::vector<DirectoryEntry> entries;
    if (!m_text4.empty())
        FileManager::getInstance().listDirectory(m_text4.c_str(), entries, FileUtil::ListNamesAndTypes);
    for (const DirectoryEntry& entry : entries) {
        if (entry.type != DirectoryEntry::TypeDirectory || stopFlag.load(std::memory_order_relaxed))
            continue;
        std::string channelName = entry.name;
        // A folder named "rock" becomes the channel "Rock Radio FM".
        if (!channelName.empty())
            channelName[0] = char(std::toupper(static_cast<unsigned char>(channelName[0])));
        channelName += " Radio FM";
        auto channel = std::make_unique<LocalFileListChannel>(channelName.c_str(), m_musicAudioGroup);
        channel->scan(m_text4 + "/" + entry.name, stopFlag);
        // A folder without music gives no channel; the object is dropped here.
        if (channel->getNumItems() == 0)
            continue;
        // m_musicChannels only points at channels that m_channels owns, and the pointer must be
        // taken before the move empties it. Inserting at the front reverses the order: folders a
        // and b end up as channels b, a.
        m_musicChannels.push_back(channel.get());
        m_channels.insert(m_channels.begin(), std::move(channel));
    }
    // The release store publishes the finished lists: this thread does not change them afterwards.
    // It is reached with no folder set or after a stopped scan as well.
    m_loaded.store(true, std::memory_order_release);

    for (;;) {
        m_loadSignal.wait();
        // Tested before the queue, so requests still waiting at shutdown are dropped rather than
        // loaded.
        if (m_stopRequested.load(std::memory_order_acquire))
            return;
        // Held until the load ends, so loadAmbientSound also waits for it when it queues another
        // sample.
        std::lock_guard<Mutex> lock(m_mutex);
        if (m_loadQueue.empty())
            continue;
        // Copied, since pop_front destroys the queued entry.
        const AmbientLoadRequest request = m_loadQueue.front();
        m_loadQueue.pop_front();
        // Still under the lock: an unload waits for the load to end.
        if (!request.ambient->sample->load(request.file.c_str(), false, nullptr))
            LogManager::getInstance().printInfo("SoundPlayer failed to load ambient sample from file %s\n",
                                                request.file.c_str());
        // Set after a failure too; it says that the thread is done with the sample, not that the
        // sample can play.
        request.ambient->loadFinished.store(true, std::memory_order_release);
    }
}

SoundPlayer::IChannel* SoundPlayer::currentChannel() const
{
    // The index test also covers an empty list: 0 >= 0 gives null.
    if (!isLoaded() || m_currentChannel >= m_channels.size())
        return nullptr;
    return m_channels[m_currentChannel].get();
}

uint32_t SoundPlayer::getNumChannels() const { return isLoaded() ? uint32_t(m_channels.size()) : 0; }

const char* SoundPlayer::getChannelName(uint32_t index) const
{
    if (!isLoaded() || index >= m_channels.size())
        return "";
    return m_channels[index]->getName();
}

bool SoundPlayer::isChannelStreamed(uint32_t index) const
{
    return isLoaded() && index < m_channels.size() && m_channels[index]->isStreamed();
}

void SoundPlayer::setChannel(uint32_t index)
{
    if (!isLoaded() || index >= m_channels.size())
        return;
    IChannel* old = m_channels[m_currentChannel].get();
    // Playback carries over: the new channel starts only if the old one was playing, otherwise
    // just the index moves.
    if (!old->isPlaying()) {
        m_currentChannel = index;
        return;
    }
    old->stop();
    m_currentChannel = index;
    m_channels[index]->play();
}

bool SoundPlayer::isPlaying() const
{
    IChannel* channel = currentChannel();
    return channel != nullptr && channel->isPlaying();
}

void SoundPlayer::play()
{
    if (IChannel* channel = currentChannel())
        channel->play();
}

void SoundPlayer::pause()
{
    if (IChannel* channel = currentChannel())
        channel->pause();
}

uint32_t SoundPlayer::getNumItems() const
{
    IChannel* channel = currentChannel();
    return channel != nullptr ? channel->getNumItems() : 0;
}

const char* SoundPlayer::getItemName()
{
    IChannel* channel = currentChannel();
    return channel != nullptr ? channel->getCurrentItemName() : "";
}

void SoundPlayer::setItem(uint32_t index)
{
    if (IChannel* channel = currentChannel())
        channel->setItem(index);
}

void SoundPlayer::loadAmbientSound(const char* fileName, uint32_t audioGroup)
{
    // The old samples go first, so a null name or an unreadable file leaves no ambient sound at
    // all.
    unloadAmbientSound();
    DomXMLFile xml;
    if (fileName == nullptr || !xml.loadFromFile(fileName, true))
        return;
    bool found = false;
    const uint32_t indoorFlag = xml.tryGetUInt("sound.ambient#indoorFlag", found);
    // A file without the attribute keeps the indoor flag set before.
    if (found)
        m_indoorFlag = indoorFlag;
    std::string directory;
    PathUtil::getDirectory(fileName, directory);

    const uint32_t count = xml.getNumChildren("sound.ambient");
    char element[64];
    for (uint32_t i = 0; i < count; ++i) {
        std::snprintf(element, sizeof(element), "sound.ambient.sample(%u)", i);
        const std::string base = element;
        const char* file = xml.getValue((base + "#file").c_str());
        bool hasFlags = false;
        bool hasMask = false;
        const uint32_t flags = xml.tryGetUInt((base + "#flags").c_str(), hasFlags);
        const uint32_t mask = xml.tryGetUInt((base + "#mask").c_str(), hasMask);
        // Type, file, flags and mask must all be present or the entry is skipped. The type's value
        // is not used.
        if (xml.getValue((base + "#type").c_str()) == nullptr || file == nullptr || !hasFlags || !hasMask)
            continue;

        auto ambient = std::make_unique<AmbientSample>();
        // A leading '$' marks a path that is not relative to the XML file: "$data/wind.ogg"
        // becomes "data/wind.ogg".
        if (file[0] == '$')
            ambient->file = file + 1;
        else
            PathUtil::resolveRelative(directory, file, ambient->file);
        ambient->sample = std::make_unique<Sample>("AmbientSound");
        // The group goes on before the request is queued: the thread may load it at once.
        ambient->sample->setAudioGroup(audioGroup);
        ambient->volume = xml.getFloat((base + "#volume").c_str(), 1.0f);
        ambient->indoorVolumeFactor = xml.getFloat((base + "#indoorVolumeFactor").c_str(), 0.8f);
        // FLT_MAX means no limit was given; getLoopCount turns it into 0, which plays without end.
        ambient->minPlay = millisecondsAt(xml, base + "#minPlay", FLT_MAX);
        ambient->maxPlay = millisecondsAt(xml, base + "#maxPlay", FLT_MAX);
        ambient->minDelay = millisecondsAt(xml, base + "#minDelay", 0.0f);
        ambient->maxDelay = millisecondsAt(xml, base + "#maxDelay", 0.0f);
        // The sample sounds while the current flags, cut down by the mask, equal these flags. With
        // mask 6 and flags 2, a value of 3 matches (3 & 6 = 2) and 7 does not (7 & 6 = 6).
        ambient->flags = flags;
        ambient->mask = mask;
        ambient->fade = 0.0f;
        ambient->delayLeft = MathUtil::getRandomFloatInRange(ambient->minDelay, ambient->maxDelay);
        {
            std::lock_guard<Mutex> lock(m_mutex);
            // The request holds a plain pointer, taken before the move below. Queue and list
            // change under one lock, as they do in unloadAmbientSound, so the thread cannot meet a
            // request whose sample is gone.
            m_loadQueue.push_back({ambient.get(), ambient->file});
            m_ambientSamples.push_back(std::move(ambient));
        }
        // One signal per request, because the thread takes one request per wake-up. It is sent
        // after the lock is released, so the woken thread need not wait for this one.
        m_loadSignal.signal();
    }
}

void SoundPlayer::unloadAmbientSound()
{
    std::lock_guard<Mutex> lock(m_mutex);
    // Waiting requests name samples about to go; their signals then find an empty queue.
    m_loadQueue.clear();
    m_ambientSamples.clear();
}

void SoundPlayer::addAmbientSample(const char*, float, float, float, float, float, float, uint32_t, uint32_t, float,
                                   float)
{
}

void SoundPlayer::setEnableAmbientSound(bool enable)
{
    m_ambientMask = enable ? 0xFFFFFFFFu : 0u;
    // Switching off does not silence the samples at once: the following passes take the fade-out
    // branch for each one that sounds.
    m_ambientEnabled = enable;
}

int32_t SoundPlayer::getLoopCount(const AmbientSample& ambient, float duration)
{
    auto bound = [duration](float play) -> int32_t {
        if (play == FLT_MAX)
            return 0;
        // A sample of unknown length (duration 0) counts as 0 loops here and so plays once.
        const float loops = duration > 0.0f ? std::floor(play / duration) : 0.0f;
        // Not a number, negative or below two loops: one; huge ones are cut to what an int holds.
        if (!(loops >= 2.0f))
            return 1;
        return loops < 1e9f ? int32_t(loops) : 1000000000;
    };
    // With a 4000 ms sample, a minimum of 10000 ms gives 2 loops and a maximum of 22000 ms gives
    // 5, so the count is drawn between 2 and 5.
    const int32_t low = bound(ambient.minPlay);
    const int32_t high = bound(ambient.maxPlay);
    // A minimum above the maximum (a minimum without a maximum among them) plays the minimum.
    if (low > high)
        return low;
    return MathUtil::getRandomIntInRange(low, high);
}

void SoundPlayer::updateAmbientSamples(uint32_t flags, float dt)
{
    const uint32_t previous = m_lastFlags;
    m_lastFlags = flags;
    const bool indoor = (m_indoorFlag & flags) != 0;
    // Only the indoor bits are compared: with an indoor flag of 4, going from 3 to 7 is a change,
    // going from 1 to 3 is not.
    const bool indoorChanged = (m_indoorFlag & previous) != (m_indoorFlag & flags);
    // A frame time that is not a number would stall every fade for good.
    if (!std::isfinite(dt))
        dt = 0.0f;
    const float step = dt / FadeTime;
    static constexpr AmbientPass passes[2][2][2] = {
        {{ambientPass<false, false, false>, ambientPass<false, false, true>},
         {ambientPass<false, true, false>, ambientPass<false, true, true>}},
        {{ambientPass<true, false, false>, ambientPass<true, false, true>},
         {ambientPass<true, true, false>, ambientPass<true, true, true>}}};
    // The three booleans index the table as 0 or 1, so its nesting must keep the order of the
    // template arguments: enabled, indoor, indoor changed.
    passes[m_ambientEnabled][indoor][indoorChanged](m_ambientSamples, flags, dt, step);
}
