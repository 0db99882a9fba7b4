// The source view on the real editing component: its set-up read back from the editor (modes,
// lexer, colours, fonts, margins), text in UTF-8 with characters beyond the basic plane, and
// the read-only modes of SetText against real key presses.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QTest>

#include <Qsci/qsciscintillabase.h>

#include "controls/sourceview.h"
#include "support/event_wait.h"

namespace {

using Sci = QsciScintillaBase;

// The html flag selects the HTML set-up and digits the line-number margin; a failed Create is
// recorded, but the view is still returned.
std::unique_ptr<CWndSCINTILLA> MakeView(bool html, int digits)
{
    auto view = std::make_unique<CWndSCINTILLA>();
    EXPECT_TRUE(view->Create(nullptr, RECT{0, 0, 600, 400}, 59650, html, digits));
    return view;
}

std::string StyleFont(const CWndSCINTILLA& view, int style)
{
    // Zero-filled so that the font name read back is always terminated.
    char buffer[128] = {};
    view.Call(Sci::SCI_STYLEGETFONT, style, reinterpret_cast<intptr_t>(buffer));
    return buffer;
}

std::string Property(const CWndSCINTILLA& view, const char* name)
{
    char buffer[64] = {};
    // The property key goes in wparam as a pointer and its value is written into the 64-byte
    // buffer.
    view.Call(Sci::SCI_GETPROPERTY, reinterpret_cast<uintptr_t>(name), reinterpret_cast<intptr_t>(buffer));
    return buffer;
}

std::string RawText(const CWndSCINTILLA& view)
{
    const long length = view.Call(Sci::SCI_GETLENGTH);
    std::string bytes(size_t(length) + 1, '\0');
    // SCI_GETTEXT takes the buffer size including the terminator, so length + 1 is passed and the
    // terminator is then dropped.
    view.Call(Sci::SCI_GETTEXT, uintptr_t(length + 1), reinterpret_cast<intptr_t>(bytes.data()));
    bytes.resize(size_t(length));
    return bytes;
}

std::u16string Wide(const CWideText& text) { return std::u16string(text.Get()); }

TEST(SourceView, HtmlModeSetUpReadsBackFromTheEditor)
{
    auto view = MakeView(true, 6);
    // 65001 is the UTF-8 code page; wrap mode 2 is the wrap at any character that
    // LongLinesWrapAtAnyCharacter relies on.
    EXPECT_EQ(view->Call(Sci::SCI_GETCODEPAGE), 65001);
    EXPECT_EQ(view->Call(Sci::SCI_GETWRAPMODE), 2);
    EXPECT_EQ(view->Call(Sci::SCI_GETTABWIDTH), 4);
    EXPECT_EQ(view->Call(Sci::SCI_GETREADONLY), 1);
    EXPECT_EQ(view->Call(Sci::SCI_GETLEXER), 4);
    EXPECT_EQ(Property(*view, "fold.html"), "1");
    EXPECT_EQ(Property(*view, "fold.hypertext.comment"), "1");

    struct Case {
        int style;
        long fore, back;
        bool bold, eolFilled;
        const char* font;
    };
    // Colours are stored as 0xBBGGRR; a null font means the face is not checked. eolFilled styles
    // carry their background to the end of the line.
    const Case cases[] = {
        {32, 0x000000, 0xFFFFFF, false, false, "Verdana"},
        {0, 0x000000, 0xFFFFFF, false, false, "Times New Roman"},
        {1, 0x800000, 0xFFFFFF, false, false, "Verdana"},
        {4, 0x0000FF, 0xFFFFFF, false, false, nullptr},
        {9, 0x008080, 0xFFFFFF, false, false, nullptr},
        {15, 0x004F4F, 0x00FFFF, false, false, nullptr},
        {72, 0x008000, 0xF0CAA6, false, true, "Comic Sans MS"},
        {74, 0x800000, 0xF0CAA6, true, true, "Georgia"},
        {77, 0x000000, 0xFF7F7F, false, true, "Georgia"},
        {82, 0x008000, 0x00FFFF, false, true, "Comic Sans MS"},
        {84, 0x800000, 0x00FFFF, true, true, "Georgia"},
        {87, 0x000000, 0x7FCFCF, false, true, "Georgia"},
        {45, 0x808000, 0xF0FBFF, false, true, "Lucida Sans Unicode"},
        {51, 0x000000, 0x7FDFDF, false, true, "Verdana"},
        {62, 0x800000, 0x7FDFDF, false, true, "Lucida Sans Unicode"},
        {66, 0x000000, 0x5FAF00, false, true, "Verdana"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("style " + std::to_string(c.style));
        EXPECT_EQ(view->Call(Sci::SCI_STYLEGETFORE, c.style), c.fore);
        EXPECT_EQ(view->Call(Sci::SCI_STYLEGETBACK, c.style), c.back);
        EXPECT_EQ(view->Call(Sci::SCI_STYLEGETBOLD, c.style) != 0, c.bold);
        EXPECT_EQ(view->Call(Sci::SCI_STYLEGETEOLFILLED, c.style) != 0, c.eolFilled);
        if (c.font) {
            EXPECT_EQ(StyleFont(*view, c.style), c.font);
        }
    }
    // The default style is 11 points in HTML mode and 9 in plain mode.
    EXPECT_EQ(view->Call(Sci::SCI_STYLEGETSIZE, 32), 11);
}

TEST(SourceView, HtmlLexerStylesTagsAndScripts)
{
    auto view = MakeView(true, 6);
    view->SetText(u"<div class=\"x\">t</div><script>var a;</script>", -1, 1);
    // Offset 1 falls inside "div" and offset 5 inside "class".
    EXPECT_EQ(view->Call(Sci::SCI_GETSTYLEAT, 1), 1);   // known tag
    EXPECT_EQ(view->Call(Sci::SCI_GETSTYLEAT, 5), 3);   // known attribute
    // "var" inside the script block is a JavaScript keyword.
    const std::string raw = RawText(*view);
    // Style positions are byte offsets, so "var" is looked for in the raw UTF-8 rather than in the
    // UTF-16 source.
    const long var = long(raw.find("var"));
    EXPECT_EQ(view->Call(Sci::SCI_GETSTYLEAT, var), 47);
}

TEST(SourceView, PlainModeHasNoLexerAndTheSmallKoreanFont)
{
    auto view = MakeView(false, 0);
    EXPECT_EQ(view->Call(Sci::SCI_GETLEXER), 1);
    EXPECT_EQ(view->Call(Sci::SCI_STYLEGETSIZE, 32), 9);
    EXPECT_EQ(view->Call(Sci::SCI_STYLEGETSIZE, 5), 9);
    // The face name is compared as UTF-8 bytes.
    EXPECT_EQ(StyleFont(*view, 32), "돋움");
    // Zero digits leave no line-number margin at all.
    EXPECT_EQ(view->Call(Sci::SCI_GETMARGINWIDTHN, 0), 0);
    EXPECT_EQ(view->Call(Sci::SCI_GETREADONLY), 1);
}

TEST(SourceView, LineNumberMarginIsAsWideAsTheDigitSample)
{
    struct Case {
        int digits;
        const char* sample;
    };
    // The sample is an underscore followed by digits - 1 nines, at most nine of them, so 14 digits
    // are measured like 10.
    const Case cases[] = {{6, "_99999"}, {1, "_"}, {14, "_999999999"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.digits);
        auto view = MakeView(true, c.digits);
        // The expected width is measured by the editor itself in the line-number style, so the
        // test holds for any font.
        const long expected = view->Call(Sci::SCI_TEXTWIDTH, kSciStyleLineNumber, reinterpret_cast<intptr_t>(c.sample));
        EXPECT_GT(expected, 0);
        EXPECT_EQ(view->Call(Sci::SCI_GETMARGINWIDTHN, 0), expected);
        EXPECT_EQ(view->Call(Sci::SCI_GETMARGINTYPEN, 0), Sci::SC_MARGIN_NUMBER);
        EXPECT_EQ(view->Call(Sci::SCI_GETMARGINWIDTHN, 1), 0);
        EXPECT_EQ(view->Call(Sci::SCI_GETMARGINWIDTHN, 2), 0);
    }
}

TEST(SourceView, HangulAndEmojiArriveAsStandardUtf8)
{
    auto view = MakeView(true, 6);
    const char16_t* text = u"<p>한글 소스 😀 끝</p>";
    view->SetText(text, -1, 1);
    // The emoji's surrogate pair arrives as one four-byte UTF-8 sequence, not as two three-byte
    // halves.
    EXPECT_EQ(RawText(*view), "<p>\xED\x95\x9C\xEA\xB8\x80 \xEC\x86\x8C\xEC\x8A\xA4 \xF0\x9F\x98\x80 "
                              "\xEB\x81\x9D</p>");
    EXPECT_EQ(Wide(view->GetText()), std::u16string(text));

    // A length counts UTF-16 units; the emoji's pair stays whole when the cut is after it.
    view->SetText(text, 11, 1);
    EXPECT_EQ(Wide(view->GetText()), u"<p>한글 소스 😀");
}

TEST(SourceView, LongLinesWrapAtAnyCharacter)
{
    auto view = MakeView(true, 6);
    view->show();
    // One line of 2,000 letters without a blank: only wrapping at any character can break it.
    const std::u16string line(2000, u'x');
    view->SetText(line.c_str(), -1, 1);
    EXPECT_EQ(view->Call(Sci::SCI_GETLINECOUNT), 1);
    // The editor wraps in its idle time.
    EXPECT_TRUE(KstWaitUntil([&] { return view->Call(Sci::SCI_WRAPCOUNT, 0) > 1; }, 10000));
}

TEST(SourceView, ReadOnlyModesAgainstTyping)
{
    struct Case {
        const char* name;
        int before;  // -1 editable, 1 read-only before the call
        int mode;
        bool editable;
    };
    const Case cases[] = {
        {"mode 1 locks", -1, 1, false},
        {"mode -1 unlocks", 1, -1, true},
        {"mode 0 keeps read-only", 1, 0, false},
        {"mode 0 keeps editable", -1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = MakeView(true, 6);
        // The first call sets the starting lock and the second applies the mode: 1 locks, -1
        // unlocks, and 0 keeps whatever was there.
        view->SetText(u"start", -1, c.before);
        view->SetText(u"abc", -1, c.mode);
        // Puts the caret at the end of "abc" so that real key presses would append "xy" unless the
        // view is read-only.
        view->Call(Sci::SCI_GOTOPOS, 3);
        QTest::keyClicks(view->GetEditor(), QStringLiteral("xy"));
        EXPECT_EQ(Wide(view->GetText()), c.editable ? u"abcxy" : u"abc");
        EXPECT_EQ(view->Call(Sci::SCI_GETREADONLY) != 0, !c.editable);
    }
}

}  // namespace
