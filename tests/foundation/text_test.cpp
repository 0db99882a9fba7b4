#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "foundation/text.h"

namespace {

// Makes a std::u16string from a possibly null pointer, showing null as <null> so a null result
// fails the comparison rather than crashing.
std::u16string S(const char16_t* s) { return s ? std::u16string(s) : std::u16string(u"<null>"); }

const unsigned char kTable[] = "5\tcount %d of %s\n6\tplain\n";
const CResourceEntry kEntries[] = {{u"KO", u"STRINGS", kTable, sizeof(kTable) - 1, 0}};
const CResourceModule kModule = {"text-test", kEntries, 1};

// Stands in for a window: alive drives IsWindow and setCalls counts SetText calls, so tests can
// tell whether text was written.
class FakeWindow final : public IWindowText {
public:
    bool alive = true;
    std::u16string text;
    int setCalls = 0;

    bool IsWindow() const override { return alive; }
    int GetTextLength() const override { return int(text.size()); }
    int GetText(char16_t* buffer, int maxChars) const override
    {
        int n = std::min<int>(int(text.size()), maxChars - 1);
        text.copy(buffer, size_t(n));
        buffer[n] = 0;
        return n;
    }
    void SetText(const char16_t* value) override
    {
        text = value;
        ++setCalls;
    }
};

}  // namespace

TEST(WideText, EmptyTextsShareTheOneEmptyBuffer)
{
    CWideText fromNull(nullptr);
    CWideText fromEmpty(u"");
    CWideText copy(fromEmpty);
    CNarrowText narrow("");
    EXPECT_TRUE(fromNull.IsOnEmptyText());
    EXPECT_TRUE(fromEmpty.IsOnEmptyText());
    EXPECT_TRUE(copy.IsOnEmptyText());
    EXPECT_TRUE(narrow.IsOnEmptyText());
    EXPECT_EQ(static_cast<const void*>(narrow.Get()), static_cast<const void*>(g_EmptyText));
    EXPECT_EQ(sizeof(CWideText), sizeof(void*));
    EXPECT_EQ(sizeof(CNarrowText), sizeof(void*));

    CWideText other;
    other.CopyConstruct(nullptr);
    EXPECT_TRUE(other.IsOnEmptyText());
    CWideText source(u"abc");
    other.CopyConstruct(&source);
    EXPECT_EQ(S(other), u"abc");
    EXPECT_NE(other.Get(), source.Get());
}

TEST(WideText, AssignOfNothingEmptiesAndAppendOfNothingKeeps)
{
    // For all three ways of giving nothing, Assign drops to the shared empty buffer while Append
    // keeps the same buffer pointer.
    for (int variant = 0; variant < 3; ++variant) {
        CWideText t(u"abc");
        if (variant == 0)
            t.Assign(nullptr);
        else if (variant == 1)
            t.Assign(u"");
        else
            t.Assign(u"xyz", 0);
        EXPECT_TRUE(t.IsOnEmptyText()) << variant;

        CWideText u(u"abc");
        const char16_t* before = u.Get();
        if (variant == 0)
            u.Append(nullptr);
        else if (variant == 1)
            u.Append(u"");
        else
            u.Append(u"xyz", 0);
        EXPECT_EQ(u.Get(), before) << variant;
        EXPECT_EQ(S(u), u"abc");
    }
    CNarrowText n("abc");
    n.Assign("", -1);
    EXPECT_TRUE(n.IsOnEmptyText());
    n.Append(nullptr);
    EXPECT_TRUE(n.IsOnEmptyText());
}

TEST(WideText, CountedCopiesStopAtTheCountOrTheTerminator)
{
    CWideText t;
    t.InitFrom(u"abcdef", 3);
    EXPECT_EQ(S(t), u"abc");
    t.Assign(u"xy", 10);  // a count past the source's end reads no further than its terminator
    EXPECT_EQ(S(t), u"xy");
    t.Append(u"123456", 2);
    EXPECT_EQ(S(t), u"xy12");
    CNarrowText n;
    n.Assign("hello", 4);
    n.Append(" world", -1);
    EXPECT_EQ(std::string(n), "hell world");
}

