/*
 * Gives scripts formatted dates, date arithmetic, clocks and interval timers. The date functions
 * turn six integer fields into one time value, work on that, and format it into a static buffer
 * that the returned string points to. The timer functions share one fixed table: opening hands out
 * a slot index, reading and closing look the index up again through the same check. A slot stays
 * taken until a script closes it.
 */
#include "engine/app/DateTimeScriptFunctions.h"

#include "base/log/LogManager.h"
#include "base/os/FrameTimer.h"
#include "base/os/TimeUtil.h"

namespace DateTimeScriptFunctions
{
using V = Value;
const MethodDeclaration getDate({V::StringType}, {V::StringType});
// After the format come six date fields, then an offset in seconds and a rounding step, in the
// order Global_getDateAt reads them.
const MethodDeclaration getDateAt({V::StringType}, {V::StringType, V::IntType, V::IntType, V::IntType, V::IntType,
                                                    V::IntType, V::IntType, V::IntType, V::IntType});
const MethodDeclaration getDateDiffSeconds({V::DoubleType},
                                           {V::IntType, V::IntType, V::IntType, V::IntType, V::IntType, V::IntType,
                                            V::IntType, V::IntType, V::IntType, V::IntType, V::IntType, V::IntType});
const MethodDeclaration getTime({V::IntType}, {});
const MethodDeclaration getTimeSec({V::DoubleType}, {});
const MethodDeclaration openIntervalTimer({V::IntType}, {});
const MethodDeclaration readIntervalTimerMs({V::FloatType}, {V::IntType});
const MethodDeclaration closeIntervalTimer({V::IntType});
const MethodDeclaration getShaderTimeSec({V::DoubleType}, {});
} // namespace DateTimeScriptFunctions

