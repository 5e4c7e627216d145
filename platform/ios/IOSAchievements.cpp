/*
 * Keeps the unlocked ids in a sorted list in memory and in a cache file, and brings both into line
 * with the game service. An unlock is written to the file first, then added to the list, then
 * reported. Once signed in, update counts down to a fetch; the answer arrives on the service's
 * thread, where it is turned into ids and the fetch flag is cleared, and a later update on the
 * main thread compares the two sides. The unlocked list and the cache bytes are used without the
 * mutex, so they must stay on the main thread.
 */
#include "platform/ios/IOSAchievements.h"

#include "base/io/FileUtilWholeFile.h"
#include "base/string/StringUtil.h"
#include "base/xml/DomXMLFile.h"
#include "platform/linux/foundation/PlatformLog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
constexpr uint32_t IdSize = 4;

// The new contents go to the temporary path that the helper passes in, not to the cache path
// itself.
bool writeCache(const std::string& path, const std::string& bytes)
{
    return FileUtil::writeFileAtomically(path.c_str(), [&bytes](const char* temporaryPath) {
        return FileUtil::writeFile(temporaryPath, bytes.data(), static_cast<uint32_t>(bytes.size()));
    });
}
} // namespace

std::unique_ptr<IOSAchievements> IOSAchievements::create(const char* profilePath)
{
    return std::make_unique<IOSAchievements>(profilePath);
}

// The file name is appended to the path as it is, so the path must end in a separator: "save/"
// gives "save/achievements.dat", but "save" gives "saveachievements.dat".
IOSAchievements::IOSAchievements(const char* profilePath)
    : m_cachePath(std::string(profilePath != nullptr ? profilePath : "") + "achievements.dat")
{
    m_gameService.localPlayer = &GameCenter::getInstance();
    // The service keeps its own list beside the profile on this platform.
    m_gameService.localPlayer->openStore(profilePath);
    if (!m_gameService.localPlayer->isLocalPlayerAuthenticated())
        m_gameService.localPlayer->setAuthenticateHandler(
            [this](void* viewController, const char* error) { onAuthenticate(viewController, error); });

    uint8_t* data = nullptr;
    uint32_t length = 0;
    // A file of 10 bytes gives 8 cached bytes, so two ids. If the file cannot be read, the object
    // starts with nothing unlocked.
    if (FileUtil::readFile(m_cachePath.c_str(), data, length, 0)) {
        // Little-endian ids; a trailing part of an id is ignored.
        m_cacheBytes.assign(reinterpret_cast<const char*>(data), length - length % IdSize);
        delete[] data;
        for (size_t offset = 0; offset < m_cacheBytes.size(); offset += IdSize) {
            uint32_t id;
            // Copying the bytes avoids an unaligned read. It takes them in the machine's own
            // order, which on a little-endian processor matches how unlockLocally writes them.
            std::memcpy(&id, m_cacheBytes.data() + offset, IdSize);
            m_unlocked.push_back(id);
        }
        // The file holds ids in the order they were unlocked, while getAchievement, unlockLocally
        // and synchronize all need the list ascending and without repeats.
        std::sort(m_unlocked.begin(), m_unlocked.end());
        m_unlocked.erase(std::unique(m_unlocked.begin(), m_unlocked.end()), m_unlocked.end());
        // A part of an id left by an older program would shift every id after it: cut it off.
        if (length % IdSize != 0)
            writeCache(m_cachePath, m_cacheBytes);
    }
    m_fetchInProgress = false;
    m_synced = true;
    m_syncTimer = SyncIntervalSeconds;
    m_initialised = false;
}

IOSAchievements::~IOSAchievements()
{
    // No answer may reach this object once it is gone.
    m_gameService.localPlayer->setAuthenticateHandler(nullptr);
    // Load completions hold a pointer to this object, so the wait has to end before the members
    // they use are destroyed.
    m_gameService.localPlayer->waitUntilIdle();
}

void IOSAchievements::onAuthenticate(void* viewController, const char* error)
{
    if (error != nullptr) {
        NSLog("Game center authentification error: %s", error);
        return;
    }
    if (viewController != nullptr)
        m_gameService.localPlayer->presentViewController(viewController, true);
    // With the timer at zero, the next signed-in update starts a fetch instead of waiting out the
    // hour. If a fetch is already running, its answer sets the timer back to the full interval.
    const std::lock_guard<Mutex> lock(m_mutex);
    m_syncTimer = 0.0f;
}

