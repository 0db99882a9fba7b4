// The one injectable clock of the program: a millisecond tick counter and the wall clock.
// Production code reads time only through these functions; tests install a fake.
#pragma once

#include <cstdint>

struct SYSTEMTIME {
    uint16_t wYear;
    uint16_t wMonth;      // 1-12
    uint16_t wDayOfWeek;  // 0 = Sunday
    uint16_t wDay;        // 1-31
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
};

// 100-nanosecond intervals since 1601-01-01 UTC, split into two 32-bit words.
struct FILETIME {
    uint32_t dwLowDateTime;
    uint32_t dwHighDateTime;
};

class IClock {
public:
    virtual ~IClock() = default;
    // Milliseconds of a monotonic clock; the 32-bit tick counter is its low half.
    virtual uint64_t MonotonicMs() const = 0;
    // Milliseconds since 1970-01-01 UTC.
    virtual int64_t WallUtcMs() const = 0;
    // Offset of local time from UTC at the given UTC instant, in seconds.
    virtual int32_t LocalOffsetSeconds(int64_t utcMs) const = 0;
};

// Installs a clock (null restores the system clock); returns the previous one.
IClock* SetClock(IClock* clock);
IClock& Clock();

uint32_t GetTickCount();
uint64_t GetTickCount64();
void GetLocalTime(SYSTEMTIME* out);
void GetSystemTime(SYSTEMTIME* out);