namespace
{
constexpr uint32_t DateTextSize = 64;
constexpr uint32_t NumIntervalTimers = 16;

struct IntervalTimerSlot
{
    uint8_t inUse;
    uint64_t start;
};

// One table for all scripts; scripts run on the main thread only.
IntervalTimerSlot g_intervalTimers[NumIntervalTimers] = {};
// Each date function has its own buffer, so a getDateAt call leaves the text of an earlier getDate
// intact. A second call of the same function overwrites the first one's text.
char g_dateText[DateTextSize] = {};
char g_dateAtText[DateTextSize] = {};

// A text that does not fit gives the empty text.
void setDateResult(Value& value, int64_t time, const char* format, char* buffer)
{
    TimeUtil::formatTime(time, format, buffer, DateTextSize);
    value.m_type = Value::StringType;
    value.s = buffer;
}

// Reads six consecutive integer arguments, so the caller passes the address of the first and the
// other five must follow it.
int64_t makeTime(const Value* fields)
{
    return TimeUtil::makeTime(fields[0].i, fields[1].i, fields[2].i, fields[3].i, fields[4].i, fields[5].i);
}

// The open slot of a script's index, or null (also for negative indices, read unsigned).
IntervalTimerSlot* findOpenTimer(const Value& index)
{
    if (index.u >= NumIntervalTimers || g_intervalTimers[index.u].inUse == 0)
        return nullptr;
    return &g_intervalTimers[index.u];
}

void reportBadTimer(const Value& index)
{
    LogManager::getInstance().printError("Error: Bad interval timer index %d\n", index.i);
}

void Global_getDate(MethodInvocation& inv)
{
    setDateResult(inv.ret[0], TimeUtil::getTime(), inv.arg[0].s, g_dateText);
}

// Rounds down first and adds the offset afterwards, so the offset itself is not rounded. With a
// step of 3600 and an offset of 60, a time of 7300 becomes 7200 and then 7260. A step below 1
// turns rounding off, which also keeps zero out of the division.
void Global_getDateAt(MethodInvocation& inv)
{
    int64_t time = makeTime(&inv.arg[1]);
    const int64_t rounding = inv.arg[8].i;
    if (rounding >= 1)
        time = time / rounding * rounding;
    time += static_cast<int64_t>(inv.arg[7].i);
    setDateResult(inv.ret[0], time, inv.arg[0].s, g_dateAtText);
}

// Arguments 0 to 5 are the first date and 6 to 11 the second, passed to diffTime in that order.
void Global_getDateDiffSeconds(MethodInvocation& inv)
{
    inv.ret[0].m_type = Value::DoubleType;
    inv.ret[0].d = TimeUtil::diffTime(makeTime(&inv.arg[0]), makeTime(&inv.arg[6]));
}

void Global_getTime(MethodInvocation& inv)
{
    inv.ret[0].m_type = Value::IntType;
    inv.ret[0].i = static_cast<int32_t>(TimeUtil::getTime());
}

void Global_getTimeSec(MethodInvocation& inv)
{
    inv.ret[0].m_type = Value::DoubleType;
    inv.ret[0].d = TimeUtil::getTimeSec();
}

// Takes the lowest free slot, so a closed index is handed out again by a later open. With all 16
// taken it logs an error and returns -1, which findOpenTimer later rejects like any other bad
// index.
void Global_openIntervalTimer(MethodInvocation& inv)
{
    inv.ret[0].m_type = Value::IntType;
    for (uint32_t i = 0; i < NumIntervalTimers; ++i) {
        if (g_intervalTimers[i].inUse != 0)
            continue;
        g_intervalTimers[i].inUse = 1;
        g_intervalTimers[i].start = TimeUtil::getMicroseconds();
        inv.ret[0].i = static_cast<int32_t>(i);
        return;
    }
    LogManager::getInstance().printError("Error: No more interval timers\n");
    inv.ret[0].i = -1;
}

// Reading does not stop or restart the timer, so repeated reads give the growing time since the
// open.
void Global_readIntervalTimerMs(MethodInvocation& inv)
{
    inv.ret[0].m_type = Value::FloatType;
    if (const IntervalTimerSlot* slot = findOpenTimer(inv.arg[0])) {
        inv.ret[0].f = static_cast<float>(TimeUtil::microsecondsToMilliseconds(TimeUtil::getMicroseconds() - slot->start));
        return;
    }
    // A bad index still yields a number: the engine time in milliseconds, after the error is
    // logged.
    reportBadTimer(inv.arg[0]);
    inv.ret[0].f = static_cast<float>(TimeUtil::getTimeSec() * 1000.0);
}

void Global_closeIntervalTimer(MethodInvocation& inv)
{
    if (IntervalTimerSlot* slot = findOpenTimer(inv.arg[0]))
        slot->inUse = 0;
    else
        reportBadTimer(inv.arg[0]);
}

// The frame timer's total is in milliseconds and is scaled to seconds. It advances with the frame,
// unlike the clock that getTimeSec reads.
void Global_getShaderTimeSec(MethodInvocation& inv)
{
    inv.ret[0].m_type = Value::DoubleType;
    inv.ret[0].d = FrameTimer::getInstance().getTotalTime() * 0.001;
}
} // namespace

SCRIPT_GLOBAL_FUNCTION(getDate, DateTimeScriptFunctions::getDate)
SCRIPT_GLOBAL_FUNCTION(getDateAt, DateTimeScriptFunctions::getDateAt)
SCRIPT_GLOBAL_FUNCTION(getDateDiffSeconds, DateTimeScriptFunctions::getDateDiffSeconds)
SCRIPT_GLOBAL_FUNCTION(getTime, DateTimeScriptFunctions::getTime)
SCRIPT_GLOBAL_FUNCTION(getTimeSec, DateTimeScriptFunctions::getTimeSec)
SCRIPT_GLOBAL_FUNCTION(openIntervalTimer, DateTimeScriptFunctions::openIntervalTimer)
SCRIPT_GLOBAL_FUNCTION(readIntervalTimerMs, DateTimeScriptFunctions::readIntervalTimerMs)
SCRIPT_GLOBAL_FUNCTION(closeIntervalTimer, DateTimeScriptFunctions::closeIntervalTimer)
SCRIPT_GLOBAL_FUNCTION(getShaderTimeSec, DateTimeScriptFunctions::getShaderTimeSec)