TEST(WideText, AssignAndAppendFromTheOwnBuffer)
{
    CWideText t(u"0123456789");
    // The argument points into the very buffer that must grow, yet the result is the original text
    // twice.
    t.Append(t.Get());
    EXPECT_EQ(S(t), u"01234567890123456789");
    t.Assign(t.Get() + 15);
    EXPECT_EQ(S(t), u"56789");
    const CWideText& same = t;
    t = same;
    EXPECT_EQ(S(t), u"56789");
    t.Assign(t.Get(), 2);
    EXPECT_EQ(S(t), u"56");
}

TEST(TextAllocation, AppendRounding_growsInSizeClasses)
{
    struct Case {
        int a, expected;
    };
    // Sizes 64, 256, 1024 and 4096 stay exact; one more jumps to one and a half times that: 65
    // gives 96, 4097 gives 6144.
    const Case cases[] = {{1, 8},       {63, 64},     {64, 64},     {65, 96},     {255, 256},
                          {256, 256},   {257, 384},   {1023, 1024}, {1024, 1024}, {1025, 1536},
                          {4095, 4096}, {4096, 4096}, {4097, 6144}};
    for (const Case& c : cases)
        EXPECT_EQ(AppendAllocationSize(c.a), c.expected) << c.a;

    // Appending 1 to 63 characters needs 65 and takes the 96 class, well above an exact fit.
    CWideText t(std::u16string(63, u'x').c_str());
    t.Append(u"y");
    EXPECT_EQ(t.GetLength(), 64);
    // At least, not equal: the allocator may give more than asked.
    EXPECT_GE(malloc_usable_size(t.GetRaw()), 96 * sizeof(char16_t));
    CNarrowText n(std::string(63, 'x').c_str());
    n.Append("y");
    EXPECT_GE(malloc_usable_size(n.GetRaw()), 96u);
}

TEST(WideText, GetBufferAndReleaseBuffer)
{
    CWideText t;
    // GetBuffer leaves the shared empty buffer straight away so the caller never writes into it,
    // but the length stays 0 until ReleaseBuffer sets it.
    char16_t* b = t.GetBuffer(10);
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(t.IsOnEmptyText());
    EXPECT_EQ(t.GetLength(), 0);
    b[0] = u'h';
    b[1] = u'i';
    t.ReleaseBuffer(2);
    EXPECT_EQ(S(t), u"hi");
    EXPECT_EQ(t.GetBuffer(1), t.Get());  // long enough already: unchanged
    t.GetBuffer(20);
    EXPECT_EQ(S(t), u"hi");  // existing characters stay
    t.ReleaseBuffer(-1, true);
    EXPECT_EQ(S(t), u"hi");
    // The flag decides whether an empty result goes back to the shared buffer: false keeps the
    // owned block, true returns to the shared one.
    t.ReleaseBuffer(0, false);
    EXPECT_FALSE(t.IsOnEmptyText());  // an owned empty string is a valid state
    EXPECT_TRUE(t.IsEmpty());
    t.ReleaseBuffer(0, true);
    EXPECT_TRUE(t.IsOnEmptyText());
    t.ReleaseBuffer(0, false);  // never writes into the shared buffer
    EXPECT_TRUE(t.IsOnEmptyText());
}

TEST(WideText, FormatScratchBoundary_20480SucceedsAnd20481FailsUnchanged)
{
    // Output of exactly kFormatScratchChars characters is accepted and one more is rejected, for
    // both text widths.
    std::u16string exact(size_t(kFormatScratchChars), u'a');
    std::u16string over(size_t(kFormatScratchChars) + 1, u'b');
    CWideText t(u"before");
    EXPECT_EQ(t.Format(u"%s", exact.c_str()), kFormatScratchChars);
    EXPECT_EQ(t.GetLength(), kFormatScratchChars);
    // A rejected format returns a negative count and leaves the previous text whole, not
    // truncated.
    EXPECT_LT(t.Format(u"%s", over.c_str()), 0);
    EXPECT_EQ(t.GetLength(), kFormatScratchChars);
    EXPECT_EQ(t.Get()[0], u'a');
    EXPECT_LT(t.Format(u"%q"), 0);
    EXPECT_EQ(t.GetLength(), kFormatScratchChars);

    std::string narrowExact(size_t(kFormatScratchChars), 'a');
    std::string narrowOver(size_t(kFormatScratchChars) + 1, 'a');
    CNarrowText n("keep");
    EXPECT_LT(n.Format("%s", narrowOver.c_str()), 0);
    EXPECT_EQ(std::string(n), "keep");
    EXPECT_EQ(n.Format("%s", narrowExact.c_str()), kFormatScratchChars);
    EXPECT_EQ(n.GetLength(), kFormatScratchChars);
}

