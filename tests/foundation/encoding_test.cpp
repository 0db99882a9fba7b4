/*
 * Tests the text-encoding helpers: the system's own UTF-8 codec, which encodes each UTF-16 unit by
 * itself, code-page conversion in both directions, code-page guessing, BOM detection, Base64, HTML
 * escaping, and the trace sink with the scope timer. Byte texts are CNarrowText and UTF-16 texts
 * CWideText. The Utf8 functions and MultiByteToWide/WideToMultiByte measure when given a null
 * output and write otherwise. Tests that change the active code page hold an ActiveCodePage for
 * their span. Trace tests route g_TraceSink into a vector and, for timers, swap the clock through
 * SetClock, restoring both in TearDown.
 */
#include "foundation/encoding.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/arrays.h"
#include "foundation/clock.h"

namespace {

std::string Bytes(const CNarrowText& text) { return std::string(text.Get()); }

// Takes exactly n units, so an embedded or trailing zero can be compared too.
std::u16string Units(const char16_t* text, int n) { return std::u16string(text, static_cast<size_t>(n)); }

// Restores the default active code page after a test that sets one.
class ActiveCodePage {
public:
    // The destructor passes code page 0 to return to the default.
    explicit ActiveCodePage(int codePage) { SetActiveCodePage(codePage); }
    ~ActiveCodePage() { SetActiveCodePage(0); }
};

// ---- The system's UTF-8 codec ---------------------------------------------------------------

TEST(Utf8Encode, writesEachUnitByItself)
{
    struct Case {
        char16_t unit;
        std::string bytes;
    } cases[] = {
        {0x0000, ""},
        {0x0041, "A"},
        {0x00E9, "\xC3\xA9"},
        {0x07FF, "\xDF\xBF"},
        {0xAC00, "\xEA\xB0\x80"},
        {0xD83D, "\xED\xA0\xBD"},
        {0xFFFF, "\xEF\xBF\xBF"},
    };
    for (const Case& c : cases) {
        char out[4] = {};
        // A null buffer only measures. Unit 0 encodes to nothing, and a lone surrogate half gets
        // its own three-byte form rather than failing.
        EXPECT_EQ(Utf8Encode(nullptr, c.unit), static_cast<int>(c.bytes.size())) << std::hex << c.unit;
        int n = Utf8Encode(out, c.unit);
        EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.bytes) << std::hex << c.unit;
    }
}

TEST(SetUtf8FromWide, surrogatePairBecomesTwoThreeByteFormsAndDecodesBack)
{
    const char16_t pair[] = {0xD83D, 0xDE00, 0};
    CNarrowText text;
    // The pair is not joined into one four-byte form. Each half is encoded alone in three bytes,
    // and Utf8ToWide turns the two forms back into the same two units.
    EXPECT_EQ(text.SetUtf8FromWide(pair, -1, false), 6);
    EXPECT_EQ(Bytes(text), "\xED\xA0\xBD\xED\xB8\x80");

    char16_t back[8] = {};
    EXPECT_EQ(Utf8ToWide(nullptr, text.Get(), -1, false), 2);
    EXPECT_EQ(Utf8ToWide(back, text.Get(), -1, false), 2);
    EXPECT_EQ(Units(back, 3), Units(pair, 3));
}

TEST(SetUtf8FromWide, stopsAtCountOrZeroUnitAndSwapsBigEndianUnits)
{
    CNarrowText text;
    // A count of 4 takes "abc" and the é, which needs two bytes, giving 5.
    EXPECT_EQ(text.SetUtf8FromWide(u"abc\u00e9def", 4, false), 5);
    EXPECT_EQ(Bytes(text), "abc\xC3\xA9");

    const char16_t withNul[] = {u'a', u'b', 0, u'c', u'd', u'e', u'f', u'g'};
    // A zero unit ends the text even inside the given count.
    EXPECT_EQ(text.SetUtf8FromWide(withNul, 8, false), 2);
    EXPECT_EQ(Bytes(text), "ab");

    // U+AC00 and 'A' stored big-endian.
    const char16_t swapped[] = {0x00AC, 0x4100, 0};
    // With the last argument true each unit's two bytes are swapped before encoding.
    EXPECT_EQ(text.SetUtf8FromWide(swapped, 2, true), 4);
    EXPECT_EQ(Bytes(text), "\xEA\xB0\x80"
                           "A");

    // Empty input leaves the text on the empty text.
    EXPECT_EQ(text.SetUtf8FromWide(u"", -1, false), 0);
    EXPECT_TRUE(text.IsOnEmptyText());
}

