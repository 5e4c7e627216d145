#pragma once

#include "base/thread/Mutex.h"
#include "platform/ios/AchievementsBase.h"
#include "platform/linux/gamekit/GameCenter.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The player's achievements: unlocked ids kept in "achievements.dat" in the profile folder
// and reported to the game service under the identifiers of the list the scripts pass in.
// While the player is signed in, the service's own list is fetched at most once an hour and
// compared with the local one: what only the service holds is added to the cache, what only
// the cache holds is reported again. The scripts and the update run on the main thread; the
// service's completions arrive on its thread and touch only what the mutex guards.
class IOSAchievements : public AchievementsBase
{
public:
    static constexpr float SyncIntervalSeconds = 3600.0f;

    static std::unique_ptr<IOSAchievements> create(const char* profilePath);
    explicit IOSAchievements(const char* profilePath);
    ~IOSAchievements() override;
    IOSAchievements(const IOSAchievements&) = delete;
    IOSAchievements& operator=(const IOSAchievements&) = delete;

    // The achievement list as XML text (not a file name).
    void init(const char* xml);
    bool hasNativeGUI() const { return true; }
    // Records a known id and reports it; false before init, for unknown ids and when the
    // cache cannot be written.
    bool unlock(uint32_t id);
    // Unlocked on this device, whether or not init was called.
    bool getAchievement(uint32_t id) const { return std::binary_search(m_unlocked.begin(), m_unlocked.end(), id); }
    bool areAvailable() const { return m_initialised; }
    bool getHaveChanged() const { return false; }
    void update(float dtMs);

    bool unlockLocally(uint32_t id);
    void reportAchievement(uint32_t id);
    void fetchRemoteAchievements();
    // Compares the unlocked set with the service's list of the last fetch.
    void synchronize();
    // The game service's answers.
    void onAuthenticate(void* viewController, const char* error);
    void onAchievementsLoaded(const std::vector<GameCenter::Achievement>& achievements, const char* error);

    const std::string& getCachePath() const { return m_cachePath; }
    float getSyncTimer() const;
    bool isFetchInProgress() const;

private:
    struct RemoteAchievement
    {
        std::string identifier;
    };
    // The service's list of the last fetch, and the ids it names in the maps of that moment,
    // ascending: what the comparison walks.
    struct GameServiceState
    {
        GameCenter* localPlayer = nullptr;
        std::vector<RemoteAchievement> remoteAchievements;
        std::vector<uint32_t> remoteIds;
        uint32_t resolvedGeneration = 0;
    };

    void resolveRemoteIds();

    GameServiceState m_gameService;
    bool m_initialised = false;
    bool m_fetchInProgress = false;
    bool m_synced = true;
    float m_syncTimer = SyncIntervalSeconds;
    std::string m_cachePath;
    std::map<uint32_t, std::string> m_identifiers;
    std::map<std::string, uint32_t> m_ids;
    // Counts the changes of the maps, so the remote ids are looked up again after init.
    uint32_t m_mapGeneration = 1;
    // Ascending and unique: an ordered set that the comparison walks as fast as a plain array.
    std::vector<uint32_t> m_unlocked;
    // The cache file's bytes: whole ids only, in the order they were written.
    std::string m_cacheBytes;
    // Over the service state, the maps, the fetch flag and the sync timer.
    mutable Mutex m_mutex;
};