TEST(WideText, FormatFamily)
{
    CWideText t(u"old");
    EXPECT_EQ(t.Format(u"%d-%s", 42, t.Get()), 6);  // its own text as an argument
    EXPECT_EQ(S(t), u"42-old");
    // AppendFormat returns only the units it added, 3 for /ff, not the new total length.
    EXPECT_EQ(t.AppendFormat(u"/%x", 255), 3);
    EXPECT_EQ(S(t), u"42-old/ff");
    // An empty result returns to the shared empty buffer, and AppendFormat then works from there.
    EXPECT_EQ(t.Format(u""), 0);
    EXPECT_TRUE(t.IsOnEmptyText());
    t.AppendFormat(u"%c", u'z');
    EXPECT_EQ(S(t), u"z");
}

TEST(TextHelpers, FormatBoundedHonoursTheTerminatorFlag)
{
    char16_t b[6];
    std::fill(std::begin(b), std::end(b), u'#');
    // With the terminator flag on, n = 5 fits four characters plus the terminator.
    EXPECT_EQ(FormatBounded(b, 5, true, u"%s", u"abcd"), 4);
    EXPECT_EQ(S(b), u"abcd");
    // Five characters plus a terminator exceed n, so the call fails and leaves an empty string at
    // the start.
    EXPECT_LT(FormatBounded(b, 5, true, u"%s", u"abcde"), 0);
    EXPECT_EQ(b[0], 0);
    std::fill(std::begin(b), std::end(b), u'#');
    EXPECT_EQ(FormatBounded(b, 5, false, u"%s", u"abcde"), 5);  // fills all n, no terminator
    EXPECT_EQ(std::u16string(b, 6), u"abcde#");
    // The flag only drops the terminator when output fills all n; shorter output is still
    // terminated.
    EXPECT_EQ(FormatBounded(b, 5, false, u"ab"), 2);
    EXPECT_EQ(S(b), u"ab");
}

TEST(WideText, LoadStringFromTheStringTable)
{
    CWideText t;
    EXPECT_EQ(t.LoadString(&kModule, 6), 5);
    EXPECT_EQ(S(t), u"plain");
    EXPECT_EQ(t.LoadString(&kModule, 99), 0);  // missing: empty string in the kept buffer
    EXPECT_TRUE(t.IsEmpty());
    EXPECT_FALSE(t.IsOnEmptyText());

    CWideText main;
    EXPECT_EQ(main.LoadString(nullptr, 4335), 9);
    EXPECT_EQ(S(main), u"보고서 보관 폴더");

    CWideText a(u"<");
    // Unlike AppendFormat, AppendLoadString returns the full new length, 6 for <plain, and a
    // missing id leaves the text and that total unchanged.
    EXPECT_EQ(a.AppendLoadString(&kModule, 6), 6);
    EXPECT_EQ(S(a), u"<plain");
    EXPECT_EQ(a.AppendLoadString(&kModule, 99), 6);

    CWideText f(u"x");
    EXPECT_EQ(f.FormatResource(&kModule, 5, 3, u"nine"), 15);
    EXPECT_EQ(S(f), u"count 3 of nine");
    // A missing id empties the text onto the shared buffer, whereas LoadString kept its own empty
    // buffer.
    EXPECT_EQ(f.FormatResource(&kModule, 99, 3), 0);
    EXPECT_TRUE(f.IsOnEmptyText());
}

TEST(WideText, FormatVersionStyles)
{
    struct Case {
        uint32_t v;
        int style;
        const char16_t* expected;
    };
    // Style 1 writes the top byte, a dot and the second byte, then appends the third and fourth
    // bytes, undotted, only when nonzero: 0x01000005 gives 1.0 then 5, so 1.05; a last byte of
    // 0x0A or 0x0B shows as a or b. Styles 0 and 2 print four dotted decimal bytes.
    const Case cases[] = {{0x01020300, 1, u"1.23"},      {0x01000005, 1, u"1.05"},
                          {0x01020304, 0, u"1.2.3.4"},   {0x01020304, 1, u"1.234"},
                          {0x0102030A, 1, u"1.23a"},     {0x0100000B, 1, u"1.0b"},
                          {0x01020000, 1, u"1.2"},       {0x01000000, 1, u"1.0"},
                          {0x01000300, 1, u"1.03"},      {0xFF0A0B0C, 2, u"255.10.11.12"}};
    for (const Case& c : cases) {
        CWideText t;
        t.FormatVersion(c.v, c.style);
        EXPECT_EQ(S(t), c.expected) << std::hex << c.v << " style " << c.style;
    }
}

