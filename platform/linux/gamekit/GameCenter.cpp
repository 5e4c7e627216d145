#include "platform/linux/gamekit/GameCenter.h"

GameCenter& GameCenter::getInstance()
{
    static GameCenter instance;
    return instance;
}

void GameCenter::reportAchievement(const std::string& identifier, double percentComplete, bool showsCompletionBanner)
{
    m_reports.push_back({identifier, percentComplete, showsCompletionBanner});
}
