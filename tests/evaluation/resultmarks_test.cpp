#include "evaluation/resultmarks.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "evaluation/catalogue.h"
#include "evaluation/pagemodel.h"
#include "evaluation/resultdoc.h"
#include "foundation/md5.h"

namespace {

struct CRec {
    int selType;
    const char16_t* path;
    const char16_t* data;
    bool marked = false;
};

std::u16string Record(const CRec& r)
{
    const std::string selType = std::to_string(r.selType);
    std::u16string out = u"{\"hidden\":false,\"validStatus\":\"\",\"seltype\":" + std::u16string(selType.begin(), selType.end()) +
                         u",\"xspath\":\"" + r.path + u"\",\"contents\":[{\"col\":\"Alt\",\"data\":\"" + r.data + u"\"}]";
    if (r.marked)
        out += u",\"marked\":true";
    return out + u"}";
}

// A result of one altText section (not a capture item) and one subtitle section (a capture item).
std::u16string Result(const std::vector<CRec>& alt, const std::vector<CRec>& sub = {})
{
    auto section = [](const char16_t* id, const std::vector<CRec>& records) {
        std::u16string out = u"{\"SectID\":\"" + std::u16string(id) + u"\",\"QEval\":1,\"RECs\":[";
        for (size_t i = 0; i < records.size(); ++i)
            out += (i ? u"," : u"") + Record(records[i]);
        return out + u"]}";
    };
    auto counts = [](const char16_t* id, const std::vector<CRec>& records) {
        int c[3] = {0, 0, 0};
        for (const CRec& r : records)
            if (r.selType >= 0 && r.selType <= 2)
                ++c[r.selType];
        const std::string text = ":" + std::to_string(records.size()) + ":" + std::to_string(c[0]) + ":" +
                                 std::to_string(c[1]) + ":" + std::to_string(c[2]) + ":1";
        return u"/" + std::u16string(id) + std::u16string(text.begin(), text.end());
    };
    return u"{\"Version\":\"1.0\",\"Scores\":\"" + counts(u"altText", alt) + counts(u"subtitle", sub) +
           u"\",\"Sections\":[" + section(u"altText", alt) + u"," + section(u"subtitle", sub) + u"]}";
}

// The digest by which the check script names a document of that (ASCII) address.
std::u16string Digest(const char* address)
{
    uint8_t digest[kMd5DigestBytes];
    Md5OfBytes(digest, address, std::char_traits<char>::length(address));
    char16_t hex[2 * kMd5DigestBytes + 1];
    Md5ToHex(digest, hex);
    return hex;
}

// A result naming its main document by that digest.
std::u16string NamedResult(const std::vector<CRec>& alt, const std::u16string& pageDigest)
{
    std::u16string json = Result(alt);
    json.insert(json.size() - 1, u",\"PageDigest\":\"" + pageDigest + u"\"");
    return json;
}

struct CSeen {
    int selType = -9;
    bool marked = false;
};

// The judgement and mark of record index of the altText section.
CSeen SeenAt(const CWideText& json, int index)
{
    CSeen seen;
    std::unique_ptr<CResultDocument> document(CResultDocument::Parse(json.Get(), json.GetLength()));
    if (!document)
        return seen;
    const CResultValue* record = GetResultArrayAt(FindSectionRecords(document.get(), u"altText"), index);
    GetRecordSelType(record, &seen.selType);
    const CResultValue* marked = FindResultMember(record, kRecordMarkedMember);
    seen.marked = marked != nullptr && marked->IsTrue();
    return seen;
}

std::string ScoresOf(const CWideText& json)
{
    std::unique_ptr<CResultDocument> document(CResultDocument::Parse(json.Get(), json.GetLength()));
    int length = 0;
    const char16_t* text = document ? GetResultString(document->GetScores(), &length) : nullptr;
    return text ? std::string(text, text + length) : std::string();
}

}  // namespace

