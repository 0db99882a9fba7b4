/*
 * Tests the parser and lookup helpers for a JSON result document that holds Version, Scores and a
 * Sections array, where each section has SectID, QEval and a RECs array of records. The helpers at
 * the top build texts in the shape the check script writes, so each test only varies the part it
 * is probing. Each test parses with ParseText, which wraps the result in a unique_ptr so a null
 * document reads as a refused text, and then checks the typed lookups. The cases cover malformed
 * and over-deep texts, unpaired surrogate escapes, members of the wrong type, duplicate keys, and
 * the range rules for seltype and hidden.
 */
#include "evaluation/resultdoc.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace {

using DocPtr = std::unique_ptr<CResultDocument>;

// Passes the string's own length, so parsing is bounded by it rather than by a terminator.
DocPtr ParseText(const std::u16string& text) { return DocPtr(CResultDocument::Parse(text.c_str(), int(text.size()))); }

// Gives "<null>" for a missing cell, so EXPECT_EQ reports a readable mismatch instead of building
// a string from a null pointer; the explicit length keeps embedded zero units, as in "a\0b".
std::u16string Str(const char16_t* chars, int length) { return chars ? std::u16string(chars, size_t(length)) : u"<null>"; }

// For failure messages: the text with every unit above 0x7E shown as '?'.
std::string Ascii(const char16_t* chars)
{
    std::string out;
    // Stops at a null pointer or at the first zero unit.
    for (; chars != nullptr && *chars != 0; ++chars)
        out += *chars < 0x7F ? char(*chars) : '?';
    return out;
}

// A record as the check script writes it.
std::u16string Record(const std::u16string& selType, const std::u16string& contents,
                      const std::u16string& hidden = u"false")
{
    // selType and hidden are pasted in unquoted, so callers pass raw JSON literals such as 2, "2"
    // or true; an empty contents gives an empty array.
    return u"{\"hidden\":" + hidden + u",\"validStatus\":\"fail\",\"seltype\":" + selType +
           u",\"xspath\":\"html>body>img\",\"contents\":[" + contents + u"]}";
}

std::u16string Document(const std::u16string& sections)
{
    // sections is pasted raw inside the brackets, so a caller can mix entries that are not
    // objects.
    return u"{\"Version\":\"1.0\",\"Scores\":\"/altText:1:0:0:1:-1\",\"Sections\":[" + sections + u"]}";
}

std::u16string Section(const std::u16string& id, const std::u16string& recs)
{
    // recs is pasted raw as the value, so it may be an array, an object or anything else.
    return u"{\"SectID\":\"" + id + u"\",\"QEval\":2,\"RECs\":" + recs + u"}";
}

TEST(ResultDocument, emptyPageRefusal_parsesWithoutSections)
{
    // An empty Sections array still parses, and section and record lookups on it give null rather
    // than failing.
    DocPtr doc = ParseText(u"{\"Version\":\"1.0\",\"Scores\":\"/-1\",\"Sections\":[]}");
    ASSERT_TRUE(doc);
    EXPECT_TRUE(ResultStringEquals(doc->GetVersion(), u"1.0"));
    EXPECT_TRUE(ResultStringEquals(doc->GetScores(), u"/-1"));
    EXPECT_EQ(GetResultArraySize(doc->GetSections()), 0);
    EXPECT_EQ(FindResultSection(doc.get(), u"altText"), nullptr);
    EXPECT_EQ(FindSectionRecords(doc.get(), u"altText"), nullptr);
}

TEST(ResultDocument, invalidTexts_giveNoDocument)
{
    // All three nest far deeper than the parser allows; deepClosed and deepObjects are
    // well-formed, so their refusal comes from depth alone.
    const std::u16string deep(100000, u'[');
    const std::u16string deepClosed = std::u16string(100000, u'[') + std::u16string(100000, u']');
    const std::u16string deepObjects = [] {
        std::u16string s;
        for (int i = 0; i < 50000; ++i)
            s += u"{\"a\":";
        s += u"1";
        s += std::u16string(50000, u'}');
        return s;
    }();
    // Covers empty text, an unclosed object, a trailing comma, text after the value, single
    // quotes, a broken escape, an overflowing number and NaN; each must yield no document.
    const std::u16string cases[] = {
        u"",
        u"{",
        u"{\"Version\":\"1.0\",}",
        u"{\"a\":1} x",
        u"{'a':1}",
        u"{\"a\":\"\\uD83D\\u\"}",  // broken escape after a high surrogate
        u"{\"a\":1e400}",         // too big for a double
        u"{\"a\":NaN}",
        deep,
        deepClosed,
        deepObjects,
    };
    for (const std::u16string& text : cases)
        EXPECT_FALSE(ParseText(text)) << "length " << text.size();
    // The overload without a length is given a null pointer and must also yield null.
    EXPECT_EQ(CResultDocument::Parse(nullptr), nullptr);
}

