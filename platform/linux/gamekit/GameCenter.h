#pragma once

#include <string>
#include <vector>

// Stands in for the platform's game service on Linux: there is no signed-in player, and
// achievement reports are kept in a list (what the service would have received).
class GameCenter
{
public:
    struct AchievementReport
    {
        std::string identifier;
        double percentComplete;
        bool showsCompletionBanner;
    };

    static GameCenter& getInstance();

    GameCenter() = default;
    GameCenter(const GameCenter&) = delete;
    GameCenter& operator=(const GameCenter&) = delete;

    bool isLocalPlayerAuthenticated() const { return false; }
    void reportAchievement(const std::string& identifier, double percentComplete, bool showsCompletionBanner);
    const std::vector<AchievementReport>& getReports() const { return m_reports; }
    void clearReports() { m_reports.clear(); }

private:
    std::vector<AchievementReport> m_reports;
};
