// A work view's parts without windows: address history, typed addresses, stored page source,
// drop-down texts and the composed check-script run.
#include <gtest/gtest.h>

#include <QString>
#include <string>

#include "foundation/urlcheck.h"
#include "mainwindow/workviewparts.h"

namespace {

// Copies the wide text into a standard string so gtest can compare and print it.
std::u16string S(const CWideText& text) { return text.Get(); }

CWideText Address(int i)
{
    CWideText text;
    text.Format(u"http://example.com/%d", i);
    return text;
}

// Uses the same check as the live address box, so typed text goes through the same rules here.
int LiveBoxCheck(CWideText& address) { return CheckWebAddress(address, true, 2, true, false); }

}  // namespace

TEST(UrlHistory, AlwaysHoldsExactly25EntriesMostRecentFirst)
{
    CUrlHistory history;
    // The history always reports its fixed number of slots. CountUsed counts only filled ones, 0
    // while new.
    EXPECT_EQ(history.GetCount(), kWvUrlHistorySize);
    EXPECT_EQ(history.CountUsed(), 0);
    // Adding 26 addresses fills all 25 slots and pushes out address 1. Slot 0 then holds 26 and
    // slot 24 holds 2.
    for (int i = 1; i <= 26; ++i)
        EXPECT_TRUE(history.Add(Address(i)));
    EXPECT_EQ(history.GetCount(), 25);
    EXPECT_EQ(history.CountUsed(), 25);
    EXPECT_EQ(S(history.GetAt(0)), S(Address(26)));
    EXPECT_EQ(S(history.GetAt(24)), S(Address(2))) << "the 26th address dropped the oldest";
}

TEST(UrlHistory, ExistingAddressMovesToTheFrontWithoutDuplicate)
{
    CUrlHistory history;
    history.Add(u"http://a.example/");
    history.Add(u"https://b.example/");
    history.Add(u"http://c.example/");
    // Re-adding b moves it from slot 1 to the front and shifts c and a back, still three entries.
    EXPECT_TRUE(history.Add(u"https://b.example/"));
    EXPECT_EQ(history.CountUsed(), 3);
    EXPECT_EQ(S(history.GetAt(0)), u"https://b.example/");
    EXPECT_EQ(S(history.GetAt(1)), u"http://c.example/");
    EXPECT_EQ(S(history.GetAt(2)), u"http://a.example/");
    // Exact comparison: another letter case is another entry.
    history.Add(u"HTTP://A.example/");
    EXPECT_EQ(history.CountUsed(), 4);
    EXPECT_EQ(history.GetCount(), 25);
}

TEST(UrlHistory, OnlyHttpAndHttpsAddressesAreKept)
{
    CUrlHistory history;
    // None of these has an http or https scheme, including the empty text and one that merely
    // starts with http. Null is refused as well.
    for (const char16_t* text : {u"about:blank", u"ftp://x.example/", u"", u"httpx://y", u"file:///tmp/a"})
        EXPECT_FALSE(history.Add(text));
    EXPECT_FALSE(history.Add(nullptr));
    // Scheme case does not matter: an upper-case https address is kept.
    EXPECT_TRUE(history.Add(u"HTTPS://Z.example/"));
    EXPECT_EQ(history.CountUsed(), 1);
}

TEST(TypedAddress, GoesThroughTheAddressCheckOfTheLiveBox)
{
    struct Case {
        const char16_t* typed;
        ETypedAddress what;
        const char16_t* loaded;
    } cases[] = {
        {u"  http://Example.com/a/./b#frag  ", ETypedAddress::Load, u"http://example.com/a/b"},
        {u"example.com/x", ETypedAddress::Load, u"http://example.com/x"},
        {u"about:blank", ETypedAddress::Load, u"about:blank"},
        {u"ABOUT:Blank ", ETypedAddress::Load, u"ABOUT:Blank"},
        {u"ftp://example.com/", ETypedAddress::NotWeb, nullptr},
        {u"http://user:pw@example.com/", ETypedAddress::Malformed, nullptr},
        {u"http://example.com:99999/", ETypedAddress::Malformed, nullptr},
        // An empty text has no scheme to check.
        {u"   ", ETypedAddress::NotWeb, nullptr},
    };
    for (const Case& c : cases) {
        CWideText text(c.typed);
        const ETypedAddress what = PrepareTypedAddress(text, LiveBoxCheck);
        EXPECT_EQ(what, c.what) << "typed: " << QString::fromUtf16(c.typed).toStdString();
        if (c.loaded) {
            EXPECT_EQ(S(text), std::u16string(c.loaded));
        }
    }
}