// Marks set by hand are counted; those of capture items live with the captures.
TEST(ResultMarks, countsTheMarkedRecordsOutsideTheCaptureItems)
{
    InitCheckItems();
    const struct {
        std::u16string json;
        int marks;
    } cases[] = {
        {Result({{1, u"a", u"x"}, {2, u"b", u"y"}}), 0},
        {Result({{0, u"a", u"x", true}, {2, u"b", u"y"}, {2, u"c", u"z", true}}), 2},
        {Result({{1, u"a", u"x"}}, {{0, u"", u"1/2/3/4/0/d", true}}), 0},
        {u"not json \"marked\"", 0},
        {u"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CountResultMarks(c.json.c_str(), int(c.json.size())), c.marks) << std::string(c.json.begin(), c.json.end());
}

// A mark is carried to the finding found again on the same element with the same contents, and
// the score text follows; a finding that changed or went away takes none, and a judgement the
// user did not set is never carried.
TEST(ResultMarks, carriesTheMarksOfFindingsFoundAgainOnTheSameElement)
{
    InitCheckItems();
    const std::u16string before = Result({{0, u"a", u"x", true}, {2, u"b", u"y", true}, {0, u"c", u"z"},
                                          {2, u"d", u"w", true}});
    struct CCase {
        const char* name;
        std::vector<CRec> after;
        int carried;
        std::vector<CSeen> seen;  // per record of after
        std::string scores;      // "" : unchanged
    };
    const CCase cases[] = {
        {"found again", {{2, u"a", u"x"}, {2, u"b", u"y"}, {2, u"c", u"z"}}, 2,
         {{0, true}, {2, true}, {2, false}}, "/altText:3:1:0:2:1/subtitle:0:0:0:0:1"},
        {"contents changed", {{2, u"a", u"changed"}}, 0, {{2, false}}, ""},
        {"another element", {{2, u"z", u"x"}}, 0, {{2, false}}, ""},
        {"order changed", {{1, u"d", u"w"}, {1, u"a", u"x"}}, 2, {{2, true}, {0, true}}, "/altText:2:1:0:1:1/subtitle:0:0:0:0:1"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string text = Result(c.after);
        CWideText json;
        json.Assign(text.c_str(), int(text.size()));
        EXPECT_EQ(CarryResultMarks(before.c_str(), int(before.size()), json), c.carried);
        for (size_t i = 0; i < c.seen.size(); ++i) {
            const CSeen seen = SeenAt(json, int(i));
            EXPECT_EQ(seen.selType, c.seen[i].selType) << i;
            EXPECT_EQ(seen.marked, c.seen[i].marked) << i;
        }
        if (c.scores.empty()) {
            EXPECT_EQ(std::u16string(json.Get()), text);
        } else {
            EXPECT_EQ(ScoresOf(json), c.scores);
        }
    }
}

// A result of the document that came from the page's own address is of the page the stored one
// was made of, whatever address that one named its document by (the address a step inside the
// document showed, or one a script gave it): the marks of the page's findings are carried. A
// result of a document from another address is another page's, and a frame's findings are the
// frame's, as before.
TEST(ResultMarks, carriesTheMarksOfThePagesOwnDocumentWhateverAddressItWasNamedBy)
{
    InitCheckItems();
    const char16_t* own = u"http://a.example/page.html";
    const std::u16string page = Digest("http://a.example/page.html");
    const std::u16string stepped = Digest("http://a.example/page.html#main");
    const std::u16string pushed = Digest("http://a.example/moved.html");
    const std::u16string frame = Digest("http://a.example/frame.html");
    const auto path = [](const std::u16string& digest, const char16_t* selector) { return u"*" + digest + selector; };
    struct CCase {
        const char* name;
        std::u16string before;  // its main document and marked findings
        std::u16string after;
        const char16_t* ownAddress;
        int carried;
    };
    const std::u16string img = u"html>body>img";
    const std::u16string main = u"html>body>main>img";
    const auto marked = [&](const std::u16string& digest, const std::u16string& inFrame) {
        const std::u16string a = path(digest, img.c_str());
        const std::u16string b = path(digest, main.c_str());
        const std::u16string c = path(inFrame, img.c_str());
        return std::vector<std::u16string>{a, b, c};
    };
    const auto result = [&](const std::u16string& digest, const std::vector<std::u16string>& paths, bool marks) {
        std::vector<CRec> records;
        for (const std::u16string& p : paths)
            records.push_back({marks ? 0 : 2, p.c_str(), u"x", marks});
        return NamedResult(records, digest);
    };
    const auto stored = [&](const std::u16string& named) { return result(named, marked(named, frame), true); };
    const auto checked = [&](const std::u16string& named) { return result(named, marked(named, frame), false); };
    const CCase cases[] = {
        {"the same address", stored(page), checked(page), own, 3},
        {"stored after a fragment link", stored(stepped), checked(page), own, 3},
        {"stored after a pushed entry", stored(pushed), checked(page), own, 3},
        {"stored after a pushed entry, no own address told", stored(pushed), checked(page), nullptr, 1},
        {"a document from another address", stored(page), checked(pushed), own, 1},
        {"an address with a path past ASCII, as the page record writes it", stored(Digest("http://a.example/%EC%9E%90%20a.html#main")),
         checked(Digest("http://a.example/%EC%9E%90%20a.html")), u"http://a.example/\uC790 a.html", 3},
        {"the frame's finding stays the frame's",
         result(page, {path(frame, img.c_str())}, true), result(page, {path(page, img.c_str())}, false), own, 0},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CWideText json;
        json.Assign(c.after.c_str(), int(c.after.size()));
        EXPECT_EQ(CarryResultMarks(c.before.c_str(), int(c.before.size()), json, c.ownAddress), c.carried);
        EXPECT_EQ(CountResultMarks(json.Get(), json.GetLength()), c.carried);
    }
}

// The captures a page keeps become the records of their sections, as the result page shows them:
// the picture left out, the cell of the capture list, the mark (a capture not marked yet shows
// △), and the score text of those sections follows. Captures whose picture cannot be had, of
// items the result does not hold, or a page without captures leave the result as it was.
TEST(ResultMarks, putsTheCapturesThePageKeepsIntoTheirSections)
{
    InitCheckItems();
    struct CCap {
        const char16_t* key;
        int selection;
        bool picture;
        const char16_t* description = u"";
    };
    struct CCase {
        const char* name;
        std::vector<CCap> captures;
        int put;
        std::vector<std::pair<int, std::u16string>> records;  // subtitle: seltype and Contents cell
        std::string scores;                                     // "" : unchanged
    };
    const CCase cases[] = {
        {"an X capture", {{u"subtitle", 2, true}}, 1, {{2, u"4/3/1/4/2/"}}, "/altText:1:0:1:0:1/subtitle:1:0:0:1:1"},
        {"a △ one and one not marked yet, with a description",
         {{u"subtitle", 1, true}, {u"subtitle", -1, true, u"?>?"}},
         2,
         {{1, u"4/3/1/4/1/"}, {1, u"4/3/2/4/-1/Pz4_"}},
         "/altText:1:0:1:0:1/subtitle:2:0:2:0:1"},
        {"an O capture beside one of an item the result lacks", {{u"contrast", 2, true}, {u"subtitle", 0, true}}, 1,
         {{0, u"4/3/2/4/0/"}}, "/altText:1:0:1:0:1/subtitle:1:1:0:0:1"},
        {"no picture to be had", {{u"subtitle", 2, false}}, 0, {}, ""},
        {"no capture", {}, 0, {}, ""},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CPageRecord page(nullptr, u"http://a/", true);
        uint32_t number = 0;
        for (const CCap& cap : c.captures) {
            auto* capture = new CPageCapture(&page, cap.key);
            capture->m_captureId = ++number;
            capture->m_width = 4;
            capture->m_height = 3;
            capture->m_selection = cap.selection;
            capture->m_description = cap.description;
            if (cap.picture)
                capture->m_image.Append("PNG", 3);
            page.m_itemCaptures.Add(capture);
        }
        const std::u16string text = Result({{1, u"a", u"x"}});
        CWideText json;
        json.Assign(text.c_str(), int(text.size()));
        EXPECT_EQ(PutCaptureRecords(page, json), c.put);
        if (c.scores.empty()) {
            EXPECT_EQ(std::u16string(json.Get()), text);
            continue;
        }
        EXPECT_EQ(ScoresOf(json), c.scores);
        std::unique_ptr<CResultDocument> document(CResultDocument::Parse(json.Get(), json.GetLength()));
        ASSERT_TRUE(document);
        const CResultValue* records = FindSectionRecords(document.get(), u"subtitle");
        ASSERT_EQ(GetResultArraySize(records), int(c.records.size()));
        for (int i = 0; i < GetResultArraySize(records); ++i) {
            const CResultValue* record = GetResultArrayAt(records, i);
            int selType = -9;
            EXPECT_TRUE(GetRecordSelType(record, &selType));
            EXPECT_EQ(selType, c.records[size_t(i)].first) << i;
            int length = 0;
            const char16_t* cell = FindRecordColumnText(record, u"Contents", &length);
            EXPECT_EQ(std::u16string(cell ? cell : u"", size_t(length)), c.records[size_t(i)].second) << i;
            EXPECT_TRUE(ResultStringEquals(FindRecordColumnData(record, u"Remove"), u"")) << "no picture in the result";
        }
        // The automatic findings are the check's.
        EXPECT_EQ(GetResultArraySize(FindSectionRecords(document.get(), u"altText")), 1);
    }
}
