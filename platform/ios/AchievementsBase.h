/*
 * Lets derived objects be destroyed through a pointer to this base.
 */
#pragma once

class AchievementsBase
{
public:
    virtual ~AchievementsBase() = default;
};
