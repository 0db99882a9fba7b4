/*
 * Tests the packed date-time value, the calendar helpers, the SYSTEMTIME and FILETIME conversions
 * and the wrapping tick check against exact expected numbers. A CDateTimeValue reports a kind
 * (empty, date or number) beside its time word and date word. FromSystemTime packs the fields, and
 * ToSystemTime, ToMilliseconds, DiffMs, Compare and Format read them back. Tests that read the
 * current time first create a CFakeClock and set its UTC wall time and local offset, so "now" is
 * fixed for that test. Expected day counts come from DaysBeforeDate, whose month and day arguments
 * are zero-based indexes.
 */
#include "foundation/datetime.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "support/fake_clock.h"

namespace {

// Builds a SYSTEMTIME field by field. The day of week is taken as given and never checked against
// the date, so a caller must pass the right one wherever a test compares it.
SYSTEMTIME MakeTime(int year, int month, int day, int dayOfWeek, int hour = 0, int minute = 0, int second = 0,
                    int ms = 0)
{
    SYSTEMTIME st{};
    st.wYear = uint16_t(year);
    st.wMonth = uint16_t(month);
    st.wDay = uint16_t(day);
    st.wDayOfWeek = uint16_t(dayOfWeek);
    st.wHour = uint16_t(hour);
    st.wMinute = uint16_t(minute);
    st.wSecond = uint16_t(second);
    st.wMilliseconds = uint16_t(ms);
    return st;
}

// Packs with the second FromSystemTime argument false, which keeps the milliseconds; the first
// packing test shows that true packs them as zero.
CDateTimeValue MakeValue(const SYSTEMTIME& st)
{
    CDateTimeValue v;
    v.FromSystemTime(st, false);
    return v;
}

std::u16string Text(const CWideText& t) { return std::u16string(t.Get()); }

// Renders every field, with the day of week in brackets, so one string comparison checks carries
// into the weekday as well as the date and time.
std::string Describe(const SYSTEMTIME& st)
{
    char buffer[80];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d (%d) %02d:%02d:%02d.%03d", st.wYear, st.wMonth, st.wDay,
                  st.wDayOfWeek, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
    return buffer;
}

// Splits a 64-bit count into the low and high 32-bit halves of a FILETIME.
FILETIME MakeFileTime(uint64_t v) { return FILETIME{uint32_t(v), uint32_t(v >> 32)}; }

// 1970-01-01 as a FILETIME.
constexpr uint64_t kFileTime1970 = 116444736000000000ull;

}  // namespace

// ---- Packing ----------------------------------------------------------------------------------

TEST(DateTimeValue, FromSystemTime_packsWordsBitExact)
{
    CDateTimeValue v = MakeValue(MakeTime(2024, 3, 1, 5, 13, 45, 59, 999));
    // Time word: hour at bit 22, minute at 16, second at 10, milliseconds in the low 10 bits. Date
    // word: year at bit 12, zero-based month at 8, zero-based day at 3, weekday in the low 3 bits.
    // So 1 March packs month index 2 and day index 0.
    EXPECT_EQ(v.TimeWord(), (13u << 22) | (45u << 16) | (59u << 10) | 999u);
    EXPECT_EQ(v.DateWord(), (2024u << 12) | (2u << 8) | (0u << 3) | 5u);
    EXPECT_EQ(v.Kind(), CDateTimeValue::KindDate);

    v.FromSystemTime(MakeTime(2024, 3, 1, 5, 13, 45, 59, 999), true);
    // With true the millisecond field packs as zero while the other time fields stay.
    EXPECT_EQ(v.TimeWord() & 0x3FFu, 0u);

    // A month or day of 0 packs as index 0; no field spills into its neighbour.
    v.FromSystemTime(MakeTime(4095, 0, 0, 7, 31, 63, 63, 1023), false);
    EXPECT_EQ(v.GetYear(), 4095);
    EXPECT_EQ(v.GetMonthIndex(), 0);
    EXPECT_EQ(v.GetDayIndex(), 0);
    // Year 4095 fills bits 12 to 23, so nothing may reach bit 24. Hour 31 fills bits 22 to 26, so
    // nothing may reach bit 27.
    EXPECT_EQ(v.DateWord() >> 24, 0u);
    EXPECT_EQ(v.TimeWord() >> 27, 0u);
}