TEST(ResultDocument, unpairedSurrogateEscapes_readAsReplacementCharacter)
{
    struct Case {
        const char16_t* escaped;  // inside the quotes of a string value
        std::u16string value;
    } cases[] = {
        {u"a\\uD800b", u"a\uFFFDb"},
        {u"\\uDBFF", u"\uFFFD"},
        {u"\\udc00x", u"\uFFFDx"},
        {u"\\uD800\\uD83D\\uDE00", u"\uFFFD\U0001F600"},
        {u"\\uD83D\\u0041", u"\uFFFDA"},
        {u"\\uDE00\\uD83D", u"\uFFFD\uFFFD"},
        {u"\\\\uD800", u"\\uD800"},  // an escaped backslash, then plain letters
        {u"\\\\\\uD800", u"\\\uFFFD"},
    };
    // Each escaped text becomes the SectID value; for example a lone high surrogate followed by a
    // valid pair gives U+FFFD and then the decoded pair, and a low surrogate before a high one
    // gives two replacements.
    for (const Case& c : cases) {
        // The escaped text is UTF-16, so it is narrowed with Ascii for the trace message.
        SCOPED_TRACE(Ascii(c.escaped));
        DocPtr doc = ParseText(u"{\"SectID\":\"" + std::u16string(c.escaped) + u"\"}");
        ASSERT_TRUE(doc);
        const CResultValue* value = FindStringMember(&doc->GetRoot(), u"SectID");
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(std::u16string(value->GetString(), value->GetStringLength()), c.value);
    }

    // Such an escape in one cell leaves the rest of the document readable.
    DocPtr doc = ParseText(Document(Section(u"altText", u"[" + Record(u"2", u"{\"col\":\"Title\",\"data\":\"x\\uD800\"}") + u"]")));
    ASSERT_TRUE(doc);
    const CResultValue* recs = FindSectionRecords(doc.get(), u"altText");
    ASSERT_EQ(GetResultArraySize(recs), 1);
}

TEST(ResultDocument, conditionsOfTheJsonLibraryAreHandledErrors)
{
    // Asking a number for its text breaks a condition of the library: an exception the parse
    // functions catch, never an abort and never a read of the wrong member.
    CResultValue number(1);
    EXPECT_THROW(number.GetString(), CJsonAssertion);
}

TEST(ResultDocument, nestingUpToTheLimit_parses)
{
    // ok nests exactly kResultMaxDepth levels and over adds one more, so the limit itself is
    // accepted.
    const std::u16string ok = std::u16string(kResultMaxDepth, u'[') + std::u16string(kResultMaxDepth, u']');
    const std::u16string over = u"[" + ok + u"]";
    EXPECT_TRUE(ParseText(ok));
    EXPECT_FALSE(ParseText(over));
}

TEST(ResultDocument, lengthBoundsTheText_andTerminatorIsUsedWithoutOne)
{
    const std::u16string text = u"{\"a\":1}garbage";
    // A length of 7 covers exactly {"a":1} and leaves the trailing garbage outside; 6 cuts off the
    // closing brace.
    EXPECT_TRUE(CResultDocument::Parse(text.c_str(), 7));
    EXPECT_FALSE(CResultDocument::Parse(text.c_str(), 6));
    // Without a length the text is read to its terminator, and whitespace around the value is
    // accepted.
    DocPtr doc(CResultDocument::Parse(u"  {\"a\":[1,2]}  "));
    ASSERT_TRUE(doc);
    EXPECT_EQ(GetResultArraySize(FindArrayMember(&doc->GetRoot(), u"a")), 2);
}

TEST(ResultDocument, rootOfAnotherType_yieldsNoLookups)
{
    // Every root here parses but is not an object holding a Sections array, so both lookups must
    // give null.
    for (const char16_t* text : {u"[]", u"\"Sections\"", u"42", u"null", u"{\"Sections\":{}}", u"{\"Sections\":\"x\"}"}) {
        DocPtr doc(CResultDocument::Parse(text));
        ASSERT_TRUE(doc) << Ascii(text);
        EXPECT_EQ(doc->GetSections(), nullptr);
        EXPECT_EQ(FindResultSection(doc.get(), u"altText"), nullptr);
    }
    // Null documents and records are accepted: lookups give null and the predicates give false.
    EXPECT_EQ(FindResultSection(nullptr, u"altText"), nullptr);
    EXPECT_EQ(FindRecordColumnData(nullptr, u"Title"), nullptr);
    EXPECT_FALSE(IsRecordHidden(nullptr));
    EXPECT_FALSE(IsFailingRecord(nullptr));
}

