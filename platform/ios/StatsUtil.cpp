/*
 * Answers every statistics call with nothing: areAvailable is false, reads give zero, writes are
 * dropped.
 */
#include "platform/ios/StatsUtil.h"

void StatsUtil::init() {}

void StatsUtil::shutdown() {}

bool StatsUtil::areAvailable()
{
    return false;
}

int32_t StatsUtil::getIndex(const char*)
{
    return 0;
}

float StatsUtil::get(int32_t)
{
    return 0.0f;
}

void StatsUtil::set(int32_t, float) {}