TEST(WideText, SpliceAndInsertAt)
{
    CWideText t(u"abef");
    // Splice shifts the tail right to open a gap of the given size at the index and returns a
    // pointer to it for the caller to fill.
    char16_t* gap = t.Splice(2, 2);
    ASSERT_NE(gap, nullptr);
    gap[0] = u'c';
    gap[1] = u'd';
    EXPECT_EQ(S(t), u"abcdef");
    EXPECT_EQ(t.Splice(7, 1), nullptr);  // past the end
    EXPECT_EQ(S(t), u"abcdef");
    // A negative index inserts at the end; the return value is the number of units inserted.
    EXPECT_EQ(t.InsertAt(-1, u"gh"), 2);
    EXPECT_EQ(t.InsertAt(0, u"xyz", 1), 1);
    EXPECT_EQ(S(t), u"xabcdefgh");
    // The two units are taken from the text as it was, so x and a go in at index 3, giving
    // xabxacdefgh.
    EXPECT_EQ(t.InsertAt(3, t.Get(), 2), 2);  // from its own buffer
    EXPECT_EQ(S(t), u"xabxacdefgh");
    EXPECT_EQ(t.InsertAt(0, nullptr), 0);

    CWideText e;
    EXPECT_EQ(e.InsertAt(0, u"new"), 3);
    EXPECT_EQ(S(e), u"new");
    CNarrowText n("ad");
    char* ngap = n.Splice(1, 2);
    ASSERT_NE(ngap, nullptr);
    ngap[0] = 'b';
    ngap[1] = 'c';
    EXPECT_EQ(std::string(n), "abcd");
}

TEST(WideText, ReplaceCollapsesDotSegmentsInOnePass)
{
    CWideText t(u"a/././b");
    // A match made of text before and after a replacement is found in the same call: a/././b
    // becomes a/./b and then a/b, counting 2.
    EXPECT_EQ(t.Replace(u"/./", u"/"), 2);
    EXPECT_EQ(S(t), u"a/b");

    struct Case {
        const char16_t* text;
        const char16_t* pattern;
        const char16_t* replacement;
        int start, count;
        const char16_t* expected;
    };
    // Replacement text is not rescanned, so aaa gives 3 ba's, but removing ab from aabb joins a
    // new ab that goes too.
    const Case cases[] = {
        {u"one two one", u"one", u"three", 0, 2, u"three two three"},  // grows
        {u"aXbXc", u"X", u"", 0, 2, u"abc"},                            // shrinks
        {u"aabb", u"ab", u"", 0, 2, u""},                               // removal refolds
        {u"x.x.x", u".", u"..", 2, 1, u"x.x..x"},                       // from a start index
        {u"abc", u"b", u"z", 10, 0, u"abc"},                            // start past the end
        {u"line\nnext\n", u"\n", u"\r\n", 0, 2, u"line\r\nnext\r\n"},   // ends in the pattern
        {u"aaa", u"a", u"ba", 0, 3, u"bababa"},
        {u"abc", u"", u"x", 0, 0, u"abc"},  // empty pattern: nothing to find
    };
    for (const Case& c : cases) {
        CWideText r(c.text);
        EXPECT_EQ(r.Replace(c.pattern, c.replacement, c.start), c.count) << S(c.text).size();
        EXPECT_EQ(S(r), c.expected);
    }

    CNarrowText n("a/././b/./c");
    EXPECT_EQ(n.Replace("/./", "/"), 3);
    EXPECT_EQ(std::string(n), "a/b/c");
    CNarrowText lines("a\nb");
    EXPECT_EQ(lines.Replace("\n", "\r\n"), 1);
    EXPECT_EQ(std::string(lines), "a\r\nb");
}

