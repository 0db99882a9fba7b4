/*
 * Routes every time read through one replaceable IClock pointer, which starts at a process-wide
 * system clock. SystemClock reads CLOCK_MONOTONIC and CLOCK_REALTIME and takes the local UTC
 * offset from tm_gmtoff, as filled by localtime_r. The free tick and SYSTEMTIME functions call
 * whichever clock is installed, so a clock set with SetClock changes all of them at once.
 */
#include "foundation/clock.h"

#include <ctime>
#include <time.h>

namespace {

class SystemClock final : public IClock {
public:
    uint64_t MonotonicMs() const override
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
    }
    int64_t WallUtcMs() const override
    {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    }
    int32_t LocalOffsetSeconds(int64_t utcMs) const override
    {
        // Floor division, so a negative instant falls in the second that contains it: -1 ms gives
        // second -1, not 0.
        time_t t = time_t(utcMs >= 0 ? utcMs / 1000 : (utcMs - 999) / 1000);
        tm local{};
        localtime_r(&t, &local);
        return int32_t(local.tm_gmtoff);
    }
};

SystemClock g_SystemClock;
IClock* g_Clock = &g_SystemClock;

void FillSystemTime(int64_t ms, SYSTEMTIME* out)
{
    // Floor division keeps millis in 0-999: -1500 ms gives secs -2 and millis 500.
    int64_t secs = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    int millis = int(ms - secs * 1000);
    time_t t = time_t(secs);
    tm u{};
    gmtime_r(&t, &u);
    out->wYear = uint16_t(u.tm_year + 1900);
    out->wMonth = uint16_t(u.tm_mon + 1);
    out->wDayOfWeek = uint16_t(u.tm_wday);
    out->wDay = uint16_t(u.tm_mday);
    out->wHour = uint16_t(u.tm_hour);
    out->wMinute = uint16_t(u.tm_min);
    out->wSecond = uint16_t(u.tm_sec);
    out->wMilliseconds = uint16_t(millis);
}

}  // namespace

IClock* SetClock(IClock* clock)
{
    IClock* previous = g_Clock;
    g_Clock = clock ? clock : &g_SystemClock;
    return previous;
}

IClock& Clock() { return *g_Clock; }

uint32_t GetTickCount() { return uint32_t(g_Clock->MonotonicMs()); }
uint64_t GetTickCount64() { return g_Clock->MonotonicMs(); }

void GetSystemTime(SYSTEMTIME* out) { FillSystemTime(g_Clock->WallUtcMs(), out); }

void GetLocalTime(SYSTEMTIME* out)
{
    int64_t utc = g_Clock->WallUtcMs();
    FillSystemTime(utc + int64_t(g_Clock->LocalOffsetSeconds(utc)) * 1000, out);
}
