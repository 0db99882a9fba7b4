// Dates and times: the packed date-time value, the packed calendar date, day and millisecond
// arithmetic, their text forms, and helpers on SYSTEMTIME, FILETIME and the tick counter.
#pragma once

#include <cstdint>

#include "foundation/clock.h"
#include "foundation/text.h"

// Two 32-bit words, the time word first.
//   time word: bits 0-9 milliseconds, 10-15 second, 16-21 minute, 22-26 hour
//   date word: bits 0-2 day of the week (0 = Sunday), 3-7 day - 1, 8-11 month - 1, 12-23 year
// A date word of 0 is an empty value; 0xFFFFFFFF marks a plain number held in the time word.
class CDateTimeValue final {
public:
    enum Kinds { KindNumber = -1, KindEmpty = 0, KindDate = 1 };
    static constexpr uint32_t kNumberMark = 0xFFFFFFFFu;

    CDateTimeValue() = default;
    CDateTimeValue(uint32_t timeWord, uint32_t dateWord) : m_time(timeWord), m_date(dateWord) {}

    int Kind() const;
    void Assign(const CDateTimeValue& other);
    void Swap(CDateTimeValue& other);
    void Empty() { m_time = m_date = 0; }
    void SetNumber(int32_t number);

    void FromSystemTime(const SYSTEMTIME& st, bool dropMilliseconds);
    // An empty value or a plain number yields the current local time.
    void ToSystemTime(SYSTEMTIME* out) const;
    // Milliseconds from 0001-01-01 (or from 1970-01-01 with the flag).
    int64_t ToMilliseconds(bool since1970) const;
    // other - this in milliseconds; the text (when given) receives FormatDuration of it.
    int64_t DiffMs(const CDateTimeValue& other, CWideText* text = nullptr) const;
    // Plain number < empty < date; -1, 0 or 1.
    int Compare(const CDateTimeValue& other) const;
    // Styles 4, 9 and 11 (DateTextStyle); a custom format takes year, month, day, hour,
    // minute and second as ints. Returns the written length; an unknown style writes nothing
    // and returns the style number.
    int Format(CWideText* out, int style, const char16_t* format = nullptr) const;

    uint32_t TimeWord() const { return m_time; }
    uint32_t DateWord() const { return m_date; }
    int GetYear() const { return int((m_date >> 12) & 0xFFF); }
    int GetMonthIndex() const { return int((m_date >> 8) & 0xF); }
    int GetDayIndex() const { return int((m_date >> 3) & 0x1F); }
    int GetDayOfWeek() const { return int(m_date & 0x7); }
    int GetHour() const { return int((m_time >> 22) & 0x1F); }
    int GetMinute() const { return int((m_time >> 16) & 0x3F); }
    int GetSecond() const { return int((m_time >> 10) & 0x3F); }
    int GetMilliseconds() const { return int(m_time & 0x3FF); }

private:
    uint32_t m_time = 0;
    uint32_t m_date = 0;
};

// Text styles of CDateTimeValue::Format.
enum DateTextStyle {
    kDateStyleStored = 4,     // "2024/03/01 09:05:07", the form kept in project files
    kDateStyleLong = 9,       // "2024년 3월 1일 09:05:07"
    kDateStylePadded = 11,    // "2024년 03월 01일 09:05:07"
};

// A calendar date in one word: bits 0-4 day - 1, 5-8 month - 1, 9-16 year - 1900 (1900-2155),
// bit 30 entered as a lunar date, bit 31 lunar leap month.
class CDateWord final {
public:
    CDateWord() = default;
    explicit CDateWord(uint32_t value) : m_value(value) {}

    // False (word unchanged) unless month index 0-11, day index within the month, year 1900-2155.
    bool Set(int year, int monthIndex, int dayIndex, bool lunar = false, bool leapMonth = false);
    // Today from the local calendar, as a solar date.
    bool SetToday();
    int DayNumber() const;

    uint32_t Value() const { return m_value; }
    int GetYear() const { return 1900 + int((m_value >> 9) & 0xFF); }
    int GetMonthIndex() const { return int((m_value >> 5) & 0xF); }
    int GetDayIndex() const { return int(m_value & 0x1F); }
    bool IsLunar() const { return (m_value >> 30) & 1; }
    bool IsLeapMonth() const { return (m_value >> 31) & 1; }

private:
    uint32_t m_value = 0;
};

// Gregorian leap rule, also before 1582.
bool IsLeapYear(int year);
// Length of a month (index 0-11); 0 for an index outside.
int DaysInMonth(int year, int monthIndex);
// Days from 0001-01-01 to the date (0 for a year below 1); 1970-01-01 gives 719162. Month
// indexes past December count the whole year.
int64_t DaysBeforeDate(int year, int monthIndex, int dayIndex);
// Days from 0001-01-01 to 1970-01-01.
constexpr int64_t kDaysBefore1970 = 719162;

// "h:mm:ss.mmm", "m:ss.mmm", "s.mmm" or "0.mmm"; a negative count is the magnitude after a '-'.
// Returns the written length.
int FormatDuration(int64_t ms, CWideText* out);

// Adds (or with a negative count takes away) seconds, carrying whole days into the date and
// the day of the week; milliseconds stay.
void SystemTimeAddSeconds(SYSTEMTIME* st, int64_t seconds);
// Year, month, day, hour, minute, second, milliseconds (not the day of the week); -1, 0 or 1.
int CompareSystemTime(const SYSTEMTIME& a, const SYSTEMTIME& b);
// FILETIME to SYSTEMTIME, with the flag also from UTC to local time. A value above
// 0x7FFFFFFFFFFFFFFF or outside the years 1601-30827 fails: false, and the current time
// (local or UTC by the flag) is stored.
bool FileTimeToSystemTimeEx(const FILETIME& ft, SYSTEMTIME* out, bool toLocal);
// True when more than limit milliseconds lie between start and current on the 32-bit tick
// clock (a wrapped count is current - start - 1).
bool TickElapsedOver(uint32_t current, uint32_t start, uint32_t limit);
