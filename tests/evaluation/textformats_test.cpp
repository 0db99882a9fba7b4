/*
 * These are table-driven tests for the evaluation text formats. They cover atoi-style decimal
 * reading, building and splitting "KSAInfos:" tab messages, reading and writing slash-separated
 * score text, and cutting score text and frame lists out of result JSON. They also cover capture
 * cells, item settings and state segments, and dropping the main document's digest from paths. The
 * helpers at the top turn spans, wide texts and arrays into std::u16string so gtest can compare
 * and print them. The reader helpers loop on Next and render each record as a "key=values" string,
 * so one vector comparison checks both the content and the order.
 */
#include "evaluation/textformats.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "evaluation/catalogue.h"

namespace {

// A span whose start is null prints as "<null>", which keeps an unset span apart from a set but
// empty one; for example, the data field reads "" for a trailing empty field but "<null>" when it
// was never read.
std::u16string Span(const CTextSpan& span) { return span.start ? std::u16string(span.start, size_t(span.length)) : u"<null>"; }

std::u16string Text(const CWideText& text) { return text.Get(); }

// Copies the elements in iteration order, so the expected vectors also check the order in which
// items were added.
std::vector<std::u16string> Items(const CTextArray& array)
{
    std::vector<std::u16string> items;
    for (const CWideText& item : array)
        items.emplace_back(item.Get());
    return items;
}

// ---- Decimal numbers

TEST(TextFormats, readDecimalInt_readsLikeAtoiAndSaturates)
{
    const struct {
        const char16_t* text;
        int32_t value;
    } cases[] = {
        {u"42", 42},          {u"  -7x", -7},         {u"\t+3", 3},        {u"", 0},
        {u"abc", 0},          {u"-", 0},              {u"--3", 0},         {u"2147483647", INT32_MAX},
        {u"2147483648", INT32_MAX}, {u"99999999999999999999", INT32_MAX}, {u"-2147483648", INT32_MIN},
        {u"-99999999999999999999", INT32_MIN}, {u"1 2", 1}, {u"\x0663", 0},  // Arabic-Indic three is no digit
    };
    // The failure label narrows each char16_t to char, which is readable only for ASCII input; the
    // Arabic-Indic case prints a mangled label but still checks its value.
    for (const auto& c : cases)
        EXPECT_EQ(ReadDecimalInt(c.text), c.value) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    // The second argument caps how many characters are read: of "12345" only "12" is seen, giving
    // 12.
    EXPECT_EQ(ReadDecimalInt(u"12345", 2), 12);
    EXPECT_EQ(ReadDecimalInt(nullptr), 0);
}

// ---- "KSAInfos:"

TEST(TextFormats, ksaInfosPrefix_isCaseSensitiveAndAtTheStart)
{
    const char16_t* text = u"KSAInfos:Eval\t1\t\t1\t{}\t";
    // The prefix "KSAInfos:" is 9 characters, so a match returns a pointer just past the colon.
    // Lower case, a leading blank, a missing colon and null all return null.
    EXPECT_EQ(StripKsaInfosPrefix(text), text + 9);
    EXPECT_EQ(StripKsaInfosPrefix(u"ksainfos:Eval"), nullptr);
    EXPECT_EQ(StripKsaInfosPrefix(u" KSAInfos:Eval"), nullptr);
    EXPECT_EQ(StripKsaInfosPrefix(u"KSAInfos"), nullptr);
    EXPECT_EQ(StripKsaInfosPrefix(nullptr), nullptr);
}

TEST(TextFormats, splitKsaInfos_fieldsAndTheDataTab)
{
    // taken is whether the split succeeds; command, parameter, rest and data are the spans
    // expected when it does; hasData tells whether the data field was read at all.
    struct Case {
        const char16_t* payload;
        bool taken;
        const char16_t* command;
        const char16_t* parameter;
        const char16_t* rest;
        bool hasData;
        const char16_t* data;
    };
    // As the cases show, the command is the first TAB field and the parameter is the third
    // ("putScore\t0\t0\tcb" gives "0"). The second and fourth fields are skipped. rest starts
    // after the fourth TAB, and data is rest up to the fifth TAB.
    const Case cases[] = {
        {u"Eval\t7\t\t7\t{\"a\":1}\t", true, u"Eval", u"", u"{\"a\":1}\t", true, u"{\"a\":1}"},
        // No TAB after the data: the data field is not read at all.
        {u"Eval\t7\t\t7\t{\"a\":1}", true, u"Eval", u"", u"{\"a\":1}", false, nullptr},
        // Only what lies before the fifth TAB is data.
        {u"putScore\t0\t0\tcb\tJ\tmore\t", true, u"putScore", u"0", u"J\tmore\t", true, u"J"},
        {u"pop_guide\t0\t\t\t3\t", true, u"pop_guide", u"", u"3\t", true, u"3"},
        {u"del_CapItem_subtitle\t0\t12\tcb\t\t", true, u"del_CapItem_subtitle", u"12", u"\t", true, u""},
        {u"Eval\t7\t\t7\t", true, u"Eval", u"", u"", false, nullptr},
        {u"\t\t\t\t\t", true, u"", u"", u"\t", true, u""},
        // Fewer than four TABs.
        {u"Eval\t7\t\t7", false, nullptr, nullptr, nullptr, false, nullptr},
        {u"Eval", false, nullptr, nullptr, nullptr, false, nullptr},
        {u"", false, nullptr, nullptr, nullptr, false, nullptr},
    };
    for (const Case& c : cases) {
        CKsaInfosFields fields;
        // A length of -1 splits the whole null-terminated payload; the bounded test below passes
        // an explicit length instead.
        const bool taken = SplitKsaInfos(c.payload, -1, &fields);
        const std::u16string label(c.payload);
        ASSERT_EQ(taken, c.taken) << std::string(label.begin(), label.end());
        EXPECT_EQ(fields.hasData, c.hasData);
        // A failed split leaves the command unset and hasData false, so callers never see fields
        // that were only partly filled.
        if (!c.taken) {
            EXPECT_FALSE(fields.command.IsSet());
            continue;
        }
        EXPECT_EQ(Span(fields.command), c.command);
        EXPECT_EQ(Span(fields.parameter), c.parameter);
        EXPECT_EQ(Span(fields.rest), c.rest);
        EXPECT_EQ(Span(fields.data), c.data ? std::u16string(c.data) : u"<null>");
    }
}

TEST(TextFormats, splitKsaInfos_lengthBoundsThePayload)
{
    const std::u16string payload = u"Eval\t1\t\t1\tJ\tX";
    CKsaInfosFields fields;
    // "Eval\t1\t\t1\t" is exactly 10 characters, ending on the fourth TAB. rest is therefore empty
    // and no data is read. With 9, the fourth TAB lies outside the bound and the split fails.
    ASSERT_TRUE(SplitKsaInfos(payload.c_str(), 10, &fields));  // up to and without "J"
    EXPECT_FALSE(fields.hasData);
    EXPECT_EQ(fields.rest.length, 0);
    EXPECT_FALSE(SplitKsaInfos(payload.c_str(), 9, &fields));
}

TEST(TextFormats, formatKsaInfos_endsEveryFieldWithTab_andSplitsBack)
{
    CWideText message;
    // The null third argument becomes an empty field, which is the "\t\t" between the two "12"s in
    // the expected text. Every field, the data included, is followed by a TAB.
    FormatKsaInfos(&message, u"Eval&Regist*", u"12", nullptr, u"12", u"{\"Scores\":\"/-1\"}");
    EXPECT_EQ(Text(message), u"KSAInfos:Eval&Regist*\t12\t\t12\t{\"Scores\":\"/-1\"}\t");
    CKsaInfosFields fields;
    ASSERT_TRUE(SplitKsaInfos(StripKsaInfosPrefix(message.Get()), -1, &fields));
    // SpanEquals needs the same length as well as the same characters, so a prefix or a longer
    // text fails. SpanStartsWith fails when the prefix is longer than the span.
    EXPECT_TRUE(SpanEquals(fields.command, u"Eval&Regist*"));
    EXPECT_FALSE(SpanEquals(fields.command, u"Eval&Regist"));
    EXPECT_FALSE(SpanEquals(fields.command, u"Eval&Regist**"));
    EXPECT_TRUE(SpanStartsWith(fields.command, u"Eval&"));
    EXPECT_FALSE(SpanStartsWith(fields.command, u"Eval&Regist*x"));
    EXPECT_TRUE(fields.hasData);
    EXPECT_EQ(Span(fields.data), u"{\"Scores\":\"/-1\"}");
}

// ---- Score text

std::vector<std::u16string> ReadScores(const char16_t* text)
{
    // Renders each segment in text order as key=alls,passes,warnings,fails,selType, the order the
    // fields take after the key in the score text.
    std::vector<std::u16string> out;
    CScoreTextReader reader(text);
    CScoreSegment s;
    while (reader.Next(&s)) {
        CWideText line;
        line.Format(u"%s=%d,%d,%d,%d,%d", Span(s.key).c_str(), s.alls, s.passes, s.warnings, s.fails, s.selType);
        out.emplace_back(line.Get());
    }
    return out;
}

TEST(TextFormats, scoreTextReader_keepsOrderAndSkipsShortSegments)
{
    using V = std::vector<std::u16string>;
    // Segments are split on '/'. A segment needs its key plus five numbers, so the one with only
    // three numbers and the empty one are skipped. Fields past the fifth number are ignored, as
    // the "extra:fields" case shows.
    EXPECT_EQ(ReadScores(u"/altText:3:1:1:1:2/linkText:2:2:0:0:0"), (V{u"altText=3,1,1,1,2", u"linkText=2,2,0,0,0"}));
    EXPECT_EQ(ReadScores(u"/altText:3:1:1//linkText:2:2:0:0:0/"), (V{u"linkText=2,2,0,0,0"}));
    EXPECT_EQ(ReadScores(u"/altTextBG:0:0:0:0:-1:extra:fields"), (V{u"altTextBG=0,0,0,0,-1"}));
    // The piece before the first slash is a segment like the others.
    EXPECT_EQ(ReadScores(u"a:1:2:3:4:5/b:1:1:1:1:1"), (V{u"a=1,2,3,4,5", u"b=1,1,1,1,1"}));
    // Empty and odd fields read as atoi reads them; a huge count saturates.
    EXPECT_EQ(ReadScores(u"/:x::3z: 4:99999999999"), (V{u"=0,0,3,4,2147483647"}));
    // Empty, null, and the refusal texts "/-1" and "/-2" yield no segments, because none of them
    // has the six colon fields.
    EXPECT_EQ(ReadScores(u""), V{});
    EXPECT_EQ(ReadScores(nullptr), V{});
    EXPECT_EQ(ReadScores(u"/-1"), V{});
    EXPECT_EQ(ReadScores(u"/-2"), V{});
}

TEST(TextFormats, scoreTextReader_fillsItemScores)
{
    // Next can fill a CItemScore directly. The key replaces the old SectID, and an empty key
    // leaves SectID empty rather than keeping "old".
    CScoreTextReader reader(u"/table:5:2:3:0:-1/:1:1:1:1:1");
    CItemScore score(u"old");
    ASSERT_TRUE(reader.Next(&score));
    EXPECT_EQ(Text(score.SectID), u"table");
    EXPECT_EQ(score.Alls, 5);
    EXPECT_EQ(score.Warnings, 3);
    EXPECT_EQ(score.SelType, -1);
    ASSERT_TRUE(reader.Next(&score));
    EXPECT_TRUE(score.SectID.IsEmpty());
    EXPECT_FALSE(reader.Next(&score));
}

TEST(TextFormats, appendScoreSegment_roundTripsThroughTheReader)
{
    CWideText text;
    // Each call writes a leading '/', so appending twice yields "/a.../b..." with no separator to
    // add by hand. Values are written as signed decimals, INT32_MAX and -5 included.
    EXPECT_TRUE(AppendScoreSegment(&text, u"altText", 3, 1, 1, 1, 2));
    CItemScore score(u"subtitle");
    score.Alls = 2147483647;
    score.Fails = -5;
    score.SelType = -1;
    EXPECT_TRUE(AppendScoreSegment(&text, score));
    EXPECT_EQ(Text(text), u"/altText:3:1:1:1:2/subtitle:2147483647:0:0:-5:-1");
    EXPECT_EQ(ReadScores(text.Get()),
              (std::vector<std::u16string>{u"altText=3,1,1,1,2", u"subtitle=2147483647,0,0,-5,-1"}));
}

TEST(TextFormats, readScoreRefusal_givesOnlyTheRefusalStates)
{
    const struct {
        const char16_t* text;
        bool refusal;
        int32_t state;
    } cases[] = {
        {u"-1", true, -1},    {u"-2", true, -2},   {u"-2junk", true, -2}, {u"-3", true, -1},
        {u"-5", true, -1},    {u"-0", true, -1},   {u"-", true, -1},      {u"-99999999999", true, -1},
        {u"-6", true, -6},    {u"-60", true, -1},  {u"-7", true, -1},
        {u"altText:1:1:0:0:0", false, 0}, {u"", false, 0}, {u" -1", false, 0},
    };
    for (const auto& c : cases) {
        int32_t state = 0;
        EXPECT_EQ(ReadScoreRefusal(c.text, -1, &state), c.refusal);
        EXPECT_EQ(state, c.state);
    }
}

// The span starts after the slash that opens the Scores value, which must follow a `",` with no
// blank. It ends before `","Sections":[`. So "/-1" yields "-1" and "/" yields an empty but found
// span.
TEST(TextFormats, findScoreText_betweenTheMarkers)
{
    struct Case {
        const char16_t* json;
        const char16_t* scores;  // null: no score text
    };
    const Case cases[] = {
        {u"{\"Version\":\"1.0\",\"Scores\":\"/altText:1:1:0:0:0/table:0:0:0:0:-1\",\"Sections\":[{\"SectID\":\"altText\"}]}",
         u"altText:1:1:0:0:0/table:0:0:0:0:-1"},
        {kEmptyPageResultJson, u"-1"},
        {u"{\"Version\":\"1.0\",\"Scores\":\"/-2\",\"Sections\":[],\"URLs\":\"http://a/\\thttp://b/\"}", u"-2"},
        {u"{\"Version\":\"1.0\",\"Scores\":\"/\",\"Sections\":[]}", u""},
        // A space after the first comma breaks the cut; the document still parses (resultdoc tests).
        {u"{\"Version\":\"1.0\", \"Scores\":\"/a:1:1:0:0:0\",\"Sections\":[]}", nullptr},
        {u"{\"Version\":\"1.0\",\"Scores\":\"/a:1:1:0:0:0\", \"Sections\":[]}", nullptr},
        // Sections first: the end marker must come after the start marker.
        {u"{\"x\":\"\",\"Sections\":[],\"Scores\":\"/a:1:1:0:0:0\",\"Sections\":[]}", nullptr},
        {u"{\"Scores\":\"/a:1:1:0:0:0\",\"Sections\":[]}", nullptr},  // no quote-comma before Scores
        {u"", nullptr},
    };
    for (const Case& c : cases) {
        CTextSpan span;
        const bool found = FindScoreText(c.json, -1, &span);
        const std::u16string label(c.json);
        ASSERT_EQ(found, c.scores != nullptr) << std::string(label.begin(), label.end());
        if (found) {
            EXPECT_EQ(Span(span), c.scores);
        }
        // The output starts as "old" to show that CutScoreText replaces it with the span on
        // success and leaves it empty on failure, returning the same result as FindScoreText.
        CWideText cut(u"old");
        EXPECT_EQ(CutScoreText(c.json, &cut), found);
        EXPECT_EQ(Text(cut), c.scores ? c.scores : u"");
    }
}

TEST(TextFormats, findScoreText_endMarkerNeedsTheBracket)
{
    // The script always writes `","Sections":[`, which satisfies both the page-message reading
    // (`","Sections":`) and the result-page and project reading (`","Sections":[`).
    CTextSpan span;
    EXPECT_TRUE(FindScoreText(u"{\"Version\":\"1.0\",\"Scores\":\"/a:1:1:0:0:0\",\"Sections\":[]}", -1, &span));
    EXPECT_EQ(Span(span), u"a:1:1:0:0:0");
    // Without the bracket the text is not the script's: no score text, so stored scores stay.
    EXPECT_FALSE(FindScoreText(u"{\"Version\":\"1.0\",\"Scores\":\"/a:1:1:0:0:0\",\"Sections\":{}}", -1, &span));
    EXPECT_FALSE(FindScoreText(u"{\"Version\":\"1.0\",\"Scores\":\"/a:1:1:0:0:0\",\"Sections\":null}", -1, &span));
    // A failed search leaves the span unset, not pointing into the text.
    EXPECT_FALSE(span.IsSet());
}

TEST(TextFormats, findScoreText_lengthBoundsTheSearch)
{
    const std::u16string json = u"{\"Version\":\"1.0\",\"Scores\":\"/a:1:1:0:0:0\",\"Sections\":[]}";
    CTextSpan span;
    // The length must reach through the '[' of the end marker: json.find("[")+1 characters
    // succeed, and one fewer fails.
    EXPECT_TRUE(FindScoreText(json.c_str(), int(json.find(u"[")) + 1, &span));
    EXPECT_FALSE(FindScoreText(json.c_str(), int(json.find(u"[")), &span));
}

// ---- Frame list

TEST(TextFormats, cutFrameList_unescapesSplitsAndDropsRepeats)
{
    using V = std::vector<std::u16string>;
    struct Case {
        const char16_t* data;
        V frames;
    };
    const Case cases[] = {
        {u"{\"Version\":\"1.0\",\"Scores\":\"/-2\",\"Sections\":[],\"URLs\":\"http://a/1\\thttp://a/2\\thttp://a/1\"}",
         V{u"http://a/1", u"http://a/2"}},
        {u"{\"URLs\":\"x\"}", V{}},  // no comma before the key
        {u",\"URLs\":\" http://a/ \\t\\t\\r\\n\\tHTTP://A/\\thttp://a/\"}", V{u"http://a/", u"\r\n", u"HTTP://A/"}},
        {u",\"URLs\":\"\"}", V{}},
        {u",\"URLs\":\"}", V{}},  // the end marker lies inside the start marker
        {u"\"}x,\"URLs\":\"http://a/\"}", V{}},  // the first end marker comes first
        {u",\"URLs\":\"http://a/", V{}},
        {u"", V{}},
    };
    for (const Case& c : cases) {
        CTextArray frames;
        // The return value counts only the items added, and here it always equals the array size
        // because each array starts empty.
        const int added = CutFrameList(c.data, -1, &frames);
        const std::u16string label(c.data);
        EXPECT_EQ(Items(frames), c.frames) << std::string(label.begin(), label.end());
        EXPECT_EQ(added, int(c.frames.size()));
    }
}

// ---- Captures

TEST(TextFormats, readCaptureCellNumber_needsFiveParts)
{
    // The number is the third '/'-separated part, read as an unsigned 32-bit value. The cell needs
    // at least five parts, as "//7//" shows. An empty number, a sign, a blank, trailing text or a
    // value above 4294967295 fail, and the number stays 0.
    const struct {
        const char16_t* cell;
        bool found;
        uint32_t number;
    } cases[] = {
        {u"640/480/7/1024/2/ZGVzYw==", true, 7},
        {u"640/480/7/1024/2/", true, 7},
        {u"//7//", true, 7},
        {u"640/480/4294967295/0/-1/x/y", true, 4294967295u},
        {u"640/480/7/1024", false, 0},       // four parts
        {u"640/480/4294967296/0/1/", false, 0},
        {u"640/480//0/1/", false, 0},
        {u"640/480/-7/0/1/", false, 0},
        {u"640/480/7x/0/1/", false, 0},
        {u"640/480/ 7/0/1/", false, 0},
        {u"", false, 0},
    };
    for (const auto& c : cases) {
        uint32_t number = 0;
        EXPECT_EQ(ReadCaptureCellNumber(c.cell, -1, &number), c.found);
        EXPECT_EQ(number, c.number);
    }
}

TEST(TextFormats, captureCells_normalAndShortForms)
{
    // The list opens with ":imgs=N;". Each normal cell writes
    // ":imgK=w/h/number/a/b/description;:imgKdata=" and leaves the data open, so the caller
    // appends the data and its closing ';'. The short form writes 0 as the fourth number and omits
    // the description part. It also closes an empty data field itself: (2, 1, 1, 9, 1) gives
    // ":img2=1/1/9/0/1;:img2data=;".
    CWideText list;
    ASSERT_TRUE(FormatCaptureCount(&list, 2));
    CWideText description;
    ASSERT_TRUE(EncodeCaptureDescription(u"a/b???", &description));
    ASSERT_TRUE(AppendCaptureCell(&list, 0, 640, 480, 4000000000u, 8, -1, u""));
    list.Append(u"iVBORw0K;");
    ASSERT_TRUE(AppendCaptureCell(&list, 1, 10, 20, 7, 4, 2, description));
    list.Append(u"AAAA;");
    ASSERT_TRUE(AppendCaptureCellShort(&list, 2, 1, 1, 9, 1));
    EXPECT_EQ(Text(list), u":imgs=2;:img0=640/480/4000000000/8/-1/;:img0data=iVBORw0K;"
                          u":img1=10/20/7/4/2/YS9iPz8_;:img1data=AAAA;"
                          u":img2=1/1/9/0/1;:img2data=;");
}

TEST(TextFormats, encodeCaptureDescription_base64OfUtf8WithoutSlashes)
{
    // The description is encoded as UTF-8 then Base64, with each '/' written as '_' so it cannot
    // split the cell's '/' parts. A surrogate pair is encoded as two separate three-byte
    // sequences, giving 6 bytes and 8 characters. Null input clears the output and still returns
    // true.
    const struct {
        const char16_t* text;
        const char16_t* encoded;
    } cases[] = {
        {u"", u""},
        {u"a/b?>", u"YS9iPz4="},
        {u"a/b???", u"YS9iPz8_"},     // "YS9iPz8/" with the slash written as "_"
        {u"\u00ff\u00ff\u00ff", u"w7_Dv8O_"},
        {u"검사", u"6rKA7IKs"},
        {u"\U0001F600", u"7aC97biA"},  // each surrogate by itself
    };
    for (const auto& c : cases) {
        CWideText out(u"old");
        EXPECT_TRUE(EncodeCaptureDescription(c.text, &out));
        EXPECT_EQ(Text(out), c.encoded);
    }
    CWideText out(u"old");
    EXPECT_TRUE(EncodeCaptureDescription(nullptr, &out));
    EXPECT_TRUE(out.IsEmpty());
}

TEST(TextFormats, appendCaptureCell_takesDescriptionsLongerThanTheFormatScratch)
{
    // The whole description is appended even when it exceeds kFormatScratchChars; the cell's
    // length is the description plus the fixed ":img0=1/1/1/0/0/;:img0data=" framing.
    const std::u16string longText(kFormatScratchChars + 100, u'A');
    CWideText cell;
    ASSERT_TRUE(AppendCaptureCell(&cell, 0, 1, 1, 1, 0, 0, longText.c_str()));
    EXPECT_EQ(cell.GetLength(), int(longText.size()) + int(std::u16string(u":img0=1/1/1/0/0/;:img0data=").size()));
}

// ---- Item settings and states

TEST(TextFormats, itemSettingsSegment_writesOnlyValidSelections)
{
    // Some values are replaced rather than refused: 3 in the first slot is written as -1, and 7 in
    // the second slot as 1. The output is narrow text, so the non-ASCII é in the key is written as
    // '?'.
    CNarrowText parameter;
    EXPECT_TRUE(AppendItemSettingsSegment(&parameter, u"altText", -1, 0));
    EXPECT_TRUE(AppendItemSettingsSegment(&parameter, u"subtitle", 3, 1));
    EXPECT_TRUE(AppendItemSettingsSegment(&parameter, u"table", 2, 7));
    EXPECT_TRUE(AppendItemSettingsSegment(&parameter, u"k\u00e9y", 0, 0));
    EXPECT_EQ(std::string(parameter.Get()), ":altText=-1,0;:subtitle=-1,1;:table=2,1;:k?y=0,0;");
}

TEST(TextFormats, stateSegment_leavesOutValuesOutsideTheRange)
{
    CWideText text;
    // The last two arguments bound the value. A segment is written only when the value lies within
    // them, so "table"=2 in 0..1 and "label"=-1 in 0..2 leave nothing, while "frame"=2 in 0..2 is
    // written.
    AppendStateSegment(&text, u"altText", 1, 0, 1);
    AppendStateSegment(&text, u"subtitle", 0, 0, 1);
    AppendStateSegment(&text, u"table", 2, 0, 1);
    AppendStateSegment(&text, u"label", -1, 0, 2);
    AppendStateSegment(&text, u"frame", 2, 0, 2);
    EXPECT_EQ(Text(text), u":altText=1;:subtitle=0;:frame=2;");
}

std::vector<std::u16string> ReadStates(const char16_t* text)
{
    std::vector<std::u16string> out;
    CStateTextReader reader(text);
    const char16_t* key = nullptr;
    int32_t value = 0;
    while (reader.Next(&key, &value)) {
        CWideText line;
        line.Format(u"%s=%d", key, value);
        out.emplace_back(line.Get());
    }
    return out;
}

TEST(TextFormats, stateTextReader_tokensThatCount)
{
    using V = std::vector<std::u16string>;
    // Each token runs from a ':' to the next ';'. A value with trailing text ("1x") is dropped, an
    // empty value reads as 0, and keys keep their case.
    EXPECT_EQ(ReadStates(u":altText=1;:subtitle=2;"), (V{u"altText=1", u"subtitle=2"}));
    EXPECT_EQ(ReadStates(u":altText=1x;:b=;:ALTTEXT=1;"), (V{u"b=0", u"ALTTEXT=1"}));
    // The piece before the first colon counts too; text after the ";" is ignored; blanks trimmed.
    EXPECT_EQ(ReadStates(u"a=1;:b=2;junk: \tc=0; \t:d=1"), (V{u"a=1", u"b=2", u"c=0"}));
    // Signs, leading blanks and a token without '=' are refused; an overflowing value saturates to
    // INT32_MAX instead.
    EXPECT_EQ(ReadStates(u":a=-1;:b=+1;:c= 1;:d"), V{});
    EXPECT_EQ(ReadStates(u":a=99999999999;"), V{u"a=2147483647"});
    // A second '=' in a token refuses it. The trailing "=2;" follows a ';' without a colon, so it
    // is skipped text, while the same text alone (next case) is the piece before the first colon
    // and reads with an empty key.
    EXPECT_EQ(ReadStates(u":a=b=1;:c=1;=2;"), (V{u"c=1"}));
    EXPECT_EQ(ReadStates(u"=2;"), V{u"=2"});
    EXPECT_EQ(ReadStates(u""), V{});
    EXPECT_EQ(ReadStates(nullptr), V{});
}

TEST(TextFormats, stateText_roundTrip)
{
    CWideText text;
    AppendStateSegment(&text, u"altText", 1, 0, 1);
    AppendStateSegment(&text, u"subtitle", 0, 0, 1);
    EXPECT_EQ(ReadStates(text.Get()), (std::vector<std::u16string>{u"altText=1", u"subtitle=0"}));
}

}  // namespace