TEST(DateTimeValue, ToSystemTime_roundTripsDatesAndGivesLocalTimeOtherwise)
{
    SYSTEMTIME in = MakeTime(1999, 12, 31, 5, 23, 59, 58, 123);
    SYSTEMTIME out{};
    MakeValue(in).ToSystemTime(&out);
    // A date value reads back equal, and the weekday stored in the low three bits comes back too.
    EXPECT_EQ(CompareSystemTime(in, out), 0);
    EXPECT_EQ(out.wDayOfWeek, 5);

    CFakeClock clock;
    // Empty and number values carry no date, so ToSystemTime gives the current local time:
    // 00:00:10 UTC plus the nine-hour offset is 09:00:10.
    clock.SetWallUtcMs(1709251210000);  // 2024-03-01 00:00:10 UTC, a Friday
    clock.SetLocalOffsetSeconds(9 * 3600);
    CDateTimeValue empty;
    empty.ToSystemTime(&out);
    EXPECT_EQ(Describe(out), "2024-03-01 (5) 09:00:10.000");
    CDateTimeValue number;
    number.SetNumber(42);
    EXPECT_EQ(number.Kind(), CDateTimeValue::KindNumber);
    // Cleared first so the match cannot come from the previous call's output.
    out = SYSTEMTIME{};
    number.ToSystemTime(&out);
    EXPECT_EQ(Describe(out), "2024-03-01 (5) 09:00:10.000");
}

TEST(DateTimeValue, AssignAndSwap_exchangeBothWords)
{
    // The constructor takes the time word first and the date word second, as the checks after Swap
    // show.
    CDateTimeValue a(1, 2);
    CDateTimeValue b(3, 4);
    a.Swap(b);
    EXPECT_EQ(a.TimeWord(), 3u);
    EXPECT_EQ(a.DateWord(), 4u);
    EXPECT_EQ(b.TimeWord(), 1u);
    EXPECT_EQ(b.DateWord(), 2u);
    b.Assign(a);
    EXPECT_EQ(b.TimeWord(), 3u);
    EXPECT_EQ(b.DateWord(), 4u);
    // A default-constructed value is of the empty kind.
    EXPECT_EQ(CDateTimeValue().Kind(), CDateTimeValue::KindEmpty);
}

// ---- Day and millisecond arithmetic -----------------------------------------------------------

TEST(DateTimeCalendar, DaysBeforeDate_matchesKnownDayCounts)
{
    struct Case {
        int year, month, day;
        int64_t days;
    } cases[] = {
        {1, 0, 0, 0},           {1970, 0, 0, 719162},  {2000, 2, 0, 730179},  {2024, 1, 28, 738944},
        {2156, 0, 0, 787097},   {2157, 0, 0, 787463},  {4095, 11, 30, 1495667}, {1601, 0, 0, 584388},
        {0, 5, 5, 0},           {-7, 0, 0, 0},
    };
    // Each year, month index and day index must give the days from 0001-01-01 up to that date, and
    // years at or below zero give 0. The loop then checks that consecutive years differ by 365 or
    // 366 days as IsLeapYear says.
    for (const Case& c : cases)
        EXPECT_EQ(DaysBeforeDate(c.year, c.month, c.day), c.days) << c.year << "/" << c.month << "/" << c.day;
    // The count runs on past the table without a seam.
    for (int year = 2150; year < 2165; ++year)
        EXPECT_EQ(DaysBeforeDate(year + 1, 0, 0) - DaysBeforeDate(year, 0, 0), IsLeapYear(year) ? 366 : 365)
            << year;
}

TEST(DateTimeCalendar, LeapYearsAndMonthLengths)
{
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_TRUE(IsLeapYear(2024));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_FALSE(IsLeapYear(2023));
    EXPECT_FALSE(IsLeapYear(1500));  // Gregorian rule before 1582 too
    // DaysInMonth takes a zero-based month, so index 1 is February; indexes outside 0 to 11 give
    // 0.
    EXPECT_EQ(DaysInMonth(2024, 1), 29);
    EXPECT_EQ(DaysInMonth(2023, 1), 28);
    EXPECT_EQ(DaysInMonth(2023, 11), 31);
    EXPECT_EQ(DaysInMonth(2023, 12), 0);
    EXPECT_EQ(DaysInMonth(2023, -1), 0);
}