TEST(SetUtf8FromWide, longMixedTextCrossesTheFastPathEdges)
{
    std::u16string wide;
    std::string expected;
    // Each round adds seven ASCII units and one three-byte unit, 2000 bytes in all, so ASCII runs
    // meet multi-byte units at many offsets.
    for (int i = 0; i < 200; ++i) {
        wide += u"abcdefg";
        expected += "abcdefg";
        wide += static_cast<char16_t>(0xAC00 + i);
        char bytes[3];
        expected.append(bytes, static_cast<size_t>(Utf8Encode(bytes, static_cast<char16_t>(0xAC00 + i))));
    }
    CNarrowText text;
    EXPECT_EQ(text.SetUtf8FromWide(wide.c_str(), -1, false), static_cast<int>(expected.size()));
    EXPECT_EQ(Bytes(text), expected);
}

TEST(Utf8ToWide, measuresAsciiUtf8AndMalformedInput)
{
    struct Case {
        std::string bytes;
        bool lenient;
        int result;
    } cases[] = {
        {"AB", true, ~2},
        {"AB", false, ~2},
        {"", true, 0},
        {"\xC3\xA9", true, 1},
        {"\xC3\xA9", false, 1},
        {"\xC3\x41", false, kUtf8Malformed},
        {"\xC3\x41", true, kUtf8Malformed},              // one malformed, no well-formed
        {"\xEA\xB0\x80\xC3\x41", true, 3},               // as many well-formed as malformed
        {"\xEA\xB0\x80\xC3\x41", false, kUtf8Malformed},
        {"\xF0\x9F\x98\x80", true, 2},                   // a pair
        {"\xC0\x80", false, 1},                          // overlong forms are not rejected
        {"\xF8\x88\x80\x80\x80", false, 1},              // 5-byte form: low 16 bits
        {"\xE0\xA0", false, kUtf8Malformed},             // ends inside a sequence
        {"\xFE", false, kUtf8Malformed},
    };
    // Measuring returns ~n (the bitwise complement, -3 for "AB") when every byte is ASCII, 0 for
    // empty input, and the unit count otherwise. Strict mode gives kUtf8Malformed on any bad
    // sequence. Lenient mode accepts the input only when well-formed sequences are at least as
    // many as malformed ones.
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8ToWide(nullptr, c.bytes.data(), static_cast<int>(c.bytes.size()), c.lenient), c.result)
            << "bytes " << testing::PrintToString(c.bytes) << " lenient " << c.lenient;
    }
}

TEST(Utf8ToWide, decodesFourByteFormToSurrogatePair)
{
    char16_t out[4] = {};
    // A four-byte form becomes a high and a low surrogate, and the output is zero-terminated, as
    // the third unit checked shows.
    EXPECT_EQ(Utf8ToWide(out, "\xF0\x9F\x98\x80", -1, false), 2);
    EXPECT_EQ(Units(out, 3), (std::u16string{0xD83D, 0xDE00, 0}));
    // The largest code point, and a 4-byte form beyond it keeps the old low-16-bit rule.
    EXPECT_EQ(Utf8ToWide(out, "\xF4\x8F\xBF\xBF", -1, false), 2);
    EXPECT_EQ(Units(out, 2), (std::u16string{0xDBFF, 0xDFFF}));
    EXPECT_EQ(Utf8ToWide(out, "\xF4\x90\x80\x80", -1, false), 1);
    EXPECT_EQ(out[0], 0x0000);
}

