#include "base/os/TimeUtil.h"

#include "base/log/LogManager.h"

#include <sys/time.h>

#include <atomic>
#include <cstdint>
#include <ctime>

namespace
{
std::atomic<uint64_t> g_startTime{0};
}

int64_t TimeUtil::getTime()
{
    return static_cast<int64_t>(time(nullptr));
}

bool TimeUtil::formatTime(int64_t time, const char* format, char* buffer, uint32_t bufferSize)
{
    if (buffer == nullptr || bufferSize == 0 || format == nullptr) {
        LogManager::getInstance().printError("Error: no buffer or format to format a time into\n");
        return false;
    }
    const time_t value = static_cast<time_t>(time);
    tm local;
    if (localtime_r(&value, &local) == nullptr) {
        buffer[0] = '\0';
        return false;
    }
    // strftime also gives 0 for a format whose text is empty; then nothing was lost.
    if (strftime(buffer, bufferSize, format, &local) == 0 && format[0] != '\0') {
        buffer[0] = '\0';
        return false;
    }
    return true;
}

int64_t TimeUtil::makeTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second)
{
    const time_t now = time(nullptr);
    tm local;
    if (localtime_r(&now, &local) == nullptr)
        local = tm();
    // The fields are ints: a year or month whose offset leaves that range has no time.
    if (year < INT32_MIN + 1900 || month == INT32_MIN)
        return -1;
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // Taking the current moment's flag would put dates of the other season an hour off.
    local.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&local));
}

double TimeUtil::diffTime(int64_t end, int64_t start)
{
    return difftime(static_cast<time_t>(end), static_cast<time_t>(start));
}

uint64_t TimeUtil::getMicroseconds()
{
    timeval now;
    gettimeofday(&now, nullptr);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_usec);
}

double TimeUtil::microsecondsToMilliseconds(uint64_t microseconds)
{
    return static_cast<double>(microseconds) / 1000.0;
}

void TimeUtil::initStartTime()
{
    g_startTime.store(getMicroseconds(), std::memory_order_relaxed);
}

double TimeUtil::getTimeSec()
{
    const int64_t elapsed =
        static_cast<int64_t>(getMicroseconds() - g_startTime.load(std::memory_order_relaxed));
    return static_cast<double>(elapsed) / 1000.0 * 0.001;
}