// The digest of the result's main document is the one the result names (its PageDigest); in a
// result without it, that of its page-title record, or, when the title item was hidden, from the skip-navigation record, the frame section's first record, or any
// record when the page had no frame; a path carrying it loses it, every other path stays.
TEST(TextFormats, pathOfOwnResult_dropsOnlyTheMainDocumentsDigest)
{
    // Both digests are 32 lower-case hex digits. A path counts as carrying the main digest only
    // when it begins with '*' followed by exactly that digest. Short, 31-digit and upper-case
    // digests are never recognised, so those paths come back unchanged.
    const std::u16string main = u"0123456789abcdef0123456789abcdef";
    const std::u16string frame = u"fedcba9876543210fedcba9876543210";
    const std::u16string json = u"{\"Version\":\"1.0\",\"Scores\":\"/altText:1:0:0:1:-1/pageTitle:1:1:0:0:-1\",\"Sections\":["
                                u"{\"SectID\":\"altText\",\"QEval\":2,\"RECs\":[{\"hidden\":false,\"validStatus\":\"fail\",\"seltype\":2,"
                                u"\"xspath\":\"*" + frame + u"img\",\"contents\":[]}]},"
                                u"{\"SectID\":\"pageTitle\",\"QEval\":0,\"RECs\":[{\"hidden\":false,\"validStatus\":\"pass\",\"seltype\":0,"
                                u"\"xspath\":\"*" + main + u"html>body\",\"contents\":[]}]}]}";
    const std::u16string noTitleRecord = u"{\"Sections\":[{\"SectID\":\"pageTitle\",\"QEval\":-1,\"RECs\":[]},"
                                         u"{\"SectID\":\"frame\",\"QEval\":0,\"RECs\":[{\"xspath\":\"*" + main + u"iframe\"}]}]}";
    // The title item hidden: a frame's record comes first in the result, the page's first in the
    // frame section.
    const std::u16string titleHidden =
        u"{\"Sections\":[{\"SectID\":\"altText\",\"RECs\":[{\"xspath\":\"*" + frame + u"img\"}]},"
        u"{\"SectID\":\"skipNav\",\"RECs\":[]},{\"SectID\":\"pageTitle\",\"RECs\":[]},"
        u"{\"SectID\":\"frame\",\"RECs\":[{\"xspath\":\"*" + main + u"iframe\"},{\"xspath\":\"*" + frame + u"iframe\"}]},"
        u"{\"SectID\":\"blockTitle\",\"RECs\":[{\"xspath\":\"*" + frame + u"h1\"}]}]}";
    const std::u16string bySkipNav =
        u"{\"Sections\":[{\"SectID\":\"altText\",\"RECs\":[{\"xspath\":\"*" + frame + u"img\"}]},"
        u"{\"SectID\":\"skipNav\",\"RECs\":[{\"xspath\":\"*" + main + u"a\"}]},{\"SectID\":\"pageTitle\",\"RECs\":[]},"
        u"{\"SectID\":\"frame\",\"RECs\":[{\"xspath\":\"*" + frame + u"iframe\"}]}]}";
    // No frame in the page: every record is the page's.
    const std::u16string noFrames =
        u"{\"Sections\":[{\"SectID\":\"altText\",\"RECs\":[]},{\"SectID\":\"altTextBG\",\"RECs\":[{\"xspath\":\"*" + main +
        u"div\"}]},{\"SectID\":\"pageTitle\",\"RECs\":[]},{\"SectID\":\"frame\",\"QEval\":-1,\"RECs\":[]}]}";
    const std::u16string noFrameSection =
        u"{\"Sections\":[{\"SectID\":\"altText\",\"RECs\":[{\"xspath\":\"*" + main + u"img\"}]}]}";
    const std::u16string badFrameRecord =
        u"{\"Sections\":[{\"SectID\":\"altText\",\"RECs\":[{\"xspath\":\"*" + main + u"img\"}]},"
        u"{\"SectID\":\"frame\",\"RECs\":[{\"xspath\":\"*0123iframe\"}]}]}";
    // The title and frame items hidden and a frame's record first: only the digest the result
    // names its page by tells the page's records; a text like it inside a cell is no member.
    const std::u16string bothHiddenSections =
        u"{\"Version\":\"1.0\",\"Scores\":\"\",\"Sections\":[{\"SectID\":\"altText\",\"RECs\":[{\"xspath\":\"*" + frame +
        u"img\",\"contents\":[{\"col\":\"Contents\",\"data\":\"\\\",\\\"PageDigest\\\":\\\"" + frame + u"\\\"\"}]},"
        u"{\"xspath\":\"*" + main + u"img\"}]},{\"SectID\":\"skipNav\",\"RECs\":[]},{\"SectID\":\"pageTitle\",\"RECs\":[]},"
        u"{\"SectID\":\"frame\",\"QEval\":-1,\"RECs\":[]}]";
    // The PageDigest member follows Sections. The escaped `","PageDigest":"` text inside a cell's
    // data must not be taken for it; otherwise the frame's digest would be dropped instead.
    const std::u16string bothHidden = bothHiddenSections + u",\"PageDigest\":\"" + main + u"\"}";
    // With no PageDigest member, the first record is taken as the page's, so the frame-prefixed
    // path loses its prefix here.
    const std::u16string bothHiddenStoredBefore = bothHiddenSections + u"}";
    const std::u16string badPageDigest = bothHiddenSections + u",\"PageDigest\":\"" + main.substr(0, 31) + u"\"}";
    const std::u16string shortDigest = u"{\"Sections\":[{\"SectID\":\"pageTitle\",\"RECs\":[{\"xspath\":\"*0123\"}]}]}";
    const std::u16string upperDigest = u"{\"Sections\":[{\"SectID\":\"pageTitle\",\"RECs\":[{\"xspath\":\"*0123456789ABCDEF0123456789ABCDEF\"}]}]}";
    const struct {
        const char* what;
        const std::u16string* json;
        std::u16string path;
        std::u16string expected;
    } cases[] = {
        {"main document", &json, u"*" + main + u"h2[id=\"a\"]", u"h2[id=\"a\"]"},
        {"main document, empty path", &json, u"*" + main, u""},
        {"a frame", &json, u"*" + frame + u"img", u"*" + frame + u"img"},
        {"without prefix", &json, u"div > p", u"div > p"},
        {"short", &json, u"*0123", u"*0123"},
        {"no title record: the frame section's first", &noTitleRecord, u"*" + main + u"p", u"p"},
        {"title hidden, main document", &titleHidden, u"*" + main + u"h2", u"h2"},
        {"title hidden, a frame", &titleHidden, u"*" + frame + u"h1", u"*" + frame + u"h1"},
        {"skip navigation record", &bySkipNav, u"*" + main + u"h2", u"h2"},
        {"skip navigation record, a frame", &bySkipNav, u"*" + frame + u"img", u"*" + frame + u"img"},
        {"no frame in the page", &noFrames, u"*" + main + u"h2", u"h2"},
        {"no frame section", &noFrameSection, u"*" + main + u"img", u"*" + main + u"img"},
        {"frame record without a digest", &badFrameRecord, u"*" + main + u"img", u"*" + main + u"img"},
        {"title and frame items hidden, main document", &bothHidden, u"*" + main + u"img", u"img"},
        {"title and frame items hidden, a frame", &bothHidden, u"*" + frame + u"img", u"*" + frame + u"img"},
        // Stored before the page's digest was written: read as then, the first record's.
        {"no page digest member", &bothHiddenStoredBefore, u"*" + frame + u"img", u"img"},
        {"page digest not 32 digits", &badPageDigest, u"*" + main + u"img", u"*" + main + u"img"},
        {"short digest in the result", &shortDigest, u"*" + main + u"p", u"*" + main + u"p"},
        {"upper-case digest in the result", &upperDigest, u"*0123456789ABCDEF0123456789ABCDEFp",
         u"*0123456789ABCDEF0123456789ABCDEFp"},
    };
    // A fresh output per case shows that PathOfOwnResult writes the whole result, never appending
    // to earlier text.
    for (const auto& c : cases) {
        CWideText out;
        PathOfOwnResult(c.json->c_str(), c.path.c_str(), &out);
        EXPECT_EQ(std::u16string(out.Get()), c.expected) << c.what;
    }
    CWideText out;
    // With no result JSON there is no digest to match, so the path is returned as given.
    PathOfOwnResult(nullptr, u"*abc", &out);
    EXPECT_EQ(std::u16string(out.Get()), u"*abc");
    CTextSpan digest;
    // In the first result the main digest comes from its page-title record, and the span points at
    // those 32 digits inside the JSON text.
    ASSERT_TRUE(FindMainDocumentDigest(json.c_str(), -1, &digest));
    EXPECT_EQ(std::u16string(digest.start, size_t(digest.length)), main);
}
