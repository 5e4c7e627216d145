#pragma once

#include "platform/ios/AchievementsBase.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>

// The player's achievements: unlocked ids kept in "achievements.dat" in the profile folder
// and reported to the game service under the identifiers of the list the scripts pass in.
// Main thread only. Comparing with the service's own list needs a signed-in player, which
// this platform does not have.
class IOSAchievements : public AchievementsBase
{
public:
    explicit IOSAchievements(const char* profilePath);

    // The achievement list as XML text (not a file name).
    void init(const char* xml);
    bool hasNativeGUI() const { return true; }
    // Records a known id and reports it; false before init, for unknown ids and when the
    // cache cannot be written.
    bool unlock(uint32_t id);
    // Unlocked on this device, whether or not init was called.
    bool getAchievement(uint32_t id) const { return m_unlocked.count(id) != 0; }
    bool areAvailable() const { return m_initialised; }
    bool getHaveChanged() const { return false; }
    void update(float dtMs);

    const std::string& getCachePath() const { return m_cachePath; }

private:
    bool unlockLocally(uint32_t id);
    void reportAchievement(uint32_t id);

    bool m_initialised = false;
    float m_syncTimer = 3600.0f;
    std::string m_cachePath;
    std::map<uint32_t, std::string> m_identifiers;
    std::map<std::string, uint32_t> m_ids;
    std::set<uint32_t> m_unlocked;
};