TEST(DateTimeValue, ToMilliseconds_countsFromYearOneOr1970)
{
    CDateTimeValue epoch = MakeValue(MakeTime(1970, 1, 1, 4));
    // ToMilliseconds(true) counts from 1970-01-01 and ToMilliseconds(false) from year one, 719162
    // days earlier. The one-day case adds 1 h 2 min 3.004 s = 3723004 ms, and the last millisecond
    // before the epoch gives -1.
    EXPECT_EQ(epoch.ToMilliseconds(true), 0);
    EXPECT_EQ(epoch.ToMilliseconds(false), 719162LL * 86400000LL);
    CDateTimeValue later = MakeValue(MakeTime(1970, 1, 2, 5, 1, 2, 3, 4));
    EXPECT_EQ(later.ToMilliseconds(true), 86400000LL + 3723004LL);
    CDateTimeValue before = MakeValue(MakeTime(1969, 12, 31, 3, 23, 59, 59, 999));
    EXPECT_EQ(before.ToMilliseconds(true), -1);
}

TEST(DateTimeValue, DiffMs_isOtherMinusThisWithItsText)
{
    CDateTimeValue a = MakeValue(MakeTime(2024, 2, 28, 3, 23, 0, 0, 0));
    CDateTimeValue b = MakeValue(MakeTime(2024, 2, 29, 4, 0, 1, 2, 4));
    CWideText text;
    // DiffMs returns the other value minus this one and, when given a text, writes that difference
    // as FormatDuration does. From 23:00 on 28 February to 00:01:02.004 on the 29th is 3662004 ms,
    // written 1:01:02.004.
    EXPECT_EQ(a.DiffMs(a, &text), 0);
    EXPECT_EQ(Text(text), u"0.000");
    EXPECT_EQ(a.DiffMs(b, &text), 3662004);
    EXPECT_EQ(Text(text), u"1:01:02.004");
    EXPECT_EQ(b.DiffMs(a, &text), -3662004);
    EXPECT_EQ(Text(text), u"-1:01:02.004");
    EXPECT_EQ(b.DiffMs(a), -3662004);
}

TEST(DateTimeText, FormatDuration_writesEachRangeAndNegativesAsMagnitude)
{
    struct Case {
        int64_t ms;
        const char16_t* text;
    } cases[] = {
        {3723004, u"1:02:03.004"},
        {62004, u"1:02.004"},
        {4, u"0.004"},
        {5004, u"5.004"},
        {0, u"0.000"},
        {60000, u"1:00.000"},
        {3600000, u"1:00:00.000"},
        {-4, u"-0.004"},
        {-5004, u"-5.004"},
        {-62004, u"-1:02.004"},
        {-3723004, u"-1:02:03.004"},
        {INT64_MIN, u"-2562047788015:12:55.808"},
        {INT64_MAX, u"2562047788015:12:55.807"},
    };
    // Seconds always appear, minutes only from one minute up and hours only from one hour up, and
    // milliseconds always take three digits. A negative input is written as a minus sign before
    // its magnitude. INT64_MIN still ends in .808, so its magnitude is taken without wrapping. The
    // return value is the length of the text.
    for (const Case& c : cases) {
        CWideText text;
        int n = FormatDuration(c.ms, &text);
        EXPECT_EQ(Text(text), c.text) << c.ms;
        EXPECT_EQ(n, text.GetLength()) << c.ms;
    }
}

// ---- Ordering -----------------------------------------------------------------------------------