TEST(ResultDocument, findResultSection_takesFirstObjectWithEqualStringId)
{
    // The lookup must skip a number, a string, an object with a numeric SectID and one whose
    // SectID differs only in case, then take the first altText section, whose RECs is [1], not the
    // later [1,2].
    const std::u16string text = Document(
        u"1,\"altText\",{\"SectID\":7},{\"SectID\":\"ALTTEXT\",\"RECs\":[]}," + Section(u"altText", u"[1]") + u"," +
        Section(u"altText", u"[1,2]") + u"," + Section(u"subtitle", u"{}"));
    DocPtr doc = ParseText(text);
    ASSERT_TRUE(doc);
    const CResultValue* section = FindResultSection(doc.get(), u"altText");
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(GetResultArraySize(FindSectionRecords(doc.get(), u"altText")), 1);
    // Starts at -5 so the check shows GetSectionQEval really wrote the value.
    int qEval = -5;
    EXPECT_TRUE(GetSectionQEval(section, &qEval));
    EXPECT_EQ(qEval, 2);
    // RECs as an object: the section exists but has no records.
    EXPECT_NE(FindResultSection(doc.get(), u"subtitle"), nullptr);
    EXPECT_EQ(FindSectionRecords(doc.get(), u"subtitle"), nullptr);
    EXPECT_EQ(FindResultSection(doc.get(), u"alt"), nullptr);
}

TEST(ResultDocument, findRecordColumnData_skipsPairsWithWrongTypes)
{
    // Only the first pair with a string col equal to "Title" and a string data counts: 7, the
    // numeric col, the lowercase "title" and the numeric data are skipped, so the result is
    // "second" and not "third".
    const std::u16string contents =
        u"7,{\"col\":1,\"data\":\"n\"},{\"col\":\"title\",\"data\":\"lower\"},{\"col\":\"Title\",\"data\":3},"
        u"{\"col\":\"Title\",\"data\":\"second\"},{\"col\":\"Title\",\"data\":\"third\"},"
        u"{\"col\":\"Contents\",\"data\":\"a\\u0000b\"}";
    DocPtr doc = ParseText(Document(Section(u"title", u"[" + Record(u"2", contents) + u"]")));
    ASSERT_TRUE(doc);
    const CResultValue* record = GetResultArrayAt(FindSectionRecords(doc.get(), u"title"), 0);
    ASSERT_NE(record, nullptr);
    int length = 0;
    const char16_t* title = FindRecordColumnText(record, u"Title", &length);
    EXPECT_EQ(Str(title, length), u"second");
    const char16_t* cell = FindRecordColumnText(record, u"Contents", &length);
    EXPECT_EQ(Str(cell, length), std::u16string(u"a\0b", 3));
    EXPECT_EQ(FindRecordColumnData(record, u"Element"), nullptr);

    // contents that is no array yields nothing.
    DocPtr other = ParseText(u"{\"contents\":{\"col\":\"Title\",\"data\":\"x\"}}");
    ASSERT_TRUE(other);
    // A contents member that is an object, not an array, gives no cell.
    EXPECT_EQ(FindRecordColumnData(&other->GetRoot(), u"Title"), nullptr);
}

TEST(ResultDocument, selType_isUsedOnlyWhenItsTruncationLiesInRange)
{
    struct Case {
        const char16_t* json;
        bool usable;
        int value;
    };
    // The number is truncated toward zero and used only if the result is between -1 and 2: 2.7
    // gives 2, -1.9 gives -1 and -0.5 gives 0, while 3.0, -2.0, numbers far beyond int range and
    // non-number values are refused.
    const Case cases[] = {
        {u"2", true, 2},     {u"2.7", true, 2},      {u"2.9", true, 2},       {u"0", true, 0},
        {u"1", true, 1},     {u"-1", true, -1},      {u"-1.9", true, -1},     {u"-0.5", true, 0},
        {u"-2", false, 0},   {u"3", false, 0},       {u"3.0", false, 0},      {u"-2.0", false, 0},
        {u"1e300", false, 0}, {u"-1e300", false, 0}, {u"4294967298", false, 0}, {u"18446744073709551615", false, 0},
        {u"\"2\"", false, 0}, {u"true", false, 0},   {u"null", false, 0},     {u"[2]", false, 0},
    };
    for (const Case& c : cases) {
        DocPtr doc = ParseText(Record(c.json, u""));
        ASSERT_TRUE(doc) << Ascii(c.json);
        // 99 is a sentinel: a refused seltype must leave the output untouched.
        int value = 99;
        EXPECT_EQ(GetRecordSelType(&doc->GetRoot(), &value), c.usable) << Ascii(c.json);
        EXPECT_EQ(value, c.usable ? c.value : 99) << Ascii(c.json);
        // A record counts as failing only when its seltype is usable and truncates to 2.
        EXPECT_EQ(IsFailingRecord(&doc->GetRoot()), c.usable && c.value == 2);
    }
    DocPtr missing = ParseText(u"{\"hidden\":false}");
    int value = 99;
    EXPECT_FALSE(GetRecordSelType(&missing->GetRoot(), &value));
}