void IOSAchievements::init(const char* xml)
{
    // The maps are built here without the lock and swapped in afterwards, so a completion on the
    // service's thread sees either the old pair or the new pair, never a half-filled one.
    std::map<uint32_t, std::string> identifiers;
    std::map<std::string, uint32_t> ids;
    DomXMLFile list;
    const bool parsed = xml != nullptr && list.loadFromMemory(xml, std::strlen(xml), "achievements", false, false);
    if (parsed) {
        const uint32_t count = list.getNumElements("achievements.achievement");
        for (uint32_t i = 0; i < count; ++i) {
            char path[64];
            std::snprintf(path, sizeof(path), "achievements.achievement(%u)#id", i);
            const char* idText = list.getValue(path);
            std::snprintf(path, sizeof(path), "achievements.achievement(%u)#iosId", i);
            const char* identifier = list.getValue(path);
            if (idText == nullptr || identifier == nullptr)
                continue;
            const uint32_t id = StringUtil::parseUInt(idText);
            // The first entry wins in both maps. If ids 5 and 6 share one identifier, both can be
            // reported under it, but the service's answer leads back to 5 alone.
            identifiers.emplace(id, identifier);
            ids.emplace(identifier, id);
        }
    }
    {
        const std::lock_guard<Mutex> lock(m_mutex);
        m_identifiers.swap(identifiers);
        m_ids.swap(ids);
        // Marks remote ids looked up in the old maps as stale; synchronize sees the difference and
        // looks them up again.
        ++m_mapGeneration;
    }
    if (!parsed) {
        NSLog("Failed to parse achievement XML file");
        return;
    }
    m_initialised = true;
}

// An id that is already unlocked also returns true and is reported again. If the cache cannot be
// written nothing is reported, and the same call can be repeated later.
bool IOSAchievements::unlock(uint32_t id)
{
    if (!m_initialised || !unlockLocally(id))
        return false;
    reportAchievement(id);
    return true;
}

bool IOSAchievements::unlockLocally(uint32_t id)
{
    if (!m_initialised || m_identifiers.count(id) == 0)
        return false;
    const auto at = std::lower_bound(m_unlocked.begin(), m_unlocked.end(), id);
    if (at != m_unlocked.end() && *at == id)
        return true;
    // The whole cache with the id added replaces the old one, which stays whole on a failure.
    std::string bytes = m_cacheBytes;
    // Lowest byte first: id 0x0102 is appended as 02 01 00 00.
    for (uint32_t i = 0; i < IdSize; ++i)
        bytes.push_back(static_cast<char>((id >> (8 * i)) & 0xFF));
    if (!writeCache(m_cachePath, bytes))
        return false;
    // Memory changes only after the file was written, so the two agree after a failure as well.
    // The insert position found above still holds, because the list has not changed since.
    m_cacheBytes.swap(bytes);
    m_unlocked.insert(at, id);
    return true;
}

void IOSAchievements::reportAchievement(uint32_t id)
{
    const auto it = m_identifiers.find(id);
    if (!m_initialised || it == m_identifiers.end())
        return;
    GameCenter::Achievement achievement;
    achievement.identifier = it->second;
    achievement.percentComplete = 100.0;
    achievement.showsCompletionBanner = true;
    // The completion captures nothing, so it does not depend on this object. A failed report is
    // only logged; the next comparison that finds the id missing from the service's list sends it
    // again.
    m_gameService.localPlayer->reportAchievements({achievement}, [](const char* error) {
        if (error != nullptr)
            NSLog("Error in reporting achievement: %s", error);
    });
}

void IOSAchievements::update(float dtMs)
{
    if (!m_gameService.localPlayer->isLocalPlayerAuthenticated())
        return;
    bool compare = false;
    {
        const std::lock_guard<Mutex> lock(m_mutex);
        if (!m_fetchInProgress) {
            // The step is in milliseconds and the timer in seconds, so a 16 ms frame takes off
            // 0.016. The timer stands still while signed out or while a fetch is running.
            m_syncTimer -= dtMs * 0.001f;
            if (m_syncTimer <= 0.0f) {
                m_syncTimer = SyncIntervalSeconds;
                fetchRemoteAchievements();
                m_synced = false;
            }
        }
        // The update that starts a fetch normally finds it still running and skips the comparison;
        // the first update after the answer makes it, once per fetch.
        compare = !m_synced && !m_fetchInProgress;
    }
    if (compare) {
        synchronize();
        m_synced = true;
    }
}