TEST(DateTimeValue, Compare_ordersKindsAndValuesWithSignOnly)
{
    // The expected results order the kinds as number, then empty, then date. Compare returns only
    // -1, 0 or 1, even when kinds lie two apart and for INT_MIN against INT_MAX.
    CDateTimeValue empty;
    CDateTimeValue numberLow;
    numberLow.SetNumber(INT_MIN);
    CDateTimeValue numberHigh;
    numberHigh.SetNumber(INT_MAX);
    CDateTimeValue morning = MakeValue(MakeTime(2024, 3, 1, 5, 9, 0, 0, 0));
    CDateTimeValue evening = MakeValue(MakeTime(2024, 3, 1, 5, 21, 0, 0, 0));
    CDateTimeValue nextDay = MakeValue(MakeTime(2024, 3, 2, 6, 0, 0, 0, 0));
    struct Case {
        const CDateTimeValue* a;
        const CDateTimeValue* b;
        int result;
    } cases[] = {
        {&empty, &morning, -1},   {&morning, &empty, 1},          {&numberLow, &morning, -1},  // kinds 2 apart
        {&morning, &numberHigh, 1}, {&numberHigh, &empty, -1},     {&empty, &empty, 0},
        {&numberLow, &numberHigh, -1}, {&numberHigh, &numberLow, 1}, {&numberLow, &numberLow, 0},
        {&morning, &evening, -1}, {&evening, &nextDay, -1},       {&nextDay, &morning, 1},
        {&evening, &evening, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.a->Compare(*c.b), c.result) << (&c - cases);
}

TEST(DateTimeCalendar, CompareSystemTime_ignoresDayOfWeek)
{
    // b differs only in day of week, which CompareSystemTime does not look at.
    SYSTEMTIME a = MakeTime(2024, 3, 1, 5, 10, 0, 0, 1);
    SYSTEMTIME b = MakeTime(2024, 3, 1, 0, 10, 0, 0, 1);
    EXPECT_EQ(CompareSystemTime(a, b), 0);
    b.wMilliseconds = 2;
    EXPECT_EQ(CompareSystemTime(a, b), -1);
    b = MakeTime(2023, 12, 31, 0, 23, 59, 59, 999);
    EXPECT_EQ(CompareSystemTime(a, b), 1);
    // An out-of-range day such as 30 February is compared field by field, not rejected.
    b = MakeTime(2024, 2, 30, 0, 10, 0, 0, 1);
    EXPECT_EQ(CompareSystemTime(b, a), -1);
}

// ---- Text -----------------------------------------------------------------------------------------

TEST(DateTimeText, Format_writesTheThreeStylesAndCustomFormats)
{
    // Year 987 shows each style's padding. Style 4 pads the year to four digits with zeros, style
    // 9 pads only the time, and style 11 pads the year to width four with a space and month and
    // day to two digits. A custom format receives year, month, day, hour, minute and second in
    // that order.
    CDateTimeValue v = MakeValue(MakeTime(987, 3, 1, 5, 9, 5, 7, 450));
    CWideText text;
    v.Format(&text, 4);
    EXPECT_EQ(Text(text), u"0987/03/01 09:05:07");
    v.Format(&text, 9);
    EXPECT_EQ(Text(text), u"987년 3월 1일 09:05:07");
    int n = v.Format(&text, 11);
    EXPECT_EQ(Text(text), u" 987년 03월 01일 09:05:07");
    EXPECT_EQ(n, text.GetLength());
    v.Format(&text, 9, u"%d-%d-%d %d:%d:%d");
    EXPECT_EQ(Text(text), u"987-3-1 9:5:7");

    // Style 5 leaves the text as it was, and the test expects 5 back with or without a custom
    // format.
    text.Set(u"keep");
    EXPECT_EQ(v.Format(&text, 5), 5);
    EXPECT_EQ(v.Format(&text, 5, u"%d"), 5);
    EXPECT_EQ(Text(text), u"keep");

    // A number value formats as its signed number under style 4.
    CDateTimeValue number;
    number.SetNumber(-17);
    number.Format(&text, 4);
    EXPECT_EQ(Text(text), u"-17");
}

// ---- Calendar dates ---------------------------------------------------------------------------------

TEST(DateWord, Set_validatesRangesAndPacksFlags)
{
    // Set accepts years 1900 to 2155, zero-based months 0 to 11 and a day index inside that month.
    // On failure the word keeps its old value, 0x1234 here.
    struct Case {
        int year, month, day;
        bool ok;
    } cases[] = {
        {2024, 1, 28, true}, {2023, 1, 28, false}, {2156, 0, 0, false}, {1899, 11, 30, false},
        {1900, 0, 0, true},  {2155, 11, 30, true}, {2024, 12, 0, false}, {2024, -1, 0, false},
        {2024, 3, 30, false}, {2024, 0, -1, false},
    };
    for (const Case& c : cases) {
        CDateWord w(0x1234);
        EXPECT_EQ(w.Set(c.year, c.month, c.day), c.ok) << c.year << "/" << c.month << "/" << c.day;
        if (!c.ok) {
            EXPECT_EQ(w.Value(), 0x1234u);
        }
    }
    CDateWord w;
    ASSERT_TRUE(w.Set(2024, 1, 28, true, true));
    // Packed as year minus 1900 at bit 9 (2024 gives 124), month index at bit 5 and day index in
    // the low five bits, with the two flags in bits 30 and 31.
    EXPECT_EQ(w.Value(), (3u << 30) | (124u << 9) | (1u << 5) | 28u);
    EXPECT_TRUE(w.IsLunar());
    EXPECT_TRUE(w.IsLeapMonth());
    ASSERT_TRUE(w.Set(2024, 1, 28, false, true));
    // With the fourth argument false only bit 31 stays set, so the fifth argument sets bit 31 and
    // the fourth sets bit 30.
    EXPECT_EQ(w.Value() >> 30, 2u);
    EXPECT_EQ(w.GetYear(), 2024);
    // DayNumber equals DaysBeforeDate for the same date.
    EXPECT_EQ(w.DayNumber(), 738944);
}

TEST(DateWord, SetToday_takesTheLocalCalendarDay)
{
    CFakeClock clock;
    // 23:30 UTC on 31 December plus nine hours is 08:30 on 1 January, so SetToday takes the local
    // date, not the UTC one, and sets neither flag.
    clock.SetWallUtcMs(1704065400000);  // 2023-12-31 23:30 UTC
    clock.SetLocalOffsetSeconds(9 * 3600);
    CDateWord w;
    ASSERT_TRUE(w.SetToday());
    EXPECT_EQ(w.GetYear(), 2024);
    EXPECT_EQ(w.GetMonthIndex(), 0);
    EXPECT_EQ(w.GetDayIndex(), 0);
    EXPECT_FALSE(w.IsLunar());
    EXPECT_FALSE(w.IsLeapMonth());
}

// ---- SYSTEMTIME helpers --------------------------------------------------------------------------

TEST(SystemTimeAddSeconds, carriesDaysWeekdaysMonthsAndYears)
{
    // Each case adds seconds, possibly negative, and checks the carried date, the recomputed
    // weekday and the kept milliseconds. The last case moves two 400-year cycles of 146097 days
    // each plus one day, from 2000-01-01 to 2800-01-02.
    struct Case {
        SYSTEMTIME start;
        int64_t seconds;
        const char* result;
    } cases[] = {
        {MakeTime(2024, 3, 1, 5, 0, 0, 10, 7), -20, "2024-02-29 (4) 23:59:50.007"},
        {MakeTime(2023, 12, 31, 0, 23, 59, 59), 1, "2024-01-01 (1) 00:00:00.000"},
        {MakeTime(2024, 1, 1, 1, 0, 0, 0), -1, "2023-12-31 (0) 23:59:59.000"},
        {MakeTime(2024, 1, 31, 3, 12, 0, 0), 259200, "2024-02-03 (6) 12:00:00.000"},
        {MakeTime(2023, 2, 28, 2, 12, 0, 0), 86400, "2023-03-01 (3) 12:00:00.000"},
        {MakeTime(2024, 2, 28, 3, 12, 0, 0), 86400, "2024-02-29 (4) 12:00:00.000"},
        {MakeTime(2024, 3, 1, 5, 0, 0, 0), -86400LL * 366, "2023-03-01 (3) 00:00:00.000"},
        {MakeTime(2024, 3, 1, 5, 0, 0, 0), 0, "2024-03-01 (5) 00:00:00.000"},
        {MakeTime(2000, 1, 1, 6, 0, 0, 0), 86400LL * 146097 * 2 + 86400, "2800-01-02 (0) 00:00:00.000"},
    };
    for (const Case& c : cases) {
        SYSTEMTIME st = c.start;
        SystemTimeAddSeconds(&st, c.seconds);
        EXPECT_EQ(Describe(st), c.result) << Describe(c.start) << " + " << c.seconds;
    }
}

TEST(SystemTimeAddSeconds, agreesWithDayNumbersOverLongMoves)
{
    const SYSTEMTIME start = MakeTime(2024, 3, 1, 5, 6, 30, 0, 0);
    const int64_t startDay = DaysBeforeDate(2024, 2, 0);
    // Moves of up to about 700000 days in each direction, checked against DaysBeforeDate rather
    // than a table.
    const int64_t moves[] = {-86400LL * 700000, -86400LL * 36524 - 5, -1, 86400LL * 59 + 1, 86400LL * 100000 + 7};
    for (int64_t seconds : moves) {
        SYSTEMTIME st = start;
        SystemTimeAddSeconds(&st, seconds);
        int64_t total = 6 * 3600 + 30 * 60 + seconds;
        // Floor division of the seconds counted from the start day's midnight, so a total of -1
        // gives day -1 with 86399 s into it.
        int64_t days = total >= 0 ? total / 86400 : -((-total + 86399) / 86400);
        int64_t day = DaysBeforeDate(st.wYear, st.wMonth - 1, st.wDay - 1);
        EXPECT_EQ(day - startDay, days) << seconds;
        // Day 0 of DaysBeforeDate, 0001-01-01, is taken as a Monday (1), hence the weekday (day +
        // 1) mod 7.
        EXPECT_EQ(st.wDayOfWeek, (day + 1) % 7) << seconds;
        EXPECT_EQ(int64_t(st.wHour) * 3600 + st.wMinute * 60 + st.wSecond, total - days * 86400) << seconds;
    }
}

// ---- FILETIME ---------------------------------------------------------------------------------------

TEST(FileTimeToSystemTimeEx, convertsUtcAndLocalTime)
{
    CFakeClock clock;
    clock.SetLocalOffsetSeconds(9 * 3600);
    SYSTEMTIME st{};
    // FILETIME counts 100 ns ticks from 1601. The 12345678 ticks past 1970 are 1.2345678 s, cut to
    // 1.234. With the last argument true the nine-hour local offset is added.
    ASSERT_TRUE(FileTimeToSystemTimeEx(MakeFileTime(kFileTime1970 + 12345678), &st, false));
    EXPECT_EQ(Describe(st), "1970-01-01 (4) 00:00:01.234");
    ASSERT_TRUE(FileTimeToSystemTimeEx(MakeFileTime(kFileTime1970), &st, true));
    EXPECT_EQ(Describe(st), "1970-01-01 (4) 09:00:00.000");
    ASSERT_TRUE(FileTimeToSystemTimeEx(MakeFileTime(0), &st, false));
    EXPECT_EQ(Describe(st), "1601-01-01 (1) 00:00:00.000");
    // The largest value that converts, ending at the last millisecond of year 30827; one tick more
    // fails in the next test.
    ASSERT_TRUE(FileTimeToSystemTimeEx(MakeFileTime(0x7FFF35F4F06C7FFFull), &st, false));
    EXPECT_EQ(Describe(st), "30827-12-31 (5) 23:59:59.999");
}

TEST(FileTimeToSystemTimeEx, invalidValuesFailWithTheCurrentTime)
{
    // On failure the call returns false and fills the output with the current time, local when
    // asked: 00:00:10 UTC minus one hour is 23:00:10 the day before. Values with the top bit set,
    // values past year 30827 and a local time before 1601 all fail.
    CFakeClock clock;
    clock.SetWallUtcMs(1709251210000);  // 2024-03-01 00:00:10 UTC
    clock.SetLocalOffsetSeconds(-3600);
    struct Case {
        uint64_t value;
        bool local;
        const char* now;
    } cases[] = {
        {0x8000000000000000ull, false, "2024-03-01 (5) 00:00:10.000"},
        {0xFFFFFFFFFFFFFFFFull, true, "2024-02-29 (4) 23:00:10.000"},
        {0x7FFF35F4F06C8000ull, false, "2024-03-01 (5) 00:00:10.000"},  // year 30828
        {0x7FFFFFFFFFFFFFFFull, false, "2024-03-01 (5) 00:00:10.000"},
        {0, true, "2024-02-29 (4) 23:00:10.000"},  // local time before 1601
    };
    for (const Case& c : cases) {
        SYSTEMTIME st = MakeTime(1, 1, 1, 1);
        EXPECT_FALSE(FileTimeToSystemTimeEx(MakeFileTime(c.value), &st, c.local)) << std::hex << c.value;
        EXPECT_EQ(Describe(st), c.now) << std::hex << c.value;
    }
}

// ---- Tick counter -------------------------------------------------------------------------------------

TEST(TickElapsedOver, countsAcrossTheWrap)
{
    // When current is below start the expected results count (0xFFFFFFFF - start) + current, one
    // less than the modular difference, and the result is over only when that count exceeds the
    // limit. From 0xFFFFFFF0 to 5 that is 15 + 5 = 20, which is over 19 but not over 20.
    struct Case {
        uint32_t current, start, limit;
        bool over;
    } cases[] = {
        {5, 0xFFFFFFF0u, 20, false}, {5, 0xFFFFFFF0u, 19, true}, {100, 50, 50, false},
        {101, 50, 50, true},         {50, 50, 0, false},         {0, 1, 0xFFFFFFFDu, true},
        {0, 1, 0xFFFFFFFEu, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TickElapsedOver(c.current, c.start, c.limit), c.over) << c.current << " " << c.start << " " << c.limit;
}