TEST(WideText, ReplaceCharFromAPosition)
{
    CWideText t(u"a.b.c.d");
    // With start 3 the dot at index 3 stays and only the one at index 5 changes, so the count is
    // 1.
    EXPECT_EQ(t.ReplaceChar(u'.', u'_', 3), 1);
    EXPECT_EQ(S(t), u"a.b.c_d");
    CWideText w(u"a.b.c.d");
    EXPECT_EQ(w.ReplaceChar(u'.', u'_'), 3);
    EXPECT_EQ(S(w), u"a_b_c_d");
    EXPECT_EQ(w.ReplaceChar(u'_', u'.', 7), 0);   // at the terminator
    EXPECT_EQ(w.ReplaceChar(u'_', u'.', 100), 0);  // past it
    EXPECT_EQ(S(w), u"a_b_c_d");
    CWideText e;
    EXPECT_EQ(e.ReplaceChar(u'a', u'b'), 0);
}

TEST(WideText, TrimsAndBlankOnlyTextsReturnToTheEmptyBuffer)
{
    CWideText t(u"  \t ");
    t.TrimLeft();
    EXPECT_TRUE(t.IsOnEmptyText());
    CWideText r(u" \t");
    r.TrimRight();
    EXPECT_TRUE(r.IsOnEmptyText());

    CWideText both(u" \tab c\t ");
    both.TrimLeft();
    EXPECT_EQ(S(both), u"ab c\t ");
    both.TrimRight();
    EXPECT_EQ(S(both), u"ab c");

    char16_t buffer[] = u"\t x y  ";
    // TrimBlanksInPlace moves nothing: it returns a pointer past the leading blanks and ends the
    // text by writing a terminator into the caller's buffer.
    char16_t* start = TrimBlanksInPlace(buffer);
    EXPECT_EQ(S(start), u"x y");
    EXPECT_EQ(start, buffer + 2);
}

TEST(WideText, SearchesAndDigitTests)
{
    CWideText path(u"C:\\dir/sub\\file.txt");
    EXPECT_EQ(path.ReverseFindOneOf(u"\\/"), 10);
    EXPECT_EQ(path.ReverseFindOneOf(u"?"), -1);
    EXPECT_TRUE(CWideText(u"0123456789").IsDigits());
    EXPECT_TRUE(CWideText().IsDigits());
    EXPECT_FALSE(CWideText(u"12a").IsDigits());
    EXPECT_FALSE(CWideText(u"-1").IsDigits());
}

TEST(TextCompare, NullSortsFirstAndUnitsCompareUnsigned)
{
    const char16_t* empty = u"";
    // Null sorts before even the empty string, and the results are exactly -1, 0 or 1, not
    // arbitrary signed values.
    EXPECT_EQ(CompareWide(nullptr, empty), -1);
    EXPECT_EQ(CompareWide(empty, nullptr), 1);
    EXPECT_EQ(CompareWide(empty, empty), 0);
    EXPECT_EQ(CompareWide(nullptr, nullptr), 0);
    EXPECT_EQ(CompareWide(u"abc", u"abd"), -1);
    EXPECT_EQ(CompareWide(u"abc", u"ab"), 1);
    EXPECT_EQ(CompareWide(u"\uFFFF", u"a"), 1);
    EXPECT_EQ(CompareWideEx(u"x", u"x"), 0);
    EXPECT_EQ(CompareNarrow("\xC3", "a"), 1);  // bytes compare unsigned
    EXPECT_EQ(CompareNarrow(nullptr, ""), -1);
    EXPECT_EQ(CompareNarrowEx("b", "a"), 1);
    CWideText t(u"same");
    EXPECT_EQ(t.Compare(t.Get()), 0);
    EXPECT_EQ(t.Compare(u"samf"), -1);
    EXPECT_EQ(WideLength(u"four"), 4);
    EXPECT_EQ(WideLength(nullptr), 0);
}