void IOSAchievements::fetchRemoteAchievements()
{
    {
        const std::lock_guard<Mutex> lock(m_mutex);
        m_gameService.remoteAchievements.clear();
        m_gameService.remoteIds.clear();
        // The map generation starts at 1, so 0 matches none and marks the remote ids as not yet
        // looked up.
        m_gameService.resolvedGeneration = 0;
        m_fetchInProgress = true;
    }
    m_gameService.localPlayer->loadAchievements(
        [this](const std::vector<GameCenter::Achievement>& achievements, const char* error) {
            onAchievementsLoaded(achievements, error);
        });
}

void IOSAchievements::onAchievementsLoaded(const std::vector<GameCenter::Achievement>& achievements,
                                           const char* error)
{
    if (error != nullptr)
        NSLog("Error in fetching online achievements: %s", error);
    const std::lock_guard<Mutex> lock(m_mutex);
    if (error == nullptr) {
        for (const GameCenter::Achievement& achievement : achievements)
            m_gameService.remoteAchievements.push_back(RemoteAchievement{achievement.identifier});
        // Looked up here, off the main thread, so the comparison only walks two sorted lists.
        resolveRemoteIds();
    }
    // Cleared under the same lock that filled the list, so update cannot see the fetch as finished
    // before the ids are in place. The next hour counts from this answer, not from the request.
    m_fetchInProgress = false;
    m_syncTimer = SyncIntervalSeconds;
}

// The caller must hold the mutex, since this reads the maps and rewrites the remote ids.
void IOSAchievements::resolveRemoteIds()
{
    std::vector<uint32_t>& ids = m_gameService.remoteIds;
    ids.clear();
    for (const RemoteAchievement& remote : m_gameService.remoteAchievements) {
        // Unknown identifiers are ignored.
        const auto known = m_ids.find(remote.identifier);
        if (known != m_ids.end())
            ids.push_back(known->second);
    }
    std::sort(ids.begin(), ids.end());
    // Repeats arise when the service lists an identifier twice or when the achievement list gives
    // one id two identifiers. The walk in synchronize needs each id once.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    m_gameService.resolvedGeneration = m_mapGeneration;
}

void IOSAchievements::synchronize()
{
    if (!m_initialised)
        return;
    const std::lock_guard<Mutex> lock(m_mutex);
    // True when init replaced the maps after the answer was looked up. The stored identifiers are
    // enough to repeat the lookup without another fetch.
    if (m_gameService.resolvedGeneration != m_mapGeneration)
        resolveRemoteIds();
    // Both lists ascending: one walk in id order, every id once. The actions are gathered
    // first, since unlocking changes the set being walked.
    std::vector<uint32_t> localOnly;
    std::vector<uint32_t> remoteOnly;
    auto local = m_unlocked.begin();
    auto remote = m_gameService.remoteIds.begin();
    const auto localEnd = m_unlocked.end();
    const auto remoteEnd = m_gameService.remoteIds.end();
    // With 1 and 3 local and 2 and 3 remote, the walk puts 1 in localOnly and 2 in remoteOnly, and
    // passes 3 on both sides. The end tests come first in each condition, so a finished list is
    // never read.
    while (local != localEnd || remote != remoteEnd) {
        if (remote == remoteEnd || (local != localEnd && *local < *remote)) {
            localOnly.push_back(*local++);
        } else if (local == localEnd || *remote < *local) {
            remoteOnly.push_back(*remote++);
        } else {
            ++local;
            ++remote;
        }
    }
    if (localOnly.empty() && remoteOnly.empty())
        return;
    size_t l = 0, r = 0;
    // Merges the two lists so that actions and log lines run in ascending id order. No id is in
    // both, so there are no ties.
    while (l < localOnly.size() || r < remoteOnly.size()) {
        if (r == remoteOnly.size() || (l < localOnly.size() && localOnly[l] < remoteOnly[r])) {
            NSLog("Achievement %d was unlocked locally but not remotely, resubmitting", static_cast<int>(localOnly[l]));
            reportAchievement(localOnly[l++]);
        } else {
            NSLog("Achievement %d was unlocked remotely but not locally, updating local cache",
                  static_cast<int>(remoteOnly[r]));
            // Only the cache is updated, as the service already holds this one. If the write
            // fails, the id stays out of the local list and turns up again at the next comparison.
            unlockLocally(remoteOnly[r++]);
        }
    }
}

float IOSAchievements::getSyncTimer() const
{
    // The lock is needed even for this one value, because the service's thread also writes it.
    const std::lock_guard<Mutex> lock(m_mutex);
    return m_syncTimer;
}

bool IOSAchievements::isFetchInProgress() const
{
    const std::lock_guard<Mutex> lock(m_mutex);
    return m_fetchInProgress;
}
