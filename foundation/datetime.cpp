/*
 * Counts days from 0001-01-01 on the Gregorian calendar, run back before 1582. DaysBeforeYear
 * reads a table built on first use, with a closed form past it; DaysBeforeDate adds whole months
 * and days; DateFromDayNumber turns a count back into a date. The packed value types build their
 * millisecond values on these counts, and FileTimeToSystemTimeEx converts through day numbers.
 * Every fallback to the current time reads the installed clock.
 */
#include "foundation/datetime.h"

#include <cstddef>

namespace {

const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Years covered by the table of days before each year.
constexpr int kTableYears = 2156;
// One Gregorian cycle: 400 years in days.
constexpr int64_t kDaysPer400Years = 146097;
// Milliseconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kFileTimeEpochGapMs = 11644473600000LL;
// Years FileTimeToSystemTimeEx accepts; 1601 is the FILETIME epoch.
constexpr int kFirstSystemYear = 1601;
constexpr int kLastSystemYear = 30827;

// A year with the same leap pattern, 0-399.
int CycleYear(int64_t year) { return int((year % 400 + 400) % 400); }

// daysBefore[y] holds the days of years 1 to y - 1, so daysBefore[1] is 0 and daysBefore[2] is
// 365; DaysBeforeYear builds the one instance as a function-local static on its first call.
struct YearTable {
    int64_t daysBefore[kTableYears + 1];  // index = year; [0] unused
    YearTable()
    {
        daysBefore[0] = 0;
        int64_t days = 0;
        for (int year = 1; year <= kTableYears; ++year) {
            daysBefore[year] = days;
            days += IsLeapYear(year) ? 366 : 365;
        }
    }
};

int64_t DaysBeforeYear(int year)
{
    static const YearTable table;
    if (year <= kTableYears)
        return table.daysBefore[year];
    // Past the table the count runs on by the same rule; the closed form gives the same sum.
    int64_t y = int64_t(year) - 1;
    // Counts the leap days of all earlier years: for 1970, y = 1969 gives 718685 + 492 - 19 + 4 =
    // 719162, the table's value and kDaysBefore1970.
    return y * 365 + y / 4 - y / 100 + y / 400;
}

// Day number (days from 0001-01-01, not negative) to year, month (1-12) and day (1-31).
void DateFromDayNumber(int64_t n, int64_t* year, int* month, int* day)
{
    // Peels off 400-year cycles, centuries of 36524 days, four-year groups of 1461 and years of
    // 365. The clamps catch the last day of a leap span: n = 146096 gives centuries 4, clamped to
    // 3, so r = 36524, quads 24, r = 1460, and years 4, clamped to 3, with r = 365. That is 31
    // December of year 400; unclamped, it would read as 1 January 401.
    int64_t cycles = n / kDaysPer400Years;
    int64_t r = n % kDaysPer400Years;
    int64_t centuries = r / 36524;
    if (centuries == 4)
        centuries = 3;
    r -= centuries * 36524;
    int64_t quads = r / 1461;
    r -= quads * 1461;
    int64_t years = r / 365;
    if (years == 4)
        years = 3;
    r -= years * 365;
    *year = cycles * 400 + centuries * 100 + quads * 4 + years + 1;
    int m = 0;
    int y = CycleYear(*year);
    while (m < 11 && r >= DaysInMonth(y, m)) {
        r -= DaysInMonth(y, m);
        ++m;
    }
    *month = m + 1;
    *day = int(r) + 1;
}

int Sign(int64_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

}  // namespace

// ---- Calendar ------------------------------------------------------------------------------

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int monthIndex)
{
    if (monthIndex < 0 || monthIndex > 11)
        return 0;
    if (monthIndex == 1 && IsLeapYear(year))
        return 29;
    return kMonthDays[monthIndex];
}

// Adds the full months before monthIndex, clamped to 0-12, then dayIndex unchecked: 2024, index 2,
// day 0 gives DaysBeforeYear(2024) + 31 + 29. The year guard keeps DaysBeforeYear off years below
// 1.
int64_t DaysBeforeDate(int year, int monthIndex, int dayIndex)
{
    if (year < 1)
        return 0;
    int64_t days = DaysBeforeYear(year);
    int months = monthIndex < 0 ? 0 : (monthIndex > 12 ? 12 : monthIndex);
    for (int m = 0; m < months; ++m)
        days += DaysInMonth(year, m);
    return days + dayIndex;
}

