/*
 * Tests FormatToBuffer, a printf-style formatter with narrow and char16_t output, mostly by
 * comparing it with vsnprintf in the "C" locale. The helpers Ours, Wide and Capped pass their
 * variadic arguments on as a va_list, and Libc does the same for the C library, so both sides see
 * identical arguments. For wide cases the format is built from the ASCII one with Widen and
 * compared against the widened C-library text. Other tests cover locale independence, mixed-width
 * strings and characters, Windows length modifiers, errors for bad specs and %n, and limits set by
 * the buffer capacity.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "foundation/text.h"
#include "support/test_env.h"

namespace {

// Ours returns this for any negative result, so a failure compares as a distinct string instead of
// leftover buffer contents.
const std::string kError = "<error>";

std::string Ours(const char* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    int n = FormatToBuffer(buffer, sizeof(buffer), format, args);
    va_end(args);
    // The string is built from n characters rather than from a terminator, so embedded zeros would
    // survive.
    return n < 0 ? kError : std::string(buffer, size_t(n));
}

std::string Libc(const char* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the full length; every case here stays far below 1024 bytes.
    int n = std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return std::string(buffer, size_t(n));
}

std::u16string Wide(const char16_t* format, ...)
{
    char16_t buffer[1024];
    va_list args;
    va_start(args, format);
    // The capacity counts char16_t units, not bytes.
    int n = FormatToBuffer(buffer, 1024, format, args);
    va_end(args);
    return n < 0 ? u"<error>" : std::u16string(buffer, size_t(n));
}

// Each byte becomes one char16_t, which matches only for ASCII; every widened format and C-library
// output here is ASCII.
std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The raw count is returned so tests can see -1 and inspect the caller's buffer past the capacity.
int Capped(char16_t* buffer, size_t cap, const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = FormatToBuffer(buffer, cap, format, args);
    va_end(args);
    return n;
}

}  // namespace

// Numbers are checked against the C library in the "C" locale, in both output widths.
TEST(Formatter, IntegersMatchTheCLibrary)
{
    // Covers flags, width, precision and h/hh narrowing: "%hhd" with 300 prints 44 on both sides,
    // and "%.0d" with 0 prints nothing.
    const char* intFormats[] = {"%d", "%i", "%5d|", "%-5d|", "%05d", "%+d", "% d", "%.3d", "%.0d", "%8.3d",
                                "%-+6d|", "%x", "%#x", "%#X", "%o", "%#o", "%#.3o", "%u", "%hd", "%hhd",
                                "%hu", "%hhx", "%#08x", "%+.0d|"};
    const int intValues[] = {0, 1, -1, 7, 42, -42, 255, 300, -129, 65535, INT_MAX, INT_MIN};
    for (const char* f : intFormats) {
        for (int v : intValues) {
            EXPECT_EQ(Ours(f, v), Libc(f, v)) << f << " " << v;
            std::u16string wideFormat = Widen(f);
            EXPECT_EQ(Wide(wideFormat.c_str(), v), Widen(Libc(f, v))) << f << " " << v;
        }
    }
    // These 64-bit modifiers are checked on the narrow side only.
    const char* longFormats[] = {"%lld", "%llx", "%llu", "%jd", "%lX", "%ld", "%20lld|"};
    const long long longValues[] = {0, -1, LLONG_MAX, LLONG_MIN, 0x123456789abcLL};
    for (const char* f : longFormats) {
        for (long long v : longValues)
            EXPECT_EQ(Ours(f, v), Libc(f, v)) << f << " " << v;
    }
    size_t size = 123456;
    // size_t and ptrdiff_t have no C-library comparison here, only a fixed expected string.
    EXPECT_EQ(Ours("%zu %zd %td", size, ptrdiff_t(-5), ptrdiff_t(6)), "123456 -5 6");
}

TEST(Formatter, FloatingPointMatchesTheCLibrary)
{
    const char* formats[] = {"%f",    "%.1f",   "%.0f",  "%#.0f", "%e",      "%.3E",  "%g",     "%G",
                             "%.10g", "%#g",    "%.0g",  "%#.0e", "%10.3f|", "%-12.2e|", "%+08.2f", "% .3g",
                             "%.30g", "%.20f",  "%F",    "%a",    "%.2a",    "%A",    "%012.4g", "%.17g"};
    // Includes halfway values such as 0.5 and 2.5 for rounding under "%.0f", 999999.5 which rounds
    // up to 1e+06 under "%g", and the infinities and NaN.
    const double values[] = {0.0,    -0.0,        1.0,     1.5,  -2.25,   0.1,        0.5,      2.5,
                             1e-5,   0.00001234,  123456789.0, 1e100, 1e-300, 999999.5, 1e21,   DBL_MAX,
                             1.0 / 3, INFINITY,   -INFINITY, NAN};
    for (const char* f : formats) {
        for (double v : values) {
            // glibc keeps the digits of the unrounded value here ("1.e+06"); C wants "1.00000e+06".
            if (std::string(f) == "%#g" && v == 999999.5) {
                EXPECT_EQ(Ours(f, v), "1.00000e+06");
                continue;
            }
            EXPECT_EQ(Ours(f, v), Libc(f, v)) << f << " " << v;
            std::u16string wideFormat = Widen(f);
            EXPECT_EQ(Wide(wideFormat.c_str(), v), Widen(Libc(f, v))) << f << " " << v;
        }
    }
    // long double goes through the L modifier and is checked narrow only.
    long double big = 1.0L / 3;
    EXPECT_EQ(Ours("%.25Lf", big), Libc("%.25Lf", big));
    EXPECT_EQ(Ours("%Lg", big), Libc("%Lg", big));
}

TEST(Formatter, DecimalPointIgnoresTheProcessLocale)
{
    // Each candidate uses a comma as its decimal point.
    const char* candidates[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"};
    const char* chosen = nullptr;
    for (const char* name : candidates) {
        if (std::setlocale(LC_NUMERIC, name)) {
            chosen = name;
            break;
        }
    }
    bool privateLocale = false;
    if (!chosen) {
        // None installed: compile one into the test folder when the locale sources are there.
        std::string folder = TestRoot() + "/locale";
        // localedef compiles de_DE into the test folder, and LOCPATH then makes setlocale look
        // there.
        std::string command = "mkdir -p '" + folder + "' && localedef -i de_DE -f UTF-8 '" + folder +
                              "/de_DE.UTF-8' >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0) {
            setenv("LOCPATH", folder.c_str(), 1);
            privateLocale = true;
            if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
                chosen = "de_DE.UTF-8";
        }
    }
    if (!chosen) {
        // LOCPATH is cleared before skipping so later code does not search the private folder.
        if (privateLocale)
            unsetenv("LOCPATH");
        GTEST_SKIP() << "no locale with a decimal comma is available";
    }
    // Checking for a real comma proves the locale switch worked; otherwise "2.5" would pass
    // trivially.
    bool comma = std::localeconv()->decimal_point[0] == ',';
    std::string ours = Ours("%.1f|%g", 2.5, 0.25);
    std::u16string wide = Wide(u"%.1f", 2.5);
    // The locale is restored before any assertion, because a failing ASSERT returns early and
    // would leave the comma locale active.
    std::setlocale(LC_NUMERIC, "C");
    if (privateLocale)
        unsetenv("LOCPATH");
    ASSERT_TRUE(comma) << chosen;
    EXPECT_EQ(ours, "2.5|0.25");
    EXPECT_EQ(wide, u"2.5");
}

TEST(Formatter, StringsOfEitherWidth)
{
    // Wide format: %s wide, %hs / %S narrow (UTF-8), %ls / %ws wide.
    EXPECT_EQ(Wide(u"[%s|%hs|%S|%ls|%ws]", u"가a", "\xEA\xB0\x80" "b", "c", u"d", u"e"), u"[가a|가b|c|d|e]");
    // Narrow format: %s narrow, %ls / %S / %ws wide written as UTF-8.
    EXPECT_EQ(Ours("[%s|%ls|%S|%ws]", "n", u"가", u"\U0001F600", u"w"), "[n|\xEA\xB0\x80|\xF0\x9F\x98\x80|w]");
    // A four-byte UTF-8 sequence becomes a surrogate pair.
    EXPECT_EQ(Wide(u"%hs", "\xF0\x9F\x98\x80"), u"\U0001F600");
    // The invalid byte turns into U+FFFD and decoding resumes at 'z'.
    EXPECT_EQ(Wide(u"%hs", "a\xFFz"), u"a\uFFFDz");  // a bad byte
    EXPECT_EQ(Ours("%ls", u"\xD800x"), "\xEF\xBF\xBDx");  // a lone surrogate
    EXPECT_EQ(Wide(u"%s %hs", static_cast<const char16_t*>(nullptr), static_cast<const char*>(nullptr)),
              u"(null) (null)");
    EXPECT_EQ(Ours("%s", static_cast<const char*>(nullptr)), "(null)");
    // The width 4 and precision 1 are taken from the arguments before the string they apply to.
    EXPECT_EQ(Wide(u"[%5s][%-5s][%.2s][%*.*s]", u"ab", u"ab", u"abc", 4, 1, u"xyz"), u"[   ab][ab   ][ab][   x]");
    EXPECT_EQ(Wide(u"[%-*s]", -3, u"a"), u"[a  ]");  // a negative width left-aligns
    // Precision bounds the read: the source needs no terminator.
    const char16_t unterminated[3] = {u'a', u'b', u'c'};
    EXPECT_EQ(Wide(u"%.3s", unterminated), u"abc");
    const char bytes[2] = {'x', 'y'};
    EXPECT_EQ(Ours("%.*s", 2, bytes), "xy");
    // Cross-width precision never splits a character.
    EXPECT_EQ(Ours("%.4ls", u"a가b"), "a\xEA\xB0\x80");
    // With 3 bytes, 가 does not fit after 'a', so it is left out whole.
    EXPECT_EQ(Ours("%.3ls", u"a가b"), "a");
    // The emoji needs two UTF-16 units, more than precision 1 allows, so nothing is written.
    EXPECT_EQ(Wide(u"%.1hs", "\xF0\x9F\x98\x80"), u"");
}

TEST(Formatter, CharactersAndPointers)
{
    EXPECT_EQ(Wide(u"%c%hc%C%lc", u'가', 'b', 'c', u'd'), u"가bcd");
    EXPECT_EQ(Ours("%c%lc%C", 'a', u'가', u'b'), "a\xEA\xB0\x80" "b");
    EXPECT_EQ(Wide(u"[%3c][%-3c]", u'x', u'y'), u"[  x][y  ]");
    // 0xE9 is a UTF-8 lead byte with no continuation.
    EXPECT_EQ(Wide(u"%hc", 0xE9), u"\uFFFD");  // a lone high byte is no UTF-8
    std::u16string zero = Wide(u"a%cb", 0);
    // %c with 0 writes a real NUL that counts in the length, so the expected string is given
    // length 3.
    EXPECT_EQ(zero, std::u16string(u"a\0b", 3));
    // %p prints 16 zero-padded uppercase hex digits with no prefix.
    EXPECT_EQ(Wide(u"%p", reinterpret_cast<void*>(0xABCDEF)), u"0000000000ABCDEF");
    // The width in "%5%" is ignored and a single percent is printed.
    EXPECT_EQ(Ours("%%|%5%|"), "%|%|");
}

TEST(Formatter, WindowsLengthModifiers)
{
    EXPECT_EQ(Wide(u"%I64d %I64u %I64x", -5000000000LL, 18446744073709551615ULL, 0xFFFFFFFFFFLL),
              u"-5000000000 18446744073709551615 ffffffffff");
    EXPECT_EQ(Wide(u"%I32d %I32u", int32_t(-7), uint32_t(4000000000u)), u"-7 4000000000");
    EXPECT_EQ(Wide(u"%Id %Iu", ptrdiff_t(-9000000000LL), size_t(9000000000ULL)), u"-9000000000 9000000000");
    EXPECT_EQ(Ours("%I64d", 123LL), "123");
}

TEST(Formatter, BadSpecsAndNAreErrors)
{
    int sink = 0;
    // Extra arguments are passed so a wrongly accepted conversion still has something to read.
    const char* bad[] = {"%", "abc%", "%5", "%.3", "%-", "%y", "%hq", "%n", "%I6d"};
    for (const char* f : bad)
        EXPECT_EQ(Ours(f, &sink, 1), kError) << f;
    // sink stays 0, showing %n never writes through its pointer.
    EXPECT_EQ(sink, 0);
    EXPECT_EQ(Wide(u"%n", &sink), u"<error>");
    EXPECT_EQ(Wide(u"%가", 1), u"<error>");
    // A width of 2147483648 exceeds INT_MAX and is rejected.
    EXPECT_EQ(Wide(u"%2147483648d", 1), u"<error>");
}

TEST(Formatter, CapacityBoundsTheOutput)
{
    char16_t buffer[8];
    // Filling with '#' makes any write past the capacity visible.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(Capped(buffer, 5, u"%s", u"abcde"), 5);  // exactly the cap: no terminator
    EXPECT_EQ(std::u16string(buffer, 6), u"abcde#");
    EXPECT_EQ(Capped(buffer, 5, u"%s", u"abcdef"), -1);
    EXPECT_EQ(buffer[5], u'#');  // nothing past the cap
    EXPECT_EQ(Capped(buffer, 5, u"ab%d", 1), 3);
    // Building the string without a length relies on the terminator at index 3.
    EXPECT_EQ(std::u16string(buffer), u"ab1");  // terminated when there is room
    EXPECT_EQ(Capped(buffer, 0, u""), 0);
    // "1.0000000000" is 12 units, more than the 4 available.
    EXPECT_EQ(Capped(buffer, 4, u"%.10f", 1.0), -1);
    // %g drops trailing zeros, so even a huge precision yields "0.5", which fits in 4 units with
    // its terminator.
    EXPECT_EQ(Capped(buffer, 4, u"%.100000g", 0.5), 3);
    EXPECT_EQ(std::u16string(buffer, 3), u"0.5");
    // A precision or width of INT_MAX still parses, and the call returns -1 only because the
    // output exceeds 4 units.
    EXPECT_EQ(Capped(buffer, 4, u"%.2147483647f", 1.0), -1);
    EXPECT_EQ(Capped(buffer, 4, u"%2147483647d", 1), -1);
}