TEST(TypedAddress, AboutAddressesSkipTheCheck_andAnEmptyMalformedTextShowsNothing)
{
    // Counts calls to the check: an about address never reaches it, while an http address reaches
    // it once.
    int checks = 0;
    CWideText text(u"about:blank");
    PrepareTypedAddress(text, [&](CWideText&) { return ++checks, 1; });
    EXPECT_EQ(checks, 0);
    text = u"http://example.com/";
    PrepareTypedAddress(text, [&](CWideText&) { return ++checks, 0; });
    EXPECT_EQ(checks, 1);
    text = u" ";
    // For a blank or malformed text, the result follows the check's return value: 2 on a blank
    // text gives Nothing, and 3 on x gives Malformed.
    EXPECT_EQ(PrepareTypedAddress(text, [](CWideText&) { return 2; }), ETypedAddress::Nothing);
    text = u"x";
    EXPECT_EQ(PrepareTypedAddress(text, [](CWideText&) { return 3; }), ETypedAddress::Malformed);
}

TEST(StoredSource, LineEndsBecomeCrLfBehindADot)
{
    // Output always begins with a dot. Every CR LF, lone LF and lone CR becomes CR LF, so CR CR LF
    // LF yields three pairs and an empty input yields only the dot.
    struct Case {
        std::u16string in;
        std::u16string out;
    } cases[] = {
        {u"", u"."},
        {u"a\r\nb", u".a\r\nb"},
        {u"a\nb\rc", u".a\r\nb\r\nc"},
        {u"\n\r", u".\r\n\r\n"},
        {u"\r\r\n\n", u".\r\n\r\n\r\n"},
        {u"x\r", u".x\r\n"},
    };
    for (const Case& c : cases) {
        CWideText out;
        MakeStoredSource(c.in.data(), int(c.in.size()), out);
        EXPECT_EQ(S(out), c.out);
    }
}

TEST(DropDownText, SavedPageItemsShowNumberAddressAndName)
{
    // Numbers are padded to two digits and wider numbers are kept whole. The bracketed name is
    // left out when it is empty or null.
    EXPECT_EQ(S(FormatSavedPageItem(3, u"http://a.example/", u"Home")), u"[03] http://a.example/ [Home]");
    EXPECT_EQ(S(FormatSavedPageItem(12, u"http://a.example/", u"")), u"[12] http://a.example/");
    EXPECT_EQ(S(FormatSavedPageItem(125, u"http://a.example/", nullptr)), u"[125] http://a.example/");
}

TEST(CheckRun, ComposesScriptAndCallLine)
{
    const unsigned char script[] = {0xEF, 0xBB, 0xBF, 'v', 'a', 'r', ' ', 'x', ';'};
    // The output is two newlines, the script, two newlines and the call line. The call line
    // carries the name, the number, the quoted parameter and the number again as a string. The
    // three leading bytes come out as three spaces.
    const std::string text = ComposeCheckRun(script, sizeof script, "PreCheck", 7, u"");
    EXPECT_EQ(text, "\n\n   var x;\n\nNewKSA_Do1st(this, this.document, 'PreCheck', 7, '', '7');");
}

TEST(CheckRun, ParameterIsQuotedForAScriptString)
{
    const unsigned char script[] = {'s', ';'};
    // The largest 32-bit unsigned value is printed in full in both places. Quote, backslash, LF,
    // CR and U+2028 are escaped, while the Hangul syllable and the surrogate-pair emoji pass
    // through as UTF-8 bytes.
    const std::string text = ComposeCheckRun(script, sizeof script, "Tr&data-XSPath", 4294967295u,
                                             u"a'b\\c\nd\re\u2028\uD55C\U0001F600");
    EXPECT_EQ(text,
              "\n\ns;\n\nNewKSA_Do1st(this, this.document, 'Tr&data-XSPath', 4294967295, "
              "'a\\'b\\\\c\\nd\\re\\u2028\xED\x95\x9C\xF0\x9F\x98\x80', '4294967295');");
}

TEST(CheckRun, TheProgramCarriesTheCheckScript)
{
    size_t size = 0;
    // Only the script's presence and a lower bound on its size are checked, not its content.
    const unsigned char* script = CheckScriptBytes(&size);
    ASSERT_NE(script, nullptr);
    EXPECT_GT(size, 1000u);
}
