#pragma once

#include <cstdint>

// The wall clock, time since start-up and calendar conversions in local time.
namespace TimeUtil
{
// Seconds since 1970-01-01 UTC.
int64_t getTime();
// strftime of the time as local time; false when the time has no local form or the text
// does not fit (the buffer then holds the empty text).
bool formatTime(int64_t time, const char* format, char* buffer, uint32_t bufferSize);
// Seconds since the epoch of a local date and time (month 1-12). Whether daylight-saving
// time applies is decided for that date, not taken from the current moment. -1 when the
// year or month lie too far out to be represented.
int64_t makeTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second);
// end - start in seconds.
double diffTime(int64_t end, int64_t start);
// Wall-clock time of day in microseconds.
uint64_t getMicroseconds();
double microsecondsToMilliseconds(uint64_t microseconds);
// Records the base of getTimeSec.
void initStartTime();
// Seconds since initStartTime (since 1970 before it ran); negative, not huge, when the
// wall clock was set back past the start.
double getTimeSec();
} // namespace TimeUtil