TEST(Utf8ToWide, lenientKeepsMalformedBytesStrictStops)
{
    char16_t out[16] = {};
    // In lenient mode a byte that starts no valid sequence becomes the unit of the same value,
    // 0xC3 here, and decoding goes on with the next byte.
    EXPECT_EQ(Utf8ToWide(out, "\xC3\x41", -1, true), 2);
    EXPECT_EQ(Units(out, 3), (std::u16string{0x00C3, 0x0041, 0}));

    // The lead and its good continuation byte become characters; decoding resumes at 'Z'.
    EXPECT_EQ(Utf8ToWide(out, "\xE4\xBA" "Z\x80", -1, true), 4);
    EXPECT_EQ(Units(out, 5), (std::u16string{0x00E4, 0x00BA, u'Z', 0x0080, 0}));

    // Strict mode writes the units decoded before the bad sequence and returns their count, 2,
    // followed by a terminator.
    EXPECT_EQ(Utf8ToWide(out, "\xC3\xA9" "A\xC3\x41", -1, false), 2);
    EXPECT_EQ(Units(out, 3), (std::u16string{0x00E9, u'A', 0}));
}

// Long texts are decoded in blocks; a stray byte at any position and alignment must come out
// the same as in short texts.
TEST(Utf8ToWide, longTextWithStrayByteAtEveryPositionDecodesLikeShortText)
{
    // The 150 units cycle through one-, two- and three-byte forms, a lone surrogate half and the
    // largest unit. The order shifts every three units, so the forms fall at varied byte
    // alignments.
    const char16_t kinds[] = {u'a', 0x00E9, 0xAC00, u' ', 0x0800, 0xD83D, 0x07FF, u'z', 0xFFFF};
    std::u16string units;
    for (int i = 0; i < 150; ++i)
        units += kinds[(i * 7 + i / 3) % 9];
    std::string bytes;
    std::vector<size_t> unitAt;  // byte offset of each unit
    for (char16_t u : units) {
        unitAt.push_back(bytes.size());
        char b[3];
        bytes.append(b, static_cast<size_t>(Utf8Encode(b, u)));
    }
    std::vector<char16_t> out(bytes.size() + 2);
    EXPECT_EQ(Utf8ToWide(out.data(), bytes.c_str(), -1, false), static_cast<int>(units.size()));
    EXPECT_EQ(Units(out.data(), static_cast<int>(units.size())), units);

    // A stray 0x80 goes before each unit in turn and at the very end. Lenient decoding must yield
    // it as unit 0x80 in the same place, strict measuring must fail, and strict writing must
    // return the k units before it.
    for (size_t k = 0; k <= units.size(); k += 1) {
        size_t at = k < units.size() ? unitAt[k] : bytes.size();
        std::string broken = bytes.substr(0, at) + '\x80' + bytes.substr(at);
        std::u16string lenient = units.substr(0, k) + char16_t(0x0080) + units.substr(k);
        int n = static_cast<int>(broken.size());
        ASSERT_EQ(Utf8ToWide(nullptr, broken.data(), n, true), static_cast<int>(lenient.size())) << k;
        ASSERT_EQ(Utf8ToWide(out.data(), broken.data(), n, true), static_cast<int>(lenient.size())) << k;
        ASSERT_EQ(Units(out.data(), static_cast<int>(lenient.size())), lenient) << k;
        ASSERT_EQ(Utf8ToWide(nullptr, broken.data(), n, false), kUtf8Malformed) << k;
        ASSERT_EQ(Utf8ToWide(out.data(), broken.data(), n, false), static_cast<int>(k)) << k;

        CWideText standard;
        // The standard decoder for code page 65001 must replace the stray byte with U+FFFD and, by
        // the expected text, keep the lone surrogate's three-byte form as that unit.
        standard.FromMultiByte(broken.data(), n, 65001);
        std::u16string replaced = units.substr(0, k) + char16_t(0xFFFD) + units.substr(k);
        ASSERT_EQ(std::u16string(standard.Get()), replaced) << k;
    }
}