TEST(ResultDocument, selType_nonFiniteNumbersAreIgnored)
{
    // JSON text cannot carry them; values built in memory can.
    CResultDom dom;
    dom.SetObject();
    CResultValue number;
    for (double d : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
        // Clears the object on each pass so it holds only the one seltype under test.
        dom.RemoveAllMembers();
        number.SetDouble(d);
        dom.AddMember(CResultValue(u"seltype", dom.GetAllocator()), number, dom.GetAllocator());
        int value = 99;
        // NaN and both infinities are refused and leave the sentinel in place.
        EXPECT_FALSE(GetRecordSelType(&dom, &value));
        EXPECT_EQ(value, 99);
    }
}

TEST(ResultDocument, hidden_onlyTheLiteralTrueCounts)
{
    const struct {
        const char16_t* json;
        bool hidden;
    } cases[] = {{u"true", true}, {u"false", false}, {u"1", false}, {u"\"true\"", false}, {u"null", false}};
    // Only the JSON literal true hides a record; 1, the string "true" and null do not.
    for (const auto& c : cases) {
        DocPtr doc = ParseText(Record(u"0", u"", c.json));
        ASSERT_TRUE(doc);
        EXPECT_EQ(IsRecordHidden(&doc->GetRoot()), c.hidden);
    }
}

TEST(ResultDocument, membersOfTheWrongTypeAreAbsent)
{
    // Each member has the wrong type for the getter that reads it, so the typed getters give null
    // while a lookup of the right type finds it.
    DocPtr doc = ParseText(u"{\"Version\":1,\"Scores\":[\"/x\"],\"Sections\":\"[]\",\"n\":1.5,\"o\":{},\"a\":[]}");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->GetVersion(), nullptr);
    EXPECT_EQ(doc->GetScores(), nullptr);
    EXPECT_EQ(doc->GetSections(), nullptr);
    const CResultValue* root = &doc->GetRoot();
    EXPECT_NE(FindNumberMember(root, u"n"), nullptr);
    EXPECT_EQ(FindStringMember(root, u"n"), nullptr);
    EXPECT_NE(FindObjectMember(root, u"o"), nullptr);
    EXPECT_EQ(FindArrayMember(root, u"o"), nullptr);
    EXPECT_NE(FindArrayMember(root, u"a"), nullptr);
    EXPECT_EQ(FindResultMember(root, u"missing"), nullptr);
    // Index 0 of an empty array and a negative index both give null.
    EXPECT_EQ(GetResultArrayAt(FindArrayMember(root, u"a"), 0), nullptr);
    EXPECT_EQ(GetResultArrayAt(FindArrayMember(root, u"a"), -1), nullptr);
    // A failed GetResultText clears the output, so "old" does not survive.
    CWideText text(u"old");
    EXPECT_FALSE(GetResultText(FindResultMember(root, u"n"), &text));
    EXPECT_TRUE(text.IsEmpty());
}

TEST(ResultDocument, duplicateMembers_firstOneWins)
{
    // With the key repeated, the getter returns the first occurrence.
    DocPtr doc = ParseText(u"{\"Scores\":\"/first\",\"Scores\":\"/second\"}");
    ASSERT_TRUE(doc);
    CWideText scores;
    EXPECT_TRUE(GetResultText(doc->GetScores(), &scores));
    EXPECT_EQ(std::u16string(scores.Get()), u"/first");
}

TEST(ResultDocument, spaceAfterFirstComma_stillParses)
{
    // Whitespace between members, here after the first comma, is accepted.
    DocPtr doc = ParseText(u"{\"Version\":\"1.0\", \"Scores\":\"/a:1:1:0:0:0\",\"Sections\":[]}");
    ASSERT_TRUE(doc);
    EXPECT_TRUE(ResultStringEquals(doc->GetScores(), u"/a:1:1:0:0:0"));
}

TEST(ResultDocument, nonAsciiTextsAndEscapes_roundTrip)
{
    DocPtr doc = ParseText(u"{\"SectID\":\"\\u00e9\\n\\\"한글\\ud83d\\ude00\"}");
    ASSERT_TRUE(doc);
    EXPECT_TRUE(ResultStringEquals(FindResultMember(&doc->GetRoot(), u"SectID"), u"\u00e9\n\"한글\U0001F600"));
}

}  // namespace