// ---- CDateTimeValue ------------------------------------------------------------------------

int CDateTimeValue::Kind() const
{
    // Only the two marker words are special; any other date word counts as a date, whatever its
    // fields hold.
    if (m_date == 0)
        return KindEmpty;
    if (m_date == kNumberMark)
        return KindNumber;
    return KindDate;
}

void CDateTimeValue::Assign(const CDateTimeValue& other)
{
    m_time = other.m_time;
    m_date = other.m_date;
}

void CDateTimeValue::Swap(CDateTimeValue& other)
{
    CDateTimeValue t = *this;
    Assign(other);
    other.Assign(t);
}

// The int's bits go into the time word unchanged; Compare and Format cast back to int32_t, so
// negative numbers keep their sign.
void CDateTimeValue::SetNumber(int32_t number)
{
    m_time = uint32_t(number);
    m_date = kNumberMark;
}

void CDateTimeValue::FromSystemTime(const SYSTEMTIME& st, bool dropMilliseconds)
{
    // Each field is masked to its width so that an out-of-range field never spills into the
    // next one.
    uint32_t month = st.wMonth ? st.wMonth - 1u : 0u;
    // Month and day of 0 become index 0, so an all-zero SYSTEMTIME packs to date word 0 and reads
    // back as empty. Years above 4095 lose their high bits.
    uint32_t day = st.wDay ? st.wDay - 1u : 0u;
    m_date = (uint32_t(st.wYear & 0xFFF) << 12) | ((month & 0xF) << 8) | ((day & 0x1F) << 3) |
             (st.wDayOfWeek & 0x7u);
    uint32_t ms = dropMilliseconds ? 0u : uint32_t(st.wMilliseconds);
    m_time = ((st.wHour & 0x1Fu) << 22) | ((st.wMinute & 0x3Fu) << 16) | ((st.wSecond & 0x3Fu) << 10) |
             (ms & 0x3FFu);
}

void CDateTimeValue::ToSystemTime(SYSTEMTIME* out) const
{
    if (Kind() != KindDate) {
        GetLocalTime(out);
        return;
    }
    out->wYear = uint16_t(GetYear());
    out->wMonth = uint16_t(GetMonthIndex() + 1);
    out->wDay = uint16_t(GetDayIndex() + 1);
    out->wDayOfWeek = uint16_t(GetDayOfWeek());
    out->wHour = uint16_t(GetHour());
    out->wMinute = uint16_t(GetMinute());
    out->wSecond = uint16_t(GetSecond());
    out->wMilliseconds = uint16_t(GetMilliseconds());
}

int64_t CDateTimeValue::ToMilliseconds(bool since1970) const
{
    int64_t days = DaysBeforeDate(GetYear(), GetMonthIndex(), GetDayIndex());
    if (since1970)
        days -= kDaysBefore1970;
    int64_t seconds = days * 86400 + int64_t(GetHour()) * 3600 + int64_t(GetMinute()) * 60 + GetSecond();
    return seconds * 1000 + GetMilliseconds();
}

int64_t CDateTimeValue::DiffMs(const CDateTimeValue& other, CWideText* text) const
{
    int64_t diff = other.ToMilliseconds(false) - ToMilliseconds(false);
    if (text)
        FormatDuration(diff, text);
    return diff;
}

int CDateTimeValue::Compare(const CDateTimeValue& other) const
{
    // Kinds order by their enum values. Dates compare raw words, which hold their fields from most
    // to least significant (year down to day of week, hour down to milliseconds), so unsigned
    // order is date order.
    int kind = Kind();
    int otherKind = other.Kind();
    if (kind != otherKind)
        return Sign(kind - otherKind);
    switch (kind) {
    case KindEmpty:
        return 0;
    case KindNumber:
        return Sign(int64_t(int32_t(m_time)) - int64_t(int32_t(other.m_time)));
    default:
        if (m_date != other.m_date)
            return m_date < other.m_date ? -1 : 1;
        if (m_time != other.m_time)
            return m_time < other.m_time ? -1 : 1;
        return 0;
    }
}