TEST(TextCompare, NoCaseFoldsLettersWithoutTheLocale)
{
    CWideText t(u"Hello ÄÖÜ ΣΑΣ ПРИВЕТ Ĳ Ǆ");
    // Folding covers accented Latin, Greek, Cyrillic and the single-unit ligature and digraph
    // letters, not just ASCII.
    EXPECT_EQ(t.CompareNoCase(u"hello äöü σασ привет ĳ ǆ"), 0);
    EXPECT_EQ(t.CompareNoCase(u"hello"), 1);
    EXPECT_EQ(CompareWideNoCase(u"ABC", u"abd"), -1);
    EXPECT_EQ(CompareWideNoCase(u"[", u"a"), -1);  // '[' lies below 'a' once 'A' folds up
    EXPECT_EQ(CompareWideNoCase(nullptr, u""), -1);
    EXPECT_EQ(t.CompareNoCaseN(u"HELLO WORLD", 6), 0);
    // Six units match; at the seventh Ä meets W and folds to a higher value, so the result is 1.
    EXPECT_EQ(t.CompareNoCaseN(u"HELLO WORLD", 7), 1);
    EXPECT_EQ(CompareWideNoCaseN(u"ab", u"AB", 10), 0);
    EXPECT_EQ(CompareWideNoCase(u"ＡＢＣ", u"ａｂｃ"), 0);
    EXPECT_NE(CompareWideNoCase(u"가", u"각"), 0);
}

TEST(TextHelpers, CopiesAndNulToSpace)
{
    char16_t buffer[] = u"..abc";
    CopyWide(buffer, buffer + 2);  // left shift inside one buffer
    EXPECT_EQ(S(buffer), u"abc");
    CopyWide(buffer, nullptr);
    CopyWide(nullptr, buffer);
    EXPECT_EQ(S(buffer), u"abc");

    char16_t dest[8] = u"#######";
    // When the source ends within the count, its terminator is copied and the returned pointer
    // stops on it, with no padding after.
    char16_t* end = CopyWideN(dest, u"ab", 5);
    EXPECT_EQ(end, dest + 2);
    EXPECT_EQ(S(dest), u"ab");
    end = CopyWideN(dest, u"wxyz", 3);
    EXPECT_EQ(end, dest + 3);
    EXPECT_EQ(std::u16string(dest, 4), u"wxy#");  // no terminator added

    char bytes[] = {'a', 0, 'b', 0, 'c'};
    // Each zero byte within the given length becomes a space, and the return value counts them.
    EXPECT_EQ(NulToSpace(bytes, 5), 2);
    EXPECT_EQ(std::string(bytes, 5), "a b c");
    char narrow[] = "xyz";
    CopyNarrow(narrow, "q");
    EXPECT_EQ(std::string(narrow), "q");
}

TEST(WindowText, LoadAndApplyTouchOnlyChangedWindows)
{
    FakeWindow window;
    window.text = u"title";
    CWideText t(u"stale");
    EXPECT_TRUE(t.LoadWindowText(&window));
    EXPECT_EQ(S(t), u"title");

    window.text.clear();
    // An empty window text still succeeds and lands on the shared empty buffer.
    EXPECT_TRUE(t.LoadWindowText(&window));
    EXPECT_TRUE(t.IsOnEmptyText());

    window.alive = false;
    t = u"x";
    EXPECT_FALSE(t.LoadWindowText(&window));
    EXPECT_TRUE(t.IsOnEmptyText());
    EXPECT_FALSE(t.LoadWindowText(nullptr));

    window.alive = true;
    window.text = u"same";
    CWideText same(u"same");
    // ApplyToWindow compares first and calls SetText only when the window's text differs.
    same.ApplyToWindow(&window);
    EXPECT_EQ(window.setCalls, 0);
    CWideText changed(u"changed");
    changed.ApplyToWindow(&window);
    EXPECT_EQ(window.setCalls, 1);
    EXPECT_EQ(window.text, u"changed");
}

TEST(NarrowText, CopiesAndMoves)
{
    CNarrowText a("text");
    CNarrowText b(&a);
    CNarrowText c(a);
    EXPECT_NE(b.Get(), a.Get());
    EXPECT_EQ(std::string(c), "text");
    CNarrowText d(std::move(c));
    // Moving leaves the source on the shared empty buffer, for both classes.
    EXPECT_TRUE(c.IsOnEmptyText());
    EXPECT_EQ(std::string(d), "text");
    d = a;
    EXPECT_EQ(std::string(d), "text");
    CWideText w(u"w");
    CWideText moved(std::move(w));
    EXPECT_TRUE(w.IsOnEmptyText());
    EXPECT_EQ(S(moved), u"w");
}