TEST(DecodeTo, sizesBufferExactlyAndFallsBackToOneCharacterPerByte)
{
    struct Case {
        const char* bytes;
        std::u16string chars;
    } cases[] = {
        {"\x80\x81", {0x0080, 0x0081}},
        {"AB", {u'A', u'B'}},
        {"\xEA\xB0\x80x", {0xAC00, u'x'}},
        {"\xEA\xB0\x80\xC3\x41", {0xAC00, 0x00C3, u'A'}},
        {"", {}},
    };
    // DecodeTo replaces the buffer's old content and sizes it to exactly n units plus a
    // terminator, with no grow step. Bytes that decode neither strictly nor leniently, like 0x80
    // 0x81, fall back to one unit per byte of equal value. One malformed sequence beside one good
    // one decodes leniently.
    for (const Case& c : cases) {
        CNarrowText text(c.bytes);
        CWideCharBuffer buffer;
        buffer.Grow(7);  // old content goes
        int n = text.DecodeTo(buffer);
        EXPECT_EQ(n, static_cast<int>(c.chars.size())) << c.bytes;
        ASSERT_EQ(buffer.GetCount(), n + 1) << c.bytes;
        EXPECT_EQ(buffer.GetGrowStep(), 0);
        EXPECT_EQ(buffer.GetCapacity(), n + 1);
        EXPECT_EQ(Units(buffer.GetData(), n + 1), c.chars + char16_t(0)) << c.bytes;
    }
}

// ---- Code pages -----------------------------------------------------------------------------

TEST(GetFallbackCodePage, usesKoreanWhenActiveIsUtf8)
{
    {
        // With UTF-8 active the fallback is code page 949; any other active page is its own
        // fallback.
        ActiveCodePage acp(65001);
        EXPECT_EQ(GetActiveCodePage(), 65001);
        EXPECT_EQ(GetFallbackCodePage(), 949);
    }
    {
        ActiveCodePage acp(1252);
        EXPECT_EQ(GetFallbackCodePage(), 1252);
    }
}

TEST(ToUtf8, guessesUtf8ElseFallbackCodePage)
{
    // Code page 0 means guess: bytes that are valid UTF-8 are kept, and other bytes are converted
    // from the fallback page, 949 here.
    ActiveCodePage acp(949);
    CNarrowText text;
    EXPECT_EQ(text.ToUtf8(0, "\xB0\xA1", -1), 3);
    EXPECT_EQ(Bytes(text), "\xEA\xB0\x80");

    EXPECT_EQ(text.ToUtf8(0, "\xEA\xB0\x80!", 4), 4);  // valid UTF-8 is taken as it is
    EXPECT_EQ(Bytes(text), "\xEA\xB0\x80!");

    // Input without any byte above 0x7F is copied as it is, up to the count.
    EXPECT_EQ(text.ToUtf8(949, "plain", 3), 3);  // no high byte: assigned
    EXPECT_EQ(Bytes(text), "pla");

    EXPECT_EQ(text.ToUtf8(65001, "\xB0\xA1", 2), 2);  // UTF-8 named: bytes kept
    EXPECT_EQ(Bytes(text), "\xB0\xA1");

    // The text's own bytes.
    EXPECT_EQ(text.ToUtf8(0), 3);
    EXPECT_EQ(Bytes(text), "\xEA\xB0\x80");

    CNarrowText latin("caf\xE9");
    EXPECT_EQ(latin.ToUtf8(1252), 5);
    EXPECT_EQ(Bytes(latin), "caf\xC3\xA9");

    // An unknown code page leaves the text empty and returns 0.
    EXPECT_EQ(text.ToUtf8(12345, "\xB0\xA1", 2), 0);  // unknown code page: nothing
    EXPECT_TRUE(text.IsEmpty());
}