int CDateTimeValue::Format(CWideText* out, int style, const char16_t* format) const
{
    if (Kind() == KindNumber)
        return out->Format(u"%d", int(int32_t(m_time)));
    const char16_t* own = nullptr;
    switch (style) {
    case kDateStyleStored:
        own = u"%04d/%02d/%02d %02d:%02d:%02d";
        break;
    case kDateStyleLong:
        own = u"%d년 %d월 %d일 %02d:%02d:%02d";
        break;
    case kDateStylePadded:
        own = u"%4d년 %02d월 %02d일 %02d:%02d:%02d";
        break;
    default:
        return style;
    }
    // A custom format replaces the style's own text but receives the same six ints, month and day
    // counted from 1.
    return out->Format(format ? format : own, GetYear(), GetMonthIndex() + 1, GetDayIndex() + 1, GetHour(),
                       GetMinute(), GetSecond());
}

// ---- CDateWord -----------------------------------------------------------------------------

bool CDateWord::Set(int year, int monthIndex, int dayIndex, bool lunar, bool leapMonth)
{
    // Year minus 1900 must fit 8 bits, and the day limit is the solar month length even for lunar
    // dates. For example, 1 March 2024, solar, packs to (124 << 9) | (2 << 5) = 63552.
    if (monthIndex < 0 || monthIndex > 11 || year < 1900 || year > 2155)
        return false;
    if (dayIndex < 0 || dayIndex >= DaysInMonth(year, monthIndex))
        return false;
    m_value = ((uint32_t(lunar) + 2u * uint32_t(leapMonth)) << 30) | (uint32_t(year - 1900) << 9) |
              (uint32_t(monthIndex) << 5) | uint32_t(dayIndex);
    return true;
}

bool CDateWord::SetToday()
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return Set(now.wYear, now.wMonth - 1, now.wDay - 1, false, false);
}

int CDateWord::DayNumber() const { return int(DaysBeforeDate(GetYear(), GetMonthIndex(), GetDayIndex())); }

// ---- Durations -----------------------------------------------------------------------------

int FormatDuration(int64_t ms, CWideText* out)
{
    // The magnitude is formatted and a '-' put in front, so no field mixes signs.
    bool negative = ms < 0;
    // Negating in unsigned arithmetic covers the most negative int64 too. For example, -61500
    // gives s 61, m 1, h 0 and the text -1:01.500.
    uint64_t total = negative ? 0u - uint64_t(ms) : uint64_t(ms);
    uint64_t s = total / 1000;
    uint64_t m = s / 60;
    uint64_t h = m / 60;
    int msPart = int(total - s * 1000);
    int sPart = int(s - m * 60);
    int mPart = int(m - h * 60);
    const char16_t* sign = negative ? u"-" : u"";
    if (h != 0)
        return out->Format(u"%s%llu:%02d:%02d.%03d", sign, static_cast<unsigned long long>(h), mPart, sPart,
                           msPart);
    if (m != 0)
        return out->Format(u"%s%d:%02d.%03d", sign, int(m), sPart, msPart);
    if (s == 0)
        return out->Format(u"%s0.%03d", sign, msPart);
    return out->Format(u"%s%d.%03d", sign, int(s), msPart);
}

// ---- SYSTEMTIME and FILETIME ---------------------------------------------------------------

