/*
 * Keeps one process-wide list that is built on first use, so steps can be recorded as early as
 * static initialisation.
 */
#include "engine/app/ApplicationStepRecord.h"

namespace
{
std::vector<std::string>& steps()
{
    static std::vector<std::string> list;
    return list;
}
} // namespace

void ApplicationStepRecord::add(const char* step)
{
    steps().emplace_back(step);
}

const std::vector<std::string>& ApplicationStepRecord::getSteps()
{
    return steps();
}

void ApplicationStepRecord::clear()
{
    steps().clear();
}