TEST(FromMultiByte, decodesCodePagesAndReplacesBadBytes)
{
    struct Case {
        int codePage;
        std::string bytes;
        std::u16string chars;
    } cases[] = {
        {949, "\xB0\xA1" "A", {0xAC00, u'A'}},
        {949, "\xB0", {0xFFFD}},                        // lead byte at the end
        {949, "\xA1 x\xB0\xA1", {0xFFFD, u' ', u'x', 0xAC00}},  // bad trail: only the lead goes
        {949, "\x80z", {0xFFFD, u'z'}},
        // A pair without a character is one U+FFFD and the text stays in step: the user-defined
        // rows C9 and FE, a gap of the extended rows; an ASCII byte after a lead is kept.
        {949, "\xC9\xA1\xB0\xA1", {0xFFFD, 0xAC00}},
        {949, "\xFE\xFE\xB0\xA1" "a", {0xFFFD, 0xAC00, u'a'}},
        {949, "\xC7\x81\xB0\xA1", {0xFFFD, 0xAC00}},
        {949, "\xC9" "A\xB0\xA1", {0xFFFD, u'A', 0xAC00}},
        {51949, "\xC9\xA1\xB0\xA1", {0xFFFD, 0xAC00}},
        {936, "\xFE\xA1\xC4\xE3", {0xFFFD, 0x4F60}},
        {950, "\xFE\xA1\xA7\xDA", {0xFFFD, 0x6211}},
        {932, "\x85\x80\x82\xA0", {0xFFFD, 0x3042}},
        {1361, "\xD8\xA1\x88\x61", {0xFFFD, 0xAC00}},
        {20936, "\xAA\xA1\xC4\xE3", {0xFFFD, 0x4F60}},
        {51949, "\xB0\xA1", {0xAC00}},
        {1252, "\x80\xE9", {0x20AC, 0x00E9}},
        {437, "\x82", {0x00E9}},
        {932, "\x82\xA0", {0x3042}},
        {936, "\xC4\xE3", {0x4F60}},
        {950, "\xA7\xDA", {0x6211}},
        {65001, "\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
        {65001, "\xED\xA0\xBD\xED\xB8\x80", {0xD83D, 0xDE00}},  // the system's own pair form
        {65001, "a\xFF" "b\xE2\x82", {u'a', 0xFFFD, u'b', 0xFFFD}},
        {65001, "\xC0\x80", {0xFFFD, 0xFFFD}},
        {1200, std::string("A\0\0\xAC", 4), {u'A', 0xAC00}},
        {1201, std::string("\0A\xAC\0", 4), {u'A', 0xAC00}},
        {50220, "\x1B$B0!\x1B(BA", {0x4E9C, u'A'}},
        {54936, "\x81\x30\x81\x30" "a\xFF" "b", {0x0080, u'a', 0xFFFD, u'b'}},
    };
    // Invalid bytes become U+FFFD. A lead byte at the end, or with a bad trail byte, costs only
    // the lead, so a following ASCII or lead byte decodes normally. A well-formed pair with no
    // assigned character becomes one U+FFFD, and a sequence cut off by the end is one U+FFFD.
    // Measuring with MultiByteToWide must give the same unit count. Unlike Utf8ToWide, the 65001
    // decoder turns the overlong C0 80 into two replacements.
    for (const Case& c : cases) {
        CWideText text;
        text.FromMultiByte(c.bytes.data(), static_cast<int>(c.bytes.size()), c.codePage);
        EXPECT_EQ(std::u16string(text.Get()), c.chars) << c.codePage << " " << testing::PrintToString(c.bytes);
        EXPECT_EQ(MultiByteToWide(c.codePage, c.bytes.data(), static_cast<int>(c.bytes.size()), nullptr, 0),
                  static_cast<int>(c.chars.size()))
            << c.codePage;
    }
}

TEST(FromMultiByte, guessesAndEmptiesOnNothing)
{
    ActiveCodePage acp(949);
    CWideText text;
    // Code page 0 guesses as ToUtf8 does: valid UTF-8 first, else the fallback page 949.
    text.FromMultiByte("\xEA\xB0\x80", -1, 0);
    EXPECT_EQ(std::u16string(text.Get()), u"\uAC00");
    text.FromMultiByte("\xB0\xA1", -1, 0);
    EXPECT_EQ(std::u16string(text.Get()), u"\uAC00");

    // An unknown code page, empty input or a null pointer each leave the text on the empty text
    // and drop what it held, even when a count of 5 comes with the null.
    text.FromMultiByte("\xB0\xA1", 2, 12345);  // unknown code page
    EXPECT_TRUE(text.IsOnEmptyText());
    text = u"old";
    text.AssignMultiByte("", -1, 949);
    EXPECT_TRUE(text.IsOnEmptyText());
    text = u"old";
    text.AssignMultiByte(nullptr, 5, 949);
    EXPECT_TRUE(text.IsOnEmptyText());
}

TEST(FromWide, encodesCodePagesAndWritesQuestionMarkForUnmappable)
{
    struct Case {
        int codePage;
        std::u16string chars;
        std::string bytes;
    } cases[] = {
        {949, {0xAC00, u'A'}, "\xB0\xA1" "A"},
        {949, {0x0E01, u'x'}, "?x"},               // Thai is not in the Korean code page
        {949, {0xD83D, 0xDE00, u'x'}, "?x"},        // one '?' for a whole pair
        {1252, {0x20AC, 0xAC00}, "\x80?"},
        {37, {u'A', 0xAC00}, "\xC1\x6F"},           // EBCDIC: its own question mark
        {65001, {0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        {65001, {0xD83D, u'a'}, "\xEF\xBF\xBD" "a"},
        {1201, {u'A', 0xAC00}, std::string("\0A\xAC\0", 4)},
        {50220, {0x4E9C, 0xAC00, u'A'}, "\x1B$B0!\x1B(B?A"},
        {50220, {0x4E9C}, "\x1B$B0!\x1B(B"},         // shifts back at the end
    };
    // Each case is measured with a null output, then written into a buffer of exactly that size. A
    // character the page cannot hold becomes one question mark, and a surrogate pair counts as one
    // character. For code page 37 that mark is the byte 0x6F; for 65001 a lone high surrogate
    // becomes the three-byte form of U+FFFD.
    for (const Case& c : cases) {
        int n = WideToMultiByte(c.codePage, c.chars.data(), static_cast<int>(c.chars.size()), nullptr, 0);
        EXPECT_EQ(n, static_cast<int>(c.bytes.size())) << c.codePage;
        std::string out(static_cast<size_t>(n), '\0');
        EXPECT_EQ(WideToMultiByte(c.codePage, c.chars.data(), static_cast<int>(c.chars.size()), out.data(), n), n);
        EXPECT_EQ(out, c.bytes) << c.codePage;
    }
    EXPECT_EQ(WideToMultiByte(949, u"\uAC00\uAC00", 2, nullptr, 0), 4);
    char small[3];
    // A buffer one byte short of the measured 4 makes the call return 0.
    EXPECT_EQ(WideToMultiByte(949, u"\uAC00\uAC00", 2, small, 3), 0);  // too small

    CNarrowText text;
    text.FromWide(u"\uAC00\uB098", -1, 949);
    EXPECT_EQ(Bytes(text), "\xB0\xA1\xB3\xAA");
    // Empty input and an unknown code page both leave the narrow text on the empty text.
    text.AssignWide(u"", -1, 949);
    EXPECT_TRUE(text.IsOnEmptyText());
    text.FromWide(u"abc", 3, 12345);
    EXPECT_TRUE(text.IsOnEmptyText());
}

TEST(CodePage949, everyHangulSyllableRoundTrips)
{
    std::u16string all;
    // All 11172 syllables from U+AC00 to U+D7A3; the loop ends because U+D7A4 still fits in
    // char16_t. Each must take two bytes and decode back unchanged.
    for (char16_t c = 0xAC00; c <= 0xD7A3; ++c)
        all += c;
    CNarrowText bytes;
    bytes.FromWide(all.c_str(), static_cast<int>(all.size()), 949);
    EXPECT_EQ(bytes.GetLength(), static_cast<int>(2 * all.size()));
    CWideText back;
    back.FromMultiByte(bytes.Get(), -1, 949);
    EXPECT_EQ(std::u16string(back.Get()), all);
}

TEST(BytesToBstr, convertsWithTheGuessIntoLengthPrefixedText)
{
    ActiveCodePage acp(949);
    // Code page 0 guesses as ToUtf8 does. The result is a length-prefixed string whose BstrLen
    // counts units, not bytes.
    BSTR fromUtf8 = BytesToBstr("\xEA\xB0\x80z", -1, 0);
    ASSERT_NE(fromUtf8, nullptr);
    EXPECT_EQ(BstrLen(fromUtf8), 2);
    EXPECT_EQ(std::u16string(fromUtf8), u"\uAC00z");
    BstrFree(fromUtf8);

    BSTR fromAnsi = BytesToBstr("\xB0\xA1\xB0\xA1", 4, 0);
    ASSERT_NE(fromAnsi, nullptr);
    EXPECT_EQ(std::u16string(fromAnsi), u"\uAC00\uAC00");
    BstrFree(fromAnsi);

    // Null input still yields an allocated empty string with a zero terminator, and BstrFree
    // accepts null.
    BSTR empty = BytesToBstr(nullptr, 0, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(BstrLen(empty), 0);
    EXPECT_EQ(empty[0], 0);
    BstrFree(empty);
    BstrFree(nullptr);
}

// ---- Byte-order marks, Base64, HTML ---------------------------------------------------------

TEST(DetectBom, recognisesTheThreeMarks)
{
    struct Case {
        std::string bytes;
        int result;
    } cases[] = {
        {"\xEF\xBB\xBF", 3}, {"\xEF\xBB\xBFx", 3}, {"\xEF\xBB", 0}, {"\xFE\xFF", 1},
        {"\xFF\xFE", 2},     {"\xFF", 0},          {"ab", 0},        {"", 0},
    };
    // Returns 3 for the three-byte UTF-8 mark, 1 for FE FF, 2 for FF FE, and 0 for anything
    // shorter or different. A null pointer gives 0 whatever the length.
    for (const Case& c : cases)
        EXPECT_EQ(DetectBom(c.bytes.data(), static_cast<int>(c.bytes.size())), c.result)
            << testing::PrintToString(c.bytes);
    EXPECT_EQ(DetectBom(nullptr, 3), 0);
}

TEST(Base64Encode, padsAndReportsLength)
{
    struct Case {
        std::string bytes;
        const char* text;
    } cases[] = {
        {"abc", "YWJj"},
        {"ab", "YWI="},
        {"a", "YQ=="},
        {"abcd", "YWJjZA=="},
        {"\xFB\xFF", "+/8="},
        {std::string("\0\0\0", 3), "AAAA"},
    };
    // Every three input bytes become four characters, and a final one or two bytes are padded with
    // '=' to four. The length out-parameter gets the character count, and the result is released
    // with MemFree.
    for (const Case& c : cases) {
        int length = -1;
        char* text = Base64Encode(c.bytes.data(), static_cast<int>(c.bytes.size()), &length);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(length, static_cast<int>(std::strlen(c.text)));
        MemFree(text);
    }
    int length = -1;
    // Zero input bytes give no buffer but still set the length to 0.
    EXPECT_EQ(Base64Encode("x", 0, &length), nullptr);
    EXPECT_EQ(length, 0);
}

TEST(HtmlEscape, returnsInputWhenNothingNeedsEscaping)
{
    CWideText out(u"untouched");
    const char16_t* plain = u"plain \u00e9 text";
    // When nothing needs escaping the input pointer itself is returned and out is left as it was.
    // Tab, CR and LF are not escaped.
    EXPECT_EQ(HtmlEscape(out, plain), plain);
    const char16_t* tab = u"\t\r\n";
    EXPECT_EQ(HtmlEscape(out, tab), tab);
    EXPECT_EQ(std::u16string(out.Get()), u"untouched");
}

TEST(HtmlEscape, escapesMarkupAndControlCharactersWithSemicolon)
{
    CWideText out;
    const char16_t* input = u"<a title=\"x\">&'\x01\x1f\t";
    // Otherwise the escaped text is built in out and its buffer is returned. Other control
    // characters become decimal references such as &#1;.
    const char16_t* result = HtmlEscape(out, input);
    EXPECT_EQ(result, out.Get());
    EXPECT_EQ(std::u16string(result), u"&lt;a title=&quot;x&quot;&gt;&amp;&#39;&#1;&#31;\t");

    // The out text may hold the input itself.
    out = u"a<b";
    EXPECT_EQ(std::u16string(HtmlEscape(out, out.Get())), u"a&lt;b");
}

// ---- Trace lines and timing scopes ----------------------------------------------------------

std::vector<std::u16string> g_traced;
// Sink that records every traced line, so tests can check them in order.
void CollectTrace(const char16_t* line) { g_traced.emplace_back(line); }

class TraceFixture : public testing::Test {
protected:
    // Saves the current sink and installs the collector; TearDown puts the saved one back so later
    // tests keep their sink.
    void SetUp() override
    {
        g_traced.clear();
        m_oldSink = g_TraceSink;
        g_TraceSink = CollectTrace;
    }
    void TearDown() override { g_TraceSink = m_oldSink; }

private:
    TraceSinkFn m_oldSink = nullptr;
};

class FakeClock final : public IClock {
public:
    // Only the monotonic time drives the scope timer, and tests advance now directly, starting
    // from 1000.
    uint64_t MonotonicMs() const override { return now; }
    int64_t WallUtcMs() const override { return 0; }
    int32_t LocalOffsetSeconds(int64_t) const override { return 0; }
    uint64_t now = 1000;
};

class ScopeTimerTest : public TraceFixture {
protected:
    void SetUp() override
    {
        TraceFixture::SetUp();
        // SetClock returns the clock it replaces, which is kept for TearDown. TearDown restores
        // the clock before the sink, the reverse of SetUp.
        m_oldClock = SetClock(&m_clock);
    }
    void TearDown() override
    {
        SetClock(m_oldClock);
        TraceFixture::TearDown();
    }
    FakeClock m_clock;

private:
    IClock* m_oldClock = nullptr;
};

using TraceFormatTest = TraceFixture;

TEST_F(TraceFormatTest, handsFormattedLineToSink)
{
    // Returns the formatted length, 5 for "n=42\n". A 20481-character argument makes it return a
    // negative value, yet it still hands an empty line to the sink, so two lines arrive.
    EXPECT_EQ(TraceFormat(u"%s=%d\n", u"n", 42), 5);
    std::u16string huge(20481, u'x');
    EXPECT_LT(TraceFormat(u"%s", huge.c_str()), 0);
    ASSERT_EQ(g_traced.size(), 2u);
    EXPECT_EQ(g_traced[0], u"n=42\n");
    EXPECT_EQ(g_traced[1], u"");
}

TEST_F(ScopeTimerTest, reportsOnlyScopesOfAtLeastOneMillisecond)
{
    { CScopeTimer quick(u"quick"); }
    // A scope with no clock advance lasts under one millisecond and traces nothing.
    EXPECT_TRUE(g_traced.empty());

    {
        CScopeTimer slow(u"slow");
        m_clock.now += 5;
    }
    ASSERT_EQ(g_traced.size(), 1u);
    // Reported on destruction as "Time(name): ms" with a newline.
    EXPECT_EQ(g_traced[0], u"Time(slow): 5\n");

    {
        // kDisabled suppresses the report even for 5 ms.
        CScopeTimer disabled(u"off", CScopeTimer::kDisabled);
        m_clock.now += 5;
    }
    EXPECT_EQ(g_traced.size(), 1u);
}

TEST_F(ScopeTimerTest, reportsOnceAndLosesOneTickAcrossWrap)
{
    // The clock runs from 0xFFFFFFFE to 0x100000003. The expected 4 matches (0xFFFFFFFF -
    // 0xFFFFFFFE) + 3, one less than the 5 ms the clock moved, and the report goes out once
    // although Stop ran before destruction.
    m_clock.now = 0xFFFFFFFEull;
    {
        CScopeTimer timer(u"wrap");
        m_clock.now = 0x100000003ull;
        timer.Stop();
        EXPECT_EQ(timer.GetElapsed(), 4u);
    }
    ASSERT_EQ(g_traced.size(), 1u);
    EXPECT_EQ(g_traced[0], u"Time(wrap): 4\n");
}

TEST_F(ScopeTimerTest, standardOutputFlagPrintsWithoutTrace)
{
    testing::internal::CaptureStdout();
    {
        // kToStdout alone prints to standard output and skips the trace sink. With kToTrace as
        // well, both get the line.
        CScopeTimer timer(u"out", CScopeTimer::kToStdout);
        m_clock.now += 12;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Time(out): 12\n");
    EXPECT_TRUE(g_traced.empty());

    testing::internal::CaptureStdout();
    {
        CScopeTimer timer(u"both", CScopeTimer::kToStdout | CScopeTimer::kToTrace);
        m_clock.now += 3;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Time(both): 3\n");
    ASSERT_EQ(g_traced.size(), 1u);
}

}  // namespace