void SystemTimeAddSeconds(SYSTEMTIME* st, int64_t seconds)
{
    // Works on seconds of the day, so milliseconds never change. From 00:00:10, adding -20 gives
    // total -10, which the floor step turns into days -1 and rest 86390: 23:59:50 of the day
    // before.
    int64_t total = int64_t(st->wHour) * 3600 + int64_t(st->wMinute) * 60 + st->wSecond + seconds;
    int64_t days = total / 86400;
    int64_t rest = total % 86400;
    if (rest < 0) {  // floor division: negative counts borrow a day
        rest += 86400;
        --days;
    }
    // The extra + 7 and % 7 bring a negative days % 7 back into 0-6.
    st->wDayOfWeek = uint16_t(((int64_t(st->wDayOfWeek) + days % 7) % 7 + 7) % 7);
    st->wHour = uint16_t(rest / 3600);
    st->wMinute = uint16_t(rest / 60 % 60);
    st->wSecond = uint16_t(rest % 60);

    int64_t year = st->wYear;
    int month = st->wMonth;  // 1-12
    int day = st->wDay;
    // Whole Gregorian cycles first: the calendar repeats every 400 years.
    year += days / kDaysPer400Years * 400;
    days %= kDaysPer400Years;
    // Then month by month, as a day-by-day walk would go.
    while (days > 0) {
        int length = DaysInMonth(CycleYear(year), month - 1);
        // For example, 30 January plus 5 days: length 31 gives toNext 2, leaving 3 days from 1
        // February, where toNext is at least 28, so the walk stops on 4 February.
        int toNext = (day < length ? length - day : 0) + 1;  // steps to the 1st of the next month
        if (days < toNext) {
            day += int(days);
            break;
        }
        days -= toNext;
        day = 1;
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
    while (days < 0) {
        int64_t back = -days;
        // For example, 2 March minus 3 days: back 3 is not below 2, so two steps reach the last
        // day of February, 28 in a common year, and the one step left gives 27 February.
        if (day >= 1 && back < day) {
            day -= int(back);
            break;
        }
        days += day >= 1 ? day : 1;  // steps to the last day of the previous month
        if (--month < 1) {
            month = 12;
            --year;
        }
        day = DaysInMonth(CycleYear(year), month - 1);
    }
    st->wYear = uint16_t(year);
    st->wMonth = uint16_t(month);
    st->wDay = uint16_t(day);
}

int CompareSystemTime(const SYSTEMTIME& a, const SYSTEMTIME& b)
{
    // The fields are listed in order of significance, and the first one that differs decides; the
    // day of the week is never compared.
    const uint16_t SYSTEMTIME::*fields[] = {&SYSTEMTIME::wYear,   &SYSTEMTIME::wMonth,  &SYSTEMTIME::wDay,
                                            &SYSTEMTIME::wHour,   &SYSTEMTIME::wMinute, &SYSTEMTIME::wSecond,
                                            &SYSTEMTIME::wMilliseconds};
    for (auto field : fields) {
        if (a.*field != b.*field)
            return a.*field < b.*field ? -1 : 1;
    }
    return 0;
}

bool FileTimeToSystemTimeEx(const FILETIME& ft, SYSTEMTIME* out, bool toLocal)
{
    uint64_t value = (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    // A set top bit would turn negative in the signed milliseconds, so such values fail; dividing
    // 100-ns units by 10000 gives milliseconds.
    bool ok = value <= 0x7FFFFFFFFFFFFFFFull;
    int64_t ms = int64_t(value / 10000);  // from 1601-01-01
    if (ok && toLocal) {
        // The offset is looked up at the instant itself, counted from 1970 as the clock expects; a
        // shift to before 1601 fails.
        int64_t utcSince1970 = ms - kFileTimeEpochGapMs;
        ms += int64_t(Clock().LocalOffsetSeconds(utcSince1970)) * 1000;
        ok = ms >= 0;
    }
    if (ok) {
        // Adding DaysBeforeYear(1601), which is 584388, turns days since 1601 into a day number
        // from 0001-01-01.
        int64_t dayNumber = ms / 86400000 + DaysBeforeYear(kFirstSystemYear);
        int64_t msOfDay = ms % 86400000;
        int64_t year = 0;
        int month = 0;
        int day = 0;
        DateFromDayNumber(dayNumber, &year, &month, &day);
        ok = year >= kFirstSystemYear && year <= kLastSystemYear;
        if (ok) {
            out->wYear = uint16_t(year);
            out->wMonth = uint16_t(month);
            out->wDay = uint16_t(day);
            out->wDayOfWeek = uint16_t((dayNumber + 1) % 7);  // 0001-01-01 was a Monday
            out->wHour = uint16_t(msOfDay / 3600000);
            out->wMinute = uint16_t(msOfDay / 60000 % 60);
            out->wSecond = uint16_t(msOfDay / 1000 % 60);
            out->wMilliseconds = uint16_t(msOfDay % 1000);
            return true;
        }
    }
    // Every failure path stores the current time in the zone asked for.
    if (toLocal)
        GetLocalTime(out);
    else
        GetSystemTime(out);
    return false;
}

// ---- Tick counter --------------------------------------------------------------------------

bool TickElapsedOver(uint32_t current, uint32_t start, uint32_t limit)
{
    // For example, start 0xFFFFFFF0 and current 0x10 wrap to 0x20, taken one lower as 31 ms.
    uint32_t elapsed = current >= start ? current - start : current - start - 1u;
    return elapsed > limit;
}
