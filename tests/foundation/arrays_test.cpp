/*
 * Exercises the foundation containers (pointer vector, char and byte buffers, heap array, text
 * arrays and name/value pair arrays) and the text tokenizer, Split/Join and the wide text scanner.
 * Each test checks counts, capacities, data pointers and contents after each call. The helpers at
 * the top turn a container into a std::vector so gtest can compare and print whole contents at
 * once. Table-driven cases run under SCOPED_TRACE and pin down edge cases: indexes at or past the
 * end, zero and negative sizes, quote and escape rules, terminators and integer overflow.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/arrays.h"

namespace {

// Null becomes the marker "<null>" so that a failing comparison prints something readable instead
// of building a string from a null pointer.
std::u16string Str(const char16_t* s)
{
    return s != nullptr ? std::u16string(s) : std::u16string(u"<null>");
}

// Copies the characters of every element in order, which lets a whole CTextArray be compared with
// one EXPECT_EQ.
std::vector<std::u16string> Texts(const CTextArray& array)
{
    std::vector<std::u16string> out;
    for (const CWideText& t : array)
        out.emplace_back(t.Get());
    return out;
}

// Reads each slot back as an integer, indexing up to GetCount, the counterpart of AddInt.
std::vector<intptr_t> Ints(const CPtrVector& v)
{
    std::vector<intptr_t> out;
    for (int i = 0; i < v.GetCount(); ++i)
        out.push_back(v.GetInt(i));
    return out;
}

// Builds the integers 0 to n - 1. The first AddInt allocates with the default grow step, so every
// vector made here starts with capacity 101, as the removal cases below expect.
CPtrVector Numbers(int n)
{
    CPtrVector v;
    for (int i = 0; i < n; ++i)
        v.AddInt(i);
    return v;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Growth and removal

TEST(GrowArray, Grow_addsGrowStepOnEveryReallocation)
{
    // The default grow step is 100, and each reallocation adds it to the count needed. Grow(1) on
    // an empty vector gives 1 + 100 = 101.
    CPtrVector v;
    EXPECT_EQ(v.GetGrowStep(), 100);
    ASSERT_NE(v.Grow(1), nullptr);
    EXPECT_EQ(v.GetCapacity(), 101);
    // The block address is kept so the test can show that filling the spare slots never
    // reallocates.
    void* const block = v.GetData();
    for (int i = 1; i < 101; ++i)
        v.AddInt(i);
    EXPECT_EQ(v.GetCapacity(), 101);
    EXPECT_EQ(v.GetData(), block);
    // 102 elements no longer fit in 101, so the new capacity is 102 + 100 = 202.
    v.AddInt(101);  // the 102nd element
    EXPECT_EQ(v.GetCount(), 102);
    EXPECT_EQ(v.GetCapacity(), 202);
}

TEST(GrowArray, GrowStepZero_allocatesExactly)
{
    // With a grow step of 0, capacity is exactly what was asked for: 3, then 3 + 2 = 5.
    CWideCharBuffer b(0);
    b.Grow(3);
    EXPECT_EQ(b.GetCapacity(), 3);
    b.Grow(2);
    EXPECT_EQ(b.GetCapacity(), 5);
}

TEST(GrowArray, NegativeGrow_changesNothing)
{
    CPtrVector v = Numbers(2);
    // A negative size yields null and leaves the count at 2.
    EXPECT_EQ(v.Grow(-1), nullptr);
    EXPECT_EQ(v.GetCount(), 2);
}

TEST(GrowArray, RemoveLast_freesBlockAndNextGrowAllocatesAgain)
{
    // Removing the only element releases the block (null data, capacity 0) but keeps the grow
    // step, so the next Grow(1) again reaches 101.
    CPtrVector v = Numbers(1);
    EXPECT_EQ(v.RemoveAt(0, 1), 1);
    EXPECT_EQ(v.GetData(), nullptr);
    EXPECT_EQ(v.GetCount(), 0);
    EXPECT_EQ(v.GetCapacity(), 0);
    EXPECT_EQ(v.GetGrowStep(), 100);
    ASSERT_NE(v.Grow(1), nullptr);
    EXPECT_EQ(v.GetCapacity(), 101);
}

TEST(GrowArray, RemoveAt_clampsRangeAndRejectsBadArguments)
{
    struct Case {
        int index;
        int n;
        int removed;
        std::vector<intptr_t> left;
    };
    // Each row is index, n, the count reported removed and what is left of 0..4. A range past the
    // end is cut to what exists: index 3 with n 10 removes 3 and 4 and reports 2. An index equal
    // to the count, a negative index, and a zero or negative n remove nothing and report 0.
    const Case cases[] = {
        {1, 2, 2, {0, 3, 4}},
        {3, 10, 2, {0, 1, 2}},  // range past the end: only what exists
        {4, 1, 1, {0, 1, 2, 3}},
        {5, 1, 0, {0, 1, 2, 3, 4}},
        {-1, 2, 0, {0, 1, 2, 3, 4}},
        {0, 0, 0, {0, 1, 2, 3, 4}},
        {2, -3, 0, {0, 1, 2, 3, 4}},
        {0, 5, 5, {}},
        {0, 1000, 5, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " n " << c.n);
        CPtrVector v = Numbers(5);
        EXPECT_EQ(v.RemoveAt(c.index, c.n), c.removed);
        EXPECT_EQ(Ints(v), c.left);
        // Emptying the vector frees its block. A partial removal keeps the capacity of 101.
        if (c.left.empty()) {
            EXPECT_EQ(v.GetData(), nullptr);
            EXPECT_EQ(v.GetCapacity(), 0);
        } else {
            EXPECT_EQ(v.GetCapacity(), 101);  // removal never shrinks a block
        }
    }
}

TEST(PtrVector, InsertSlots_opensGapAndMovesTail)
{
    CPtrVector v = Numbers(3);
    // On {0, 1, 2}, inserting two slots at 1 returns a pointer to the first new slot and moves 1
    // and 2 up to indexes 3 and 4.
    void** slot = v.InsertSlots(1, 2);
    ASSERT_EQ(slot, v.GetData() + 1);
    v.SetInt(1, 10);
    v.SetInt(2, 11);
    EXPECT_EQ(Ints(v), (std::vector<intptr_t>{0, 10, 11, 1, 2}));
    // An index equal to the count appends. An index past the count, a negative index or a zero
    // count returns null, so only one slot is added and the count ends at 5 + 1 = 6.
    EXPECT_NE(v.InsertSlots(5, 1), nullptr);  // at the end
    EXPECT_EQ(v.InsertSlots(7, 1), nullptr);
    EXPECT_EQ(v.InsertSlots(-1, 1), nullptr);
    EXPECT_EQ(v.InsertSlots(0, 0), nullptr);
    EXPECT_EQ(v.GetCount(), 6);
}

TEST(PtrVector, FindSwapAndFromList)
{
    int a = 0, b = 0, c = 0;
    void* list[] = {&a, &b, &c, nullptr};
    // FromList reads pointers up to the null terminator, which is not stored, so three entries
    // give a count of 3 with the default grow step.
    CPtrVector v = CPtrVector::FromList(list);
    ASSERT_EQ(v.GetCount(), 3);
    EXPECT_EQ(v.GetGrowStep(), 100);
    EXPECT_EQ(v.GetAt<int>(2), &c);
    // Find compares pointer values and returns the index of a match, or -1 when none matches, as
    // for null here.
    EXPECT_EQ(v.Find(&b), 1);
    EXPECT_EQ(v.Find(nullptr), -1);

    CPtrVector w(7);
    w.Add(&c);
    // Swap exchanges elements, capacity and grow step: v takes the single element and step 7 of w,
    // and w takes the three elements in their block of 101.
    v.Swap(w);
    EXPECT_EQ(v.GetCount(), 1);
    EXPECT_EQ(v.GetGrowStep(), 7);
    EXPECT_EQ(w.GetCount(), 3);
    EXPECT_EQ(w.GetCapacity(), 101);

    // A null list gives an empty vector.
    EXPECT_EQ(CPtrVector::FromList(nullptr).GetCount(), 0);
}

TEST(CharBuffers, Grow_zeroFillsAndRefusesZero)
{
    CWideCharBuffer w;
    // Growing by zero returns null and allocates nothing.
    EXPECT_EQ(w.Grow(0), nullptr);
    EXPECT_EQ(w.GetData(), nullptr);
    char16_t* p = w.Grow(4);
    ASSERT_NE(p, nullptr);
    p[0] = u'x';
    // After a character is written and removed, a large Grow must still leave every slot up to the
    // new count reading 0.
    w.RemoveAt(0, 1);
    p = w.Grow(200);
    for (int i = 0; i < w.GetCount(); ++i)
        EXPECT_EQ(w[i], 0) << i;

    CByteBuffer bytes;
    EXPECT_EQ(bytes.Grow(0), nullptr);
    // The byte buffer zero-fills new space too, checked by OR-ing the three bytes.
    uint8_t* q = bytes.Grow(3);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q[0] | q[1] | q[2], 0);
    // AppendSpace returns the start of the space it added, at the old end (offset 3), and raises
    // the count to 5. Append then writes after it, and GetChars views the same bytes as chars.
    uint8_t* space = bytes.AppendSpace(2);
    EXPECT_EQ(space, bytes.GetData() + 3);
    EXPECT_EQ(bytes.GetCount(), 5);
    ASSERT_TRUE(bytes.Append("ab", 2));
    EXPECT_EQ(std::string(bytes.GetChars() + 5, 2), "ab");
}

TEST(HeapArray, FreeDeletesAndZeroes)
{
    CHeapArray<int> h;
    // Alloc sets the count and zero-initialises the elements, so the last of the four reads 0.
    int* p = h.Alloc(4);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(h.GetCount(), 4);
    EXPECT_EQ(p[3], 0);
    // Free releases the block and resets both the pointer and the count; Alloc(0) then refuses to
    // allocate.
    h.Free();
    EXPECT_EQ(h.GetData(), nullptr);
    EXPECT_EQ(h.GetCount(), 0);
    EXPECT_EQ(h.Alloc(0), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Text arrays

TEST(TextArray, GrowSetCountAndRemove_keepTextsValid)
{
    CTextArray a;
    // AppendEmptyTexts returns a pointer to the first appended text. Each new text starts on the
    // empty text, and asking for zero returns null.
    CWideText* first = a.AppendEmptyTexts(2);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first[0].IsOnEmptyText());
    EXPECT_TRUE(first[1].IsOnEmptyText());
    EXPECT_EQ(a.AppendEmptyTexts(0), nullptr);
    a[0] = u"zero";
    a[1] = u"one";
    a.Add(u"two");
    a.Add(u"three");

    // Removal frees the texts of the range and moves the later ones down intact.
    EXPECT_EQ(a.RemoveAt(1, 2), 2);
    EXPECT_EQ(Texts(a), (std::vector<std::u16string>{u"zero", u"three"}));

    // SetCount pads with empty texts when it grows and frees the dropped texts when it shrinks. A
    // count of 0 also releases the block.
    ASSERT_TRUE(a.SetCount(4));
    EXPECT_TRUE(a[3].IsOnEmptyText());
    ASSERT_TRUE(a.SetCount(1));
    EXPECT_EQ(Texts(a), (std::vector<std::u16string>{u"zero"}));
    ASSERT_TRUE(a.SetCount(0));
    EXPECT_EQ(a.GetData(), nullptr);

    // Reallocation moves the texts' bytes; they must still read back.
    for (int i = 0; i < 250; ++i) {
        // t is destroyed at the end of each iteration, so reading the values back later requires
        // the array to hold its own characters.
        CWideText t;
        t.Format(u"item %d", i);
        a.Add(t.Get());
    }
    EXPECT_EQ(Str(a[0].Get()), u"item 0");
    EXPECT_EQ(Str(a[249].Get()), u"item 249");
    a.RemoveAll();
    EXPECT_EQ(a.GetCount(), 0);
}

TEST(TextArray, FindAndAddUnique)
{
    CTextArray a;
    // AddUnique returns -1 when it appends a new text and the index of the existing match when it
    // does not, so the second "beta" reports 1 and the count stays 2.
    EXPECT_EQ(a.AddUnique(u"Alpha"), -1);
    EXPECT_EQ(a.AddUnique(u"beta"), -1);
    EXPECT_EQ(a.AddUnique(u"beta"), 1);
    EXPECT_EQ(a.GetCount(), 2);
    // The default comparison is case-sensitive, so "alpha" is only found with
    // CompareTextItemNoCase, which also stops "ALPHA" from being added.
    EXPECT_EQ(a.Find(u"alpha"), -1);
    EXPECT_EQ(a.Find(u"alpha", CompareTextItemNoCase), 0);
    EXPECT_EQ(a.AddUnique(u"ALPHA", CompareTextItemNoCase), 0);
    // CompareTextItem takes a key and a pointer to an element. A null key orders before any text.
    EXPECT_EQ(CompareTextItem(a[1].Get(), &a[1]), 0);
    EXPECT_LT(CompareTextItem(nullptr, &a[1]), 0);

    a.Add(u"Zulu");
    a.Add(u"Beta");
    a.Sort();
    // The expected order puts every capitalised text before "beta", as an ordering by character
    // code does.
    EXPECT_EQ(Texts(a), (std::vector<std::u16string>{u"Alpha", u"Beta", u"Zulu", u"beta"}));
}

TEST(TextPairArray, InsertRemoveAndFreeTexts)
{
    CTextPairArray pairs;
    // InsertPairs opens n empty pairs at the index and returns the first of them. Inserting at 1
    // later moves "c" to index 2.
    CTextPair* p = pairs.InsertPairs(0, 2);
    ASSERT_NE(p, nullptr);
    p[0].name = u"a";
    p[0].value = u"1";
    p[1].name = u"c";
    p[1].value = u"3";
    p = pairs.InsertPairs(1, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->name.IsOnEmptyText());
    p->name = u"b";
    p->value = u"2";
    EXPECT_EQ(Str(pairs[2].name.Get()), u"c");

    // FreeTexts resets both the name and the value of the range to empty text but keeps the pairs,
    // so RemoveAt can still remove two and leave "c"/"3".
    pairs.FreeTexts(0, 1);
    EXPECT_TRUE(pairs[0].name.IsOnEmptyText());
    EXPECT_TRUE(pairs[0].value.IsOnEmptyText());
    EXPECT_EQ(pairs.RemoveAt(0, 2), 2);
    ASSERT_EQ(pairs.GetCount(), 1);
    EXPECT_EQ(Str(pairs[0].value.Get()), u"3");
}

// ---------------------------------------------------------------------------------------------
// Tokenizer

namespace {

// One result of Next: the token text and the code it wrote, compared together.
struct Token {
    std::u16string text;
    int code;
    bool operator==(const Token& o) const { return text == o.text && code == o.code; }
};

// Printer used by gtest in failure messages; characters outside printable ASCII show as '?', and
// the code is shown in hex.
std::ostream& operator<<(std::ostream& os, const Token& t)
{
    os << "{";
    for (char16_t c : t.text)
        os << (c < 128 && c >= 32 ? static_cast<char>(c) : '?');
    return os << ", 0x" << std::hex << t.code << std::dec << "}";
}

// Loaded into the out code before each call so a case can tell that Next left it untouched.
constexpr int kNotWritten = -1;

std::vector<Token> Tokenize(const char16_t* input, const char16_t* delimiters, bool unescape, bool trim)
{
    // The tokenizer is handed a writable char16_t pointer into this copy, and each token is copied
    // into a std::u16string straight away.
    std::u16string buffer(input);
    CTextTokenizer tokenizer(buffer.data());
    std::vector<Token> out;
    // The cap of 20 calls ends the loop even if Next never returns null.
    for (int guard = 0; guard < 20; ++guard) {
        int code = kNotWritten;
        char16_t* token = tokenizer.Next(delimiters, &code, unescape, trim);
        if (token == nullptr)
            break;
        out.push_back({token, code});
    }
    return out;
}

}  // namespace

TEST(TextTokenizer, Next_followsDelimiterAndQuoteRules)
{
    struct Case {
        const char16_t* input;
        const char16_t* delimiters;
        bool unescape;
        bool trim;
        std::vector<Token> tokens;
    };
    // Each row gives the input, the delimiter set (null for the default), the unescape and trim
    // flags, and the expected tokens with their codes. A plain token's code is the delimiter that
    // ended it, or 0 at the end of the text. After a quoted field the code is 0xFE00 combined with
    // the delimiter that follows (0xFE2C for ','). It is 0xFE00 alone when the closing quote is
    // missing, 0xFFFF when a non-delimiter follows, and unwritten when the quote ends the text. A
    // trailing delimiter yields no final empty token.
    const Case cases[] = {
        {u"", nullptr, false, false, {{u"", 0}}},
        {u"a,,b", u",", false, false, {{u"a", ','}, {u"", ','}, {u"b", 0}}},
        {u"a,", u",", false, false, {{u"a", ','}}},
        {u" a ; b ", u";", false, true, {{u"a", ';'}, {u"b", 0}}},
        {u" a ; b ", u";", false, false, {{u" a ", ';'}, {u" b ", 0}}},
        // Quoted field with an escaped quote, then a plain one.
        {u"\"x\\\"y\", z", nullptr, true, true, {{u"x\"y", 0xFE2C}, {u"z", 0}}},
        // Closing quote at the end: the out code is not written.
        {u"  \"q r\"  ", nullptr, false, true, {{u"q r", kNotWritten}}},
        // Blanks and a delimiter after the closing quote; other delimiters of the set count.
        {u"\"q\" ;x", u"\";", false, false, {{u"q", 0xFE3B}, {u"x", 0}}},
        // Something other than a delimiter after the closing quote: the cursor stays on it.
        {u"\"ab\"x,y", nullptr, false, false, {{u"ab", 0xFFFF}, {u"x", ','}, {u"y", 0}}},
        // No closing quote.
        {u"\"abc", nullptr, false, false, {{u"abc", 0xFE00}}},
        // A quote after other characters belongs to the token.
        {u" ab\"c,d", nullptr, false, false, {{u"ab\"c", ','}, {u"d", 0}}},
        // Escapes: only \" without the unescape flag; \n \r \t with it; others keep the backslash.
        {u"\"a\\nb\\\"c\"", nullptr, false, false, {{u"a\\nb\"c", kNotWritten}}},
        {u"\"a\\nb\\rc\\td\\\"e\"", nullptr, true, false, {{u"a\nb\rc\td\"e", kNotWritten}}},
        {u"\"a\\xb\"", nullptr, true, false, {{u"a\\xb", kNotWritten}}},
        {u"\"a\\\\\"b\"", nullptr, true, false, {{u"a\\\"b", kNotWritten}}},
        {u"\"a\\\\\",b", nullptr, false, false, {{u"a\\\\", 0xFE2C}, {u"b", 0}}},
        {u"\"ab\\", nullptr, true, false, {{u"ab\\", 0xFE00}}},
        // A quote that is not first in the set is a plain delimiter.
        {u"\"a\"", u",\"", false, false, {{u"", '"'}, {u"a", '"'}}},
        // Quoted fields are not trimmed.
        {u"\" a \",b", nullptr, false, true, {{u" a ", 0xFE2C}, {u"b", 0}}},
    };
    for (const Case& c : cases) {
        // The row number comes from pointer subtraction within the table.
        SCOPED_TRACE(testing::Message() << "case #" << (&c - cases));
        EXPECT_EQ(Tokenize(c.input, c.delimiters, c.unescape, c.trim), c.tokens);
    }
}

TEST(TextTokenizer, NullText_givesNoToken)
{
    // A tokenizer constructed with no text yields no token.
    CTextTokenizer tokenizer;
    EXPECT_EQ(tokenizer.Next(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Split and Join

TEST(TextArray, Split_dropsEmptyAndDuplicateElementsUnlessAsked)
{
    struct Case {
        bool keepEmpty;
        bool allowDuplicates;
        std::vector<std::u16string> elements;
    };
    // The input " a , b ,, \ta " gives "a", "b", an empty element and a second "a", with blanks
    // and tabs trimmed. The empty element is kept only with keepEmpty, and the repeated "a" only
    // with allowDuplicates.
    const Case cases[] = {
        {false, false, {u"a", u"b"}},
        {true, false, {u"a", u"b", u""}},
        {true, true, {u"a", u"b", u"", u"a"}},
        {false, true, {u"a", u"b", u"a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.keepEmpty << c.allowDuplicates);
        CWideText text(u" a , b ,, \ta ");
        CTextArray array;
        EXPECT_EQ(array.Split(text, u",", c.keepEmpty, c.allowDuplicates),
                  static_cast<int>(c.elements.size()));
        EXPECT_EQ(Texts(array), c.elements);
    }
}

TEST(TextArray, Split_appendsToExistingElements)
{
    CTextArray array;
    array.Add(u"b");
    CWideText text(u"a,b,c");
    // The return value is the array's count afterwards: the existing "b" plus the new "a" and "c"
    // gives 3. The duplicate check also covers elements that were there before the split.
    EXPECT_EQ(array.Split(text, u",", false, false), 3);
    EXPECT_EQ(Texts(array), (std::vector<std::u16string>{u"b", u"a", u"c"}));
}

TEST(TextArray, Join_writesSeparatorsAndSuffixesFromStartIndex)
{
    CTextArray array;
    array.Add(u"a");
    array.Add(u"b");
    array.Add(u"c");

    CWideText out;
    // Separators go only between elements, and the return value is the number of characters
    // written: "a, b, c" is 7.
    EXPECT_EQ(array.Join(out, u", "), 7);
    EXPECT_EQ(Str(out.Get()), u"a, b, c");

    CWideText lines(u"head:");
    // Without a separator, the suffix "\n" follows every element, the last included. The output
    // starts after the 5 characters of "head:", and the 6 written characters follow that prefix.
    EXPECT_EQ(array.Join(lines, nullptr, u"\n", 5, 10), 6);
    EXPECT_EQ(Str(lines.Get()), u"head:a\nb\nc\n");

    CTextArray empty;
    CWideText none;
    // An empty array writes nothing and leaves the output empty.
    EXPECT_EQ(empty.Join(none, u", "), 0);
    EXPECT_TRUE(none.IsEmpty());
}

// ---------------------------------------------------------------------------------------------
// Scanner

namespace {

// The scanner takes its length in bytes, two per character.
int Bytes(const std::u16string& s)
{
    return static_cast<int>(s.size() * sizeof(char16_t));
}

}  // namespace

TEST(WideTextScanner, NextLine_reportsEachTerminator)
{
    const std::u16string text(u"ab\r\ncd");
    CWideTextScanner scanner(text.data(), Bytes(text));
    int length = -1, code = -1;
    // The first line starts at the text, and its length is in bytes without the terminator: "ab"
    // gives 4. CR LF is reported as one code, 0x0D0A, and both characters are consumed, so the
    // next line starts at offset 4.
    const char16_t* line = scanner.NextLine(&length, &code);
    EXPECT_EQ(line, text.data());
    EXPECT_EQ(length, 4);
    EXPECT_EQ(code, 0x0D0A);
    line = scanner.NextLine(&length, &code);
    EXPECT_EQ(line, text.data() + 4);
    EXPECT_EQ(length, 4);
    // A last line with no terminator reports 0xFFFF, and the following call returns null.
    EXPECT_EQ(code, 0xFFFF);
    EXPECT_EQ(scanner.NextLine(&length, &code), nullptr);

    const std::u16string mixed(std::u16string(u"a\nbb\rc") + u'\0' + u"\r");
    // Attach points the same scanner at new text. LF, CR and a NUL character each end a line and
    // are reported as their own code, so the final CR yields an empty line of length 0.
    scanner.Attach(mixed.data(), Bytes(mixed));
    std::vector<std::pair<int, int>> got;
    while (scanner.NextLine(&length, &code) != nullptr)
        got.emplace_back(length, code);
    EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{2, 10}, {4, 13}, {2, 0}, {0, 13}}));
}

TEST(WideTextScanner, Attach_takesLengthInBytesAndResetEmpties)
{
    const std::u16string text(u"12345");
    // 6 bytes is three characters, so parsing stops after "123" and the scanner is at its end.
    CWideTextScanner scanner(text.data(), 6);  // three characters
    int64_t value = 0;
    ASSERT_NE(scanner.ParseInt64(&value, false), nullptr);
    EXPECT_EQ(value, 123);
    EXPECT_TRUE(scanner.IsAtEnd());
    // After Reset the scanner has no text. NextLine, even with null outs, and SkipSet then return
    // null.
    scanner.Reset();
    EXPECT_TRUE(scanner.IsAtEnd());
    EXPECT_EQ(scanner.NextLine(nullptr, nullptr), nullptr);
    EXPECT_EQ(scanner.SkipSet(), nullptr);
}

TEST(WideTextScanner, ParseInt64_readsRadixDigitsAndSigns)
{
    struct Case {
        const char16_t* text;
        bool allowSign;
        int radix;
        bool ok;
        int64_t value;
        int consumed;
    };
    // Each row is text, whether a sign is allowed, radix, success, value and characters consumed.
    // On success the result equals the new cursor. On failure nothing is consumed and the value is
    // not written, which the -99 preload shows.
    const Case cases[] = {
        {u"42 rest", true, 10, true, 42, 2},
        {u"-42", true, 10, true, -42, 3},
        {u"+7x", true, 10, true, 7, 2},
        {u"-42", false, 10, false, 0, 0},
        {u"-", true, 10, true, 0, 1},  // a lone sign is a number of value 0
        {u"1-2", true, 10, true, 1, 1},
        {u"ffZ", false, 16, true, 255, 2},
        {u"FF", false, 16, true, 255, 2},
        {u"z", false, 36, true, 35, 1},
        {u"129", false, 2, true, 1, 1},
        {u"x1", true, 10, false, 0, 0},
        {u"", true, 10, false, 0, 0},
        {u"18446744073709551617", false, 10, true, 1, 20},  // wraps in 64 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case #" << (&c - cases));
        const std::u16string text(c.text);
        CWideTextScanner scanner(text.data(), Bytes(text));
        int64_t value = -99;
        const char16_t* result = scanner.ParseInt64(&value, c.allowSign, c.radix);
        EXPECT_EQ(result != nullptr, c.ok);
        EXPECT_EQ(scanner.GetCursor(), text.data() + c.consumed);
        if (c.ok) {
            EXPECT_EQ(result, scanner.GetCursor());
            EXPECT_EQ(value, c.value);
        } else {
            EXPECT_EQ(value, -99);
        }
    }
}

TEST(WideTextScanner, ParseInt32_acceptsOnlyThe32BitRange)
{
    struct Case {
        const char16_t* text;
        bool isSigned;
        bool ok;
        int32_t value;
    };
    // Unsigned accepts up to 4294967295 and stores its bit pattern, which reads -1 as int32_t.
    // Signed accepts INT32_MIN to INT32_MAX. A value out of range, or a sign in unsigned mode,
    // fails and leaves both the value and the cursor as they were.
    const Case cases[] = {
        {u"4294967295", false, true, -1},
        {u"4294967295", true, false, 0},
        {u"4294967296", false, false, 0},
        {u"2147483647", true, true, INT32_MAX},
        {u"2147483648", true, false, 0},
        {u"-2147483648", true, true, INT32_MIN},
        {u"-2147483649", true, false, 0},
        {u"-9999999999", true, false, 0},
        {u"-5", true, true, -5},
        {u"-5", false, false, 0},  // unsigned takes no sign
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case #" << (&c - cases));
        const std::u16string text(c.text);
        CWideTextScanner scanner(text.data(), Bytes(text));
        int32_t value = 77;
        const char16_t* result = scanner.ParseInt32(&value, c.isSigned);
        EXPECT_EQ(result != nullptr, c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
            // A successful parse here consumes the whole text.
            EXPECT_TRUE(scanner.IsAtEnd());
        } else {
            EXPECT_EQ(value, 77);
            EXPECT_EQ(scanner.GetCursor(), text.data());
        }
    }
}

TEST(WideTextScanner, SkipSet_movesPastSetOrReportsTheEnd)
{
    const std::u16string text(u" \t\r\nx;;y  ");
    CWideTextScanner scanner(text.data(), Bytes(text));
    // An empty set skips the default blanks (space, tab, CR, LF), so the cursor stops on 'x' at
    // offset 4. Skipping "x;" then stops on 'y' at 7.
    EXPECT_EQ(scanner.SkipSet(u""), text.data() + 4);
    EXPECT_EQ(scanner.SkipSet(u"x;"), text.data() + 7);
    scanner.SetCursor(text.data() + 8);
    // From the blank after 'y', the rest is blanks. Reaching the end returns null rather than an
    // end pointer.
    EXPECT_EQ(scanner.SkipSet(nullptr), nullptr);
    EXPECT_TRUE(scanner.IsAtEnd());
}
